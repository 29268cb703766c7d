#include "map/MapToolInfo.h"

#include <qgsmapmouseevent.h>

namespace vermo {

MapToolInfo::MapToolInfo( QgsMapCanvas *canvas )
  : QgsMapTool( canvas )
{
  setCursor( Qt::WhatsThisCursor );
}

void MapToolInfo::canvasPressEvent( QgsMapMouseEvent *e )
{
  emit clicked( e->mapPoint() );
}

} // namespace vermo
