// The 1965-zone polynomial: the evaluator, the built-in sets and the
// replacement file cs65.txt.
#include "coords/Cs65Parameters.h"
#include "TestSupport.h"
#include "coords/Cs65Polynomial.h"
#include "coords/Wgs84Converter.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace vermo;

namespace {

class Cs65 : public ::testing::Test
{
  protected:
    //! The sets the test evaluates with: the built-in ones unless it says otherwise.
    Cs65Parameters cs65;

    static std::unique_ptr<Cs65Parameters::Sets> builtInCopy()
    {
      return std::make_unique<Cs65Parameters::Sets>( Cs65Parameters::builtIn() );
    }
};

struct Centres
{
  int zone;
  long double x0, y0;  // direction 2 input centre (north, east)
};

const Centres kCentres[] = {
  { 1, 5517488.53158L, 4598889.14168L },
  { 2, 5796241.21486L, 4559496.99075L },
  { 3, 5970419.3611L, 3548547.29359L },
  { 4, 5619707.74836L, 3751470.26874L },
  { 5, 908670.18005L, 244104.06678L },
};

TEST( Cs65Zone, CodesOfTheFiveZones )
{
  const struct { int epsg, zone; } cases[] = {
    { 3120, 1 }, { 2172, 2 }, { 2173, 3 }, { 2174, 4 }, { 2175, 5 },
    { 2180, 0 }, { 2176, 0 }, { 2171, 0 }, { 4326, 0 }, { 0, 0 }, { -3120, 0 },
  };
  for ( const auto &c : cases )
    EXPECT_EQ( Cs65Polynomial::zoneOf( c.epsg ), c.zone ) << c.epsg;
}

TEST_F( Cs65, Zone1CentreGivesOutputCentrePlusConstantTerms )
{
  const long double x = 5517488.53158L, y = 4598889.14168L;
  long double xo = 0, yo = 0;
  ASSERT_TRUE( Cs65Polynomial::apply( cs65, x, y, xo, yo, 1, 2 ) );
  EXPECT_NEAR( static_cast<double>( xo - 5517488.486657325L ), 0.0, 1e-9 );
  EXPECT_NEAR( static_cast<double>( yo - 4598888.752049826L ), 0.0, 1e-9 );
  // The same in the double form.
  double xd = 0, yd = 0;
  ASSERT_TRUE( Cs65Polynomial::apply( cs65, 5517488.53158, 4598889.14168, xd, yd, 1, 2 ) );
  EXPECT_NEAR( xd, 5517488.486657325, 1e-8 );
  EXPECT_NEAR( yd, 4598888.752049826, 1e-8 );
}

TEST_F( Cs65, ZonesTwoToFiveMapCentreOntoCentreOneToOne )
{
  for ( const Centres &c : kCentres )
  {
    if ( c.zone == 1 )
      continue;
    const Cs65Set &set = *cs65.inForce( c.zone, 2 );
    for ( const long double dn : { 0.0L, 25000.0L, -80000.0L } )
      for ( const long double de : { 0.0L, -40000.0L, 99000.0L } )
      {
        long double xo = 0, yo = 0;
        ASSERT_TRUE( Cs65Polynomial::apply( cs65, c.x0 + dn, c.y0 + de, xo, yo, c.zone, 2 ) );
        EXPECT_NEAR( static_cast<double>( xo - ( set.X0 + dn ) ), 0.0, 1e-9 ) << c.zone;
        EXPECT_NEAR( static_cast<double>( yo - ( set.Y0 + de ) ), 0.0, 1e-9 ) << c.zone;
      }
  }
}

TEST_F( Cs65, DirectionOneUndoesDirectionTwo )
{
  // Zones 2 to 5 everywhere within 100 km; zone 1 (partial built-in set) near
  // its centre, where the missing higher terms do not reach a millimetre.
  for ( const Centres &c : kCentres )
  {
    const long double reach = c.zone == 1 ? 1000.0L : 100000.0L;
    for ( const long double dn : { -1.0L, -0.5L, 0.0L, 0.7L } )
      for ( const long double de : { -0.7L, 0.0L, 0.4L, 1.0L } )
      {
        const long double x = c.x0 + dn * reach, y = c.y0 + de * reach;
        long double a = 0, b = 0, x2 = 0, y2 = 0;
        ASSERT_TRUE( Cs65Polynomial::apply( cs65, x, y, a, b, c.zone, 2 ) );
        ASSERT_TRUE( Cs65Polynomial::apply( cs65, a, b, x2, y2, c.zone, 1 ) );
        EXPECT_LT( std::fabs( static_cast<double>( x2 - x ) ), 0.003 ) << c.zone << " " << static_cast<double>( dn ) << " " << static_cast<double>( de );
        EXPECT_LT( std::fabs( static_cast<double>( y2 - y ) ), 0.003 ) << c.zone;
      }
  }
}

TEST_F( Cs65, Zone1BuiltInDirectionsUndoEachOtherToTheZonesEdge )
{
  // The built-in zone I sets end at degree 2 in both directions: their round
  // trip stays within centimetres out to 200 km from the centre (lone
  // high-degree terms would put it tens of metres off there).
  const Centres &c = kCentres[0];
  const struct { long double reach, tolerance; } rings[] = { { 100000.0L, 0.006L }, { 200000.0L, 0.025L } };
  for ( const auto &ring : rings )
    for ( int i = -4; i <= 4; ++i )
      for ( int j = -4; j <= 4; ++j )
      {
        const long double x = c.x0 + i * ring.reach / 4, y = c.y0 + j * ring.reach / 4;
        long double a = 0, b = 0, x2 = 0, y2 = 0;
        ASSERT_TRUE( Cs65Polynomial::apply( cs65, x, y, a, b, 1, 2 ) );
        ASSERT_TRUE( Cs65Polynomial::apply( cs65, a, b, x2, y2, 1, 1 ) );
        EXPECT_LT( std::fabs( x2 - x ), ring.tolerance ) << i << " " << j;
        EXPECT_LT( std::fabs( y2 - y ), ring.tolerance ) << i << " " << j;
      }
}

// A set whose value is known in closed form, asymmetric in u and v so that
// an exchange of the indexes shows:
//   A[i][j] = C(16, i) 2^j for i + j = 16   ->  x_out = X0 + (u + 2v)^16
//   B[0][j] = 1 for all j <= 16             ->  y_out = Y0 + (1 - v^17) / (1 - v)
TEST_F( Cs65, EvaluatorMatchesClosedForm )
{
  auto sets = builtInCopy();
  Cs65Set &set = sets->set[0][1];
  for ( auto &row : set.A )
    for ( long double &c : row )
      c = 0;
  for ( auto &row : set.B )
    for ( long double &c : row )
      c = 0;
  long double binom = 1;
  for ( int i = 0; i <= 16; ++i )
  {
    set.A[i][16 - i] = binom * std::ldexp( 1.0L, 16 - i );
    binom = binom * ( 16 - i ) / ( i + 1 );
    set.B[0][i] = 1;
  }
  cs65 = Cs65Parameters( *sets );

  const struct { long double u, v; } cases[] = { { 0.3L, 0.1L }, { -0.2L, 0.35L }, { 0.05L, -0.3L }, { 0, 0 } };
  for ( const auto &c : cases )
  {
    const long double x = set.x0 + c.u / set.s, y = set.y0 + c.v / set.s;
    // u and v as the evaluator forms them, so the check is about the sums only.
    const long double u = ( x - set.x0 ) * set.s, v = ( y - set.y0 ) * set.s;
    long double xo = 0, yo = 0;
    ASSERT_TRUE( Cs65Polynomial::apply( cs65, x, y, xo, yo, 1, 2 ) );
    const long double expectX = set.X0 + std::pow( u + 2 * v, 16.0L );
    const long double expectY = set.Y0 + ( 1 - std::pow( v, 17.0L ) ) / ( 1 - v );
    EXPECT_NEAR( static_cast<double>( xo - expectX ), 0.0, 1e-9 ) << static_cast<double>( c.u );
    EXPECT_NEAR( static_cast<double>( yo - expectY ), 0.0, 1e-9 ) << static_cast<double>( c.v );
  }
}

// A dense set of realistic size, evaluated by nested Horner schemes (j inner,
// then i) as an independent summation order.
TEST_F( Cs65, EvaluatorMatchesHornerOnDenseSet )
{
  auto sets = builtInCopy();
  for ( int zone : { 1, 5 } )
  {
    Cs65Set &set = sets->set[zone - 1][1];
    unsigned seed = 12345u * zone;
    auto next = [&seed]() {
      seed = seed * 1103515245u + 12345u;
      return static_cast<long double>( ( seed >> 8 ) % 20001 ) / 10000.0L - 1.0L;
    };
    for ( int i = 0; i <= set.n; ++i )
      for ( int j = 0; i + j <= set.n; ++j )
      {
        set.A[i][j] = next() * ( i + j == 1 ? 300000 : 10 );
        set.B[i][j] = next() * ( i + j == 1 ? 300000 : 10 );
      }
  }
  cs65 = Cs65Parameters( *sets );

  for ( int zone : { 1, 5 } )
  {
    const Cs65Set &set = sets->set[zone - 1][1];
    for ( const long double d : { -90000.0L, 12345.0L, 70000.0L } )
    {
      const long double x = set.x0 + d, y = set.y0 - 0.6L * d;
      const long double u = ( x - set.x0 ) * set.s, v = ( y - set.y0 ) * set.s;
      long double hx = 0, hy = 0;
      for ( int i = set.n; i >= 0; --i )
      {
        long double rx = 0, ry = 0;
        for ( int j = set.n - i; j >= 0; --j )
        {
          rx = rx * v + set.A[i][j];
          ry = ry * v + set.B[i][j];
        }
        hx = hx * u + rx;
        hy = hy * u + ry;
      }
      long double xo = 0, yo = 0;
      ASSERT_TRUE( Cs65Polynomial::apply( cs65, x, y, xo, yo, zone, 2 ) );
      EXPECT_NEAR( static_cast<double>( xo - ( set.X0 + hx ) ), 0.0, 1e-7 ) << zone;
      EXPECT_NEAR( static_cast<double>( yo - ( set.Y0 + hy ) ), 0.0, 1e-7 ) << zone;
    }
  }
}

// The evaluator keeps the summation order to the last bit, whichever form of
// the coefficients it reads: compared with the plain loop, powers rebuilt for
// every term, all in long double.
TEST_F( Cs65, EvaluatorKeepsTheExactOrderOfTheSums )
{
  auto reference = []( const Cs65Set &set, long double x, long double y, long double &xo, long double &yo ) {
    const long double u = ( x - set.x0 ) * set.s, v = ( y - set.y0 ) * set.s;
    xo = set.X0;
    yo = set.Y0;
    long double pu = 1;
    for ( int i = 0; i <= set.n; ++i )
    {
      long double pv = 1;
      for ( int j = 0; j <= set.n - i; ++j )
      {
        const long double t = pu * pv;
        xo = t * set.A[i][j] + xo;
        yo = t * set.B[i][j] + yo;
        pv = pv * v;
      }
      pu = pu * u;
    }
  };

  auto sets = builtInCopy();
  unsigned seed = 7;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    // Full 64-bit significands: thirds are never exact in a double.
    return ( static_cast<long double>( ( seed >> 8 ) % 20001 ) - 10000.0L ) / 3.0L;
  };
  for ( auto &zone : sets->set )
    for ( Cs65Set &set : zone )
      for ( int i = 0; i <= set.n; ++i )
        for ( int j = 0; i + j <= set.n; ++j )
        {
          set.A[i][j] = next();
          set.B[i][j] = next();
        }
  // Zone 4, direction 1 gets coefficients no pair of doubles can hold.
  sets->set[3][0].A[16][0] = 1e-4000L;
  sets->set[3][0].B[0][3] = 1e400L;
  cs65 = Cs65Parameters( *sets );
  EXPECT_TRUE( cs65.splitInForce( 1, 2 )->exact );
  EXPECT_FALSE( cs65.splitInForce( 4, 1 )->exact );

