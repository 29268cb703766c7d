#pragma once
// Creating and opening device projects on a Workspace, window-free so that
// the main window and vermo-cli share it. A failed New or Open never looks
// like success: it leaves no project open (no project path), keeps the
// points table and the map as they were and says why in lastError(); the
// caller shows it.

#include "project/PointRow.h"

#include <QString>
#include <QStringList>
#include <vector>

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
    //! What open() reads from the file before it changes anything.
    struct StoredProject
    {
        int epsg = 0;
        int xyDecimals = 2;
        int heightDecimals = 3;
        bool swap = false;
        //! The stored map project's text ("ttkgp"); empty when there is none or it is too large.
        QString map;
        bool mapTooLarge = false;
        std::vector<PointRow> points;
    };

    bool fail( const char *what, const QString &reason );
    //! Replaces the map with the one \a stored in the project at \a path; what can't be restored goes to the warnings.
    void restoreStoredMap( const QString &path, const StoredProject &stored );

    Workspace &mWs;
    QString mError;
    QStringList mWarnings;
};

} // namespace vermo
