#include "map/FeatureSearchWindow.h"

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

FeatureSearchWindow::FeatureSearchWindow( MapDocument &map, QgsMapCanvas *canvas, Prompter &prompter, QWidget *parent )
  : QWidget( parent, Qt::Tool ), mMap( map ), mPrompter( prompter ), mCanvas( canvas )
{
  setObjectName( QStringLiteral( "searchWindow" ) );
  setWindowTitle( gt( "Search" ) );

  mLayerBox = new QComboBox( this );
  mLayerBox->setObjectName( QStringLiteral( "layerBox" ) );
  mFieldBox = new QComboBox( this );
  mFieldBox->setObjectName( QStringLiteral( "fieldBox" ) );
  mOperationBox = new QComboBox( this );
  mOperationBox->setObjectName( QStringLiteral( "operationBox" ) );
  mOperationBox->addItems( FeatureSearch::operations() );
  mValueEdit = new QLineEdit( this );
  mValueEdit->setObjectName( QStringLiteral( "valueEdit" ) );
  auto *extentGroup = new QGroupBox( this );
  mVisibleExtentButton = new QRadioButton( gt( "Visible Extent" ), extentGroup );
  mVisibleExtentButton->setObjectName( QStringLiteral( "visibleExtentButton" ) );
  mFullExtentButton = new QRadioButton( gt( "Full Extent" ), extentGroup );
  mFullExtentButton->setObjectName( QStringLiteral( "fullExtentButton" ) );
  mVisibleExtentButton->setChecked( true );
  auto *extentLayout = new QHBoxLayout( extentGroup );
  extentLayout->addWidget( mVisibleExtentButton );
  extentLayout->addWidget( mFullExtentButton );
  mSearchButton = new QPushButton( gt( "Search" ), this );
  mSearchButton->setObjectName( QStringLiteral( "searchButton" ) );
  mSearchButton->setFlat( true );
  mSearchButton->setEnabled( false );
  mZoomToButton = new QPushButton( gt( "Zoom to" ), this );
  mZoomToButton->setObjectName( QStringLiteral( "zoomToButton" ) );
  mZoomToButton->setFlat( true );
  mZoomToButton->setEnabled( false );
  mStatusBar = new QStatusBar( this );
  mStatusBar->setSizeGripEnabled( false );
  mStatusBar->addWidget( new QLabel( gt( " Layer :" ), mStatusBar ) );
  mLayerPanel = new QLabel( mStatusBar );
  mStatusBar->addWidget( mLayerPanel, 1 );
  mFoundPanel = new QLabel( mStatusBar );
  mFoundPanel->setObjectName( QStringLiteral( "foundPanel" ) );
  mStatusBar->addPermanentWidget( mFoundPanel );

  auto *form = new QFormLayout;
  form->addRow( gt( "Layers : " ), mLayerBox );
  form->addRow( gt( "Fields : " ), mFieldBox );
  form->addRow( gt( "Operation : " ), mOperationBox );
  form->addRow( gt( "Value :" ), mValueEdit );
  auto *layout = new QVBoxLayout( this );
  layout->addLayout( form );
  layout->addWidget( extentGroup );
  auto *buttons = new QHBoxLayout;
  buttons->addWidget( mSearchButton );
  buttons->addWidget( mZoomToButton );
  layout->addLayout( buttons );
  layout->addWidget( mStatusBar );

  connect( mLayerBox, qOverload<int>( &QComboBox::activated ), this, &FeatureSearchWindow::onLayerChosen );
  connect( mSearchButton, &QPushButton::clicked, this, &FeatureSearchWindow::onSearchClicked );
  connect( mZoomToButton, &QPushButton::clicked, this, &FeatureSearchWindow::onZoomToClicked );
  connect( mValueEdit, &QLineEdit::returnPressed, this, &FeatureSearchWindow::onSearchClicked );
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

void FeatureSearchWindow::showEvent( QShowEvent *event )
{
  QWidget::showEvent( event );
  // Back with the Map tab, the window shows what it showed.
  if ( !event->spontaneous() && mNeedsFilling )
  {
    mNeedsFilling = false;
    fillLists();
  }
}

void FeatureSearchWindow::closeEvent( QCloseEvent *event )
{
  QWidget::closeEvent( event );
  mNeedsFilling = true;
  rollBackEdits();
}

void FeatureSearchWindow::keyPressEvent( QKeyEvent *event )
{
  if ( event->key() == Qt::Key_Escape )
  {
    clearFound();
    event->accept();
    return;
  }
  QWidget::keyPressEvent( event );
}

void FeatureSearchWindow::clearFound()
{
  if ( mFoundLayer )
    mFoundLayer->removeSelection();
  mFoundLayer = nullptr;
  mFoundIds.clear();
  mFoundPanel->clear();
  mZoomToButton->setEnabled( false );
}

void FeatureSearchWindow::fillLists()
{
  if ( !mMap.hasLayers() )
    return;
  mLayerBox->clear();
  mFieldBox->clear();
  mSearchButton->setEnabled( false );
  clearFound();
  mOperationBox->setCurrentIndex( 0 );
  // Raster layers are never searched; QGIS draws them in the background
  // already, so nothing is switched on them.
  for ( QgsVectorLayer *layer : mMap.vectorLayers() )
    mLayerBox->addItem( layer->name() );
  if ( mLayerBox->count() > 0 )
  {
    mLayerBox->setCurrentIndex( 0 );
    onLayerChosen();
    mSearchButton->setEnabled( true );
  }
  mLayerPanel->setText( mLayerBox->currentText() );
}

void FeatureSearchWindow::onLayerChosen()
{
  mFieldBox->clear();
  if ( QgsVectorLayer *layer = mMap.vectorLayer( mLayerBox->currentText() ) )
    for ( const QgsField &field : layer->fields() )
      mFieldBox->addItem( field.name() );
  if ( mFieldBox->count() > 0 )
    mFieldBox->setCurrentIndex( 0 );
  mLayerPanel->setText( mLayerBox->currentText() );
}

void FeatureSearchWindow::onSearchClicked()
{
  if ( !mSearchButton->isEnabled() )
    return;
  QgsVectorLayer *layer = mMap.vectorLayer( mLayerBox->currentText() );
  if ( !layer || mValueEdit->text().isEmpty() )
    return;
  const QgsRectangle extent = mVisibleExtentButton->isChecked() && mCanvas ? mCanvas->extent() : QgsRectangle();
  const int index = layer->fields().indexOf( mFieldBox->currentText() );
  if ( index < 0 )
    return;
  const QgsField field = layer->fields().at( index );
  clearFound();
  mLastFound = 0;
  // A word typed for a number field would be read as the name of another
  // field; say what the field holds instead.
  QString value = mValueEdit->text();
  if ( field.isNumeric() && !FeatureSearch::numberValue( mValueEdit->text(), &value ) )
  {
    mPrompter.error( gt( "The field %1 holds numbers: \"%2\" is not a number" ).arg( field.name(), mValueEdit->text() ) );
    return;
  }
  mLastQuery = FeatureSearch::query( field.name(), mOperationBox->currentText(), value,
                                     field.type() == QVariant::String );
  QgsFeatureIds found;
  try
  {
    found = FeatureSearch::run( layer, mLastQuery, extent, mMap.project() );
  }
  catch ( const MapError &e )
  {
    mPrompter.error( e.message() );
    return;
  }
  mLastFound = found.size();
  mFoundLayer = layer;
  mFoundIds = found;
  mFoundPanel->setText( gt( "Found: %1" ).arg( mLastFound ) );
  mZoomToButton->setEnabled( !found.isEmpty() );
  // The flash catches the eye; the selection keeps them marked.
  layer->selectByIds( found );
  if ( mCanvas && !found.isEmpty() )
    mCanvas->flashFeatureIds( layer, found );
}

void FeatureSearchWindow::onZoomToClicked()
{
  if ( !mCanvas || !mFoundLayer || mFoundIds.isEmpty() )
    return;
  mCanvas->zoomToFeatureIds( mFoundLayer, mFoundIds );
  mCanvas->flashFeatureIds( mFoundLayer, mFoundIds );
}

void FeatureSearchWindow::rollBackEdits()
{
  for ( QgsVectorLayer *layer : mMap.vectorLayers() )
    if ( layer->isEditable() )
      layer->rollBack();
}

} // namespace vermo