  for ( int zone = 1; zone <= 5; ++zone )
    for ( int direction = 1; direction <= 2; ++direction )
    {
      const Cs65Set &set = sets->set[zone - 1][direction - 1];
      for ( const long double d : { -120000.0L, -3.5L, 0.0L, 45678.9L } )
      {
        const long double x = set.x0 + d, y = set.y0 - 0.7L * d + 11;
        long double xo = 0, yo = 0, rx = 0, ry = 0;
        ASSERT_TRUE( Cs65Polynomial::apply( cs65, x, y, xo, yo, zone, direction ) );
        reference( set, x, y, rx, ry );
        EXPECT_EQ( xo, rx ) << zone << "/" << direction << " " << static_cast<double>( d );
        EXPECT_EQ( yo, ry ) << zone << "/" << direction << " " << static_cast<double>( d );
      }
    }
}

TEST_F( Cs65, Zone5IgnoresTermsAboveDegree12 )
{
  const Cs65Set &builtIn = Cs65Parameters::builtIn().set[4][1];
  const long double x = builtIn.x0 + 60000, y = builtIn.y0 - 45000;
  long double x1 = 0, y1 = 0;
  ASSERT_TRUE( Cs65Polynomial::apply( cs65, x, y, x1, y1, 5, 2 ) );

  auto sets = builtInCopy();
  Cs65Set &set = sets->set[4][1];
  EXPECT_EQ( set.n, 12 );
  for ( int i = 0; i <= 16; ++i )
    for ( int j = 0; j <= 16; ++j )
      if ( i + j > 12 )
      {
        set.A[i][j] = 1e12L;
        set.B[i][j] = -1e12L;
      }
  cs65 = Cs65Parameters( *sets );
  long double x2 = 0, y2 = 0;
  ASSERT_TRUE( Cs65Polynomial::apply( cs65, x, y, x2, y2, 5, 2 ) );
  EXPECT_EQ( x2, x1 );
  EXPECT_EQ( y2, y1 );

  // ... while a term of degree exactly 12 takes part.
  sets->set[4][1].A[5][7] = 1e12L;
  cs65 = Cs65Parameters( *sets );
  ASSERT_TRUE( Cs65Polynomial::apply( cs65, x, y, x2, y2, 5, 2 ) );
  EXPECT_NE( x2, x1 );
  EXPECT_EQ( y2, y1 );
}

