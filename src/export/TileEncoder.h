#pragma once
/**
 * Turns one rendered 256 x 256 tile into the bytes stored in the tiles
 * table: PNG through libpng (compression level 9, Paeth row filter, RGBA,
 * every pure-white pixel fully transparent) or JPEG through libjpeg
 * (quality 75, no transparency).
 *
 * An encoder keeps its row buffers between tiles; one encoder serves one
 * thread at a time, so parallel runs give each worker its own.
 */

#include <QByteArray>
#include <QImage>
#include <vector>

namespace vermo {

enum class TileFormat
{
  Png,
  Jpeg,
};

class TileEncoder
{
  public:
    static constexpr int kPngCompression = 9;
    static constexpr int kJpegQuality = 75;

    explicit TileEncoder( TileFormat format = TileFormat::Png );

    TileFormat format() const { return mFormat; }

    //! Encodes \a image (any format QImage can convert from); throws std::runtime_error on an encoder failure.
    QByteArray encode( const QImage &image );

  private:
    QByteArray encodePng( const QImage &image );
    QByteArray encodeJpeg( const QImage &image );

    TileFormat mFormat;
    std::vector<unsigned char> mRows;
};

} // namespace vermo
