// Tiles: one row per (x, y, z), a repeated tile replacing the image.
#include "ProjectTestSupport.h"
#include "project/TileStore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vermo;
using namespace vermo::test;

TEST( TileStoreTest, InsertsNewTilesAndReplacesRepeatedOnes )
{
  QTemporaryDir dir;
  makeProject( dir.filePath( "t.vermo" ) );
  SqliteDb db( dir.filePath( "t.vermo" ), SqliteDb::Mode::ReadWrite );
  const QByteArray png( "\x89PNG\r\n\x1a\n\0\0data", 14 ); // embedded zero bytes must survive

  {
    TileStore store( db );
    store.tile_store( 0, 0, 0, png );
    store.tile_store( 4, 2, 3, "first" );
    store.tile_store( 2, 4, 3, "swapped x and y" );
    store.tile_store( 4, 2, 3, "second" );
    store.tile_store( 4, 2, 4, QByteArray() );
  }

  const QList<QVariantList> expected {
    { 0LL, 0LL, 0LL, png },
    { 4LL, 2LL, 3LL, QByteArray( "second" ) },
    { 2LL, 4LL, 3LL, QByteArray( "swapped x and y" ) },
    { 4LL, 2LL, 4LL, QByteArray( "" ) }, // an empty image is still a BLOB, not NULL
  };
  EXPECT_EQ( rows( db, "SELECT x, y, z, t FROM tiles ORDER BY rowid" ), expected );
  EXPECT_EQ( rows( db, "SELECT typeof(t) FROM tiles WHERE z=4" ).at( 0 ).at( 0 ).toString(), "blob" );
  EXPECT_EQ( rows( db, "SELECT max(z) FROM tiles;" ).at( 0 ).at( 0 ).toLongLong(), 4 );
}