TEST_F( Cs65, OutputsMayShareStorageWithInputs )
{
  long double x = 5517488.53158L + 30000, y = 4598889.14168L - 20000;
  long double xo = 0, yo = 0;
  ASSERT_TRUE( Cs65Polynomial::apply( cs65, x, y, xo, yo, 1, 2 ) );
  ASSERT_TRUE( Cs65Polynomial::apply( cs65, x, y, x, y, 1, 2 ) );
  EXPECT_EQ( x, xo );
  EXPECT_EQ( y, yo );
  // Crossed: the first output is the second input.
  long double a = 5517488.53158L + 30000, b = 4598889.14168L - 20000;
  ASSERT_TRUE( Cs65Polynomial::apply( cs65, a, b, b, a, 1, 2 ) );
  EXPECT_EQ( b, xo );
  EXPECT_EQ( a, yo );

  double xd = 5517488.53158 + 30000, yd = 4598889.14168 - 20000;
  const long double xl = xd, yl = yd;
  ASSERT_TRUE( Cs65Polynomial::apply( cs65, xl, yl, xo, yo, 1, 2 ) );
  ASSERT_TRUE( Cs65Polynomial::apply( cs65, xd, yd, xd, yd, 1, 2 ) );
  EXPECT_EQ( xd, static_cast<double>( xo ) );
  EXPECT_EQ( yd, static_cast<double>( yo ) );
}

