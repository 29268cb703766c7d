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
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QVBoxLayout>

#include <qgsmapcanvas.h>
#include <qgsproject.h>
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
  // A map changed while the window was away (a project opened on the
  // Points tab) is listed anew when it comes back.
  const auto mapChanged = [this] {
    if ( !isVisible() )
      mNeedsFilling = true;
  };
  connect( mMap.project(), &QgsProject::layersAdded, this, mapChanged );
  connect( mMap.project(), &QgsProject::layersRemoved, this, mapChanged );
  connect( mMap.project(), &QgsProject::cleared, this, mapChanged );
}

void TFSearch::showEvent( QShowEvent *event )
{
  QWidget::showEvent( event );
  // Back with the Map tab, the window shows what it showed.
  if ( !event->spontaneous() && mNeedsFilling )
  {
    mNeedsFilling = false;
    FormShow();
  }
}

void TFSearch::closeEvent( QCloseEvent *event )
{
  QWidget::closeEvent( event );
  mNeedsFilling = true;
  FormHide();
}

void TFSearch::keyPressEvent( QKeyEvent *event )
{
  if ( event->key() == Qt::Key_Escape )
  {
    clearFound();
    event->accept();
    return;
  }
  QWidget::keyPressEvent( event );
}

void TFSearch::clearFound()
{
  if ( mFoundLayer )
    mFoundLayer->removeSelection();
  mFoundLayer = nullptr;
  mFoundIds.clear();
  mFoundPanel->clear();
  btnZoomTo->setEnabled( false );
}

void TFSearch::FormShow()
{
  if ( !mMap.hasLayers() )
    return;
  cbLayer->clear();
  cbField->clear();
  btnSearch->setEnabled( false );
  clearFound();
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
  clearFound();
  mLastFound = 0;
  // A word typed for a number field would be read as the name of another
  // field; say what the field holds instead.
  QString value = eValue->text();
  if ( field.isNumeric() && !FeatureSearch::numberValue( eValue->text(), &value ) )
  {
    Prompter::instance().error( gt( "The field %1 holds numbers: \"%2\" is not a number" ).arg( field.name(), eValue->text() ) );
    return;
  }
  mLastQuery = FeatureSearch::query( field.name(), cbOperation->currentText(), value,
                                     field.type() == QVariant::String );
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
  // The flash catches the eye; the selection keeps them marked.
  layer->selectByIds( found );
  if ( mCanvas && !found.isEmpty() )
    mCanvas->flashFeatureIds( layer, found );
}

void TFSearch::btnZoomToClick()
{
  if ( !mCanvas || !mFoundLayer || mFoundIds.isEmpty() )
    return;
  mCanvas->zoomToFeatureIds( mFoundLayer, mFoundIds );
  mCanvas->flashFeatureIds( mFoundLayer, mFoundIds );
}

void TFSearch::FormHide()
{
  for ( QgsVectorLayer *layer : mMap.vectorLayers() )
    if ( layer->isEditable() )
      layer->rollBack();
}

} // namespace vermo
