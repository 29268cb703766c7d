/*
 * Setters emit their change signal only when the new value differs from the held one, so listeners
 * never see repeats.
 */
#include "app/Workspace.h"

#include "project/AxisOrder.h"

namespace vermo {

Workspace::Workspace( Prompter &prompter, QObject *parent )
  : QObject( parent ), mMap( prompter ), mSwap( defaultSwap() )
{
  // Every post into the points table is an unsaved change.
  connect( &mPoints, &PointsTable::posted, this, [this] { setModified( true ); } );
}

bool Workspace::defaultSwap()
{
  return AxisOrder::defaultSwap();
}

void Workspace::setSwap( bool swap )
{
  if ( swap == mSwap )
    return;
  mSwap = swap;
  emit swapChanged( swap );
}

void Workspace::setProjectPath( const QString &path )
{
  if ( path == mProjectPath )
    return;
  mProjectPath = path;
  emit projectPathChanged( path );
}

void Workspace::setModified( bool modified )
{
  if ( modified == mModified )
    return;
  mModified = modified;
  emit modifiedChanged( modified );
}

SaveInputs Workspace::saveInputs()
{
  SaveInputs in;
  in.projectPath = mProjectPath;
  in.map = &mMap;
  in.points = mPoints.rows();
  in.epsg = mMap.epsg();
  in.swap = mSwap;
  in.cs65 = mCs65;
  in.xyDecimals = xyDecimals;
  in.heightDecimals = heightDecimals;
  // The stored map is kept only while no layer is loaded; once the map has any layer, a save
  // writes it over the stored one.
  in.keepStoredMap = mStoredMapKept && mMap.layers().isEmpty();
  return in;
}

} // namespace vermo
