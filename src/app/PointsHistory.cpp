#include "app/PointsHistory.h"

#include "base/Translation.h"
#include "project/PointsTable.h"

#include <QSet>
#include <QUndoCommand>

namespace vermo {

namespace {

// Appends \a rows with their own ids, in one load when there are many.
void putBack( PointsTable &table, const std::vector<PointRow> &rows )
{
  if ( rows.size() == 1 )
  {
    table.append( rows.front() );
    return;
  }
  BulkLoad bulk( table );
  for ( const PointRow &r : rows )
    table.append( r );
  bulk.commit();
}

void takeOut( PointsTable &table, const std::vector<PointRow> &rows )
{
  // Many rows (an import) go in one rewrite rather than one by one.
  if ( rows.size() > 1000 )
  {
    QSet<qint64> gone;
    for ( const PointRow &r : rows )
      gone.insert( r.id );
    std::vector<PointRow> kept;
    table.forEach( [&]( const PointRow &r ) {
      if ( !gone.contains( r.id ) )
        kept.push_back( r );
    } );
    table.replaceAll( std::move( kept ) );
    return;
  }
  for ( const PointRow &r : rows )
  {
    const int position = table.positionOf( r.id );
    if ( position >= 0 )
      table.remove( position );
  }
}

class EditStep : public QUndoCommand
{
  public:
    EditStep( PointsTable &table, const PointRow &before, const PointRow &after )
      : mTable( table ), mBefore( before ), mAfter( after )
    {
      setText( gt( "edit of point %1" ).arg( after.nr.isEmpty() ? before.nr : after.nr ) );
    }
    void undo() override { put( mBefore ); }
    void redo() override
    {
      if ( mDone )
        put( mAfter );
      mDone = true;
    }

  private:
    void put( const PointRow &row )
    {
      const int position = mTable.positionOf( row.id );
      if ( position >= 0 )
        mTable.update( position, row );
    }
    PointsTable &mTable;
    PointRow mBefore;
    PointRow mAfter;
    bool mDone = false;
};

// Rows that came (added = true) or went (added = false) in one step.
class RowsStep : public QUndoCommand
{
  public:
    RowsStep( PointsTable &table, std::vector<PointRow> rows, bool added, const QString &text )
      : mTable( table ), mRows( std::move( rows ) ), mAdded( added )
    {
      setText( text );
    }
    void undo() override { mAdded ? takeOut( mTable, mRows ) : putBack( mTable, mRows ); }
    void redo() override
    {
      if ( mDone )
        mAdded ? putBack( mTable, mRows ) : takeOut( mTable, mRows );
      mDone = true;
    }

  private:
    PointsTable &mTable;
    std::vector<PointRow> mRows;
    bool mAdded;
    bool mDone = false;
};

} // namespace

PointsHistory::PointsHistory( PointsTable &table, QObject *parent )
  : QUndoStack( parent ), mTable( table )
{
}

void PointsHistory::recordEdit( const PointRow &before, const PointRow &after )
{
  push( new EditStep( mTable, before, after ) );
}

void PointsHistory::recordAdded( std::vector<PointRow> rows, const QString &text )
{
  if ( !rows.empty() )
    push( new RowsStep( mTable, std::move( rows ), true, text ) );
}

void PointsHistory::recordRemoved( std::vector<PointRow> rows, const QString &text )
{
  if ( !rows.empty() )
    push( new RowsStep( mTable, std::move( rows ), false, text ) );
}

std::vector<PointRow> PointsHistory::rowsFrom( qint64 firstId ) const
{
  std::vector<PointRow> rows;
  mTable.forEach( [&]( const PointRow &r ) {
    if ( r.id >= firstId )
      rows.push_back( r );
  } );
  return rows;
}

} // namespace vermo
