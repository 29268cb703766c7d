#pragma once
/**
 * Turns one rendered 256 x 256 tile into the bytes stored in the tiles
 * table: PNG (compression level 9, Paeth row filter, RGBA, every pure-white
 * pixel fully transparent) or JPEG through libjpeg (quality 75, no
 * transparency).
 *
 * The PNG file is put together here: the rows are Paeth-filtered in one
 * pass (eight bytes at a time where the processor has SSE2) and the image
 * data is one zlib stream from libdeflate at level 9. A tile can be a
 * window on a larger picture (its rows longer than the tile): it is read in
 * place.
 * libdeflate's level 9 packs these tiles a little tighter than zlib's and
 * takes about a quarter of its time, and the compression is most of the
 * cost of a tile.
 *
 * An encoder keeps its compressor, its row buffers and the file of an
 * all-white tile (the same for every empty tile) between tiles; one encoder
 * serves one thread at a time, so parallel runs give each worker its own.
 */

#include <QByteArray>
#include <QImage>
#include <memory>
#include <vector>

struct libdeflate_compressor;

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
    //! Fills mRows with the Paeth-filtered rows of \a src (ARGB32, premultiplied or not); false at a premultiplied pixel that is not opaque.
    bool filterRows( const QImage &src );
    //! The PNG file of the \a w x \a h picture whose filtered rows are in mRows.
    QByteArray packPng( int w, int h );
    QByteArray encodeJpeg( const QImage &image );

    struct FreeCompressor
    {
        void operator()( libdeflate_compressor *c ) const;
    };

    TileFormat mFormat;
    std::unique_ptr<libdeflate_compressor, FreeCompressor> mDeflate;
    std::vector<unsigned char> mRows;
    std::vector<unsigned char> mLines;
    std::vector<unsigned char> mFile;
    QByteArray mBlank; //!< the PNG file of an all-white picture of mBlankSize
    QSize mBlankSize;
};

} // namespace vermo
