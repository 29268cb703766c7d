// The Save-project run on a workspace's inputs: the map project beside the
// file, the ten parameters in their order on every path, points and
// vectors, the stop by Cancel in the tiles and in the points, and a failing
// step.
#include "base/StderrPrompter.h"
#include "ExportTestSupport.h"
#include "WorkspaceTestSupport.h"
#include "project/PointsTable.h"
#include "base/Progress.h"
#include "export/SaveRun.h"
#include "base/SqliteDb.h"
#include "FullDiskVfs.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "app/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <qgsmaprenderersequentialjob.h>
#include <qgsmapsettings.h>
#include <thread>
#include <gtest/gtest.h>
#include <qgsproject.h>
#include <qgsvectorlayer.h>

using namespace vermo;
using namespace vermo::test;

namespace {

// Presses Cancel when the report shows cancelAt.
class CancellingProgress : public Progress
{
  public:
    // Compares each progress text whole against cancelAt, so the label must match exactly, counter
    // and total included; on a match it presses Cancel, and it does not pass the text on to
    // Progress::setText.
    void setText( const QString &text ) override
    {
      if ( text == cancelAt )
        cancel();
    }
    // Set by each test before the run; the tile test builds it from the tile total, so it is only
    // known after counting.
    QString cancelAt;
};

// Each test gets a new device project file in a temporary directory, opened in ws, with the map in
// EPSG:2180, swap on, three xy decimals, one height decimal and a new points table.
class SaveRunTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
      projectPath = dir.file( QStringLiteral( "site.vermo" ) );
      openNewDeviceProject( ws, projectPath );
      // The corner and vertex tests convert from this system and compare with fixed latitudes and
      // longitudes.
      ws.map().setEpsg( 2180 );
      // With swap on, the stored swapxy is "2"; the corner test turns it off and expects "1".
      ws.setSwap( true );
      // These two settings reach the file as the dxy and dh parameters ("3" and "1").
      ws.xyDecimals = 3;
      ws.heightDecimals = 1;
      // Starts every test with an empty points table in the workspace.
      ws.points().recreate();
    }

    // Removes the layers a test added to the map before the fixture goes away.
    void TearDown() override { ws.map().clear(); }

    // One polygon layer named "parcels" in EPSG:2180: a square 100000 on a side with X
    // 400000–500000 and Y 500000–600000. Its four edges are the four lines the tests count after a
    // save.
    void addParcel()
    {
      ws.map().project()->addMapLayer( memoryLayer( QStringLiteral( "Polygon" ), QStringLiteral( "EPSG:2180" ), {},
                                                    { { QStringLiteral( "POLYGON((400000 500000, 500000 500000, 500000 600000, "
                                                                        "400000 600000, 400000 500000))" ),
                                                        {} } },
                                                    Qt::black, QStringLiteral( "parcels" ) )
                                         .release() );
    }

    // Appends a point with only a number and coordinates; a point with x = 0 gets no latitude or
    // longitude in the file.
    void addPoint( const QString &nr, double x, double y )
    {
      PointRow r;
      r.nr = nr;
      r.x = x;
      r.y = y;
      ws.points().append( r );
    }

    SqliteDb &db() { return ws.connection(); }
    // rowid order is the order the rows were inserted, which lets the tests check the order of the
    // parameters, not just which ones are present.
    QStringList paramNames() { return rows( db(), "SELECT name FROM params ORDER BY rowid" ); }
    // Returns -999 when the parameter is missing, so EXPECT_NEAR fails with a number instead of
    // first() being read on an empty list.
    double param( const char *name )
    {
      const QStringList r = rows( db(), QStringLiteral( "SELECT v_float FROM params WHERE name = '%1'" ).arg( name ).toUtf8().constData() );
      return r.isEmpty() ? -999 : r.first().toDouble();
    }
    // The value is compared as text; an empty string means the row is missing.
    QString paramInt( const char *name )
    {
      const QStringList r = rows( db(), QStringLiteral( "SELECT v_int FROM params WHERE name = '%1'" ).arg( name ).toUtf8().constData() );
      return r.isEmpty() ? QString() : r.first();
    }
    // count(*) always returns exactly one row, so first() is never read on an empty list here.
    int count( const char *table )
    {
      return rows( db(), QStringLiteral( "SELECT count(*) FROM %1" ).arg( table ).toUtf8().constData() ).first().toInt();
    }

    // Members are built in declaration order: quiet exists before ws takes it. ws is destroyed
    // before dir, so the project is closed before the directory goes away.
    TempDataDir dir;
    StderrPrompter quiet;
    // Given to each run; its informations list records the warnings a run shows, checked in the
    // last test.
    ScriptedPrompter prompter;
    Workspace ws { quiet };
    QString projectPath;
};

