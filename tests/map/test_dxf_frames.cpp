// The frames a DXF reading process sends its parent, taken in as the pipe
// delivers them: whole, split anywhere, damaged.
#include "map/DxfFrames.h"

#include <QBuffer>
#include <QDataStream>

#include <gtest/gtest.h>

using namespace vermo;

namespace {

// Builds an entity whose every field follows from n, so the receiver can rebuild entity(i) and
// compare it with what came through. The handle is n in hexadecimal and the colour is n modulo
// 256.
DxfEntity entity( int n )
{
  DxfEntity e;
  e.geometry = QgsGeometry::fromWkt( QStringLiteral( "LineString (%1 0, %1 10)" ).arg( n ) );
  e.layer = QStringLiteral( "DZIAŁKI" );
  e.handle = QString::number( n, 16 );
  e.color = n % 256;
  e.weight = 0.25;
  e.type = QStringLiteral( "LINE" );
  // Odd n get a label and even n an empty one, so both empty and non-empty strings have to cross.
  e.label = n % 2 ? QStringLiteral( "12/%1" ).arg( n ) : QString();
  e.labelHeight = 1.5;
  e.labelAngle = 90;
  return e;
}

// What a reader sends for entities 0 .. count-1, \a perFrame to a frame, then Done.
QByteArray sent( int count, int perFrame )
{
  QBuffer out;
  out.open( QIODevice::WriteOnly );
  QByteArray records;
  QDataStream stream( &records, QIODevice::WriteOnly );
  // Expected goes first, so it shares the first frame with entities 0 .. perFrame-1.
  DxfFrames::writeExpected( stream, count );
  for ( int i = 0; i < count; ++i )
  {
    DxfFrames::writeEntity( stream, entity( i ) );
    // After every perFrame-th entity the records so far go out as one frame. With 7 and 3, the
    // frames hold Expected with entities 0-2, then 3-5, then entity 6 with Done.
    if ( ( i + 1 ) % perFrame == 0 )
    {
      EXPECT_TRUE( DxfFrames::send( out, records ) );
      // The stream writes at its device's position. Rewinding before clearing makes the next
      // frame's records start at the front of records rather than at the old offset.
      stream.device()->seek( 0 );
      records.clear();
    }
  }
  DxfFrames::writeDone( stream );
  EXPECT_TRUE( DxfFrames::send( out, records ) );
  return out.data();
}

TEST( DxfFrames, EntitiesArriveWholeHoweverThePipeSplitsThem )
{
  const QByteArray bytes = sent( 7, 3 );
  // A chunk of 1 splits every length prefix and record, 5 and 64 split at arbitrary points, and
  // the full size delivers all frames in one piece.
  for ( int chunk : { 1, 5, 64, bytes.size() } )
  {
    SCOPED_TRACE( chunk );
    QByteArray pending;
    DxfFrames::Outcome outcome;
    QVector<DxfEntity> taken;
    for ( int at = 0; at < bytes.size(); at += chunk )
    {
      pending.append( bytes.mid( at, chunk ) );
      // Outcome and pending carry over between calls, so take can consume the complete frames and
      // leave a partial frame in pending until more bytes arrive.
      DxfFrames::take( pending, outcome, [&]( DxfEntity &&e ) { taken << std::move( e ); } );
    }
    EXPECT_TRUE( outcome.done );
    EXPECT_FALSE( outcome.failed || outcome.tooLarge );
    EXPECT_EQ( outcome.expected, 7 );
    EXPECT_EQ( outcome.entities, 7 );
    EXPECT_TRUE( pending.isEmpty() );
    ASSERT_EQ( taken.size(), 7 );
    for ( int i = 0; i < 7; ++i )
    {
      const DxfEntity want = entity( i );
      EXPECT_TRUE( taken[i].geometry.equals( want.geometry ) ) << i;
      EXPECT_EQ( taken[i].layer, want.layer );
      EXPECT_EQ( taken[i].handle, want.handle );
      EXPECT_EQ( taken[i].color, want.color );
      EXPECT_EQ( taken[i].label, want.label );
      EXPECT_EQ( taken[i].labelAngle, want.labelAngle );
    }
  }
}

TEST( DxfFrames, FailuresAndDamageStopTheTaking )
{
  // A reader that failed says why.
  {
    QBuffer out;
    out.open( QIODevice::WriteOnly );
    QByteArray records;
    QDataStream stream( &records, QIODevice::WriteOnly );
    DxfFrames::writeFailed( stream, QStringLiteral( "not a drawing" ) );
    DxfFrames::send( out, records );
    QByteArray pending = out.data();
    DxfFrames::Outcome outcome;
    DxfFrames::take( pending, outcome, []( DxfEntity && ) { FAIL(); } );
    EXPECT_TRUE( outcome.failed );
    EXPECT_EQ( outcome.reason, "not a drawing" );
  }
  // A frame bigger than the parent accepts is refused before it is waited for.
  {
    // Only a length header arrives, with no body. take must refuse on the header alone.
    QByteArray pending( "\xff\xff\xff\x7f", 4 );
    DxfFrames::Outcome outcome;
    DxfFrames::take( pending, outcome, []( DxfEntity && ) { FAIL(); } );
    EXPECT_TRUE( outcome.tooLarge );
  }
  // A tag nobody knows ends its frame; the next frame is read.
  {
    QBuffer out;
    out.open( QIODevice::WriteOnly );
    // This first frame's payload starts with a byte no record uses. The entity and Done in the
    // second frame must still be taken.
    DxfFrames::send( out, QByteArray( "\x09garbage" ) );
    QByteArray records;
    QDataStream stream( &records, QIODevice::WriteOnly );
    DxfFrames::writeEntity( stream, entity( 1 ) );
    DxfFrames::writeDone( stream );
    DxfFrames::send( out, records );
    QByteArray pending = out.data();
    DxfFrames::Outcome outcome;
    int taken = 0;
    DxfFrames::take( pending, outcome, [&]( DxfEntity && ) { ++taken; } );
    EXPECT_TRUE( outcome.done );
    EXPECT_EQ( taken, 1 );
  }
}

} // namespace
