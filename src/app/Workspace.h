#pragma once
// Everything the surveyor works on while the program runs, without any
// window: the points table, the map (whose system is the points' system),
// the swap box, the precisions kept per project, the 1965 parameter sets
// it converts with, the path of the open device project and the
// unsaved-changes flag. The main window shows it;
// vermo-cli drives the very same object.

#include "coords/Cs65Parameters.h"
#include "map/MapDocument.h"
#include "project/PointsTable.h"
#include "export/SaveRun.h"
#include "base/SqliteDb.h"

#include <QObject>
#include <QString>

namespace vermo {

class Prompter;

class Workspace : public QObject
{
    Q_OBJECT

  public:
    //! \a prompter shows what the map could not open and asks about its network sources.
    explicit Workspace( Prompter &prompter, QObject *parent = nullptr );

    PointsTable &points() { return mPoints; }
    const PointsTable &points() const { return mPoints; }
    MapDocument &map() { return mMap; }
    const MapDocument &map() const { return mMap; }
    //! The one connection for device projects, open only while an operation needs it.
    SqliteDb &connection() { return mConnection; }
    //! The 1965 sets every conversion of this workspace takes.
    Cs65Parameters &cs65() { return mCs65; }
    const Cs65Parameters &cs65() const { return mCs65; }

    //! The swap box: "swapped coordinates (X from south to north)".
    bool swap() const { return mSwap; }
    void setSwap( bool swap );
    //! The swap box's default: ticked exactly when the language is pl_PL.
    static bool defaultSwap();

    //! Decimals of X and Y, and of H, as the open project keeps them ("dxy", "dh").
    int xyDecimals = 2;
    int heightDecimals = 3;

    //! The open device project's file; empty while none is open.
    QString projectPath() const { return mProjectPath; }
    /**
     * Whether the map stored in the open project could not be read (or was
     * too large): while the map stays empty, a save leaves the stored map as
     * it is instead of writing an empty one over it.
     */
    bool storedMapKept() const { return mStoredMapKept; }
    void setStoredMapKept( bool kept ) { mStoredMapKept = kept; }
    void setProjectPath( const QString &path );

    bool modified() const { return mModified; }
    //! What a Save run of the open project saves: its path, the map, a copy of the points, system, swap, 1965 sets and precisions.
    SaveInputs saveInputs();
    void setModified( bool modified );

  signals:
    void swapChanged( bool swap );
    void projectPathChanged( const QString &path );
    void modifiedChanged( bool modified );

  private:
    PointsTable mPoints;
    MapDocument mMap;
    SqliteDb mConnection;
    Cs65Parameters mCs65;
    bool mSwap = false;
    QString mProjectPath;
    bool mStoredMapKept = false;
    bool mModified = false;
};

} // namespace vermo
