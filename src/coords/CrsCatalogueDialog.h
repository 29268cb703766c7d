#pragma once
// The "Coordinate system" window: the user's catalogue of coordinate systems
// as a list, with Add (through QGIS's projection chooser), Delete and Edit
// description. Closing the window, by OK or not, rewrites cs.ini with the
// list as it stands.

#include <QDialog>

#include <functional>

class QListWidget;
class QPushButton;
class QToolButton;
class QgsCoordinateReferenceSystem;

namespace vermo {

class Prompter;

class CrsCatalogueDialog : public QDialog
{
    Q_OBJECT

  public:
    //! A coordinate system picked by the user: its EPSG code (0 when it has none) and description.
    struct Choice
    {
        int epsg = 0;
        QString descr;
    };

    /**
     * The interactive chooser behind Add: starts from \a start (invalid when
     * there is nothing to start from) and returns false when cancelled.
     */
    using Chooser = std::function<bool( QWidget *parent, const QgsCoordinateReferenceSystem &start, Choice &chosen )>;

    /**
     * Shows the catalogue with the line of \a currentEpsg (the points'
     * system) preselected. Add asks \a chooser, by default QGIS's
     * projection selection.
     */
    CrsCatalogueDialog( int currentEpsg, Prompter &prompter, QWidget *parent = nullptr, Chooser chooser = Chooser() );

    /**
     * The dialog part of choosing the points' system: shows the window for
     * \a currentEpsg and, when it is closed with OK, returns true with the
     * chosen code and description in \a choice. The caller then sets the
     * map's system and the label. With \a file the window asks for that
     * file's system and says so in its caption; when \a currentEpsg is 0
     * too, no line is preselected and OK waits for one.
     */
    static bool choose( QWidget *owner, Prompter &prompter, int currentEpsg, Choice &choice, const QString &file = QString() );

    //! True only when the window was closed with OK.
    bool isChosen() const { return mChosen; }
    /**
     * Once closed, the system of the selected line; with no line selected,
     * the code the window was opened with.
     */
    Choice choice() const { return mChoice; }

    void done( int result ) override;

  private:
    void onAddClicked();
    void onDeleteClicked();
    void onEditClicked();
    //! Starts with no line selected and OK disabled until one is.
    void requireChoice();
    //! The selected row, or -1 when no line is selected.
    int selectedRow() const;
    QStringList listLines() const;

    Prompter &mPrompter;
    Chooser mChooser;
    Choice mChoice;
    bool mChosen = false;

    QListWidget *mList = nullptr;
    QPushButton *mAddButton = nullptr;
    QPushButton *mDeleteButton = nullptr;
    QToolButton *mEditButton = nullptr;
    QPushButton *mOkButton = nullptr;
    QPushButton *mCancelButton = nullptr;
};

} // namespace vermo
