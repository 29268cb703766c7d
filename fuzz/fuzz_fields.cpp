// Fuzz target: a line of a point file cut into fields and every field turned
// into a stored text and a number.
//
// Input: byte 0 chooses the delimiter (Tab, space, comma, semicolon, none or
// the next byte) and whether the rest is UTF-8 or Windows-1250; the rest is
// the line. Besides "no crash", the fast splitter must give exactly the
// fields that repeated cut_field gives, and every number must be finite.

#include "base/FieldHelpers.h"
#include "FuzzSupport.h"

#include <QTextCodec>

#include <cmath>
#include <cstdlib>

using namespace vermo;

namespace {

QStringList referenceFields( QString line, QChar delimiter )
{
  QStringList fields;
  if ( delimiter == kNoDelimiter )
  {
    if ( !line.isEmpty() )
      fields << line;
  }
  else
  {
    while ( !line.isEmpty() )
      fields << cut_field( line, delimiter );
  }
  for ( QString &f : fields )
  {
    if ( f.startsWith( QLatin1Char( '"' ) ) )
      f.remove( 0, 1 );
    if ( f.endsWith( QLatin1Char( '"' ) ) )
      f.chop( 1 );
  }
  return fields;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput( const uint8_t *data, size_t size )
{
  if ( size < 1 || size > fuzz::kMaxInput )
    return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;

  QChar delimiter;
  switch ( mode & 7 )
  {
    case 0: delimiter = QChar( 9 ); break;
    case 1: delimiter = QChar( 32 ); break;
    case 2: delimiter = QLatin1Char( ',' ); break;
    case 3: delimiter = QLatin1Char( ';' ); break;
    case 4: delimiter = kNoDelimiter; break;
    default:
      if ( size < 1 )
        return 0;
      delimiter = QChar( static_cast<ushort>( data[0] ) );
      ++data;
      --size;
  }

  const QByteArray bytes( reinterpret_cast<const char *>( data ), static_cast<int>( size ) );
  QString line;
  if ( mode & 8 )
  {
    static QTextCodec *cp1250 = QTextCodec::codecForName( "Windows-1250" );
    line = cp1250 ? cp1250->toUnicode( bytes ) : QString::fromLatin1( bytes );
  }
  else
  {
    line = QString::fromUtf8( bytes );
  }

  const QStringList fields = split_fields( line, delimiter );
  if ( fields != referenceFields( line, delimiter ) )
    std::abort();

  // A reader that asks for the first fields only gets a prefix of them.
  QStringList firstTwo;
  split_fields( line, delimiter, [&firstTwo]( int, const QString &f ) { firstTwo << f; return true; }, 2 );
  if ( firstTwo != fields.mid( 0, 2 ) )
    std::abort();

  for ( const QString &field : fields )
  {
    const QString text = clean_text( field );
    if ( text.contains( QChar( 160 ) ) )
      std::abort();
    const double value = parse_float( field );
    if ( !std::isfinite( value ) )
      std::abort();
    // What the program writes back, it reads back.
    if ( value != 0.0 && parse_float( QString::number( value, 'g', 17 ) ) != value )
      std::abort();
  }
  (void) field_before( line, delimiter );
  (void) trim_spaces( line );
  (void) strip_leading_spaces( line );
  (void) template_delimiter( mode & 16, mode & 32, mode & 64, line.left( 1 ) );
  return 0;
}