// The full list, in the order it is written, when corners can be worked out. Without a layer or a
// placed point, only the last six are written.
const QStringList kParameterOrder { "lon_min", "lon_max", "lat_min", "lat_max", "swapxy",
                                    "version", "dxy",     "dh",      "epsg",    "ttkgp" };

} // namespace

// All three options off: the run still writes the map project beside the file and the parameters,
// and none of the points, lines and tiles tables gets a row.
TEST_F( SaveRunTest, NothingCheckedSavesTheMapProjectAndTheParameters )
{
  addParcel();
  addPoint( "1", 500100, 400100 );
  SaveOptions o;
  // The parcel and the point are added but switched off, so the zero counts below show that each
  // option is obeyed.
  o.points = o.vectors = o.tiles = false;
  SaveRun run( ws.saveInputs(), o, prompter );
  ASSERT_EQ( prepareAndRun( run ), SaveRun::Outcome::Done ) << run.errorMessage().toStdString();

  // The same name with .ttkgp in place of .vermo (see mapProjectPath below).
  const QString mapPath = dir.file( QStringLiteral( "site.ttkgp" ) );
  ASSERT_TRUE( QFileInfo::exists( mapPath ) );
  EXPECT_EQ( paramNames(), kParameterOrder );
  EXPECT_EQ( paramInt( "swapxy" ), "2" );
  EXPECT_EQ( paramInt( "version" ), "2" );
  EXPECT_EQ( paramInt( "dxy" ), "3" );
  EXPECT_EQ( paramInt( "dh" ), "1" );
  EXPECT_EQ( paramInt( "epsg" ), "2180" );
  EXPECT_EQ( count( "points" ), 0 );
  EXPECT_EQ( count( "lines" ), 0 );
  EXPECT_EQ( count( "tiles" ), 0 );

  // ttkgp: the saved file's lines, each ended by CR LF; the file names the layer.
  const QString text = rows( db(), "SELECT v_str FROM params WHERE name = 'ttkgp'" ).first();
  // Builds the expected text from the file on disk: the text is split on LF, blank lines are
  // dropped, any CR is removed and CR LF is put back. The test therefore holds whether the file
  // ends its lines with LF or CR LF.
  QString expected;
  for ( const QByteArray &line : readFile( mapPath ).split( '\n' ) )
    if ( !line.isEmpty() )
      expected += QString::fromUtf8( line ).remove( '\r' ) + QStringLiteral( "\r\n" );
  EXPECT_EQ( text, expected );
  EXPECT_TRUE( text.contains( QStringLiteral( "parcels" ) ) );
  EXPECT_TRUE( text.endsWith( QStringLiteral( "\r\n" ) ) );
}

// Swap off and only the map's layers to go by; the four corners are the parcel's extent turned
// into longitude and latitude.
TEST_F( SaveRunTest, CornersOfTheFullExtentInEpsg2180 )
{
  addParcel();
  ws.setSwap( false );
  SaveOptions o;
  // Points and vectors are off, so the corners can only come from the map.
  o.points = o.vectors = false;
  SaveRun run( ws.saveInputs(), o, prompter );
  ASSERT_EQ( prepareAndRun( run ), SaveRun::Outcome::Done ) << run.errorMessage().toStdString();
  // Reference values from PROJ's cs2cs, EPSG:2180 to EPSG:4326.
  EXPECT_NEAR( param( "lon_min" ), 17.531162579944, 1e-9 );
  EXPECT_NEAR( param( "lat_min" ), 52.356819022127, 1e-9 );
  EXPECT_NEAR( param( "lon_max" ), 19.000000000000, 1e-9 );
  EXPECT_NEAR( param( "lat_max" ), 53.265188651921, 1e-9 );
  EXPECT_EQ( paramInt( "swapxy" ), "1" );
}

