// WGS 84 positions: Wgs84Converter::toLatLon against PROJ's own EPSG transformation,
// the swap box, the 1965 correction and the pairs that have no position.
#include "coords/Cs65Parameters.h"
#include "coords/Wgs84Converter.h"
#include "coords/Cs65Polynomial.h"

#include <gtest/gtest.h>
#include <proj.h>

#include <QString>
#include <qgscoordinatetransform.h>
#include <qgscoordinatetransformcontext.h>
#include <qgsexception.h>

#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <memory>
#include <string>
#include <thread>

using namespace vermo;

namespace {

// The independent reference: PROJ's preferred operation from the EPSG code to
// EPSG 4326, normalised to easting/northing in and longitude/latitude out.
class ProjReference
{
  public:
    explicit ProjReference( int epsg )
      : mContext( proj_context_create() )
    {
      const std::string source = "EPSG:" + std::to_string( epsg );
      PJ *raw = proj_create_crs_to_crs( mContext, source.c_str(), "EPSG:4326", nullptr );
      if ( raw )
      {
        mOp = proj_normalize_for_visualization( mContext, raw );
        proj_destroy( raw );
      }
    }
    ~ProjReference()
    {
      proj_destroy( mOp );
      proj_context_destroy( mContext );
    }
    ProjReference( const ProjReference & ) = delete;
    ProjReference &operator=( const ProjReference & ) = delete;

    bool isValid() const { return mOp; }

    LatLon operator()( double north, double east ) const
    {
      const PJ_COORD out = proj_trans( mOp, PJ_FWD, proj_coord( east, north, 0, 0 ) );
      return LatLon { out.lp.phi, out.lp.lam };
    }

    //! The way back: the system's (north, east) of a WGS 84 position.
    void inverse( const LatLon &p, double &north, double &east ) const
    {
      const PJ_COORD out = proj_trans( mOp, PJ_INV, proj_coord( p.lon, p.lat, 0, 0 ) );
      east = out.xy.x;
      north = out.xy.y;
    }

