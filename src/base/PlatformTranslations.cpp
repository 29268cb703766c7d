#include "base/PlatformTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include <qgsapplication.h>

namespace vermo {

PlatformTranslations::PlatformTranslations( const QString &languageCode )
{
  if ( languageCode != QLatin1String( "pl" ) && !languageCode.startsWith( QLatin1String( "pl_" ) ) )
    return;
  mQtInstalled = mQt.load( QStringLiteral( "qtbase_pl" ), QLibraryInfo::location( QLibraryInfo::TranslationsPath ) )
                 && QCoreApplication::installTranslator( &mQt );
  mMapPlatformInstalled = mMapPlatform.load( QStringLiteral( "qgis_pl" ), QgsApplication::i18nPath() )
                          && QCoreApplication::installTranslator( &mMapPlatform );
}

PlatformTranslations::~PlatformTranslations()
{
  QCoreApplication::removeTranslator( &mMapPlatform );
  QCoreApplication::removeTranslator( &mQt );
}

} // namespace vermo
