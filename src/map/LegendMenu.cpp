#include "map/LegendMenu.h"

#include "map/MapDocument.h"
#include "map/MapError.h"
#include "base/Prompter.h"
#include "base/Translation.h"

#include <QFileInfo>

#include <QDialog>
#include <QMenu>

#include <qgscoordinatetransform.h>
#include <qgsexception.h>
#include <qgsmapcanvas.h>
#include <qgsrasterlayer.h>
#include <qgsmessagebar.h>
#include <qgsrasterlayerproperties.h>
#include <qgsvectorlayerproperties.h>
#include <qgsvectorlayer.h>

namespace vermo {

LegendMenu::LegendMenu( QgsLayerTreeView *view, QgsMapCanvas *canvas, MapDocument &map, Prompter &prompter )
  : QObject( view ), mView( view ), mCanvas( canvas ), mMap( map ), mPrompter( prompter )
{
}

QMenu *LegendMenu::createContextMenu()
{
  QgsMapLayer *layer = mView->currentLayer();
  auto *menu = new QMenu;
  if ( layer )
  {
    addLayerActions( *menu, layer );
    menu->addSeparator();
  }
  // Also where no layer is: on the legend's empty part.
  QAction *addWeb = menu->addAction( gt( "Add web map…" ), this, &LegendMenu::addWebMapChosen );
  addWeb->setObjectName( QStringLiteral( "addWebMap" ) );
  return menu;
}

void LegendMenu::addLayerActions( QMenu &menu, QgsMapLayer *layer )
{
  if ( mMap.isNotLoaded( layer ) )
  {
    menu.addAction( gt( "Remove layer" ), this, [this, layer] {
      mMap.removeLayer( layer );
      mCanvas->refresh();
      emit layersChanged();
    } );
    return;
  }
  if ( mMap.isUnavailable( layer ) )
  {
    menu.addAction( gt( "Find the file ..." ), this, [this, layer] {
      mPrompter.setNextFileKind( FileDialogFolders::Kind::Layers );
      const QString file = mPrompter.openFileName(
        gt( "Where is %1?" ).arg( QFileInfo( MapDocument::layerFile( layer ) ).fileName() ), MapDocument::fileFilter(), QString() );
      if ( file.isEmpty() )
        return;
      try
      {
        mMap.relocate( layer, file );
      }
      catch ( const MapError &e )
      {
        mPrompter.error( gt( "File can't be open" ) + QLatin1Char( '\r' ) + e.message() );
        return;
      }
      mCanvas->refreshAllLayers();
      mView->viewport()->update();
      emit layersChanged();
    } );
    menu.addAction( gt( "Remove layer" ), this, [this, layer] {
      mMap.removeLayer( layer );
      mCanvas->refresh();
      emit layersChanged();
    } );
    return;
  }
  menu.addAction( gt( "Zoom to layer" ), this, [this, layer] {
    QgsRectangle extent = layer->extent();
    try
    {
      extent = mCanvas->mapSettings().layerExtentToOutputExtent( layer, extent );
    }
    catch ( const QgsCsException & )
    {
      return;
    }
    if ( extent.isEmpty() )
      extent.grow( 10 );
    mCanvas->setExtent( extent );
    mCanvas->refresh();
  } );
  menu.addAction( gt( "Style ..." ), this, [this, layer] { editStyle( layer ); } );
  menu.addAction( gt( "Remove layer" ), this, [this, layer] {
    mMap.removeLayer( layer );
    mCanvas->refresh();
    emit layersChanged();
  } );
}

bool LegendMenu::editStyle( QgsMapLayer *layer )
{
  int result = QDialog::Rejected;
  if ( QgsVectorLayer *vector = qobject_cast<QgsVectorLayer *>( layer ) )
  {
    QgsMessageBar messages;
    QgsVectorLayerProperties dialog( mCanvas, &messages, vector, mView->window() );
    result = dialog.exec();
  }
  else if ( QgsRasterLayer *raster = qobject_cast<QgsRasterLayer *>( layer ) )
  {
    QgsRasterLayerProperties dialog( raster, mCanvas, mView->window() );
    result = dialog.exec();
  }
  if ( result != QDialog::Accepted )
    return false;
  layer->triggerRepaint();
  emit styleChanged();
  return true;
}

} // namespace vermo
