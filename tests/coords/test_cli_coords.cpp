// vermo-cli latlon and cs65 as a script sees them: output format, agreement
// with PROJ, the replacement file, and exit status 2 for bad arguments.
#include "TestSupport.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <proj.h>

#include <string>

using vermo::test::CliRun;

namespace {

CliRun cli( const QStringList &args, const QString &dataDir )
{
  return vermo::test::runCli( QStringList { "--data-dir", dataDir } + args );
}

// PROJ's own EPSG transformation, easting/northing in, longitude/latitude out.
void projLatLon( int epsg, double north, double east, double &lat, double &lon )
{
  PJ_CONTEXT *ctx = proj_context_create();
  PJ *raw = proj_create_crs_to_crs( ctx, ( "EPSG:" + std::to_string( epsg ) ).c_str(), "EPSG:4326", nullptr );
  PJ *op = proj_normalize_for_visualization( ctx, raw );
  const PJ_COORD c = proj_trans( op, PJ_FWD, proj_coord( east, north, 0, 0 ) );
  lat = c.lp.phi;
  lon = c.lp.lam;
  proj_destroy( op );
  proj_destroy( raw );
  proj_context_destroy( ctx );
}

TEST( CliCoords, LatlonPrintsSeventeenDigitsThatAgreeWithProj )
{
  QTemporaryDir dir;
  const struct { QStringList args; double north, east; } cases[] = {
    { { "--epsg", "2180", "600000", "400000" }, 600000, 400000 },            // ticked by default
    { { "--epsg", "2180", "--swap", "600000", "400000" }, 600000, 400000 },
    { { "--no-swap", "--epsg", "2180", "600000", "400000" }, 400000, 600000 },
    { { "--epsg", "2177", "5800000.25", "6500000.5" }, 5800000.25, 6500000.5 },
  };
  for ( const auto &c : cases )
  {
    const CliRun r = cli( QStringList { "latlon" } + c.args, dir.path() );
    ASSERT_EQ( r.status, 0 ) << c.args.join( ' ' ).toStdString();
    const QStringList parts = r.outText().trimmed().split( ' ' );
    ASSERT_EQ( parts.size(), 2 ) << r.outText().toStdString();
    double lat = 0, lon = 0;
    projLatLon( c.args.contains( "2177" ) ? 2177 : 2180, c.north, c.east, lat, lon );
    EXPECT_NEAR( parts[0].toDouble(), lat, 1e-9 );
    EXPECT_NEAR( parts[1].toDouble(), lon, 1e-9 );
    EXPECT_EQ( parts[0], QString::number( parts[0].toDouble(), 'g', 17 ) ); // 17 significant digits
  }
  EXPECT_EQ( cli( { "latlon", "--epsg", "2180", "0", "400000" }, dir.path() ).out, QByteArray( "none\n" ) );
  EXPECT_EQ( cli( { "latlon", "--epsg", "3120", "5517488", "-4" }, dir.path() ).out, QByteArray( "none\n" ) );
}

TEST( CliCoords, Cs65EvaluatesWithTheFileOfTheDataFolder )
{
  QTemporaryDir dir;
  CliRun r = cli( { "cs65", "--zone", "1", "--direction", "2", "5517488.53158", "4598889.14168" }, dir.path() );
  EXPECT_EQ( r.status, 0 );
  EXPECT_EQ( r.out, QByteArray( "5517488.4866573252 4598888.7520498261\n" ) );

  vermo::test::writeFile( dir.path() + "/cs65.txt", "1 2 0 0 1.5 -2.5\n" );
  r = cli( { "cs65", "--direction", "2", "--zone", "1", "5517488.53158", "4598889.14168" }, dir.path() );
  const QStringList parts = r.outText().trimmed().split( ' ' );
  ASSERT_EQ( parts.size(), 2 ) << r.outText().toStdString();
  EXPECT_NEAR( parts[0].toDouble(), 5517488.50603 + 1.5, 1e-8 ); // output centre + the file's A[0][0]
  EXPECT_NEAR( parts[1].toDouble(), 4598889.1111 - 2.5, 1e-8 );
  EXPECT_TRUE( r.errLines().isEmpty() );

  // A refused file is reported, and the built-in sets do the work.
  vermo::test::writeFile( dir.path() + "/cs65.txt", "1 2 0 0 1.5\n" );
  r = cli( { "cs65", "--zone", "1", "--direction", "2", "5517488.53158", "4598889.14168" }, dir.path() );
  EXPECT_EQ( r.status, 0 );
  EXPECT_EQ( r.out, QByteArray( "5517488.4866573252 4598888.7520498261\n" ) );
  // Reported once, then the warning that the built-in set is at work.
  ASSERT_EQ( r.errLines().size(), 2 ) << r.errText().toStdString();
  EXPECT_TRUE( r.errLines().at( 0 ).contains( "line 1" ) );
  EXPECT_TRUE( r.errLines().at( 1 ).contains( "warning" ) );
}

// Zone I, both directions, with the terms the program has built in: a set
// named in cs65.txt, so in force from the file, yet the very same numbers.
const char *kZone1Sets =
  "# zone direction i j A B\n"
  "1 2 0 0 -0.0193726745221114 -0.359050173874956\n"
  "1 2 0 1 1.3903661936672 315755.725269754\n"
  "1 2 0 2 0.221740954389177 5.0383261508078\n"
  "1 2 1 0 315755.75275317 -0.168964497118843\n"
  "1 2 1 1 -0.357885906382641 0.207555627840787\n"
  "1 2 2 0 4.58851569648362 0.565668684263799\n"
  "1 1 0 0 0.0193539931273024 0.358936079010725\n"
  "1 1 0 1 -1.38993070640004 315754.558771577\n"
  "1 1 0 2 -0.217974074707465 -5.02315602484321\n"
  "1 1 1 0 315754.537279187 0.168909843307879\n"
  "1 1 1 1 0.350568082511636 -0.190392783225318\n"
  "1 1 2 0 -4.59116269931439 -0.554597346058923\n";

TEST( CliCoords, ApproximateSetsAreWarnedAboutOnStandardErrorOnly )
{
  QTemporaryDir dir;
  const QStringList latlon1 { "latlon", "--epsg", "3120", "5540000", "4630000" };
  const QStringList latlon2 { "latlon", "--epsg", "2172", "5796241", "4559497" };
  const QStringList cs65z1 { "cs65", "--zone", "1", "--direction", "2", "5540000", "4630000" };
  const QStringList cs65z1d1 { "cs65", "--zone", "1", "--direction", "1", "5540000", "4630000" };

  // No cs65.txt: every 1965 zone runs on the built-in sets, and says so in one line.
  QMap<QString, QByteArray> builtInOut;
  for ( const QStringList &args : { latlon1, latlon2, cs65z1, cs65z1d1 } )
  {
    const CliRun r = cli( args, dir.path() );
    ASSERT_EQ( r.status, 0 ) << args.join( ' ' ).toStdString();
    ASSERT_EQ( r.errLines().size(), 1 ) << args.join( ' ' ).toStdString() << r.errText().toStdString();
    EXPECT_TRUE( r.errLines().first().contains( "warning" ) ) << r.errText().toStdString();
    EXPECT_TRUE( r.errLines().first().contains( "cs65.txt" ) ) << r.errText().toStdString();
    EXPECT_EQ( r.out.count( '\n' ), 1 );
    builtInOut[args.join( ' ' )] = r.out;
  }
  // Other systems never warn.
  EXPECT_TRUE( cli( { "latlon", "--epsg", "2180", "600000", "400000" }, dir.path() ).errLines().isEmpty() );

  // Zone I's sets named in cs65.txt: no warning for zone I, the same output
  // (the file holds the same terms); zone II still runs on its built-in set.
  vermo::test::writeFile( dir.path() + "/cs65.txt", kZone1Sets );
  for ( const QStringList &args : { latlon1, cs65z1, cs65z1d1 } )
  {
    const CliRun r = cli( args, dir.path() );
    EXPECT_EQ( r.status, 0 );
    EXPECT_TRUE( r.errLines().isEmpty() ) << args.join( ' ' ).toStdString() << r.errText().toStdString();
    EXPECT_EQ( r.out, builtInOut[args.join( ' ' )] ) << args.join( ' ' ).toStdString();
  }
  const CliRun zone2 = cli( latlon2, dir.path() );
  ASSERT_EQ( zone2.errLines().size(), 1 );
  EXPECT_TRUE( zone2.errLines().first().contains( "zone 2" ) ) << zone2.errText().toStdString();
  EXPECT_EQ( zone2.out, builtInOut[latlon2.join( ' ' )] );
}

TEST( CliCoords, BadArgumentsGiveOneLineAndStatus2 )
{
  QTemporaryDir dir;
  const QStringList cases[] = {
    { "latlon", "600000", "400000" },
    { "latlon", "--epsg", "600000", "400000" },
    { "latlon", "--epsg", "abc", "600000", "400000" },
    { "latlon", "--epsg", "0", "600000", "400000" },
    { "latlon", "--epsg", "999999", "600000", "400000" },
    { "latlon", "--epsg", "2180", "600000" },
    { "latlon", "--epsg", "2180", "1", "2", "3" },
    { "latlon", "--epsg", "2180", "600000,5", "400000" },
    { "latlon", "--epsg", "2180", "nan", "400000" },
    { "latlon", "--epsg", "2180", "--swap", "--no-swap", "1", "2" },
    { "latlon", "--epsg", "2180", "--fast", "1", "2" },
    { "cs65", "--zone", "6", "--direction", "2", "1", "2" },
    { "cs65", "--zone", "1", "--direction", "0", "1", "2" },
    { "cs65", "--zone", "1", "1", "2" },
    { "cs65", "--zone", "1", "--direction", "2", "1" },
    { "cs65", "--zone", "1", "--direction", "2", "x", "2" },
    { "cs65", "--zone", "1", "--zone", "2", "--direction", "2", "1", "2" },
  };
  for ( const QStringList &args : cases )
  {
    const CliRun r = cli( args, dir.path() );
    EXPECT_EQ( r.status, 2 ) << args.join( ' ' ).toStdString();
    EXPECT_TRUE( r.out.isEmpty() ) << args.join( ' ' ).toStdString();
    EXPECT_EQ( r.errLines().size(), 1 ) << args.join( ' ' ).toStdString();
  }
}

// Without X Y, pairs come from standard input, one per line, and each
// answer is the one the single call gives; what the pair can't be read from
// gets an empty line and a numbered message, and the rest still converts.
TEST( CliCoords, StreamsAnswerLineByLineInOrder )
{
  QTemporaryDir dir;
  const auto single = [&]( const QStringList &args ) {
    return cli( args, dir.path() ).outText().trimmed();
  };
  const QString a = single( { "latlon", "--epsg", "2180", "600000", "400000" } );
  const QString b = single( { "latlon", "--epsg", "2180", "600000.5", "400000.25" } );
  const QString c65 = single( { "cs65", "--zone", "1", "--direction", "2", "5517488.53158", "4598889.14168" } );
  ASSERT_FALSE( a.isEmpty() );

  const QByteArray hugeLine( 2 << 20, '7' );
  struct Case
  {
      const char *what;
      QStringList command;
      QByteArray in;
      QString expectedOut;
      QStringList failedLines; // the numbers the messages name
  };
  const Case cases[] = {
    { "separators, extra columns, comments and blank lines",
      { "latlon", "--epsg", "2180" },
      "600000 400000\n# a comment 1 2\n\n   \n600000\t400000\tP1 code\n600000,400000,extra\n600000 , 400000\r\n  600000.5   400000.25\n",
      a + "\n# a comment 1 2\n\n   \n" + a + "\tP1 code\n" + a + ",extra\n" + a + "\n" + b + "\n",
      {} },
    { "bad lines among good ones, the last without a line end",
      { "latlon", "--epsg", "2180" },
      "600000 400000\nabc 400000\n600000\n0 400000\n600000.5 400000.25",
      a + "\n\n\nnone\n" + b + "\n",
      { "2", "3" } },
    { "the unticked box", { "latlon", "--no-swap", "--epsg", "2180" }, "400000 600000\n", a + "\n", {} },
    { "a line too long to hold", { "latlon", "--epsg", "2180" }, hugeLine + "\n600000 400000\n", "\n" + a + "\n", { "1" } },
    { "cs65", { "cs65", "--zone", "1", "--direction", "2" }, "5517488.53158 4598889.14168 P7\nnan 1\n",
      c65 + " P7\n\n", { "2" } },
    { "nothing", { "latlon", "--epsg", "2180" }, "", "", {} },
  };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.what );
    const CliRun r = vermo::test::runCliOnInput( QStringList { "--data-dir", dir.path() } + c.command, c.in );
    EXPECT_EQ( r.outText(), c.expectedOut );
    EXPECT_EQ( r.status, c.failedLines.isEmpty() ? 0 : 1 );
    // (cs65 also warns about its built-in coefficients.)
    const QStringList errors = r.errLines().filter( QStringLiteral( ": line " ) );
    ASSERT_EQ( errors.size(), c.failedLines.size() ) << r.errText().toStdString();
    for ( int i = 0; i < errors.size(); ++i )
      EXPECT_TRUE( errors.at( i ).contains( QStringLiteral( ": line %1: " ).arg( c.failedLines.at( i ) ) ) ) << errors.at( i ).toStdString();
  }
}