TEST_F( Cs65, ZoneOrDirectionOutOfRangeLeavesOutputsUntouched )
{
  const struct { int zone, direction; } cases[] = { { 0, 2 }, { 6, 2 }, { -1, 1 }, { 1, 0 }, { 1, 3 }, { 5, -2 } };
  for ( const auto &c : cases )
  {
    long double xo = 7, yo = 8;
    EXPECT_FALSE( Cs65Polynomial::apply( cs65, 5517488.0L, 4598889.0L, xo, yo, c.zone, c.direction ) ) << c.zone << "/" << c.direction;
    EXPECT_EQ( xo, 7 );
    EXPECT_EQ( yo, 8 );
    double xd = 7, yd = 8;
    EXPECT_FALSE( Cs65Polynomial::apply( cs65, 5517488.0, 4598889.0, xd, yd, c.zone, c.direction ) );
    EXPECT_EQ( xd, 7 );
    EXPECT_EQ( yd, 8 );
  }
}

// --- the replacement file ---------------------------------------------------

bool sameSets( const Cs65Parameters::Sets &a, const Cs65Parameters::Sets &b )
{
  for ( int z = 0; z < 5; ++z )
    for ( int d = 0; d < 2; ++d )
    {
      const Cs65Set &p = a.set[z][d], &q = b.set[z][d];
      if ( p.n != q.n || p.x0 != q.x0 || p.y0 != q.y0 || p.s != q.s || p.X0 != q.X0 || p.Y0 != q.Y0 )
        return false;
      for ( int i = 0; i <= 16; ++i )
        for ( int j = 0; j <= 16; ++j )
          if ( p.A[i][j] != q.A[i][j] || p.B[i][j] != q.B[i][j] )
            return false;
    }
  return true;
}

