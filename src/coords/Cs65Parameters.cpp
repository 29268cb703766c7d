#include "coords/Cs65Parameters.h"

#include "base/DataDir.h"
#include "base/Translation.h"
#include "coords/Cs65Polynomial.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace vermo {

namespace {

#include "cs65/zone1_direction1.inc"
#include "cs65/zone1_direction2.inc"
#include "cs65/zone2_direction1.inc"
#include "cs65/zone2_direction2.inc"
#include "cs65/zone3_direction1.inc"
#include "cs65/zone3_direction2.inc"
#include "cs65/zone4_direction1.inc"
#include "cs65/zone4_direction2.inc"
#include "cs65/zone5_direction1.inc"
#include "cs65/zone5_direction2.inc"

template <std::size_t N>
constexpr Cs65Set makeSet( const Cs65Header &h, const Cs65Term ( &terms )[N] )
{
  Cs65Set set {};
  set.n = h.n;
  set.x0 = h.x0;
  set.y0 = h.y0;
  set.s = h.s;
  set.X0 = h.X0;
  set.Y0 = h.Y0;
  for ( const Cs65Term &t : terms )
  {
    // A term outside the triangle would never be read: stop the build instead.
    if ( t.i < 0 || t.j < 0 || t.i + t.j > h.n )
      throw "term outside the triangle i + j <= n";
    set.A[t.i][t.j] = t.a;
    set.B[t.i][t.j] = t.b;
  }
  return set;
}

constexpr Cs65Parameters::Sets makeBuiltIn()
{
  Cs65Parameters::Sets s {};
  s.set[0][0] = makeSet( kZone1Direction1Header, kZone1Direction1Terms );
  s.set[0][1] = makeSet( kZone1Direction2Header, kZone1Direction2Terms );
  s.set[1][0] = makeSet( kZone2Direction1Header, kZone2Direction1Terms );
  s.set[1][1] = makeSet( kZone2Direction2Header, kZone2Direction2Terms );
  s.set[2][0] = makeSet( kZone3Direction1Header, kZone3Direction1Terms );
  s.set[2][1] = makeSet( kZone3Direction2Header, kZone3Direction2Terms );
  s.set[3][0] = makeSet( kZone4Direction1Header, kZone4Direction1Terms );
  s.set[3][1] = makeSet( kZone4Direction2Header, kZone4Direction2Terms );
  s.set[4][0] = makeSet( kZone5Direction1Header, kZone5Direction1Terms );
  s.set[4][1] = makeSet( kZone5Direction2Header, kZone5Direction2Terms );
  return s;
}

constexpr Cs65Parameters::Sets kBuiltIn = makeBuiltIn();

struct SplitSets
{
  Cs65SplitSet set[Cs65Parameters::Zones][Cs65Parameters::Directions];
};

// c as hi + lo with two doubles; false when that sum is not c itself (a value
// beyond the range of a double, or one whose low part is below it).
constexpr bool splitValue( long double c, double ( &out )[2] )
{
  constexpr long double kMax = 1.7976931348623157e308L;
  if ( !( c >= -kMax && c <= kMax ) )
    return false;
  const double hi = static_cast<double>( c );
  const double lo = static_cast<double>( c - hi );
  out[0] = hi;
  out[1] = lo;
  return static_cast<long double>( hi ) + static_cast<long double>( lo ) == c;
}

constexpr Cs65SplitSet splitSet( const Cs65Set &set )
{
  Cs65SplitSet split {};
  split.exact = true;
  for ( int i = 0; i <= set.n; ++i )
    for ( int j = 0; i + j <= set.n; ++j )
      split.exact = splitValue( set.A[i][j], split.A[i][j] ) && splitValue( set.B[i][j], split.B[i][j] ) && split.exact;
  return split;
}

constexpr SplitSets splitSets( const Cs65Parameters::Sets &sets )
{
  SplitSets s {};
  for ( int z = 0; z < Cs65Parameters::Zones; ++z )
    for ( int d = 0; d < Cs65Parameters::Directions; ++d )
      s.set[z][d] = splitSet( sets.set[z][d] );
  return s;
}

// Both constant-initialised, so the evaluator can use them from the first
// call on without a guard.
constexpr SplitSets kBuiltInSplit = splitSets( kBuiltIn );

constexpr bool allExact( const SplitSets &s )
{
  for ( const auto &zone : s.set )
    for ( const Cs65SplitSet &set : zone )
      if ( !set.exact )
        return false;
  return true;
}
static_assert( allExact( kBuiltInSplit ), "every built-in coefficient splits into two doubles" );

Cs65Parameters::Sets sInForce = kBuiltIn;
SplitSets sSplitInForce = kBuiltInSplit;
// Which sets in force cs65.txt gave.
bool sFromFile[Cs65Parameters::Zones][Cs65Parameters::Directions] = {};

// What refreshFromDataDir() last read: the file's path and its state then.
struct FileState
{
  QString path;
  bool exists = false;
  qint64 size = -1;
  QDateTime modified;
  bool operator==( const FileState &o ) const
  {
    return path == o.path && exists == o.exists && size == o.size && modified == o.modified;
  }
};
std::optional<FileState> sLastRead;

FileState currentState( const QString &path )
{
  const QFileInfo info( path );
  FileState state;
  state.path = path;
  state.exists = info.exists();
  if ( state.exists )
  {
    state.size = info.size();
    state.modified = info.lastModified();
  }
  return state;
}

// The official file holds 2,812 short lines; anything far larger is not one.
constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

bool parseInt( const QString &text, int &value )
{
  bool ok = false;
  value = text.toInt( &ok, 10 );
  return ok;
}

// Reads the whole token as a decimal number, independent of the locale. The
// value is rounded to long double directly, as the compiled-in tables are,
// never through a double first.
bool parseLongDouble( const QString &text, long double &value )
{
  std::string s = text.toStdString();
  const char *begin = s.data();
  const char *end = begin + s.size();
  if ( begin != end && *begin == '+' )
    ++begin;
  const auto result = std::from_chars( begin, end, value, std::chars_format::general );
  return result.ec == std::errc() && result.ptr == end;
}

// A coefficient the evaluator can hold: finite, and within what a double holds.
bool usableCoefficient( long double value )
{
  return std::isfinite( value ) && std::fabs( value ) <= std::numeric_limits<double>::max();
}

QString lineError( int line, const QString &reason )
{
  return gt( "line %1: %2" ).arg( line ).arg( reason );
}

// Whether \a set gives finite plane coordinates over its zone: the inputs
// are normalised by the set's scale, so about -1 to 1 covers a zone and
// more. Coefficients that are each finite can still sum past what a double
// holds, which would put every point nowhere.
bool finiteOverZone( const Cs65Set &set )
{
  for ( int a = -4; a <= 4; ++a )
  {
    for ( int b = -4; b <= 4; ++b )
    {
      const long double u = a / 4.0L;
      const long double v = b / 4.0L;
      long double north = set.X0;
      long double east = set.Y0;
      long double pu = 1;
      for ( int i = 0; i <= set.n; ++i )
      {
        long double pv = 1;
        for ( int j = 0; j <= set.n - i; ++j )
        {
          north += pu * pv * set.A[i][j];
          east += pu * pv * set.B[i][j];
          pv *= v;
        }
        pu *= u;
      }
      if ( !std::isfinite( static_cast<double>( north ) ) || !std::isfinite( static_cast<double>( east ) ) )
        return false;
    }
  }
  return true;
}

} // namespace

