#include "transfer/ProjectSender.h"

#include "base/Translation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTcpSocket>

#include <algorithm>

namespace vermo {

namespace {

QString shownPath( const QString &path )
{
  return QDir::toNativeSeparators( path );
}

QString seconds( int milliseconds )
{
  return QString::number( milliseconds / 1000.0, 'g', 3 );
}

} // namespace

ProjectSender::ProjectSender( QObject *parent )
  : QObject( parent )
  , mSocket( new QTcpSocket( this ) )
{
  // The device never answers; whatever it might send is read and dropped
  // so that it can neither pile up in memory nor stall the connection.
  mSocket->setReadBufferSize( 64 * 1024 );
  connect( mSocket, &QIODevice::readyRead, this, [this] { mSocket->readAll(); } );
  connect( mSocket, &QAbstractSocket::connected, this, &ProjectSender::socketConnected );
  connect( mSocket, &QAbstractSocket::errorOccurred, this, &ProjectSender::socketError );
  connect( mSocket, &QAbstractSocket::disconnected, this, &ProjectSender::socketDisconnected );
  connect( mSocket, &QIODevice::bytesWritten, this, &ProjectSender::socketBytesWritten );

  mConnectTimer.setSingleShot( true );
  connect( &mConnectTimer, &QTimer::timeout, this, &ProjectSender::connectTimedOut );
  mStallTimer.setSingleShot( true );
  connect( &mStallTimer, &QTimer::timeout, this, &ProjectSender::stalled );
  mStepTimer.setSingleShot( true );
  mStepTimer.setInterval( 0 );
  connect( &mStepTimer, &QTimer::timeout, this, &ProjectSender::fillSocket );
}

ProjectSender::~ProjectSender()
{
  mSocket->disconnect( this );
  mSocket->abort();
}

void ProjectSender::abort()
{
  mConnectTimer.stop();
  mStallTimer.stop();
  mStepTimer.stop();
  closeFile();
  mState = State::Unconnected;
  mSocket->abort();
}

void ProjectSender::connectToDevice( const QString &host, quint16 port )
{
  abort();
  mError.clear();
  mHost = host.trimmed();
  if ( mHost.isEmpty() )
  {
    failConnect( gt( "No device address given" ) );
    return;
  }
  if ( port == 0 )
  {
    failConnect( gt( "Invalid port number" ) );
    return;
  }
  mState = State::Connecting;
  mConnectTimer.start( mConnectTimeoutMs );
  // Unbuffered: a write goes straight to the system while the socket's own
  // buffer is empty, saving a copy of every block. bench_transfer (1 GiB on
  // loopback): 84% of a plain socket copy unbuffered, 55% buffered.
  mSocket->connectToHost( mHost, port, QIODevice::ReadWrite | QIODevice::Unbuffered, QAbstractSocket::IPv4Protocol );
}

void ProjectSender::socketConnected()
{
  if ( mState != State::Connecting )
    return;
  mConnectTimer.stop();
  mState = State::Connected;
  emit connected();
}

void ProjectSender::connectTimedOut()
{
  if ( mState == State::Connecting )
    failConnect( gt( "No answer from %1 within %2 seconds" ).arg( mHost, seconds( mConnectTimeoutMs ) ) );
}

void ProjectSender::socketError()
{
  const QString reason = mSocket->errorString();
  switch ( mState )
  {
    case State::Connecting:
      failConnect( reason );
      break;
    case State::Connected:
      mState = State::Unconnected;
      mError = reason;
      mSocket->abort();
      emit connectionLost( reason );
      break;
    case State::Sending:
      failSend( reason );
      break;
    case State::Unconnected:
    case State::Sent:
      break;
  }
}

void ProjectSender::socketDisconnected()
{
  // Normally the error signal came first and the state is already settled.
  if ( mState == State::Unconnected || mState == State::Sent )
    return;
  const QString reason = gt( "The device closed the connection" );
  if ( mState == State::Connecting )
    failConnect( reason );
  else if ( mState == State::Connected )
  {
    mState = State::Unconnected;
    mError = reason;
    emit connectionLost( reason );
  }
  else
    failSend( reason );
}

void ProjectSender::failConnect( const QString &reason )
{
  mConnectTimer.stop();
  mState = State::Unconnected;
  mError = reason;
  mSocket->abort();
  emit connectFailed( reason );
}

void ProjectSender::failSend( const QString &reason )
{
  // The device must see a short message, never a complete one with wrong
  // values: the connection goes down before anything more is written.
  mStallTimer.stop();
  mStepTimer.stop();
  closeFile();
  mState = State::Unconnected;
  mError = reason;
  mSocket->abort();
  emit sendFailed( reason );
}

void ProjectSender::closeFile()
{
  if ( mFile.isOpen() )
    mFile.close();
}

void ProjectSender::writefile( const QString &filename )
{
  if ( mState == State::Sending )
    return; // one transfer at a time
  if ( mState != State::Connected )
  {
    mError = gt( "Not connected to the device" );
    emit sendFailed( mError );
    return;
  }
  mError.clear();
  mFileName = filename;
  const QFileInfo info( filename );
  if ( !info.exists() )
  {
    failSend( gt( "The file %1 does not exist" ).arg( shownPath( filename ) ) );
    return;
  }
  if ( !info.isFile() )
  {
    failSend( gt( "%1 is not a file" ).arg( shownPath( filename ) ) );
    return;
  }
  mFile.setFileName( filename );
  if ( !mFile.open( QIODevice::ReadOnly ) )
  {
    failSend( gt( "Can't read %1: %2" ).arg( shownPath( filename ), mFile.errorString() ) );
    return;
  }
  mState = State::Sending;
  mSize = mFile.size();
  // Never more than the file needs: no reads go past the announced size.
  mBuffer.resize( int( qBound<qint64>( 1, mSize, mBlockSize ) ) );
  mChecksum = TransferMessage::EmptyChecksum;
  mContentQueued = 0;
  mTrailerQueued = false;
  mReported = -1;
  mHanded = 0;
  const QByteArray header = TransferMessage::header( mFileName, mSize );
  mHeaderSize = header.size();
  if ( mSocket->write( header ) != header.size() )
  {
    failSend( mSocket->errorString() );
    return;
  }
  mMessageQueued = header.size();
  mStallTimer.start( mStallTimeoutMs );
  reportProgress();
  fillSocket();
}

QString ProjectSender::changedMessage() const
{
  return gt( "The file %1 changed while it was being sent; send it again" ).arg( shownPath( mFileName ) );
}

void ProjectSender::fillSocket()
{
  if ( mState != State::Sending )
    return;
  // Keep at most two blocks waiting in the socket's buffer: enough to keep
  // the connection busy, little enough to keep memory flat. Each block is
  // read once and checksummed on its way out. While the system takes every
  // block at once, hand back to the event loop every few milliseconds.
  QElapsedTimer slice;
  slice.start();
  bool yielded = false;
  while ( !mTrailerQueued && mSocket->bytesToWrite() < 2 * qint64( mBlockSize ) )
  {
    if ( slice.elapsed() >= 20 )
    {
      yielded = true;
      break;
    }
    if ( mContentQueued < mSize )
    {
      const qint64 n = mFile.read( mBuffer.data(), qMin<qint64>( mBuffer.size(), mSize - mContentQueued ) );
      if ( n < 0 )
      {
        failSend( gt( "Can't read %1: %2" ).arg( shownPath( mFileName ), mFile.errorString() ) );
        return;
      }
      if ( n == 0 )
      {
        failSend( changedMessage() ); // shorter than announced
        return;
      }
      mChecksum = TransferMessage::adler32( mChecksum, mBuffer.constData(), n );
      if ( mSocket->write( mBuffer.constData(), n ) != n )
      {
        failSend( mSocket->errorString() );
        return;
      }
      mContentQueued += n;
      mMessageQueued += n;
      reportProgress();
      if ( mState != State::Sending )
        return;
      continue;
    }
    // Every announced byte is out: a file that goes on grew while it was
    // sent, and the device must not take a truncated copy for the file.
    char extra;
    const qint64 more = mFile.read( &extra, 1 );
    if ( more < 0 )
    {
      failSend( gt( "Can't read %1: %2" ).arg( shownPath( mFileName ), mFile.errorString() ) );
      return;
    }
    if ( more > 0 )
    {
      failSend( changedMessage() );
      return;
    }
    closeFile();
    const QByteArray trailer = TransferMessage::trailer( mChecksum );
    if ( mSocket->write( trailer ) != trailer.size() )
    {
      failSend( mSocket->errorString() );
      return;
    }
    mMessageQueued += trailer.size();
    mTrailerQueued = true;
  }
  reportProgress();
  if ( mState != State::Sending )
    return;
  if ( mTrailerQueued && mSocket->bytesToWrite() == 0 )
    finishSend();
  else if ( yielded )
    mStepTimer.start();
}

void ProjectSender::socketBytesWritten()
{
  fillSocket();
}

void ProjectSender::reportProgress()
{
  const qint64 handed = mMessageQueued - mSocket->bytesToWrite();
  if ( handed > mHanded )
  {
    mHanded = handed;
    mStallTimer.start( mStallTimeoutMs );
  }
  const qint64 content = qBound<qint64>( 0, handed - mHeaderSize, mSize );
  if ( content == mReported )
    return;
  mReported = content;
  emit progress( content, mSize );
}

void ProjectSender::finishSend()
{
  mStallTimer.stop();
  mState = State::Sent;
  if ( mReported != mSize )
  {
    mReported = mSize;
    emit progress( mSize, mSize );
  }
  emit sent();
}

void ProjectSender::stalled()
{
  if ( mState == State::Sending )
    failSend( gt( "The device has taken no data for %1 seconds" ).arg( seconds( mStallTimeoutMs ) ) );
}

void ProjectSender::waitWhile( std::initializer_list<State> busy )
{
  QEventLoop loop;
  const auto quit = [&loop] { loop.quit(); };
  connect( this, &ProjectSender::connected, &loop, quit );
  connect( this, &ProjectSender::connectFailed, &loop, quit );
  connect( this, &ProjectSender::sent, &loop, quit );
  connect( this, &ProjectSender::sendFailed, &loop, quit );
  while ( std::find( busy.begin(), busy.end(), mState ) != busy.end() )
    loop.exec();
}

bool ProjectSender::connectAndWait( const QString &host, quint16 port, QString *error )
{
  connectToDevice( host, port );
  waitWhile( { State::Connecting } );
  if ( error )
    *error = mError;
  return mState == State::Connected;
}

bool ProjectSender::sendAndWait( const QString &filename, QString *error )
{
  writefile( filename );
  waitWhile( { State::Sending } );
  if ( error )
    *error = mError;
  return mState == State::Sent;
}

} // namespace vermo
