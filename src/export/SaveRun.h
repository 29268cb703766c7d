#pragma once
/**
 * The Save-project run as a job. It takes its inputs explicitly (the device
 * project's path, the map, a copy of the points, the system, the swap box
 * and the precisions) and works in two halves:
 *
 * - prepare() on the thread that owns the map: writes the map project
 *   beside the device project and takes from the map what the steps need
 *   (extents, tile areas, the map project text, feature sources, clones and
 *   styles of the layers for the vectors and the tiles, the conversions
 *   with the inputs' 1965 sets); it reads no feature, so it is short even
 *   for a large drawing, and after it the run touches no layer of the map;
 * - run() on any thread, once after each prepare(): makes the tile step's
 *   memory copies of the layers (a Cancel then ends the run with nothing
 *   written), opens its own connection on the device project and,
 *   in one deferred transaction, exports the map's vectors, renders the
 *   tiles, writes the points, then in its closing steps writes the
 *   parameters and commits. It reports through a Progress (a QgsFeedback)
 *   and stops when that is cancelled; it never shows anything itself.
 *
 * What prepare() has to tell the user (layers whose files were not found)
 * goes to the Prompter its caller hands it. A run writes its own file; the
 * caller that starts runs (the Save dialog) knows whether one is going on.
 *
 * The Save dialog runs run() on a worker thread while the progress window
 * is shown; vermo-cli calls both halves in turn. The same choices give the
 * same file.
 */

#include "project/PointRow.h"
#include "coords/Cs65Parameters.h"
#include "export/MapExtents.h"
#include "export/TileContent.h"
#include "export/TileEncoder.h"
#include "export/TileGrid.h"
#include "export/VectorExport.h"
#include "export/WebFetchSettings.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qgsmapsettings.h>
#include <qgsrectangle.h>
#include <vector>

class QgsFeedback;
class QgsProject;

namespace vermo {

class MapDocument;
class Progress;
class Prompter;
class Wgs84Converter;
class SqliteDb;

//! What the user chose in the "Save project" dialog.
struct SaveOptions
{
    bool points = true;   //!< "points"
    bool vectors = true;  //!< "map as vectors"
    //! Add the map's vectors to those already in the project instead of replacing them.
    bool keepVectors = false;
    bool tiles = false;   //!< "export tiles"
    bool wholeMap = false; //!< "whole map"; otherwise "visible extent"
    //! The visible area in the map's system; without it the map's own visibleExtent() is taken.
    std::optional<QgsRectangle> visibleExtent;
    int zoomMin = 15; //!< the lowest zoom level of the tiles
    int zoomMax = 21; //!< the highest (raised to the minimum by a count or a run)
    TileFormat format = TileFormat::Png;
    //! How the tile step fetches web maps (options.ini [Web]).
    WebFetchSettings web;
};

//! Everything a run saves, taken from the workspace by its caller.
struct SaveInputs
{
    QString projectPath;                 //!< the device project's file
    MapDocument *map = nullptr;   //!< the map; only prepare() touches it
    std::vector<PointRow> points; //!< the points table's rows in key order
    int epsg = 0;                 //!< the points' (and the map's) system
    bool swap = false;            //!< the points tab's swap box
    Cs65Parameters cs65;          //!< the 1965 sets the conversions take
    int xyDecimals = 2;
    int heightDecimals = 3;
    //! The project's stored map could not be read and the map is empty: the
    //! stored map (the parameter ttkgp and the file beside) is left as it is.
    bool keepStoredMap = false;
};

class SaveRun
{
  public:
    enum class Outcome
    {
      Done,           //!< every chosen step finished and the run committed
      Stopped,        //!< Cancel: what came before it and the parameters were committed (nothing, and summary().committed false, when it came while the map was being copied)
      PartlyWritten,  //!< a step failed and was rolled back whole; the steps before it and the parameters were committed
      NothingWritten, //!< the run failed before or while committing; the file is as it was
    };

    struct Summary
    {
        qint64 segments = 0;
        qint64 labels = 0;
        qint64 tiles = 0;
        qint64 points = 0;
        // Web maps under the tiles: requests sent, tiles from the cache, requests failed for good.
        qint64 webRequests = 0;
        qint64 webFromCache = 0;
        qint64 webFailed = 0;
        bool committed = false;
        // The steps that reached the file, each whole (the tiles also when
        // Cancel stopped them: the tiles finished by then are kept).
        bool vectorsWritten = false;
        bool tilesWritten = false;
        bool pointsWritten = false;
    };

    //! \a prompter hears what prepare() has to tell the user; it must outlive the run.
    SaveRun( SaveInputs inputs, const SaveOptions &options, Prompter &prompter );

    /**
     * The half that needs the map's thread: saves the map project beside the
     * device project and reads what the steps need. False (with
     * errorMessage()) when that failed; the device project is then untouched.
     */
    bool prepare();

    /**
     * Runs the steps on a connection of its own. Never throws: an error in a
     * step takes back everything that step wrote and still lets the closing
     * steps write the parameters and commit (PartlyWritten; the summary says
     * which steps reached the file); an error inside the closing steps rolls the run back
     * (NothingWritten). Cancel on \a progress stops the tiles after the tile
     * being stored and the points without writing any (Stopped). One call
     * at a time.
     */
    Outcome run( Progress &progress );

