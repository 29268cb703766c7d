#pragma once
/**
 * The map's vector layers as the field device draws them: every edge of
 * every line and polygon becomes one row of the lines table (both ends in
 * WGS 84 degrees, latitude first, with colour, width, the zoom level from
 * which it is drawn and the layer's number), and every DXF TEXT entity one
 * row of txt. Colours, widths and labels come from the DXF attribute fields
 * where a layer has them, otherwise from the layer's symbol.
 *
 * Vertices are taken in the map's coordinate system (a layer in another
 * system is reprojected first) and handed to the position function
 * northing first: (north = the vertex's Y, east = its X).
 */

#include "export/AciColours.h"
#include "export/VectorSnapshot.h"

#include <QString>
#include <functional>
#include <memory>

class QgsAbstractGeometry;
class QgsCurve;
class QgsFeature;
class QgsFeedback;
class QgsPoint;
class QgsPointXY;
class QgsProject;
class QgsVectorLayer;

namespace vermo {

class SqliteDb;

class VectorExport
{
  public:
    /**
     * WGS 84 latitude and longitude (degrees) of \a count map vertices given
     * as their south-to-north and west-to-east coordinates in the map's
     * system; (-1, -1) for no position. Called with every vertex of a part
     * at once.
     */
    using Position = std::function<void( size_t count, const double *north, const double *east, double *lat, double *lon )>;

    struct Stats
    {
        int layers = 0;
        qint64 segments = 0; //!< rows written to lines
        qint64 skipped = 0;  //!< edges already written for the same layer
        qint64 labels = 0;   //!< rows written to txt
    };

    //! Prepares the two inserts on \a db (a device project inside the run's transaction).
    VectorExport( SqliteDb &db, Position position );
    ~VectorExport();
    VectorExport( const VectorExport & ) = delete;
    VectorExport &operator=( const VectorExport & ) = delete;

    /**
     * Each visible vector layer of \a project from the top of the layer
     * list to the bottom, numbered from 1. \a layerStarted gets "Exporting
     * layer: " + the layer's name before the layer is read (the dialog
     * shows it as its caption and lets the window repaint).
     */
    void exportVectors( const QgsProject &project, const std::function<void( const QString & )> &layerStarted = {} );

    /**
     * The same from a snapshot of the map (taken on the map's thread), on
     * any thread. Stops between features once \a feedback is cancelled; the
     * caller then takes back what the step wrote.
     */
    void exportVectors( const VectorSnapshot &map, const std::function<void( const QString & )> &layerStarted,
                        QgsFeedback *feedback = nullptr );

    //! The zoom level from which an edge of \a length map units is drawn (0, or 10 to 19).
    static int zoomForLength( double length );

    const Stats &stats() const { return mStats; }

  private:
    struct DxfFields;

    /**
     * One layer in one read: its edges into lines, its DXF texts into txt.
     * Vertices of a layer in another system than the map's are reprojected
     * into the map's system first.
     */
    void exportLayer( const VectorSnapshot::Layer &layer, int ord, const VectorSnapshot &map, QgsFeedback *feedback );
    //! Every edge of \a part (of any kind, nested collections too).
    void walkEdges( const QgsAbstractGeometry *part );
    void addCurve( const QgsCurve *curve, bool ring );
    //! The edges between the vertices gathered; a ring is closed.
    void emitPart( bool ring );
    /**
     * One edge from \a p1 to \a p2 (map units) with both ends converted:
     * skipped when the layer already has it in either direction, otherwise
     * written in the colour and width of the feature being walked.
     */
    void emitSegment( const QgsPointXY &p1, const QgsPointXY &p2, double lat1, double lon1, double lat2, double lon2 );
    //! A text of a drawing at \a anchor; one without height or text is left out.
    void exportText( const QgsFeature &feature, const QgsPoint &anchor, const QString &layerName, const DxfFields &dxf );

    struct Impl;
    std::unique_ptr<Impl> d;
    Stats mStats;
};

} // namespace vermo
