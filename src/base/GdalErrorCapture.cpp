/*
 * Installs a handler for GDAL's errors for the object's lifetime and keeps the first failure's
 * message, rewritten by userText(), for the caller to show. The constructor pushes the handler
 * with this object as its user data and clears GDAL's last error. The destructor pops the handler,
 * so captures nest and must end in reverse order. userText() tries a fixed sequence of patterns,
 * each of which produces a sentence of ours; when none matches, it strips source-file references
 * from GDAL's text.
 */
#include "base/GdalErrorCapture.h"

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
  // Warnings and debug messages are dropped, and so is every failure after the first, so reason()
  // names what went wrong first.
  if ( !self || errorClass < CE_Failure || !self->mFailure.isEmpty() )
    return;
  self->mFailure = userText( QString::fromUtf8( message ? message : "" ), &self->mExplained );
  // A message that cleans to nothing must still count as a failure, because failed() only tests
  // for a non-empty text.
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
  mExplained = false;
  CPLErrorReset();
}

QString GdalErrorCapture::userText( const QString &message, bool *explained )
{
  // explained starts true and is set false only on the fallback path at the end.
  if ( explained )
    *explained = true;
  using Re = QRegularExpression;
  const Re::PatternOption i = Re::CaseInsensitiveOption;
  // What the readers of text formats say (expat for XML, json-c for JSON,
  // the drawing reader), from the most particular to the most general.
  static const Re cutShort( QStringLiteral( "(?:no element found|unclosed token|unterminated \\w+|unexpected end of (?:file|input|data))"
                                            "\\b.*?\\bline (\\d+)|\\bline (\\d+)\\b.*?(?:no element found|unclosed token|"
                                            "unterminated \\w+|unexpected end of (?:file|input|data))" ),
                            i );
  static const Re drawingLine( QStringLiteral( "error at line (\\d+)" ), i );
  static const Re damagedLine( QStringLiteral( "(?:pars|syntax|xml|json|invalid|not well-formed|mismatched)[^\\n]*?\\b(?:on|at) line (\\d+)"
                                               "|\\bat line (\\d+), character \\d+" ),
                               i );
  static const Re longLine( QStringLiteral( "UnreadValue\\(\\).*long line" ), i );
  static const Re parsing( QStringLiteral( "^ERROR parsing \\S+ .*?:\\s*(\\S.*)$" ), i );

  QRegularExpressionMatch m = cutShort.match( message );
  if ( m.hasMatch() )
    return gt( "The file is cut short at line %1" ).arg( m.captured( 1 ).isEmpty() ? m.captured( 2 ) : m.captured( 1 ) );
  m = drawingLine.match( message );
  if ( m.hasMatch() )
    return gt( "The drawing is damaged near line %1" ).arg( m.captured( 1 ) );
  m = damagedLine.match( message );
  if ( m.hasMatch() )
    return gt( "The file is damaged at line %1" ).arg( m.captured( 1 ).isEmpty() ? m.captured( 2 ) : m.captured( 1 ) );
  if ( longLine.match( message ).hasMatch() )
    return gt( "A line of the file is too long to be read" );
  m = parsing.match( message );
  if ( m.hasMatch() )
    return gt( "The file is damaged: %1" ).arg( m.captured( 1 ).trimmed() );
  if ( explained )
    *explained = false;
  // "./ogr/ogrsf_frmts/dxf/ogrdxflayer.cpp, 3367: ..." or "gdal/foo.c:12: ..."
  static const Re source( QStringLiteral( "\\S*\\.(?:c|cc|cpp|cxx|h|hpp)\\s*[,:(]\\s*\\d+\\)?:?\\s*" ), i );
  QString text = message;
  // Example: "gdal/foo.c:12: bad header" loses "gdal/foo.c:12: " and gives "bad header".
  text.remove( source );
  return text.trimmed();
}

} // namespace vermo
