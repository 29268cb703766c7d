#pragma once
// The template list Tprow_txt_dlg "Import points from file": the surveyor
// picks the template to import the chosen files with, and can add, edit and
// delete templates (adding and editing open the template editor).

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;
class QToolButton;

namespace vermo {

class Tprow_txt_dlg : public QDialog
{
    Q_OBJECT

  public:
    explicit Tprow_txt_dlg( QWidget *parent = nullptr );

    //! The chosen files' full paths joined by "|"; set before the dialog is shown.
    QString file_name;
    //! 0 closed with the close box, 1 Import, 2 Cancel.
    int wynik = 0;

    //! The selected template's name, or an empty string.
    QString selectedTemplate() const;

    //! Rebuilds the sorted list, keeping the selection where it can.
    void wczytaj_zestawy();

    void BitBtn3Click(); //!< Import
    void BitBtn1Click(); //!< Cancel
    void sb_saveClick();      //!< Add
    void SpeedButton1Click(); //!< Edit
    void sb_delClick();       //!< Delete

    QListWidget *cb_Zestaw = nullptr;
    QToolButton *sb_save = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QToolButton *sb_del = nullptr;
    QPushButton *BitBtn3 = nullptr;
    QPushButton *BitBtn1 = nullptr;

  private:
    //! The first chosen file: the one the editor previews.
    QString firstFile() const;
};

} // namespace vermo
