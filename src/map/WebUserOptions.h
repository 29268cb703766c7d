#pragma once
/**
 * What this machine's user said about web maps, kept in options.ini:
 * - [Web] allowed_hosts: the servers whose web maps a stored map may load
 *   without asking ("Always allow this server"), comma-separated;
 * - [Web secrets]: the addresses of web maps with their secrets (user
 *   names, passwords, keys, tokens), each under the SHA-1 of the address as
 *   a stored map holds it (secrets written "***"), so that a map saved here
 *   gets them back when it is opened here, and nowhere else.
 */

#include <QString>
#include <QStringList>

class QDomDocument;

namespace vermo {

class WebUserOptions
{
  public:
    //! The host of a web map's source (provider "wms"), lower case; empty for any other layer.
    static QString webHost( const QString &provider, const QString &source );
    //! Whether the layer is a web map on a server the user allowed for good.
    static bool isAllowed( const QString &provider, const QString &source );

    static QStringList allowedHosts();
    //! Adds \a hosts to the allowed servers.
    static void allowHosts( const QStringList &hosts );

    //! \a address with every secret it holds written "***", as a stored map holds it.
    static QString masked( const QString &address );
    //! Keeps \a address (with its secrets) for its masked form; an address without secrets is not kept.
    static void rememberSecrets( const QString &address );
    //! Puts the kept secrets back into the web layers of the map project text \a doc.
    static void restoreSecrets( QDomDocument &doc );
};

} // namespace vermo