  private:
    PJ_CONTEXT *mContext = nullptr;
    PJ *mOp = nullptr;
};

struct Area
{
  int epsg;
  double north, east; // a point near the middle of the system's area in Poland
};

// 2000 zones 5 to 8, 1992, and the five 1965 zones at their centres.
const Area kAreas[] = {
  { 2176, 5650000, 5500000 }, { 2177, 5800000, 6500000 }, { 2178, 5900000, 7500000 },
  { 2179, 5700000, 8500000 }, { 2180, 500000, 500000 },
  { 3120, 5517488.5, 4598889.1 }, { 2172, 5796241.2, 4559497.0 }, { 2173, 5970419.4, 3548547.3 },
  { 2174, 5619707.7, 3751470.3 }, { 2175, 908670.2, 244104.1 },
};

constexpr double kDegrees = 1e-9;

class LatLonTest : public ::testing::Test
{
  protected:
    //! The 1965 sets the test converts with: the built-in ones unless it says otherwise.
    Cs65Parameters cs65;
};

TEST_F( LatLonTest, AgreesWithProjInEveryNationalSystem )
{
  for ( const Area &area : kAreas )
  {
    const ProjReference proj( area.epsg );
    ASSERT_TRUE( proj.isValid() ) << area.epsg;
    const Wgs84Converter context( area.epsg, true, cs65 );
    ASSERT_TRUE( context.isValid() ) << area.epsg;
    EXPECT_EQ( context.zone(), Cs65Polynomial::zoneOf( area.epsg ) );

    for ( const double dn : { -60000.0, 0.0, 35000.0 } )
      for ( const double de : { -45000.0, 0.0, 70000.0 } )
      {
        double north = area.north + dn, east = area.east + de;
        const LatLon got = context.toLatLon( north, east );
        // In the 1965 zones the comparison is of the reprojection alone: PROJ
        // gets the pair after the polynomial correction.
        if ( context.zone() > 0 )
          ASSERT_TRUE( Cs65Polynomial::apply( cs65, north, east, north, east, context.zone(), 2 ) );
        const LatLon want = proj( north, east );
        EXPECT_NEAR( got.lat, want.lat, kDegrees ) << area.epsg << " " << north << " " << east;
        EXPECT_NEAR( got.lon, want.lon, kDegrees ) << area.epsg << " " << north << " " << east;
        EXPECT_GT( got.lat, 48.5 );
        EXPECT_LT( got.lat, 55.5 );
        EXPECT_GT( got.lon, 13.5 );
        EXPECT_LT( got.lon, 25.5 );
      }
  }
}

// The answer of the platform's own transform for one pair, taken the way
// the conversion always took it: a position, or the text of its exception.
struct PlatformAnswer
{
    LatLon position;
    QString error;
    bool operator==( const PlatformAnswer &o ) const
    {
      // Bit for bit: NaN equals NaN here, -0.0 does not equal 0.0.
      return std::memcmp( &position, &o.position, sizeof position ) == 0 && error == o.error;
    }
};

void PrintTo( const PlatformAnswer &a, std::ostream *os )
{
  *os << std::setprecision( 17 ) << a.position.lat << ", " << a.position.lon << " " << a.error.toStdString();
}

PlatformAnswer platformAnswer( int epsg, double north, double east )
{
  const QgsCoordinateTransform transform( QgsCoordinateReferenceSystem::fromEpsgId( epsg ),
                                          QgsCoordinateReferenceSystem::fromEpsgId( 4326 ), QgsCoordinateTransformContext() );
  // No position outside the positive quadrant, before or after the 1965 correction.
  if ( !( north > 0 ) || !( east > 0 ) )
    return {};
  const int zone = Cs65Polynomial::zoneOf( epsg );
  if ( zone > 0 )
    Cs65Polynomial::apply( Cs65Parameters(), north, east, north, east, zone, 2 );
  if ( !( north > 0 ) || !( east > 0 ) )
    return {};
  try
  {
    const QgsPointXY p = transform.transform( QgsPointXY( east, north ) );
    return { LatLon { p.y(), p.x() }, QString() };
  }
  catch ( const QgsCsException &e )
  {
    return { LatLon(), e.what() };
  }
}

PlatformAnswer ourAnswer( const Wgs84Converter &context, double north, double east )
{
  try
  {
    return { context.toLatLon( north, east ), QString() };
  }
  catch ( const ConversionError &e )
  {
    return { LatLon(), e.message() };
  }
}

TEST_F( LatLonTest, EveryPairGetsThePlatformsOwnAnswerToTheLastBit )
{
  // A saving run converts pairs with its own transform; over a 100 km grid around
  // each system's middle, and far outside it, the answers must be the
  // platform's own, errors included.
  for ( const Area &area : kAreas )
  {
    const Wgs84Converter context( area.epsg, true, cs65 );
    for ( int i = -5; i <= 5; ++i )
      for ( int j = -5; j <= 5; ++j )
      {
        const double north = area.north + i * 10000.123, east = area.east + j * 9999.877;
        EXPECT_EQ( ourAnswer( context, north, east ), platformAnswer( area.epsg, north, east ) ) << area.epsg << " " << north << " " << east;
      }
    for ( const double far : { 1e-6, 1e3, 1e8, 1e12, 1e300 } )
    {
      EXPECT_EQ( ourAnswer( context, far, area.east ), platformAnswer( area.epsg, far, area.east ) ) << area.epsg << " north " << far;
      EXPECT_EQ( ourAnswer( context, area.north, far ), platformAnswer( area.epsg, area.north, far ) ) << area.epsg << " east " << far;
    }
  }
}

// The vector export converts every vertex of a part in one batch: each
// answer must be the pair-by-pair one, and a batch with a pair that fails
// must fail as the pairs one by one do.
TEST_F( LatLonTest, ABatchGivesThePairByPairAnswers )
{
  for ( const Area &area : kAreas )
  {
    SCOPED_TRACE( area.epsg );
    const Wgs84Converter context = Wgs84Converter::forMapVertices( area.epsg, cs65 );
    std::vector<double> norths, easts;
    for ( int i = -3; i <= 3; ++i )
    {
      norths.push_back( area.north + i * 10000.123 );
      easts.push_back( area.east - i * 9999.877 );
    }
    norths.push_back( -5 ); // no position, in the middle of the batch
    easts.push_back( area.east );
    norths.push_back( area.north );
    easts.push_back( area.east );
    std::vector<LatLon> batch( norths.size() );
    context.toLatLon( norths.size(), norths.data(), easts.data(), batch.data() );
    for ( size_t i = 0; i < norths.size(); ++i )
      EXPECT_TRUE( ( PlatformAnswer { batch[i], QString() } ) == ourAnswer( context, norths[i], easts[i] ) ) << i;

    // A pair far outside: whatever the single call says, the batch says too.
    norths.insert( norths.begin() + 2, 1e300 );
    easts.insert( easts.begin() + 2, area.east );
    batch.assign( norths.size(), LatLon() );
    PlatformAnswer batchAnswer;
    try
    {
      context.toLatLon( norths.size(), norths.data(), easts.data(), batch.data() );
    }
    catch ( const ConversionError &e )
    {
      batchAnswer.error = e.message();
    }
    const PlatformAnswer single = ourAnswer( context, 1e300, area.east );
    EXPECT_EQ( batchAnswer.error, single.error );
    if ( single.error.isEmpty() )
      EXPECT_TRUE( ( PlatformAnswer { batch[2], QString() } ) == single );
  }
  // Nothing to convert.
  const Wgs84Converter context( 2180, true, cs65 );
  context.toLatLon( 0, nullptr, nullptr, nullptr );
}

TEST_F( LatLonTest, ACopyOrAnotherThreadGetsTheSameAnswers )
{
  const Wgs84Converter context( 2180, true, cs65 );
  const LatLon here = context.toLatLon( 512345.5, 498765.25 );
  LatLon there, copied;
  std::thread other( [&] {
    there = context.toLatLon( 512345.5, 498765.25 );
    const Wgs84Converter copy = context;
    copied = copy.toLatLon( 512345.5, 498765.25 );
  } );
  other.join();
  EXPECT_EQ( there, here );
  EXPECT_EQ( copied, here );
  Wgs84Converter assigned( 2176, false, cs65 );
  assigned = context;
  EXPECT_EQ( assigned.toLatLon( 512345.5, 498765.25 ), here );
}

TEST_F( LatLonTest, SwapBoxDecidesTheAxisOrder )
{
  // 1992: x = 600000, y = 400000 is (north 600000, east 400000) with the box
  // ticked and (east 600000, north 400000) without it.
  const ProjReference proj( 2180 );
  const LatLon ticked = Wgs84Converter( 2180, true, cs65 ).toLatLon( 600000, 400000 );
  const LatLon unticked = Wgs84Converter( 2180, false, cs65 ).toLatLon( 600000, 400000 );
  EXPECT_NEAR( ticked.lat, proj( 600000, 400000 ).lat, kDegrees );
  EXPECT_NEAR( ticked.lon, proj( 600000, 400000 ).lon, kDegrees );
  EXPECT_NEAR( unticked.lat, proj( 400000, 600000 ).lat, kDegrees );
  EXPECT_NEAR( unticked.lon, proj( 400000, 600000 ).lon, kDegrees );
  EXPECT_GT( std::fabs( ticked.lat - unticked.lat ), 1.0 );
}

TEST_F( LatLonTest, Zone1965IsCorrectedBeforeTheReprojection )
{
  const double north = 5540000, east = 4630000;
  const ProjReference proj( 3120 );
  const LatLon got = Wgs84Converter( 3120, true, cs65 ).toLatLon( north, east );
  const LatLon uncorrected = proj( north, east );
  // The correction moves the point by decimetres: about 1e-6 degrees.
  EXPECT_GT( std::fabs( got.lat - uncorrected.lat ) + std::fabs( got.lon - uncorrected.lon ), 1e-7 );
  EXPECT_LT( std::fabs( got.lat - uncorrected.lat ) + std::fabs( got.lon - uncorrected.lon ), 1e-4 );
}

// The distance in metres between two nearby positions (a local plane is
// good to far below the tolerances here).
double metresBetween( const LatLon &a, const LatLon &b )
{
  constexpr double kMetresPerDegree = 111320.0;
  const double dn = ( a.lat - b.lat ) * kMetresPerDegree;
  const double de = ( a.lon - b.lon ) * kMetresPerDegree * std::cos( a.lat * M_PI / 180.0 );
  return std::hypot( dn, de );
}

TEST_F( LatLonTest, BuiltIn1965SetsMoveAPointLittleFromPlainEpsg )
{
  // How far the built-in correction moves a point from the position plain
  // PROJ gives the same pair in the zone's EPSG system. Places are the
  // zone's centre, about 100 km from it, and towns at the zone's edge.
  // Zone I holds its terms up to degree 2: decimetres near the centre, a
  // few metres at the edge. Zones II to V map centre onto centre one to one:
  // the same few decimetres everywhere.
  struct Place
  {
    int epsg;
    const char *name;
    double dn, de;      // from the zone's input centre (m), when lat is 0
    double lat, lon;    // a town (WGS 84)
    double tolerance;   // metres
  };
  const Place places[] = {
    { 3120, "centre", 0, 0, 0, 0, 0.45 },
    { 3120, "100 km north", 100000, 0, 0, 0, 0.75 },
    { 3120, "100 km east", 0, 100000, 0, 0, 0.75 },
    { 3120, "70 km south-west", -50000, -50000, 0, 0, 0.75 },
    { 3120, "Kielce", 0, 0, 50.8661, 20.6286, 0.45 },
    { 3120, "Lublin", 0, 0, 51.2465, 22.5684, 1.25 },
    { 3120, "Zamosc", 0, 0, 50.7231, 23.2520, 2.25 },
    { 3120, "Chelm", 0, 0, 51.1431, 23.4716, 3.0 },
    { 3120, "Hrubieszow", 0, 0, 50.8049, 23.8919, 3.5 },
    { 3120, "Ustrzyki Gorne", 0, 0, 49.1056, 22.6480, 3.5 },
    { 2172, "centre", 0, 0, 0, 0, 0.2 },
    { 2172, "100 km north-east", 70000, 70000, 0, 0, 0.2 },
    { 2172, "Sejny", 0, 0, 54.1090, 23.3510, 0.2 },
    { 2173, "centre", 0, 0, 0, 0, 0.2 },
    { 2173, "100 km west", 0, -100000, 0, 0, 0.2 },
    { 2173, "Swinoujscie", 0, 0, 53.9105, 14.2471, 0.2 },
    { 2174, "centre", 0, 0, 0, 0, 0.2 },
    { 2174, "100 km south", -100000, 0, 0, 0, 0.2 },
    { 2174, "Zgorzelec", 0, 0, 51.1500, 15.0083, 0.2 },
    { 2175, "centre", 0, 0, 0, 0, 0.4 },
    { 2175, "60 km south", -60000, 0, 0, 0, 0.4 },
    { 2175, "Bielsko-Biala", 0, 0, 49.8224, 19.0444, 0.4 },
  };
  for ( const Place &p : places )
  {
    const ProjReference proj( p.epsg );
    ASSERT_TRUE( proj.isValid() ) << p.epsg;
    const Cs65Set &set = *cs65.inForce( Cs65Polynomial::zoneOf( p.epsg ), 2 );
    double north = static_cast<double>( set.x0 ) + p.dn, east = static_cast<double>( set.y0 ) + p.de;
    if ( p.lat != 0 )
      proj.inverse( LatLon { p.lat, p.lon }, north, east );
    const LatLon corrected = Wgs84Converter( p.epsg, true, cs65 ).toLatLon( north, east );
    ASSERT_FALSE( corrected.isNone() ) << p.epsg << " " << p.name;
    const double moved = metresBetween( corrected, proj( north, east ) );
    EXPECT_LT( moved, p.tolerance ) << "EPSG " << p.epsg << " " << p.name;
  }
}

TEST_F( LatLonTest, UntickedBoxInA1965ZoneGivesTheSamePoint )
{
  // With the box unticked the pair arrives easting first; it is put northing
  // first before the correction, so the same point gets the same position.
  for ( const int epsg : { 3120, 2172, 2173, 2174, 2175 } )
  {
    const Area *area = nullptr;
    for ( const Area &a : kAreas )
      if ( a.epsg == epsg )
        area = &a;
    const double north = area->north + 12345, east = area->east - 23456;
    const LatLon ticked = Wgs84Converter( epsg, true, cs65 ).toLatLon( north, east );
    const LatLon unticked = Wgs84Converter( epsg, false, cs65 ).toLatLon( east, north );
    EXPECT_EQ( ticked, unticked ) << epsg;
    EXPECT_FALSE( ticked.isNone() );
  }
}

TEST_F( LatLonTest, MapVerticesComeNorthingFirstWhateverTheBox )
{
  const Wgs84Converter vertices = Wgs84Converter::forMapVertices( 2173, cs65 );
  EXPECT_TRUE( vertices.swapped() );
  EXPECT_EQ( vertices.toLatLon( 5970419, 3548547 ), Wgs84Converter( 2173, true, cs65 ).toLatLon( 5970419, 3548547 ) );
}

TEST_F( LatLonTest, NonPositiveCoordinatesHaveNoPosition )
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct { double x, y; } pairs[] = {
    { 0, 500000 }, { 500000, 0 }, { 500000, -1 }, { -1, -1 }, { -0.0, 5 }, { nan, 500000 }, { 500000, nan },
  };
  for ( const int epsg : { 2180, 2176, 3120, 2175 } )
    for ( const bool swapped : { true, false } )
    {
      const Wgs84Converter context( epsg, swapped, cs65 );
      for ( const auto &p : pairs )
        EXPECT_TRUE( context.toLatLon( p.x, p.y ).isNone() ) << epsg << " " << p.x << " " << p.y;
    }
}

