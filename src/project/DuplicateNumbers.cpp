#include "project/DuplicateNumbers.h"

#include "project/PointsTable.h"

namespace vermo {

DuplicateNumbers::DuplicateNumbers( PointsTable &table, QObject *parent )
  : QObject( parent ), mTable( table )
{
  connect( &mTable, &PointsTable::tableReset, this, &DuplicateNumbers::recount );
  connect( &mTable, &PointsTable::rowInserted, this, &DuplicateNumbers::postRow );
  connect( &mTable, &PointsTable::rowChanged, this, &DuplicateNumbers::postRow );
  connect( &mTable, &PointsTable::rowMoved, this, [this]( int, int to ) { postRow( to ); } );
  connect( &mTable, &PointsTable::rowAboutToBeRemoved, this, &DuplicateNumbers::removeRow );
  recount();
}

void DuplicateNumbers::add( const QString &nr )
{
  if ( nr.isEmpty() )
    return;
  const int now = ++mCounts[nr];
  mDuplicates += now == 2 ? 2 : now > 2 ? 1 : 0;
}

void DuplicateNumbers::take( const QString &nr )
{
  const auto it = mCounts.find( nr );
  if ( nr.isEmpty() || it == mCounts.end() )
    return;
  const int now = --it.value();
  mDuplicates -= now == 1 ? 2 : now > 1 ? 1 : 0;
  if ( now == 0 )
    mCounts.erase( it );
}

void DuplicateNumbers::recount()
{
  mNumbers.clear();
  mCounts.clear();
  mDuplicates = 0;
  mTable.forEach( [this]( const PointRow &row ) {
    mNumbers.insert( row.id, row.nr );
    add( row.nr );
  } );
  emit changed();
}

// Which rows are marked changes exactly when their count does; a renamed
// row that stays marked is repainted by the table's own row signal.
void DuplicateNumbers::postRow( int position )
{
  const int before = mDuplicates;
  const PointRow row = mTable.row( position );
  const auto it = mNumbers.find( row.id );
  if ( it != mNumbers.end() )
  {
    if ( it.value() == row.nr )
      return;
    take( it.value() );
    it.value() = row.nr;
  }
  else
    mNumbers.insert( row.id, row.nr );
  add( row.nr );
  if ( mDuplicates != before )
    emit changed();
}

void DuplicateNumbers::removeRow( int position )
{
  const auto it = mNumbers.find( mTable.idAt( position ) );
  if ( it == mNumbers.end() )
    return;
  const int before = mDuplicates;
  take( it.value() );
  mNumbers.erase( it );
  if ( mDuplicates != before )
    emit changed();
}

} // namespace vermo
