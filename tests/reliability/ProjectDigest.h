#pragma once
// The content of a device project file reduced to a digest, for tests that
// must tell "exactly as before" from "exactly as after" without caring how
// SQLite laid the pages out.

#include <QByteArray>
#include <QString>

namespace vermo::test {

struct ProjectState
{
    QString integrity;  //!< the answer of PRAGMA integrity_check ("ok" when sound)
    QByteArray digest;  //!< every row of every table, except the map project text
    QString ttkgp;      //!< the stored map project text (it carries the time of saving)
    qint64 points = 0;
    qint64 tiles = 0;
    qint64 lines = 0;
};

/**
 * Opens \a path for writing, as the next program to open it would (a hot
 * journal left by a killed process is rolled back then), and reads its
 * state. An error opening or reading gives an integrity text that says so.
 */
ProjectState readProjectState( const QString &path );

} // namespace vermo::test
