#pragma once
/**
 * Ttiles_dlg "Save project": what to write into the device project (points,
 * the map as vectors, raster tiles of chosen zoom levels over the visible
 * area or the whole map) and the Save button that runs SaveRun on the
 * workspace's open connection. Created, shown modally and freed by the main
 * window's Save command, which opens the connection before and closes it
 * after (runSaveDialog).
 */

#include "SaveRun.h"

#include <QDialog>
#include <optional>
#include <qgsrectangle.h>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

namespace vermo {

class Workspace;

class Ttiles_dlg : public QDialog
{
    Q_OBJECT

  public:
    /**
     * \a visibleExtent is the map canvas's visible area in the map's system
     * (the tile area for "visible extent"). The workspace's connection must
     * be open on its device project.
     */
    Ttiles_dlg( Workspace &workspace, const std::optional<QgsRectangle> &visibleExtent, QWidget *parent = nullptr );

    //! The choices as the run takes them.
    SaveOptions options() const;
    //! The outcome of the last Save (none while Save was not pressed).
    std::optional<SaveRun::Outcome> outcome() const { return mOutcome; }
    //! What the last Save wrote.
    const SaveRun::Summary &summary() const { return mSummary; }

    QGroupBox *GroupBox1 = nullptr;
    QCheckBox *cb_points = nullptr;
    QCheckBox *cb_vect = nullptr;
    QCheckBox *cb_tiles = nullptr;
    QRadioButton *sRadioButton1 = nullptr;
    QRadioButton *rb_whole = nullptr;
    QGroupBox *grpbxZoom = nullptr;
    QSpinBox *spnZoomMin = nullptr;
    QSpinBox *spnZoomMax = nullptr;
    QGroupBox *grpbxInfo = nullptr;
    QToolButton *btnZoomRefresh = nullptr;
    QLabel *lblZoomNum = nullptr;
    QLabel *lblZoomDsk = nullptr;
    QGroupBox *grpbxFormat = nullptr; //!< "Tile format", never shown
    QRadioButton *rbtnPNG = nullptr;
    QRadioButton *rbtnJPG = nullptr;
    QPushButton *btnExecute = nullptr;
    QPushButton *btnClose = nullptr;

    //! True while Save runs (the dialog's controls are disabled then).
    bool isRunning() const { return mRunning; }

  public slots:
    void btnExecuteClick();
    void btnCloseClick();
    void btnZoomRefreshClick();
    void spnZoomMinChange();
    void spnZoomMaxChange();
    void cb_tilesClick();
    void reject() override;

  protected:
    void closeEvent( QCloseEvent *event ) override;

  private:
    void FormCreate();

    Workspace &mWs;
    std::optional<QgsRectangle> mVisibleExtent;
    std::optional<SaveRun::Outcome> mOutcome;
    SaveRun::Summary mSummary;
    bool mRunning = false;
};

/**
 * The dialog part of the main window's Save: shows Ttiles_dlg modally on
 * \a workspace (whose connection the caller has opened) and reports any
 * error through the Prompter. Returns the run's outcome, or none when the
 * dialog was closed without saving.
 */
std::optional<SaveRun::Outcome> runSaveDialog( Workspace &workspace, QWidget *parent,
                                               const std::optional<QgsRectangle> &visibleExtent = std::nullopt,
                                               SaveRun::Summary *summary = nullptr );

} // namespace vermo
