#include "map/DxfReader.h"

#include "map/DxfDecoder.h"
#include "map/DxfFrames.h"
#include "map/MapError.h"
#include "base/Progress.h"
#include "base/Translation.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

namespace vermo {

QString DxfReader::program() const
{
  if ( !mProgram.isEmpty() )
    return mProgram;
#ifdef Q_OS_WIN
  const QString name = QStringLiteral( "vermo-dxf-reader.exe" );
#else
  const QString name = QStringLiteral( "vermo-dxf-reader" );
#endif
  if ( QCoreApplication::instance() )
  {
    const QString beside = QDir( QCoreApplication::applicationDirPath() ).filePath( name );
    if ( QFileInfo( beside ).isExecutable() )
      return beside;
  }
#ifdef VERMO_DXF_READER
  if ( QFileInfo( QStringLiteral( VERMO_DXF_READER ) ).isExecutable() )
    return QStringLiteral( VERMO_DXF_READER );
#endif
  return QString();
}

QVector<DxfEntity> DxfReader::readInProcess( const QString &path )
{
  QVector<DxfEntity> entities;
  DxfDecoder::read( path, [&]( const DxfEntity &e ) { entities << e; } );
  return entities;
}

int DxfReader::streamTo( const QString &path, QIODevice &out )
{
  QByteArray buffer;
  QDataStream records( &buffer, QIODevice::WriteOnly );
  QElapsedTimer sinceFlush;
  sinceFlush.start();
  bool gone = false;
  // Records go out in frames, each led by its size, so that the parent can
  // take the entities in as they come instead of holding all the bytes;
  // at least once a second, so that it sees the reading go on.
  auto flush = [&] {
    if ( !DxfFrames::send( out, buffer ) )
      gone = true;
    records.device()->seek( 0 );
    buffer.clear();
    sinceFlush.restart();
  };
  try
  {
    DxfFrames::writeExpected( records, DxfDecoder::expectedEntities( path ) );
    DxfDecoder::read( path, [&]( const DxfEntity &e ) {
      if ( gone )
        throw MapError( QString() );
      DxfFrames::writeEntity( records, e );
      if ( buffer.size() >= 256 * 1024 || sinceFlush.elapsed() >= 1000 )
        flush();
    } );
    DxfFrames::writeDone( records );
  }
  catch ( const MapError &e )
  {
    DxfFrames::writeFailed( records, e.message() );
  }
  catch ( const std::exception &e )
  {
    DxfFrames::writeFailed( records, QString::fromLocal8Bit( e.what() ) );
  }
  if ( !gone )
    flush();
  return gone ? 1 : 0;
}

// GDAL's DXF driver loops for ever on some damaged drawings, and a call into
// it can't be stopped. The drawing is therefore read by a program of its
// own, started fresh (no lock or thread of ours inherited), which streams
// the entities back; one that sends nothing for the stall time is killed
// and the drawing refused. A reader that dies (the driver crashing or
// running out of memory on a damaged file) refuses it too, and one that
// sends more than the parent accepts is stopped: the program goes on.
QVector<DxfEntity> DxfReader::read( const QString &path ) const
{
  QVector<DxfEntity> entities;
  read( path, [&]( DxfEntity &&e ) { entities << std::move( e ); } );
  return entities;
}

void DxfReader::read( const QString &path, const EntitySink &sink, Progress *progress ) const
{
  const QString program = this->program();
  if ( program.isEmpty() )
  {
    readHere( path, sink, progress );
    return;
  }

  QProcess child;
  child.setProgram( program );
  child.setArguments( { QFileInfo( path ).absoluteFilePath() } );
  child.setStandardInputFile( QProcess::nullDevice() );
  child.setStandardErrorFile( QProcess::nullDevice() );
  child.start( QIODevice::ReadOnly );
  if ( !child.waitForStarted( 30000 ) )
    throw MapError( gt( "The drawing could not be read: the DXF reader could not be started" ) );

  DxfFrames::Outcome outcome;
  Wait wait = Wait::Ended;
  try
  {
    wait = takeFrames( child, outcome, sink, progress, static_cast<qint64>( mStallSeconds * 1000 ) );
  }
  catch ( ... )
  {
    // The caller's sink gave up (or was cancelled): the reader goes too.
    child.kill();
    child.waitForFinished( 30000 );
    throw;
  }
  if ( wait != Wait::Ended || outcome.tooLarge )
    child.kill();
  else
    child.closeReadChannel( QProcess::StandardOutput );
  child.waitForFinished( 30000 );
  if ( wait == Wait::Cancelled )
    throw MapCancelled();
  if ( wait == Wait::Stalled )
    throw MapError( gt( "The drawing could not be read: the DXF reader stopped responding" ) );
  if ( outcome.tooLarge )
    throw MapError( gt( "The drawing could not be read: it holds more than the program can take in" ) );
  if ( outcome.failed )
    throw MapError( outcome.reason );
  if ( !outcome.done )
    throw MapError( gt( "The drawing could not be read: the DXF reader stopped unexpectedly" ) );
}

void DxfReader::readHere( const QString &path, const EntitySink &sink, Progress *progress )
{
  qint64 taken = 0;
  DxfDecoder::read( path, [&]( const DxfEntity &e ) {
    if ( progress && progress->isCanceled() )
      throw MapCancelled();
    if ( ++taken > DxfFrames::MaxEntities )
      throw MapError( gt( "The drawing could not be read: it holds more than the program can take in" ) );
    sink( DxfEntity( e ) );
  } );
}

DxfReader::Wait DxfReader::takeFrames( QProcess &child, DxfFrames::Outcome &outcome, const EntitySink &sink,
                                       Progress *progress, qint64 stallMs )
{
  QByteArray pending;
  qint64 received = 0;
  QElapsedTimer sinceData;
  sinceData.start();
  while ( !outcome.done && !outcome.failed && !outcome.tooLarge )
  {
    if ( progress && progress->isCanceled() )
      return Wait::Cancelled;
    const qint64 left = stallMs - sinceData.elapsed();
    if ( left <= 0 )
      return Wait::Stalled;
    // Short waits, so that Cancel is seen within a fraction of a second.
    if ( child.bytesAvailable() == 0 && !child.waitForReadyRead( static_cast<int>( std::min<qint64>( left, 200 ) ) ) )
    {
      if ( child.state() == QProcess::NotRunning && child.bytesAvailable() == 0 )
        break;
      continue;
    }
    const QByteArray chunk = child.readAll();
    if ( chunk.isEmpty() )
      continue;
    received += chunk.size();
    if ( received > DxfFrames::MaxTotalBytes )
    {
      outcome.tooLarge = true;
      break;
    }
    pending.append( chunk );
    DxfFrames::take( pending, outcome, sink );
    if ( progress && outcome.expected > 0 )
      progress->setValue( std::min<qint64>( outcome.entities, outcome.expected ), outcome.expected );
    sinceData.restart();
  }
  return Wait::Ended;
}

} // namespace vermo
