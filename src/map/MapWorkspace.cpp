#include "map/MapWorkspace.h"

#include "base/BusyCursor.h"
#include "base/JobProgressDialog.h"
#include "base/NumberDisplay.h"
#include "base/Progress.h"
#include "base/Prompter.h"
#include "base/Translation.h"
#include "map/FeatureInfoWindow.h"
#include "map/FeatureSearchWindow.h"
#include "map/LayerFileTypes.h"
#include "map/LegendMenu.h"
#include "map/LegendPanel.h"
#include "map/MapAttribution.h"
#include "map/MapToolBar.h"
#include "map/MapToolInfo.h"
#include "map/MapToolMeasure.h"
#include "map/PointsLayer.h"
#include "map/PointsOverlay.h"
#include "map/VertexSnapper.h"
#include "map/WebLayers.h"
#include "map/WebMapDialog.h"
#include "map/WebMapPresets.h"
#include "map/WebSource.h"

#include <QAction>
#include <QFileInfo>
#include <QHideEvent>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <qgslayertree.h>
#include <qgslayertreemapcanvasbridge.h>
#include <qgslayertreeview.h>
#include <qgsmapcanvas.h>
#include <qgsmaptoolpan.h>
#include <qgsmaptoolzoom.h>
#include <qgsproject.h>
#include <qgsrasterlayer.h>
#include <qgsscalewidget.h>
#include <qgsvectorlayer.h>

