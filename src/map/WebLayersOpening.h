#pragma once
/**
 * The WMS and WMTS maps of a stored map being opened, made off the window's
 * thread: QGIS's provider waits for each service's capabilities while such
 * a layer is made, and the map's points and files must not wait for them.
 * They are taken out of the stored map before it is read (a stand-in that
 * reads nothing keeps each one's place, entry and id), made from their
 * stored entries on threads of their own (WebLayerMaker), and each takes
 * its stand-in's place in the map and the legend when it is whole. XYZ maps
 * read nothing while they are made and are read with the map.
 *
 * A layer that can't be made keeps its stand-in, written back as stored; a
 * stand-in gone meanwhile (the layer removed, the map closed or opened
 * again) lets its layer go.
 */

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QDomDocument;
class QgsMapLayer;
class QgsProject;

namespace vermo {

class WebLayerMaker;

class WebLayersOpening : public QObject
{
    Q_OBJECT

  public:
    /**
     * Takes the WMS and WMTS layers out of the stored map \a doc, leaving
     * stand-ins that read nothing; returns their entries as stored, by
     * layer id.
     */
    static QHash<QString, QString> takeOut( QDomDocument &doc );

    /**
     * Starts making the layers of \a entries (from takeOut()) for \a project,
     * which holds their stand-ins; the object that does it is the project's
     * child, and goes when every layer has come.
     */
    static WebLayersOpening *start( QgsProject *project, const QHash<QString, QString> &entries );

    //! How many layers are still being made.
    int waiting() const { return int( mWaiting.size() ); }

  signals:
    //! The layer \a id has taken its stand-in's place.
    void layerOpened( const QString &id );
    //! The layer \a id can't be made: its stand-in stays; \a reason says why.
    void layerFailed( const QString &id, const QString &reason );

  private:
    explicit WebLayersOpening( QgsProject *project );
    void made( WebLayerMaker *maker, const QString &id, QPointer<QgsMapLayer> standIn );

    QgsProject *mProject = nullptr;
    QHash<WebLayerMaker *, QString> mWaiting;
};

} // namespace vermo
