// A save that dies halfway loses nothing: vermo-cli save is killed with
// SIGKILL at random moments and run against a file-size limit; the device
// project must always be sound and hold exactly the content before the run
// or exactly the content after it.

#include "project/DeviceProject.h"
#include "import/ImportTemplate.h"
#include "project/PointsReader.h"
#include "project/PointsTable.h"
#include "project/ProjectError.h"
#include "base/SqliteDb.h"
#include "ProjectDigest.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextStream>
#include <QThread>

#include <gtest/gtest.h>

using namespace vermo;
using namespace vermo::test;

namespace {

QProcessEnvironment cliEnvironment( const QString &dataDir )
{
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert( QStringLiteral( "QT_QPA_PLATFORM" ), QStringLiteral( "offscreen" ) );
  env.insert( QStringLiteral( "VERMO_DATA_DIR" ), dataDir );
  return env;
}

struct ProgramRun
{
    int status = -1;
    bool crashed = false;
    QString err;
};

ProgramRun runProgram( const QString &program, const QStringList &args, const QString &dataDir )
{
  QProcess p;
  p.setProcessEnvironment( cliEnvironment( dataDir ) );
  p.start( program, args );
  EXPECT_TRUE( p.waitForFinished( 300000 ) ) << args.join( ' ' ).toStdString();
  return ProgramRun { p.exitCode(), p.exitStatus() == QProcess::CrashExit, QString::fromUtf8( p.readAllStandardError() ) };
}

// A journal SQLite must roll back: the kill hit inside the transaction after
// the journal's header was written. A journal whose header is still zero
// holds nothing to restore and is ignored by SQLite.
bool hasHotJournal( const QString &path )
{
  QFile journal( path + QStringLiteral( "-journal" ) );
  if ( !journal.open( QIODevice::ReadOnly ) )
    return false;
  return journal.read( 8 ) != QByteArray( 8, '\0' );
}

QByteArray polygons( int columns, int rows, double size, double west, double south )
{
  QByteArray json = R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::2180"}},"features":[)";
  for ( int r = 0; r < rows; ++r )
  {
    for ( int c = 0; c < columns; ++c )
    {
      const double x0 = west + c * size;
      const double y0 = south + r * size;
      const double x1 = x0 + size * 0.9;
      const double y1 = y0 + size * 0.9;
      if ( r || c )
        json += ',';
      json += QStringLiteral( R"({"type":"Feature","properties":{"n":%1},"geometry":{"type":"Polygon","coordinates":[[[%2,%3],[%4,%3],[%4,%5],[%2,%5],[%2,%3]]]}})" )
                .arg( r * columns + c )
                .arg( x0, 0, 'f', 1 )
                .arg( y0, 0, 'f', 1 )
                .arg( x1, 0, 'f', 1 )
                .arg( y1, 0, 'f', 1 )
                .toUtf8();
    }
  }
  return json + "]}";
}

QByteArray pointsText( int count, int first )
{
  QByteArray text;
  QTextStream s( &text );
  for ( int i = 0; i < count; ++i )
    s << ( first + i ) << '\t' << QString::number( 400000 + ( i % 97 ) * 10.5, 'f', 2 ) << '\t'
      << QString::number( 500000 + ( i / 97 ) * 10.25, 'f', 2 ) << '\t' << QString::number( 100 + i * 0.01, 'f', 2 ) << "\tPKT\n";
  s.flush();
  return text;
}

/**
 * A data folder with a template, a map and two point files; a device
 * project "before.vermo" already saved once with the map and the first
 * points; and the arguments of the save under test, which writes the
 * vectors again, adds points and renders more zoom levels.
 */
class CrashSafetyTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
      ImportTemplate t;
      t.positions = { { QStringLiteral( "1" ), QStringLiteral( "5" ), QStringLiteral( "2" ), QStringLiteral( "3" ), QStringLiteral( "4" ) } };
      t.tab = true;
      ASSERT_TRUE( t.save( dir.file( QStringLiteral( "tab.imp" ) ) ) );
      writeFile( dir.file( QStringLiteral( "parcels.geojson" ) ), polygons( 10, 10, 40, 499800, 399800 ) );
      writeFile( dir.file( QStringLiteral( "first.txt" ) ), pointsText( 500, 1 ) );
      writeFile( dir.file( QStringLiteral( "more.txt" ) ), pointsText( 3000, 1000 ) );

      before = dir.file( QStringLiteral( "before.vermo" ) );
      ASSERT_EQ( runProgram( cli, { "new", before }, dir.path() ).status, 0 );
      const ProgramRun first = runProgram( cli, { "save", before, "--epsg", "2180", "--layer", dir.file( "parcels.geojson" ), "--import",
                                       dir.file( "first.txt" ), "--template", "tab", "--tiles", "12-14" },
                                dir.path() );
      ASSERT_EQ( first.status, 0 ) << first.err.toStdString();

      // The map comes back from the project with its stored style: a layer
      // added now would get a random colour, and its tiles could never
      // match those of another run.
      saveArgs = QStringList { "save", "", "--import", dir.file( "more.txt" ), "--template", "tab", "--tiles", "12-18" };
    }

    //! A fresh copy of the saved project at \a name, and the arguments that save it.
    QStringList prepare( const QString &name, QString &path )
    {
      path = dir.file( name );
      QFile::remove( path );
      QFile::remove( path + QStringLiteral( "-journal" ) );
      EXPECT_TRUE( QFile::copy( before, path ) );
      QStringList args = saveArgs;
      args[1] = path;
      return args;
    }

    TempDataDir dir;
    const QString cli = QStringLiteral( VERMO_CLI );
    QString before;
    QStringList saveArgs;
};

} // namespace

