#pragma once
// The per-user data folder holding cs.ini, options.ini and the import
// templates (*.imp).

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

    //! The folder chosen at start-up.
    static QString path();
    static void setPath( const QString &path );
    //! A file directly inside the data folder.
    static QString file( const QString &name );
};

} // namespace vermo
