#include "import/PreviewModel.h"

#include "import/ImportPreview.h"
#include "base/NumberDisplay.h"
#include "base/Translation.h"

namespace vermo {

namespace {

// As the points grid will write them once imported.
QString numberText( const std::optional<double> &v, int decimals )
{
  return v ? NumberDisplay::fixed( *v, decimals ) : QString();
}

} // namespace

PreviewModel::PreviewModel( QObject *parent )
  : QAbstractTableModel( parent )
{
}

void PreviewModel::setPreview( const ImportPreview *preview )
{
  mPreview = preview;
  reload();
}

void PreviewModel::reload()
{
  beginResetModel();
  mRows = mPreview ? mPreview->rowCount() : 0;
  endResetModel();
}

int PreviewModel::rowCount( const QModelIndex &parent ) const
{
  return parent.isValid() ? 0 : mRows;
}

int PreviewModel::columnCount( const QModelIndex &parent ) const
{
  return parent.isValid() ? 0 : 5;
}

QVariant PreviewModel::data( const QModelIndex &index, int role ) const
{
  if ( role != Qt::DisplayRole || !mPreview || !index.isValid() )
    return QVariant();
  const ImportRow r = mPreview->row( index.row() );
  switch ( index.column() )
  {
    case 0:
      return r.number;
    case 1:
      return numberText( r.x, NumberDisplay::kCoordinateDecimals );
    case 2:
      return numberText( r.y, NumberDisplay::kCoordinateDecimals );
    case 3:
      return numberText( r.h, NumberDisplay::kHeightDecimals );
    case 4:
      return r.code;
    default:
      return QVariant();
  }
}

QVariant PreviewModel::headerData( int section, Qt::Orientation orientation, int role ) const
{
  if ( role != Qt::DisplayRole || orientation != Qt::Horizontal )
    return QAbstractTableModel::headerData( section, orientation, role );
  switch ( section )
  {
    case 0:
      return gt( "ID" );
    case 1:
      return gt( "X" );
    case 2:
      return gt( "Y" );
    case 3:
      return gt( "H" );
    case 4:
      return gt( "Code" );
    default:
      return QVariant();
  }
}

} // namespace vermo
