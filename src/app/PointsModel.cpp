/*
 * Presents a PointsTable to Qt views as a table, with at most one extra grid-only pending row at
 * mPendingRow that is not yet in the table. Model rows map to table positions through tableRow()
 * and modelRow(), which skip the pending row. Table signals are turned into view notifications.
 * While a pending row exists, inserts, removals and moves become full resets because the offsets
 * shift. The exception is the table insert that adopts the pending row, which becomes a single row
 * move. setData() parses the text and builds a changed PointRow, and post() appends or updates it
 * in the table and records it in the history.
 */
#include "app/PointsModel.h"

#include "app/PointsHistory.h"
#include "project/PointsTable.h"
#include "base/NumberDisplay.h"
#include "base/Prompter.h"
#include "base/Translation.h"

#include <QScopeGuard>

#include <cmath>

namespace vermo {

PointsModel::PointsModel( PointsTable &table, Prompter &prompter, QObject *parent )
  : QAbstractTableModel( parent ), mTable( table ), mPrompter( prompter ), mDuplicates( table )
{
  // Queued: the count changes while the table announces a row the view
  // has not been told about yet.
  connect(
    &mDuplicates, &DuplicateNumbers::changed, this,
    [this] {
      // Every number cell is refreshed, since one changed number can start or end a duplicate on
      // other rows; the check avoids an index range ending at row -1.
      if ( rowCount() > 0 )
        emit dataChanged( index( 0, ColNr ), index( rowCount() - 1, ColNr ), { Qt::BackgroundRole, Qt::ToolTipRole } );
    },
    Qt::QueuedConnection );
  // The table announces changes after they happened; a grid-only new row
  // shifts the rows below it, so with one present the view is simply reset.
  connect( &mTable, &PointsTable::rowInserted, this, [this]( int p ) {
    // mAdoptingPending is set only while post() appends the pending row, so this branch handles
    // the insert that replaces the grid-only row.
    if ( mAdoptingPending )
    {
      // The grid's new row became this table row: to the view it is one
      // row moving to its sorted place, so the cursor and an open editor
      // stay on the point that was typed.
      const int from = mPendingRow;
      if ( p == from )
      {
        mPendingRow = -1;
        emit dataChanged( index( p, 0 ), index( p, ColumnCount - 1 ) );
        return;
      }
      // Qt counts the destination before the row leaves: pending row 1 landing at table position 3
      // is passed as 4, while landing at 0 is passed as 0.
      beginMoveRows( QModelIndex(), from, from, QModelIndex(), p > from ? p + 1 : p );
      // Clearing the pending row between begin and end makes rowCount() after the move equal to
      // the count before, as a move requires.
      mPendingRow = -1;
      endMoveRows();
      emit dataChanged( index( p, 0 ), index( p, ColumnCount - 1 ) );
      return;
    }
    // Below a pending row, table positions are off by one from model rows, so a single-row notice
    // could name the wrong row; a reset avoids that.
    if ( mPendingRow >= 0 )
    {
      beginResetModel();
      endResetModel();
      return;
    }
    beginInsertRows( QModelIndex(), p, p );
    endInsertRows();
  } );
  connect( &mTable, &PointsTable::rowRemoved, this, [this]( int p ) {
    if ( mPendingRow >= 0 )
    {
      beginResetModel();
      endResetModel();
      return;
    }
    beginRemoveRows( QModelIndex(), p, p );
    endRemoveRows();
  } );
  connect( &mTable, &PointsTable::rowChanged, this, [this]( int p ) {
    // Example: with the pending row at 2, table position 2 is model row 3.
    const int r = modelRow( p );
    emit dataChanged( index( r, 0 ), index( r, ColumnCount - 1 ) );
  } );
  connect( &mTable, &PointsTable::rowMoved, this, [this]( int from, int to ) {
    if ( mPendingRow >= 0 )
    {
      beginResetModel();
      endResetModel();
      return;
    }
    // The data already moved; tell the view the same move.
    beginMoveRows( QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to );
    endMoveRows();
    emit dataChanged( index( to, 0 ), index( to, ColumnCount - 1 ) );
  } );
  connect( &mTable, &PointsTable::tableReset, this, [this] {
    beginResetModel();
    // A reset drops the grid-only row; it is cleared between begin and end so the view sees the
    // new count.
    mPendingRow = -1;
    endResetModel();
  } );
}

int PointsModel::rowCount( const QModelIndex &parent ) const
{
  // One extra row while a pending row exists.
  return parent.isValid() ? 0 : mTable.count() + ( mPendingRow >= 0 ? 1 : 0 );
}

int PointsModel::columnCount( const QModelIndex &parent ) const
{
  return parent.isValid() ? 0 : ColumnCount;
}

// Rows above the pending row map straight through, the pending row maps to -1, and rows below
// shift up: with the pending row at 2, 1→1, 2→-1, 3→2.
int PointsModel::tableRow( int row ) const
{
  if ( mPendingRow < 0 || row < mPendingRow )
    return row;
  return row == mPendingRow ? -1 : row - 1;
}

int PointsModel::modelRow( int tableRow ) const
{
  // Inverse of tableRow() for table positions.
  return ( mPendingRow >= 0 && tableRow >= mPendingRow ) ? tableRow + 1 : tableRow;
}

PointRow PointsModel::rowAt( int row ) const
{
  // The pending row's values live only in mPending until posted.
  if ( row == mPendingRow )
    return mPending;
  return mTable.row( tableRow( row ) );
}

QString PointsModel::displayNumber( const QLocale &locale, double value, int decimals )
{
  return NumberDisplay::fixed( value, decimals, locale );
}

bool PointsModel::parseNumber( const QString &text, std::optional<double> &value, QString *why )
{
  // Empty text is accepted as no value, so a coordinate can be cleared.
  const QString t = text.trimmed();
  if ( t.isEmpty() )
  {
    value.reset();
    return true;
  }
  const auto refuse = [&]( const QString &reason ) {
    if ( why )
      *why = reason;
    return false;
  };
  // Coordinates are typed without thousands separators, so either mark is
  // the decimal one, whatever the window's language; a text holding both
  // or a space is ambiguous and is refused rather than read wrongly.
  if ( t.contains( QLatin1Char( '.' ) ) && t.contains( QLatin1Char( ',' ) ) )
    return refuse( gt( "'%1' holds both \".\" and \",\": type one decimal separator and no thousands separators" ).arg( text ) );
  // Spaces, apostrophes and the right single quote are taken as thousands marks.
  for ( const QChar c : t )
    if ( c.isSpace() || c == QLatin1Char( '\'' ) || c == QChar( 0x2019 ) )
      return refuse( gt( "'%1' holds a thousands separator: type the number without one" ).arg( text ) );
  // Example: "12,5" becomes "12.5" and reads as 12.5 in the C locale; "1,2,3" becomes "1.2.3" and
  // is refused; infinite results are refused as well.
  QString plain = t;
  plain.replace( QLatin1Char( ',' ), QLatin1Char( '.' ) );
  bool ok = false;
  const double v = QLocale::c().toDouble( plain, &ok );
  if ( !ok || !std::isfinite( v ) || plain.count( QLatin1Char( '.' ) ) > 1 )
    return refuse( gt( "'%1' is not a valid floating point value" ).arg( text ) );
  value = v;
  return true;
}

QVariant PointsModel::data( const QModelIndex &index, int role ) const
{
  if ( !index.isValid() || index.row() >= rowCount() )
    return QVariant();
  const int col = index.column();
  // Only the No column carries the duplicate marks; other cells of a duplicate row stay plain.
  if ( ( role == Qt::BackgroundRole || role == Qt::ToolTipRole ) && col == ColNr )
  {
    if ( !mDuplicates.isDuplicate( rowAt( index.row() ).nr ) )
      return QVariant();
    return role == Qt::BackgroundRole ? QVariant( duplicateColour() ) : QVariant( gt( "Another point has this number" ) );
  }
  if ( role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::CheckStateRole && role != Qt::TextAlignmentRole )
    return QVariant();

  // Right alignment covers X, Y and H through the enum order ColX..ColH.
  if ( role == Qt::TextAlignmentRole )
    return ( col >= ColX && col <= ColH ) ? QVariant( Qt::AlignRight | Qt::AlignVCenter ) : QVariant();
  // The Tag column answers only the check state, so it shows a box and no text.
  if ( col == ColTag )
    return role == Qt::CheckStateRole ? QVariant( rowAt( index.row() ).tg ? Qt::Checked : Qt::Unchecked ) : QVariant();
  if ( role == Qt::CheckStateRole )
    return QVariant();

  const PointRow r = rowAt( index.row() );
  switch ( col )
  {
    case ColNr:
      return r.nr;
    case ColCode:
      return r.code;
    case ColX:
    case ColY:
    case ColH:
    {
      const std::optional<double> &v = col == ColX ? r.x : col == ColY ? r.y : r.h;
      // A missing coordinate shows as empty text, in both display and edit.
      if ( !v )
        return QString();
      if ( role == Qt::EditRole )
        return mLocale.toString( *v, 'g', 15 ); // the full value while editing
      // Heights and coordinates use their own fixed decimal counts for display.
      return displayNumber( mLocale, *v, col == ColH ? NumberDisplay::kHeightDecimals : NumberDisplay::kCoordinateDecimals );
    }
    default:
      return QVariant();
  }
}

QVariant PointsModel::headerData( int section, Qt::Orientation orientation, int role ) const
{
  if ( role != Qt::DisplayRole )
    return QVariant();
  if ( orientation == Qt::Vertical )
    return QVariant();
  switch ( section )
  {
    case ColNr:
      return gt( "No" );
    case ColX:
      return gt( "X" );
    case ColY:
      return gt( "Y" );
    case ColH:
      return gt( "H" );
    case ColCode:
      return gt( "Desc./Code" );
    case ColTag:
      return gt( "Tag" );
  }
  return QVariant();
}

Qt::ItemFlags PointsModel::flags( const QModelIndex &index ) const
{
  if ( !index.isValid() )
    return Qt::NoItemFlags;
  // The tag is toggled by click and Space only, never edited in place.
  if ( index.column() == ColTag )
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool PointsModel::setData( const QModelIndex &index, const QVariant &value, int role )
{
  if ( !index.isValid() || role != Qt::EditRole || index.column() == ColTag )
    return false;
  // Reset on each call so refusedLastEdit() speaks of this edit only.
  mRefused = false;
  PointRow r = rowAt( index.row() );
  const QString text = value.toString();
  switch ( index.column() )
  {
    case ColNr:
      // Unchanged text returns false without posting, so no history entry is made.
      if ( text == r.nr )
        return false;
      r.nr = text;
      break;
    case ColCode:
      if ( text == r.code )
        return false;
      r.code = text;
      break;
    default:
    {
      std::optional<double> v;
      QString why;
      // On a refused number, the error is shown and the row keeps its old value.
      if ( !parseNumber( text, v, &why ) )
      {
        mRefused = true;
        mPrompter.error( why );
        return false;
      }
      std::optional<double> &target = index.column() == ColX ? r.x : index.column() == ColY ? r.y : r.h;
      // Equal values, including both empty, count as no change.
      if ( target == v )
        return false;
      target = v;
    }
  }
  post( index.row(), r );
  return true;
}

void PointsModel::post( int row, const PointRow &r )
{
  // mPosting holds for the whole post; the guard clears it on every return path.
  mPosting = true;
  const auto done = qScopeGuard( [this] { mPosting = false; } );
  if ( row == mPendingRow )
  {
    mAdoptingPending = true;
    const auto adopted = qScopeGuard( [this] { mAdoptingPending = false; } );
    // The id read before the append is looked up afterwards, so the history records the row as the
    // table stored it.
    const qint64 id = mTable.nextId();
    // With the pending row adopted, table positions and model rows coincide.
    mLastPostedRow = mTable.append( r );
    if ( mHistory )
      mHistory->recordAdded( { mTable.row( mTable.positionOf( id ) ) }, gt( "new point %1" ).arg( r.nr ) );
  }
  else
  {
    // The old row is kept for the undo record before the update replaces it.
    const PointRow before = mTable.row( tableRow( row ) );
    const int position = mTable.update( tableRow( row ), r );
    // update() gives the table position the row ends at; it is mapped back because another row may
    // still be pending.
    mLastPostedRow = modelRow( position );
    if ( mHistory )
      mHistory->recordEdit( before, mTable.row( position ) );
  }
}

int PointsModel::insertPendingRow( int row )
{
  // Only one pending row exists: an earlier one is dropped first, so the clamp uses the count
  // without it.
  dropPendingRow();
  // Example: row 99 with 10 rows clamps to 10, the end of the grid.
  row = std::clamp( row, 0, rowCount() );
  beginInsertRows( QModelIndex(), row, row );
  mPending = PointRow();
  mPendingRow = row;
  endInsertRows();
  return row;
}

bool PointsModel::dropPendingRow()
{
  if ( mPendingRow < 0 )
    return false;
  // The drop also counts as posting, so the view adds no changes while the row disappears.
  mPosting = true;
  const auto done = qScopeGuard( [this] { mPosting = false; } );
  beginRemoveRows( QModelIndex(), mPendingRow, mPendingRow );
  mPendingRow = -1;
  endRemoveRows();
  return true;
}

int PointsModel::toggleTag( int row )
{
  // An out-of-range row is returned unchanged and nothing is posted.
  if ( row < 0 || row >= rowCount() )
    return row;
  PointRow r = rowAt( row );
  r.tg = !r.tg;
  // Toggling the tag of the pending row posts it, which adopts it into the table.
  post( row, r );
  return mLastPostedRow;
}

void PointsModel::deleteRow( int row )
{
  // Dropping the pending row leaves no history entry.
  if ( row == mPendingRow )
  {
    dropPendingRow();
    return;
  }
  // The row is copied before removal so the history can restore it.
  const PointRow removed = mTable.row( tableRow( row ) );
  mTable.remove( tableRow( row ) );
  if ( mHistory )
    mHistory->recordRemoved( { removed }, gt( "deleting point %1" ).arg( removed.nr ) );
}

int PointsModel::rowOfId( qint64 id ) const
{
  const int p = mTable.positionOf( id );
  // -1 when no point in the table has that id.
  return p < 0 ? -1 : modelRow( p );
}

} // namespace vermo
