#include "ProjectDigest.h"

#include <QCryptographicHash>
#include <QStringList>

#include <sqlite3.h>

namespace vermo::test {

namespace {

class Connection
{
  public:
    explicit Connection( const QString &path )
    {
      // A failed open can still hand back a handle that carries the message; only a null handle
      // leaves nothing to ask, and the destructor closes whichever was returned.
      if ( sqlite3_open_v2( path.toUtf8().constData(), &mDb, SQLITE_OPEN_READWRITE, nullptr ) != SQLITE_OK )
        mError = mDb ? QString::fromUtf8( sqlite3_errmsg( mDb ) ) : QStringLiteral( "out of memory" );
    }
    ~Connection() { sqlite3_close( mDb ); }
    sqlite3 *db() const { return mDb; }
    QString error() const { return mError; }

  private:
    sqlite3 *mDb = nullptr;
    QString mError;
};

// Calls \a row for every row of \a sql; false with \a error on a failure.
template<typename F>
bool eachRow( sqlite3 *db, const QString &sql, QString &error, F row )
{
  sqlite3_stmt *st = nullptr;
  if ( sqlite3_prepare_v2( db, sql.toUtf8().constData(), -1, &st, nullptr ) != SQLITE_OK )
  {
    error = QString::fromUtf8( sqlite3_errmsg( db ) );
    return false;
  }
  int rc;
  // Stepping ends at the first code other than SQLITE_ROW; the statement is finalized before that
  // code is checked, so it is freed on both the success and the error path.
  while ( ( rc = sqlite3_step( st ) ) == SQLITE_ROW )
    row( st );
  sqlite3_finalize( st );
  if ( rc != SQLITE_DONE )
  {
    error = QString::fromUtf8( sqlite3_errmsg( db ) );
    return false;
  }
  return true;
}

} // namespace

ProjectState readProjectState( const QString &path )
{
  ProjectState s;
  Connection c( path );
  if ( !c.error().isEmpty() )
  {
    s.integrity = QStringLiteral( "can't open: " ) + c.error();
    return s;
  }
  QString error;
  QStringList answers;
  if ( !eachRow( c.db(), QStringLiteral( "PRAGMA integrity_check" ), error, [&]( sqlite3_stmt *st ) {
         answers << QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( st, 0 ) ) );
       } ) )
  {
    s.integrity = QStringLiteral( "integrity_check failed: " ) + error;
    return s;
  }
  s.integrity = answers.join( QLatin1Char( '\n' ) );

  QStringList tables;
  // Sorting by name keeps the digest independent of the order in which the tables were created.
  eachRow( c.db(), QStringLiteral( "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name" ), error,
           [&]( sqlite3_stmt *st ) { tables << QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( st, 0 ) ) ); } );

  QCryptographicHash hash( QCryptographicHash::Sha256 );
  for ( const QString &table : tables )
  {
    // Hashing the name first means an empty table still changes the digest, and rows cannot slide
    // from one table to the next.
    hash.addData( table.toUtf8() + '\n' );
    qint64 count = 0;
    const bool ok = eachRow( c.db(), QStringLiteral( "SELECT * FROM \"%1\" ORDER BY rowid" ).arg( table ), error, [&]( sqlite3_stmt *st ) {
      ++count;
      const int n = sqlite3_column_count( st );
      // The map project text is the v_str (second column) of the params row named ttkgp; it is
      // replaced by a fixed marker, so two files that differ only in that text hash alike.
      const bool ttkgpRow = table == QLatin1String( "params" ) && n > 1
                            && QByteArray( reinterpret_cast<const char *>( sqlite3_column_text( st, 0 ) ) ) == "ttkgp";
      for ( int i = 0; i < n; ++i )
      {
        const int type = sqlite3_column_type( st, i );
        if ( ttkgpRow && i == 1 )
        {
          s.ttkgp = QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( st, i ) ) );
          hash.addData( "<ttkgp>" );
          continue;
        }
        // The storage-class prefix makes integer 1, real 1.0 and text '1' hash differently.
        hash.addData( QByteArray::number( type ) + ':' );
        switch ( type )
        {
          case SQLITE_INTEGER: hash.addData( QByteArray::number( sqlite3_column_int64( st, i ) ) ); break;
          // Seventeen significant digits carry every double exactly, so no two different reals
          // print alike.
          case SQLITE_FLOAT: hash.addData( QByteArray::number( sqlite3_column_double( st, i ), 'g', 17 ) ); break;
          case SQLITE_NULL: break;
          // Text and BLOB both land here as their raw bytes in hex; the '|' after each value and
          // the newline after each row keep value boundaries from shifting between rows.
          default:
          {
            const void *bytes = sqlite3_column_blob( st, i );
            hash.addData( QByteArray( static_cast<const char *>( bytes ), sqlite3_column_bytes( st, i ) ).toHex() );
          }
        }
        hash.addData( "|" );
      }
      hash.addData( "\n" );
    } );
    if ( !ok )
    {
      s.integrity = QStringLiteral( "can't read %1: %2" ).arg( table, error );
      return s;
    }
    // Only these three tables report a count; any other table contributes to the digest alone.
    if ( table == QLatin1String( "points" ) )
      s.points = count;
    else if ( table == QLatin1String( "tiles" ) )
      s.tiles = count;
    else if ( table == QLatin1String( "lines" ) )
      s.lines = count;
  }
  s.digest = hash.result().toHex();
  return s;
}

} // namespace vermo::test
