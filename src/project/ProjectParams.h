#pragma once
// Named values of a device project (table params): one row per name, the
// value in the column of its kind (v_int, v_str or v_float), the other two
// columns holding 0, empty text and 0.0. The writers keep the one-row rule
// by looking the name up first and then inserting or updating; the readers
// return the first row's value, or the default when the name is missing.
// Every statement is prepared with bound parameters. Errors throw
// SqliteError, and a value of a type the reader can't use throws ProjectError.

#include <QString>

namespace vermo {

class SqliteDb;

void param_write_int( SqliteDb &db, const QString &name, int value );
void param_write_str( SqliteDb &db, const QString &name, const QString &value );
void param_write_float( SqliteDb &db, const QString &name, double value );

//! v_int of \a name (a stored NULL reads as 0), or \a defaultValue when there is no row.
int param_read_int( SqliteDb &db, const QString &name, int defaultValue );
//! v_str of \a name (a stored NULL reads as empty text), or \a defaultValue when there is no row.
QString param_read_str( SqliteDb &db, const QString &name, const QString &defaultValue );

} // namespace vermo
