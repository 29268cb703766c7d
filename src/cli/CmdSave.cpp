// vermo-cli save PROJECT [options]: opens the device project as Open does,
// applies the options (system, swap box, imported points, added layers) and
// runs the same Save-project run as the "Save project" dialog.
#include "cli/CliCommand.h"
#include "cli/TerminalProgress.h"
#include "project/DeviceProject.h"
#include "map/MapDocument.h"
#include "import/PointImport.h"
#include "project/PointsTable.h"
#include "base/Progress.h"
#include "app/ProjectLifecycle.h"
#include "base/StderrPrompter.h"
#include "export/SaveRun.h"
#include "base/SqliteDb.h"
#include "app/Workspace.h"
#include "base/DataDir.h"
#include "export/MapExtents.h"
#include "export/WebFetchSettings.h"
#include "map/WebLayers.h"
#include "map/WebSource.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>
#include <exception>
#include <optional>
#include <qgsproject.h>

namespace vermo::cli {

namespace {

const char *kName = "save";

// Messages the shared code would show in a box go to standard error, on one
// line each; there is nobody to answer questions.
class SavePrompter : public StderrPrompter
{
  public:
    bool confirm( const QString &text ) override
    {
      err() << text << Qt::endl;
      return false;
    }
    void information( const QString &text ) override { err() << text.simplified() << Qt::endl; }
    void error( const QString &text ) override { err() << text.simplified() << Qt::endl; }

    // A stored map's layers on the network load only with --allow-network;
    // without it one line names those left out. Nothing is allowed for good.
    bool allowNetworkLayers( const QStringList &layers, const QStringList &, bool &alwaysAllow ) override
    {
      alwaysAllow = false;
      if ( allowNetwork )
        return true;
      err() << "vermo-cli save: left out without --allow-network: " << layers.join( QStringLiteral( "; " ) ).simplified()
            << Qt::endl;
      return false;
    }

    bool allowNetwork = false;
};

struct Arguments
{
    QString project;
    int epsg = 0;
    std::optional<bool> swap;
    QStringList imports;
    QString templateName;
    QStringList layers;
    SaveOptions options;
    bool json = false;
    bool allowNetwork = false; //!< a stored map's layers on the network are loaded
    // Overrides of options.ini [Web] for this run.
    std::optional<int> webTimeout;
    std::optional<int> webTries;
    std::optional<double> webRate;
};

// A --layer that names a web map ("xyz:URL") rather than a file.
bool isWebSpec( const QString &spec )
{
  static const QRegularExpression kinds( QStringLiteral( "^(xyz|wms|wmts):" ), QRegularExpression::CaseInsensitiveOption );
  return kinds.match( spec ).hasMatch();
}

bool parseInt( const QString &text, int &value )
{
  bool ok = false;
  value = text.toInt( &ok );
  return ok;
}

// The arguments in turn; an option's value is the argument after it.
class ArgumentCursor
{
  public:
    explicit ArgumentCursor( const QStringList &args )
      : mArgs( args )
    {}
    bool atEnd() const { return mNext >= mArgs.size(); }
    QString take() { return mArgs.at( mNext++ ); }
    //! The value of the option just taken; false when the arguments end first.
    bool value( QString &out )
    {
      if ( atEnd() )
        return false;
      out = take();
      return true;
    }

