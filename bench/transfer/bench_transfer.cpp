// Sends a generated file (1 GiB unless a size in MiB is given) to a
// receiver on 127.0.0.1 that reads and discards, and compares the rate with
// a plain copy of the same file through a blocking loopback socket in the
// same run. The sender's time covers all of writefile: one pass that
// reads, checksums and sends. Target: at least 80% of the plain copy.
//
//   bench_transfer [SIZE_MIB [FOLDER]]
//   VERMO_BENCH_BLOCK_KIB=N tries another block size for the sender.
#include "transfer/ProjectSender.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

//! Accepts one connection and reads it to the end, keeping nothing.
class DiscardingReceiver
{
  public:
    DiscardingReceiver()
    {
      mListener = ::socket( AF_INET, SOCK_STREAM, 0 );
      sockaddr_in addr {};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl( INADDR_LOOPBACK );
      ::bind( mListener, reinterpret_cast<sockaddr *>( &addr ), sizeof addr );
      socklen_t len = sizeof addr;
      ::getsockname( mListener, reinterpret_cast<sockaddr *>( &addr ), &len );
      mPort = ntohs( addr.sin_port );
      ::listen( mListener, 1 );
      mThread = std::thread( [this] {
        const int conn = ::accept( mListener, nullptr, nullptr );
        if ( conn < 0 )
          return;
        std::vector<char> buffer( 1 << 20 );
        for ( ;; )
        {
          const ssize_t n = ::recv( conn, buffer.data(), buffer.size(), 0 );
          if ( n <= 0 )
            break;
          mReceived += n;
        }
        ::close( conn );
      } );
    }
    ~DiscardingReceiver()
    {
      ::shutdown( mListener, SHUT_RDWR ); // wakes an accept that never got its connection
      if ( mThread.joinable() )
        mThread.join();
      ::close( mListener );
    }
    quint16 port() const { return mPort; }
    qint64 received()
    {
      if ( mThread.joinable() )
        mThread.join();
      return mReceived;
    }

  private:
    int mListener = -1;
    quint16 mPort = 0;
    std::thread mThread;
    std::atomic<qint64> mReceived { 0 };
};

bool generate( const QString &path, qint64 size )
{
  QFile f( path );
  if ( !f.open( QIODevice::WriteOnly | QIODevice::Truncate ) )
    return false;
  std::vector<quint64> block( ( 1 << 20 ) / 8 );
  quint64 x = 88172645463325252ull;
  for ( qint64 done = 0; done < size; )
  {
    for ( quint64 &v : block )
    {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      v = x;
    }
    const qint64 n = qMin<qint64>( size - done, qint64( block.size() * 8 ) );
    if ( f.write( reinterpret_cast<const char *>( block.data() ), n ) != n )
      return false;
    done += n;
  }
  return true;
}

//! The reference: read() the file and send() it through a blocking socket.
double plainCopy( const QString &path, qint64 size )
{
  DiscardingReceiver receiver;
  const int s = ::socket( AF_INET, SOCK_STREAM, 0 );
  sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl( INADDR_LOOPBACK );
  addr.sin_port = htons( receiver.port() );
  if ( ::connect( s, reinterpret_cast<sockaddr *>( &addr ), sizeof addr ) != 0 )
  {
    ::close( s );
    return 0;
  }
  const int fd = ::open( QFile::encodeName( path ).constData(), O_RDONLY );
  std::vector<char> buffer( 1 << 20 );
  QElapsedTimer clock;
  clock.start();
  qint64 total = 0;
  for ( ;; )
  {
    const ssize_t n = ::read( fd, buffer.data(), buffer.size() );
    if ( n <= 0 )
      break;
    for ( ssize_t at = 0; at < n; )
    {
      const ssize_t w = ::send( s, buffer.data() + at, size_t( n - at ), 0 );
      if ( w <= 0 )
      {
        ::close( fd );
        ::close( s );
        return 0;
      }
      at += w;
    }
    total += n;
  }
  const double seconds = clock.nsecsElapsed() / 1e9;
  ::close( fd );
  ::close( s );
  if ( total != size || receiver.received() != size )
    return 0;
  return size / 1e6 / seconds;
}

//! The program's own path: connect, then writefile; MB/s over all of it.
double projectSender( const QString &path, qint64 size )
{
  DiscardingReceiver receiver;
  QString error;
  qint64 messageSize = 0;
  double seconds = 0;
  {
    vermo::ProjectSender sender;
    if ( qEnvironmentVariableIsSet( "VERMO_BENCH_BLOCK_KIB" ) )
      sender.setBlockSize( qEnvironmentVariableIntValue( "VERMO_BENCH_BLOCK_KIB" ) * 1024 );
    if ( !sender.connectAndWait( QStringLiteral( "127.0.0.1" ), receiver.port(), &error ) )
    {
      std::fprintf( stderr, "connect: %s\n", qPrintable( error ) );
      return 0;
    }
    QElapsedTimer clock;
    clock.start();
    if ( !sender.sendAndWait( path, &error ) )
    {
      std::fprintf( stderr, "send: %s\n", qPrintable( error ) );
      return 0;
    }
    seconds = clock.nsecsElapsed() / 1e9;
    messageSize = vermo::TransferMessage::header( path, size ).size() + size + 8;
  }
  if ( receiver.received() != messageSize )
  {
    std::fprintf( stderr, "receiver got %lld of %lld bytes\n", static_cast<long long>( receiver.received() ),
                  static_cast<long long>( messageSize ) );
    return 0;
  }
  return size / 1e6 / seconds;
}

} // namespace

int main( int argc, char **argv )
{
  QCoreApplication app( argc, argv );
  const qint64 mib = argc > 1 ? QByteArray( argv[1] ).toLongLong() : 1024;
  const QString folder = argc > 2 ? QString::fromLocal8Bit( argv[2] ) : QStringLiteral( "/tmp" );
  const qint64 size = mib * 1024 * 1024;
  const QString path = folder + QStringLiteral( "/vermo-bench-transfer.vermo" );
  if ( mib <= 0 || !generate( path, size ) )
  {
    std::fprintf( stderr, "can't make a %lld MiB file in %s\n", static_cast<long long>( mib ), qPrintable( folder ) );
    return 1;
  }

  // Alternate the two and keep the best of each, so a busy moment of a
  // shared machine does not decide the ratio.
  double plain = 0, sender = 0;
  for ( int round = 1; round <= 3; ++round )
  {
    const double p = plainCopy( path, size );
    const double s = projectSender( path, size );
    std::printf( "round %d: plain copy %.0f MB/s, ProjectSender %.0f MB/s\n", round, p, s );
    std::fflush( stdout );
    if ( p == 0 || s == 0 )
    {
      QFile::remove( path );
      return 1;
    }
    plain = qMax( plain, p );
    sender = qMax( sender, s );
  }
  QFile::remove( path );

  rusage usage {};
  getrusage( RUSAGE_SELF, &usage );
  std::printf( "file: %lld MiB\n", static_cast<long long>( mib ) );
  std::printf( "plain loopback copy: %.0f MB/s\n", plain );
  std::printf( "ProjectSender (read, checksum and send in one pass): %.0f MB/s\n", sender );
  std::printf( "ratio: %.0f%% (target >= 80%%)\n", 100.0 * sender / plain );
  std::printf( "peak resident memory: %.1f MiB\n", usage.ru_maxrss / 1024.0 );
  return 0;
}