// Every command prints its own usage, without running.
TEST( CliCoords, EveryCommandHasItsOwnHelp )
{
  for ( const char *command : { "new", "info", "send", "latlon", "cs65", "preview", "export-points", "save", "export-mbtiles" } )
  {
    const CliRun r = vermo::test::runCli( { command, "--help" } );
    EXPECT_EQ( r.status, 0 ) << command;
    EXPECT_TRUE( r.outText().startsWith( QStringLiteral( "Usage: vermo-cli [--data-dir DIR] %1" ).arg( command ) ) ) << r.outText().toStdString();
    EXPECT_TRUE( r.err.isEmpty() ) << command;
  }
}

} // namespace

// vermo-cli is the quick half of the tool: it must not load the map platform
// or GDAL, whose libraries cost more to load than a cs2cs run takes.
TEST( CliStartUp, TheQuickCommandsLoadNeitherTheMapPlatformNorGdal )
{
#ifndef Q_OS_LINUX
  GTEST_SKIP() << "lists the libraries with ldd";
#endif
  QProcess ldd;
  ldd.start( QStringLiteral( "ldd" ), { vermo::test::cliProgram() } );
  ASSERT_TRUE( ldd.waitForFinished( 60000 ) );
  const QString libraries = QString::fromLocal8Bit( ldd.readAllStandardOutput() );
  ASSERT_TRUE( libraries.contains( QLatin1String( "libproj" ) ) ) << libraries.toStdString();
  for ( const char *heavy : { "libqgis", "libgdal", "libQt5Gui", "libQt5Widgets" } )
    EXPECT_FALSE( libraries.contains( QLatin1String( heavy ) ) ) << heavy;
}

