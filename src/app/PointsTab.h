#pragma once
// The Points tab: its bar (Remove all points, Import, Export, the points'
// coordinate system and the swap box), the line that tells of imported
// points without coordinates, and the points grid with its undo history.

#include <QList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace vermo {

class PointsGrid;
class PointsHistory;
class PointsModel;
class Prompter;
class Workspace;
struct ImportOutcome;

class PointsTab : public QWidget
{
    Q_OBJECT

  public:
    PointsTab( Workspace &workspace, Prompter &prompter, QWidget *parent = nullptr );

    PointsGrid *grid() const { return mGrid; }
    PointsModel *model() const { return mModel; }
    PointsHistory *history() const { return mHistory; }

    //! Imports \a files (dropped on the grid) after asking for the template.
    void importFiles( const QStringList &files );
    //! Asks for a point number and makes that point the grid's current row.
    void findPoint();
    //! Shows the points' coordinate system, marked when its 1965 coefficients are approximate.
    void refreshCrsLabel();
    /**
     * For tests: \a hook runs on the reading thread after every row an
     * import reads, as a slow disk would hold it up. None when empty.
     */
    void setImportRowHook( std::function<void()> hook ) { mImportRowHook = std::move( hook ); }

  private:
    QWidget *createBar();
    QWidget *createImportWarning();
    void onRemoveAllClicked();
    void onImportClicked();
    void onExportClicked();
    void onCrsClicked();
    void onSelectUnplacedClicked();
    //! Records an import whose points have ids from \a firstId on, and tells of points without coordinates.
    void importDone( const ImportOutcome &outcome, qint64 firstId );

    Workspace &mWs;
    Prompter &mPrompter;
    PointsModel *mModel = nullptr;
    PointsHistory *mHistory = nullptr;
    PointsGrid *mGrid = nullptr;
    QToolButton *mRemoveAllButton = nullptr;
    QToolButton *mImportButton = nullptr;
    QToolButton *mExportButton = nullptr;
    QLabel *mCrsLabel = nullptr;
    QToolButton *mCrsButton = nullptr;
    QCheckBox *mSwapBox = nullptr;
    QWidget *mImportWarning = nullptr;
    QLabel *mImportWarningText = nullptr;
    QPushButton *mSelectUnplacedButton = nullptr;
    //! The points of the last import that came without coordinates.
    QList<qint64> mUnplacedIds;
    std::function<void()> mImportRowHook;
};

} // namespace vermo
