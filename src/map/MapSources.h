#pragma once
// The data sources a map project names, seen before the project is loaded:
// a map from elsewhere (a device project by mail, a colleague's map) may
// name addresses on the network or web services, which are not contacted
// unless the user agrees.

#include <QSet>
#include <QStringList>

class QDomDocument;

namespace vermo {

class MapSources
{
  public:
    //! The remote sources of the map project text in \a doc (/vsicurl/ and
    //! other network file systems, http(s) and ftp addresses, web services
    //! and database servers), one line each: the layer's name and its source.
    static QStringList remote( const QDomDocument &doc );

    /**
     * Takes the layers with remote sources out of \a doc, with their places
     * in the legend. Relative paths of the others are made absolute against
     * \a projectDir, so that \a doc can be read from another folder.
     */
    static void leaveOutRemote( QDomDocument &doc, const QString &projectDir );
};

} // namespace vermo
