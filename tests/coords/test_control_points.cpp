// WGS 84 positions checked against what the national definitions of the
// 1992 and 2000 systems fix exactly, without any other program's answer:
// the image of a zone's central meridian is its false easting, the northing
// of a point on that meridian is the scale times its Gauss-Krüger northing
// plus the false northing, and the mapping is symmetric about the meridian.
// A wrong rule in the conversion (the axes the wrong way round, a code taken
// for another zone, a scale or false northing of another system) breaks them
// by far more than the tolerances here. The latitude itself is pinned by the
// length of the meridian arc of GRS 80, written out below from its textbook
// series rather than taken from any program.
//
// The definitions (x is the northing, y the easting; GRS 80 ellipsoid;
// Gauss-Krüger mapping; the frame is ETRS89, whose realisation PL-ETRF2000 the
// platform takes to WGS 84 with no shift). The systems are those of the
// Rozporządzenie Rady Ministrów z dnia 8 sierpnia 2000 r. w sprawie
// państwowego systemu odniesień przestrzennych, Dz. U. 2000 nr 70 poz. 821,
// annexes 3 ("2000") and 4 ("1992")
// (https://infor.pl/akt-prawny/DZU.2000.070.0000821,rozporzadzenie-rady-ministrow-w-sprawie-panstwowego-systemu-odniesien-przestrzennych.html),
// replaced by that of 15 October 2012, Dz. U. 2012 poz. 1247, which keeps
// both systems as PL-2000 and PL-1992
// (https://docplayer.pl/145360265-Warszawa-dnia-14-listopada-2012-r-poz-1247.html).
// Their constants as published:
// - "1992": GUGiK, ASG-EUPOS, "Układy odniesienia: PSWG '92"
//   (https://www.asgeupos.pl/index.php?wpg_type=tech_rf&sub=pswg92):
//   central meridian 19°, X1992 = 0,9993 · xGK − 5 300 000,
//   Y1992 = 0,9993 · yGK + 500 000; the same in the EPSG registry for
//   EPSG 2180, information source GUGiK (https://epsg.io/2180-to-4258).
// - "2000": zones 5 to 8 on the central meridians 15°, 18°, 21° and 24°,
//   scale 0,999923 on them; x is 0,999923 · xGK with no false northing, y is
//   0,999923 · yGK plus
//   5 500 000, 6 500 000, 7 500 000 or 8 500 000 (the regulation as quoted in
//   "Przegląd odwzorowań", part 4, Geodeta,
//   https://geoforum.pl/?menu=46814,46844&part=3&link=gis-przeglad-odwzorowan;
//   meridians and scale also https://www.ptip.info/LexMB/EN/national-spatial-reference-system).
// - Axis names x / northing, y / easting: EuroGeographics CRS-EU,
//   "PL_EUREF89 / 1992" and "PL_EUREF89 / 2000"
//   (https://www.crs-geo.eu/crs/eu-description.php?crs_id=Y1BMX0VVUkVGODkrJTJGKzE5OTI%3D,
//   https://www.crs-geo.eu/crs/eu-description.php?crs_id=Y1BMX0VVUkVGODkrJTJGKzIwMDA%3D).
//
// The program converts plane pairs to positions only, so every check goes
// that way. The 1965 zones have no such table: their conversion runs on the
// polynomial sets in force, and the ones built in are an approximation of the
// official sets, which the tests do not hold.
#include "coords/LatLon.h"
#include "coords/Cs65Parameters.h"
#include "coords/Wgs84Converter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vermo;

