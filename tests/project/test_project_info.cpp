// The one-line-per-value summary of a project (vermo-cli info).
#include "project/DeviceProject.h"
#include "project/ProjectInfo.h"
#include "project/ProjectParams.h"
#include "ProjectTestSupport.h"
#include "project/TileStore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vermo;
using namespace vermo::test;

// Known names print the value of their own column with CR, LF and backslash escaped, so every
// value stays on one line; "author" prints all three columns, and "dxy", which is NULL in all
// three, prints NULL.
TEST( ProjectInfoTest, ListsEveryParameterByItsColumnThenTheRowCounts )
{
  QTemporaryDir dir;
  const QString path = dir.filePath( "p.vermo" );
  makeProject( path );
  {
    // The block closes the writing connection before the file is opened for reading.
    SqliteDb db( path, SqliteDb::Mode::ReadWrite );
    param_write_float( db, "lon_min", 14.25 );
    param_write_int( db, "swapxy", 2 );
    param_write_int( db, "epsg", 2180 );
    param_write_str( db, "ttkgp", "line 1\r\nC:\\maps\\a.shp\r\n" );
    param_write_str( db, "author", "Jan" );
    db.exec( "INSERT INTO params VALUES ('dxy', NULL, NULL, NULL);"
             "INSERT INTO points (nr) VALUES ('1'), ('2');"
             "INSERT INTO txt (t) VALUES ('label')" );
    TileStore( db ).tile_store( 0, 0, 0, "png" );
  }

  SqliteDb db;
  DeviceProject::openForReading( path, db );
  const QStringList expected {
    "lon_min: 14.25",
    "swapxy: 2",
    "epsg: 2180",
    "ttkgp: line 1\\r\\nC:\\\\maps\\\\a.shp\\r\\n",
    "author: v_str=Jan, v_float=0, v_int=0",
    "dxy: NULL",
    "rows.points: 2",
    "rows.lines: 0",
    "rows.txt: 1",
    "rows.tiles: 1",
  };
  // Parameters come in rowid order, followed by the four row counts in the fixed order points,
  // lines, txt, tiles.
  EXPECT_EQ( ProjectInfo::lines( db ), expected );

  // A bare project (only the two tables a project needs).
  db.close();
  // With the dropped tables the counts read "no table" instead of failing, and an empty params
  // table gives no parameter lines.
  execOn( path, "DROP TABLE lines; DROP TABLE tiles; DELETE FROM params" );
  DeviceProject::openForReading( path, db );
  EXPECT_EQ( ProjectInfo::lines( db ),
             QStringList( { "rows.points: 2", "rows.lines: no table", "rows.txt: 1", "rows.tiles: no table" } ) );
}
