/*
 * Writes points as tab-separated lines. appendLine puts one point's line into a byte buffer,
 * either as UTF-8 or through a Windows-1250 table built once from the platform codec. writePoints
 * feeds it the rows a visitor hands over and flushes the buffer in 1 MiB blocks into a QSaveFile,
 * committing only at the end. exportPointsCounting and exportPointRows adapt a table or a vector
 * to that visitor. A character the code page can't hold drops the line and cancels the whole file,
 * so the old file stays.
 */
#include "import/PointExport.h"

#include "import/NumberText.h"
#include "project/PointsTable.h"
#include "base/Translation.h"

#include <QHash>
#include <QSaveFile>
#include <QTextCodec>

namespace vermo {

namespace {

void appendNumber( QByteArray &line, const std::optional<double> &value )
{
  // An absent value leaves the field empty; the tabs around it are still written.
  if ( value )
    append_general_number( line, *value );
}

// Windows-1250 as a table from each character above ASCII to its byte, made
// once from the platform's codec. Bytes the code page leaves undefined have
// no character.
class Windows1250Table
{
  public:
    Windows1250Table()
    {
      QTextCodec *codec = QTextCodec::codecForName( "windows-1250" );
      if ( !codec )
        return;
      // Only the high half is mapped, because append passes ASCII through unchanged. A byte that
      // decodes to more than one character, to the replacement character or to ASCII gets no
      // entry, so that character counts as missing.
      for ( int b = 0x80; b <= 0xff; ++b )
      {
        const char byte = static_cast<char>( b );
        const QString c = codec->toUnicode( &byte, 1 );
        if ( c.size() == 1 && c.at( 0 ) != QChar::ReplacementCharacter && c.at( 0 ).unicode() >= 0x80 )
          mBytes.insert( c.at( 0 ).unicode(), byte );
      }
    }

    //! Appends \a text; false at the first character without a byte, which goes to \a missing.
    bool append( QByteArray &out, const QString &text, uint &missing ) const
    {
      for ( int i = 0; i < text.size(); ++i )
      {
        const QChar c = text.at( i );
        if ( c.unicode() < 0x80 )
        {
          out += static_cast<char>( c.unicode() );
          continue;
        }
        const auto it = mBytes.constFind( c.unicode() );
        if ( it == mBytes.constEnd() )
        {
          // A surrogate pair is reported as its whole code point, so the message can show the real
          // character; a lone surrogate reports its own unit.
          missing = c.isHighSurrogate() && i + 1 < text.size() && text.at( i + 1 ).isLowSurrogate()
                      ? QChar::surrogateToUcs4( c, text.at( i + 1 ) )
                      : c.unicode();
          return false;
        }
        out += *it;
      }
      return true;
    }

