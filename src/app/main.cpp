// vermo: the windowed program.
#include "base/DataDir.h"
#include "base/RuntimeDir.h"
#include "app/MainWindow.h"
#include "base/MapPlatform.h"
#include "base/NumberDisplay.h"
#include "base/PlatformTranslations.h"
#include "base/MessagePrompter.h"
#include "base/Translation.h"
#include "app/Workspace.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <qgsapplication.h>

int main( int argc, char **argv )
{
  using namespace vermo;

  // --data-dir DIR may stand anywhere; the first other argument is a map file.
  QString dataDirOption;
  QString mapFile;
  for ( int i = 1; i < argc; ++i )
  {
    const QString a = QString::fromLocal8Bit( argv[i] );
    if ( a == QLatin1String( "--data-dir" ) && i + 1 < argc )
      dataDirOption = QString::fromLocal8Bit( argv[++i] );
    else if ( mapFile.isEmpty() && !a.startsWith( QLatin1String( "--" ) ) )
      mapFile = a;
  }

  RuntimeDir::ensure();
  QgsApplication app( argc, argv, true );
  QApplication::setApplicationName( QStringLiteral( "Vermo" ) );
  QApplication::setWindowIcon( QIcon( QStringLiteral( ":/vermo/vermo.svg" ) ) );
  // Desktops match the window to its menu entry (vermo.desktop) by this name.
  QGuiApplication::setDesktopFileName( QStringLiteral( "vermo" ) );
  Translation::init();
  // Numbers are written in the window's language, not the system's.
  QLocale::setDefault( NumberDisplay::localeForLanguage( Translation::languageCode() ) );
  const MapPlatform mapPlatform;
  // Qt's and the map platform's own texts in the window's language too.
  const PlatformTranslations platformTranslations( Translation::languageCode() );

  QString dataDirError;
  DataDir::select( DataDir::resolve( dataDirOption, &dataDirError ) );

  int rc = 0;
  {
    // The window and the workspace go before the map platform stops (as
    // mapPlatform goes): the map's own project holds layers of the
    // platform's data providers.
    // The questions open over the window.
    MessagePrompter prompter( nullptr );
    Workspace workspace( prompter );
    // A surveyor's own 1965-zone coefficients replace the built-in ones; read
    // before the window so that its system label tells which sets are in force.
    const QString cs65Refused = workspace.cs65().refreshFromDataDir();
    MainWindow window( workspace, prompter, mapFile );
    prompter.setParent( &window );

    window.show(); // at the size and place it had when last closed
    if ( !dataDirError.isEmpty() )
      prompter.error( dataDirError );
    if ( !cs65Refused.isEmpty() )
      prompter.error( cs65Refused );
    rc = app.exec();
  }
  return rc;
}
