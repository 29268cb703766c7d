#include "map/MapProjectFile.h"

#include "map/LayerReader.h"
#include "map/MapError.h"
#include "map/MapSources.h"
#include "map/WebLayersOpening.h"
#include "map/WebUserOptions.h"
#include "base/Prompter.h"
#include "base/TempMapFiles.h"
#include "base/Translation.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <qgsmaplayer.h>
#include <qgsproject.h>

#include <filesystem>
#include <functional>

namespace vermo {

namespace {

// Reads the map project just written at \a path, lets \a edit change it and
// writes it back in its place.
void rewriteWrittenMap( const QString &path, const std::function<void( QDomDocument & )> &edit )
{
  QFile file( path );
  QDomDocument doc;
  if ( !file.open( QIODevice::ReadOnly ) || !doc.setContent( &file ) )
    throw MapError( gt( "Can't write the file" ) );
  file.close();
  edit( doc );
  if ( !file.open( QIODevice::WriteOnly | QIODevice::Truncate ) || file.write( doc.toByteArray( 2 ) ) < 0 )
    throw MapError( file.errorString() );
}

// Memory layers carry the system they were made in in their data source;
// the saved map names the one they are in now.
void writeMemorySystems( const QString &path, const QgsProject &project )
{
  rewriteWrittenMap( path, [&project]( QDomDocument &doc ) {
    const QDomNodeList layers = doc.elementsByTagName( QStringLiteral( "maplayer" ) );
    for ( int i = 0; i < layers.size(); ++i )
    {
      QDomElement element = layers.at( i ).toElement();
      const QgsMapLayer *layer = project.mapLayer( element.firstChildElement( QStringLiteral( "id" ) ).text() );
      if ( !LayerReader::isMemoryCopy( layer ) )
        continue;
      QDomElement source = element.firstChildElement( QStringLiteral( "datasource" ) );
      QString text = source.text();
      static const QRegularExpression crs( QStringLiteral( "([?&])crs=[^&]*" ) );
      text.replace( crs, layer->crs().isValid() ? QStringLiteral( "\\1crs=" ) + layer->crs().authid() : QStringLiteral( "\\1" ) );
      text.replace( QLatin1String( "?&" ), QLatin1String( "?" ) );
      while ( source.hasChildNodes() )
        source.removeChild( source.firstChild() );
      source.appendChild( doc.createTextNode( text ) );
    }
  } );
}

// The legend's entries of the layers that were not loaded from the network
// name their provider and source as the stored map did, not those of the
// stand-in that read nothing.
void writeNotLoadedEntries( const QString &path, const QgsProject &project, const QSet<QString> &notLoaded )
{
  rewriteWrittenMap( path, [&project, &notLoaded]( QDomDocument &doc ) {
    const QDomNodeList entries = doc.elementsByTagName( QStringLiteral( "layer-tree-layer" ) );
    for ( int i = 0; i < entries.size(); ++i )
    {
      QDomElement entry = entries.at( i ).toElement();
      const QString id = entry.attribute( QStringLiteral( "id" ) );
      const QgsMapLayer *layer = project.mapLayer( id );
      QDomDocument stored;
      if ( !notLoaded.contains( id ) || !layer || !stored.setContent( layer->originalXmlProperties() ) )
        continue;
      const QDomElement original = stored.documentElement();
      entry.setAttribute( QStringLiteral( "providerKey" ), original.firstChildElement( QStringLiteral( "provider" ) ).text() );
      entry.setAttribute( QStringLiteral( "source" ), original.firstChildElement( QStringLiteral( "datasource" ) ).text() );
    }
  } );
}

// A name beside \a path that no file has yet, for writing a new version of it.
QString uniquePartialName( const QString &path )
{
  for ( int i = 0;; ++i )
  {
    const QString candidate = path + QStringLiteral( ".%1.partial" ).arg( QRandomGenerator::global()->generate(), 8, 16, QLatin1Char( '0' ) );
    if ( !QFileInfo::exists( candidate ) || i > 100 )
      return candidate;
  }
}

} // namespace

void MapProjectFile::write( QgsProject &project, const QString &path, const QSet<QString> &notLoaded )
{
  // Written beside the old file under another name and put in its place
  // only whole: a failure half-way (a full disk, a crash) leaves the map
  // project that was there. QGIS finds no file to back up as "name~".
  const QString partial = uniquePartialName( path );
  const bool written = project.write( partial );
  if ( !written )
  {
    QFile::remove( partial );
    project.setFileName( path );
    throw MapError( project.error().isEmpty() ? gt( "Can't write the file" ) : project.error() );
  }
  bool copies = false;
  for ( QgsMapLayer *layer : project.mapLayers() )
    copies = copies || LayerReader::isMemoryCopy( layer );
  try
  {
    if ( copies )
      writeMemorySystems( partial, project );
    if ( !notLoaded.isEmpty() )
      writeNotLoadedEntries( partial, project, notLoaded );
    std::error_code failed;
    std::filesystem::rename( std::filesystem::u8path( partial.toStdString() ), std::filesystem::u8path( path.toStdString() ),
                             failed );
    if ( failed )
      throw MapError( gt( "Can't write the file" ) + QStringLiteral( " %1: %2" ).arg( path, QString::fromStdString( failed.message() ) ) );
  }
  catch ( ... )
  {
    QFile::remove( partial );
    project.setFileName( path );
    throw;
  }
  project.setFileName( path );
}

bool MapProjectFile::read( const QString &path, QgsProject &target, const QString &relativeTo, Prompter &prompter,
                           QSet<QString> &notLoaded, QString &error, QHash<QString, QString> *madeLater )
{
  if ( !QFileInfo( path ).isFile() )
  {
    error = gt( "The file does not exist: %1" ).arg( QDir::toNativeSeparators( path ) );
    return false;
  }
  // The map is read from a copy of this process's own: its relative paths
  // made absolute against the folder they belong to, and sources that are
  // not plainly files on this machine read nothing unless the user agrees.
  const QString baseDir = relativeTo.isEmpty() ? QFileInfo( path ).absolutePath() : relativeTo;
  // Layers on the network the user did not let in this time: their entries as stored.
  QHash<QString, QString> heldBack;
  {
    QTemporaryFile filtered( TempMapFiles::fileTemplate() );
    QFile file( path );
    QDomDocument doc;
    QString parseError;
    int line = 0;
    if ( !file.open( QIODevice::ReadOnly ) )
    {
      error = file.errorString();
      return false;
    }
    if ( file.size() > MaxBytes )
    {
      error = gt( "The map project is larger than %1 MB and is not read." ).arg( MaxBytes / ( 1024 * 1024 ) );
      return false;
    }
    if ( !doc.setContent( &file, &parseError, &line ) )
    {
      error = gt( "Not a map project" ) + QStringLiteral( " (%1, line %2)" ).arg( parseError ).arg( line );
      return false;
    }
    MapSources::resolveRelativePaths( doc, baseDir );
    // Secrets of web addresses kept in this machine's options go back in.
    WebUserOptions::restoreSecrets( doc );
    const QStringList remote = MapSources::remote( doc, baseDir );
    if ( !remote.isEmpty() )
    {
      const QStringList hosts = MapSources::remoteWebHosts( doc, baseDir );
      bool always = false;
      if ( !prompter.allowNetworkLayers( remote, hosts, always ) )
        heldBack = MapSources::holdBackRemote( doc, baseDir );
      else if ( always )
        WebUserOptions::allowHosts( hosts );
    }
    if ( madeLater )
    {
      *madeLater = WebLayersOpening::takeOut( doc );
      // Until they come they are kept as stored, as the layers held back are.
      for ( auto it = madeLater->constBegin(); it != madeLater->constEnd(); ++it )
        heldBack.insert( it.key(), it.value() );
    }
    if ( !filtered.open() || filtered.write( doc.toByteArray( 2 ) ) < 0 || !filtered.flush() )
    {
      error = filtered.errorString();
      return false;
    }
    filtered.close();
    // The copy goes as soon as it is read, before the drawings are.
    if ( !target.read( filtered.fileName() ) )
    {
      error = target.error().isEmpty() ? gt( "Not a map project" ) : target.error();
      return false;
    }
  }

  // A layer held back from the network reads nothing; it is written back
  // as the stored map had it, with its style, its place and its source.
  for ( auto it = heldBack.constBegin(); it != heldBack.constEnd(); ++it )
    if ( QgsMapLayer *layer = target.mapLayer( it.key() ) )
    {
      layer->setOriginalXmlProperties( it.value() );
      notLoaded.insert( layer->id() );
    }
  return true;
}

} // namespace vermo