// Saving the same map again replaces its vectors (they once piled up with
// every save); keeping those already there gathers several maps.
TEST_F( SaveRunTest, SavingTwiceReplacesTheVectorsUnlessTheyAreKept )
{
  addParcel();
  addPoint( "1", 500100, 400100 );
  addPoint( "2", 0, 400100 );
  db().exec( "INSERT INTO txt (x, y, t) VALUES (52, 17, 'earlier label');" );
  SaveOptions o;
  for ( int i = 0; i < 2; ++i )
  {
    SaveRun run( ws.saveInputs(), o, prompter );
    ASSERT_EQ( prepareAndRun( run ), SaveRun::Outcome::Done ) << run.errorMessage().toStdString();
    // Four segments on each run, one for each edge of the square, and two points even though point
    // 2 gets no position.
    EXPECT_EQ( run.summary().segments, 4 );
    EXPECT_EQ( run.summary().points, 2 );
  }
  // Two saves of four segments leave four rows, so the second save replaced the lines instead of
  // adding to them.
  EXPECT_EQ( count( "lines" ), 4 );
  // The txt row inserted before the first save is gone as well.
  EXPECT_EQ( count( "txt" ), 0 );
  // Keeping the vectors adds this save's four lines to the four already there, giving 8. The
  // points are still replaced, so there are 2 of them, not 4.
  o.keepVectors = true;
  SaveRun kept( ws.saveInputs(), o, prompter );
  ASSERT_EQ( prepareAndRun( kept ), SaveRun::Outcome::Done ) << kept.errorMessage().toStdString();
  EXPECT_EQ( count( "lines" ), 8 );
  EXPECT_EQ( count( "points" ), 2 );
  EXPECT_EQ( paramNames(), kParameterOrder );
  // Map vertices convert northing first: the parcel's corner (X 400000, Y 500000).
  const QStringList first = rows( db(), "SELECT x1, y1 FROM lines ORDER BY id LIMIT 1" ).first().split( '|' );
  EXPECT_NEAR( first[0].toDouble(), 52.356819022127, 1e-9 );
  EXPECT_NEAR( first[1].toDouble(), 17.531162579944, 1e-9 );
  // Points with the real conversion; a point at x = 0 has no position.
  EXPECT_EQ( rows( db(), "SELECT nr, lat IS NULL, lon IS NULL FROM points ORDER BY id" ),
             ( QStringList { "1|0|0", "2|1|1" } ) );
}

// The tile step is stopped partway: the points step does not run, but the vectors and the
// parameters are still in the file.
TEST_F( SaveRunTest, CancelDuringTheTilesSkipsThePointsAndKeepsTheQuestion )
{
  addParcel();
  addPoint( "1", 500100, 400100 );
  // A point written straight into the file. If it survives, the points step did not replace the
  // table.
  db().exec( "INSERT INTO points (id, nr) VALUES (77, 'old');" );
  ws.setModified( true );
  CancellingProgress progress;
  // The full label becomes "10/~" followed by the tile total, appended at 208.
  progress.cancelAt = QStringLiteral( "10/~" );
  SaveOptions o;
  o.tiles = true;
  o.wholeMap = true;
  o.zoomMin = 8;
  o.zoomMax = 9;
  // Learn the total first so that the label to cancel at is known.
  SaveOptions counted = o;
  const qint64 total = static_cast<qint64>( SaveRun::getNumOfTiles( ws.map(), counted ) );
  // More than 12 tiles makes sure Cancel is pressed before the last tile, so the 11 stored tiles
  // are fewer than the whole set.
  ASSERT_GT( total, 12 );
  progress.cancelAt += QString::number( total );

  SaveRun run( ws.saveInputs(), o, prompter );
  EXPECT_EQ( prepareAndRun( run, &progress ), SaveRun::Outcome::Stopped );
  // Eleven tiles stay in the table after the run stops.
  EXPECT_EQ( count( "tiles" ), 11 );
  EXPECT_EQ( rows( db(), "SELECT id, nr FROM points" ), QStringList { "77|old" } ) << "points step skipped";
  EXPECT_EQ( paramNames(), kParameterOrder );
  EXPECT_EQ( count( "lines" ), 4 );
}

