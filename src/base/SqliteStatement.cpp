#include "base/SqliteStatement.h"

#include "base/SqliteError.h"

#include <sqlite3.h>
#include <utility>

namespace vermo {

SqliteStatement::SqliteStatement( sqlite3 *db, const char *sql )
  : mDb( db )
{
  const int rc = sqlite3_prepare_v2( db, sql, -1, &mStmt, nullptr );
  if ( rc != SQLITE_OK )
  {
    sqlite3_finalize( mStmt );
    mStmt = nullptr;
    throw SqliteError( rc, sqlite3_errmsg( db ) );
  }
}

SqliteStatement::~SqliteStatement()
{
  sqlite3_finalize( mStmt );
}

SqliteStatement::SqliteStatement( SqliteStatement &&other ) noexcept
  : mDb( std::exchange( other.mDb, nullptr ) )
  , mStmt( std::exchange( other.mStmt, nullptr ) )
{
}

SqliteStatement &SqliteStatement::operator=( SqliteStatement &&other ) noexcept
{
  if ( this != &other )
  {
    sqlite3_finalize( mStmt );
    mDb = std::exchange( other.mDb, nullptr );
    mStmt = std::exchange( other.mStmt, nullptr );
  }
  return *this;
}

void SqliteStatement::check( int rc ) const
{
  if ( rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE )
    return;
  throw SqliteError( rc, mDb ? sqlite3_errmsg( mDb ) : sqlite3_errstr( rc ) );
}

SqliteStatement &SqliteStatement::bind( int index, int value )
{
  check( sqlite3_bind_int( mStmt, index, value ) );
  return *this;
}

SqliteStatement &SqliteStatement::bind( int index, qint64 value )
{
  check( sqlite3_bind_int64( mStmt, index, value ) );
  return *this;
}

SqliteStatement &SqliteStatement::bind( int index, double value )
{
  check( sqlite3_bind_double( mStmt, index, value ) );
  return *this;
}

SqliteStatement &SqliteStatement::bind( int index, const QString &value )
{
  const QByteArray utf8 = value.toUtf8();
  check( sqlite3_bind_text( mStmt, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT ) );
  return *this;
}

SqliteStatement &SqliteStatement::bindBlob( int index, const void *data, int size )
{
  // A zero-length blob is still a blob, not NULL.
  if ( size == 0 )
    check( sqlite3_bind_zeroblob( mStmt, index, 0 ) );
  else
    check( sqlite3_bind_blob( mStmt, index, data, size, SQLITE_TRANSIENT ) );
  return *this;
}

SqliteStatement &SqliteStatement::bindNull( int index )
{
  check( sqlite3_bind_null( mStmt, index ) );
  return *this;
}

SqliteStatement &SqliteStatement::bind( int index, std::optional<double> value )
{
  return value ? bind( index, *value ) : bindNull( index );
}

bool SqliteStatement::step()
{
  const int rc = sqlite3_step( mStmt );
  if ( rc == SQLITE_ROW )
    return true;
  if ( rc == SQLITE_DONE )
    return false;
  // The error code of sqlite3_step is the one to report; reset returns it again.
  sqlite3_reset( mStmt );
  throw SqliteError( rc, sqlite3_errmsg( mDb ) );
}

void SqliteStatement::run()
{
  while ( step() )
    ;
  reset();
}

void SqliteStatement::reset()
{
  sqlite3_reset( mStmt );
}

void SqliteStatement::clearBindings()
{
  sqlite3_clear_bindings( mStmt );
}

bool SqliteStatement::isNull( int column ) const
{
  return sqlite3_column_type( mStmt, column ) == SQLITE_NULL;
}

int SqliteStatement::columnType( int column ) const
{
  return sqlite3_column_type( mStmt, column );
}

int SqliteStatement::columnInt( int column ) const
{
  return sqlite3_column_int( mStmt, column );
}

qint64 SqliteStatement::columnInt64( int column ) const
{
  return sqlite3_column_int64( mStmt, column );
}

double SqliteStatement::columnDouble( int column ) const
{
  return sqlite3_column_double( mStmt, column );
}

QString SqliteStatement::columnText( int column ) const
{
  const auto *text = reinterpret_cast<const char *>( sqlite3_column_text( mStmt, column ) );
  return text ? QString::fromUtf8( text, sqlite3_column_bytes( mStmt, column ) ) : QString();
}

QByteArray SqliteStatement::columnBlob( int column ) const
{
  const void *data = sqlite3_column_blob( mStmt, column );
  return data ? QByteArray( static_cast<const char *>( data ), sqlite3_column_bytes( mStmt, column ) ) : QByteArray();
}

std::optional<double> SqliteStatement::columnOptionalDouble( int column ) const
{
  if ( sqlite3_column_type( mStmt, column ) == SQLITE_NULL || sqlite3_column_bytes( mStmt, column ) == 0 )
    return std::nullopt;
  return sqlite3_column_double( mStmt, column );
}

} // namespace vermo
