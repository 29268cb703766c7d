#pragma once
// The template list "Import points from file": the surveyor picks the
// template to import the chosen files with, and can add, edit and delete
// templates (adding and editing open the template editor).

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;
class QToolButton;

namespace vermo {

class Prompter;

class TemplateListDialog : public QDialog
{
    Q_OBJECT

  public:
    //! How the list was closed.
    enum class Outcome
    {
      Closed = 0, //!< with the close box or Esc
      Import = 1,
      Cancel = 2,
    };

    //! The list for importing \a files (full paths); the editor previews the first.
    TemplateListDialog( const QStringList &files, Prompter &prompter, QWidget *parent = nullptr );

    //! The files the list was opened for.
    QStringList files() const { return mFiles; }
    Outcome outcome() const { return mOutcome; }
    //! The selected template's name, or an empty string.
    QString selectedTemplate() const;

  private:
    //! Rebuilds the sorted list, keeping the selection where it can.
    void fillList();
    void onImportClicked();
    void onCancelClicked();
    void onAddClicked();
    void onEditClicked();
    void onDeleteClicked();
    //! The first chosen file: the one the editor previews.
    QString firstFile() const;

    QStringList mFiles;
    Prompter &mPrompter;
    Outcome mOutcome = Outcome::Closed;

    QListWidget *mList = nullptr;
    QToolButton *mAddButton = nullptr;
    QToolButton *mEditButton = nullptr;
    QToolButton *mDeleteButton = nullptr;
    QPushButton *mImportButton = nullptr;
    QPushButton *mCancelButton = nullptr;
};

} // namespace vermo