// Cancel is pressed when the points label appears, with default options.
TEST_F( SaveRunTest, CancelDuringThePointsKeepsTheFilesPoints )
{
  addPoint( "1", 500100, 400100 );
  db().exec( "INSERT INTO points (id, nr) VALUES (77, 'old');" );
  CancellingProgress progress;
  progress.cancelAt = QStringLiteral( "Saving points ..." );
  SaveRun run( ws.saveInputs(), SaveOptions(), prompter );
  EXPECT_EQ( prepareAndRun( run, &progress ), SaveRun::Outcome::Stopped );
  // Only the point that was in the file before remains; none of the workspace's points were
  // written.
  EXPECT_EQ( rows( db(), "SELECT id, nr FROM points" ), QStringList { "77|old" } );
  EXPECT_EQ( run.summary().points, 0 );
  // The parameters are still written after the stop.
  EXPECT_EQ( paramNames(), kParameterOrder ) << "the closing steps still ran";
}

// The DXF_COLOR value "red" cannot be read as a number, so the vector step fails. The run still
// writes the parameters and commits.
TEST_F( SaveRunTest, AFailingStepStillWritesTheParametersAndCommits )
{
  ws.map().project()->addMapLayer( memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:2180" ),
                                                { QStringLiteral( "DXF_COLOR:string" ) },
                                                { { QStringLiteral( "LINESTRING(400000 500000, 400010 500000)" ), { "red" } } },
                                                Qt::black, QStringLiteral( "cad" ) )
                                     .release() );
  addPoint( "1", 500100, 400100 );
  ws.setModified( true );
  SaveRun run( ws.saveInputs(), SaveOptions(), prompter );
  EXPECT_EQ( prepareAndRun( run ), SaveRun::Outcome::PartlyWritten );
  // The message names the layer, the field and the value that failed.
  EXPECT_EQ( run.errorMessage(), QStringLiteral( "Layer cad, field DXF_COLOR: \"red\" is not a number" ) );
  EXPECT_TRUE( run.summary().committed );

  // Committed: a second connection sees the parameters, and no points.
  ws.connection().close();
  SqliteDb other( projectPath, SqliteDb::Mode::ReadOnly );
  EXPECT_EQ( rows( other, "SELECT name FROM params ORDER BY rowid" ), kParameterOrder );
  // The point added above is not in the file: after the failed vector step, the points step wrote
  // nothing.
  EXPECT_EQ( rows( other, "SELECT count(*) FROM points" ), QStringList { "0" } );
}

// A rule another program put into the file: no point may have the code
// "boom". The insert of such a point fails wherever it stands.
void forbidCode( SqliteDb &db )
{
  // Replaces the points table with the same columns plus a CHECK on code, and adds the index again
  // because DROP TABLE removed it. Three old rows, ids 1–3, show whether the table was replaced.
  db.exec( "DROP TABLE points;"
           "CREATE TABLE points (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"nr\" text, \"code\" text, \"x\" real,"
           " \"y\" real, \"h\" real, \"lat\" real, \"lon\" real, \"tg\" integer, \"sort\" text, CHECK (code <> 'boom'));"
           "CREATE INDEX inr ON points (sort);"
           "INSERT INTO points (id, nr, code) VALUES (1, 'old1', ''), (2, 'old2', ''), (3, 'old3', '');" );
}

