/*
 * Carries a drawing's entities from the reading process to its parent as tagged records packed
 * into frames, each led by its byte count. The reader appends records to a QDataStream buffer with
 * the write functions, then passes the buffer to send(). The parent appends arriving bytes to a
 * pending buffer and calls take(), which parses the whole frames, hands their entities to the sink
 * and keeps any partial frame for the next call. readEntity must read the fields in exactly the
 * order writeEntity writes them.
 */
#include "map/DxfFrames.h"

#include <QDataStream>
#include <QIODevice>

#include <cstring>

namespace vermo {

namespace {

enum class Record : quint8
{
  Entity = 1,
  Failed = 2, // the reason follows
  Done = 3,
  Expected = 4, // about how many entities the drawing holds, as a qint64, before the first entity
};

DxfEntity readEntity( QDataStream &in )
{
  DxfEntity e;
  QByteArray wkb;
  // The colour travels as a qint32, so the record's layout stays the same whatever the size of
  // int.
  qint32 color = 7;
  in >> wkb >> e.layer >> e.subClasses >> e.lineType >> e.handle >> e.text >> color >> e.weight >> e.type >> e.label
      >> e.labelHeight >> e.labelAngle;
  e.geometry.fromWkb( wkb );
  e.color = color;
  return e;
}

// Writes all of data to out; false when the reader is gone.
bool writeAll( QIODevice &out, const char *p, qint64 left )
{
  while ( left > 0 )
  {
    // write() may take fewer bytes than asked, so the loop goes on from where it stopped.
    const qint64 n = out.write( p, left );
    if ( n <= 0 )
      return false;
    p += n;
    left -= n;
  }
  return true;
}

} // namespace

void DxfFrames::writeExpected( QDataStream &records, qint64 entities )
{
  records << quint8( Record::Expected ) << entities;
}

void DxfFrames::writeEntity( QDataStream &records, const DxfEntity &e )
{
  records << quint8( Record::Entity ) << e.geometry.asWkb() << e.layer << e.subClasses << e.lineType << e.handle
          << e.text << qint32( e.color ) << e.weight << e.type << e.label << e.labelHeight << e.labelAngle;
}

void DxfFrames::writeDone( QDataStream &records )
{
  records << quint8( Record::Done );
}

void DxfFrames::writeFailed( QDataStream &records, const QString &reason )
{
  records << quint8( Record::Failed ) << reason;
}

bool DxfFrames::send( QIODevice &out, const QByteArray &records )
{
  const quint32 size = static_cast<quint32>( records.size() );
  return writeAll( out, reinterpret_cast<const char *>( &size ), sizeof size )
         && writeAll( out, records.constData(), records.size() );
}

void DxfFrames::take( QByteArray &pending, Outcome &outcome, const EntitySink &sink )
{
  int at = 0;
  while ( !outcome.done && !outcome.failed && !outcome.tooLarge && pending.size() - at >= int( sizeof( quint32 ) ) )
  {
    quint32 size = 0;
    std::memcpy( &size, pending.constData() + at, sizeof size );
    if ( size > MaxFrameBytes )
    {
      outcome.tooLarge = true;
      break;
    }
    // The frame is not all here yet: a size of 100 with 60 bytes after the header leaves it in
    // pending for the next call.
    if ( qint64( pending.size() ) - at - qint64( sizeof size ) < qint64( size ) )
      break;
    QDataStream in( QByteArray::fromRawData( pending.constData() + at + sizeof size, static_cast<int>( size ) ) );
    while ( !in.atEnd() && in.status() == QDataStream::Ok )
    {
      quint8 tag = 0;
      in >> tag;
      if ( tag == quint8( Record::Entity ) )
      {
        // The check comes before counting, so entity number MaxEntities + 1 sets tooLarge and is
        // not handed on.
        if ( outcome.entities >= MaxEntities )
        {
          outcome.tooLarge = true;
          break;
        }
        ++outcome.entities;
        sink( readEntity( in ) );
      }
      else if ( tag == quint8( Record::Expected ) )
        in >> outcome.expected;
      else if ( tag == quint8( Record::Done ) )
        outcome.done = true;
      else if ( tag == quint8( Record::Failed ) )
      {
        in >> outcome.reason;
        outcome.failed = true;
      }
      else
        break;
    }
    // This moves past the whole frame even when the inner loop broke early, so the rest of a frame
    // with an unknown tag is skipped.
    at += static_cast<int>( sizeof size + size );
  }
  // The raw-data stream reads straight from pending, so the consumed frames are removed only here,
  // once parsing is over.
  pending.remove( 0, at );
}

} // namespace vermo