TEST_F( Cs65, ReplacementFileReplacesTheSetsItNames )
{
  auto sets = builtInCopy();
  QString error;
  ASSERT_TRUE( Cs65Parameters::applyReplacementFile( test::fixture( "coords/cs65_zone2.txt" ), *sets, &error ) )
    << error.toStdString();

  const Cs65Set &z2 = sets->set[1][1];
  const Cs65Set &builtIn = Cs65Parameters::builtIn().set[1][1];
  EXPECT_EQ( z2.A[0][0], -0.0123456789012345L );
  EXPECT_EQ( z2.B[0][0], 0.25L );
  EXPECT_EQ( z2.A[1][0], 272680.123456789L );
  EXPECT_EQ( z2.B[0][1], 272680.987654321L );
  EXPECT_EQ( z2.A[0][16], 1.5e3L );
  EXPECT_EQ( z2.B[16][0], -2.5e-4L );
  EXPECT_EQ( z2.A[3][4], 0 ); // not listed: zero
  // Degree, centres and scale stay those of the program.
  EXPECT_EQ( z2.n, builtIn.n );
  EXPECT_EQ( z2.x0, builtIn.x0 );
  EXPECT_EQ( z2.s, builtIn.s );
  // Sets the file does not name keep their values.
  sets->set[1][1] = Cs65Parameters::builtIn().set[1][1];
  EXPECT_TRUE( sameSets( *sets, Cs65Parameters::builtIn() ) );
}

