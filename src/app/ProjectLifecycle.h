#pragma once
// Creating and opening device projects on a Workspace (zaloz_projekt,
// open_projekt), window-free so that the main window and vermo-cli share
// it. A failed New or Open never looks like success: it reports the reason
// through the Prompter, leaves no project open (baza empty) and keeps the
// points table and the map as they were.

#include <QString>

namespace vermo {

class Workspace;

class ProjectLifecycle
{
  public:
    explicit ProjectLifecycle( Workspace &workspace ) : mWs( workspace ) {}

    /**
     * Creates an empty device project at \a plik. An existing file is
     * replaced only after "File already exists!. Delete existing file?" is
     * answered Yes; No returns false and changes nothing at all.
     */
    bool zaloz_projekt( const QString &plik );

    /**
     * Opens the device project at \a sciezka: its parameters ("epsg", "dxy",
     * "dh", "swapxy", "ttkgp"), its stored map (through a temporary
     * file of this process; remote sources only when the user agrees) and
     * its points. The file itself is only read.
     */
    bool open_projekt( const QString &sciezka );

    //! Why the last call failed (already shown through the Prompter); empty after success.
    QString lastError() const { return mError; }

    //! The swap box for a stored "swapxy": 2 ticks, 1 unticks, 0 follows the language, else unchanged.
    static bool swapFromParameter( int swapxy, bool current );

  private:
    bool fail( const char *what, const QString &reason );

    Workspace &mWs;
    QString mError;
};

} // namespace vermo
