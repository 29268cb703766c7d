#pragma once
// Helpers for the device project tests.

#include "base/SqliteDb.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace vermo::test {

//! A new, empty device project at \a path; the connection is closed again.
void makeProject( const QString &path );

//! Every row of \a sql as a list of column values (NULL as an invalid QVariant).
QList<QVariantList> rows( SqliteDb &db, const char *sql );

//! Runs statements on the file at \a path (to build damaged projects).
void execOn( const QString &path, const char *sql );

} // namespace vermo::test