const Cs65Parameters::Sets &Cs65Parameters::builtIn()
{
  return kBuiltIn;
}

const Cs65Set *Cs65Parameters::inForce( int zone, int direction ) noexcept
{
  if ( zone < 1 || zone > Zones || direction < 1 || direction > Directions )
    return nullptr;
  return &sInForce.set[zone - 1][direction - 1];
}

const Cs65SplitSet *Cs65Parameters::splitInForce( int zone, int direction ) noexcept
{
  if ( zone < 1 || zone > Zones || direction < 1 || direction > Directions )
    return nullptr;
  return &sSplitInForce.set[zone - 1][direction - 1];
}

void Cs65Parameters::install( const Sets &sets )
{
  sInForce = sets;
  sSplitInForce = splitSets( sets );
  for ( auto &zone : sFromFile )
    for ( bool &f : zone )
      f = false;
  // The next refresh reads the data folder again.
  sLastRead.reset();
}

namespace {
bool applyText( const QByteArray &text, Cs65Parameters::Sets &sets, QString *error,
                bool ( *namedOut )[Cs65Parameters::Directions] );
bool applyFile( const QString &path, Cs65Parameters::Sets &sets, QString *error,
                bool ( *namedOut )[Cs65Parameters::Directions] );
} // namespace

bool Cs65Parameters::applyReplacement( const QByteArray &text, Sets &sets, QString *error )
{
  return applyText( text, sets, error, nullptr );
}

