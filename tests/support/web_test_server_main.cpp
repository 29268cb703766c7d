// The tests' web map server on its own, for trying the window by hand:
// prints its addresses and serves until stopped. --answer 500|404|hang|html
// makes it answer every picture request in that wrong way; --area
// XMIN,YMIN,XMAX,YMAX (EPSG 3857) places the WMS picture; --capabilities-delay
// MS holds every capabilities answer that long.
#include "WebTestServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <gdal.h>

using vermo::test::WebTestServer;

int main( int argc, char **argv )
{
  QCoreApplication app( argc, argv );
  GDALAllRegister();
  WebTestServer server;
  const QStringList args = app.arguments();
  const int at = args.indexOf( QStringLiteral( "--answer" ) );
  const QString answer = at >= 0 ? args.value( at + 1 ) : QString();
  server.setPicturesOnly( true );
  if ( answer == QLatin1String( "500" ) )
    server.setAnswer( WebTestServer::Answer::Status500 );
  else if ( answer == QLatin1String( "404" ) )
    server.setAnswer( WebTestServer::Answer::Status404 );
  else if ( answer == QLatin1String( "hang" ) )
    server.setAnswer( WebTestServer::Answer::Hang );
  else if ( answer == QLatin1String( "html" ) )
    server.setAnswer( WebTestServer::Answer::Html );
  const int delayAt = args.indexOf( QStringLiteral( "--capabilities-delay" ) );
  if ( delayAt >= 0 )
    server.setCapabilitiesLatencyMs( args.value( delayAt + 1 ).toInt() );
  // The picture GetMap cuts from: --area XMIN,YMIN,XMAX,YMAX (EPSG 3857), else the whole Web-Mercator square.
  QTemporaryDir dir;
  const QString picture = dir.filePath( QStringLiteral( "picture.tif" ) );
  const double w = 20037508.342789244;
  const int areaAt = args.indexOf( QStringLiteral( "--area" ) );
  const QStringList area = areaAt >= 0 ? args.value( areaAt + 1 ).split( QLatin1Char( ',' ) ) : QStringList();
  if ( area.size() == 4 )
    WebTestServer::writePicture( picture, area[0].toDouble(), area[1].toDouble(), area[2].toDouble(), area[3].toDouble(), 2048, 2048 );
  else
    WebTestServer::writePicture( picture, -w, -w, w, w, 2048, 2048 );
  server.setWmsPicture( picture );
  printf( "xyz:  %s\nwms:  %s\nwmts: %s\nwmts file: %s\n", server.xyzUrl().toUtf8().constData(),
          server.wmsUrl().toUtf8().constData(), server.wmtsUrl().toUtf8().constData(), server.wmtsFileUrl().toUtf8().constData() );
  fflush( stdout );
  return app.exec();
}
