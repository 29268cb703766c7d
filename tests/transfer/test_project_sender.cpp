// The sender against a stand-in device: the bytes on the wire, field by
// field, and every way a transfer can fail without hanging.
#include "FakeDevice.h"
#include "transfer/ProjectSender.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace vermo;
using namespace vermo::test;

namespace {

const QString kLocalhost = QStringLiteral( "127.0.0.1" );

QByteArray pseudoRandom( int size, quint32 seed )
{
  // The fixed seed gives the same bytes on every run; each byte is the low eight bits of one
  // 32-bit draw.
  QByteArray bytes( size, Qt::Uninitialized );
  QRandomGenerator gen( seed );
  for ( char &c : bytes )
    c = char( gen.generate() & 0xff );
  return bytes;
}

QString makeFile( const QTemporaryDir &dir, const QString &name, const QByteArray &content )
{
  const QString path = dir.filePath( name );
  writeFile( path, content );
  return path;
}

//! A port on which nothing listens.
quint16 closedPort()
{
  QTcpServer server;
  // Listening on port 0 gets a free port; the server closes it when it goes out of scope, so
  // nothing listens there afterwards.
  server.listen( QHostAddress::LocalHost );
  return server.serverPort(); // closed again when server goes
}

struct MessageCase
{
    const char *label;
    QString fileName;
    QByteArray content;
    // The name's length in UTF-8 bytes, not in characters.
    qint32 expectedNameLength;
    quint32 expectedChecksum;
    QString host;
};

} // namespace

TEST( ProjectSender, SendsEveryFieldOfTheMessage )
{
  // With 64 KiB blocks this is 48 full blocks and a 7-byte tail, so the last block is a partial
  // one.
  const QByteArray big = pseudoRandom( 3 * 1024 * 1024 + 7, 42 );
  // Checksums traced through referenceAdler32(): "abc" gives 0x024D0127 and an empty file gives 1.
  // "Łódź działka.vermo" has 18 characters but 22 UTF-8 bytes, since Ł, ó, ź and ł take two bytes
  // each.
  const QList<MessageCase> cases {
    { "spaced name", QStringLiteral( "Site 1.vermo" ), QByteArray( "abc" ), 12, 0x024D0127, kLocalhost },
    { "non-ASCII name", QString::fromUtf8( "Łódź działka.vermo" ), QByteArray( "abc" ), 22, 0x024D0127, kLocalhost },
    { "empty file", QStringLiteral( "empty.vermo" ), QByteArray(), 11, 1, kLocalhost },
    { "many blocks, host name", QStringLiteral( "big.vermo" ), big, 9, referenceAdler32( big ), QStringLiteral( "localhost" ) },
  };
  for ( const MessageCase &c : cases )
  {
    SCOPED_TRACE( c.label );
    QTemporaryDir dir;
    const QString path = makeFile( dir, c.fileName, c.content );
    FakeDevice device;
    // Starts below zero so that a first report of 0 also passes the not-decreasing check.
    qint64 lastProgress = -1;
    {
      ProjectSender sender;
      sender.setBlockSize( 64 * 1024 );
      // Each report must give the file's full size as its total and a count that never goes down.
      QObject::connect( &sender, &ProjectSender::progress, [&]( qint64 sent, qint64 total ) {
        EXPECT_EQ( total, c.content.size() );
        EXPECT_GE( sent, lastProgress );
        lastProgress = sent;
      } );
      QString error;
      ASSERT_TRUE( sender.connectAndWait( c.host, device.port(), &error ) ) << error.toStdString();
      ASSERT_TRUE( sender.sendAndWait( path, &error ) ) << error.toStdString();
      EXPECT_EQ( sender.state(), ProjectSender::State::Sent );
      EXPECT_TRUE( error.isEmpty() );
    } // the connection ends with the sender
    // In Receive mode the device reads until the sender closes, so this wait can only succeed once
    // the sender above is gone.
    ASSERT_TRUE( device.wait( 10000 ) );
    EXPECT_TRUE( device.sawEndOfStream() );
    // Expecting the full size even for the empty file means at least one report, with 0, must come
    // for it.
    EXPECT_EQ( lastProgress, c.content.size() );

    const QByteArray wire = device.received();
    const ReceivedMessage m = parseMessage( wire );
    ASSERT_TRUE( m.complete ) << m.problem.toStdString();
    EXPECT_EQ( m.nameLength, c.expectedNameLength );
    EXPECT_EQ( m.name, c.fileName.toUtf8() );
    // The marker is four bytes fffffffe, which read as a signed 32-bit number is -2.
    EXPECT_EQ( m.marker, -2 );
    EXPECT_EQ( m.size, c.content.size() );
    EXPECT_TRUE( m.content == c.content );
    EXPECT_EQ( m.checksum, quint64( c.expectedChecksum ) );
    // The marker and the checksum as raw bytes, as the device reads them.
    EXPECT_EQ( wire.mid( 4 + m.nameLength, 4 ).toHex(), QByteArray( "fffffffe" ) );
    // The Adler-32 value has 32 bits but the field has 8 bytes, so its upper four bytes are always
    // zero.
    EXPECT_EQ( wire.right( 8 ).left( 4 ).toHex(), QByteArray( "00000000" ) );
    // Sending only reads the file.
    EXPECT_TRUE( readFile( path ) == c.content );
  }
}

