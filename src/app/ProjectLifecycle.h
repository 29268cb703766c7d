#pragma once
// Creating and opening device projects on a Workspace, window-free so that
// the main window and vermo-cli share it. A failed New or Open never looks
// like success: it leaves no project open (no project path), keeps the points table and the map as they were and
// says why in lastError(); the caller shows it.

#include <QString>
#include <QStringList>

namespace vermo {

class Workspace;

class ProjectLifecycle
{
  public:
    explicit ProjectLifecycle( Workspace &workspace ) : mWs( workspace ) {}

    /**
     * Creates an empty device project at \a path, replacing an existing
     * file (the caller asks "File already exists!. Delete existing file?").
     */
    bool create( const QString &path );

    /**
     * Opens the device project at \a path: its parameters ("epsg", "dxy",
     * "dh", "swapxy", "ttkgp"), its stored map (through a temporary
     * file of this process; remote sources only when the user agrees) and
     * its points. The file itself is only read.
     */
    bool open( const QString &path );

    //! Why the last call failed; empty after success.
    QString lastError() const { return mError; }
    //! What went wrong in an open that still succeeded (the stored map could not be restored).
    QStringList warnings() const { return mWarnings; }

    //! The swap box for a stored "swapxy": 2 ticks, 1 unticks, 0 follows the language, else unchanged.
    static bool swapFromParameter( int swapxy, bool current );

  private:
    bool fail( const char *what, const QString &reason );

    Workspace &mWs;
    QString mError;
    QStringList mWarnings;
};

} // namespace vermo
