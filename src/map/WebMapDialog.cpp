#include "map/WebMapDialog.h"

#include "base/Translation.h"
#include "map/WebCapabilitiesReader.h"
#include "map/WebLayerMaker.h"
#include "map/WebLayers.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <qgsrasterlayer.h>

namespace vermo {

WebMapDialog::WebMapDialog( std::vector<WebMapPresets::Preset> presets, QWidget *parent )
  : QDialog( parent ), mPresets( std::move( presets ) )
{
  setWindowTitle( gt( "Add web map" ) );
  mChoice = new QComboBox( this );
  mChoice->setObjectName( QStringLiteral( "webMapChoice" ) );
  for ( const WebMapPresets::Preset &p : mPresets )
    mChoice->addItem( p.name );
  mChoice->addItem( gt( "Own XYZ address ({z}/{x}/{y})" ) );
  mChoice->addItem( gt( "Own WMS address" ) );
  mChoice->addItem( gt( "Own WMTS address (capabilities)" ) );
  mAddress = new QLineEdit( this );
  mAddress->setObjectName( QStringLiteral( "webMapAddress" ) );
  mAddress->setMinimumWidth( 420 );
  mRead = new QPushButton( gt( "Read layers" ), this );
  mRead->setObjectName( QStringLiteral( "webMapRead" ) );
  mRead->setAutoDefault( false );
  auto *addressRow = new QHBoxLayout;
  addressRow->addWidget( mAddress, 1 );
  addressRow->addWidget( mRead );
  mLayers = new QListWidget( this );
  mLayers->setObjectName( QStringLiteral( "webMapLayers" ) );
  mCrs = new QComboBox( this );
  mCrs->setObjectName( QStringLiteral( "webMapCrs" ) );
  mFormat = new QComboBox( this );
  mFormat->setObjectName( QStringLiteral( "webMapFormat" ) );
  mMatrixSet = new QComboBox( this );
  mMatrixSet->setObjectName( QStringLiteral( "webMapMatrixSet" ) );
  mName = new QLineEdit( this );
  mName->setObjectName( QStringLiteral( "webMapName" ) );
  mProblem = new QLabel( this );
  mProblem->setObjectName( QStringLiteral( "webMapProblem" ) );
  mProblem->setWordWrap( true );
  mProblem->setStyleSheet( QStringLiteral( "color: #b00000" ) );

  auto *form = new QFormLayout;
  form->addRow( gt( "Web map:" ), mChoice );
  form->addRow( gt( "Address:" ), addressRow );
  form->addRow( gt( "Layers:" ), mLayers );
  form->addRow( gt( "System:" ), mCrs );
  form->addRow( gt( "Format:" ), mFormat );
  form->addRow( gt( "Tile matrix set:" ), mMatrixSet );
  form->addRow( gt( "Name:" ), mName );
  auto *buttons = new QDialogButtonBox( QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this );
  buttons->button( QDialogButtonBox::Ok )->setText( gt( "Add" ) );
  buttons->button( QDialogButtonBox::Cancel )->setText( gt( "Cancel" ) );
  connect( buttons, &QDialogButtonBox::accepted, this, &WebMapDialog::accept );
  connect( buttons, &QDialogButtonBox::rejected, this, &WebMapDialog::reject );
  auto *column = new QVBoxLayout( this );
  column->addLayout( form );
  column->addWidget( mProblem );
  column->addWidget( buttons );

  connect( mChoice, qOverload<int>( &QComboBox::currentIndexChanged ), this, &WebMapDialog::choiceChanged );
  mReader = new WebCapabilitiesReader( this );
  connect( mReader, &WebCapabilitiesReader::finished, this, &WebMapDialog::readEnded );
  mMaker = new WebLayerMaker( this );
  connect( mMaker, &WebLayerMaker::finished, this, &WebMapDialog::layerMade );
  connect( mRead, &QPushButton::clicked, this, &WebMapDialog::readLayers );
  connect( mLayers, &QListWidget::itemSelectionChanged, this, &WebMapDialog::layerChosen );
  choiceChanged();
}

WebMapDialog::~WebMapDialog() = default;

std::optional<WebMapDialog::Own> WebMapDialog::ownKind() const
{
  const int own = mChoice->currentIndex() - int( mPresets.size() );
  if ( own < 0 )
    return std::nullopt;
  return static_cast<Own>( own );
}

void WebMapDialog::choiceChanged()
{
  stopReading();
  mCapabilities.reset();
  mLayers->clear();
  mCrs->clear();
  mFormat->clear();
  mMatrixSet->clear();
  mProblem->clear();
  const std::optional<Own> own = ownKind();
  if ( !own )
  {
    const WebMapPresets::Preset &p = mPresets[size_t( mChoice->currentIndex() )];
    mAddress->setText( WebSource::withoutSecrets( p.source.url ) );
    mName->setText( p.name );
  }
  else
  {
    mAddress->clear();
    mName->clear();
  }
  mAddress->setReadOnly( !own );
  const bool service = own && *own != Own::Xyz;
  mRead->setEnabled( service );
  mLayers->setEnabled( service );
  mLayers->setSelectionMode( own == Own::Wms ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection );
  mCrs->setEnabled( own == Own::Wms );
  mFormat->setEnabled( service );
  mMatrixSet->setEnabled( own == Own::Wmts );
}

void WebMapDialog::showProblem( const QString &text )
{
  mProblem->setText( text );
}

void WebMapDialog::readLayers()
{
  // While a read waits, the same button stops it.
  if ( mReader->isReading() || mMaker->isMaking() )
  {
    const bool adding = addWaits();
    stopReading();
    showProblem( adding ? gt( "Adding the web map was stopped." ) : gt( "Reading the layers was stopped." ) );
    return;
  }
  const std::optional<Own> own = ownKind();
  if ( !own || *own == Own::Xyz )
    return;
  const WebCapabilities::Service service = *own == Own::Wms ? WebCapabilities::Service::Wms : WebCapabilities::Service::Wmts;
  mCapabilities.reset();
  mLayers->clear();
  mCrs->clear();
  mFormat->clear();
  mMatrixSet->clear();
  mRead->setText( gt( "Stop reading" ) );
  showProblem( gt( "Reading the service's layers…" ) );
  mReader->start( service, mAddress->text().trimmed(), WebLayers::kCapabilitiesTimeoutSeconds );
}

void WebMapDialog::stopReading()
{
  mReader->cancel();
  mMaker->cancel();
  mAdding = false;
  resetReadButton();
}

void WebMapDialog::resetReadButton()
{
  mRead->setText( gt( "Read layers" ) );
  // A ready-made map lends the button only while Add waits.
  const std::optional<Own> own = ownKind();
  mRead->setEnabled( own && *own != Own::Xyz );
}

void WebMapDialog::readEnded()
{
  const bool adding = mAdding;
  mAdding = false;
  resetReadButton();
  if ( adding )
    capabilitiesForAddRead();
  else
    layersRead();
}

void WebMapDialog::capabilitiesForAddRead()
{
  const std::optional<WebCapabilities> &caps = mReader->capabilities();
  if ( !caps )
  {
    showProblem( mReader->error() );
    return;
  }
  QString error;
  if ( !WebLayers::completeFromCapabilities( mSource, *caps, &error ) )
  {
    showProblem( error );
    return;
  }
  startMaking();
}

bool WebMapDialog::addWaits() const
{
  return mAdding || mMaker->isMaking();
}

void WebMapDialog::startMaking()
{
  mLayer.reset();
  mMaker->start( mSource, layerName() );
  mRead->setText( gt( "Stop reading" ) );
  mRead->setEnabled( true );
  showProblem( gt( "Opening the web map…" ) );
}

void WebMapDialog::layerMade()
{
  resetReadButton();
  std::unique_ptr<QgsMapLayer> made = mMaker->takeLayer();
  mLayer.reset( qobject_cast<QgsRasterLayer *>( made.get() ) );
  if ( !mLayer )
  {
    showProblem( mMaker->error() );
    return;
  }
  made.release();
  mProblem->clear();
  QDialog::accept();
}

std::unique_ptr<QgsRasterLayer> WebMapDialog::takeLayer()
{
  return std::move( mLayer );
}

void WebMapDialog::layersRead()
{
  const std::optional<Own> own = ownKind();
  mCapabilities = mReader->capabilities();
  if ( !mCapabilities )
  {
    showProblem( mReader->error() );
    return;
  }
  if ( mCapabilities->layers.empty() )
  {
    showProblem( gt( "The service offers no layer." ) );
    return;
  }
  mProblem->clear();
  for ( const WebCapabilities::Layer &layer : mCapabilities->layers )
  {
    auto *item = new QListWidgetItem( layer.title.isEmpty() || layer.title == layer.name ? layer.name
                                                                                         : QStringLiteral( "%1 (%2)" ).arg( layer.title, layer.name ),
                                      mLayers );
    item->setData( Qt::UserRole, layer.name );
  }
  if ( own == Own::Wms )
    mFormat->addItems( mCapabilities->mapFormats );
}

void WebMapDialog::reject()
{
  stopReading();
  QDialog::reject();
}

void WebMapDialog::layerChosen()
{
  if ( !mCapabilities )
    return;
  const QList<QListWidgetItem *> chosen = mLayers->selectedItems();
  if ( mCapabilities->service == WebCapabilities::Service::Wms )
  {
    // The systems every chosen layer offers; Web Mercator first, as the tiles are.
    QStringList common;
    bool first = true;
    for ( const QListWidgetItem *item : chosen )
    {
      const WebCapabilities::Layer *layer = mCapabilities->layer( item->data( Qt::UserRole ).toString() );
      if ( !layer )
        continue;
      if ( first )
        common = layer->crs;
      else
        for ( int i = common.size() - 1; i >= 0; --i )
          if ( !layer->crs.contains( common[i] ) )
            common.removeAt( i );
      first = false;
    }
    for ( const QString &mercator : { QStringLiteral( "EPSG:900913" ), QStringLiteral( "EPSG:3857" ) } )
      if ( common.removeAll( mercator ) > 0 )
        common.prepend( mercator );
    const QString kept = mCrs->currentText();
    mCrs->clear();
    mCrs->addItems( common );
    if ( common.contains( kept ) )
      mCrs->setCurrentText( kept );
    if ( mName->text().isEmpty() || !chosen.isEmpty() )
    {
      QStringList titles;
      for ( const QListWidgetItem *item : chosen )
        titles << item->data( Qt::UserRole ).toString();
      mName->setText( titles.join( QStringLiteral( ", " ) ) );
    }
    return;
  }
  mMatrixSet->clear();
  mFormat->clear();
  if ( chosen.isEmpty() )
    return;
  const WebCapabilities::Layer *layer = mCapabilities->layer( chosen.front()->data( Qt::UserRole ).toString() );
  if ( !layer )
    return;
  mMatrixSet->addItems( layer->tileMatrixSets );
  // Web Mercator first: its tiles land on the device's own grid.
  for ( int i = 0; i < layer->tileMatrixSets.size(); ++i )
    if ( const WebCapabilities::TileMatrixSet *set = mCapabilities->tileMatrixSet( layer->tileMatrixSets[i] ) )
      if ( set->crs.endsWith( QLatin1String( ":3857" ) ) )
      {
        mMatrixSet->setCurrentIndex( i );
        break;
      }
  mFormat->addItems( layer->formats );
  mName->setText( layer->title.isEmpty() ? layer->name : layer->title );
}

QString WebMapDialog::layerName() const
{
  const QString typed = mName->text().trimmed();
  return typed.isEmpty() ? mSource.defaultName() : typed;
}

void WebMapDialog::accept()
{
  // Add was pressed already and waits for the service.
  if ( addWaits() )
    return;
  const std::optional<Own> own = ownKind();
  if ( !own )
  {
    mSource = mPresets[size_t( mChoice->currentIndex() )].source;
    if ( !WebLayers::needsCapabilities( mSource ) )
    {
      startMaking();
      return;
    }
    // The dialog stays open while the service answers; the Read button stops it.
    mReader->start( WebCapabilities::Service::Wmts, mSource.url, WebLayers::kCapabilitiesTimeoutSeconds );
    mAdding = true;
    mRead->setText( gt( "Stop reading" ) );
    mRead->setEnabled( true );
    showProblem( gt( "Reading the service's capabilities…" ) );
    return;
  }
  const QString address = mAddress->text().trimmed();
  QString spec;
  if ( *own == Own::Xyz )
    spec = QStringLiteral( "xyz:" ) + address;
  else
  {
    if ( !mCapabilities )
    {
      showProblem( gt( "Read the service's layers first." ) );
      return;
    }
    QStringList names;
    for ( const QListWidgetItem *item : mLayers->selectedItems() )
      names << item->data( Qt::UserRole ).toString();
    if ( names.isEmpty() )
    {
      showProblem( gt( "Choose a layer." ) );
      return;
    }
    QUrlQuery choices;
    if ( *own == Own::Wms )
    {
      choices.addQueryItem( QStringLiteral( "layers" ), names.join( QLatin1Char( ',' ) ) );
      if ( !mCrs->currentText().isEmpty() )
        choices.addQueryItem( QStringLiteral( "crs" ), mCrs->currentText() );
    }
    else
    {
      choices.addQueryItem( QStringLiteral( "layer" ), names.front() );
      choices.addQueryItem( QStringLiteral( "tileMatrixSet" ), mMatrixSet->currentText() );
    }
    if ( !mFormat->currentText().isEmpty() )
      choices.addQueryItem( QStringLiteral( "format" ), mFormat->currentText() );
    spec = ( *own == Own::Wms ? QStringLiteral( "wms:" ) : QStringLiteral( "wmts:" ) ) + address + QLatin1Char( '#' )
           + choices.toString( QUrl::FullyEncoded );
  }
  QString error;
  const std::optional<WebSource> source = WebSource::fromSpec( spec, &error );
  if ( !source )
  {
    showProblem( error );
    return;
  }
  mSource = *source;
  if ( mCapabilities )
  {
    const WebCapabilities::Layer *layer = mCapabilities->layer( mSource.layers.value( 0 ) );
    if ( layer )
      mSource.attribution = layer->attribution;
    if ( const WebCapabilities::TileMatrixSet *set = mCapabilities->tileMatrixSet( mSource.tileMatrixSet ) )
      mSource.crs = set->crs;
  }
  startMaking();
}

} // namespace vermo
