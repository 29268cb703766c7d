#pragma once
// The Polish catalogues of the libraries under the window: Qt's own
// (standard buttons, file dialogs) and the map platform's (its layer style
// dialog, raster band names, renderer messages). The map platform says
// where its catalogues are only once it is started: its MapPlatform is
// made first.

#include <QString>
#include <QTranslator>

namespace vermo {

class PlatformTranslations
{
  public:
    //! Installs the catalogues for \a languageCode ("pl_PL", ...); none for English.
    explicit PlatformTranslations( const QString &languageCode );
    ~PlatformTranslations();
    PlatformTranslations( const PlatformTranslations & ) = delete;
    PlatformTranslations &operator=( const PlatformTranslations & ) = delete;

    bool qtInstalled() const { return mQtInstalled; }
    bool mapPlatformInstalled() const { return mMapPlatformInstalled; }

  private:
    QTranslator mQt;
    QTranslator mMapPlatform;
    bool mQtInstalled = false;
    bool mMapPlatformInstalled = false;
};

} // namespace vermo