  private:
    QHash<ushort, char> mBytes;
};

const Windows1250Table &windows1250()
{
  // A function-local static is built on first use, once, even when several threads get here.
  static const Windows1250Table table;
  return table;
}

bool appendText( QByteArray &out, const QString &text, TextEncoding encoding, uint &missing )
{
  if ( encoding == TextEncoding::Utf8 )
  {
    out += text.toUtf8();
    return true;
  }
  return windows1250().append( out, text, missing );
}

bool appendLine( QByteArray &out, const PointRow &row, TextEncoding encoding, QString *refused )
{
  const int start = out.size();
  uint missing = 0;
  // The coordinate fields are still appended after a failed number; the whole line is cut away
  // afterwards anyway.
  bool ok = appendText( out, row.nr, encoding, missing );
  out += '\t';
  appendNumber( out, row.x );
  out += '\t';
  appendNumber( out, row.y );
  out += '\t';
  appendNumber( out, row.h );
  out += '\t';
  // With ok already false the code is not encoded, so missing keeps the number's character.
  ok = ok && appendText( out, row.code, encoding, missing );
  out += row.tg ? "\tTrue" : "\tFalse";
  if ( ok )
    return true;
  // This cuts the partial line away, so the buffer holds only whole lines.
  out.truncate( start );
  if ( refused )
    *refused = gt( "Point %1 holds the character \"%2\" (U+%3), which Windows-1250 can't hold; nothing was written. "
                   "Export as UTF-8, or change the point." )
                 .arg( row.nr, QString::fromUcs4( &missing, 1 ),
                       QStringLiteral( "%1" ).arg( missing, 4, 16, QLatin1Char( '0' ) ).toUpper() );
  return false;
}

void appendLine( QByteArray &out, const PointRow &row )
{
  // UTF-8 never refuses a character, so no message is needed.
  appendLine( out, row, TextEncoding::Utf8, nullptr );
}

// Progress is reported every this many points.
constexpr int kProgressStep = 10000;

} // namespace

QString encodingName( TextEncoding encoding )
{
  return encoding == TextEncoding::Windows1250 ? QStringLiteral( "cp1250" ) : QStringLiteral( "utf-8" );
}

bool encodingFromName( const QString &name, TextEncoding &encoding )
{
  // The name is trimmed and lower-cased, so " UTF-8 " matches.
  const QString n = name.trimmed().toLower();
  if ( n == QLatin1String( "utf-8" ) )
    encoding = TextEncoding::Utf8;
  else if ( n == QLatin1String( "cp1250" ) )
    encoding = TextEncoding::Windows1250;
  else
    return false;
  return true;
}

QByteArray exportLine( const PointRow &row )
{
  QByteArray line;
  appendLine( line, row );
  return line;
}

bool exportLine( const PointRow &row, TextEncoding encoding, QByteArray &line, QString *refused )
{
  // The line is cleared first, so after a refusal it is empty.
  line.clear();
  return appendLine( line, row, encoding, refused );
}

namespace {

// Writes the points \a forEach visits, \a total of them; see exportPointRows().
bool writePoints( const std::function<void( const std::function<void( const PointRow & )> & )> &forEach, qint64 total,
                  const QString &path, TextEncoding encoding, QString *error,
                  const std::function<bool( qint64 done, qint64 total )> &report )
{
  // The text goes to a temporary file beside the old one and takes its
  // place only when it is whole.
  QSaveFile file( path );
  if ( !file.open( QIODevice::WriteOnly ) )
  {
    if ( error )
      *error = file.errorString();
    return false;
  }

  // If the report returns false at 0, nothing is written: ok is false and stopped is true.
  bool stopped = report && !report( 0, total );
  QByteArray buffer;
  buffer.reserve( 1 << 20 );
  qint64 done = 0;
  bool ok = !stopped;
  QString refused;
  forEach( [&]( const PointRow &row ) {
    // forEach can't be broken off, so once writing has failed or stopped, every remaining row is
    // skipped here.
    if ( !ok )
      return;
    if ( !appendLine( buffer, row, encoding, &refused ) )
    {
      ok = false;
      return;
    }
    buffer += "\r\n";
    // Flushing at 1 MiB keeps memory bounded; a short write sets ok to false.
    if ( buffer.size() >= ( 1 << 20 ) )
    {
      ok = file.write( buffer ) == buffer.size();
      buffer.clear();
    }
    // With 25000 points the report runs at 10000 and 20000, plus 0 before the loop and 25000 after
    // it.
    if ( ++done % kProgressStep == 0 && report && !report( done, total ) )
      ok = !( stopped = true );
  } );
  if ( ok && !buffer.isEmpty() )
    ok = file.write( buffer ) == buffer.size();
  // commit puts the temporary file in the old one's place. On any failure cancelWriting throws it
  // away, so the old file stays untouched.
  if ( ok )
    ok = file.commit();
  else
    file.cancelWriting();
  // A final report runs after a refusal or a write failure too, but not after a stop, so a caller
  // that stopped is not asked again.
  if ( report && !stopped )
    report( done, total );
  if ( error )
    *error = ok || stopped ? QString() : refused.isEmpty() ? file.errorString() : refused;
  return ok;
}

} // namespace

bool exportPointsCounting( const PointsTable &points, const QString &path, TextEncoding encoding, QString *error,
                           const std::function<void( qint64 done, qint64 total )> &report )
{
  return writePoints( [&points]( const std::function<void( const PointRow & )> &visit ) { points.forEach( visit ); }, points.count(),
                      path, encoding, error,
                      [&report]( qint64 done, qint64 total ) {
                        if ( report )
                          report( done, total );
                        // This report always returns true, so a table export is never stopped.
                        return true;
                      } );
}

bool exportPointRows( const std::vector<PointRow> &rows, const QString &path, TextEncoding encoding, QString *error,
                      const std::function<bool( qint64 done, qint64 total )> &report )
{
  return writePoints(
    [&rows]( const std::function<void( const PointRow & )> &visit ) {
      for ( const PointRow &row : rows )
        visit( row );
    },
    static_cast<qint64>( rows.size() ), path, encoding, error, report );
}

} // namespace vermo
