#pragma once
/**
 * How the tile step treats web servers: the manners of its requests and
 * its cache. Kept in options.ini, section [Web]; a run may override single
 * values (vermo-cli's --web-timeout, --web-tries, --web-rate).
 */

#include <QString>

namespace vermo {

struct WebFetchSettings
{
    int timeoutSeconds = 20;   //!< timeout: a request without an answer this long fails
    int tries = 3;             //!< tries: attempts per request, with a growing pause between them
    int connectionsPerHost = 4; //!< connections: requests at once per host
    double requestsPerSecond = 8; //!< rate: requests started per second per host
    QString cacheFolder;       //!< cache_folder: the user's cache folder + Vermo when empty
    qint64 cacheBytes = qint64( 1 ) << 30; //!< cache_size: bytes the cache may hold
    int freshDays = 7;         //!< cache_days: days a cached tile is used without asking the server

    //! The pause before try n + 1 (n = 1, 2, ...): n times this.
    int retryPauseMs = 500;

    //! The settings of options.ini at \a iniPath; the defaults for keys that are missing or wrong.
    static WebFetchSettings fromOptions( const QString &iniPath );
    //! Writes every value into section [Web] of \a iniPath; false with the reason in \a error when it can't.
    bool writeToOptions( const QString &iniPath, QString *error ) const;
    //! The cache folder in use: cacheFolder, or the user's cache folder + "Vermo".
    QString cacheFolderInUse() const;
};

} // namespace vermo
