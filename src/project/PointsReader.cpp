#include "project/PointsReader.h"

#include "project/PointRow.h"
#include "project/PointsTable.h"
#include "project/ProjectError.h"
#include "base/SqliteDb.h"
#include "base/SqliteStatement.h"
#include "base/Translation.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>

namespace vermo {

namespace {

enum Column
{
  Id,
  Nr,
  Code,
  X,
  Y,
  H,
  Lat,
  Lon,
  Sort,
  Tg,
};

const char *const kColumnNames[] = { "id", "nr", "code", "x", "y", "h", "lat", "lon", "sort", "tg" };

class RowDecoder
{
  public:
    explicit RowDecoder( const SqliteStatement &st )
      : mSt( st ) {}

    PointRow decode( bool swap ) const
    {
      PointRow r;
      r.id = id();
      r.nr = text( Nr );
      r.code = text( Code );
      // The file holds x south to north; the table follows the swap box.
      const std::optional<double> north = number( X );
      const std::optional<double> east = number( Y );
      r.x = swap ? north : east;
      r.y = swap ? east : north;
      r.h = number( H );
      r.lat = number( Lat );
      r.lon = number( Lon );
      // A non-empty number gets its key anew when the row is posted, so
      // the stored key only matters for a point without a number.
      if ( r.nr.isEmpty() )
        r.sort = text( Sort );
      else if ( mSt.columnType( Sort ) == SQLITE_BLOB )
        throw wrongType( Sort );
      r.tg = tagged();
      return r;
    }

  private:
    ProjectError wrongType( int column ) const
    {
      if ( column == Id )
        return ProjectError( gt( "The point numbered \"%1\" has no valid id." ).arg( mSt.columnText( Nr ) ) );
      return ProjectError( gt( "The point with id %1 has a value of the wrong type in the column \"%2\"." )
                             .arg( mSt.columnText( Id ), QString::fromLatin1( kColumnNames[column] ) ) );
    }

    qint64 id() const
    {
      if ( mSt.columnType( Id ) != SQLITE_INTEGER )
        throw wrongType( Id );
      return mSt.columnInt64( Id );
    }

    QString text( int column ) const
    {
      switch ( mSt.columnType( column ) )
      {
        case SQLITE_NULL:
          return QString();
        case SQLITE_BLOB:
          throw wrongType( column );
        default:
          return mSt.columnText( column );
      }
    }

    std::optional<double> number( int column ) const
    {
      switch ( mSt.columnType( column ) )
      {
        case SQLITE_NULL:
          return std::nullopt;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
          return mSt.columnDouble( column );
        case SQLITE_TEXT:
        {
          // Empty text means missing; other text only where a column of a
          // foreign file kept a number as text.
          const QString t = mSt.columnText( column ).trimmed();
          if ( t.isEmpty() )
            return std::nullopt;
          bool ok = false;
          const double v = t.toDouble( &ok );
          if ( !ok )
            throw wrongType( column );
          return v;
        }
        default:
          // A BLOB: only an empty one reads as missing, as empty text would.
          if ( mSt.columnBlob( column ).isEmpty() )
            return std::nullopt;
          throw wrongType( column );
      }
    }

    bool tagged() const
    {
      switch ( mSt.columnType( Tg ) )
      {
        case SQLITE_NULL:
          return false;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
          return mSt.columnDouble( Tg ) == 1.0;
        case SQLITE_TEXT:
        {
          bool ok = false;
          const double v = mSt.columnText( Tg ).trimmed().toDouble( &ok );
          if ( !ok )
            throw wrongType( Tg );
          return v == 1.0;
        }
        default:
          throw wrongType( Tg );
      }
    }

    const SqliteStatement &mSt;
};

const char *const kSelectPoints = "SELECT id, nr, code, x, y, h, lat, lon, sort, tg FROM points ORDER BY id";

} // namespace

std::vector<PointRow> read_points( SqliteDb &db, bool swap )
{
  std::vector<PointRow> rows;
  {
    SqliteStatement count = db.prepare( "SELECT count(*) FROM points" );
    if ( count.step() )
      rows.reserve( static_cast<size_t>( std::max<qint64>( 0, count.columnInt64( 0 ) ) ) );
  }
  SqliteStatement st = db.prepare( kSelectPoints );
  while ( st.step() )
  {
    PointRow row = RowDecoder( st ).decode( swap );
    // A table without its primary key (not written by Vermo), or a damaged
    // one, may repeat an id; the points table takes each id once. The rows
    // come in the order of their ids, so a repeated one follows its twin.
    if ( !rows.empty() && rows.back().id == row.id )
      throw ProjectError( gt( "Two points of the project have the same id %1." ).arg( row.id ) );
    rows.push_back( std::move( row ) );
  }
  return rows;
}

void open_points( SqliteDb &db, bool swap, PointsTable &points )
{
  points.replaceAll( read_points( db, swap ) );
}

} // namespace vermo