namespace vermo {

MapWorkspace::MapWorkspace( MapDocument &map, Prompter &prompter, QWidget *parent )
  : QWidget( parent ), mMap( map ), mPrompter( prompter )
{
  setObjectName( QStringLiteral( "MapWorkspace" ) );
  QgsProject *project = mMap.project();

  mCanvas = new QgsMapCanvas( this );
  mCanvas->setObjectName( QStringLiteral( "GIS" ) );
  mCanvas->setProject( project );
  mCanvas->setCanvasColor( Qt::white );
  mCanvas->setDestinationCrs( project->crs() );

  // The points are no layer of the map: their entry lives in a legend of
  // its own, above the map's.
  mOverlay = std::make_unique<PointsOverlay>( mMap, mCanvas, this );
  mLegendPanel = new LegendPanel( mMap, mCanvas, mOverlay->legend(), mPrompter, this );
  connect( mLegendPanel->menu(), &LegendMenu::styleChanged, this, &MapWorkspace::mapChanged );
  connect( mLegendPanel->menu(), &LegendMenu::layersChanged, this, [this] {
    updateActions();
    emit mapChanged();
  } );
  connect( mLegendPanel->menu(), &LegendMenu::addWebMapChosen, this, &MapWorkspace::onAddWebMap );

  mBridge = new QgsLayerTreeMapCanvasBridge( project->layerTreeRoot(), mCanvas, this );
  // The map's system is chosen by the add-layer rule, never by the bridge.
  mBridge->setAutoSetupOnFirstLayer( false );
  // The points sit on top of whatever layers the legend shows.
  connect( mBridge, &QgsLayerTreeMapCanvasBridge::canvasLayersChanged, this, [this] { mOverlay->placeOnCanvas(); } );

  auto *splitter = new QSplitter( Qt::Horizontal, this );
  splitter->addWidget( mLegendPanel );
  splitter->addWidget( mCanvas );
  splitter->setStretchFactor( 0, 0 );
  splitter->setStretchFactor( 1, 1 );
  splitter->setSizes( { 166, 600 } );
  legend()->resize( 166, legend()->height() );

  createToolBar();
  auto *layout = new QVBoxLayout( this );
  layout->setContentsMargins( 0, 0, 0, 0 );
  layout->setSpacing( 0 );
  layout->addWidget( mToolBar );
  layout->addWidget( splitter, 1 );

  createMouseTools();
  createActions();
  mAttribution = new MapAttribution( *mMap.project(), mCanvas );
  createScale();

  // Long reads (a large drawing, every feature of a layer before it is
  // added) run on a worker thread under the progress window: the map goes
  // on drawing, and Cancel stops the read.
  mProgressWindow = new JobProgressDialog( this );
  mMap.setJobRunner( [this]( const QString &title, Progress &progress, const std::function<void()> &job ) {
    mProgressWindow->run( progress, window(), title, job );
  } );
  mMap.setWebLayersInBackground( true );

  // The windows shown on demand.
  mInfo = new FeatureInfoWindow( this );
  mSearch = new FeatureSearchWindow( mMap, mCanvas, mPrompter, this );

  followTheMap();
}

MapWorkspace::~MapWorkspace()
{
  mMap.setJobRunner( {} );
  mMap.setWebLayersInBackground( false );
  // The windows go first: they work on the canvas and its layers.
  delete mSearch;
  delete mInfo;
  mCanvas->unsetMapTool( mCanvas->mapTool() );
  delete mZoomTool;
  delete mPanTool;
  delete mInfoTool;
  delete mDistanceTool;
  delete mAreaTool;
  mOverlay.reset();
}

void MapWorkspace::createToolBar()
{
  // The buttons at the places the users know.
  mToolBar = new MapToolBar( this );
  const auto mode = [this]( MouseMode m ) { return [this, m] { setMouseMode( m ); }; };
  const MapToolBar::Button buttons[] = {
    { "New map", "/mActionFileNew.svg", "N", 4, false, [this] { onNewMap(); } },
    { "Add layer", "/mActionAddLayer.svg", "+", 34, false, [this] { onAddLayer(); } },
    { "Show all", "/mActionZoomFullExtent.svg", "[ ]", 68, false, [this] { onShowAll(); } },
    { "Zoom in", "/mActionZoomIn.svg", "+Z", 98, false, [this] { mCanvas->zoomByFactor( 0.5 ); } },
    { "Zoom out", "/mActionZoomOut.svg", "-Z", 128, false, [this] { mCanvas->zoomByFactor( 2.0 ); } },
    { "Zoom rectangle", "/mActionZoomToArea.svg", "Z", 158, true, mode( MouseMode::Zoom ) },
    { "Drag", "/mActionPan.svg", "D", 192, true, mode( MouseMode::Drag ) },
    { "Info", "/mActionIdentify.svg", "i", 223, true, mode( MouseMode::Info ) },
    { "Measure distance", "/mActionMeasure.svg", "m", 257, true, mode( MouseMode::MeasureDistance ) },
    { "Measure area", "/mActionMeasureArea.svg", "m²", 287, true, mode( MouseMode::MeasureArea ) },
    { "Add web map…", "/mActionAddWmsLayer.svg", "W", 321, false, [this] { onAddWebMap(); } },
  };
  for ( const MapToolBar::Button &b : buttons )
    mToolBar->addButton( b );
}

void MapWorkspace::createMouseTools()
{
  mZoomTool = new QgsMapToolZoom( mCanvas, false );
  mPanTool = new QgsMapToolPan( mCanvas );
  mInfoTool = new MapToolInfo( mCanvas );
  connect( mInfoTool, &MapToolInfo::clicked, this, &MapWorkspace::onMapClicked );
  mDistanceTool = new MapToolMeasure( mCanvas, MapToolMeasure::Kind::Distance );
  mAreaTool = new MapToolMeasure( mCanvas, MapToolMeasure::Kind::Area );
  mSnapper = std::make_unique<VertexSnapper>();
  for ( MapToolMeasure *tool : { mDistanceTool, mAreaTool } )
  {
    connect( tool, &MapToolMeasure::measured, this, [this]( const QString &text ) { emit statusText( MeasurePanel, text ); } );
    tool->setSnap( [this]( const QgsPointXY &at, double tolerance ) { return knownPlaceNear( at, tolerance ); } );
  }
  setMouseMode( MouseMode::Zoom );

  // Esc stops a drawing that takes too long, and clears a measurement.
  auto *escape = new QShortcut( QKeySequence( Qt::Key_Escape ), mCanvas, nullptr, nullptr, Qt::WidgetWithChildrenShortcut );
  connect( escape, &QShortcut::activated, this, [this] {
    if ( mCanvas->isDrawing() )
      mCanvas->stopRendering();
    mDistanceTool->clear();
    mAreaTool->clear();
    mSearch->clearFound();
  } );
}

void MapWorkspace::createActions()
{
  // Actions the main window takes over.
  mAddLayersAction = new QAction( gt( "&Add ..." ), this );
  mAddLayersAction->setShortcut( QKeySequence( Qt::CTRL + Qt::Key_A ) );
  connect( mAddLayersAction, &QAction::triggered, this, &MapWorkspace::onAddLayer );
  mNewMapAction = new QAction( gt( "New map" ), this );
  mNewMapAction->setShortcut( QKeySequence( Qt::CTRL + Qt::Key_Q ) );
  connect( mNewMapAction, &QAction::triggered, this, &MapWorkspace::onNewMap );
  mSearchAction = new QAction( gt( "&Search" ), this );
  mSearchAction->setShortcut( QKeySequence( Qt::CTRL + Qt::Key_S ) );
  connect( mSearchAction, &QAction::triggered, this, &MapWorkspace::onSearch );
  for ( QAction *action : { mAddLayersAction, mNewMapAction, mSearchAction } )
    action->setShortcutContext( Qt::WindowShortcut );
}

void MapWorkspace::createScale()
{
  // The scale, 1:N, following the canvas and taking a typed one.
  mScale = new QgsScaleWidget( this );
  mScale->setObjectName( QStringLiteral( "scaleWidget" ) );
  mScale->setMapCanvas( mCanvas );
  mScale->setShowCurrentScaleButton( false );
  mScale->hide(); // until the main window puts it in its status bar
  // The widget shows the scale rounded: only a scale the user gave moves the map.
  connect( mCanvas, &QgsMapCanvas::scaleChanged, mScale, [this]( double scale ) {
    const QSignalBlocker quiet( mScale );
    mScale->setScale( scale );
  } );
  connect( mScale, &QgsScaleWidget::scaleChanged, this, [this]( double scale ) {
    if ( scale > 0 )
      mCanvas->zoomScale( scale );
  } );
}

void MapWorkspace::followTheMap()
{
  QgsProject *project = mMap.project();
  connect( project, &QgsProject::layersAdded, this, &MapWorkspace::updateActions );
  connect( project, &QgsProject::layersRemoved, this, &MapWorkspace::updateActions );
  connect( project, &QgsProject::cleared, this, &MapWorkspace::updateActions );
  updateActions();

  // The map's system is the points' system: the canvas follows it.
  connect( &mMap, &MapDocument::epsgChanged, this, [this] { mCanvas->setDestinationCrs( mMap.project()->crs() ); } );
  connect( &mMap, &MapDocument::layerAdded, this, &MapWorkspace::layerAdded );
  // A map is also opened by the project life cycle, not only from here.
  connect( &mMap, &MapDocument::mapOpened, this, &MapWorkspace::showOpenedMap );
  connect( &mMap, &MapDocument::epsgChanged, this, &MapWorkspace::updateActions );
  connect( mCanvas, &QgsMapCanvas::extentsChanged, this, [this] { mMap.setVisibleExtent( mCanvas->extent() ); } );
  connect( mCanvas, &QgsMapCanvas::xyCoordinates, this, &MapWorkspace::onCursorMoved );
  // QGIS draws in the background; the panel only says it is busy.
  connect( mCanvas, &QgsMapCanvas::renderStarting, this, [this] {
    emit statusText( BusyPanel, busyText( 0, std::max( 1, mCanvas->layers().size() ) ) );
  } );
  connect( mCanvas, &QgsMapCanvas::mapCanvasRefreshed, this, [this] { emit statusText( BusyPanel, busyText( 0, 0 ) ); } );
}

QgsLayerTreeView *MapWorkspace::legend() const
{
  return mLegendPanel->legend();
}

LegendMenu *MapWorkspace::legendMenu() const
{
  return mLegendPanel->menu();
}

QToolButton *MapWorkspace::button( const QString &caption ) const
{
  return mToolBar->button( caption );
}

void MapWorkspace::updateActions()
{
  const bool any = mMap.hasLayers();
  mAddLayersAction->setEnabled( any );
  mNewMapAction->setEnabled( any );
  mSearchAction->setEnabled( any );
}

void MapWorkspace::setMouseMode( MouseMode mode )
{
  mMode = mode;
  const char *caption = "Zoom rectangle";
  switch ( mode )
  {
    case MouseMode::Zoom:
      mCanvas->setMapTool( mZoomTool );
      break;
    case MouseMode::Drag:
      mCanvas->setMapTool( mPanTool );
      caption = "Drag";
      break;
    case MouseMode::Info:
      mCanvas->setMapTool( mInfoTool );
      caption = "Info";
      break;
    case MouseMode::MeasureDistance:
      mCanvas->setMapTool( mDistanceTool );
      caption = "Measure distance";
      break;
    case MouseMode::MeasureArea:
      mCanvas->setMapTool( mAreaTool );
      caption = "Measure area";
      break;
  }
  if ( QToolButton *b = button( QString::fromLatin1( caption ) ) )
    b->setChecked( true );
}

QString MapWorkspace::busyText( qint64 position, qint64 end )
{
  if ( end <= 0 )
    return QString();
  return QString::asprintf( gt( "Busy %d%%" ).toUtf8().constData(), static_cast<int>( position * 100 / end ) );
}

QString MapWorkspace::positionText( const QgsPointXY &point, bool swapped )
{
  // The grid's X is the northing when the swap box is ticked.
  const double x = swapped ? point.y() : point.x();
  const double y = swapped ? point.x() : point.y();
  return QString::asprintf( gt( "X : %.4f | Y : %.4f" ).toUtf8().constData(), x, y );
}

bool MapWorkspace::openMapFile( const QString &path )
{
  emit statusText( FilePanel, QString() );
  const bool ok = mMap.open_map( path );
  if ( ok )
    emit statusText( FilePanel, QFileInfo( LayerFileTypes::splitSection( path, nullptr ) ).fileName() );
  return ok;
}

void MapWorkspace::showOpenedMap()
{
  mCanvas->setDestinationCrs( mMap.project()->crs() );
  mBridge->setCanvasLayers();
  if ( mMap.hasLayers() )
  {
    // The saved view of a map project, else the whole map.
    const QgsRectangle view = mMap.visibleExtent();
    if ( !view.isEmpty() )
      mCanvas->setExtent( view );
    else
      mCanvas->zoomToFullExtent();
  }
  mCanvas->refresh();
  updateActions();
}

void MapWorkspace::openMapFileLater( const QString &path )
{
  QTimer::singleShot( 1000, this, [this, path] { openMapFile( path ); } );
}

void MapWorkspace::addLayers( const QStringList &files, int filterNumber )
{
  const QString suffix = LayerFileTypes::sectionSuffix( filterNumber );
  for ( const QString &file : files )
  {
    const QString path = QFileInfo( file ).absoluteFilePath() + suffix;
    emit statusText( FilePanel, QString() );
    mMap.add_layer( path );
    emit statusText( FilePanel, QFileInfo( file ).fileName() + ' ' );
    emit mapChanged();
    mBridge->setCanvasLayers(); // the bridge would do it later; the extent needs it now
    mCanvas->zoomToFullExtent();
  }
  mCanvas->refresh();
  updateActions();
}

void MapWorkspace::onAddLayer()
{
  mPrompter.setNextFileKind( FileDialogFolders::Kind::Layers );
  const QStringList files = mPrompter.openFileNames( gt( "Add layer" ), MapDocument::fileFilter() );
  if ( files.isEmpty() )
    return;
  addLayers( files );
}

void MapWorkspace::onAddWebMap()
{
  if ( !WebLayers::providerAvailable() )
  {
    mPrompter.error( WebLayers::missingProviderText() );
    return;
  }
  WebMapDialog dialog( WebMapPresets::load(), window() );
  if ( dialog.exec() != QDialog::Accepted )
    return;
  // The dialog has made the layer while it stayed open.
  std::unique_ptr<QgsRasterLayer> layer = dialog.takeLayer();
  if ( !layer )
    return;
  WebLayers::place( mMap, std::move( layer ) );
  mCanvas->refresh();
  updateActions();
  mAttribution->refresh();
  emit mapChanged();
}

void MapWorkspace::onNewMap()
{
  mMap.clear();
  mCanvas->refresh();
  updateActions();
  emit mapChanged();
}

void MapWorkspace::onShowAll()
{
  mBridge->setCanvasLayers();
  mCanvas->zoomToFullExtent();
  mCanvas->refresh();
}

void MapWorkspace::onSearch()
{
  if ( mSearch->isVisible() )
  {
    mSearch->raise();
    mSearch->activateWindow();
    return;
  }
  placeBesideMap( mSearch );
  mSearch->show();
}

void MapWorkspace::placeBesideMap( QWidget *tool ) const
{
  // Where it stands already, the user put it.
  if ( tool->isVisible() )
    return;
  const QRect map( mCanvas->mapToGlobal( QPoint( 0, 0 ) ), mCanvas->size() );
  const QRect frame = window()->frameGeometry();
  const QSize size = tool->size().expandedTo( tool->sizeHint() );
  const QScreen *screen = window()->screen();
  const QRect room = screen ? screen->availableGeometry() : QRect();
  constexpr int gap = 8;
  // Beside the main window where the screen has room, else inside the
  // map's right edge; never over the window's bars and the map tools.
  QPoint at( frame.right() + gap, map.top() );
  if ( room.isNull() || at.x() + size.width() > room.right() )
    at = QPoint( std::max( map.left(), map.right() - gap - size.width() ), map.top() + gap );
  tool->move( at );
}

void MapWorkspace::onCursorMoved( const QgsPointXY &point )
{
  if ( !mMap.hasLayers() && !pointsShown() )
    return;
  emit statusText( PositionPanel, positionText( point, mOverlay->swapped() ) );
}

void MapWorkspace::onMapClicked( const QgsPointXY &point )
{
  if ( mMode != MouseMode::Info )
    return;
  const double tolerance = 5 * mCanvas->mapUnitsPerPixel();
  // A point drawn over the map is what the user aimed at.
  if ( pointsShown() )
  {
    if ( const qint64 id = mOverlay->points()->pointAt( point, tolerance ) )
    {
      showPoint( id );
      if ( const std::optional<PointRow> row = mOverlay->points()->rowOf( id ) )
      {
        placeBesideMap( mInfo );
        mInfo->showRows( gt( "%1: %2" ).arg( mOverlay->points()->layer()->name(), row->nr ), pointInfoRows( *row ) );
      }
      emit pointClicked( id );
      return;
    }
  }
  if ( !mMap.hasLayers() )
    return;
  const MapDocument::Located hit = mMap.locate( point, tolerance );
  if ( !hit.isValid() )
    return;
  mCanvas->flashFeatureIds( hit.layer, QgsFeatureIds { hit.feature.id() } );
  placeBesideMap( mInfo );
  mInfo->showFeature( hit.layer, hit.feature );
}

std::optional<QgsPointXY> MapWorkspace::knownPlaceNear( const QgsPointXY &at, double tolerance )
{
  std::optional<QgsPointXY> best;
  double bestDistance = tolerance;
  if ( pointsShown() )
    if ( const qint64 id = mOverlay->points()->pointAt( at, tolerance ) )
    {
      best = mOverlay->points()->positionOf( id );
      if ( best )
        bestDistance = best->distance( at );
    }
  // The vertices of the vector layers the map shows.
  QList<QgsVectorLayer *> layers;
  for ( QgsMapLayer *layer : mCanvas->layers() )
    if ( auto *vector = qobject_cast<QgsVectorLayer *>( layer ) )
      if ( !mOverlay->points() || vector != mOverlay->points()->layer() )
        layers << vector;
  mSnapper->setLayers( layers, mCanvas->mapSettings().destinationCrs(), mMap.project()->transformContext() );
  mSnapper->setVisibleExtent( mCanvas->extent() );
  if ( const std::optional<QgsPointXY> vertex = mSnapper->nearestVertex( at, bestDistance ) )
    if ( !best || vertex->distance( at ) < bestDistance )
      best = vertex;
  return best;
}

QVector<QPair<QString, QString>> MapWorkspace::pointInfoRows( const PointRow &row )
{
  // The grid's columns, written as the grid writes them.
  const auto number = []( const std::optional<double> &v, int decimals ) {
    return v ? NumberDisplay::fixed( *v, decimals ) : QString();
  };
  return { { gt( "No" ), row.nr },
           { gt( "X" ), number( row.x, NumberDisplay::kCoordinateDecimals ) },
           { gt( "Y" ), number( row.y, NumberDisplay::kCoordinateDecimals ) },
           { gt( "H" ), number( row.h, NumberDisplay::kHeightDecimals ) },
           { gt( "Desc./Code" ), row.code } };
}

void MapWorkspace::showPoints( PointsTable &table, bool swapped )
{
  mOverlay->show( table, swapped );
}

PointsLayer *MapWorkspace::pointsLayer() const
{
  return mOverlay->points();
}

QgsLayerTreeView *MapWorkspace::pointsLegend() const
{
  return mOverlay->legend();
}

void MapWorkspace::setSwapped( bool swapped )
{
  mOverlay->setSwapped( swapped );
}

bool MapWorkspace::swapped() const
{
  return mOverlay->swapped();
}

bool MapWorkspace::pointsShown() const
{
  return mOverlay->isShown();
}

void MapWorkspace::showPoint( qint64 pointId )
{
  mOverlay->showPoint( pointId );
}

void MapWorkspace::zoomToPoint( qint64 pointId )
{
  mOverlay->zoomToPoint( pointId );
}

void MapWorkspace::hideEvent( QHideEvent *event )
{
  QWidget::hideEvent( event );
  // Left for another tab (not minimised with the window): the tool windows
  // would stand over the points grid.
  if ( event->spontaneous() )
    return;
  mHiddenWithTab.clear();
  for ( QWidget *tool : { static_cast<QWidget *>( mSearch ), static_cast<QWidget *>( mInfo ) } )
    if ( tool->isVisible() )
    {
      mHiddenWithTab << tool;
      tool->hide();
    }
}

void MapWorkspace::showEvent( QShowEvent *event )
{
  QWidget::showEvent( event );
  if ( !event->spontaneous() )
  {
    for ( QWidget *tool : std::as_const( mHiddenWithTab ) )
      tool->show();
    mHiddenWithTab.clear();
  }
  if ( mShownOnce )
    return;
  mShownOnce = true;
  // A canvas that was never on screen had no size to fit a view into: the
  // first visit shows everything there is, the layers and the points.
  mBridge->setCanvasLayers();
  mCanvas->zoomToFullExtent();
  mCanvas->refresh();
}

} // namespace vermo