TEST_F( SaveRunTest, AFailedPointsStepKeepsEveryPointTheFileHad )
{
  addParcel();
  forbidCode( db() );
  // One "boom" point per pass, at position 0, 2 or 4 of the five.
  for ( int failing : { 0, 2, 4 } ) // the first, a middle and the last insert
  {
    SCOPED_TRACE( failing );
    // Empties the workspace points so each pass appends exactly five.
    ws.points().clear();
    for ( int i = 0; i < 5; ++i )
    {
      PointRow r;
      r.nr = QString::number( i + 1 );
      r.code = i == failing ? QStringLiteral( "boom" ) : QStringLiteral( "ok" );
      r.x = 500100 + i;
      r.y = 400100;
      ws.points().append( r );
    }
    // Resets lines and params so each pass's counts start from zero. The three old points stay in
    // the file.
    db().exec( "DELETE FROM lines; DELETE FROM params;" );
    SaveRun run( ws.saveInputs(), SaveOptions(), prompter );
    EXPECT_EQ( prepareAndRun( run ), SaveRun::Outcome::PartlyWritten );
    EXPECT_TRUE( run.errorMessage().contains( "CHECK constraint failed" ) ) << run.errorMessage().toStdString();
    // The old rows keep their ids and numbers wherever the failing insert stood, so none of the
    // new points was kept.
    EXPECT_EQ( rows( db(), "SELECT id, nr FROM points ORDER BY id" ), ( QStringList { "1|old1", "2|old2", "3|old3" } ) );
    // The vectors before it reached the file whole, and the summary says so.
    EXPECT_EQ( count( "lines" ), 4 );
    EXPECT_EQ( paramNames(), kParameterOrder );
    EXPECT_TRUE( run.summary().vectorsWritten );
    EXPECT_FALSE( run.summary().pointsWritten );
    EXPECT_EQ( run.summary().points, 0 );
    // Lists the parts that reached the file, in the order they were written.
    EXPECT_EQ( run.writtenParts(), ( QStringList { "map vectors", "parameters" } ) );
  }
}

// A failing layer below the parcel: the parcel's segments are written first and then taken back
// with the rest of the step.
TEST_F( SaveRunTest, AFailedVectorStepIsTakenBackWhole )
{
  ws.map().project()->addMapLayer( memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:2180" ),
                                                { QStringLiteral( "DXF_COLOR:string" ) },
                                                { { QStringLiteral( "LINESTRING(400000 500000, 400010 500000)" ), { "red" } } },
                                                Qt::black, QStringLiteral( "cad" ) )
                                     .release() );
  addParcel(); // on top of the legend: its four segments are written before the failing layer
  db().exec( "INSERT INTO lines (x1, y1, x2, y2) VALUES (52, 17, 52.1, 17.1);" ); // an earlier save's
  SaveRun run( ws.saveInputs(), SaveOptions(), prompter );
  EXPECT_EQ( prepareAndRun( run ), SaveRun::Outcome::PartlyWritten );
  // One row, the earlier save's line; the parcel's four segments are gone with the failed step.
  EXPECT_EQ( count( "lines" ), 1 ) << "the old vectors stay, nothing of the new ones";
  EXPECT_FALSE( run.summary().vectorsWritten );
  // Only the parameters count as written; the vectors are missing from the list.
  EXPECT_EQ( run.writtenParts(), QStringList { "parameters" } );
}

// A disk that fills up at any moment of the run: the points step is in the
// file whole or not at all, and so are the vectors.
TEST_F( SaveRunTest, AFullDiskNeverLeavesHalfTheSteps )
{
  addParcel();
  // Three old points show whether the points table was replaced.
  db().exec( "INSERT INTO points (id, nr) VALUES (1, 'old1'), (2, 'old2'), (3, 'old3');" );
  {
    // Twenty thousand points are added under one BulkLoad and committed at the end of the block,
    // so the points step has enough to write to use up the larger budgets.
    BulkLoad bulk( ws.points() );
    for ( int i = 0; i < 20000; ++i )
    {
      PointRow r;
      r.nr = QString::number( i + 1 );
      r.x = 500100 + i * 0.01;
      r.y = 400100;
      ws.points().append( r );
    }
    bulk.commit();
  }
  // The workspace connection stays closed for the whole loop and is reopened after it.
  ws.connection().close();
  // Four budgets, from 0 up to 1 << 20 (1048576), so the disk fills up at different moments of the
  // run.
  for ( qint64 budget : { 0, 4096, 65536, 1 << 20 } )
  {
    SCOPED_TRACE( budget );
    SaveRun::Outcome outcome;
    bool full = false;
    {
      test::FullDiskVfs disk( budget );
      SaveRun run( ws.saveInputs(), SaveOptions(), prompter );
      outcome = prepareAndRun( run );
      // Read while disk still exists, before the block ends.
      full = test::FullDiskVfs::wasFull();
    }
    // A budget that never ran out would prove nothing about a full disk.
    ASSERT_TRUE( full ) << "the budget must run out during the run";
    EXPECT_NE( outcome, SaveRun::Outcome::Done );
    // Read-write, as the program opens a project: a hot journal left by the
    // failed run is rolled back first.
    SqliteDb check( projectPath, SqliteDb::Mode::ReadWrite );
    const int points = rows( check, "SELECT count(*) FROM points" ).first().toInt();
    // Either the three old points or all 20000 new ones; any other count means the step was half
    // written.
    EXPECT_TRUE( points == 3 || points == 20000 ) << points;
    const int lines = rows( check, "SELECT count(*) FROM lines" ).first().toInt();
    // The file had no lines, so 0 (nothing written) or the parcel's 4.
    EXPECT_TRUE( lines == 0 || lines == 4 ) << lines;
    EXPECT_EQ( rows( check, "PRAGMA integrity_check" ), QStringList { "ok" } );
  }
  // Reopens the connection closed at 329, so the fixture ends with an open project.
  ws.connection().open( projectPath, SqliteDb::Mode::ReadWrite );
}

