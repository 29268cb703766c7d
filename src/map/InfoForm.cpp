#include "map/InfoForm.h"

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
  setWindowTitle( QString::asprintf( gt( "Shape: %d" ).toUtf8().constData(), static_cast<int>( feature.id() ) ) );
  const QgsFields fields = layer ? layer->fields() : feature.fields();
  GIS_ControlAttributes->setRowCount( fields.count() );
  for ( int i = 0; i < fields.count(); ++i )
  {
    const QVariant value = feature.attribute( i );
    GIS_ControlAttributes->setItem( i, 0, new QTableWidgetItem( fields.at( i ).displayName() ) );
    GIS_ControlAttributes->setItem( i, 1, new QTableWidgetItem( value.isNull() ? QString() : value.toString() ) );
  }
  GIS_ControlAttributes->resizeColumnToContents( 0 );
  show();
}

} // namespace vermo
