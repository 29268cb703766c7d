#include "TileEncoder.h"

#include <png.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace vermo {

namespace {

// libpng and libjpeg report fatal errors through longjmp; the handlers below
// keep the message so that it can be thrown once the C stack is left.
struct PngWriteState
{
    QByteArray *out = nullptr;
    char message[200] = {};
};

void pngWrite( png_structp png, png_bytep data, png_size_t length )
{
  auto *state = static_cast<PngWriteState *>( png_get_io_ptr( png ) );
  state->out->append( reinterpret_cast<const char *>( data ), static_cast<int>( length ) );
}

void pngFlush( png_structp ) {}

void pngError( png_structp png, png_const_charp message )
{
  auto *state = static_cast<PngWriteState *>( png_get_error_ptr( png ) );
  std::snprintf( state->message, sizeof( state->message ), "%s", message );
  png_longjmp( png, 1 );
}

void pngWarning( png_structp, png_const_charp ) {}

// Runs libpng on prepared RGBA rows; no C++ object with a destructor lives in
// this frame, so the longjmp of an error is safe.
bool writePng( PngWriteState &state, unsigned char *rgba, int width, int height )
{
  png_structp png = png_create_write_struct( PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning );
  if ( !png )
  {
    std::snprintf( state.message, sizeof( state.message ), "out of memory" );
    return false;
  }
  png_infop info = png_create_info_struct( png );
  if ( !info )
  {
    png_destroy_write_struct( &png, nullptr );
    std::snprintf( state.message, sizeof( state.message ), "out of memory" );
    return false;
  }
  if ( setjmp( png_jmpbuf( png ) ) )
  {
    png_destroy_write_struct( &png, &info );
    return false;
  }
  png_set_write_fn( png, &state, pngWrite, pngFlush );
  png_set_compression_level( png, TileEncoder::kPngCompression );
  png_set_filter( png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH );
  png_set_IHDR( png, info, static_cast<png_uint_32>( width ), static_cast<png_uint_32>( height ), 8,
                PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE );
  png_write_info( png, info );
  for ( int y = 0; y < height; ++y )
    png_write_row( png, rgba + static_cast<size_t>( y ) * width * 4 );
  png_write_end( png, info );
  png_destroy_write_struct( &png, &info );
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
  mRows.resize( static_cast<size_t>( w ) * h * 4 );
  unsigned char *p = mRows.data();
  for ( int y = 0; y < h; ++y )
  {
    const QRgb *line = reinterpret_cast<const QRgb *>( src.constScanLine( y ) );
    for ( int x = 0; x < w; ++x, p += 4 )
    {
      const QRgb c = line[x];
      p[0] = static_cast<unsigned char>( qRed( c ) );
      p[1] = static_cast<unsigned char>( qGreen( c ) );
      p[2] = static_cast<unsigned char>( qBlue( c ) );
      // The background is white: white of any origin becomes see-through,
      // so the device's own background shows between the map's lines.
      const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255;
      p[3] = white ? 0 : 255;
    }
  }
  QByteArray out;
  out.reserve( 8192 );
  PngWriteState state;
  state.out = &out;
  if ( !writePng( state, mRows.data(), w, h ) )
    throw std::runtime_error( std::string( "PNG encoder: " ) + state.message );
  return out;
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
