#include "map/MapWorkspace.h"

#include "map/FeatureInfoWindow.h"
#include "map/LayerFileTypes.h"
#include "map/LegendMenu.h"
#include "map/LegendModel.h"
#include "map/WebLayers.h"
#include "map/WebMapDialog.h"
#include "map/WebMapPresets.h"
#include "map/WebSource.h"
#include "map/MapToolInfo.h"
#include "map/MapToolMeasure.h"
#include "map/PointsLayer.h"
#include "base/NumberDisplay.h"
#include "base/Progress.h"
#include "base/Prompter.h"
#include "base/JobProgressDialog.h"
#include "map/FeatureSearchWindow.h"
#include "map/VertexSnapper.h"
#include "base/Translation.h"

#include <QAction>
#include <QApplication>
#include <QHideEvent>
#include <QLabel>
#include <QShowEvent>
#include <QScreen>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <qgsapplication.h>
#include <qgsfeatureiterator.h>
#include <qgsfeaturerequest.h>
#include <qgslayertree.h>
#include <qgsrasterlayer.h>
#include <qgslayertreemapcanvasbridge.h>
#include <qgslayertreemodel.h>
#include <qgslayertreeview.h>
#include <qgsmapcanvas.h>
#include <qgsvertexmarker.h>
#include <qgsmaptoolpan.h>
#include <qgsmaptoolzoom.h>
#include <qgsproject.h>
#include <qgsscalewidget.h>
#include <qgsvectorlayer.h>

