#pragma once
/**
 * The Save-project run (btnExecuteClick's work, without the dialog): in one
 * deferred transaction on the open device project it saves the map project
 * beside the database, exports the map's vectors, renders the tiles, writes
 * the points, and in its closing steps writes the ten parameters and
 * commits. The dialog and vermo-cli both drive this class, so the same
 * choices give the same file.
 */

#include "TileEncoder.h"
#include "VectorExport.h"

#include <QString>
#include <functional>
#include <optional>
#include <qgsrectangle.h>

class QgsProject;

namespace vermo {

class MapDocument;
class PointsTable;
class SqliteDb;
class Workspace;

//! What the user chose in the "Save project" dialog.
struct SaveOptions
{
    bool points = true;   //!< cb_points "points"
    bool vectors = true;  //!< cb_vect "map as vectors"
    bool tiles = false;   //!< cb_tiles "export tiles"
    bool wholeMap = false; //!< rb_whole "whole map"; otherwise "visible extent"
    //! The visible area in the map's system; without it the map's own visibleExtent() is taken.
    std::optional<QgsRectangle> visibleExtent;
    int zoomMin = 15; //!< spnZoomMin
    int zoomMax = 21; //!< spnZoomMax (raised to the minimum by a count or a run)
    TileFormat format = TileFormat::Png;
};

class SaveRun
{
  public:
    enum class Outcome
    {
      Done,    //!< every chosen step finished and the run committed
      Stopped, //!< Cancel during the tiles; parameters written and committed, points skipped
      Failed,  //!< an error ended the run; see errorMessage()
    };

    struct Summary
    {
        qint64 segments = 0;
        qint64 labels = 0;
        qint64 tiles = 0;
        qint64 points = 0;
        bool committed = false;
    };

    //! A run on \a workspace, whose connection must be open on its device project (baza).
    SaveRun( Workspace &workspace, const SaveOptions &options );

    /**
     * Runs the whole save. Never throws: an error in a step still lets the
     * closing steps write the parameters and commit, and is then returned as
     * Failed with its message; an error inside the closing steps stops them
     * there and the run's writes are rolled back. The workspace's modified
     * flag is cleared only after a complete run (Done).
     */
    Outcome run();

    QString errorMessage() const { return mError; }
    const Summary &summary() const { return mSummary; }
    //! The options as the run left them (the Max level may have been raised).
    const SaveOptions &options() const { return mOptions; }

    //! Receives "Exporting layer: " + name during the vector step (the dialog's caption).
    std::function<void( const QString & )> onLayerCaption;

    //! The map project beside a device project: \a baza with the extension ".ttkgp".
    static QString mapProjectPath( const QString &baza );
    //! Writes the map as map project text to \a path, with absolute layer paths. Throws MapError.
    static void saveMapProject( MapDocument &map, const QString &path );
    //! The text of the map project file: its lines, each followed by CR LF. Throws std::runtime_error.
    static QString mapProjectText( const QString &path );

    //! The vector step alone: export_vectors of \a project with positions in EPSG \a epsg.
    static VectorExport::Stats exportVectors( SqliteDb &db, const QgsProject &project, int epsg,
                                              const std::function<void( const QString & )> &layerStarted = {} );
    //! The points step alone: the points writer with positions in EPSG \a epsg and the swap box \a swap.
    static void writePoints( SqliteDb &db, const PointsTable &pkt, int epsg, bool swap );

    /**
     * getNumOfTiles: counts the tiles the tile step would render with
     * \a options (raising its Max level to the Min level when it is below);
     * none for a map without layers. Writes nothing. Throws on a map error.
     */
    static double getNumOfTiles( Workspace &workspace, SaveOptions &options );

    //! The WGS 84 box (x longitude, y latitude) of the points that have both coordinates; none without such points.
    static std::optional<QgsRectangle> pointsExtent( const PointsTable &pkt, int epsg, bool swap );

    //! Whether a run is going on in this process (there is only ever one).
    static bool isRunning() { return sRunning; }

  private:
    void writeParameters();
    static bool sRunning;

    Workspace &mWs;
    SaveOptions mOptions;
    QString mError;
    Summary mSummary;
};

} // namespace vermo
