#pragma once
/**
 * The device project file: one SQLite database shared with the field
 * device. Its tables, columns and indexes are a contract with the Android
 * application, so they are created from fixed statement text and never
 * altered by the desktop.
 *
 * Tables: points (plane coordinates in the surveying order, x south to
 * north, y west to east, in the units of the project's EPSG system, plus
 * WGS 84 latitude/longitude in degrees), lines and txt (map vectors in
 * WGS 84 degrees, latitude first), tiles (XYZ Web-Mercator tiles, row 0 at
 * the north edge) and params (named values, one row per name).
 */

#include <QString>
#include <QStringList>

namespace vermo {

class SqliteDb;

class DeviceProject
{
  public:
    //! The statements that build a new project, in the order they run (VACUUM follows).
    static const QStringList &creationStatements();

    /**
     * Builds the empty project on the open, empty database \a db: the
     * exclusive locking mode of the connection, every table and index one
     * statement at a time (no enclosing transaction), then VACUUM.
     * Throws SqliteError with SQLite's message.
     */
    static void create( SqliteDb &db );

    /**
     * Creates a new project file at \a path and leaves \a db open on it.
     * An existing file is not touched: delete it first to replace it. When
     * the creation fails, the half-built file is removed and the error is
     * thrown (SqliteError or ProjectError).
     */
    static void createFile( const QString &path, SqliteDb &db );

    /**
     * Throws ProjectError unless the database open in \a db is a device
     * project, i.e. a readable SQLite database with the tables params and
     * points and nothing in its schema beyond the project's own tables and
     * indexes (no triggers, views or other tables).
     */
    static void check( SqliteDb &db );

    /**
     * Opens \a path and checks it; callers only read. The connection may
     * write so that SQLite rolls back the journal a cut-off save left
     * behind. Throws ProjectError.
     */
    static void openForReading( const QString &path, SqliteDb &db );

    //! The objects of the schema of \a db that a device project doesn't
    //! hold, as "type name" ("trigger t"); empty for a device project.
    static QStringList foreignSchemaObjects( SqliteDb &db );

    //! Whether the database open in \a db has the table \a name.
    static bool hasTable( SqliteDb &db, const QString &name );
};

} // namespace vermo
