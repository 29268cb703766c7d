#pragma once
// The framing the field device expects for a device project: the file's
// name, its size, its bytes and an Adler-32 checksum of the bytes, all
// integers big-endian (network byte order):
//
//   name length  4  signed 32-bit N, the UTF-8 byte count of the name
//   name         N  file name without folder, UTF-8, no terminator
//   marker       4  signed 32-bit -2 (FF FF FF FE)
//   size         8  signed 64-bit byte count of the content
//   content   size  the file's bytes, unchanged
//   checksum     8  4 zero bytes, then the 32-bit Adler-32 of the content
//
// The device listens; the desktop connects, sends one message and reads
// no answer.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace vermo {

class TransferMessage
{
  public:
    //! The port on which the field device listens.
    static constexpr quint16 DevicePort = 21341;
    //! Separates the name from the size.
    static constexpr qint32 Marker = -2;
    //! Adler-32 of no bytes at all (RFC 1950 start value).
    static constexpr quint32 EmptyChecksum = 1;

    /**
     * Everything that precedes the content: name length, name, marker and
     * size. \a filePath may carry a folder; only the file name is sent.
     */
    static QByteArray header( const QString &filePath, qint64 size );

    //! The 8 bytes that follow the content.
    static QByteArray trailer( quint32 checksum );

    //! Continues an Adler-32 over \a length more bytes (the zlib checksum).
    static quint32 adler32( quint32 checksum, const char *data, qint64 length );
};

} // namespace vermo