TEST_F( Cs65, BadReplacementIsRefusedWhole )
{
  const struct { const char *text; const char *line; } cases[] = {
    { "2 2 0 0 0.1 0.2\n2 2 1 0 272680.1\n", "line 2:" },                 // five fields
    { "# c\n\n2 2 0 0 0.1 abc\n", "line 3:" },                             // not a number
    { "2 2 0 0 0,1 0,2\n", "line 1:" },                                     // decimal commas
    { "2 2 0 0 nan 0\n", "line 1: the coefficient nan" },                  // the value is named
    { "2 2 0 0 0 1e999999\n", "line 1: the coefficient 1e999999" },
    { "2 2 0 0 1e309 0\n", "line 1: the coefficient 1e309" },              // more than a double holds
    { "# big\n2 2 0 0 1.7e308 0\n2 2 1 0 1.7e308 0\n", "line 2: the set of zone 2, direction 2" }, // sums past it
    { "2 2 0 0 0.1 0.2\n6 1 0 0 0.1 0.2\n", "line 2:" },                    // zone
    { "0 1 0 0 0.1 0.2\n", "line 1:" },
    { "1 3 0 0 0.1 0.2\n", "line 1:" },                                     // direction
    { "5 2 13 0 0.1 0.2\n", "line 1:" },                                    // above zone 5's degree
    { "5 1 6 7 0.1 0.2\n", "line 1:" },
    { "1 2 9 8 0.1 0.2\n", "line 1:" },                                     // above 16
    { "1 2 -1 2 0.1 0.2\n", "line 1:" },
    { "1 2 0.5 2 0.1 0.2\n", "line 1:" },
    { "1 2 2 2 0.1 0.2\r\n1 2 2 2 0.3 0.4\r\n", "line 2:" },               // given twice
  };
  for ( const auto &c : cases )
  {
    auto sets = builtInCopy();
    QString error;
    EXPECT_FALSE( Cs65Parameters::applyReplacement( c.text, *sets, &error ) ) << c.text;
    EXPECT_TRUE( error.contains( c.line ) ) << c.text << " -> " << error.toStdString();
    EXPECT_TRUE( sameSets( *sets, Cs65Parameters::builtIn() ) ) << c.text;
  }
}

TEST_F( Cs65, ReplacementAcceptsSeparatorsSignsAndComments )
{
  auto sets = builtInCopy();
  QString error;
  ASSERT_TRUE( Cs65Parameters::applyReplacement( "  # official set\r\n"
                                                 "5,1,0,0,+0.5,-1.25E-2\r\n"
                                                 "5;1;12;0;3;4\r\n"
                                                 "\t5\t1 0 12\t  7 8\r\n"
                                                 "\r\n",
                                                 *sets, &error ) )
    << error.toStdString();
  EXPECT_EQ( sets->set[4][0].A[0][0], 0.5L );
  EXPECT_EQ( sets->set[4][0].B[0][0], -0.0125L );
  EXPECT_EQ( sets->set[4][0].A[12][0], 3 );
  EXPECT_EQ( sets->set[4][0].B[0][12], 8 );
  EXPECT_EQ( sets->set[4][0].A[1][0], 0 );
  // An empty file (or one of comments only) changes nothing.
  auto untouched = builtInCopy();
  EXPECT_TRUE( Cs65Parameters::applyReplacement( "# nothing yet\n", *untouched, &error ) );
  EXPECT_TRUE( sameSets( *untouched, Cs65Parameters::builtIn() ) );
}

TEST_F( Cs65, DataFolderFileIsUsedOrRefused )
{
  test::TempDataDir dir;
  const long double x = 5796241.21486L, y = 4559496.99075L; // zone 2, direction 2 input centre
  long double xo = 0, yo = 0;

  // No file: the built-in sets.
  EXPECT_TRUE( cs65.loadFromDataDir().isEmpty() );
  ASSERT_TRUE( Cs65Polynomial::apply( cs65, x, y, xo, yo, 2, 2 ) );
  EXPECT_EQ( xo, 5796241.28401L );

  // A sound file is in force for the object that read it.
  test::writeFile( dir.file( "cs65.txt" ), test::readFile( test::fixture( "coords/cs65_zone2.txt" ) ) );
  EXPECT_TRUE( cs65.loadFromDataDir().isEmpty() );
  ASSERT_TRUE( Cs65Polynomial::apply( cs65, x, y, xo, yo, 2, 2 ) );
  EXPECT_EQ( xo, 5796241.28401L - 0.0123456789012345L );
  EXPECT_EQ( yo, 4559496.86327L + 0.25L );

  // A bad file: a message naming the file and the line, and the built-in sets again.
  test::writeFile( dir.file( "cs65.txt" ), "2 2 0 0 0.1 0.2\n2 2 0 1 x 0.2\n" );
  const QString message = cs65.loadFromDataDir();
  EXPECT_TRUE( message.contains( "cs65.txt" ) ) << message.toStdString();
  EXPECT_TRUE( message.contains( "line 2" ) ) << message.toStdString();
  ASSERT_TRUE( Cs65Polynomial::apply( cs65, x, y, xo, yo, 2, 2 ) );
  EXPECT_EQ( xo, 5796241.28401L );

  // Something that is not a file at all.
  QFile::remove( dir.file( "cs65.txt" ) );
  ASSERT_TRUE( QDir( dir.path() ).mkdir( "cs65.txt" ) );
  EXPECT_FALSE( cs65.loadFromDataDir().isEmpty() );
  ASSERT_TRUE( Cs65Polynomial::apply( cs65, x, y, xo, yo, 2, 2 ) );
  EXPECT_EQ( xo, 5796241.28401L );
}

} // namespace