TEST_F( LatLonTest, CorrectionThatLeavesThePositiveQuadrantGivesNoPosition )
{
  // Zone 5's coordinates are small: a point 300 m east of the easting origin
  // is positive before the correction and negative after this made-up one.
  auto sets = std::make_unique<Cs65Parameters::Sets>( Cs65Parameters::builtIn() );
  sets->set[4][1].B[0][0] = -1000;
  cs65 = Cs65Parameters( *sets );
  EXPECT_TRUE( Wgs84Converter( 2175, true, cs65 ).toLatLon( 908670, 300 ).isNone() );
  EXPECT_FALSE( Wgs84Converter( 2175, true, cs65 ).toLatLon( 908670, 3000 ).isNone() );
}

// A save converts on its own thread while the window may read cs65.txt
// again: a context keeps the sets it was made with.
TEST_F( LatLonTest, AContextKeepsTheSetsItWasMadeWith )
{
  const Wgs84Converter before( 2175, true, cs65 );
  const LatLon first = before.toLatLon( 908670, 3000 );
  auto sets = std::make_unique<Cs65Parameters::Sets>( Cs65Parameters::builtIn() );
  sets->set[4][1].B[0][0] += 100; // the easting 100 m further east
  cs65 = Cs65Parameters( *sets );
  const LatLon again = before.toLatLon( 908670, 3000 );
  EXPECT_EQ( again.lat, first.lat );
  EXPECT_EQ( again.lon, first.lon );
  const LatLon moved = Wgs84Converter( 2175, true, cs65 ).toLatLon( 908670, 3000 );
  EXPECT_GT( moved.lon, first.lon ) << "a context made now takes the new sets";
}

TEST_F( LatLonTest, UnknownSystemGivesNoPosition )
{
  for ( const int epsg : { 0, -2180, 999999 } )
  {
    const Wgs84Converter context( epsg, true, cs65 );
    EXPECT_FALSE( context.isValid() ) << epsg;
    EXPECT_TRUE( context.toLatLon( 500000, 500000 ).isNone() ) << epsg;
  }
}

} // namespace