TEST( ProjectSender, ExactBytesOfTheSmallestMessages )
{
  QTemporaryDir dir;
  const struct
  {
      QString name;
      QByteArray content;
      // The hex groups are name length, name, marker, size, content and checksum; the empty file
      // has no content bytes, so the zero size is followed directly by the checksum 1.
      QByteArray hex;
  } cases[] = {
    { QStringLiteral( "Site 1.vermo" ), QByteArray( "abc" ),
      "0000000c" "5369746520312e7665726d6f" "fffffffe" "0000000000000003" "616263" "00000000024d0127" },
    { QStringLiteral( "e" ), QByteArray(),
      "00000001" "65" "fffffffe" "0000000000000000" "0000000000000001" },
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE( c.name.toStdString() );
    const QString path = makeFile( dir, c.name, c.content );
    FakeDevice device;
    {
      ProjectSender sender;
      ASSERT_TRUE( sender.connectAndWait( kLocalhost, device.port() ) );
      ASSERT_TRUE( sender.sendAndWait( path ) );
    }
    ASSERT_TRUE( device.wait( 10000 ) );
    EXPECT_EQ( device.received().toHex(), c.hex );
  }
}

TEST( ProjectSender, ConnectFailuresEndWithAReason )
{
  const struct
  {
      const char *label;
      QString host;
      quint16 port;
      // QString::contains() with an empty string is always true, so an empty reasonPart only
      // requires that some error is given.
      const char *reasonPart; // case-insensitive; empty: any reason
  } cases[] = {
    { "refused", kLocalhost, closedPort(), "refused" },
    { "empty address", QString(), 21341, "address" },
    { "blank address", QStringLiteral( "   " ), 21341, "address" },
    { "malformed address", QStringLiteral( "192.168.1.300" ), 21341, "" },
    { "not a host name", QStringLiteral( "no such host!" ), 21341, "" },
    { "IPv6 address", QStringLiteral( "::1" ), 21341, "" },
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE( c.label );
    ProjectSender sender;
    sender.setConnectTimeout( 5000 );
    QString error;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE( sender.connectAndWait( c.host, c.port, &error ) );
    // The bound sits above the 5000 ms timeout, so no case may wait much longer than that limit.
    EXPECT_LT( clock.elapsed(), 7000 );
    EXPECT_FALSE( error.isEmpty() );
    EXPECT_TRUE( error.contains( QLatin1String( c.reasonPart ), Qt::CaseInsensitive ) ) << error.toStdString();
    EXPECT_EQ( sender.state(), ProjectSender::State::Unconnected );
  }
}

TEST( ProjectSender, AnAddressThatNeverAnswersTimesOut )
{
  FakeDevice silent( FakeDevice::Behaviour::NeverAccept );
  ProjectSender sender;
  // The default is checked before it is shortened, so a change to the default also shows up here.
  EXPECT_EQ( sender.connectTimeout(), 10000 );
  sender.setConnectTimeout( 300 );
  QString error;
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE( sender.connectAndWait( kLocalhost, silent.port(), &error ) );
  // The lower bound shows the sender really waited for its timeout on a backlog that never
  // answers, rather than failing at once; the upper bound shows the 300 ms setting was used and
  // not the default.
  EXPECT_GE( clock.elapsed(), 250 );
  EXPECT_LT( clock.elapsed(), 3000 );
  EXPECT_TRUE( error.contains( QLatin1String( "No answer" ) ) ) << error.toStdString();
}