    QString errorMessage() const { return mError; }
    const Summary &summary() const { return mSummary; }
    //! The options as the run left them (the Max level may have been raised).
    const SaveOptions &options() const { return mOptions; }
    static bool failed( Outcome o ) { return o == Outcome::PartlyWritten || o == Outcome::NothingWritten; }
    //! What the run's commit put into the file, in words ("map vectors", "tiles", "points", "parameters"); empty when nothing.
    QStringList writtenParts() const;

    //! Receives the name of the step that starts ("Exporting layer: " + name
    //! for each layer of the vector step), on the run's thread.
    std::function<void( const QString & )> onLayerCaption;

    //! The map project beside a device project: \a projectPath with the extension ".ttkgp".
    static QString mapProjectPath( const QString &projectPath );
    //! The text of the map project file: its lines, each followed by CR LF. Throws std::runtime_error.
    static QString mapProjectText( const QString &path );

    //! The vector step alone: exportVectors() of \a project with positions in EPSG \a epsg (1965 sets of \a cs65).
    static VectorExport::Stats exportVectors( SqliteDb &db, const QgsProject &project, int epsg, const Cs65Parameters &cs65,
                                              const std::function<void( const QString & )> &layerStarted = {} );
    //! The same from a snapshot of the map, converted with \a context; stops when \a feedback is cancelled.
    static VectorExport::Stats exportVectors( SqliteDb &db, const VectorSnapshot &map, const Wgs84Converter &context,
                                              const std::function<void( const QString & )> &layerStarted = {},
                                              QgsFeedback *feedback = nullptr );

    /**
     * The points step alone: the points writer with positions in EPSG
     * \a epsg (1965 sets of \a cs65) and the swap box \a swap. False when
     * \a progress was cancelled (the rows written so far stay in the
     * caller's transaction).
     */
    static bool writePoints( SqliteDb &db, const std::vector<PointRow> &points, int epsg, bool swap,
                             const Cs65Parameters &cs65, Progress *progress = nullptr );
    //! The same with the conversion \a context (its system and swap box).
    static bool writePoints( SqliteDb &db, const std::vector<PointRow> &points, const Wgs84Converter &context,
                             Progress *progress = nullptr );

    /**
     * getNumOfTiles: counts the tiles the tile step would render with
     * \a options over \a map (raising its Max level to the Min level when it
     * is below); none for a map without layers. Writes nothing. Throws on a
     * map error.
     */
    static double getNumOfTiles( const MapDocument &map, SaveOptions &options );
    //! The area the tiles of \a options cover over \a map and the extent they must meet.
    static MapExtents::TileAreas tileAreas( const MapDocument &map, const SaveOptions &options );

    //! The WGS 84 box (x longitude, y latitude) of the points that have both coordinates; none without such points.
    static std::optional<QgsRectangle> pointsExtent( const std::vector<PointRow> &points, const Wgs84Converter &context );

  private:
    struct OpenFile;

    // prepare()'s parts.
    void reportUnavailableLayers( const MapDocument &map );
    static std::optional<QgsRectangle> wgs84Corners( const QgsProject &project, const QgsRectangle &fullExtent );
    void prepareTileStep( const MapDocument &map );

    // run()'s steps, in their order. A writing step returns false when
    // Cancel stopped it; an error is thrown and taken back by its savepoint.
    //! Makes the tile step's copies of the layers; an outcome when the run ends there.
    std::optional<Outcome> copyLayersForTiles( Progress &progress, std::shared_ptr<const TileContent> &content );
    //! Opens the run's connection and begins its transaction; false (with the error) when that failed.
    bool openFile( OpenFile &file );
    bool writeVectorsStep( SqliteDb &db, Progress &progress );
    bool writeTilesStep( OpenFile &file, const std::shared_ptr<const TileContent> &content, Progress &progress );
    bool writePointsStep( SqliteDb &db, Progress &progress );
    //! The closing steps: the parameters and the commit. \a stepError is the failed step's error, or empty.
    Outcome finish( OpenFile &file, const QString &stepError, bool stopped );
    void writeParameters( SqliteDb &db );

    SaveInputs mIn;
    SaveOptions mOptions;
    Prompter &mPrompter;
    QString mError;
    Summary mSummary;

    // Taken by prepare().
    bool mPrepared = false;
    std::shared_ptr<const Wgs84Converter> mPointContext;  //!< the points: their system and the swap box
    std::shared_ptr<const Wgs84Converter> mVertexContext; //!< map vertices, northing first
    std::shared_ptr<const VectorSnapshot> mVectors;
    //! What the tile step draws, taken from the map; the run makes its copies from it.
    std::shared_ptr<TileContent::Sources> mTileSources;
    QString mMapProjectText;
    std::optional<QgsRectangle> mMapCorners; //!< WGS 84 corners of the map's full extent
    bool mTileStep = false;
    MercatorRect mTileArea;
    MercatorRect mTileExtent;
    qint64 mTileTotal = 0;
};

} // namespace vermo
