#include "transfer/TransferMessage.h"

#include <QFileInfo>
#include <QtEndian>

#include <libdeflate.h>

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
  // libdeflate's vectorised routine; its length is a size_t, which on a
  // 32-bit system cannot hold every qint64: very long spans go in slices.
  while ( length > 0 )
  {
    const size_t n = size_t( qMin<qint64>( length, 1 << 30 ) );
    checksum = libdeflate_adler32( checksum, data, n );
    data += n;
    length -= n;
  }
  return checksum;
}

} // namespace vermo