TEST_F( CrashSafetyTest, KilledSaveLeavesTheContentBeforeOrAfter )
{
  const ProjectState start = readProjectState( before );
  ASSERT_EQ( start.integrity, QStringLiteral( "ok" ) );
  ASSERT_EQ( start.points, 500 );
  ASSERT_GT( start.tiles, 0 );

  // The complete run, timed, gives the content after.
  QString path;
  QStringList args = prepare( QStringLiteral( "complete.vermo" ), path );
  QElapsedTimer timer;
  timer.start();
  const ProgramRun complete = runProgram( cli, args, dir.path() );
  const qint64 fullMs = timer.elapsed();
  ASSERT_EQ( complete.status, 0 ) << complete.err.toStdString();
  const ProjectState end = readProjectState( path );
  ASSERT_EQ( end.integrity, QStringLiteral( "ok" ) );
  ASSERT_EQ( end.points, 3500 );
  ASSERT_GT( end.tiles, start.tiles );
  ASSERT_NE( end.digest, start.digest );

  const int kills = qEnvironmentVariableIntValue( "VERMO_CRASH_KILLS" ) > 0 ? qEnvironmentVariableIntValue( "VERMO_CRASH_KILLS" ) : 50;
  QRandomGenerator random( 20261215 );
  int sawBefore = 0;
  int sawAfter = 0;
  int hotJournals = 0;
  for ( int i = 0; i < kills; ++i )
  {
    args = prepare( QStringLiteral( "killed.vermo" ), path );
    // Most moments fall inside the run's transaction; a few before it starts
    // and after it ends.
    const int delay = static_cast<int>( random.bounded( static_cast<quint32>( fullMs * 11 / 10 + 1 ) ) );
    QProcess p;
    p.setProcessEnvironment( cliEnvironment( dir.path() ) );
    p.start( cli, args );
    ASSERT_TRUE( p.waitForStarted() );
    if ( !p.waitForFinished( delay ) )
    {
      p.kill();
      p.waitForFinished();
    }

    if ( hasHotJournal( path ) )
      ++hotJournals;
    SCOPED_TRACE( QStringLiteral( "kill %1 after %2 ms of %3" ).arg( i ).arg( delay ).arg( fullMs ).toStdString() );
    // The program's own Open comes first: it must roll a hot journal back
    // and read the points, as a surveyor reopening after a crash would.
    {
      SqliteDb db;
      PointsTable points;
      points.recreate();
      try
      {
        DeviceProject::openForReading( path, db );
        open_points( db, false, points );
      }
      catch ( const ProjectError &e )
      {
        FAIL() << e.message().toStdString();
      }
      EXPECT_TRUE( points.count() == start.points || points.count() == end.points ) << points.count();
    }
    EXPECT_FALSE( hasHotJournal( path ) );
    const ProjectState s = readProjectState( path );
    ASSERT_EQ( s.integrity, QStringLiteral( "ok" ) );
    if ( s.digest == start.digest )
    {
      EXPECT_EQ( s.ttkgp, start.ttkgp );
      ++sawBefore;
    }
    else
    {
      ASSERT_EQ( s.digest, end.digest ) << "points " << s.points << ", tiles " << s.tiles << ", lines " << s.lines;
      EXPECT_TRUE( s.ttkgp.contains( QStringLiteral( "parcels" ) ) );
      ++sawAfter;
    }
  }
  std::printf( "%d kills: %d left the content before, %d the content after, %d a journal to roll back "
               "(complete run %lld ms)\n",
               kills, sawBefore, sawAfter, hotJournals, static_cast<long long>( fullMs ) );
  EXPECT_GT( sawBefore, 0 );
}

TEST_F( CrashSafetyTest, FullDiskGivesAClearErrorAndLeavesTheFileAsItWas )
{
  const ProjectState start = readProjectState( before );
  ASSERT_EQ( start.integrity, QStringLiteral( "ok" ) );
  const qint64 size = QFileInfo( before ).size();

  // A file-size limit stands for a full disk: with SIGXFSZ ignored (which
  // survives exec), a write beyond it fails with EFBIG as on a full disk.
  for ( const qint64 limit : { size, size + 64 * 1024, size + 512 * 1024 } )
  {
    SCOPED_TRACE( QStringLiteral( "limit %1 bytes, file %2 bytes" ).arg( limit ).arg( size ).toStdString() );
    QString path;
    const QStringList args = prepare( QStringLiteral( "full.vermo" ), path );
    QStringList shell = { "-c", "trap '' XFSZ; exec prlimit --fsize=\"$0\" -- \"$@\"", QString::number( limit ), cli };
    shell << args;
    const ProgramRun r = runProgram( QStringLiteral( "/bin/sh" ), shell, dir.path() );
    EXPECT_FALSE( r.crashed );
    EXPECT_EQ( r.status, 1 ) << r.err.toStdString();
    EXPECT_FALSE( r.err.trimmed().isEmpty() );

    const ProjectState s = readProjectState( path );
    EXPECT_EQ( s.integrity, QStringLiteral( "ok" ) );
    EXPECT_EQ( s.digest, start.digest );
    EXPECT_EQ( s.ttkgp, start.ttkgp );
  }
}
