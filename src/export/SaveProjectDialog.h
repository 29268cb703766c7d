#pragma once
/**
 * The "Save project" dialog: what to write into the device project (points,
 * the map as vectors, raster tiles of chosen zoom levels over the visible
 * area or the whole map) and the Save button that runs SaveRun on a worker
 * thread while the progress window, modal over this dialog, shows how far it
 * got. Created, shown modally and freed by the main window's Save command
 * (runSaveDialog). The dialog owns its runs, one at a time: the window
 * beneath asks it whether one is going on (savingOver).
 */

#include "export/SaveRun.h"
#include "export/TileSizeEstimate.h"
#include "export/WebRequestEstimate.h"

#include <QDialog>
#include <memory>
#include <optional>
#include <qgsrectangle.h>

class QCheckBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

namespace vermo {

class Progress;
class Prompter;
class JobProgressDialog;

class SaveProjectDialog : public QDialog
{
    Q_OBJECT

  public:
    //! Above this many tiles Save asks first, telling how many and how long.
    static constexpr qint64 kAskAboveTiles = 20000;

    /**
     * Saves \a inputs. \a visibleExtent is the map canvas's visible area in
     * the map's system (the tile area for "visible extent"). Questions and
     * errors go to \a prompter.
     */
    SaveProjectDialog( SaveInputs inputs, const std::optional<QgsRectangle> &visibleExtent, Prompter &prompter,
                       QWidget *parent = nullptr );
    ~SaveProjectDialog() override;

    //! The choices as the run takes them.
    SaveOptions options() const;
    //! The outcome of the last Save (none while Save was not pressed).
    std::optional<SaveRun::Outcome> outcome() const { return mOutcome; }
    //! What the last Save wrote.
    const SaveRun::Summary &summary() const { return mSummary; }
    //! The tiles the last Save copied into the MBTiles file (0 when it wrote none).
    qint64 mbtilesTiles() const { return mMbtilesTiles; }

    //! True while Save runs (the dialog's controls are disabled then).
    bool isRunning() const { return mRunning; }
    //! Whether a Save dialog over \a window is running a save.
    static bool savingOver( const QWidget *window );
    //! The progress window of the runs.
    JobProgressDialog *progressWindow() const { return mProgressWindow; }

  signals:
    //! A run ended (its outcome is outcome()).
    void runFinished();

  public slots:
    void reject() override;

  private:
    void onSaveClicked();
    void onCloseClicked();
    void onRefreshClicked();
    void onMinZoomChanged();
    void onMaxZoomChanged();
    void onTilesClicked();
    // The parts of the window, top to bottom.
    void createSaveGroup();
    void createZoomGroup();
    void createInfoGroup();
    void createFormatGroup();
    QHBoxLayout *createButtons();
    void setUpControls();
    //! The tile count and the disk space, from a sample of the map's tiles.
    void refreshEstimate();
    //! The disk space of the chosen format, from the last estimate.
    void showChosenEstimate();
    //! The run's time on this machine's threads, from the estimate's sample.
    double estimatedSeconds() const;
    //! The last choices are kept per project in the data folder's options.ini.
    static QString choicesFile();
    QString choicesSection() const;
    void restoreChoices();
    void storeChoices() const;
    void setControlsEnabled( bool enabled );
    void runEnded( SaveRun &run, SaveRun::Outcome outcome, const QString &error );
    //! Copies the stored tiles into the file named in mMbtilesEdit; the error, or empty.
    QString writeMbtiles();

    SaveInputs mInputs;
    Prompter &mPrompter;
    JobProgressDialog *mProgressWindow = nullptr;
    std::unique_ptr<Progress> mProgress;
    std::optional<QgsRectangle> mVisibleExtent;
    std::optional<SaveRun::Outcome> mOutcome;
    SaveRun::Summary mSummary;
    bool mRunning = false;
    qint64 mMbtilesTiles = 0;
    TileSizeEstimate::Figures mEstimate; //!< of the chosen format
    TileSizeEstimate::BothFormats mEstimates;
    WebRequestEstimate mWebEstimate;

    QGroupBox *mSaveGroup = nullptr;
    QCheckBox *mPointsBox = nullptr;
    QCheckBox *mVectorsBox = nullptr;
    QCheckBox *mTilesBox = nullptr;
    QCheckBox *mKeepVectorsBox = nullptr; //!< "Keep the map vectors already in the project"
    QLabel *mVectorsHeldLabel = nullptr;    //!< how many segments and labels the project holds
    QRadioButton *mVisibleExtentButton = nullptr;
    QRadioButton *mWholeMapButton = nullptr;
    QCheckBox *mMbtilesBox = nullptr;  //!< "Also write an MBTiles file"
    QLineEdit *mMbtilesEdit = nullptr;  //!< its path, beside the project by default
    QGroupBox *mZoomGroup = nullptr;
    QSpinBox *mMinZoomSpin = nullptr;
    QSpinBox *mMaxZoomSpin = nullptr;
    QGroupBox *mInfoGroup = nullptr;
    QToolButton *mRefreshButton = nullptr;
    QLabel *mTileCountLabel = nullptr;
    QLabel *mDiskSpaceLabel = nullptr;
    QLabel *mWebRequestsLabel = nullptr;
    QGroupBox *mFormatGroup = nullptr; //!< "Tile format"
    QRadioButton *mPngButton = nullptr;
    QRadioButton *mJpegButton = nullptr;
    QLabel *mPngCostLabel = nullptr;  //!< what PNG tiles of this map would cost: size and time
    QLabel *mJpegCostLabel = nullptr; //!< the same for JPEG tiles
    QPushButton *mSaveButton = nullptr;
    QPushButton *mCloseButton = nullptr;
};

/**
 * The dialog part of the main window's Save: shows SaveProjectDialog modally on
 * \a inputs and reports any error through \a prompter. Returns the last
 * run's outcome, or none when the dialog was closed without saving.
 */
std::optional<SaveRun::Outcome> runSaveDialog( SaveInputs inputs, Prompter &prompter, QWidget *parent,
                                               const std::optional<QgsRectangle> &visibleExtent = std::nullopt,
                                               SaveRun::Summary *summary = nullptr );

} // namespace vermo
