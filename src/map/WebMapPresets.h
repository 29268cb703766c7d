#pragma once
/**
 * The web maps offered ready-made by "Add web map…": the file web-maps.ini
 * of the data folder, one section a map with its name (name_pl in the
 * Polish window), its source in the form vermo-cli's --layer takes and its
 * attribution. The file is written there from the copy built into the
 * program when it is missing, so the user may edit the addresses.
 */

#include "map/WebSource.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace vermo {

class WebMapPresets
{
  public:
    struct Preset
    {
        QString name;
        WebSource source;
    };

    static constexpr const char *kFileName = "web-maps.ini";

    /**
     * The presets of the data folder's file, which is written from the
     * built-in copy first when missing. Sections whose source can't be read
     * are left out.
     */
    static std::vector<Preset> load();
    //! The presets in \a text, named in \a language ("pl" or another).
    static std::vector<Preset> parse( const QByteArray &text, const QString &language );
    //! The built-in copy of the file.
    static QByteArray builtIn();
};

} // namespace vermo
