#include "transfer/TransferMessage.h"

#include <QFileInfo>
#include <QtEndian>

#include <zlib.h>

namespace vermo {

namespace {

void appendBigEndian32( QByteArray &out, qint32 value )
{
  char bytes[4];
  qToBigEndian( value, bytes );
  out.append( bytes, sizeof bytes );
}

void appendBigEndian64( QByteArray &out, qint64 value )
{
  char bytes[8];
  qToBigEndian( value, bytes );
  out.append( bytes, sizeof bytes );
}

} // namespace

QByteArray TransferMessage::header( const QString &filePath, qint64 size )
{
  const QByteArray name = QFileInfo( filePath ).fileName().toUtf8();
  QByteArray out;
  out.reserve( 4 + name.size() + 4 + 8 );
  appendBigEndian32( out, qint32( name.size() ) );
  out.append( name );
  appendBigEndian32( out, Marker );
  appendBigEndian64( out, size );
  return out;
}

QByteArray TransferMessage::trailer( quint32 checksum )
{
  QByteArray out;
  appendBigEndian64( out, qint64( checksum ) );
  return out;
}

quint32 TransferMessage::adler32( quint32 checksum, const char *data, qint64 length )
{
  // zlib takes the length as uInt: feed very long spans in slices.
  uLong sum = checksum;
  const auto *p = reinterpret_cast<const Bytef *>( data );
  while ( length > 0 )
  {
    const uInt n = uInt( qMin<qint64>( length, 1 << 30 ) );
    sum = ::adler32( sum, p, n );
    p += n;
    length -= n;
  }
  return quint32( sum );
}

} // namespace vermo
