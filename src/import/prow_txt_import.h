#pragma once
// The template editor Tprow_txt_import_frm "Import template": the surveyor
// sets where ID, X, Y, H and Code stand, the delimiter of text lines or the
// sheet of a workbook, and sees at once how the file falls into those
// columns. OK saves the settings as a template in the data folder.
//
// Each editor holds its own preview (ImportPreview).

#include "import/ImportPreview.h"
#include "import/ImportTemplate.h"

#include <QDialog>
#include <memory>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableView;

namespace vermo {

class PreviewModel;

class Tprow_txt_import_frm : public QDialog
{
    Q_OBJECT

  public:
    //! Loads the template \a nazwa (none when empty) and previews \a file_name.
    Tprow_txt_import_frm( QWidget *owner, const QString &file_name, const QString &nazwa );
    ~Tprow_txt_import_frm() override;

    //! Reloads the preview unless the mapping is being set up.
    void odswiez();
    //! Fills the preview from the file (nothing while a load runs or without a file).
    void zaladuj_kol();

    //! The settings as the controls and the mapping table hold them now.
    ImportTemplate currentTemplate() const;
    const ImportPreview &preview() const { return *mPreview; }

    QString cx_naz;    //!< the file being previewed
    QString nazwa;     //!< the template's name; empty for a new template
    QString file_name; //!< the file given at creation

    QTableView *grid = nullptr;
    QSpinBox *spin1 = nullptr; //!< ID
    QSpinBox *spin2 = nullptr; //!< X
    QSpinBox *spin3 = nullptr; //!< Y
    QSpinBox *spin4 = nullptr; //!< H
    QSpinBox *spin5 = nullptr; //!< Code
    QSpinBox *rx_nr_arkusza = nullptr;
    QSpinBox *skipLinesSpin = nullptr; //!< "Skip the first N lines"
    QGroupBox *delimiterGroup = nullptr;
    QRadioButton *rt = nullptr;
    QRadioButton *rs = nullptr;
    QRadioButton *ri = nullptr;
    QLineEdit *eznak = nullptr;
    QPushButton *BitBtn1 = nullptr; //!< OK (or "Save template")
    QPushButton *BitBtn2 = nullptr; //!< Cancel

    //! Busy flags: the preview is being filled / the mapping is being set up.
    int ttTag = 0;
    int tt2Tag = 0;

  private:
    void FormCreate();
    void loadTemplate();
    void cxSpinEdit1PropertiesEditValueChanged( QSpinBox *spin );
    void BitBtn1Click();

    std::unique_ptr<ImportPreview> mPreview;
    PreviewModel *mModel = nullptr;
    //! The sheet number as saved: 0 until the template or the user gives one.
    int mSheet = 0;
};

} // namespace vermo