// A device that stops in the middle: the send fails with a reason within
// its limits and the file stays as it was.
TEST( ProjectSender, DeviceFailuresWhileSending )
{
  QTemporaryDir dir;
  // 32 MiB is far more than the socket buffers can hold, so the device stops partway and the
  // sender cannot already be finished.
  const QByteArray content = pseudoRandom( 32 * 1024 * 1024, 7 );
  const QString path = makeFile( dir, QStringLiteral( "Site 1.vermo" ), content );
  const struct
  {
      const char *label;
      FakeDevice::Behaviour behaviour;
      const char *reasonPart;
  } cases[] = {
    { "closes after a few bytes", FakeDevice::Behaviour::CloseEarly, "" },
    { "never reads", FakeDevice::Behaviour::NeverRead, "no data" },
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE( c.label );
    // The 10 is used only by CloseEarly, which resets the connection after 10 bytes; NeverRead
    // lets the buffers fill until the 300 ms stall timeout ends the send.
    FakeDevice device( c.behaviour, 10 );
    ProjectSender sender;
    EXPECT_EQ( sender.stallTimeout(), 30000 );
    sender.setStallTimeout( 300 );
    QString error;
    ASSERT_TRUE( sender.connectAndWait( kLocalhost, device.port(), &error ) ) << error.toStdString();
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE( sender.sendAndWait( path, &error ) );
    EXPECT_LT( clock.elapsed(), 10000 );
    EXPECT_FALSE( error.isEmpty() );
    EXPECT_TRUE( error.contains( QLatin1String( c.reasonPart ), Qt::CaseInsensitive ) ) << error.toStdString();
    // Failing in the middle leaves the sender unconnected, not half-connected.
    EXPECT_EQ( sender.state(), ProjectSender::State::Unconnected );
    EXPECT_TRUE( readFile( path ) == content );
  }
}

// The file changes while it is being sent (the first content bytes are
// already out): the message must never announce values that do not match
// what was sent. A file that grew or shrank ends the send before the
// checksum; one rewritten in place goes out with the checksum of the bytes
// that were actually sent.
TEST( ProjectSender, AFileChangedWhileSendingIsNeverAnnouncedWrongly )
{
  enum class Change
  {
    Grow,
    Shrink,
    Rewrite
  };
  const struct
  {
      const char *label;
      Change change;
      bool sent;
  } cases[] = {
    { "grew", Change::Grow, false },
    { "shrank", Change::Shrink, false },
    { "same size, other bytes", Change::Rewrite, true },
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE( c.label );
    QTemporaryDir dir;
    const QByteArray content = pseudoRandom( 200000, 3 );
    const QString path = makeFile( dir, QStringLiteral( "p.vermo" ), content );
    FakeDevice device;
    {
      ProjectSender sender;
      // With 4096-byte blocks of a 200000-byte file, the first nonzero progress report comes long
      // before offset 150000 is read.
      sender.setBlockSize( 4096 );
      bool changed = false;
      QObject::connect( &sender, &ProjectSender::progress, [&]( qint64 sentBytes, qint64 ) {
        // Changes the file only once, at the first report after some content has gone out.
        if ( changed || sentBytes == 0 )
          return;
        changed = true;
        QFile f( path );
        ASSERT_TRUE( f.open( QIODevice::ReadWrite ) );
        switch ( c.change )
        {
          case Change::Grow:
            f.seek( f.size() );
            f.write( "more" );
            break;
          case Change::Shrink:
            // 100000 bytes is half the announced size, so the sender runs out before reaching the
            // end it announced.
            f.resize( 100000 );
            break;
          case Change::Rewrite:
            f.seek( 0 ); // already sent
            f.write( "XYZ" );
            f.seek( 150000 ); // not yet read
            f.write( "XYZ" );
            break;
        }
      } );
      ASSERT_TRUE( sender.connectAndWait( kLocalhost, device.port() ) );
      QString error;
      EXPECT_EQ( sender.sendAndWait( path, &error ), c.sent );
      EXPECT_TRUE( changed );
      if ( !c.sent )
        EXPECT_TRUE( error.contains( QLatin1String( "changed" ) ) ) << error.toStdString();
    }
    ASSERT_TRUE( device.wait( 10000 ) );
    const ReceivedMessage m = parseMessage( device.received() );
    EXPECT_EQ( m.complete, c.sent );
    if ( c.sent )
    {
      EXPECT_EQ( m.size, content.size() );
      EXPECT_TRUE( m.content.left( 3 ) == content.left( 3 ) );
      // The rewrite at offset 0 did not reach the wire, while the one at 150000 did, and the
      // checksum covers the bytes that were actually sent.
      EXPECT_TRUE( m.content.mid( 150000, 3 ) == QByteArray( "XYZ" ) );
      EXPECT_EQ( m.checksum, quint64( referenceAdler32( m.content ) ) );
    }
    else
      EXPECT_TRUE( m.checksum == 0 ); // never reached
  }
}

