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

using Sets = Cs65Parameters::Sets;
constexpr int Zones = Cs65Parameters::Zones;
constexpr int Directions = Cs65Parameters::Directions;

// One coefficient line of a replacement text.
struct CoefficientLine
{
    int zone = 0;
    int direction = 0;
    int i = 0;
    int j = 0;
    long double a = 0;
    long double b = 0;
};

// Reads the six fields of \a line into \a c; the reason the line is bad, or an empty text.
QString readCoefficientLine( const QString &line, CoefficientLine &c )
{
  static const QRegularExpression separators( QStringLiteral( "[\\s,;]+" ) );
  const QStringList f = line.split( separators, Qt::SkipEmptyParts );
  if ( f.size() != 6 || !parseInt( f[0], c.zone ) || !parseInt( f[1], c.direction ) || !parseInt( f[2], c.i )
       || !parseInt( f[3], c.j ) )
    return gt( "expected zone, direction, i, j, A, B" );
  for ( int k : { 4, 5 } )
  {
    long double &value = k == 4 ? c.a : c.b;
    if ( !parseLongDouble( f[k], value ) || !usableCoefficient( value ) )
      return gt( "the coefficient %1 is not a usable number" ).arg( f[k] );
  }
  if ( c.zone < 1 || c.zone > Zones )
    return gt( "the zone must be 1 to 5" );
  if ( c.direction < 1 || c.direction > Directions )
    return gt( "the direction must be 1 or 2" );
  return QString();
}

// A replacement text under way: a copy of the caller's sets (on the heap: a
// set table is about 90 kB) that takes the text's lines one by one, so that
// a refused text leaves the caller's sets untouched.
struct Replacement
{
    explicit Replacement( const Sets &from )
      : sets( from )
    {}

    // Puts the coefficient of line \a lineNo into its set; the reason when it can't.
    QString add( const CoefficientLine &c, int lineNo )
    {
      Cs65Set &set = sets.set[c.zone - 1][c.direction - 1];
      if ( c.i < 0 || c.j < 0 || c.i + c.j > set.n )
        return gt( "i and j must be 0 or more with i + j at most %1" ).arg( set.n );
      bool &seen = given[c.zone - 1][c.direction - 1][c.i][c.j];
      if ( seen )
        return gt( "this coefficient is given twice" );
      if ( !named[c.zone - 1][c.direction - 1] )
      {
        // The first line of a set replaces the whole triangle.
        named[c.zone - 1][c.direction - 1] = true;
        firstLine[c.zone - 1][c.direction - 1] = lineNo;
        for ( auto &row : set.A )
          for ( long double &v : row )
            v = 0;
        for ( auto &row : set.B )
          for ( long double &v : row )
            v = 0;
      }
      seen = true;
      set.A[c.i][c.j] = c.a;
      set.B[c.i][c.j] = c.b;
      return QString();
    }

    // The first set the text named that gives no finite coordinates, as an
    // error naming its first line; an empty text when there is none.
    QString unusableSet() const
    {
      for ( int z = 0; z < Zones; ++z )
        for ( int d = 0; d < Directions; ++d )
          if ( named[z][d] && !finiteOverZone( sets.set[z][d] ) )
            return lineError( firstLine[z][d],
                              gt( "the set of zone %1, direction %2 gives no finite coordinates" ).arg( z + 1 ).arg( d + 1 ) );
      return QString();
    }

    Sets sets;
    bool named[Zones][Directions] = {};
    int firstLine[Zones][Directions] = {};
    // Which terms of a named set the text has given already, to catch a term given twice.
    bool given[Zones][Directions][Cs65Set::MaxDegree + 1][Cs65Set::MaxDegree + 1] = {};
};

bool applyText( const QByteArray &text, Sets &sets, QString *error, bool ( *namedOut )[Directions] )
{
  const auto replacement = std::make_unique<Replacement>( sets );
  const QList<QByteArray> lines = text.split( '\n' );
  for ( int n = 0; n < lines.size(); ++n )
  {
    const QString line = QString::fromUtf8( lines.at( n ) ).trimmed();
    if ( line.isEmpty() || line.startsWith( '#' ) )
      continue;
    CoefficientLine c;
    QString reason = readCoefficientLine( line, c );
    if ( reason.isEmpty() )
      reason = replacement->add( c, n + 1 );
    if ( !reason.isEmpty() )
    {
      if ( error )
        *error = lineError( n + 1, reason );
      return false;
    }
  }
  const QString unusable = replacement->unusableSet();
  if ( !unusable.isEmpty() )
  {
    if ( error )
      *error = unusable;
    return false;
  }
  sets = replacement->sets;
  if ( namedOut )
    for ( int z = 0; z < Zones; ++z )
      for ( int d = 0; d < Directions; ++d )
        namedOut[z][d] = replacement->named[z][d];
  return true;
}