// Cancel while the vectors are written: the step is taken back whole, the
// project keeps the vectors it had and the points are not written.
TEST_F( SaveRunTest, CancelDuringTheVectorsKeepsTheVectorsThere )
{
  addParcel();
  addPoint( "1", 500100, 400100 );
  db().exec( "INSERT INTO lines (x1, y1, x2, y2) VALUES (52, 17, 52.1, 17.1);"
             "INSERT INTO points (id, nr) VALUES (77, 'old');" );
  Progress progress;
  SaveRun run( ws.saveInputs(), SaveOptions(), prompter );
  // The hook fires on the first layer caption, so Cancel is pressed while the vectors are being
  // written.
  run.onLayerCaption = [&progress]( const QString & ) { progress.cancel(); };
  ASSERT_TRUE( run.prepare() );
  EXPECT_EQ( run.run( progress ), SaveRun::Outcome::Stopped );
  // Only the line inserted before the run is left.
  EXPECT_EQ( count( "lines" ), 1 );
  EXPECT_EQ( rows( db(), "SELECT id, nr FROM points" ), QStringList { "77|old" } );
  EXPECT_FALSE( run.summary().vectorsWritten );
  EXPECT_EQ( paramNames(), kParameterOrder );
}

// The run works on copies taken by prepare(): the window may draw the map,
// and change it, while the run goes on another thread.
TEST_F( SaveRunTest, TheMapCanBeDrawnAndChangedWhileARunGoesOn )
{
  addParcel();
  addPoint( "1", 500100, 400100 );
  SaveOptions o;
  o.tiles = true;
  o.wholeMap = true;
  o.zoomMin = 8;
  o.zoomMax = 11;
  // Zooms 8 to 11 make the tile step long enough for the drawing loop to overlap it.
  SaveRun run( ws.saveInputs(), o, prompter );
  // prepare() runs on this thread before the worker starts, so the copies are taken before any
  // drawing or removal.
  ASSERT_TRUE( run.prepare() );
  Progress progress;
  // Starts as NothingWritten, so an outcome that was never set fails the check at 410.
  SaveRun::Outcome outcome = SaveRun::Outcome::NothingWritten;
  // Atomic because the worker sets it while this thread reads it in the loop.
  std::atomic<bool> finished { false };
  std::thread worker( [&] {
    outcome = run.run( progress );
    finished = true;
  } );
  int drawings = 0;
  QgsMapSettings settings;
  settings.setDestinationCrs( ws.map().project()->crs() );
  settings.setOutputSize( QSize( 128, 128 ) );
  // Draws at least once and keeps drawing until the worker is done, so the drawing overlaps the
  // run.
  while ( !finished || drawings == 0 )
  {
    // The layers are read again on each pass, so after the removal at drawing 2 the renderer draws
    // an empty map.
    settings.setLayers( ws.map().project()->mapLayers().values() );
    settings.setExtent( QgsRectangle( 400000, 500000, 500000, 600000 ) );
    QgsMapRendererSequentialJob job( settings );
    job.start();
    job.waitForFinished();
    ++drawings;
    // Clears the map while the run may still be going; the run still writes the parcel's 4 lines
    // from its copies.
    if ( drawings == 2 )
      ws.map().project()->removeAllMapLayers(); // the window closes the map
  }
  // Joining comes before outcome is read, since outcome is a plain variable written by the worker.
  worker.join();
  EXPECT_EQ( outcome, SaveRun::Outcome::Done ) << run.errorMessage().toStdString();
  EXPECT_EQ( count( "lines" ), 4 );
  EXPECT_GT( count( "tiles" ), 0 );
  EXPECT_EQ( count( "points" ), 1 );
}

