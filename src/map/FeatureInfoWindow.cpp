#include "map/FeatureInfoWindow.h"

#include "map/FeatureLabel.h"
#include "base/Translation.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <qgsfeature.h>
#include <qgsvectorlayer.h>

namespace vermo {

FeatureInfoWindow::FeatureInfoWindow( QWidget *parent )
  : QWidget( parent, Qt::Tool )
{
  setObjectName( QStringLiteral( "frmInfo" ) );
  setWindowTitle( gt( "Information" ) );
  resize( 320, 360 );
  mAttributes = new QTableWidget( 0, 2, this );
  mAttributes->setObjectName( QStringLiteral( "mAttributes" ) );
  mAttributes->setHorizontalHeaderLabels( { gt( "Field" ), gt( "Value" ) } );
  mAttributes->setEditTriggers( QAbstractItemView::NoEditTriggers );
  mAttributes->verticalHeader()->hide();
  mAttributes->horizontalHeader()->setStretchLastSection( true );
  mAttributes->setSelectionBehavior( QAbstractItemView::SelectRows );
  auto *layout = new QVBoxLayout( this );
  layout->setContentsMargins( 0, 0, 0, 0 );
  layout->addWidget( mAttributes );
}

void FeatureInfoWindow::showFeature( const QgsVectorLayer *layer, const QgsFeature &feature )
{
  if ( !layer )
    return;
  const QgsFields fields = layer->fields();
  Rows rows;
  for ( int i = 0; i < fields.count(); ++i )
    rows.append( { fields.at( i ).displayName(), FeatureLabel::valueText( fields.at( i ), feature.attribute( i ) ) } );
  showRows( FeatureLabel::caption( *layer, feature ), rows );
}

void FeatureInfoWindow::showRows( const QString &caption, const Rows &rows )
{
  setWindowTitle( caption );
  mAttributes->setRowCount( rows.size() );
  for ( int i = 0; i < rows.size(); ++i )
  {
    mAttributes->setItem( i, 0, new QTableWidgetItem( rows.at( i ).first ) );
    mAttributes->setItem( i, 1, new QTableWidgetItem( rows.at( i ).second ) );
  }
  mAttributes->resizeColumnToContents( 0 );
  show();
}

} // namespace vermo
