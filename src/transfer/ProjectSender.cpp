#include "transfer/ProjectSender.h"

#include "base/Translation.h"

#include <QDir>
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
  // The first pass yields to the event loop between steps.
  mStepTimer.setSingleShot( true );
  mStepTimer.setInterval( 0 );
  connect( &mStepTimer, &QTimer::timeout, this, &ProjectSender::checkStep );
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
  mSocket->connectToHost( mHost, port, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol );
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
    case State::Checking:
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
  if ( mState == State::Checking || mState == State::Sending )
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
  mBuffer.resize( int( mBlockSize ) );
  mState = State::Checking;
  mSize = mFile.size();
  mChecked = 0;
  mRunningChecksum = TransferMessage::EmptyChecksum;
  emit checking( 0, mSize );
  if ( mState == State::Checking )
    mStepTimer.start();
}

void ProjectSender::checkStep()
{
  if ( mState != State::Checking )
    return;
  // Work for a few milliseconds, then let the window breathe.
  QElapsedTimer clock;
  clock.start();
  do
  {
    const qint64 n = mFile.read( mBuffer.data(), mBlockSize );
    if ( n < 0 )
    {
      failSend( gt( "Can't read %1: %2" ).arg( shownPath( mFileName ), mFile.errorString() ) );
      return;
    }
    if ( n == 0 )
    {
      closeFile();
      mSize = mChecked;
      mChecksum = mRunningChecksum;
      emit checking( mChecked, mChecked );
      if ( mState != State::Checking )
        return;
      emit checked( mSize, mChecksum );
      if ( mState == State::Checking )
        startSending();
      return;
    }
    mRunningChecksum = TransferMessage::adler32( mRunningChecksum, mBuffer.constData(), n );
    mChecked += n;
  }
  while ( clock.elapsed() < 20 );
  emit checking( mChecked, qMax( mSize, mChecked ) );
  if ( mState == State::Checking )
    mStepTimer.start();
}

QString ProjectSender::changedMessage() const
{
  return gt( "The file %1 changed while it was being sent; send it again" ).arg( shownPath( mFileName ) );
}

void ProjectSender::startSending()
{
  mFile.setFileName( mFileName );
  if ( !mFile.open( QIODevice::ReadOnly ) )
  {
    failSend( gt( "Can't read %1: %2" ).arg( shownPath( mFileName ), mFile.errorString() ) );
    return;
  }
  if ( mFile.size() != mSize )
  {
    failSend( changedMessage() );
    return;
  }
  mState = State::Sending;
  mRunningChecksum = TransferMessage::EmptyChecksum;
  mContentQueued = 0;
  mTrailerQueued = false;
  mReported = -1;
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
  if ( mState == State::Sending )
    fillSocket();
}

void ProjectSender::fillSocket()
{
  // Keep at most two blocks waiting in the socket's buffer: enough to keep
  // the connection busy, little enough to keep memory flat.
  while ( mState == State::Sending && !mTrailerQueued && mSocket->bytesToWrite() < 2 * mBlockSize )
  {
    if ( mContentQueued < mSize )
    {
      const qint64 n = mFile.read( mBuffer.data(), qMin( mBlockSize, mSize - mContentQueued ) );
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
      mRunningChecksum = TransferMessage::adler32( mRunningChecksum, mBuffer.constData(), n );
      if ( mSocket->write( mBuffer.constData(), n ) != n )
      {
        failSend( mSocket->errorString() );
        return;
      }
      mContentQueued += n;
      mMessageQueued += n;
      continue;
    }
    // Every announced byte is out: the file must end here and match the
    // checksum of the first pass, or the trailer would announce a lie.
    char extra;
    const qint64 more = mFile.read( &extra, 1 );
    if ( more < 0 )
    {
      failSend( gt( "Can't read %1: %2" ).arg( shownPath( mFileName ), mFile.errorString() ) );
      return;
    }
    if ( more > 0 || mRunningChecksum != mChecksum )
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
}

void ProjectSender::socketBytesWritten()
{
  if ( mState != State::Sending )
    return;
  mStallTimer.start( mStallTimeoutMs );
  reportProgress();
  if ( mState != State::Sending )
    return;
  if ( mTrailerQueued && mSocket->bytesToWrite() == 0 )
    finishSend();
  else
    fillSocket();
}

void ProjectSender::reportProgress()
{
  const qint64 handed = mMessageQueued - mSocket->bytesToWrite();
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
  waitWhile( { State::Checking, State::Sending } );
  if ( error )
    *error = mError;
  return mState == State::Sent;
}

} // namespace vermo
