/*
 * Keeps the file as a list of lines without line ends and works on it by line index. findSection()
 * and findKey() locate a header and a key line by case-insensitive scans, and every read and write
 * goes through them. Writes edit mLines and then call changed(), which saves at once unless
 * deferred. save() joins the lines with the line end detected on reading and writes through
 * QSaveFile, so the file is replaced only once the whole text has been written.
 */
#include "base/IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QTextCodec>

namespace vermo {

namespace {

bool isSectionLine( const QString &trimmed )
{
  return trimmed.startsWith( '[' );
}

QString sectionName( const QString &trimmed )
{
  const int close = trimmed.indexOf( ']' );
  // Without a closing bracket the rest of the line is the name: "[Folders" gives "Folders".
  return ( close < 0 ? trimmed.mid( 1 ) : trimmed.mid( 1, close - 1 ) ).trimmed();
}

// Key part of a "key=value" line, or a null string for any other line.
QString keyOf( const QString &line )
{
  const int eq = line.indexOf( '=' );
  if ( eq < 0 )
    return QString();
  return line.left( eq ).trimmed();
}

QString valueOf( const QString &line )
{
  // Everything after the first '=' is the value, so a value may itself contain '='.
  QString v = line.mid( line.indexOf( '=' ) + 1 ).trimmed();
  // The profile functions drop one pair of matching quotes around a value.
  if ( v.size() >= 2 && ( v.front() == '"' || v.front() == '\'' ) && v.back() == v.front() )
    v = v.mid( 1, v.size() - 2 );
  return v;
}

} // namespace

IniFile::IniFile( const QString &path )
  : mPath( path )
{
  QFile f( path );
  if ( !f.open( QIODevice::ReadOnly ) )
    return;
  QByteArray bytes = f.readAll();
  // A UTF-8 byte order mark is dropped so that it does not become part of the first line.
  if ( bytes.startsWith( "\xEF\xBB\xBF" ) )
    bytes.remove( 0, 3 );
  QTextCodec::ConverterState state;
  QString text = QTextCodec::codecForName( "UTF-8" )->toUnicode( bytes.constData(), bytes.size(), &state );
  // Bytes that are not valid UTF-8 make the whole file be decoded as Windows-1250 instead.
  if ( state.invalidChars > 0 )
    text = QTextCodec::codecForName( "Windows-1250" )->toUnicode( bytes );
  // Line ends are taken as LF only when the file has LF and no CR LF; a new or empty file keeps
  // the CR LF default.
  if ( !text.contains( QLatin1String( "\r\n" ) ) && text.contains( '\n' ) )
    mEol = QStringLiteral( "\n" );
  const bool endsWithEol = text.isEmpty() || text.endsWith( '\n' );
  text.replace( QLatin1String( "\r\n" ), QLatin1String( "\n" ) );
  // Example: "a\r\nb\r\n" becomes "a\nb\n", splits into a, b and an empty piece, and the empty
  // piece is then removed.
  mLines = text.split( '\n' );
  if ( endsWithEol && !mLines.isEmpty() )
    mLines.removeLast(); // the empty piece after the final line end
}

int IniFile::findSection( const QString &section ) const
{
  for ( int i = 0; i < mLines.size(); ++i )
  {
    const QString t = mLines.at( i ).trimmed();
    if ( isSectionLine( t ) && sectionName( t ).compare( section, Qt::CaseInsensitive ) == 0 )
      return i;
  }
  return -1;
}

int IniFile::findKey( int sectionLine, const QString &key ) const
{
  for ( int i = sectionLine + 1; i < mLines.size(); ++i )
  {
    const QString t = mLines.at( i ).trimmed();
    // A key search ends at the next section header, and lines starting with ';' are comments that
    // never match.
    if ( isSectionLine( t ) )
      break;
    if ( t.startsWith( ';' ) )
      continue;
    const QString k = keyOf( t );
    if ( !k.isNull() && k.compare( key, Qt::CaseInsensitive ) == 0 )
      return i;
  }
  return -1;
}

bool IniFile::hasKey( const QString &section, const QString &key ) const
{
  const int s = findSection( section );
  return s >= 0 && findKey( s, key ) >= 0;
}

QString IniFile::readString( const QString &section, const QString &key, const QString &defaultValue ) const
{
  const int s = findSection( section );
  const int k = s < 0 ? -1 : findKey( s, key );
  return k < 0 ? defaultValue : valueOf( mLines.at( k ) );
}

int IniFile::readInt( const QString &section, const QString &key, int defaultValue ) const
{
  bool ok = false;
  const int v = readString( section, key ).toInt( &ok );
  return ok ? v : defaultValue;
}

bool IniFile::writeString( const QString &section, const QString &key, const QString &value )
{
  const QString line = key + '=' + value;
  const int s = findSection( section );
  if ( s < 0 )
  {
    if ( !mLines.isEmpty() && !mLines.last().trimmed().isEmpty() )
      mLines << QString();
    mLines << '[' + section + ']' << line;
    return changed();
  }
  const int k = findKey( s, key );
  if ( k >= 0 )
  {
    // The line keeps the key's spelling as found in the file rather than the case of the key
    // passed in; indentation before it is lost.
    mLines[k] = keyOf( mLines.at( k ).trimmed() ) + '=' + value;
    return changed();
  }
  // After the section's last non-blank line, so blank separators stay between sections.
  int insertAt = s + 1;
  // Example: with the lines [A], x=1, a blank line and [B], a new key goes at index 2, before the
  // blank line.
  for ( int i = s + 1; i < mLines.size(); ++i )
  {
    const QString t = mLines.at( i ).trimmed();
    if ( isSectionLine( t ) )
      break;
    if ( !t.isEmpty() )
      insertAt = i + 1;
  }
  mLines.insert( insertAt, line );
  return changed();
}

bool IniFile::changed()
{
  // While deferred, nothing is written and true is returned; the lines reach the file only through
  // flush().
  return mDeferred || save();
}

bool IniFile::save()
{
  // The text always ends with a line end, matching the final empty piece dropped when reading.
  const QString text = mLines.join( mEol ) + mEol;
  QSaveFile f( mPath );
  if ( !f.open( QIODevice::WriteOnly ) || f.write( text.toUtf8() ) < 0 || !f.commit() )
  {
    mError = f.errorString();
    return false;
  }
  return true;
}

} // namespace vermo