bool Cs65Parameters::applyReplacementFile( const QString &path, Sets &sets, QString *error )
{
  return applyFile( path, sets, error, nullptr );
}

namespace {

bool applyText( const QByteArray &text, Cs65Parameters::Sets &sets, QString *error,
                bool ( *namedOut )[Cs65Parameters::Directions] )
{
  using Sets = Cs65Parameters::Sets;
  constexpr int Zones = Cs65Parameters::Zones;
  constexpr int Directions = Cs65Parameters::Directions;

  static const QRegularExpression separators( QStringLiteral( "[\\s,;]+" ) );

  // Work on a copy (on the heap: a set table is about 90 kB) so that a
  // refused file leaves the caller's sets untouched.
  const auto result = std::make_unique<Sets>( sets );
  bool named[Zones][Directions] = {};
  int firstLine[Zones][Directions] = {};
  // Which terms of a named set the file has given already, to catch a term given twice.
  bool given[Zones][Directions][Cs65Set::MaxDegree + 1][Cs65Set::MaxDegree + 1] = {};

  const QList<QByteArray> lines = text.split( '\n' );
  for ( int n = 0; n < lines.size(); ++n )
  {
    const int lineNo = n + 1;
    const QString line = QString::fromUtf8( lines.at( n ) ).trimmed();
    if ( line.isEmpty() || line.startsWith( '#' ) )
      continue;

    const QStringList f = line.split( separators, Qt::SkipEmptyParts );
    int zone = 0, direction = 0, i = 0, j = 0;
    long double a = 0, b = 0;
    if ( f.size() != 6 || !parseInt( f[0], zone ) || !parseInt( f[1], direction ) || !parseInt( f[2], i )
         || !parseInt( f[3], j ) )
    {
      if ( error )
        *error = lineError( lineNo, gt( "expected zone, direction, i, j, A, B" ) );
      return false;
    }
    for ( int k : { 4, 5 } )
    {
      long double &value = k == 4 ? a : b;
      if ( !parseLongDouble( f[k], value ) || !usableCoefficient( value ) )
      {
        if ( error )
          *error = lineError( lineNo, gt( "the coefficient %1 is not a usable number" ).arg( f[k] ) );
        return false;
      }
    }
    if ( zone < 1 || zone > Zones )
    {
      if ( error )
        *error = lineError( lineNo, gt( "the zone must be 1 to 5" ) );
      return false;
    }
    if ( direction < 1 || direction > Directions )
    {
      if ( error )
        *error = lineError( lineNo, gt( "the direction must be 1 or 2" ) );
      return false;
    }
    Cs65Set &set = result->set[zone - 1][direction - 1];
    if ( i < 0 || j < 0 || i + j > set.n )
    {
      if ( error )
        *error = lineError( lineNo, gt( "i and j must be 0 or more with i + j at most %1" ).arg( set.n ) );
      return false;
    }
    if ( given[zone - 1][direction - 1][i][j] )
    {
      if ( error )
        *error = lineError( lineNo, gt( "this coefficient is given twice" ) );
      return false;
    }
    if ( !named[zone - 1][direction - 1] )
    {
      // The first line of a set replaces the whole triangle.
      named[zone - 1][direction - 1] = true;
      firstLine[zone - 1][direction - 1] = lineNo;
      for ( auto &row : set.A )
        for ( long double &c : row )
          c = 0;
      for ( auto &row : set.B )
        for ( long double &c : row )
          c = 0;
    }
    given[zone - 1][direction - 1][i][j] = true;
    set.A[i][j] = a;
    set.B[i][j] = b;
  }
  for ( int z = 0; z < Zones; ++z )
  {
    for ( int d = 0; d < Directions; ++d )
    {
      if ( named[z][d] && !finiteOverZone( result->set[z][d] ) )
      {
        if ( error )
          *error = lineError( firstLine[z][d], gt( "the set of zone %1, direction %2 gives no finite coordinates" )
                                                 .arg( z + 1 )
                                                 .arg( d + 1 ) );
        return false;
      }
    }
  }
  sets = *result;
  if ( namedOut )
    for ( int z = 0; z < Zones; ++z )
      for ( int d = 0; d < Directions; ++d )
        namedOut[z][d] = named[z][d];
  return true;
}

bool applyFile( const QString &path, Cs65Parameters::Sets &sets, QString *error,
                bool ( *namedOut )[Cs65Parameters::Directions] )
{
  QFile f( path );
  if ( !f.open( QIODevice::ReadOnly ) )
  {
    if ( error )
      *error = gt( "Can't read %1: %2" ).arg( QDir::toNativeSeparators( path ), f.errorString() );
    return false;
  }
  if ( f.size() > kMaxFileSize )
  {
    if ( error )
      *error = gt( "%1 is too large to be a coefficient file" ).arg( QDir::toNativeSeparators( path ) );
    return false;
  }
  const QByteArray text = f.read( kMaxFileSize + 1 );
  if ( text.size() > kMaxFileSize )
  {
    if ( error )
      *error = gt( "%1 is too large to be a coefficient file" ).arg( QDir::toNativeSeparators( path ) );
    return false;
  }
  QString reason;
  if ( !applyText( text, sets, &reason, namedOut ) )
  {
    if ( error )
      *error = QStringLiteral( "%1, %2" ).arg( QDir::toNativeSeparators( path ), reason );
    return false;
  }
  return true;
}

} // namespace

