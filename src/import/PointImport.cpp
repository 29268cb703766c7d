/*
 * Reads point files through a template and appends their points to the points table.
 * readPointFiles reads every file in turn into PointRow values and reports progress as bytes over
 * all the files; the report can stop it. It then numbers the rows in reading order and sorts them
 * in the table's key order. appendReadPoints merges them into the table in one load and collects
 * the points without coordinates. importPointFiles runs both steps without a report.
 */
#include "import/PointImport.h"

#include "import/ImportTemplate.h"
#include "import/PointFileReader.h"
#include "project/PointsTable.h"
#include "base/Translation.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace vermo {

namespace {
// How many cut points a warning names.
constexpr int kCutListed = 10;
} // namespace

QString ImportOutcome::cutWarning() const
{
  if ( cutCount == 0 )
    return QString();
  QString list = cutNumbers.join( QStringLiteral( ", " ) );
  // cutNumbers holds at most kCutListed numbers while cutCount counts every cut point, so 12 cut
  // points list 10 followed by ", ...".
  if ( cutCount > cutNumbers.size() )
    list += QStringLiteral( ", ..." );
  return gt( "%1 point(s) had a number or code longer than %2 characters, cut to %2: %3" )
    .arg( cutCount )
    .arg( ImportRow::kTextWidth )
    .arg( list );
}

QString ImportOutcome::noCoordinatesWarning() const
{
  if ( withoutCoordinates.isEmpty() )
    return QString();
  return gt( "%1 imported point(s) have no coordinates" ).arg( withoutCoordinates.size() );
}

namespace {
// Thrown by a report that stops the reading; no std::exception, so that
// only readPointFiles() catches it.
struct ReadingStopped
{
};
} // namespace

std::optional<ReadPoints> readPointFiles( const QStringList &files, const ImportTemplate &tmpl, const ImportReport &report )
{
  ReadPoints read;
  ImportOutcome &outcome = read.outcome;
  qint64 total = 0;
  for ( const QString &file : files )
    total += std::max<qint64>( 0, QFileInfo( file ).size() );
  qint64 filesDone = 0;
  try
  {
    for ( const QString &file : files )
    {
      const qint64 size = std::max<qint64>( 0, QFileInfo( file ).size() );
      PointFileReader::Report fileReport;
      if ( report )
      {
        fileReport = [&]( qint64 done, qint64 of ) {
          // This scales the reader's position (bytes of a text file, rows of a sheet) onto the
          // file's byte size: row 50 of 200 in a 1000-byte file gives 250. It is then added to the
          // bytes of the files already done.
          const qint64 bytes = of > 0 ? static_cast<qint64>( static_cast<double>( size ) * done / of ) : 0;
          if ( !report( filesDone + std::min( bytes, size ), total ) )
            throw ReadingStopped();
        };
      }
      try
      {
        const auto result = PointFileReader::read( file, tmpl, [&]( const ImportRow &r ) {
          PointRow p;
          // A null text becomes an empty one, so no PointRow holds a null string.
          p.nr = r.number.isNull() ? QString( "" ) : r.number;
          p.code = r.code.isNull() ? QString( "" ) : r.code;
          p.x = r.x;
          p.y = r.y;
          p.h = r.h;
          // The post-increment counts every cut row but lists only the first kCutListed.
          if ( r.cut && outcome.cutCount++ < kCutListed )
            outcome.cutNumbers << p.nr;
          read.rows.push_back( std::move( p ) );
        }, fileReport );
        if ( result == PointFileReader::Result::Unreadable )
          outcome.unreadableFiles << file;
      }
      catch ( const PointFileError &e )
      {
        outcome.error = e.message();
        outcome.failedFile = file;
        // A broken file ends the reading. Rows from earlier files, and those of this file read
        // before the break, stay in read.rows.
        break;
      }
      catch ( const std::exception &e ) // memory running out on a runaway file
      {
        outcome.error = QString::fromUtf8( e.what() );
        outcome.failedFile = file;
        break;
      }
      filesDone += size;
      if ( report && !report( filesDone, total ) )
        return std::nullopt;
    }
  }
  catch ( const ReadingStopped & )
  {
    return std::nullopt;
  }
  // Keyed and sorted here, off the table's thread: the table only merges them in.
  qint64 place = 0;
  for ( PointRow &row : read.rows )
  {
    PointsTable::prepare( row );
    // Ids are 1-based places in reading order, given before the sort, so appendReadPoints can turn
    // them into table ids.
    row.id = ++place;
  }
  std::sort( read.rows.begin(), read.rows.end(), PointsTable::inKeyOrder );
  return read;
}

ImportOutcome appendReadPoints( ReadPoints read, PointsTable &points )
{
  ImportOutcome outcome = std::move( read.outcome );
  if ( !points.exists() )
  {
    outcome.error = gt( "No project is open." );
    return outcome;
  }
  QList<qint64> withoutCoordinates;
  const qint64 firstId = points.nextId();
  for ( const PointRow &p : read.rows )
  {
    // A point counts as placed only with both X and Y, and not both zero; 0,0 counts as no
    // coordinates.
    const bool placed = p.x && p.y && !( *p.x == 0 && *p.y == 0 );
    if ( !placed )
      withoutCoordinates << firstId - 1 + p.id;
  }
  std::sort( withoutCoordinates.begin(), withoutCoordinates.end() );
  const int count = static_cast<int>( read.rows.size() );
  try
  {
    points.appendSortedLoad( std::move( read.rows ) );
  }
  catch ( const std::exception &e ) // SqliteError, or memory running out
  {
    // The load was taken back whole: the table is as it was.
    outcome.error = QString::fromUtf8( e.what() );
    return outcome;
  }
  outcome.added = count;
  outcome.withoutCoordinates = std::move( withoutCoordinates );
  return outcome;
}

ImportTemplate importTemplateNamed( const QString &name )
{
  const QString path = templateFilePath( name );
  // A name that yields no path is loaded through ImportTemplate::load with an empty path.
  return path.isEmpty() ? ImportTemplate::load( QString() ) : ImportTemplate::load( path );
}

ImportOutcome importPointFiles( const QStringList &files, const ImportTemplate &tmpl, PointsTable &points )
{
  // This is checked before reading, so no file is read when no project is open.
  if ( !points.exists() )
  {
    ImportOutcome outcome;
    outcome.error = gt( "No project is open." );
    return outcome;
  }
  // Without a report the reading is never stopped.
  return appendReadPoints( std::move( *readPointFiles( files, tmpl ) ), points );
}

ImportOutcome importPointFiles( const QStringList &files, const QString &templateName, PointsTable &points )
{
  return importPointFiles( files, importTemplateNamed( templateName ), points );
}

} // namespace vermo