// The commands with a map are run by vermo-cli-map beside vermo-cli: without
// it they fail with a message that names it, and nothing else breaks.
TEST( CliStartUp, AMissingMapProgramIsNamedAndTheQuickCommandsStillRun )
{
  QTemporaryDir dir;
  ASSERT_TRUE( dir.isValid() );
  const QString alone = dir.filePath( QStringLiteral( "vermo-cli" ) );
  ASSERT_TRUE( QFile::copy( vermo::test::cliProgram(), alone ) );
  QFile::setPermissions( alone, QFile::permissions( alone ) | QFileDevice::ExeOwner );
  const QString project = dir.filePath( QStringLiteral( "p.vermo" ) );

  struct Case
  {
      QStringList args;
      int status;
      const char *errorHas;
  };
  const Case cases[] = {
    { { "new", project }, 0, nullptr },
    { { "latlon", "--epsg", "2180", "500000", "500000" }, 0, nullptr },
    { { "save", project, "--no-vectors" }, 1, "vermo-cli-map" },
    { { "export-mbtiles", project, dir.filePath( "t.mbtiles" ) }, 1, "vermo-cli-map" },
    { { "preview", dir.filePath( "points.xlsx" ), "--template", "none" }, 1, "vermo-cli-map" },
  };
  for ( const Case &c : cases )
  {
    QProcess run;
    run.setProcessEnvironment( QProcessEnvironment::systemEnvironment() );
    run.start( alone, QStringList { "--data-dir", dir.path() } + c.args );
    ASSERT_TRUE( run.waitForFinished( 60000 ) ) << c.args.join( ' ' ).toStdString();
    const QString err = QString::fromLocal8Bit( run.readAllStandardError() );
    EXPECT_EQ( run.exitCode(), c.status ) << c.args.join( ' ' ).toStdString() << ": " << err.toStdString();
    if ( c.errorHas )
      EXPECT_TRUE( err.startsWith( QLatin1String( "vermo-cli: can't start " ) ) && err.contains( c.errorHas ) )
        << err.toStdString();
  }
}
