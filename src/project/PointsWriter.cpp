#include "PointsWriter.h"

#include "PointNumber.h"
#include "PointRow.h"
#include "PointsTable.h"
#include "Progress.h"
#include "SqliteDb.h"
#include "SqliteError.h"
#include "SqliteStatement.h"
#include "Translation.h"

#include <sqlite3.h>
#include <string>

namespace vermo {

namespace {

// Hides the progress window on every way out.
class ProgressScope
{
  public:
    explicit ProgressScope( const QString &text )
    {
      Progress::instance().show( text );
      Progress::instance().processEvents();
    }
    ~ProgressScope() { Progress::instance().hide(); }
    ProgressScope( const ProgressScope & ) = delete;
    ProgressScope &operator=( const ProgressScope & ) = delete;
};

// -1 is how the conversion says "no position"; the device wants NULL.
std::optional<double> degrees( double value )
{
  return value == -1 ? std::nullopt : std::optional<double>( value );
}

/**
 * One text parameter of the insert, bound as UTF-8 from a buffer kept across
 * rows, so that a row costs no allocation and SQLite copies nothing. Point
 * numbers and codes are nearly always plain ASCII, whose UTF-8 form is the
 * characters themselves; any other text goes through Qt's encoder.
 */
class TextParameter
{
  public:
    explicit TextParameter( int index ) : mIndex( index ) {}

    void bind( SqliteStatement &st, const QString &text )
    {
      if ( !toAscii( text ) )
        mUtf8 = text.toUtf8().toStdString();
      // The buffer stays untouched until the next row, after the step.
      const int rc = sqlite3_bind_text( st.handle(), mIndex, mUtf8.data(), static_cast<int>( mUtf8.size() ), SQLITE_STATIC );
      if ( rc != SQLITE_OK )
        throw SqliteError( rc, sqlite3_errstr( rc ) );
    }

  private:
    bool toAscii( const QString &text )
    {
      const ushort *units = text.utf16();
      mUtf8.resize( static_cast<size_t>( text.size() ) );
      for ( int i = 0; i < text.size(); ++i )
      {
        if ( units[i] >= 0x80 )
          return false;
        mUtf8[static_cast<size_t>( i )] = static_cast<char>( units[i] );
      }
      return true;
    }

    int mIndex;
    std::string mUtf8;
};

// The row's sort2 key; empty text for a row without a number. The points
// table keeps sort2 of every non-empty number in the row already (its
// before-post rule), so the key is computed only where a row lacks it.
QString sortKey( const PointRow &r )
{
  if ( r.nr.isEmpty() )
    return QString();
  return r.sort.isNull() ? sort2( r.nr ) : r.sort;
}

} // namespace

void write_points( SqliteDb &db, const PointsTable &pkt, bool swap, const PositionFunction &position )
{
  ProgressScope progress( gt( "Saving points ..." ) );

  db.prepare( "DELETE from points;" ).run();
  SqliteStatement insert = db.prepare( "INSERT INTO points VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);" );
  // A missing number or code is stored as empty text, never NULL.
  TextParameter nr( 2 ), code( 3 ), sort( 10 );

  pkt.forEach( [&]( const PointRow &r ) {
    const GeoPosition pos = position( r.x.value_or( 0.0 ), r.y.value_or( 0.0 ) );

    insert.bind( 1, r.id );
    nr.bind( insert, r.nr );
    code.bind( insert, r.code );
    insert.bind( 4, swap ? r.x : r.y );
    insert.bind( 5, swap ? r.y : r.x );
    insert.bind( 6, r.h );
    insert.bind( 7, degrees( pos.lat ) );
    insert.bind( 8, degrees( pos.lon ) );
    insert.bind( 9, r.tg ? 1 : 0 );
    sort.bind( insert, sortKey( r ) );
    insert.run();
  } );
}

} // namespace vermo
