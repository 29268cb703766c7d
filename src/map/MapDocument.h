#pragma once
// The map shown on the Map tab, window-free: the layers of a QgsProject and
// its coordinate system, which is also the points' coordinate system (one
// EPSG code for both; 0 while none is set). The map canvas only displays
// it; vermo-cli works on it without any window.
//
// Layers are read by GDAL through QGIS's providers; a layer in another
// system than the map's is reprojected on the fly. DXF drawings become
// memory layers with their colours, weights and texts (DxfLayers). The whole
// map is saved as QGIS project text with absolute paths (MapProjectFile).
//
// A document works on a QgsProject of its own, or on one its owner gives it
// and keeps; never on QGIS's process-wide project. What it could not open
// and the question about network sources go to the Prompter it is given.

#include "map/DxfReader.h"
#include "map/MapQuery.h"

#include <QList>
#include <QSet>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qgsfeature.h>
#include <qgspointxy.h>
#include <qgsrectangle.h>

#include <functional>
#include <memory>

class QgsCoordinateReferenceSystem;
class QgsMapLayer;
class QgsProject;
class QgsVectorLayer;

namespace vermo {

class Progress;
class Prompter;

class MapDocument : public QObject
{
    Q_OBJECT

  public:
    //! Chooses the system of the layer file \a file, given the EPSG code of
    //! the layer's own system (0 when it has none): returns the chosen code,
    //! or 0 to cancel (the layer is then not added).
    using CrsChooser = std::function<int( int layerEpsg, const QString &file )>;

    enum class AddStatus
    {
      Added,
      Cancelled, //!< the system choice was cancelled
      Skipped,   //!< no reader knows the file type
      Failed,    //!< the file could not be read; the message was shown
    };

    //! A feature found under a click, with its layer.
    using Located = MapQuery::Located;

    //! A map of its own, in a QgsProject the document owns; \a prompter shows
    //! what could not be opened and asks about network sources.
    explicit MapDocument( Prompter &prompter, QObject *parent = nullptr );
    //! Works on \a project, which its owner keeps for as long as the document lives.
    MapDocument( QgsProject &project, Prompter &prompter, QObject *parent = nullptr );
    ~MapDocument() override;

    QgsProject *project() const { return mProject; }

    //! EPSG code of the map's coordinate system; 0 when none is set.
    int epsg() const;
    //! Sets the system by EPSG code; false (nothing changed) for an unknown code.
    bool setEpsg( int code );

    //! Closes the map: every layer removed, coordinate system none.
    void clear();

    bool hasLayers() const;

    /**
     * Runs \a job, a long read that touches nothing of the map, reporting to
     * \a progress under the step text \a title, and returns when it has
     * ended, passing on what it threw. The window runs it on a worker
     * thread under the progress window; without a runner it runs here.
     */
    using JobRunner = std::function<void( const QString &title, Progress &progress, const std::function<void()> &job )>;
    void setJobRunner( JobRunner runner ) { mJobRunner = std::move( runner ); }
    /**
     * Whether an opened map's WMS and WMTS layers are made after it is read,
     * off this thread, each taking its place when whole (the window's way);
     * otherwise open_map() waits for them.
     */
    void setWebLayersInBackground( bool background ) { mWebLayersInBackground = background; }
    //! Reads drawings with \a reader (tests give it a reading program of their own).
    void setDxfReader( const DxfReader &reader ) { mDxfReader = reader; }

    //! The hook that asks for the system of each added layer. Without one, a
    //! layer keeps its own system.
    void setCrsChooser( CrsChooser chooser ) { mCrsChooser = std::move( chooser ); }

    /**
     * Adds the layer file \a path (a "?ARC", "?PAL" or "?LAB" suffix reads
     * only that section of an Arc/Info export). The map without a system
     * takes the chosen one; a map with a system keeps it and the layer is
     * reprojected into it. Vector markers get size 3. A file no reader
     * knows is skipped without a message; a file that cannot be read shows
     * "File can't be open" with the reason and leaves the map as it was.
     * A map project file adds the layers it holds. The file is read through
     * the job runner; its Cancel gives Cancelled, the map as it was.
     */
    AddStatus add_layer( const QString &path );

    /**
     * Replaces the map with the file \a path: a layer file (keeping its own
     * system, which becomes the map's) or a map project. On failure shows
     * "File can't be open" with the reason and leaves the map closed.
     * Files a map project names but that no longer exist are left out and
     * listed in one message. Relative paths in a map project are read
     * against \a relativeTo, by default the map project's own folder (a map
     * stored in a device project passes the device project's folder).
     * With \a error given, the reason a map project can't be read is put
     * there instead of being shown.
     */
    bool open_map( const QString &path, const QString &relativeTo = QString(), QString *error = nullptr );

    /**
     * Writes the whole map (layers with absolute paths, systems, styles,
     * order, visibility and visibleExtent()) as QGIS project text. Throws
     * MapError when the file cannot be written.
     */
    void save( const QString &path );

