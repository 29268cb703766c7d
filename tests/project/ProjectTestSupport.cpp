/*
 * Test helpers that create an empty device project file, run raw SQL on a file through a separate
 * read-write connection, and read a query's result as Qt values for comparison.
 */
#include "ProjectTestSupport.h"

#include "project/DeviceProject.h"
#include "base/SqliteStatement.h"

#include <sqlite3.h>

namespace vermo::test {

void makeProject( const QString &path )
{
  SqliteDb db;
  DeviceProject::createFile( path, db );
}

QList<QVariantList> rows( SqliteDb &db, const char *sql )
{
  QList<QVariantList> result;
  SqliteStatement st = db.prepare( sql );
  while ( st.step() )
  {
    QVariantList row;
    for ( int c = 0; c < sqlite3_column_count( st.handle() ); ++c )
    {
      // Each column is mapped by its storage type in this row, so NULL becomes an invalid QVariant
      // and any type not listed is read as text.
      switch ( st.columnType( c ) )
      {
        case SQLITE_NULL:
          row << QVariant();
          break;
        case SQLITE_INTEGER:
          row << st.columnInt64( c );
          break;
        case SQLITE_FLOAT:
          row << st.columnDouble( c );
          break;
        case SQLITE_BLOB:
          row << st.columnBlob( c );
          break;
        default:
          row << st.columnText( c );
      }
    }
    result << row;
  }
  return result;
}

void execOn( const QString &path, const char *sql )
{
  SqliteDb db( path, SqliteDb::Mode::ReadWrite );
  db.exec( sql );
}

} // namespace vermo::test