  private:
    const QStringList &mArgs;
    int mNext = 0;
};

// Each group of options below reads \a arg (and its value) into \a a. It
// returns the complaint, an empty text when the option is sound, and
// nothing for an option of another group.

// The project's system, swap box, imports and layers.
std::optional<QString> parseContentOption( const QString &arg, ArgumentCursor &cursor, Arguments &a )
{
  QString v;
  if ( arg == QLatin1String( "--epsg" ) )
  {
    if ( !cursor.value( v ) || !parseInt( v, a.epsg ) || a.epsg <= 0 )
      return QStringLiteral( "--epsg needs a positive EPSG code" );
  }
  else if ( arg == QLatin1String( "--swap" ) )
    a.swap = true;
  else if ( arg == QLatin1String( "--no-swap" ) )
    a.swap = false;
  else if ( arg == QLatin1String( "--import" ) )
  {
    if ( !cursor.value( v ) )
      return QStringLiteral( "--import needs a file" );
    a.imports << v;
  }
  else if ( arg == QLatin1String( "--template" ) )
  {
    if ( !cursor.value( a.templateName ) )
      return QStringLiteral( "--template needs a name" );
  }
  else if ( arg == QLatin1String( "--layer" ) )
  {
    if ( !cursor.value( v ) )
      return QStringLiteral( "--layer needs a file" );
    a.layers << v;
  }
  else
    return std::nullopt;
  return QString();
}

// --tiles MIN-MAX.
QString parseTileLevels( ArgumentCursor &cursor, SaveOptions &options )
{
  QString v;
  const QRegularExpressionMatch m = QRegularExpression( QStringLiteral( "^(\\d{1,2})-(\\d{1,2})$" ) )
                                      .match( cursor.value( v ) ? v : QString() );
  if ( !m.hasMatch() )
    return QStringLiteral( "--tiles needs MIN-MAX zoom levels, e.g. 14-17" );
  options.tiles = true;
  options.zoomMin = m.captured( 1 ).toInt();
  options.zoomMax = m.captured( 2 ).toInt();
  if ( options.zoomMin > 18 || options.zoomMax > 21 )
    return QStringLiteral( "--tiles: the levels run from 0 to 18 (MIN) and to 21 (MAX)" );
  return QString();
}

// --extent XMIN,YMIN,XMAX,YMAX.
QString parseExtent( ArgumentCursor &cursor, SaveOptions &options )
{
  QString v;
  const QStringList parts = cursor.value( v ) ? v.split( ',' ) : QStringList();
  double c[4] = {};
  bool ok = parts.size() == 4;
  for ( int k = 0; ok && k < 4; ++k )
  {
    c[k] = parts.at( k ).trimmed().toDouble( &ok );
    ok = ok && std::isfinite( c[k] );
  }
  if ( !ok || c[0] >= c[2] || c[1] >= c[3] )
    return QStringLiteral( "--extent needs XMIN,YMIN,XMAX,YMAX with XMIN < XMAX and YMIN < YMAX" );
  options.wholeMap = false;
  options.visibleExtent = QgsRectangle( c[0], c[1], c[2], c[3] );
  return QString();
}

// The steps of the run and what the tiles cover.
std::optional<QString> parseStepOption( const QString &arg, ArgumentCursor &cursor, SaveOptions &options )
{
  if ( arg == QLatin1String( "--no-points" ) )
    options.points = false;
  else if ( arg == QLatin1String( "--no-vectors" ) )
    options.vectors = false;
  else if ( arg == QLatin1String( "--append-vectors" ) )
    options.keepVectors = true;
  else if ( arg == QLatin1String( "--tiles" ) )
    return parseTileLevels( cursor, options );
  else if ( arg == QLatin1String( "--whole-map" ) )
  {
    options.wholeMap = true;
    options.visibleExtent.reset();
  }
  else if ( arg == QLatin1String( "--extent" ) )
    return parseExtent( cursor, options );
  else if ( arg == QLatin1String( "--jpeg" ) )
    options.format = TileFormat::Jpeg;
  else
    return std::nullopt;
  return QString();
}

// How the web maps are fetched.
std::optional<QString> parseWebOption( const QString &arg, ArgumentCursor &cursor, Arguments &a )
{
  QString v;
  if ( arg == QLatin1String( "--web-timeout" ) || arg == QLatin1String( "--web-tries" ) )
  {
    int n = 0;
    if ( !cursor.value( v ) || !parseInt( v, n ) || n <= 0 )
      return QStringLiteral( "%1 needs a positive whole number" ).arg( arg );
    ( arg == QLatin1String( "--web-timeout" ) ? a.webTimeout : a.webTries ) = n;
  }
  else if ( arg == QLatin1String( "--web-rate" ) )
  {
    bool ok = false;
    const double rate = cursor.value( v ) ? v.toDouble( &ok ) : 0;
    if ( !ok || !( rate > 0 ) || !std::isfinite( rate ) )
      return QStringLiteral( "--web-rate needs a positive number of requests per second" );
    a.webRate = rate;
  }
  else if ( arg == QLatin1String( "--allow-network" ) )
    a.allowNetwork = true;
  else
    return std::nullopt;
  return QString();
}

// Returns an empty string or the complaint about the arguments.
QString parse( const QStringList &args, Arguments &a )
{
  a.options.points = true;
  a.options.vectors = true;
  a.options.tiles = false;
  a.options.wholeMap = true;
  ArgumentCursor cursor( args );
  while ( !cursor.atEnd() )
  {
    const QString arg = cursor.take();
    std::optional<QString> complaint = parseContentOption( arg, cursor, a );
    if ( !complaint )
      complaint = parseStepOption( arg, cursor, a.options );
    if ( !complaint )
      complaint = parseWebOption( arg, cursor, a );
    if ( complaint )
    {
      if ( !complaint->isEmpty() )
        return *complaint;
    }
    else if ( arg == QLatin1String( "--json" ) )
      a.json = true;
    else if ( arg.startsWith( QLatin1String( "--" ) ) )
      return QStringLiteral( "unknown option %1" ).arg( arg );
    else if ( a.project.isEmpty() )
      a.project = arg;
    else
      return QStringLiteral( "more than one project given: %1" ).arg( arg );
  }
  if ( a.project.isEmpty() )
    return QStringLiteral( "expected PROJECT" );
  if ( !a.imports.isEmpty() && a.templateName.isEmpty() )
    return QStringLiteral( "--import needs --template NAME" );
  return QString();
}

// FILE@EPSG: the layer's system given on the command line.
void splitLayer( const QString &spec, QString &file, int &epsg )
{
  const QRegularExpressionMatch m = QRegularExpression( QStringLiteral( "^(.*)@(\\d+)$" ) ).match( spec );
  if ( m.hasMatch() )
  {
    file = m.captured( 1 );
    epsg = m.captured( 2 ).toInt();
  }
  else
  {
    file = spec;
    epsg = 0;
  }
}

// Warnings go to standard error as they come, and into the JSON summary.
class Warnings
{
  public:
    void add( const QString &text )
    {
      if ( text.isEmpty() )
        return;
      err() << "vermo-cli " << kName << ": " << text.simplified() << Qt::endl;
      record( text );
    }
    //! Keeps a warning already printed.
    void record( const QString &text )
    {
      if ( !text.isEmpty() )
        mList << text.simplified();
    }
    const QStringList &list() const { return mList; }