bool applyFile( const QString &path, Sets &sets, QString *error, bool ( *namedOut )[Directions] )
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

bool inRange( int zone, int direction ) noexcept
{
  return zone >= 1 && zone <= Zones && direction >= 1 && direction <= Directions;
}

} // namespace

struct Cs65Parameters::Tables
{
    Sets sets;
    SplitSets split;
    bool fromFile[Zones][Directions];
};

std::shared_ptr<const Cs65Parameters::Tables> Cs65Parameters::builtInTables()
{
  // Constant data, shared by every object that holds the built-in sets and never freed.
  static constexpr Tables kTables { kBuiltIn, kBuiltInSplit, {} };
  return std::shared_ptr<const Tables>( std::shared_ptr<const Tables>(), &kTables );
}

Cs65Parameters::Cs65Parameters()
  : mTables( builtInTables() )
{
}

Cs65Parameters::Cs65Parameters( const Sets &sets )
{
  auto tables = std::make_shared<Tables>();
  tables->sets = sets;
  tables->split = splitSets( sets );
  mTables = std::move( tables );
}

const Cs65Parameters::Sets &Cs65Parameters::builtIn()
{
  return builtInTables()->sets;
}

const Cs65Set *Cs65Parameters::inForce( int zone, int direction ) const noexcept
{
  return inRange( zone, direction ) ? &mTables->sets.set[zone - 1][direction - 1] : nullptr;
}

const Cs65SplitSet *Cs65Parameters::splitInForce( int zone, int direction ) const noexcept
{
  return inRange( zone, direction ) ? &mTables->split.set[zone - 1][direction - 1] : nullptr;
}

bool Cs65Parameters::fromFile( int zone, int direction ) const noexcept
{
  return inRange( zone, direction ) && mTables->fromFile[zone - 1][direction - 1];
}

bool Cs65Parameters::applyReplacement( const QByteArray &text, Sets &sets, QString *error )
{
  return applyText( text, sets, error, nullptr );
}

bool Cs65Parameters::applyReplacementFile( const QString &path, Sets &sets, QString *error )
{
  return applyFile( path, sets, error, nullptr );
}

Cs65Parameters::FileState Cs65Parameters::currentState( const QString &path )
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

QString Cs65Parameters::loadFromDataDir()
{
  const QString path = DataDir::file( fileName() );
  mLastRead = currentState( path );
  if ( !QFileInfo::exists( path ) )
  {
    mTables = builtInTables();
    return QString();
  }
  auto tables = std::make_shared<Tables>();
  tables->sets = builtIn();
  QString error;
  if ( !applyFile( path, tables->sets, &error, tables->fromFile ) )
  {
    mTables = builtInTables();
    return gt( "The 1965 zone coefficients were not replaced: %1" ).arg( error );
  }
  tables->split = splitSets( tables->sets );
  mTables = std::move( tables );
  return QString();
}

QString Cs65Parameters::refreshFromDataDir()
{
  if ( mLastRead && *mLastRead == currentState( DataDir::file( fileName() ) ) )
    return QString();
  return loadFromDataDir();
}

QString Cs65Parameters::approximateWarning( int epsg ) const
{
  const int zone = Cs65Polynomial::zoneOf( epsg );
  if ( zone == 0 )
    return QString();
  return approximateWarning( zone, 2 );
}

QString Cs65Parameters::approximateWarning( int zone, int direction ) const
{
  if ( !inRange( zone, direction ) || fromFile( zone, direction ) )
    return QString();
  return gt( "1965 zone %1 runs on approximate built-in coefficients (decimetres off near the centre, metres at "
             "the edge); put the official set into %2 and check it with vermo-cli cs65" )
    .arg( zone )
    .arg( QDir::toNativeSeparators( DataDir::file( fileName() ) ) );
}

} // namespace vermo
