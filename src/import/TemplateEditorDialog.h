#pragma once
// The template editor "Import template": the surveyor sets where ID, X, Y,
// H and Code stand, the delimiter of text lines or the sheet of a workbook,
// and sees at once how the file falls into those columns. OK saves the
// settings as a template in the data folder.
//
// Each editor holds its own preview (ImportPreview).

#include "import/ImportPreview.h"
#include "import/ImportTemplate.h"

#include <QDialog>

#include <memory>

class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableView;

namespace vermo {

class Prompter;

class PreviewModel;

class TemplateEditorDialog : public QDialog
{
    Q_OBJECT

  public:
    //! Loads the template \a templateName (none when empty) and previews \a filePath.
    TemplateEditorDialog( const QString &filePath, const QString &templateName, Prompter &prompter, QWidget *parent = nullptr );
    ~TemplateEditorDialog() override;

    //! The settings as the controls and the mapping hold them now.
    ImportTemplate currentTemplate() const;
    const ImportPreview &preview() const { return *mPreview; }
    //! The template's name: the one opened, or the one given when it was saved; empty for a new one.
    QString templateName() const { return mTemplateName; }
    //! The file being previewed.
    QString filePath() const { return mFilePath; }
    //! The text of the OK button ("Save template" when the editor adds a template).
    void setOkText( const QString &text );

  private:
    QGroupBox *createPreviewGroup();
    //! The spin boxes of where ID, X, Y, H and Code stand, the sheet and the lines skipped.
    QGroupBox *createPositionsGroup();
    //! One position's label and spin box in \a column of \a grid; \a key names the mapping row it sets.
    QSpinBox *addPositionSpin( QGridLayout *grid, const char *label, const char *key, int column, const char *objectName );
    QGroupBox *createDelimiterGroup();
    QHBoxLayout *createButtons();
    void loadTemplate();
    //! Reloads the preview unless the mapping is being set up.
    void refresh();
    //! Fills the preview from the file (nothing while a fill runs or without a file).
    void fillPreview();
    void onPositionChanged( QSpinBox *spin );
    //! Asks for a name when there is none and saves the template under it.
    void saveTemplate();

    QString mFilePath;
    QString mTemplateName;
    Prompter &mPrompter;
    std::unique_ptr<ImportPreview> mPreview;
    PreviewModel *mModel = nullptr;
    //! The sheet number as saved: 0 until the template or the user gives one.
    int mSheet = 0;
    //! The preview is being filled / the mapping is being set up.
    bool mFilling = false;
    bool mSettingUp = false;

    QTableView *mPreviewTable = nullptr;
    QSpinBox *mIdSpin = nullptr;
    QSpinBox *mXSpin = nullptr;
    QSpinBox *mYSpin = nullptr;
    QSpinBox *mHSpin = nullptr;
    QSpinBox *mCodeSpin = nullptr;
    QSpinBox *mSheetSpin = nullptr;
    QSpinBox *mSkipLinesSpin = nullptr; //!< "Skip the first N lines"
    QGroupBox *mDelimiterGroup = nullptr;
    QRadioButton *mTabButton = nullptr;
    QRadioButton *mSpaceButton = nullptr;
    QRadioButton *mOtherButton = nullptr;
    QLineEdit *mOtherCharEdit = nullptr;
    QPushButton *mOkButton = nullptr;
    QPushButton *mCancelButton = nullptr;
};

} // namespace vermo
