#include "map/InfoForm.h"

#include "map/FeatureLabel.h"
#include "base/Translation.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <qgsfeature.h>
#include <qgsvectorlayer.h>

namespace vermo {

TfrmInfo::TfrmInfo( QWidget *parent )
  : QWidget( parent, Qt::Tool )
{
  setObjectName( QStringLiteral( "frmInfo" ) );
  setWindowTitle( gt( "Information" ) );
  resize( 320, 360 );
  GIS_ControlAttributes = new QTableWidget( 0, 2, this );
  GIS_ControlAttributes->setObjectName( QStringLiteral( "GIS_ControlAttributes" ) );
  GIS_ControlAttributes->setHorizontalHeaderLabels( { gt( "Field" ), gt( "Value" ) } );
  GIS_ControlAttributes->setEditTriggers( QAbstractItemView::NoEditTriggers );
  GIS_ControlAttributes->verticalHeader()->hide();
  GIS_ControlAttributes->horizontalHeader()->setStretchLastSection( true );
  GIS_ControlAttributes->setSelectionBehavior( QAbstractItemView::SelectRows );
  auto *layout = new QVBoxLayout( this );
  layout->setContentsMargins( 0, 0, 0, 0 );
  layout->addWidget( GIS_ControlAttributes );
}

void TfrmInfo::ShowInfo( const QgsVectorLayer *layer, const QgsFeature &feature )
{
  if ( !layer )
    return;
  const QgsFields fields = layer->fields();
  Rows rows;
  for ( int i = 0; i < fields.count(); ++i )
    rows.append( { fields.at( i ).displayName(), FeatureLabel::valueText( fields.at( i ), feature.attribute( i ) ) } );
  showRows( FeatureLabel::caption( *layer, feature ), rows );
}

void TfrmInfo::showRows( const QString &caption, const Rows &rows )
{
  setWindowTitle( caption );
  GIS_ControlAttributes->setRowCount( rows.size() );
  for ( int i = 0; i < rows.size(); ++i )
  {
    GIS_ControlAttributes->setItem( i, 0, new QTableWidgetItem( rows.at( i ).first ) );
    GIS_ControlAttributes->setItem( i, 1, new QTableWidgetItem( rows.at( i ).second ) );
  }
  GIS_ControlAttributes->resizeColumnToContents( 0 );
  show();
}

} // namespace vermo