    //! Files named by the last opened map project that were not found.
    QStringList missingFiles() const { return mMissing; }

    /**
     * Layers of an opened map project whose files were not found (a drive
     * not plugged in, a folder renamed). They stay in the map with their
     * source and style, draw nothing, are left out of tiles and vectors and
     * are written back as they were read, until relocate() finds their
     * file or removeLayer() takes them out.
     */
    bool isUnavailable( const QgsMapLayer *layer ) const;
    //! The unavailable layers whose files were not found, top first.
    QList<QgsMapLayer *> unavailableLayers() const;
    /**
     * Layers of an opened map project on the network (web maps, services)
     * that the user did not let in this time. Like the layers whose files
     * were not found they are unavailable: they draw nothing, are left out
     * of tiles and vectors, contact nothing and are written back as they
     * were read, until the map is opened again and let in, or removeLayer()
     * takes them out.
     */
    bool isNotLoaded( const QgsMapLayer *layer ) const;
    //! The layers not loaded from the network, top first.
    QList<QgsMapLayer *> notLoadedLayers() const;
    /**
     * Reads the unavailable \a layer, and every other unavailable layer of
     * the same file, from \a file, the file's new place; their style stays.
     * Throws MapError when the file can't be read: the layers stay unavailable.
     */
    void relocate( QgsMapLayer *layer, const QString &file );
    //! Takes \a layer out of the map.
    void removeLayer( QgsMapLayer *layer );
    //! The file \a layer reads (the drawing or file a memory copy was read from).
    static QString layerFile( const QgsMapLayer *layer );

    //! The part of the map on screen, in the map's system; the full extent
    //! when no one set it. Saved with the map and restored by open_map().
    QgsRectangle visibleExtent() const;
    void setVisibleExtent( const QgsRectangle &extent ) { mVisibleExtent = extent; }

    //! The union of every layer's extent, in the map's system.
    QgsRectangle fullExtent() const;

    //! The map's layers, top first, as they are drawn.
    QList<QgsMapLayer *> layers() const;
    //! The vector layers among them, top first.
    QList<QgsVectorLayer *> vectorLayers() const;
    //! A vector layer by its name; nullptr if none.
    QgsVectorLayer *vectorLayer( const QString &name ) const;

    //! The feature of the top-most visible vector layer that lies within
    //! \a tolerance (map units) of \a point (map system); the nearest one
    //! in that layer.
    Located locate( const QgsPointXY &point, double tolerance ) const;

    //! The add-layer dialog's filter list (LayerFileTypes::filter()).
    static QString fileFilter();

  signals:
    void epsgChanged( int epsg );
    //! A file was added as one or more layers.
    void layerAdded( const QString &path );
    //! open_map() replaced the map (successfully or not).
    void mapOpened( const QString &path );

  private:
    void runJob( const QString &title, Progress &progress, const std::function<void()> &job );
    /**
     * Reads the map project \a path into \a target. With \a webLayersLater,
     * its WMS and WMTS layers are left as stand-ins and their stored entries
     * go there, to be made by makeWebLayersLater().
     */
    bool readProjectInto( const QString &path, QgsProject *target, QString *error, const QString &relativeTo = QString(),
                          QHash<QString, QString> *webLayersLater = nullptr );
    //! Makes the web layers of \a entries off the window's thread; each takes its stand-in's place in this map.
    void makeWebLayersLater( const QHash<QString, QString> &entries );
    //! Reads again what the map project just read into \a target keeps only by
    //! name (drawings, split layers) and sets aside the layers whose files are gone
    //! (not the web maps' \a standIns).
    void restoreLayers( QgsProject &target, const QSet<QString> &notLoaded, const QHash<QString, QString> &standIns );
    void insertLayers( const QList<QgsMapLayer *> &layers, const QString &groupName );
    AddStatus addFile( const QString &path, bool askCrs );
    //! Reads the layers of \a path into \a layers, with their own system in \a ownCrs.
    AddStatus readFile( const QString &path, QList<QgsMapLayer *> &layers, QgsCoordinateReferenceSystem &ownCrs, bool &askCrs,
                        QHash<QString, QString> &webLayersLater );
    void showOpenError( const QString &reason );

    std::unique_ptr<QgsProject> mOwnProject;
    QgsProject *mProject = nullptr;
    Prompter &mPrompter;
    DxfReader mDxfReader;
    CrsChooser mCrsChooser;
    JobRunner mJobRunner;
    bool mWebLayersInBackground = false;
    QStringList mMissing;
    //! Ids of the layers of memory copies (drawings, split layers) whose file was not found.
    QSet<QString> mUnavailableCopies;
    //! Ids of the layers on the network that were not let in.
    QSet<QString> mNotLoaded;
    QgsRectangle mVisibleExtent;
};

} // namespace vermo