namespace {

TEST_F( Cs65, RefreshReadsTheFileOnceAndReportsADamagedOneOnce )
{
  test::TempDataDir dir;
  // No file: the built-in sets, each counted as approximate.
  EXPECT_TRUE( cs65.refreshFromDataDir().isEmpty() );
  EXPECT_FALSE( cs65.fromFile( 2, 2 ) );
  EXPECT_FALSE( cs65.approximateWarning( 2172 ).isEmpty() );

  // A damaged file is reported by the refresh that finds it, not by the next ones.
  test::writeFile( dir.file( "cs65.txt" ), "2 2 0 0 0.1\n" );
  const QString first = cs65.refreshFromDataDir();
  EXPECT_TRUE( first.contains( "line 1" ) ) << first.toStdString();
  EXPECT_TRUE( cs65.refreshFromDataDir().isEmpty() );
  EXPECT_FALSE( cs65.fromFile( 2, 2 ) );

  // Mended, it is read at the next refresh and names the sets it holds.
  test::writeFile( dir.file( "cs65.txt" ), test::readFile( test::fixture( "coords/cs65_zone2.txt" ) ) );
  EXPECT_TRUE( cs65.refreshFromDataDir().isEmpty() );
  EXPECT_TRUE( cs65.fromFile( 2, 2 ) );
  EXPECT_FALSE( cs65.fromFile( 2, 1 ) );
  EXPECT_FALSE( cs65.fromFile( 1, 2 ) );
  long double xo = 0, yo = 0;
  ASSERT_TRUE( Cs65Polynomial::apply( cs65, 5796241.21486L, 4559496.99075L, xo, yo, 2, 2 ) );
  EXPECT_EQ( xo, 5796241.28401L - 0.0123456789012345L );

  // Removed: the built-in sets again.
  QFile::remove( dir.file( "cs65.txt" ) );
  EXPECT_TRUE( cs65.refreshFromDataDir().isEmpty() );
  EXPECT_FALSE( cs65.fromFile( 2, 2 ) );
  ASSERT_TRUE( Cs65Polynomial::apply( cs65, 5796241.21486L, 4559496.99075L, xo, yo, 2, 2 ) );
  EXPECT_EQ( xo, 5796241.28401L );
}

TEST_F( Cs65, WarningNamesTheZoneWhileItsSetIsBuiltIn )
{
  test::TempDataDir dir;
  EXPECT_TRUE( cs65.loadFromDataDir().isEmpty() );
  const struct { int epsg, zone; } zones[] = { { 3120, 1 }, { 2172, 2 }, { 2173, 3 }, { 2174, 4 }, { 2175, 5 } };
  for ( const auto &z : zones )
  {
    const QString warning = cs65.approximateWarning( z.epsg );
    EXPECT_TRUE( warning.contains( QStringLiteral( "zone %1" ).arg( z.zone ) ) ) << warning.toStdString();
    EXPECT_TRUE( warning.contains( "cs65.txt" ) ) << warning.toStdString();
    EXPECT_FALSE( warning.contains( '\n' ) );
  }
  for ( const int epsg : { 2180, 2176, 4326, 0 } )
    EXPECT_TRUE( cs65.approximateWarning( epsg ).isEmpty() ) << epsg;

  // The file names zone 2's direction 2: the conversions of EPSG 2172 are the file's.
  test::writeFile( dir.file( "cs65.txt" ), test::readFile( test::fixture( "coords/cs65_zone2.txt" ) ) );
  EXPECT_TRUE( cs65.loadFromDataDir().isEmpty() );
  EXPECT_TRUE( cs65.approximateWarning( 2172 ).isEmpty() );
  EXPECT_FALSE( cs65.approximateWarning( 2, 1 ).isEmpty() );
  EXPECT_FALSE( cs65.approximateWarning( 3120 ).isEmpty() );
  // Sets given by hand count as built in.
  cs65 = Cs65Parameters( Cs65Parameters::builtIn() );
  EXPECT_FALSE( cs65.approximateWarning( 2172 ).isEmpty() );
}

// Two owners each convert with their own sets: one that read cs65.txt, one
// that never looked, side by side; a copy keeps the sets it was made with
// while its original reads the folder again; and each owner reports a
// damaged file at its own first reading.
TEST( Cs65Owners, EachConvertsWithItsOwnSets )
{
  test::TempDataDir dir;
  test::writeFile( dir.file( "cs65.txt" ), test::readFile( test::fixture( "coords/cs65_zone2.txt" ) ) );
  Cs65Parameters replaced;
  ASSERT_TRUE( replaced.refreshFromDataDir().isEmpty() );
  const Cs65Parameters builtIn;

  const long double x = 5796241.21486L, y = 4559496.99075L; // zone 2, direction 2 input centre
  long double xr = 0, yr = 0, xb = 0, yb = 0;
  ASSERT_TRUE( Cs65Polynomial::apply( replaced, x, y, xr, yr, 2, 2 ) );
  ASSERT_TRUE( Cs65Polynomial::apply( builtIn, x, y, xb, yb, 2, 2 ) );
  EXPECT_EQ( xr, 5796241.28401L - 0.0123456789012345L );
  EXPECT_EQ( yr, 4559496.86327L + 0.25L );
  EXPECT_EQ( xb, 5796241.28401L );
  EXPECT_EQ( yb, 4559496.86327L );
  EXPECT_TRUE( replaced.fromFile( 2, 2 ) );
  EXPECT_FALSE( builtIn.fromFile( 2, 2 ) );
  EXPECT_TRUE( replaced.approximateWarning( 2172 ).isEmpty() );
  EXPECT_FALSE( builtIn.approximateWarning( 2172 ).isEmpty() );

  // The same pair in EPSG 2172 lands a quarter of a metre apart, eastward.
  const LatLon fromReplaced = Wgs84Converter( 2172, true, replaced ).toLatLon( 5796241.21486, 4559496.99075 );
  const LatLon fromBuiltIn = Wgs84Converter( 2172, true, builtIn ).toLatLon( 5796241.21486, 4559496.99075 );
  ASSERT_FALSE( fromReplaced.isNone() );
  ASSERT_FALSE( fromBuiltIn.isNone() );
  EXPECT_GT( fromReplaced.lon - fromBuiltIn.lon, 0.2 / 80000 );
  EXPECT_LT( fromReplaced.lon - fromBuiltIn.lon, 0.3 / 60000 );
  EXPECT_NEAR( fromReplaced.lat, fromBuiltIn.lat, 0.02 / 111000 );

  const Cs65Parameters copy = replaced;
  test::writeFile( dir.file( "cs65.txt" ), "2 2 0 0 0.1\n" );
  EXPECT_TRUE( replaced.refreshFromDataDir().contains( "line 1" ) );
  EXPECT_TRUE( replaced.refreshFromDataDir().isEmpty() ) << "reported once";
  Cs65Parameters another;
  EXPECT_TRUE( another.refreshFromDataDir().contains( "line 1" ) ) << "each owner reports what it reads";
  ASSERT_TRUE( Cs65Polynomial::apply( replaced, x, y, xr, yr, 2, 2 ) );
  EXPECT_EQ( xr, 5796241.28401L );
  ASSERT_TRUE( Cs65Polynomial::apply( copy, x, y, xr, yr, 2, 2 ) );
  EXPECT_EQ( xr, 5796241.28401L - 0.0123456789012345L );
  EXPECT_TRUE( copy.fromFile( 2, 2 ) );
}

} // namespace