namespace {

// A definition is exact: the only error left is that of the platform's
// mapping formulas, far below a tenth of a millimetre (1e-9 degrees).
constexpr double kDegrees = 1e-9;

struct Zone
{
    int epsg;
    double falseEasting;      // y of the central meridian (m)
    double centralMeridian;   // degrees east
    double scale;             // on the central meridian
    double falseNorthing;     // x of the equator (m)
    double south, north;      // northings near the country's south and north ends (m)
    double reach;             // an easting offset still inside the zone (m)
};

// PL-2000 zones 5 to 8 and PL-1992, as the definitions above give them.
const Zone kZones[] = {
  { 2176, 5500000, 15, 0.999923, 0, 5450000, 6050000, 95000 },
  { 2177, 6500000, 18, 0.999923, 0, 5450000, 6050000, 95000 },
  { 2178, 7500000, 21, 0.999923, 0, 5450000, 6050000, 95000 },
  { 2179, 8500000, 24, 0.999923, 0, 5450000, 6050000, 95000 },
  { 2180, 500000, 19, 0.9993, -5300000, 150000, 750000, 330000 },
};

// The answer of the program for the point (north, east), given both ways the
// swap box allows and as part of a batch, which must all agree.
LatLon positionOf( int epsg, double north, double east )
{
  // These systems have no 1965 correction: the sets take no part.
  const Cs65Parameters cs65;
  const LatLon ticked = Wgs84Converter( epsg, true, cs65 ).toLatLon( north, east );
  const LatLon unticked = Wgs84Converter( epsg, false, cs65 ).toLatLon( east, north );
  EXPECT_EQ( ticked, unticked ) << epsg << " " << north << " " << east;
  const double norths[] = { north, north + 1000 }, easts[] = { east, east };
  LatLon batch[2];
  Wgs84Converter::forMapVertices( epsg, cs65 ).toLatLon( 2, norths, easts, batch );
  EXPECT_EQ( ticked, batch[0] ) << epsg << " " << north << " " << east;
  EXPECT_FALSE( ticked.isNone() ) << epsg << " " << north << " " << east;
  return ticked;
}

TEST( ControlPoints, TheFalseEastingIsTheCentralMeridian )
{
  for ( const Zone &zone : kZones )
    for ( const double north : { zone.south, ( zone.south + zone.north ) / 2, zone.north } )
    {
      SCOPED_TRACE( testing::Message() << "EPSG " << zone.epsg << " x " << north );
      const LatLon p = positionOf( zone.epsg, north, zone.falseEasting );
      EXPECT_NEAR( p.lon, zone.centralMeridian, kDegrees );
      // Inside Poland, south to north.
      EXPECT_GT( p.lat, 48.9 );
      EXPECT_LT( p.lat, 55.0 );
    }
}

// On a central meridian x = scale · xGK + false northing, and xGK, the length
// of the meridian arc from the equator, depends on the latitude alone. So a
// northing of one zone and the one the definitions give it in every other
// system lie on the same parallel.
TEST( ControlPoints, OneParallelHasTheNorthingTheDefinitionsGiveIt )
{
  const Zone &first = kZones[0];
  for ( const double north : { 5450000.0, 5750000.0, 6050000.0 } )
  {
    const double arc = ( north - first.falseNorthing ) / first.scale;
    const double latitude = positionOf( first.epsg, north, first.falseEasting ).lat;
    for ( const Zone &zone : kZones )
    {
      const double there = zone.scale * arc + zone.falseNorthing;
      SCOPED_TRACE( testing::Message() << "EPSG " << zone.epsg << " x " << there );
      EXPECT_NEAR( positionOf( zone.epsg, there, zone.falseEasting ).lat, latitude, kDegrees );
    }
  }
}

// The length of the GRS 80 meridian from the equator to the latitude (degrees),
// by Helmert's series in the third flattening n; the terms left out are of the
// order a·n⁵, below a tenth of a micrometre.
double meridianArc( double latitude )
{
  const double a = 6378137.0, f = 1 / 298.257222101;
  const double n = f / ( 2 - f ), n2 = n * n, n3 = n2 * n, n4 = n3 * n;
  const double phi = latitude * M_PI / 180;
  return a / ( 1 + n )
         * ( ( 1 + n2 / 4 + n4 / 64 ) * phi
             - 1.5 * ( n - n3 / 8 ) * std::sin( 2 * phi )
             + 15.0 / 16 * ( n2 - n4 / 4 ) * std::sin( 4 * phi )
             - 35.0 / 48 * n3 * std::sin( 6 * phi )
             + 315.0 / 512 * n4 * std::sin( 8 * phi ) );
}

// A point on a central meridian whose northing is the scale times the arc to a
// latitude, plus the false northing, lies on that latitude.
TEST( ControlPoints, TheMeridianArcGivesTheLatitude )
{
  for ( const Zone &zone : kZones )
    for ( const double latitude : { 49.25, 52.0, 54.75 } )
    {
      const double north = zone.scale * meridianArc( latitude ) + zone.falseNorthing;
      SCOPED_TRACE( testing::Message() << "EPSG " << zone.epsg << " x " << north );
      EXPECT_NEAR( positionOf( zone.epsg, north, zone.falseEasting ).lat, latitude, kDegrees );
    }
}

// The mapping is symmetric about the central meridian: points as far east of
// the false easting as others are west of it lie on the same latitude, as
// far east of the meridian as the others are west.
TEST( ControlPoints, PointsEitherSideOfTheMeridianAreMirrorImages )
{
  for ( const Zone &zone : kZones )
    for ( const double north : { zone.south, zone.north } )
      for ( const double offset : { 1234.567, zone.reach / 4, zone.reach } )
      {
        SCOPED_TRACE( testing::Message() << "EPSG " << zone.epsg << " x " << north << " offset " << offset );
        const LatLon east = positionOf( zone.epsg, north, zone.falseEasting + offset );
        const LatLon west = positionOf( zone.epsg, north, zone.falseEasting - offset );
        EXPECT_NEAR( east.lat, west.lat, kDegrees );
        EXPECT_NEAR( east.lon - zone.centralMeridian, zone.centralMeridian - west.lon, kDegrees );
        EXPECT_GT( east.lon, zone.centralMeridian );
        // Away from the meridian a point of the same northing lies further south.
        EXPECT_LT( east.lat, positionOf( zone.epsg, north, zone.falseEasting ).lat );
      }
}

} // namespace