QString Cs65Parameters::loadFromDataDir()
{
  const auto sets = std::make_unique<Sets>( kBuiltIn );
  const QString path = DataDir::file( fileName() );
  const FileState state = currentState( path );
  QString error;
  bool named[Zones][Directions] = {};
  if ( QFileInfo::exists( path ) && !applyFile( path, *sets, &error, named ) )
  {
    install( kBuiltIn );
    sLastRead = state;
    return gt( "The 1965 zone coefficients were not replaced: %1" ).arg( error );
  }
  install( *sets );
  sLastRead = state;
  for ( int z = 0; z < Zones; ++z )
    for ( int d = 0; d < Directions; ++d )
      sFromFile[z][d] = named[z][d];
  return QString();
}

QString Cs65Parameters::refreshFromDataDir()
{
  if ( sLastRead && *sLastRead == currentState( DataDir::file( fileName() ) ) )
    return QString();
  return loadFromDataDir();
}

bool Cs65Parameters::fromFile( int zone, int direction ) noexcept
{
  if ( zone < 1 || zone > Zones || direction < 1 || direction > Directions )
    return false;
  return sFromFile[zone - 1][direction - 1];
}

QString Cs65Parameters::approximateWarning( int epsg )
{
  const int zone = Cs65Polynomial::zoneOf( epsg );
  if ( zone == 0 )
    return QString();
  return approximateWarning( zone, 2 );
}

QString Cs65Parameters::approximateWarning( int zone, int direction )
{
  if ( zone < 1 || zone > Zones || direction < 1 || direction > Directions || fromFile( zone, direction ) )
    return QString();
  return gt( "1965 zone %1 runs on approximate built-in coefficients (decimetres off near the centre, metres at "
             "the edge); put the official set into %2 and check it with vermo-cli cs65" )
    .arg( zone )
    .arg( QDir::toNativeSeparators( DataDir::file( fileName() ) ) );
}

} // namespace vermo
