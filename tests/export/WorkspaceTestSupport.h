#pragma once
// The workspace the save tests start from (a new device project, open as
// after Open), and a run driven as the dialog drives it.

#include "export/SaveRun.h"

#include <QString>

namespace vermo {
class Progress;
class Workspace;
}

namespace vermo::test {

/**
 * Creates the device project \a path and opens \a ws on it: its path and a
 * read-write connection of the workspace's own beside the one the run opens
 * (without the lock the creating connection holds).
 */
void openNewDeviceProject( Workspace &ws, const QString &path );

//! Both halves of \a run on this thread, reporting to \a report (none: a quiet report).
SaveRun::Outcome prepareAndRun( SaveRun &run, Progress *report = nullptr );

} // namespace vermo::test
