// Loads 1,000,000 points into the points table and times what a surveyor
// does with it: the load, jumping to any row, editing a cell, and the
// re-sort after a number changes. Prints times and peak memory.
#include "BenchSupport.h"
#include "app/PointsModel.h"
#include "project/PointsTable.h"
#include "base/StderrPrompter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <cstdio>

using namespace vermo;

int main( int argc, char **argv )
{
  QCoreApplication app( argc, argv );
  const int n = argc > 1 ? QByteArray( argv[1] ).toInt() : 1000000;

  PointsTable table;
  StderrPrompter prompter;
  PointsModel model( table, prompter );
  table.recreate();

  QElapsedTimer t;
  t.start();
  {
    BulkLoad bulk( table );
    PointRow r;
    for ( int i = 0; i < n; ++i )
    {
      r.nr = QString::number( n - i );
      r.code = QStringLiteral( "slup" );
      r.x = 5500000.0 + i * 0.01;
      r.y = 7400000.0 + i * 0.02;
      r.h = 100.0 + ( i % 1000 ) * 0.001;
      table.append( r );
    }
    bulk.commit();
  }
  const double loadS = t.nsecsElapsed() / 1e9;

  // Jump to random rows, as a scroll bar drag does; read every cell.
  QRandomGenerator rng( 42 );
  t.restart();
  const int jumps = 10000;
  for ( int j = 0; j < jumps; ++j )
  {
    const int row = static_cast<int>( rng.bounded( n ) );
    for ( int c = 0; c < PointsModel::ColumnCount; ++c )
      model.data( model.index( row, c ), Qt::DisplayRole );
  }
  const double jumpUs = t.nsecsElapsed() / 1e3 / jumps;

  t.restart();
  const int edits = 1000;
  for ( int j = 0; j < edits; ++j )
    model.setData( model.index( static_cast<int>( rng.bounded( n ) ), PointsModel::ColH ), QStringLiteral( "123.456" ), Qt::EditRole );
  const double editUs = t.nsecsElapsed() / 1e3 / edits;

  t.restart();
  for ( int j = 0; j < edits; ++j )
    model.setData( model.index( static_cast<int>( rng.bounded( n ) ), PointsModel::ColNr ), QString::number( rng.bounded( n ) ) + 'a', Qt::EditRole );
  const double renumberUs = t.nsecsElapsed() / 1e3 / edits;

  std::printf( "points: %d\n", n );
  std::printf( "load: %.3f s (%.0f points/s)\n", loadS, n / loadS );
  std::printf( "jump to a row and read it: %.1f us\n", jumpUs );
  std::printf( "edit a height: %.1f us\n", editUs );
  std::printf( "change a number and re-sort: %.1f us\n", renumberUs );
  std::printf( "peak memory: %.1f MiB\n", peakMiB() );
  return 0;
}
