#pragma once
// The data sources a map project names, seen before the project is loaded:
// a map from elsewhere (a device project by mail, a colleague's map) may
// name addresses on the network or web services, which are not contacted
// unless the user agrees.
//
// The check is a list of what is allowed, not of what is forbidden: a layer
// passes without a question only when it is a memory layer or a file read by
// a file-based provider (ogr, gdal, delimitedtext, spatialite, or a virtual
// layer whose every source passes), with a source that names a plain path on
// this machine in every decoded form, and, for a text file that may name
// other sources (a VRT, a GDAL service description), whose named sources
// pass as well, or a web map (XYZ, WMS, WMTS) on a server the user allowed
// for good (WebUserOptions). Anything else is listed and asked about.

#include <QHash>
#include <QSet>
#include <QStringList>

class QDomDocument;

namespace vermo {

class MapSources
{
  public:
    //! The layers of the map project text in \a doc whose sources do not pass,
    //! one line each: the layer's name and its source (relative paths resolved
    //! against \a projectDir).
    static QStringList remote( const QDomDocument &doc, const QString &projectDir = QString() );

    //! Whether a layer of \a provider with \a source passes without a question.
    static bool isLocal( const QString &provider, const QString &source, const QString &projectDir = QString() );

    //! The web servers (hosts) of the layers of \a doc that do not pass.
    static QStringList remoteWebHosts( const QDomDocument &doc, const QString &projectDir = QString() );

    /**
     * Turns the layers of \a doc whose sources do not pass into layers that
     * read nothing: a file reader given no file in place of their provider
     * and source, so that nothing is contacted, while their names, styles
     * and places in the legend stay. Returns
     * each such layer's whole entry as it was (its id, then the entry's text),
     * for the layer to be written back unchanged.
     */
    static QHash<QString, QString> holdBackRemote( QDomDocument &doc, const QString &projectDir );

    //! Makes the relative paths of the sources in \a doc ("./a.shp", "../b/c.tif")
    //! absolute against \a projectDir, so that \a doc can be read from another folder.
    static void resolveRelativePaths( QDomDocument &doc, const QString &projectDir );
};

} // namespace vermo
