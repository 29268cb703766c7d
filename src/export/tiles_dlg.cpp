#include "export/tiles_dlg.h"

#include "project/DeviceProject.h"
#include "map/MapDocument.h"
#include "export/MapExtents.h"
#include "export/MbtilesExport.h"
#include "base/BusyCursor.h"
#include "base/Prompter.h"
#include "base/Progress.h"
#include "base/SqliteDb.h"
#include "base/SqliteStatement.h"
#include "export/TileGrid.h"
#include "export/TileSizeEstimate.h"
#include "export/WebOptionsDialog.h"
#include "export/WebRequestEstimate.h"
#include "base/DataDir.h"
#include "base/IniFile.h"
#include "base/Translation.h"
#include "base/prog_frm.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QThread>
#include <QPointer>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <qgsexception.h>
#include <qgsproject.h>

namespace vermo {

Ttiles_dlg::Ttiles_dlg( SaveInputs inputs, const std::optional<QgsRectangle> &visibleExtent, QWidget *parent )
  : QDialog( parent ), mInputs( std::move( inputs ) ), mVisibleExtent( visibleExtent )
{
  mProgressWindow = new Tprog_frm( this );
  setObjectName( QStringLiteral( "tiles_dlg" ) );
  setWindowTitle( gt( "Save project" ) );
  QFont f( QStringLiteral( "Tahoma" ) );
  f.setPixelSize( 11 );
  setFont( f );

  GroupBox1 = new QGroupBox( gt( "Save" ), this );
  cb_points = new QCheckBox( gt( "points" ), GroupBox1 );
  cb_points->setChecked( true );
  cb_vect = new QCheckBox( gt( "map as vectors" ), GroupBox1 );
  cb_vect->setChecked( true );
  cb_tiles = new QCheckBox( gt( "export tiles" ), GroupBox1 );
  sRadioButton1 = new QRadioButton( gt( "visible extent" ), GroupBox1 );
  sRadioButton1->setChecked( true );
  rb_whole = new QRadioButton( gt( "whole map" ), GroupBox1 );
  // Each box as wide as its text, wherever the dialog's width comes from:
  // a click beside the text does not tick it.
  auto *saveLayout = new QGridLayout( GroupBox1 );
  saveLayout->addWidget( cb_points, 0, 0, Qt::AlignLeft );
  saveLayout->addWidget( cb_vect, 1, 0, Qt::AlignLeft );
  saveLayout->addWidget( cb_tiles, 2, 0, Qt::AlignLeft );
  saveLayout->addWidget( sRadioButton1, 1, 1, Qt::AlignLeft );
  saveLayout->addWidget( rb_whole, 2, 1, Qt::AlignLeft );
  // Other field apps and QGIS open MBTiles: the same pyramid for them,
  // written once the run has committed.
  cb_mbtiles = new QCheckBox( gt( "Also write an MBTiles file" ), GroupBox1 );
  ed_mbtiles = new QLineEdit( MbtilesExport::defaultPath( mInputs.baza ), GroupBox1 );
  ed_mbtiles->setEnabled( false );
  saveLayout->addWidget( cb_mbtiles, 3, 0, 1, 2 );
  saveLayout->addWidget( ed_mbtiles, 4, 0, 1, 2 );
  connect( cb_mbtiles, &QCheckBox::toggled, ed_mbtiles, &QLineEdit::setEnabled );
  // Saving a map replaces the map vectors in the project; gathering several
  // maps into one project keeps those already there.
  cb_keepVectors = new QCheckBox( gt( "Keep the map vectors already in the project" ), GroupBox1 );
  cb_keepVectors->setObjectName( QStringLiteral( "cb_keepVectors" ) );
  lblVectorsHeld = new QLabel( GroupBox1 );
  lblVectorsHeld->setTextFormat( Qt::PlainText );
  saveLayout->addWidget( cb_keepVectors, 5, 0, 1, 2 );
  saveLayout->addWidget( lblVectorsHeld, 6, 0, 1, 2 );

  grpbxZoom = new QGroupBox( gt( "Zoom levels for tiles" ), this );
  spnZoomMin = new QSpinBox( grpbxZoom );
  spnZoomMin->setRange( 0, 18 );
  spnZoomMin->setValue( 15 );
  spnZoomMax = new QSpinBox( grpbxZoom );
  spnZoomMax->setRange( 0, 21 );
  spnZoomMax->setValue( 21 );
  // Each box bounds the other once its number is complete: "17" typed into
  // Max must not pass through 1 and pull Min down on the way.
  spnZoomMin->setKeyboardTracking( false );
  spnZoomMax->setKeyboardTracking( false );
  auto *zoomLayout = new QHBoxLayout( grpbxZoom );
  zoomLayout->addWidget( new QLabel( gt( "Min" ), grpbxZoom ) );
  zoomLayout->addWidget( spnZoomMin );
  zoomLayout->addSpacing( 12 );
  zoomLayout->addWidget( new QLabel( gt( "Max" ), grpbxZoom ) );
  zoomLayout->addWidget( spnZoomMax );
  zoomLayout->addStretch();

  grpbxInfo = new QGroupBox( gt( "Info" ), this );
  btnZoomRefresh = new QToolButton( grpbxInfo );
  btnZoomRefresh->setIcon( style()->standardIcon( QStyle::SP_BrowserReload ) );
  lblZoomNum = new QLabel( gt( "<displays approximate number of tiles>" ), grpbxInfo );
  lblZoomDsk = new QLabel( gt( "<displays approximate disk space required>" ), grpbxInfo );
  lblZoomNum->setTextFormat( Qt::PlainText );
  lblZoomDsk->setTextFormat( Qt::PlainText );
  auto *infoLayout = new QGridLayout( grpbxInfo );
  infoLayout->addWidget( btnZoomRefresh, 0, 0, 2, 1, Qt::AlignTop );
  infoLayout->addWidget( lblZoomNum, 0, 1 );
  infoLayout->addWidget( lblZoomDsk, 1, 1 );
  // What the web maps under the tiles will ask of their servers; shown only when there are some.
  lblWebRequests = new QLabel( grpbxInfo );
  lblWebRequests->setObjectName( QStringLiteral( "lblWebRequests" ) );
  lblWebRequests->setTextFormat( Qt::PlainText );
  lblWebRequests->hide();
  infoLayout->addWidget( lblWebRequests, 2, 1 );
  infoLayout->setColumnStretch( 1, 1 );

  // The tile format, each with what it would cost for this map: an
  // orthophoto's JPEG tiles are several times smaller and quicker.
  grpbxFormat = new QGroupBox( gt( "Tile format" ), this );
  rbtnPNG = new QRadioButton( gt( "PNG - Portable Network Graphics Format" ), grpbxFormat );
  rbtnPNG->setChecked( true );
  rbtnJPG = new QRadioButton( gt( "JPEG - Joint Photographic Experts Group Format" ), grpbxFormat );
  lblPngCost = new QLabel( grpbxFormat );
  lblJpegCost = new QLabel( grpbxFormat );
  lblPngCost->setTextFormat( Qt::PlainText );
  lblJpegCost->setTextFormat( Qt::PlainText );
  auto *formatLayout = new QGridLayout( grpbxFormat );
  formatLayout->addWidget( rbtnPNG, 0, 0 );
  formatLayout->addWidget( lblPngCost, 0, 1 );
  formatLayout->addWidget( rbtnJPG, 1, 0 );
  formatLayout->addWidget( lblJpegCost, 1, 1 );
  formatLayout->setColumnStretch( 1, 1 );

  btnExecute = new QPushButton( gt( "Save" ), this );
  btnExecute->setDefault( true );
  btnClose = new QPushButton( gt( "Close" ), this );
  // How web maps are fetched: options.ini [Web].
  auto *webOptions = new QPushButton( gt( "Web options…" ), this );
  webOptions->setObjectName( QStringLiteral( "btnWebOptions" ) );
  webOptions->setAutoDefault( false );
  connect( webOptions, &QPushButton::clicked, this, [this] {
    WebOptionsDialog dialog( DataDir::file( QStringLiteral( "options.ini" ) ), this );
    dialog.exec();
  } );
  auto *buttons = new QHBoxLayout;
  buttons->addWidget( webOptions );
  buttons->addStretch();
  buttons->addWidget( btnExecute );
  buttons->addWidget( btnClose );

  auto *layout = new QVBoxLayout( this );
  layout->addWidget( GroupBox1 );
  layout->addWidget( grpbxZoom );
  layout->addWidget( grpbxInfo );
  layout->addWidget( grpbxFormat );
  layout->addStretch();
  layout->addLayout( buttons );
  resize( 307, 285 );

  connect( btnExecute, &QPushButton::clicked, this, &Ttiles_dlg::btnExecuteClick );
  connect( btnClose, &QPushButton::clicked, this, &Ttiles_dlg::btnCloseClick );
  connect( btnZoomRefresh, &QToolButton::clicked, this, &Ttiles_dlg::btnZoomRefreshClick );
  connect( spnZoomMin, qOverload<int>( &QSpinBox::valueChanged ), this, &Ttiles_dlg::spnZoomMinChange );
  connect( spnZoomMax, qOverload<int>( &QSpinBox::valueChanged ), this, &Ttiles_dlg::spnZoomMaxChange );
  connect( cb_tiles, &QCheckBox::clicked, this, &Ttiles_dlg::cb_tilesClick );
  connect( cb_vect, &QCheckBox::toggled, cb_keepVectors, &QCheckBox::setEnabled );

  FormCreate();
  restoreChoices();
  // The estimate follows every choice it depends on.
  connect( spnZoomMin, qOverload<int>( &QSpinBox::valueChanged ), this, &Ttiles_dlg::refreshEstimate );
  connect( spnZoomMax, qOverload<int>( &QSpinBox::valueChanged ), this, &Ttiles_dlg::refreshEstimate );
  connect( rb_whole, &QRadioButton::toggled, this, &Ttiles_dlg::refreshEstimate );
  connect( rbtnPNG, &QRadioButton::toggled, this, &Ttiles_dlg::showChosenEstimate );
  refreshEstimate();
}

Ttiles_dlg::~Ttiles_dlg() = default;

void Ttiles_dlg::FormCreate()
{
  // Tiles already in the project do not turn tile export on: the user asks
  // for tiles on every run.
  SqliteDb db;
  DeviceProject::openForReading( mInputs.baza, db );
  SqliteStatement st = db.prepare( "SELECT max(z) FROM tiles;" );
  while ( st.step() )
    if ( st.columnInt( 0 ) > 0 )
      cb_tiles->setChecked( false );
  SqliteStatement held = db.prepare( "SELECT (SELECT count(*) FROM lines), (SELECT count(*) FROM txt);" );
  if ( held.step() )
    lblVectorsHeld->setText( gt( "The project holds %1 segments and %2 labels." )
                               .arg( held.columnInt64( 0 ) )
                               .arg( held.columnInt64( 1 ) ) );
}

SaveOptions Ttiles_dlg::options() const
{
  SaveOptions o;
  o.points = cb_points->isChecked();
  o.vectors = cb_vect->isChecked();
  o.keepVectors = cb_keepVectors->isChecked();
  o.tiles = cb_tiles->isChecked();
  o.wholeMap = rb_whole->isChecked();
  o.visibleExtent = mVisibleExtent;
  o.zoomMin = spnZoomMin->value();
  o.zoomMax = spnZoomMax->value();
  o.format = rbtnPNG->isChecked() ? TileFormat::Png : TileFormat::Jpeg;
  o.web = WebFetchSettings::fromOptions( DataDir::file( QStringLiteral( "options.ini" ) ) );
  return o;
}

void Ttiles_dlg::spnZoomMinChange()
{
  if ( spnZoomMin->minimum() == spnZoomMin->maximum() )
  {
    spnZoomMin->setValue( spnZoomMin->minimum() );
    return;
  }
  spnZoomMax->setMinimum( spnZoomMin->value() );
}

void Ttiles_dlg::spnZoomMaxChange()
{
  if ( spnZoomMax->minimum() == spnZoomMax->maximum() )
  {
    spnZoomMax->setValue( spnZoomMax->maximum() );
    return;
  }
  spnZoomMin->setMaximum( spnZoomMax->value() );
}

void Ttiles_dlg::cb_tilesClick()
{
  spnZoomMin->setEnabled( cb_tiles->isChecked() );
  spnZoomMax->setEnabled( cb_tiles->isChecked() );
}

void Ttiles_dlg::btnZoomRefreshClick()
{
  // The refresh button takes no focus: a level still being typed has not
  // been taken by its box yet.
  spnZoomMin->interpretText();
  spnZoomMax->interpretText();
  refreshEstimate();
}

void Ttiles_dlg::refreshEstimate()
{
  if ( mRunning )
    return;
  SaveOptions o = options();
  mEstimate = TileSizeEstimate::Figures();
  mEstimates = TileSizeEstimate::BothFormats();
  lblPngCost->clear();
  lblJpegCost->clear();
  mWebEstimate = WebRequestEstimate();
  try
  {
    const BusyCursor busy;
    const QgsProject &project = *mInputs.map->project();
    const double tiles = SaveRun::getNumOfTiles( *mInputs.map, o ); // applies the level rules to o
    if ( MapExtents::hasWebLayer( project ) && tiles > 0 )
    {
      const QgsRectangle visible = o.visibleExtent ? *o.visibleExtent : mInputs.map->visibleExtent();
      const MapExtents::TileAreas areas = MapExtents::tileAreas( project, o.wholeMap, visible );
      mWebEstimate = WebRequestEstimate::of( project, areas.area, areas.extent, TileGrid::zoomRange( o.zoomMin, o.zoomMax ) );
    }
    if ( !MapExtents::fullExtent( project, project.crs() ).isNull() )
    {
      const QgsRectangle visible = o.visibleExtent ? *o.visibleExtent : mInputs.map->visibleExtent();
      const MapExtents::TileAreas areas = MapExtents::tileAreas( project, o.wholeMap, visible );
      mEstimates = TileSizeEstimate::estimateBothFormats( project, areas.area, areas.extent,
                                                          TileGrid::zoomRange( o.zoomMin, o.zoomMax ) );
    }
  }
  catch ( const QgsException &e )
  {
    lblZoomNum->setText( e.what() );
    lblZoomDsk->clear();
    return;
  }
  catch ( const std::exception &e )
  {
    lblZoomNum->setText( QString::fromUtf8( e.what() ) );
    lblZoomDsk->clear();
    return;
  }
  if ( o.zoomMax != spnZoomMax->value() )
    spnZoomMax->setValue( o.zoomMax );
  lblZoomNum->setText( TileGrid::numberOfTilesText( static_cast<double>( mEstimates.png.tiles ) ) );
  const int threads = QThread::idealThreadCount();
  lblPngCost->setText( TileSizeEstimate::costText( mEstimates.png, threads ) );
  lblJpegCost->setText( TileSizeEstimate::costText( mEstimates.jpeg, threads ) );
  showChosenEstimate();
}

void Ttiles_dlg::showChosenEstimate()
{
  mEstimate = mEstimates.of( rbtnPNG->isChecked() ? TileFormat::Png : TileFormat::Jpeg );
  lblZoomDsk->setText( mEstimate.tiles == 0 ? gt( "Disk space: none" )
                                             : gt( "Disk space: %1" ).arg( TileSizeEstimate::sizeText( mEstimate.bytes ) ) );
  lblWebRequests->setVisible( mWebEstimate.webLayers > 0 );
  lblWebRequests->setText( mWebEstimate.text() );
}

double Ttiles_dlg::estimatedSeconds() const
{
  return TileSizeEstimate::seconds( mEstimate, QThread::idealThreadCount() );
}

QString Ttiles_dlg::choicesFile()
{
  return DataDir::path().isEmpty() ? QString() : DataDir::file( QStringLiteral( "options.ini" ) );
}

QString Ttiles_dlg::choicesSection() const
{
  // One section per project, named by its path (a path can hold characters
  // an INI section name can't).
  const QByteArray key = QFileInfo( mInputs.baza ).absoluteFilePath().toUtf8();
  return QStringLiteral( "Save " ) + QString::fromLatin1( QCryptographicHash::hash( key, QCryptographicHash::Md5 ).toHex() );
}

void Ttiles_dlg::restoreChoices()
{
  const QString file = choicesFile();
  if ( file.isEmpty() || !QFileInfo::exists( file ) )
    return;
  const IniFile ini( file );
  const QString section = choicesSection();
  if ( !ini.hasKey( section, QStringLiteral( "Tiles" ) ) )
    return;
  cb_tiles->setChecked( ini.readInt( section, QStringLiteral( "Tiles" ), 0 ) != 0 );
  cb_tilesClick();
  cb_vect->setChecked( ini.readInt( section, QStringLiteral( "Vectors" ), 1 ) != 0 );
  ( ini.readInt( section, QStringLiteral( "WholeMap" ), 0 ) != 0 ? rb_whole : sRadioButton1 )->setChecked( true );
  const int zoomMax = std::clamp( ini.readInt( section, QStringLiteral( "ZoomMax" ), 21 ), 0, spnZoomMax->maximum() );
  const int zoomMin = std::clamp( ini.readInt( section, QStringLiteral( "ZoomMin" ), 15 ), 0, std::min( zoomMax, 18 ) );
  spnZoomMin->setMaximum( 18 );
  spnZoomMax->setMinimum( 0 );
  spnZoomMin->setValue( zoomMin );
  spnZoomMax->setValue( zoomMax );
}

void Ttiles_dlg::storeChoices() const
{
  const QString file = choicesFile();
  if ( file.isEmpty() )
    return;
  IniFile ini( file );
  const QString section = choicesSection();
  const auto flag = []( bool on ) { return on ? QStringLiteral( "1" ) : QStringLiteral( "0" ); };
  ini.writeString( section, QStringLiteral( "Tiles" ), flag( cb_tiles->isChecked() ) );
  ini.writeString( section, QStringLiteral( "Vectors" ), flag( cb_vect->isChecked() ) );
  ini.writeString( section, QStringLiteral( "WholeMap" ), flag( rb_whole->isChecked() ) );
  ini.writeString( section, QStringLiteral( "ZoomMin" ), QString::number( spnZoomMin->value() ) );
  ini.writeString( section, QStringLiteral( "ZoomMax" ), QString::number( spnZoomMax->value() ) );
}

void Ttiles_dlg::setControlsEnabled( bool enabled )
{
  for ( QWidget *w : { static_cast<QWidget *>( GroupBox1 ), static_cast<QWidget *>( grpbxZoom ),
                       static_cast<QWidget *>( grpbxInfo ), static_cast<QWidget *>( grpbxFormat ),
                       static_cast<QWidget *>( btnExecute ), static_cast<QWidget *>( btnClose ) } )
    w->setEnabled( enabled );
}

void Ttiles_dlg::btnExecuteClick()
{
  if ( mRunning || SaveRun::isRunning() )
    return;
  spnZoomMin->interpretText();
  spnZoomMax->interpretText();
  // A long run is the user's decision, with its size and time in front of him.
  if ( cb_tiles->isChecked() && mEstimate.tiles > kAskAboveTiles
       && !Prompter::instance().confirm( gt( "This save draws %1 tiles (%2 of disk space), which takes %3. Save?" )
                                           .arg( mEstimate.tiles )
                                           .arg( TileSizeEstimate::sizeText( mEstimate.bytes ) )
                                           .arg( TileSizeEstimate::durationText( estimatedSeconds() ) ) ) )
    return;
  storeChoices();
  // While the run goes, the dialog takes nothing: the progress window's
  // Cancel (or closing this window) is the only way to stop it.
  mRunning = true;
  setControlsEnabled( false );
  QApplication::setOverrideCursor( Qt::WaitCursor );

  auto run = std::make_shared<SaveRun>( mInputs, options() );
  const QPointer<Ttiles_dlg> self( this );
  run->onLayerCaption = [self]( const QString &caption ) {
    QMetaObject::invokeMethod(
      self, [self, caption] {
        if ( self )
          self->mProgressWindow->setWindowTitle( caption );
      },
      Qt::QueuedConnection );
  };
  if ( !run->prepare() )
  {
    runEnded( *run, SaveRun::Outcome::NothingWritten, run->errorMessage() );
    return;
  }
  mProgress = std::make_unique<Progress>();
  auto outcome = std::make_shared<SaveRun::Outcome>( SaveRun::Outcome::NothingWritten );
  Progress &progress = *mProgress;
  mProgressWindow->start(
    progress, this, [run, outcome, &progress] { *outcome = run->run( progress ); },
    [this, run, outcome]( const QString &error ) {
      runEnded( *run, *outcome, error.isEmpty() ? run->errorMessage() : error );
    } );
}

void Ttiles_dlg::runEnded( SaveRun &run, SaveRun::Outcome outcome, const QString &error )
{
  mProgressWindow->setWindowTitle( gt( "Progress ..." ) );
  QApplication::restoreOverrideCursor();
  mOutcome = outcome;
  mMbtilesTiles = 0;
  mSummary = run.summary();
  setControlsEnabled( true );
  mRunning = false;
  if ( run.options().zoomMax != spnZoomMax->value() )
    spnZoomMax->setValue( run.options().zoomMax );
  // The closing steps end by closing the dialog; when they failed themselves
  // the dialog stays open with the error.
  QString mbtilesError;
  if ( outcome == SaveRun::Outcome::Done && cb_mbtiles->isChecked() )
    mbtilesError = writeMbtiles();
  if ( run.summary().committed )
    accept();
  if ( outcome == SaveRun::Outcome::PartlyWritten )
    Prompter::instance().error( error + QLatin1Char( '\n' )
                                + gt( "Saved in the project: %1. The step that failed was taken back whole." )
                                    .arg( run.writtenParts().join( QStringLiteral( ", " ) ) ) );
  else if ( SaveRun::failed( outcome ) )
    Prompter::instance().error( error );
  if ( !mbtilesError.isEmpty() )
    Prompter::instance().error( mbtilesError );
  emit runFinished();
}

QString Ttiles_dlg::writeMbtiles()
{
  const QString path = ed_mbtiles->text().trimmed();
  if ( path.isEmpty() )
    return gt( "Enter the name of the MBTiles file" );
  try
  {
    BusyCursor busy;
    mMbtilesTiles = MbtilesExport::write( mInputs.baza, path, {} ).tiles;
  }
  catch ( const std::exception &e )
  {
    return QString::fromUtf8( e.what() );
  }
  return QString();
}

void Ttiles_dlg::btnCloseClick()
{
  reject();
}

void Ttiles_dlg::reject()
{
  // Closing the window during a run is Cancel; the run then ends the dialog.
  if ( mRunning )
  {
    if ( mProgress )
      mProgress->cancel();
    return;
  }
  QDialog::reject();
}

std::optional<SaveRun::Outcome> runSaveDialog( SaveInputs inputs, QWidget *parent,
                                               const std::optional<QgsRectangle> &visibleExtent, SaveRun::Summary *summary )
{
  std::unique_ptr<Ttiles_dlg> dlg;
  try
  {
    dlg = std::make_unique<Ttiles_dlg>( std::move( inputs ), visibleExtent, parent );
  }
  catch ( const std::exception &e )
  {
    Prompter::instance().error( QString::fromUtf8( e.what() ) );
    return std::nullopt;
  }
  dlg->exec();
  if ( summary )
    *summary = dlg->summary();
  return dlg->outcome();
}

} // namespace vermo
