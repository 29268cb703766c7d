#include "map/GdalErrorCapture.h"

#include "base/Translation.h"

#include <QRegularExpression>

namespace vermo {

GdalErrorCapture::GdalErrorCapture()
{
  CPLPushErrorHandlerEx( &GdalErrorCapture::handler, this );
  CPLErrorReset();
}

GdalErrorCapture::~GdalErrorCapture()
{
  CPLPopErrorHandler();
}

void CPL_STDCALL GdalErrorCapture::handler( CPLErr errorClass, CPLErrorNum, const char *message )
{
  auto *self = static_cast<GdalErrorCapture *>( CPLGetErrorHandlerUserData() );
  if ( !self || errorClass < CE_Failure || !self->mFailure.isEmpty() )
    return;
  self->mFailure = userText( QString::fromUtf8( message ? message : "" ) );
  if ( self->mFailure.isEmpty() )
    self->mFailure = gt( "Unknown error" );
}

QString GdalErrorCapture::reason( const QString &fallback ) const
{
  return mFailure.isEmpty() ? fallback : mFailure;
}

void GdalErrorCapture::reset()
{
  mFailure.clear();
  CPLErrorReset();
}

QString GdalErrorCapture::userText( const QString &message )
{
  static const QRegularExpression atLine( QStringLiteral( "error at line (\\d+)" ), QRegularExpression::CaseInsensitiveOption );
  const QRegularExpressionMatch m = atLine.match( message );
  if ( m.hasMatch() )
    return gt( "The drawing is damaged near line %1" ).arg( m.captured( 1 ) );
  // "./ogr/ogrsf_frmts/dxf/ogrdxflayer.cpp, 3367: ..." or "gdal/foo.c:12: ..."
  static const QRegularExpression source( QStringLiteral( "\\S*\\.(?:c|cc|cpp|cxx|h|hpp)\\s*[,:(]\\s*\\d+\\)?:?\\s*" ),
                                          QRegularExpression::CaseInsensitiveOption );
  QString text = message;
  text.remove( source );
  return text.trimmed();
}

} // namespace vermo
