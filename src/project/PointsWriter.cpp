#include "project/PointsWriter.h"

#include "project/PointNumber.h"
#include "project/PointRow.h"
#include "base/Progress.h"
#include "base/SqliteDb.h"
#include "base/SqliteStatement.h"
#include "base/Translation.h"

#include "project/ProjectError.h"

#include <QScopeGuard>
#include <cmath>

namespace vermo {

namespace {

// Progress is reported, and Cancel looked at, every this many points.
constexpr qint64 kProgressStep = 1000;

// -1 is how the conversion says "no position"; the device wants NULL.
std::optional<double> degrees( double value )
{
  return value == -1 ? std::nullopt : std::optional<double>( value );
}

// The row's sort key; empty text for a row without a number. The points
// table keeps the sort key of every non-empty number in the row already (its
// before-post rule), so the key is computed only where a row lacks it.
QString sortKey( const PointRow &r )
{
  if ( r.nr.isEmpty() )
    return QString();
  return r.sort.isNull() ? pointNumberSortKey( r.nr ) : r.sort;
}

} // namespace

bool write_points( SqliteDb &db, const std::vector<PointRow> &points, bool swap, const PositionFunction &position,
                   Progress *progress )
{
  if ( progress )
    progress->show( gt( "Saving points ..." ) );
  const auto hide = qScopeGuard( [progress] {
    if ( progress )
      progress->hide();
  } );

  db.prepare( "DELETE from points;" ).run();
  SqliteStatement insert = db.prepare( "INSERT INTO points VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);" );

  const qint64 total = static_cast<qint64>( points.size() );
  qint64 done = 0;
  for ( const PointRow &r : points )
  {
    if ( progress && done % kProgressStep == 0 )
    {
      if ( progress->isCanceled() )
        return false;
      progress->setValue( done, total );
    }
    ++done;
    const GeoPosition pos = position( r.x.value_or( 0.0 ), r.y.value_or( 0.0 ) );
    // A position out of overflowing coefficients or a broken system would
    // put the point somewhere on the globe without a word.
    if ( !std::isfinite( pos.lat ) || !std::isfinite( pos.lon ) || std::abs( pos.lat ) > 90
         || std::abs( pos.lon ) > 360 )
      throw ProjectError( gt( "The point \"%1\" gets no valid WGS 84 position (%2, %3) from its coordinates." )
                            .arg( r.nr, QString::number( pos.lat ), QString::number( pos.lon ) ) );

    insert.bind( 1, r.id );
    // A missing number or code is stored as empty text, never NULL.
    insert.bind( 2, r.nr );
    insert.bind( 3, r.code );
    insert.bind( 4, swap ? r.x : r.y );
    insert.bind( 5, swap ? r.y : r.x );
    insert.bind( 6, r.h );
    insert.bind( 7, degrees( pos.lat ) );
    insert.bind( 8, degrees( pos.lon ) );
    insert.bind( 9, r.tg ? 1 : 0 );
    insert.bind( 10, sortKey( r ) );
    insert.run();
  }
  if ( progress )
    progress->setValue( total, total );
  return true;
}

} // namespace vermo