// An empty DXF_COLOR and a null DXF_WEIGHT do not stop the run. The line takes the layer's colour
// (9, 8, 7) and a width of 1.
TEST_F( SaveRunTest, EmptyDxfValuesDoNotStopTheSave )
{
  ws.map().project()->addMapLayer( memoryLayer( QStringLiteral( "LineString" ), QStringLiteral( "EPSG:2180" ),
                                                { QStringLiteral( "DXF_COLOR:string" ), QStringLiteral( "DXF_WEIGHT:string" ) },
                                                { { QStringLiteral( "LINESTRING(400000 500000, 400010 500000)" ), { "", QVariant() } } },
                                                QColor( 9, 8, 7 ), QStringLiteral( "cad" ) )
                                     .release() );
  SaveRun run( ws.saveInputs(), SaveOptions(), prompter );
  ASSERT_EQ( prepareAndRun( run ), SaveRun::Outcome::Done ) << run.errorMessage().toStdString();
  EXPECT_EQ( rows( db(), "SELECT r, g, b, width FROM lines" ), QStringList { "9|8|7|1" } );
}

// A map without layers stores no tiles; the corners then come from the
// points, and with no placed point either they are not made up at all.
TEST_F( SaveRunTest, AnEmptyMapStoresNoTilesAndTakesItsCornersFromThePoints )
{
  addPoint( "1", 500100, 400100 );
  addPoint( "2", 500300, 400500 );
  // Point 3, at 0,0, gets no position and is left out of both the box and the corners.
  addPoint( "3", 0, 0 ); // no position
  SaveOptions o;
  o.tiles = true;
  o.wholeMap = true;
  o.zoomMin = 5;
  o.zoomMax = 6;
  SaveRun run( ws.saveInputs(), o, prompter );
  ASSERT_EQ( prepareAndRun( run ), SaveRun::Outcome::Done ) << run.errorMessage().toStdString();
  EXPECT_EQ( count( "tiles" ), 0 );
  EXPECT_EQ( run.summary().tiles, 0 );
  EXPECT_EQ( paramNames(), kParameterOrder );
  // The columns are in the same order as the corners query below: lat min, lat max, lon min, lon
  // max.
  const QStringList box = rows( db(), "SELECT min(lat), max(lat), min(lon), max(lon) FROM points WHERE lat IS NOT NULL" );
  const QStringList corners = rows( db(), "SELECT (SELECT v_float FROM params WHERE name='lat_min'), "
                                          "(SELECT v_float FROM params WHERE name='lat_max'), "
                                          "(SELECT v_float FROM params WHERE name='lon_min'), "
                                          "(SELECT v_float FROM params WHERE name='lon_max')" );
  ASSERT_EQ( box.size(), 1 );
  ASSERT_EQ( corners.size(), 1 );
  const QStringList want = box.first().split( '|' );
  const QStringList got = corners.first().split( '|' );
  ASSERT_EQ( got.size(), 4 );
  // The corners equal the extremes of the placed points within 1e-12.
  for ( int i = 0; i < 4; ++i )
    EXPECT_NEAR( got[i].toDouble(), want[i].toDouble(), 1e-12 ) << i;
  EXPECT_GT( got[1].toDouble(), got[0].toDouble() );
  // Compares lat_min with 49, which shows the corners come from the points and not from the point
  // at 0,0.
  EXPECT_GT( got[0].toDouble(), 49.0 ); // in Poland, not at the system's origin
}