// The block buffer is a QByteArray: no block size may overflow its int.
TEST( ProjectSender, BlockSizeStaysWithinTheBuffersBounds )
{
  // Cutting 5 GiB to an int would give 1 GiB, and 2 GiB would give -2^31, so these cases tell
  // clamping apart from truncation.
  const struct
  {
      qint64 asked;
      int kept;
  } cases[] = {
    { 1, ProjectSender::MinBlockSize },
    { 64 * 1024, 64 * 1024 },
    { qint64( 2 ) * 1024 * 1024 * 1024, ProjectSender::MaxBlockSize },
    { qint64( 5 ) * 1024 * 1024 * 1024, ProjectSender::MaxBlockSize },
  };
  for ( const auto &c : cases )
  {
    ProjectSender sender;
    sender.setBlockSize( c.asked );
    EXPECT_EQ( sender.blockSize(), c.kept ) << c.asked;
  }
  // A large block still sends a small file whole.
  QTemporaryDir dir;
  const QByteArray content = pseudoRandom( 5000, 9 );
  const QString path = makeFile( dir, QStringLiteral( "b.vermo" ), content );
  FakeDevice device;
  {
    ProjectSender sender;
    // Clamped to MaxBlockSize; the 5000-byte file then goes out in a single block.
    sender.setBlockSize( qint64( 3 ) * 1024 * 1024 * 1024 );
    ASSERT_TRUE( sender.connectAndWait( kLocalhost, device.port() ) );
    ASSERT_TRUE( sender.sendAndWait( path ) );
  }
  ASSERT_TRUE( device.wait( 10000 ) );
  const ReceivedMessage m = parseMessage( device.received() );
  ASSERT_TRUE( m.complete ) << m.problem.toStdString();
  EXPECT_TRUE( m.content == content );
  EXPECT_EQ( m.checksum, quint64( referenceAdler32( content ) ) );
}

TEST( ProjectSender, SendErrorsBeforeAnyByte )
{
  QTemporaryDir dir;
  const struct
  {
      const char *label;
      QString path;
      bool connect;
      const char *reasonPart;
  } cases[] = {
    { "not connected", makeFile( dir, QStringLiteral( "a.vermo" ), "abc" ), false, "Not connected" },
    { "missing file", dir.filePath( QStringLiteral( "missing.vermo" ) ), true, "does not exist" },
    { "a folder", dir.path(), true, "not a file" },
  };
  for ( const auto &c : cases )
  {
    SCOPED_TRACE( c.label );
    // In the case with no connection, the device is never reached, so only the connected cases
    // check what it received.
    FakeDevice device;
    {
      ProjectSender sender;
      if ( c.connect )
        ASSERT_TRUE( sender.connectAndWait( kLocalhost, device.port() ) );
      QString error;
      EXPECT_FALSE( sender.sendAndWait( c.path, &error ) );
      EXPECT_TRUE( error.contains( QLatin1String( c.reasonPart ) ) ) << error.toStdString();
    }
    if ( c.connect )
    {
      ASSERT_TRUE( device.wait( 10000 ) );
      // Nothing at all on the wire: the error comes before the first field of the message is
      // written.
      EXPECT_TRUE( device.received().isEmpty() );
    }
  }
}
