#include "MapDocument.h"

#include <qgscoordinatereferencesystem.h>
#include <qgsproject.h>

namespace vermo {

MapDocument::MapDocument( QgsProject *project, QObject *parent )
  : QObject( parent ), mProject( project ? project : QgsProject::instance() )
{
}

int MapDocument::epsg() const
{
  const QgsCoordinateReferenceSystem crs = mProject->crs();
  if ( !crs.isValid() )
    return 0;
  const QString authid = crs.authid();
  if ( !authid.startsWith( QLatin1String( "EPSG:" ), Qt::CaseInsensitive ) )
    return 0;
  return authid.mid( 5 ).toInt();
}

bool MapDocument::setEpsg( int code )
{
  if ( code == 0 )
  {
    mProject->setCrs( QgsCoordinateReferenceSystem() );
    emit epsgChanged( 0 );
    return true;
  }
  const QgsCoordinateReferenceSystem crs = QgsCoordinateReferenceSystem::fromEpsgId( code );
  if ( !crs.isValid() )
    return false;
  mProject->setCrs( crs );
  emit epsgChanged( code );
  return true;
}

void MapDocument::clear()
{
  mProject->removeAllMapLayers();
  mProject->setCrs( QgsCoordinateReferenceSystem() );
  emit epsgChanged( 0 );
}

bool MapDocument::hasLayers() const
{
  return mProject->count() > 0;
}

} // namespace vermo
