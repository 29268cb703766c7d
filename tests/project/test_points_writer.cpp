// Writing the points table into a project.
#include "project/PointNumber.h"
#include "project/PointsReader.h"
#include "project/PointsTable.h"
#include "project/PointsWriter.h"
#include "base/Progress.h"
#include "project/ProjectError.h"
#include "ProjectTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <stdexcept>

using namespace vermo;
using namespace vermo::test;

namespace {

// Records each Progress call as a string, in call order, so a test can compare the whole sequence.
class RecordingProgress : public Progress
{
  public:
    void show( const QString &text ) override { events << "show " + text; }
    void setText( const QString &text ) override { events << "text " + text; }
    void hide() override { events << "hide"; }
    QStringList events;
};

// A stand-in for the projection: positions that show which pair came in.
GeoPosition fakePosition( double x, double y )
{
  // A non-positive coordinate gives a default GeoPosition, which is stored as NULL lat and lon.
  // Otherwise the result is the coordinates divided by 10000, so (600000, 400000) gives lat 60 and
  // lon 40.
  if ( x <= 0 || y <= 0 )
    return {};
  return { x / 10000.0, y / 10000.0 };
}

class PointsWriterTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
      makeProject( dir.filePath( "p.vermo" ) );
      db.open( dir.filePath( "p.vermo" ), SqliteDb::Mode::ReadWrite );
      table.recreate();
    }
    QList<QVariantList> stored()
    {
      // Rows are read by rowid, so the order of writing is visible. typeof() shows that nr and
      // sort are stored as text even when the number is empty.
      return rows( db, "SELECT id, nr, code, x, y, h, lat, lon, tg, sort, typeof(nr), typeof(sort) FROM points ORDER BY rowid" );
    }
    QList<PointRow> snapshot() const
    {
      QList<PointRow> list;
      table.forEach( [&]( const PointRow &r ) { list << r; } );
      return list;
    }

    QTemporaryDir dir;
    SqliteDb db;
    PointsTable table;
    RecordingProgress progress;
};

TEST_F( PointsWriterTest, WritesEveryRowInKeyOrderWithTheTenValues )
{
  table.append( PointRow { 5, true, "12", "pole", 600000.0, 400000.0, 101.25 } );
  table.append( PointRow { 9, false, "", "no number", 600000.0, std::nullopt, std::nullopt } );
  table.append( PointRow { 3, false, "2a", QString(), 0.0, 400000.0, 1.0, 11.0, 12.0 } );
  const QList<PointRow> before = snapshot();

  write_points( db, table.rows(), false, fakePosition, &progress );

  const QVariant null;
  const QList<QVariantList> expected {
    // unticked: the table's y is the south-to-north coordinate
    { 3LL, "2a", "", 400000.0, 0.0, 1.0, null, null, 0LL, pointNumberSortKey( "2a" ), "text", "text" },
    { 5LL, "12", "pole", 400000.0, 600000.0, 101.25, 60.0, 40.0, 1LL, pointNumberSortKey( "12" ), "text", "text" },
    { 9LL, "", "no number", null, 600000.0, null, null, null, 0LL, "", "text", "text" },
  };
  // The rows come out in key order: "2a" before "12", and the row with no number last. The
  // projection gets the table's x and y whatever the box says: x 600000 gives lat 60. Row 3 has x
  // 0, so its lat and lon are NULL even though the table holds 11 and 12.
  EXPECT_EQ( stored(), expected );

  // The table itself is only read: the stored lat/lon and keys stay as they were.
  EXPECT_EQ( snapshot(), before );
  EXPECT_EQ( progress.events, QStringList( { "show Saving points ...", "hide" } ) );
}

TEST_F( PointsWriterTest, TickedBoxKeepsTheOrderAndTheFileRoundTrips )
{
  table.append( PointRow { 1, false, "A1", "k", 600000.0, 400000.0, std::nullopt } );
  write_points( db, table.rows(), true, fakePosition, &progress );
  EXPECT_EQ( stored().at( 0 ).mid( 3, 5 ), ( QVariantList { 600000.0, 400000.0, QVariant(), 60.0, 40.0 } ) );

  // Saving twice replaces, it does not append.
  write_points( db, table.rows(), true, fakePosition, &progress );
  // A second write leaves one row, because what was in the points table is replaced.
  EXPECT_EQ( stored().size(), 1 );

  // What was written reads back as the same table.
  PointsTable again;
  // Reading back on the same open connection sees what was just written.
  open_points( db, true, again );
  ASSERT_EQ( again.count(), 1 );
  PointRow r = again.row( 0 );
  EXPECT_EQ( r.x, 600000.0 );
  EXPECT_EQ( r.y, 400000.0 );
  EXPECT_EQ( r.lat, 60.0 );
  EXPECT_EQ( r.nr, "A1" );
}

