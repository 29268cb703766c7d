/*
 * Plays the receiving end of a transfer over loopback TCP. The constructor opens a listener on a
 * port the kernel picks and, except in NeverAccept mode, starts serve() on a thread that accepts
 * one connection and treats it as the chosen behaviour says. That thread writes mReceived and
 * mEndOfStream as plain fields and raises mDone last; wait() polls mDone and then joins, so a test
 * reads those fields only after the thread is over. mStop, set by the destructor, ends every loop
 * within one poll period. referenceAdler32() and parseMessage() check the received bytes without
 * using the sender's own code.
 */
#include "FakeDevice.h"

#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vermo::test {

FakeDevice::FakeDevice( Behaviour behaviour, int closeAfter )
  : mBehaviour( behaviour )
  , mCloseAfter( closeAfter )
{
  mListener = ::socket( AF_INET, SOCK_STREAM, 0 );
  // The buffer size must be set before listen(), since only then is it handed on to the socket
  // that accept() returns.
  if ( mBehaviour == Behaviour::NeverRead )
  {
    // Inherited by the accepted socket: the sender fills it quickly.
    const int small = 4096;
    ::setsockopt( mListener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small );
  }
  sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl( INADDR_LOOPBACK );
  // Port 0 lets the kernel choose a free port; getsockname() then reads back which one, and the
  // test connects there.
  addr.sin_port = 0;
  ::bind( mListener, reinterpret_cast<sockaddr *>( &addr ), sizeof addr );
  socklen_t len = sizeof addr;
  ::getsockname( mListener, reinterpret_cast<sockaddr *>( &addr ), &len );
  mPort = ntohs( addr.sin_port );

  if ( mBehaviour == Behaviour::NeverAccept )
  {
    // Backlog 0 holds one connection; with it taken by a filler that is
    // never accepted, further attempts get no answer at all.
    ::listen( mListener, 0 );
    mFiller = ::socket( AF_INET, SOCK_STREAM, 0 );
    ::connect( mFiller, reinterpret_cast<sockaddr *>( &addr ), sizeof addr );
    // No thread is started here, so wait() returns true at once and the destructor has nothing to
    // join; the filler socket is closed there.
    mDone = true;
    return;
  }
  ::listen( mListener, 1 );
  mThread = std::thread( [this] { serve(); } );
}

FakeDevice::~FakeDevice()
{
  // serve() polls in 50 ms steps (20 ms when NeverRead), so the join returns within about one step
  // after this flag is set.
  mStop = true;
  if ( mThread.joinable() )
    mThread.join();
  if ( mFiller >= 0 )
    ::close( mFiller );
  ::close( mListener );
}

bool FakeDevice::wait( int ms )
{
  QElapsedTimer clock;
  clock.start();
  // Checks every 5 ms until the thread raises mDone or the time runs out.
  while ( !mDone && clock.elapsed() < ms )
    QThread::msleep( 5 );
  if ( !mDone )
    return false;
  if ( mThread.joinable() )
    mThread.join();
  return true;
}

void FakeDevice::serve()
{
  // Every wait is bounded and watches the stop flag: a test that fails
  // must not hang in here.
  int conn = -1;
  while ( conn < 0 && !mStop )
  {
    pollfd p { mListener, POLLIN, 0 };
    if ( ::poll( &p, 1, 50 ) > 0 )
      conn = ::accept( mListener, nullptr, nullptr );
  }
  if ( conn < 0 )
  {
    // Stopped before anyone connected: nothing was received and no end of stream was seen.
    mDone = true;
    return;
  }
  if ( mBehaviour == Behaviour::NeverRead )
  {
    // Keeps the connection open without reading, so the sender's writes pile up in the small
    // buffer until the test ends.
    while ( !mStop )
      QThread::msleep( 20 );
    ::close( conn );
    mDone = true;
    return;
  }
  char buffer[65536];
  while ( !mStop )
  {
    pollfd p { conn, POLLIN, 0 };
    if ( ::poll( &p, 1, 50 ) <= 0 )
      continue;
    size_t want = sizeof buffer;
    if ( mBehaviour == Behaviour::CloseEarly )
      want = size_t( qMin<qint64>( want, mCloseAfter - mReceived.size() ) );
    const ssize_t n = ::recv( conn, buffer, want, 0 );
    if ( n == 0 )
    {
      // A zero-byte read is the sender's orderly close; only this path sets mEndOfStream.
      mEndOfStream = true;
      break;
    }
    if ( n < 0 )
    {
      if ( errno == EINTR || errno == EAGAIN )
        continue;
      break;
    }
    mReceived.append( buffer, int( n ) );
    if ( mBehaviour == Behaviour::CloseEarly && mReceived.size() >= mCloseAfter )
      break; // unread data still queued: closing now resets the connection
  }
  ::close( conn );
  mDone = true;
}

quint32 referenceAdler32( const QByteArray &data )
{
  // For "abc": a runs 98, 196, 295 and b runs 98, 294, 589, so the result is 589 << 16 | 295 =
  // 0x024D0127; for empty data it is 1.
  quint32 a = 1, b = 0;
  for ( const char c : data )
  {
    a = ( a + quint8( c ) ) % 65521;
    b = ( b + a ) % 65521;
  }
  return ( b << 16 ) | a;
}

namespace {

quint64 bigEndian( const QByteArray &bytes, int at, int count )
{
  // Most significant byte first: ff ff ff fe with count 4 gives 0xfffffffe. The caller must first
  // make sure that at + count bytes exist.
  quint64 v = 0;
  for ( int i = 0; i < count; ++i )
    v = ( v << 8 ) | quint8( bytes.at( at + i ) );
  return v;
}

} // namespace

ReceivedMessage parseMessage( const QByteArray &bytes )
{
  ReceivedMessage m;
  int at = 0;
  // True when at least n bytes remain after at; otherwise it records which field did not fit. A
  // negative n would pass, so the callers reject negative lengths themselves.
  const auto need = [&]( qint64 n, const char *what ) {
    if ( bytes.size() - at < n )
    {
      m.problem = QStringLiteral( "short message: no room for %1" ).arg( what );
      return false;
    }
    return true;
  };
  if ( !need( 4, "name length" ) )
    return m;
  // Read as unsigned and then cast, so a length of 2^31 or more becomes negative and is rejected
  // on the next line.
  m.nameLength = qint32( quint32( bigEndian( bytes, at, 4 ) ) );
  at += 4;
  if ( m.nameLength < 0 || !need( m.nameLength, "name" ) )
    return m;
  m.name = bytes.mid( at, m.nameLength );
  at += m.nameLength;
  if ( !need( 4, "marker" ) )
    return m;
  m.marker = qint32( quint32( bigEndian( bytes, at, 4 ) ) );
  at += 4;
  if ( !need( 8, "size" ) )
    return m;
  m.size = qint64( bigEndian( bytes, at, 8 ) );
  at += 8;
  // A size field of 2^63 or more comes out negative and is refused; after need() the size fits
  // within bytes, so the int cast cannot overflow.
  if ( m.size < 0 || !need( m.size, "content" ) )
    return m;
  m.content = bytes.mid( at, int( m.size ) );
  at += int( m.size );
  if ( !need( 8, "checksum" ) )
    return m;
  m.checksum = bigEndian( bytes, at, 8 );
  at += 8;
  // On every early return the fields already read stay filled and complete stays false, so a test
  // can tell how far the message got.
  if ( at != bytes.size() )
  {
    m.problem = QStringLiteral( "%1 bytes after the checksum" ).arg( bytes.size() - at );
    return m;
  }
  m.complete = true;
  return m;
}

} // namespace vermo::test