namespace vermo {

namespace {

// QGIS's theme icon when the installed libraries carry it, else the
// caption's first letters drawn on the button.
QIcon buttonIcon( const QString &themeName, const QString &fallback )
{
  if ( QFile::exists( QgsApplication::defaultThemePath() + themeName ) )
    return QgsApplication::getThemeIcon( themeName );
  QPixmap pixmap( 20, 20 );
  pixmap.fill( Qt::transparent );
  QPainter painter( &pixmap );
  painter.setRenderHint( QPainter::Antialiasing );
  QFont font = painter.font();
  font.setBold( true );
  font.setPixelSize( 11 );
  painter.setFont( font );
  painter.setPen( QColor( 40, 70, 120 ) );
  painter.drawText( pixmap.rect(), Qt::AlignCenter, fallback );
  return QIcon( pixmap );
}

} // namespace

MapWorkspace::MapWorkspace( MapDocument &map, QWidget *parent )
  : QWidget( parent ), mMap( map )
{
  setObjectName( QStringLiteral( "MapWorkspace" ) );
  QgsProject *project = mMap.project();

  // The map viewer and its legend.
  mCanvas = new QgsMapCanvas( this );
  mCanvas->setObjectName( QStringLiteral( "GIS" ) );
  mCanvas->setProject( project );
  mCanvas->setCanvasColor( Qt::white );
  mCanvas->setDestinationCrs( project->crs() );

  mLegend = new QgsLayerTreeView( this );
  mLegend->setObjectName( QStringLiteral( "GIS_ControlLegend" ) );
  auto *model = new LegendModel( mMap, project->layerTreeRoot(), mLegend );
  model->setFlag( QgsLayerTreeModel::AllowNodeReorder );
  model->setFlag( QgsLayerTreeModel::AllowNodeRename );
  model->setFlag( QgsLayerTreeModel::AllowNodeChangeVisibility );
  model->setFlag( QgsLayerTreeModel::ShowLegendAsTree );
  model->setFlag( QgsLayerTreeModel::AllowLegendChangeState );
  mLegend->setModel( model );
  mLegendMenu = new LegendMenu( mLegend, mCanvas, mMap );
  mLegend->setMenuProvider( mLegendMenu );
  connect( mLegendMenu, &LegendMenu::styleChanged, this, &MapWorkspace::mapChanged );
  connect( mLegendMenu, &LegendMenu::layersChanged, this, [this] {
    updateActions();
    emit mapChanged();
  } );
  connect( mLegendMenu, &LegendMenu::addWebMapChosen, this, &MapWorkspace::addWebMapClick );
  connect( mLegend, &QAbstractItemView::doubleClicked, this, [this] {
    QgsMapLayer *layer = mLegend->currentLayer();
    if ( layer && !mMap.isUnavailable( layer ) )
      mLegendMenu->editStyle( layer );
  } );

  mBridge = new QgsLayerTreeMapCanvasBridge( project->layerTreeRoot(), mCanvas, this );
  // The map's system is chosen by the add-layer rule, never by the bridge.
  mBridge->setAutoSetupOnFirstLayer( false );

  // The points are no layer of the map: their entry lives in a legend of
  // its own, shown above the map's once there are points to draw.
  mPointsTree = new QgsLayerTree;
  mPointsLegend = new QgsLayerTreeView( this );
  mPointsLegend->setObjectName( QStringLiteral( "PointsLegend" ) );
  auto *pointsModel = new QgsLayerTreeModel( mPointsTree, mPointsLegend );
  pointsModel->setFlag( QgsLayerTreeModel::AllowNodeChangeVisibility );
  mPointsLegend->setModel( pointsModel );
  mPointsLegend->setHeaderHidden( true );
  mPointsLegend->setRootIsDecorated( false );
  mPointsLegend->setVerticalScrollBarPolicy( Qt::ScrollBarAlwaysOff );
  mPointsLegend->setFixedHeight( mPointsLegend->fontMetrics().height() + 12 );
  mPointsLegend->hide();
  connect( mPointsTree, &QgsLayerTreeNode::visibilityChanged, this, [this] {
    placePointsOnCanvas();
    mCanvas->refresh();
  } );
  auto *legends = new QWidget( this );
  auto *legendColumn = new QVBoxLayout( legends );
  legendColumn->setContentsMargins( 0, 0, 0, 0 );
  legendColumn->setSpacing( 0 );
  legendColumn->addWidget( mPointsLegend );
  legendColumn->addWidget( mLegend, 1 );

  auto *splitter = new QSplitter( Qt::Horizontal, this );
  splitter->addWidget( legends );
  splitter->addWidget( mCanvas );
  splitter->setStretchFactor( 0, 0 );
  splitter->setStretchFactor( 1, 1 );
  splitter->setSizes( { 166, 600 } );
  mLegend->resize( 166, mLegend->height() );

  // The bar of eight buttons, at the places the users know.
  auto *bar = new QWidget( this );
  bar->setObjectName( QStringLiteral( "MapBar" ) );
  bar->setFixedHeight( 32 );
  struct Button { const char *caption; const char *icon; const char *fallback; const char *slot; int x; bool mode; };
  const Button buttons[] = {
    { "New map", "/mActionFileNew.svg", "N", SLOT( actCloseExecute() ), 4, false },
    { "Add layer", "/mActionAddLayer.svg", "+", SLOT( btnAppendClick() ), 34, false },
    { "Show all", "/mActionZoomFullExtent.svg", "[ ]", SLOT( actViewFullExtentExecute() ), 68, false },
    { "Zoom in", "/mActionZoomIn.svg", "+Z", SLOT( btn_zoom_inClick() ), 98, false },
    { "Zoom out", "/mActionZoomOut.svg", "-Z", SLOT( btn_zoom_outClick() ), 128, false },
    { "Zoom rectangle", "/mActionZoomToArea.svg", "Z", SLOT( actViewZoomModeExecute() ), 158, true },
    { "Drag", "/mActionPan.svg", "D", SLOT( actViewDragModeExecute() ), 192, true },
    { "Info", "/mActionIdentify.svg", "i", SLOT( actViewSelectModeExecute() ), 223, true },
    { "Measure distance", "/mActionMeasure.svg", "m", SLOT( measureDistanceClick() ), 257, true },
    { "Measure area", "/mActionMeasureArea.svg", "m²", SLOT( measureAreaClick() ), 287, true },
    { "Add web map…", "/mActionAddWmsLayer.svg", "W", SLOT( addWebMapClick() ), 321, false },
  };
  for ( const Button &b : buttons )
  {
    QToolButton *button = addButton( gt( b.caption ), QString::fromLatin1( b.icon ), b.slot, b.mode );
    button->setParent( bar );
    button->setIcon( buttonIcon( QString::fromLatin1( b.icon ), QString::fromLatin1( b.fallback ) ) );
    button->setGeometry( b.x, 2, 30, 28 );
    button->setProperty( "caption", QString::fromLatin1( b.caption ) );
  }

  auto *layout = new QVBoxLayout( this );
  layout->setContentsMargins( 0, 0, 0, 0 );
  layout->setSpacing( 0 );
  layout->addWidget( bar );
  layout->addWidget( splitter, 1 );

  // Mouse modes.
  mZoomTool = new QgsMapToolZoom( mCanvas, false );
  mPanTool = new QgsMapToolPan( mCanvas );
  mInfoTool = new MapToolInfo( mCanvas );
  connect( mInfoTool, &MapToolInfo::clicked, this, &MapWorkspace::GISMouseDown );
  mDistanceTool = new MapToolMeasure( mCanvas, MapToolMeasure::Kind::Distance );
  mAreaTool = new MapToolMeasure( mCanvas, MapToolMeasure::Kind::Area );
  mSnapper = std::make_unique<VertexSnapper>();
  for ( MapToolMeasure *tool : { mDistanceTool, mAreaTool } )
  {
    connect( tool, &MapToolMeasure::measured, this, [this]( const QString &text ) { emit statusText( MeasurePanel, text ); } );
    tool->setSnap( [this]( const QgsPointXY &at, double tolerance ) { return knownPlaceNear( at, tolerance ); } );
  }
  setMouseMode( MouseMode::Zoom );

  // Actions the main window takes over.
  mActAdd = new QAction( gt( "&Add ..." ), this );
  mActAdd->setShortcut( QKeySequence( Qt::CTRL + Qt::Key_A ) );
  connect( mActAdd, &QAction::triggered, this, &MapWorkspace::btnAppendClick );
  mActClose = new QAction( gt( "New map" ), this );
  mActClose->setShortcut( QKeySequence( Qt::CTRL + Qt::Key_Q ) );
  connect( mActClose, &QAction::triggered, this, &MapWorkspace::actCloseExecute );
  mActSearch = new QAction( gt( "&Search" ), this );
  mActSearch->setShortcut( QKeySequence( Qt::CTRL + Qt::Key_S ) );
  connect( mActSearch, &QAction::triggered, this, &MapWorkspace::actSearchExecute );
  for ( QAction *action : { mActAdd, mActClose, mActSearch } )
    action->setShortcutContext( Qt::WindowShortcut );

  // The words owed to the web maps shown, at the map's lower right corner.
  mAttribution = new QLabel( mCanvas );
  mAttribution->setObjectName( QStringLiteral( "mapAttribution" ) );
  mAttribution->setStyleSheet( QStringLiteral( "background: rgba(255, 255, 255, 190); color: #222; padding: 1px 4px;" ) );
  mAttribution->hide();
  connect( project, &QgsProject::layersAdded, this, &MapWorkspace::updateAttribution );
  connect( project, &QgsProject::layersRemoved, this, &MapWorkspace::updateAttribution );
  connect( project, &QgsProject::cleared, this, &MapWorkspace::updateAttribution );
  connect( project->layerTreeRoot(), &QgsLayerTreeNode::visibilityChanged, this, &MapWorkspace::updateAttribution );
  connect( mCanvas, &QgsMapCanvas::extentsChanged, this, &MapWorkspace::updateAttribution );

  connect( project, &QgsProject::layersAdded, this, &MapWorkspace::updateActions );
  connect( project, &QgsProject::layersRemoved, this, &MapWorkspace::updateActions );
  connect( project, &QgsProject::cleared, this, &MapWorkspace::updateActions );
  updateActions();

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
  mSearch = new FeatureSearchWindow( mMap, mCanvas, this );

  // The map's system is the points' system: the canvas follows it.
  connect( &mMap, &MapDocument::epsgChanged, this, [this] { mCanvas->setDestinationCrs( mMap.project()->crs() ); } );
  connect( &mMap, &MapDocument::layerAdded, this, &MapWorkspace::layerAdded );
  // open_map is also called by the project life cycle, not only from here.
  connect( &mMap, &MapDocument::mapOpened, this, &MapWorkspace::showOpenedMap );
  connect( &mMap, &MapDocument::epsgChanged, this, &MapWorkspace::updateActions );
  connect( mCanvas, &QgsMapCanvas::extentsChanged, this, [this] { mMap.setVisibleExtent( mCanvas->extent() ); } );
  connect( mCanvas, &QgsMapCanvas::xyCoordinates, this, &MapWorkspace::GISMouseMove );
  // Esc stops a drawing that takes too long, and clears a measurement.
  auto *escape = new QShortcut( QKeySequence( Qt::Key_Escape ), mCanvas, nullptr, nullptr, Qt::WidgetWithChildrenShortcut );
  connect( escape, &QShortcut::activated, this, [this] {
    if ( mCanvas->isDrawing() )
      mCanvas->stopRendering();
    mDistanceTool->clear();
    mAreaTool->clear();
    mSearch->clearFound();
  } );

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
  // The points sit on top of whatever layers the legend shows.
  connect( mBridge, &QgsLayerTreeMapCanvasBridge::canvasLayersChanged, this, &MapWorkspace::placePointsOnCanvas );
  // QGIS draws in the background; the panel only says it is busy.
  connect( mCanvas, &QgsMapCanvas::renderStarting, this, [this] {
    emit statusText( BusyPanel, busyText( 0, std::max( 1, mCanvas->layers().size() ) ) );
  } );
  connect( mCanvas, &QgsMapCanvas::mapCanvasRefreshed, this, [this] { emit statusText( BusyPanel, busyText( 0, 0 ) ); } );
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
  // The legend's model goes with the view; the tree it shows after it.
  delete mPointsLegend;
  delete mPointsTree;
}

QToolButton *MapWorkspace::addButton( const QString &caption, const QString &icon, const char *slot, bool checkable )
{
  auto *button = new QToolButton( this );
  button->setObjectName( icon.mid( 1 ).section( '.', 0, 0 ) );
  button->setToolTip( caption );
  button->setAutoRaise( true );
  button->setCheckable( checkable );
  button->setAutoExclusive( checkable );
  button->setIconSize( QSize( 20, 20 ) );
  connect( button, SIGNAL( clicked() ), this, slot );
  mButtons << button;
  return button;
}

QToolButton *MapWorkspace::button( const QString &caption ) const
{
  for ( QToolButton *b : mButtons )
    if ( b->property( "caption" ).toString() == caption || b->toolTip() == caption )
      return b;
  return nullptr;
}

void MapWorkspace::updateActions()
{
  const bool any = mMap.hasLayers();
  mActAdd->setEnabled( any );
  mActClose->setEnabled( any );
  mActSearch->setEnabled( any );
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

void MapWorkspace::btnAppendClick()
{
  Prompter::instance().setNextFileKind( FileDialogFolders::Kind::Layers );
  const QStringList files = Prompter::instance().openFileNames( gt( "Add layer" ), MapDocument::fileFilter() );
  if ( files.isEmpty() )
    return;
  addLayers( files );
}

void MapWorkspace::addWebMapClick()
{
  if ( !WebLayers::providerAvailable() )
  {
    Prompter::instance().error( WebLayers::missingProviderText() );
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
  updateAttribution();
  emit mapChanged();
}

QString MapWorkspace::attributionText() const
{
  QStringList words;
  for ( QgsMapLayer *layer : mMap.project()->layerTreeRoot()->checkedLayers() )
    if ( layer && WebSource::isWebLayer( *layer ) && !layer->attribution().trimmed().isEmpty()
         && !words.contains( layer->attribution().trimmed() ) )
      words << layer->attribution().trimmed();
  return words.join( QStringLiteral( " | " ) );
}

void MapWorkspace::updateAttribution()
{
  const QString text = attributionText();
  mAttribution->setText( text );
  mAttribution->setVisible( !text.isEmpty() );
  mAttribution->adjustSize();
  mAttribution->move( mCanvas->width() - mAttribution->width() - 2, mCanvas->height() - mAttribution->height() - 2 );
  mAttribution->raise();
}

void MapWorkspace::actCloseExecute()
{
  mMap.clear();
  mCanvas->refresh();
  updateActions();
  emit mapChanged();
}

void MapWorkspace::actViewFullExtentExecute()
{
  mBridge->setCanvasLayers();
  mCanvas->zoomToFullExtent();
  mCanvas->refresh();
}

void MapWorkspace::btn_zoom_inClick()
{
  mCanvas->zoomByFactor( 0.5 );
}

void MapWorkspace::btn_zoom_outClick()
{
  mCanvas->zoomByFactor( 2.0 );
}

void MapWorkspace::actViewZoomModeExecute()
{
  setMouseMode( MouseMode::Zoom );
}

void MapWorkspace::actViewDragModeExecute()
{
  setMouseMode( MouseMode::Drag );
}

void MapWorkspace::actViewSelectModeExecute()
{
  setMouseMode( MouseMode::Info );
}

void MapWorkspace::measureDistanceClick()
{
  setMouseMode( MouseMode::MeasureDistance );
}

void MapWorkspace::measureAreaClick()
{
  setMouseMode( MouseMode::MeasureArea );
}

void MapWorkspace::actSearchExecute()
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

void MapWorkspace::GISMouseMove( const QgsPointXY &point )
{
  if ( !mMap.hasLayers() && !pointsShown() )
    return;
  emit statusText( PositionPanel, positionText( point, mSwapped ) );
}

void MapWorkspace::GISMouseDown( const QgsPointXY &point )
{
  if ( mMode != MouseMode::Info )
    return;
  const double tolerance = 5 * mCanvas->mapUnitsPerPixel();
  // A point drawn over the map is what the user aimed at.
  if ( pointsShown() )
  {
    if ( const qint64 id = mPoints->pointAt( point, tolerance ) )
    {
      showPoint( id );
      if ( const std::optional<PointRow> row = mPoints->rowOf( id ) )
      {
        placeBesideMap( mInfo );
        mInfo->showRows( gt( "%1: %2" ).arg( mPoints->layer()->name(), row->nr ), pointInfoRows( *row ) );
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
    if ( const qint64 id = mPoints->pointAt( at, tolerance ) )
    {
      best = mPoints->positionOf( id );
      if ( best )
        bestDistance = best->distance( at );
    }
  // The vertices of the vector layers the map shows.
  QList<QgsVectorLayer *> layers;
  for ( QgsMapLayer *layer : mCanvas->layers() )
    if ( auto *vector = qobject_cast<QgsVectorLayer *>( layer ) )
      if ( !mPoints || vector != mPoints->layer() )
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
  if ( mPoints )
    return;
  mSwapped = swapped;
  mPoints = new PointsLayer( table, swapped, this );
  mPoints->setCrs( mMap.project()->crs() );
  // The project's own signal: a map project read by open_map sets the system too.
  connect( mMap.project(), &QgsProject::crsChanged, mPoints, [this] { mPoints->setCrs( mMap.project()->crs() ); } );
  connect( mPoints, &PointsLayer::changed, this, [this] {
    if ( mCurrentPointId )
      placeCurrentPointRing();
    if ( pointsShown() )
      mPoints->layer()->triggerRepaint();
  } );
  mPointsTree->addLayer( mPoints->layer() );
  mPointsLegend->show();
  placePointsOnCanvas();
  mCanvas->refresh();
}

void MapWorkspace::setSwapped( bool swapped )
{
  mSwapped = swapped;
  if ( mPoints )
    mPoints->setSwapped( swapped );
}

bool MapWorkspace::pointsShown() const
{
  if ( !mPoints )
    return false;
  const QgsLayerTreeLayer *node = mPointsTree->findLayer( mPoints->layer() );
  return node && node->isVisible();
}

void MapWorkspace::placePointsOnCanvas()
{
  if ( !mPoints )
    return;
  QList<QgsMapLayer *> layers = mCanvas->layers();
  layers.removeAll( mPoints->layer() );
  if ( pointsShown() )
    layers.prepend( mPoints->layer() );
  if ( layers != mCanvas->layers() )
    mCanvas->setLayers( layers );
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

void MapWorkspace::placeCurrentPointRing()
{
  const std::optional<QgsPointXY> at = mPoints && mCurrentPointId ? mPoints->positionOf( mCurrentPointId ) : std::nullopt;
  if ( !mCurrentRing )
  {
    mCurrentHalo = new QgsVertexMarker( mCanvas );
    mCurrentHalo->setIconType( QgsVertexMarker::ICON_CIRCLE );
    mCurrentHalo->setIconSize( 22 );
    mCurrentHalo->setPenWidth( 6 );
    mCurrentHalo->setColor( Qt::white );
    mCurrentRing = new QgsVertexMarker( mCanvas );
    mCurrentRing->setIconType( QgsVertexMarker::ICON_CIRCLE );
    mCurrentRing->setIconSize( 22 );
    mCurrentRing->setPenWidth( 3 );
    mCurrentRing->setColor( QColor( 220, 0, 0 ) );
  }
  for ( QgsVertexMarker *m : { mCurrentHalo, mCurrentRing } )
  {
    m->setVisible( at.has_value() );
    if ( at )
      m->setCenter( *at );
  }
}

void MapWorkspace::showPoint( qint64 pointId )
{
  if ( !mPoints )
    return;
  mCurrentPointId = pointId;
  placeCurrentPointRing();
  QgsVectorLayer *layer = mPoints->layer();
  const QgsFeatureId fid = mPoints->featureOf( pointId );
  if ( fid == FID_NULL )
  {
    layer->removeSelection();
    return;
  }
  layer->selectByIds( { fid } );
  const std::optional<QgsPointXY> at = mPoints->positionOf( pointId );
  if ( at && !mCanvas->extent().contains( *at ) )
  {
    mCanvas->setCenter( *at );
    mCanvas->refresh();
  }
}

void MapWorkspace::zoomToPoint( qint64 pointId )
{
  if ( !mPoints )
    return;
  showPoint( pointId );
  const std::optional<QgsPointXY> at = mPoints->positionOf( pointId );
  if ( !at )
    return;
  // Close enough to tell the point from its neighbours; closer views stay.
  constexpr double kPointScale = 500;
  mCanvas->setCenter( *at );
  if ( mCanvas->scale() > kPointScale )
    mCanvas->zoomScale( kPointScale );
  mCanvas->refresh();
}

} // namespace vermo