TEST_F( PointsWriterTest, EmptyTableEmptiesThePointsAndLatOrLonAloneCanBeMissing )
{
  db.exec( "INSERT INTO points VALUES (1, 'old', '', 1, 1, 1, 1, 1, 0, '')" );
  write_points( db, table.rows(), true, fakePosition, &progress );
  EXPECT_TRUE( stored().isEmpty() );

  table.append( PointRow { 1, false, "1", "", 1.0, 1.0 } );
  // The position has lat -1 and lon 21.5. Only lat is stored as NULL; lon 21.5 is kept.
  write_points( db, table.rows(), true, []( double, double ) { return GeoPosition { -1, 21.5 }; }, &progress );
  EXPECT_EQ( stored().at( 0 ).mid( 6, 2 ), ( QVariantList { QVariant(), 21.5 } ) );
}

TEST_F( PointsWriterTest, TextsOfEveryAlphabetAreStoredAsTheyAre )
{
  // Rows in key order: plain ASCII, Polish letters, a short text after a
  // longer one, a character outside the basic plane, a number with letters.
  struct Case
  {
      qint64 id;
      QString nr, code;
  };
  const Case cases[] = {
    { 1, "1", "pikieta" },
    { 2, "2", QString::fromUtf8( "słup żelbetowy ŁÓDŹ" ) },
    { 3, "3", "k" },
    { 4, "4", QString( 50, QLatin1Char( 'x' ) ) },
    { 5, "5", QString::fromUtf8( "znak \xF0\x9F\x93\x8D" ) },
    { 6, QString::fromUtf8( "Ś6ą" ), "p" },
  };
  for ( const Case &c : cases )
    table.append( PointRow { c.id, false, c.nr, c.code, 600000.0, 400000.0 } );

  write_points( db, table.rows(), true, fakePosition, &progress );

  const QList<QVariantList> written = rows( db, "SELECT id, nr, code, sort FROM points ORDER BY id" );
  ASSERT_EQ( written.size(), 6 );
  for ( int i = 0; i < 6; ++i )
  {
    const Case &c = cases[i];
    EXPECT_EQ( written[i], ( QVariantList { c.id, c.nr, c.code, pointNumberSortKey( c.nr ) } ) ) << "row " << c.id;
  }
}

TEST_F( PointsWriterTest, AFailingConversionStopsTheRunAndHidesTheProgress )
{
  table.append( PointRow { 1, false, "1", "", 1.0, 1.0 } );
  table.append( PointRow { 2, false, "2", "", 2.0, 2.0 } );
  int calls = 0;
  // The first call succeeds, so one row is written before the second call throws.
  auto failing = [&calls]( double x, double y ) {
    if ( ++calls == 2 )
      throw std::runtime_error( "no such system" );
    return fakePosition( x, y );
  };
  EXPECT_THROW( write_points( db, table.rows(), true, failing, &progress ), std::runtime_error );
  EXPECT_EQ( progress.events.last(), "hide" );
  EXPECT_EQ( stored().size(), 1 ); // the caller's transaction decides what stays
}

// Overflowing coefficients or a broken system give positions that are
// nowhere: the point is named and nothing of it is stored.
TEST_F( PointsWriterTest, APositionThatIsNowhereIsAnErrorNamingThePoint )
{
  table.append( PointRow { 1, false, "P1", "", 1.0, 1.0 } );
  const double inf = std::numeric_limits<double>::infinity();
  // The positions are: infinite lat, negative infinite lon, NaN lat, lat 91 and lon 1e6. Each one
  // must be refused.
  const GeoPosition nowhere[] = { { inf, 20 }, { 50, -inf }, { std::nan( "" ), 20 }, { 91, 20 }, { 50, 1e6 } };
  for ( const GeoPosition &p : nowhere )
  {
    try
    {
      // No progress is passed here, so the write runs without one.
      write_points( db, table.rows(), true, [p]( double, double ) { return p; } );
      ADD_FAILURE() << p.lat << " " << p.lon << " was stored";
    }
    catch ( const ProjectError &e )
    {
      EXPECT_TRUE( e.message().startsWith( "The point \"P1\" gets no valid WGS 84 position" ) ) << e.message().toStdString();
    }
    EXPECT_TRUE( stored().isEmpty() );
  }
}

TEST_F( PointsWriterTest, CancelStopsBeforeTheNextThousandRows )
{
  {
    BulkLoad load( table );
    for ( int i = 1; i <= 2500; ++i )
      table.append( PointRow { i, false, QString::number( i ), "", 1.0 * i, 1.0 * i } );
    load.commit();
  }
  // The cancel is set before the write starts, so no rows are stored and the call returns false.
  // The progress is still hidden.
  progress.cancel();
  EXPECT_FALSE( write_points( db, table.rows(), true, fakePosition, &progress ) );
  EXPECT_EQ( stored().size(), 0 );
  EXPECT_EQ( progress.events.last(), "hide" );

  // A Progress that was never cancelled lets all 2500 rows through, and the call returns true.
  Progress fresh;
  EXPECT_TRUE( write_points( db, table.rows(), true, fakePosition, &fresh ) );
  EXPECT_EQ( stored().size(), 2500 );
}

} // namespace
