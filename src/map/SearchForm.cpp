#include "map/SearchForm.h"

#include "map/FeatureSearch.h"
#include "map/MapDocument.h"
#include "map/MapError.h"
#include "base/Prompter.h"
#include "base/Translation.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QVBoxLayout>

#include <qgsmapcanvas.h>
#include <qgsvectorlayer.h>

namespace vermo {

TFSearch::TFSearch( MapDocument &map, QgsMapCanvas *canvas, QWidget *parent )
  : QWidget( parent, Qt::Tool ), mMap( map ), mCanvas( canvas )
{
  setObjectName( QStringLiteral( "FSearch" ) );
  setWindowTitle( gt( "Search" ) );

  cbLayer = new QComboBox( this );
  cbField = new QComboBox( this );
  cbOperation = new QComboBox( this );
  cbOperation->addItems( FeatureSearch::operations() );
  eValue = new QLineEdit( this );
  auto *rgExtent = new QGroupBox( this );
  rbVisibleExtent = new QRadioButton( gt( "Visible Extent" ), rgExtent );
  rbFullExtent = new QRadioButton( gt( "Full Extent" ), rgExtent );
  rbVisibleExtent->setChecked( true );
  auto *extentLayout = new QHBoxLayout( rgExtent );
  extentLayout->addWidget( rbVisibleExtent );
  extentLayout->addWidget( rbFullExtent );
  btnSearch = new QPushButton( gt( "Search" ), this );
  btnSearch->setFlat( true );
  btnSearch->setEnabled( false );
  btnZoomTo = new QPushButton( gt( "Zoom to" ), this );
  btnZoomTo->setFlat( true );
  btnZoomTo->setEnabled( false );
  stsBar = new QStatusBar( this );
  stsBar->setSizeGripEnabled( false );
  stsBar->addWidget( new QLabel( gt( " Layer :" ), stsBar ) );
  mLayerPanel = new QLabel( stsBar );
  stsBar->addWidget( mLayerPanel, 1 );
  mFoundPanel = new QLabel( stsBar );
  mFoundPanel->setObjectName( QStringLiteral( "foundPanel" ) );
  stsBar->addPermanentWidget( mFoundPanel );

  auto *form = new QFormLayout;
  form->addRow( gt( "Layers : " ), cbLayer );
  form->addRow( gt( "Fields : " ), cbField );
  form->addRow( gt( "Operation : " ), cbOperation );
  form->addRow( gt( "Value :" ), eValue );
  auto *layout = new QVBoxLayout( this );
  layout->addLayout( form );
  layout->addWidget( rgExtent );
  auto *buttons = new QHBoxLayout;
  buttons->addWidget( btnSearch );
  buttons->addWidget( btnZoomTo );
  layout->addLayout( buttons );
  layout->addWidget( stsBar );

  connect( cbLayer, qOverload<int>( &QComboBox::activated ), this, &TFSearch::cbLayerChange );
  connect( btnSearch, &QPushButton::clicked, this, &TFSearch::btnSearchClick );
  connect( btnZoomTo, &QPushButton::clicked, this, &TFSearch::btnZoomToClick );
  connect( eValue, &QLineEdit::returnPressed, this, &TFSearch::btnSearchClick );
}

void TFSearch::showEvent( QShowEvent *event )
{
  QWidget::showEvent( event );
  if ( !event->spontaneous() )
    FormShow();
}

void TFSearch::hideEvent( QHideEvent *event )
{
  QWidget::hideEvent( event );
  if ( !event->spontaneous() )
    FormHide();
}

void TFSearch::FormShow()
{
  if ( !mMap.hasLayers() )
    return;
  cbLayer->clear();
  cbField->clear();
  btnSearch->setEnabled( false );
  btnZoomTo->setEnabled( false );
  mFoundIds.clear();
  mFoundPanel->clear();
  cbOperation->setCurrentIndex( 0 );
  // Raster layers are never searched; QGIS draws them in the background
  // already, so nothing is switched on them.
  for ( QgsVectorLayer *layer : mMap.vectorLayers() )
    cbLayer->addItem( layer->name() );
  if ( cbLayer->count() > 0 )
  {
    cbLayer->setCurrentIndex( 0 );
    cbLayerChange();
    btnSearch->setEnabled( true );
  }
  mLayerPanel->setText( cbLayer->currentText() );
}

void TFSearch::cbLayerChange()
{
  cbField->clear();
  if ( QgsVectorLayer *layer = mMap.vectorLayer( cbLayer->currentText() ) )
    for ( const QgsField &field : layer->fields() )
      cbField->addItem( field.name() );
  if ( cbField->count() > 0 )
    cbField->setCurrentIndex( 0 );
  mLayerPanel->setText( cbLayer->currentText() );
}

void TFSearch::btnSearchClick()
{
  if ( !btnSearch->isEnabled() )
    return;
  QgsVectorLayer *layer = mMap.vectorLayer( cbLayer->currentText() );
  if ( !layer || eValue->text().isEmpty() )
    return;
  const QgsRectangle extent = rbVisibleExtent->isChecked() && mCanvas ? mCanvas->extent() : QgsRectangle();
  const int index = layer->fields().indexOf( cbField->currentText() );
  if ( index < 0 )
    return;
  const QgsField field = layer->fields().at( index );
  mLastQuery = FeatureSearch::query( field.name(), cbOperation->currentText(), eValue->text(),
                                     field.type() == QVariant::String );
  mLastFound = 0;
  mFoundIds.clear();
  mFoundPanel->clear();
  btnZoomTo->setEnabled( false );
  QgsFeatureIds found;
  try
  {
    found = FeatureSearch::run( layer, mLastQuery, extent, mMap.project() );
  }
  catch ( const MapError &e )
  {
    Prompter::instance().error( e.message() );
    return;
  }
  mLastFound = found.size();
  mFoundLayer = layer;
  mFoundIds = found;
  mFoundPanel->setText( gt( "Found: %1" ).arg( mLastFound ) );
  btnZoomTo->setEnabled( !found.isEmpty() );
  if ( mCanvas )
  {
    if ( !found.isEmpty() )
      mCanvas->flashFeatureIds( layer, found );
    mCanvas->refresh();
  }
}

void TFSearch::btnZoomToClick()
{
  if ( !mCanvas || !mFoundLayer || mFoundIds.isEmpty() )
    return;
  mCanvas->zoomToFeatureIds( mFoundLayer, mFoundIds );
  mCanvas->flashFeatureIds( mFoundLayer, mFoundIds );
  mCanvas->refresh();
}

void TFSearch::FormHide()
{
  for ( QgsVectorLayer *layer : mMap.vectorLayers() )
    if ( layer->isEditable() )
      layer->rollBack();
  if ( mCanvas )
  {
    mCanvas->zoomToFullExtent();
    mCanvas->refresh();
  }
}

} // namespace vermo
