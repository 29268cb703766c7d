#pragma once
// The per-user data folder holding cs.ini, options.ini and the import
// templates (*.imp). It is the process's own setting, VERMO_DATA_DIR: a
// program chooses the folder at start (resolve) and selects it there, so
// that every part of it, and every program it starts, finds the same one.

#include <QString>

namespace vermo {

class DataDir
{
  public:
    /**
     * Chooses the folder: \a override when given, else VERMO_DATA_DIR, else
     * the XDG data location followed by "Vermo". The folder is created when
     * missing (one level only). Returns the path, always ending in '/'.
     * A folder that can't be created leaves its reason in \a error.
     */
    static QString resolve( const QString &override, QString *error = nullptr );

    //! Makes \a path this process's data folder, and that of the programs it starts.
    static void select( const QString &path );
    //! The selected folder, ending in '/'; empty when the process has none (a test that needs no files).
    static QString path();
    //! A file directly inside the data folder.
    static QString file( const QString &name );
};

} // namespace vermo