// No layers and no points: the four corner parameters are missing, and the other six keep their
// order.
TEST_F( SaveRunTest, AnEmptyMapWithoutPointsWritesNoCorners )
{
  SaveOptions o;
  o.tiles = true;
  SaveRun run( ws.saveInputs(), o, prompter );
  ASSERT_EQ( prepareAndRun( run ), SaveRun::Outcome::Done ) << run.errorMessage().toStdString();
  EXPECT_EQ( count( "tiles" ), 0 );
  EXPECT_EQ( paramNames(), ( QStringList { "swapxy", "version", "dxy", "dh", "epsg", "ttkgp" } ) );
}

// With no project path, the run reports an error and writes neither the map project nor anything
// else.
TEST_F( SaveRunTest, WithoutAnOpenProjectNothingIsWritten )
{
  ws.setProjectPath( QString() );
  SaveRun run( ws.saveInputs(), SaveOptions(), prompter );
  EXPECT_EQ( prepareAndRun( run ), SaveRun::Outcome::NothingWritten );
  EXPECT_FALSE( run.errorMessage().isEmpty() );
  EXPECT_FALSE( QFileInfo::exists( dir.file( QStringLiteral( "site.ttkgp" ) ) ) );
}

TEST( SaveRunPaths, MapProjectBesideTheDatabase )
{
  // Only the last suffix is replaced; a path without a suffix gets .ttkgp added.
  EXPECT_EQ( SaveRun::mapProjectPath( "/survey/site.vermo" ), QStringLiteral( "/survey/site.ttkgp" ) );
  EXPECT_EQ( SaveRun::mapProjectPath( "/survey/site" ), QStringLiteral( "/survey/site.ttkgp" ) );
  EXPECT_EQ( SaveRun::mapProjectPath( "/survey/my.site.vermo" ), QStringLiteral( "/survey/my.site.ttkgp" ) );
}

TEST_F( SaveRunTest, LayersWhoseFilesWereNotFoundAreLeftOutWithOneWarningAndKept )
{
  // Copies of the parcels fixture under another name, so both layers hold the same geometry.
  QDir( dir.path() ).mkdir( QStringLiteral( "gone" ) );
  const QString gone = dir.file( QStringLiteral( "gone/lots.shp" ) );
  for ( const char *ext : { "shp", "shx", "dbf", "prj", "cpg" } )
    QFile::copy( fixture( QStringLiteral( "map/parcels." ) + ext ), dir.file( QStringLiteral( "gone/lots." ) + ext ) );
  const QString stored = dir.file( QStringLiteral( "stored.ttkgp" ) );
  ASSERT_EQ( ws.map().add_layer( fixture( "map/parcels.shp" ) ), MapDocument::AddStatus::Added );
  ASSERT_EQ( ws.map().add_layer( gone ), MapDocument::AddStatus::Added );
  // The map project is saved while both layers' files exist.
  ws.map().save( stored );
  SaveOptions o;
  o.tiles = false;
  qint64 linesOfBoth = 0;
  {
    SaveRun run( ws.saveInputs(), o, prompter );
    ASSERT_EQ( prepareAndRun( run ), SaveRun::Outcome::Done ) << run.errorMessage().toStdString();
    // Lines of both layers, each edge twice.
    linesOfBoth = count( "lines" );
  }
  // Removes the copy, so the reopened map names a file that cannot be found.
  for ( const char *ext : { "shp", "shx", "dbf", "prj", "cpg" } )
    QFile::remove( dir.file( QStringLiteral( "gone/lots." ) + ext ) );
  ASSERT_TRUE( ws.map().open_map( stored ) );
  // Clears the warnings collected so far, so only this run's warnings are counted.
  prompter.informations.clear();

  SaveRun run( ws.saveInputs(), o, prompter );
  ASSERT_EQ( prepareAndRun( run ), SaveRun::Outcome::Done ) << run.errorMessage().toStdString();
  // One warning for the missing layer, and the run still ends Done.
  ASSERT_EQ( prompter.informations.size(), 1 );
  EXPECT_TRUE( prompter.informations.first().contains( QStringLiteral( "lots.shp" ) ) );
  // Half the lines: the parcels layer's edges, written once.
  EXPECT_EQ( count( "lines" ), linesOfBoth / 2 ); // the same edges, once
  // The map project beside the file still names it.
  EXPECT_TRUE( readFile( SaveRun::mapProjectPath( projectPath ) ).contains( gone.toUtf8() ) );
}