  private:
    QStringList mList;
};

QString outcomeKey( SaveRun::Outcome outcome )
{
  switch ( outcome )
  {
    case SaveRun::Outcome::Done:
      return QStringLiteral( "done" );
    case SaveRun::Outcome::Stopped:
      return QStringLiteral( "stopped" );
    case SaveRun::Outcome::PartlyWritten:
      return QStringLiteral( "partly_written" );
    case SaveRun::Outcome::NothingWritten:
      break;
  }
  return QStringLiteral( "nothing_written" );
}

// The summary for scripts; the keys are documented in the README.
void printJson( const Arguments &a, const SaveRun &run, SaveRun::Outcome outcome, const QStringList &warnings )
{
  const SaveRun::Summary &s = run.summary();
  QJsonValue levelsValue = QJsonValue::Null;
  if ( run.options().tiles )
    levelsValue = QJsonObject { { QStringLiteral( "min" ), run.options().zoomMin }, { QStringLiteral( "max" ), run.options().zoomMax } };
  const QJsonObject summary {
    { QStringLiteral( "project" ), a.project },
    { QStringLiteral( "outcome" ), outcomeKey( outcome ) },
    { QStringLiteral( "error" ), SaveRun::failed( outcome ) ? QJsonValue( run.errorMessage().simplified() ) : QJsonValue::Null },
    { QStringLiteral( "points" ), s.points },
    { QStringLiteral( "segments" ), s.segments },
    { QStringLiteral( "labels" ), s.labels },
    { QStringLiteral( "tiles" ), s.tiles },
    { QStringLiteral( "levels" ), levelsValue },
    { QStringLiteral( "map_project" ), SaveRun::mapProjectPath( a.project ) },
    { QStringLiteral( "warnings" ), QJsonArray::fromStringList( warnings ) },
  };
  out() << QString::fromUtf8( QJsonDocument( summary ).toJson( QJsonDocument::Compact ) ) << Qt::endl;
}

// Each step below ends the command with the exit status it returns, or
// lets it go on with nothing.

// Opens the project as Open does; its warnings go to standard error.
std::optional<int> openProject( const Arguments &a, ProjectLifecycle &lifecycle, Warnings &warnings )
{
  if ( !lifecycle.open( a.project ) )
    return failed( kName, lifecycle.lastError().simplified() );
  for ( const QString &warning : lifecycle.warnings() )
  {
    err() << warning.simplified() << Qt::endl;
    warnings.record( warning );
  }
  return std::nullopt;
}

// The points of every --import file appended through the template.
std::optional<int> importPoints( const Arguments &a, Workspace &ws, Warnings &warnings )
{
  if ( a.imports.isEmpty() )
    return std::nullopt;
  const ImportOutcome imported = importPointFiles( a.imports, a.templateName, ws.points() );
  for ( const QString &file : imported.unreadableFiles )
  {
    err() << file << ": " << QStringLiteral( "Can't open file." ) << Qt::endl;
    warnings.record( file + QStringLiteral( ": Can't open file." ) );
  }
  if ( !imported.error.isEmpty() )
    return failed( kName, imported.failedFile + QStringLiteral( ": " ) + imported.error.simplified() );
  if ( imported.cutCount > 0 )
    err() << "vermo-cli " << kName << ": " << imported.cutWarning() << Qt::endl;
  return std::nullopt;
}

// The --layer maps: web maps given here are the user's own (no question)
// and go below the files.
std::optional<int> addLayers( const Arguments &a, MapDocument &map )
{
  for ( const QString &spec : qAsConst( a.layers ) )
  {
    if ( !isWebSpec( spec ) )
      continue;
    QString error;
    const std::optional<WebSource> source = WebSource::fromSpec( spec, &error );
    if ( !source )
      return badArguments( kName, error );
    if ( !WebLayers::add( map, *source, QString(), &error ) )
      return failed( kName, error );
  }
  for ( const QString &spec : qAsConst( a.layers ) )
  {
    if ( isWebSpec( spec ) )
      continue;
    QString file;
    int epsg = 0;
    splitLayer( spec, file, epsg );
    if ( epsg != 0 )
      map.setCrsChooser( [epsg]( int, const QString & ) { return epsg; } );
    else
      map.setCrsChooser( nullptr );
    const MapDocument::AddStatus status = map.add_layer( file );
    map.setCrsChooser( nullptr );
    if ( status == MapDocument::AddStatus::Skipped )
      return failed( kName, QStringLiteral( "%1: not a layer file" ).arg( file ) );
    if ( status != MapDocument::AddStatus::Added )
      return failed( kName, QStringLiteral( "%1: can't add the layer" ).arg( file ) );
  }
  return std::nullopt;
}

// The options.ini [Web] settings with this run's overrides.
WebFetchSettings webSettings( const Arguments &a )
{
  WebFetchSettings web = WebFetchSettings::fromOptions( DataDir::file( QStringLiteral( "options.ini" ) ) );
  if ( a.webTimeout )
    web.timeoutSeconds = *a.webTimeout;
  if ( a.webTries )
    web.tries = *a.webTries;
  if ( a.webRate )
    web.requestsPerSecond = *a.webRate;
  return web;
}

// The outcome of the run as a script reads it; the exit status.
int report( const Arguments &a, const SaveRun &run, SaveRun::Outcome outcome, bool hasWeb, const Warnings &warnings )
{
  const SaveRun::Summary &s = run.summary();
  const QString webLine = QStringLiteral( "web: %1 requests, %2 from cache, %3 failed" )
                            .arg( s.webRequests )
                            .arg( s.webFromCache )
                            .arg( s.webFailed );
  if ( a.json )
    printJson( a, run, outcome, warnings.list() );
  else if ( hasWeb && a.options.tiles && SaveRun::failed( outcome ) )
    err() << webLine << Qt::endl;
  if ( SaveRun::failed( outcome ) )
  {
    const QString reached = outcome == SaveRun::Outcome::PartlyWritten
                              ? QStringLiteral( "partly written: saved %1; the failed step was taken back whole" )
                                  .arg( run.writtenParts().join( QStringLiteral( ", " ) ) )
                              : QStringLiteral( "nothing was written" );
    return failed( kName, run.errorMessage().simplified() + QStringLiteral( " (" ) + reached + QStringLiteral( ")" ) );
  }

  if ( a.json )
    return 0;
  out() << "points: " << s.points << '\n'
        << "segments: " << s.segments << '\n'
        << "labels: " << s.labels << '\n'
        << "tiles: " << s.tiles << '\n';
  if ( hasWeb && a.options.tiles )
    out() << webLine << '\n';
  out() << "map project: " << SaveRun::mapProjectPath( a.project ) << Qt::endl;
  return 0;
}

} // namespace

int cmdSave( const QStringList &args )
{
  Arguments a;
  const QString complaint = parse( args, a );
  if ( !complaint.isEmpty() )
    return badArguments( kName, complaint );

  SavePrompter prompter;
  prompter.allowNetwork = a.allowNetwork;
  TerminalProgress progress;
  Workspace ws( prompter );

  // Every conversion of the run takes the workspace's 1965 sets.
  Warnings warnings;
  warnings.add( ws.cs65().refreshFromDataDir() );

  ProjectLifecycle lifecycle( ws );
  if ( const std::optional<int> rc = openProject( a, lifecycle, warnings ) )
    return *rc;
  if ( a.epsg != 0 && !ws.map().setEpsg( a.epsg ) )
    return badArguments( kName, QStringLiteral( "unknown coordinate system EPSG:%1" ).arg( a.epsg ) );
  if ( a.swap )
    ws.setSwap( *a.swap );
  if ( const std::optional<int> rc = importPoints( a, ws, warnings ) )
    return *rc;
  if ( const std::optional<int> rc = addLayers( a, ws.map() ) )
    return *rc;

  if ( ws.map().epsg() == 0 )
    return badArguments( kName, QStringLiteral( "the project has no coordinate system: give --epsg CODE" ) );
  const QString approximate = ws.cs65().approximateWarning( ws.map().epsg() );
  warnApproximate( kName, approximate );
  warnings.record( approximate );

  const QgsProject &project = *ws.map().project();
  const bool hasWeb = MapExtents::hasWebLayer( project );
  if ( a.options.tiles && hasWeb && a.options.wholeMap && MapExtents::fullExtent( project, project.crs() ).isNull() )
    return badArguments( kName, QStringLiteral( "the map holds only web maps, which cover no area of their own: "
                                                "give --extent XMIN,YMIN,XMAX,YMAX" ) );
  a.options.web = webSettings( a );

  ws.setProjectPath( a.project );
  SaveRun run( ws.saveInputs(), a.options, prompter );
  SaveRun::Outcome outcome = SaveRun::Outcome::NothingWritten;
  if ( run.prepare() )
    outcome = run.run( progress );
  return report( a, run, outcome, hasWeb, warnings );
}

} // namespace vermo::cli
