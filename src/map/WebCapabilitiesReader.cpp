#include "map/WebCapabilitiesReader.h"

#include "base/Translation.h"
#include "map/WebSource.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>

namespace vermo {

WebCapabilitiesReader::WebCapabilitiesReader( QObject *parent )
  : QObject( parent )
{
  mTimer.setSingleShot( true );
  connect( &mTimer, &QTimer::timeout, this, [this] {
    mTimedOut = true;
    if ( mReply )
      mReply->abort();
  } );
}

WebCapabilitiesReader::~WebCapabilitiesReader()
{
  cancel();
}

void WebCapabilitiesReader::start( WebCapabilities::Service service, const QString &address, int timeoutSeconds )
{
  cancel();
  mCapabilities.reset();
  mError.clear();
  mService = service;
  mTimeoutSeconds = std::max( 1, timeoutSeconds );
  mTimedOut = false;
  const QUrl url = WebCapabilities::requestUrl( service, address );
  mShownAddress = WebSource::withoutSecrets( url.toString() );
  QNetworkRequest request( url );
  request.setHeader( QNetworkRequest::UserAgentHeader, WebSource::userAgent() );
  request.setAttribute( QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy );
  mReply = mNetwork.get( request );
  connect( mReply, &QNetworkReply::finished, this, &WebCapabilitiesReader::replyFinished );
  mTimer.start( mTimeoutSeconds * 1000 );
}

void WebCapabilitiesReader::cancel()
{
  mTimer.stop();
  if ( !mReply )
    return;
  QNetworkReply *reply = mReply;
  mReply.clear();
  reply->disconnect( this );
  reply->abort();
  reply->deleteLater();
}

void WebCapabilitiesReader::replyFinished()
{
  mTimer.stop();
  QNetworkReply *reply = mReply;
  mReply.clear();
  if ( !reply )
    return;
  reply->deleteLater();
  const auto fail = [this]( const QString &reason ) {
    mError = gt( "The capabilities of %1 can't be read: %2" ).arg( mShownAddress, reason );
  };
  const QVariant status = reply->attribute( QNetworkRequest::HttpStatusCodeAttribute );
  if ( mTimedOut )
    fail( gt( "timed out after %1 s" ).arg( mTimeoutSeconds ) );
  else if ( status.isValid() && status.toInt() >= 400 )
    fail( gt( "HTTP %1" ).arg( status.toInt() ) );
  else if ( reply->error() != QNetworkReply::NoError )
    fail( reply->errorString() );
  else
  {
    QString why;
    mCapabilities = WebCapabilities::parse( mService, reply->readAll(), &why );
    if ( !mCapabilities )
      fail( why );
  }
  emit finished();
}

} // namespace vermo
