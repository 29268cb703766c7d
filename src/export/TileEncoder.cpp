#include "export/TileEncoder.h"

#include <jpeglib.h>
#include <libdeflate.h>

#if defined( __SSE2__ ) || defined( _M_X64 )
#include <emmintrin.h>
#endif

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

// Whether every pixel of \a image (ARGB32, premultiplied or not) is white.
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

/**
 * Writes the Paeth-filtered bytes of the RGBA row \a line (\a n bytes) under
 * the row \a above into \a out. The four bytes before \a line and \a above
 * are readable: the neighbours of the first pixel.
 *
 * Each byte's predictor depends only on unfiltered bytes, so the SSE2 path
 * takes eight at a time: with p = left + up - upLeft, the distances are
 * |p - left| = |up - upLeft|, |p - up| = |left - upLeft| and their signed
 * sum's size |p - upLeft|; the nearest neighbour wins, left before up
 * before upLeft on a tie, as in the scalar rule.
 */
void paethRow( const unsigned char *line, const unsigned char *above, size_t n, unsigned char *out )
{
  size_t i = 0;
#if defined( __SSE2__ ) || defined( _M_X64 )
  const __m128i zero = _mm_setzero_si128();
  const __m128i lowByte = _mm_set1_epi16( 0xff );
  const auto load = [&zero]( const unsigned char *p ) {
    return _mm_unpacklo_epi8( _mm_loadl_epi64( reinterpret_cast<const __m128i *>( p ) ), zero );
  };
  const auto size = [&zero]( __m128i v ) { return _mm_max_epi16( v, _mm_sub_epi16( zero, v ) ); };
  const auto choose = []( __m128i mask, __m128i yes, __m128i no ) {
    return _mm_or_si128( _mm_and_si128( mask, yes ), _mm_andnot_si128( mask, no ) );
  };
  for ( ; i + 8 <= n; i += 8 )
  {
    const __m128i x = load( line + i );
    const __m128i left = load( line + i - 4 );
    const __m128i up = load( above + i );
    const __m128i upLeft = load( above + i - 4 );
    const __m128i towardsUp = _mm_sub_epi16( up, upLeft );
    const __m128i towardsLeft = _mm_sub_epi16( left, upLeft );
    const __m128i pa = size( towardsUp );
    const __m128i pb = size( towardsLeft );
    const __m128i pc = size( _mm_add_epi16( towardsUp, towardsLeft ) );
    const __m128i nearest = _mm_min_epi16( _mm_min_epi16( pa, pb ), pc );
    const __m128i takeLeft = _mm_cmpeq_epi16( pa, nearest );
    const __m128i takeUp = _mm_cmpeq_epi16( pb, nearest );
    const __m128i predictor = choose( takeLeft, left, choose( takeUp, up, upLeft ) );
    const __m128i filtered = _mm_and_si128( _mm_sub_epi16( x, predictor ), lowByte );
    _mm_storel_epi64( reinterpret_cast<__m128i *>( out + i ), _mm_packus_epi16( filtered, filtered ) );
  }
#endif
  for ( ; i < n; ++i )
    out[i] = static_cast<unsigned char>( line[i] - paeth( line[i - 4], above[i], above[i - 4] ) );
}

/**
 * Writes the \a w pixels of \a pixels as RGBA bytes into \a rgba. Every
 * pure-white pixel becomes see-through and every other opaque, so the
 * device's own background shows between the map's lines. With
 * \a premultiplied, returns false at the first pixel that is not opaque:
 * its colour needs unpremultiplying first.
 */
bool toRgba( const QRgb *pixels, int w, bool premultiplied, unsigned char *rgba )
{
  for ( int x = 0; x < w; ++x, rgba += 4 )
  {
    const QRgb c = pixels[x];
    if ( premultiplied && qAlpha( c ) != 255 )
      return false;
    rgba[0] = static_cast<unsigned char>( qRed( c ) );
    rgba[1] = static_cast<unsigned char>( qGreen( c ) );
    rgba[2] = static_cast<unsigned char>( qBlue( c ) );
    rgba[3] = ( c & 0x00ffffffu ) == 0x00ffffffu ? 0 : 255;
  }
  return true;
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
  // The tiles come premultiplied and, but for a layer drawn with a blend
  // mode, opaque: they are read as they are. Any other picture is converted.
  const bool readable = image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_ARGB32_Premultiplied;
  const QImage src = readable ? image : image.convertToFormat( QImage::Format_ARGB32 );

  // A tile where the map has nothing to draw is all white: its file is the
  // same every time, so it is packed once per encoder.
  const bool blank = isAllWhite( src );
  if ( blank && !mBlank.isEmpty() && mBlankSize == src.size() )
    return mBlank;

  if ( !filterRows( src ) )
    filterRows( src.convertToFormat( QImage::Format_ARGB32 ) );
  const QByteArray bytes = packPng( src.width(), src.height() );
  if ( blank )
  {
    mBlank = bytes;
    mBlankSize = src.size();
  }
  return bytes;
}

bool TileEncoder::filterRows( const QImage &src )
{
  const int w = src.width();
  const int h = src.height();
  const bool premultiplied = src.format() == QImage::Format_ARGB32_Premultiplied;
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
    if ( !toRgba( reinterpret_cast<const QRgb *>( src.constScanLine( y ) ), w, premultiplied, line ) )
      return false;
    unsigned char *out = mRows.data() + stride * y;
    out[0] = kFilterPaeth;
    paethRow( line, above, rowBytes, out + 1 );
    std::swap( line, above );
  }
  return true;
}

QByteArray TileEncoder::packPng( int w, int h )
{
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
  return QByteArray( reinterpret_cast<const char *>( file ), static_cast<int>( p - file ) );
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
