#include "map/MapAttribution.h"

#include "map/WebSource.h"

#include <qgslayertree.h>
#include <qgsmapcanvas.h>
#include <qgsproject.h>

namespace vermo {

MapAttribution::MapAttribution( QgsProject &project, QgsMapCanvas *canvas )
  : QLabel( canvas ), mProject( project ), mCanvas( canvas )
{
  setObjectName( QStringLiteral( "mapAttribution" ) );
  setStyleSheet( QStringLiteral( "background: rgba(255, 255, 255, 190); color: #222; padding: 1px 4px;" ) );
  hide();
  connect( &project, &QgsProject::layersAdded, this, &MapAttribution::refresh );
  connect( &project, &QgsProject::layersRemoved, this, &MapAttribution::refresh );
  connect( &project, &QgsProject::cleared, this, &MapAttribution::refresh );
  connect( project.layerTreeRoot(), &QgsLayerTreeNode::visibilityChanged, this, &MapAttribution::refresh );
  connect( canvas, &QgsMapCanvas::extentsChanged, this, &MapAttribution::refresh );
}

QString MapAttribution::textFor( const QgsProject &project )
{
  QStringList words;
  for ( QgsMapLayer *layer : project.layerTreeRoot()->checkedLayers() )
  {
    const QString said = layer ? layer->attribution().trimmed() : QString();
    if ( !said.isEmpty() && WebSource::isWebLayer( *layer ) && !words.contains( said ) )
      words << said;
  }
  return words.join( QStringLiteral( " | " ) );
}

void MapAttribution::refresh()
{
  const QString text = textFor( mProject );
  setText( text );
  setVisible( !text.isEmpty() );
  adjustSize();
  move( mCanvas->width() - width() - 2, mCanvas->height() - height() - 2 );
  raise();
}

} // namespace vermo
