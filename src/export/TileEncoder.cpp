#include "export/TileEncoder.h"

#include <jpeglib.h>
#include <libdeflate.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace vermo {

namespace {

// The PNG file's parts: the signature, then chunks of length, type, data
// and the CRC-32 of type and data.
constexpr unsigned char kPngSignature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
constexpr unsigned char kColourTypeRgba = 6;
constexpr unsigned char kFilterPaeth = 4;

void putUint32( unsigned char *p, quint32 v )
{
  p[0] = static_cast<unsigned char>( v >> 24 );
  p[1] = static_cast<unsigned char>( v >> 16 );
  p[2] = static_cast<unsigned char>( v >> 8 );
  p[3] = static_cast<unsigned char>( v );
}

// Writes the chunk whose data already sits at p + 8 (length bytes long);
// returns the position after it.
unsigned char *closeChunk( unsigned char *p, const char *type, size_t length )
{
  putUint32( p, static_cast<quint32>( length ) );
  std::memcpy( p + 4, type, 4 );
  const quint32 crc = libdeflate_crc32( 0, p + 4, length + 4 );
  putUint32( p + 8 + length, crc );
  return p + 12 + length;
}

// Whether every pixel of \a image (ARGB32) is white, whatever its alpha.
bool isAllWhite( const QImage &image )
{
  for ( int y = 0; y < image.height(); ++y )
  {
    const QRgb *pixels = reinterpret_cast<const QRgb *>( image.constScanLine( y ) );
    for ( int x = 0; x < image.width(); ++x )
      if ( ( pixels[x] & 0x00ffffffu ) != 0x00ffffffu )
        return false;
  }
  return true;
}

unsigned char paeth( unsigned char left, unsigned char up, unsigned char upLeft )
{
  const int p = left + up - upLeft;
  const int pa = std::abs( p - left );
  const int pb = std::abs( p - up );
  const int pc = std::abs( p - upLeft );
  if ( pa <= pb && pa <= pc )
    return left;
  return pb <= pc ? up : upLeft;
}

struct JpegErrorState
{
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

void jpegError( j_common_ptr cinfo )
{
  auto *state = reinterpret_cast<JpegErrorState *>( cinfo->err );
  ( *cinfo->err->format_message )( cinfo, state->message );
  std::longjmp( state->jump, 1 );
}

bool writeJpeg( JpegErrorState &err, unsigned char *rgb, int width, int height, unsigned char **out,
                unsigned long *outSize )
{
  jpeg_compress_struct cinfo;
  cinfo.err = jpeg_std_error( &err.mgr );
  err.mgr.error_exit = jpegError;
  if ( setjmp( err.jump ) )
  {
    jpeg_destroy_compress( &cinfo );
    return false;
  }
  jpeg_create_compress( &cinfo );
  jpeg_mem_dest( &cinfo, out, outSize );
  cinfo.image_width = static_cast<JDIMENSION>( width );
  cinfo.image_height = static_cast<JDIMENSION>( height );
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults( &cinfo );
  jpeg_set_quality( &cinfo, TileEncoder::kJpegQuality, TRUE );
  jpeg_start_compress( &cinfo, TRUE );
  while ( cinfo.next_scanline < cinfo.image_height )
  {
    JSAMPROW row = rgb + static_cast<size_t>( cinfo.next_scanline ) * width * 3;
    jpeg_write_scanlines( &cinfo, &row, 1 );
  }
  jpeg_finish_compress( &cinfo );
  jpeg_destroy_compress( &cinfo );
  return true;
}

} // namespace

void TileEncoder::FreeCompressor::operator()( libdeflate_compressor *c ) const
{
  libdeflate_free_compressor( c );
}

TileEncoder::TileEncoder( TileFormat format )
  : mFormat( format )
{
}

QByteArray TileEncoder::encode( const QImage &image )
{
  if ( image.isNull() )
    throw std::runtime_error( "empty tile image" );
  return mFormat == TileFormat::Png ? encodePng( image ) : encodeJpeg( image );
}

QByteArray TileEncoder::encodePng( const QImage &image )
{
  const QImage src = image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat( QImage::Format_ARGB32 );
  const int w = src.width();
  const int h = src.height();

  // A tile where the map has nothing to draw is all white: its file is the
  // same every time, so it is packed once per encoder.
  const bool blank = isAllWhite( src );
  if ( blank && !mBlank.isEmpty() && mBlankSize == src.size() )
    return mBlank;

  const size_t rowBytes = static_cast<size_t>( w ) * 4;
  const size_t stride = 1 + rowBytes;

  // Two RGBA lines (this one and the one above), each after four zero
  // bytes: the Paeth predictor's neighbours left of the first pixel and
  // above the first row are zero.
  mLines.assign( 2 * ( 4 + rowBytes ), 0 );
  unsigned char *line = mLines.data() + 4;
  unsigned char *above = mLines.data() + 8 + rowBytes;
  mRows.resize( stride * h );
  for ( int y = 0; y < h; ++y )
  {
    const QRgb *pixels = reinterpret_cast<const QRgb *>( src.constScanLine( y ) );
    unsigned char *p = line;
    for ( int x = 0; x < w; ++x, p += 4 )
    {
      const QRgb c = pixels[x];
      p[0] = static_cast<unsigned char>( qRed( c ) );
      p[1] = static_cast<unsigned char>( qGreen( c ) );
      p[2] = static_cast<unsigned char>( qBlue( c ) );
      // The background is white: white of any origin becomes see-through,
      // so the device's own background shows between the map's lines.
      const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255;
      p[3] = white ? 0 : 255;
    }
    const unsigned char *left = line - 4;
    const unsigned char *aboveLeft = above - 4;
    unsigned char *out = mRows.data() + stride * y;
    out[0] = kFilterPaeth;
    for ( size_t i = 0; i < rowBytes; ++i )
      out[1 + i] = static_cast<unsigned char>( line[i] - paeth( left[i], above[i], aboveLeft[i] ) );
    std::swap( line, above );
  }

  if ( !mDeflate )
  {
    mDeflate.reset( libdeflate_alloc_compressor( kPngCompression ) );
    if ( !mDeflate )
      throw std::runtime_error( "PNG encoder: out of memory" );
  }
  const size_t bound = libdeflate_zlib_compress_bound( mDeflate.get(), mRows.size() );
  mFile.resize( sizeof( kPngSignature ) + 25 + 12 + bound + 12 );
  unsigned char *const file = mFile.data();
  std::memcpy( file, kPngSignature, sizeof( kPngSignature ) );
  unsigned char *p = file + sizeof( kPngSignature );

  unsigned char *ihdr = p + 8;
  putUint32( ihdr, static_cast<quint32>( w ) );
  putUint32( ihdr + 4, static_cast<quint32>( h ) );
  ihdr[8] = 8; // bits per sample
  ihdr[9] = kColourTypeRgba;
  ihdr[10] = 0; // deflate
  ihdr[11] = 0; // adaptive filtering, one filter byte per row
  ihdr[12] = 0; // not interlaced
  p = closeChunk( p, "IHDR", 13 );

  const size_t packed = libdeflate_zlib_compress( mDeflate.get(), mRows.data(), mRows.size(), p + 8, bound );
  if ( packed == 0 )
    throw std::runtime_error( "PNG encoder: the compressed image does not fit its buffer" );
  p = closeChunk( p, "IDAT", packed );
  p = closeChunk( p, "IEND", 0 );
  const QByteArray bytes( reinterpret_cast<const char *>( file ), static_cast<int>( p - file ) );
  if ( blank )
  {
    mBlank = bytes;
    mBlankSize = src.size();
  }
  return bytes;
}

QByteArray TileEncoder::encodeJpeg( const QImage &image )
{
  const QImage src = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat( QImage::Format_RGB888 );
  const int w = src.width();
  const int h = src.height();
  mRows.resize( static_cast<size_t>( w ) * h * 3 );
  for ( int y = 0; y < h; ++y )
    std::memcpy( mRows.data() + static_cast<size_t>( y ) * w * 3, src.constScanLine( y ), static_cast<size_t>( w ) * 3 );
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  JpegErrorState err;
  const bool ok = writeJpeg( err, mRows.data(), w, h, &buffer, &size );
  QByteArray out;
  if ( ok )
    out = QByteArray( reinterpret_cast<const char *>( buffer ), static_cast<int>( size ) );
  std::free( buffer );
  if ( !ok )
    throw std::runtime_error( std::string( "JPEG encoder: " ) + err.message );
  return out;
}

} // namespace vermo
