#pragma once
// The stored map: QGIS project text with absolute paths, written whole or
// not at all, and read back through a filtered copy of this process's own.
//
// Reading makes relative paths absolute against the folder they belong
// to, puts back the secrets of web addresses kept in this machine's
// options, and asks before any source that is not plainly a file on this
// machine is let in; a source the user holds back reads nothing and is
// written back as the stored map had it.

#include <QSet>
#include <QString>

class QgsProject;

namespace vermo {

class Prompter;

class MapProjectFile
{
  public:
    /**
     * Writes \a project to \a path beside the old file under another name
     * and puts it in its place only whole: a failure half-way (a full disk,
     * a crash) leaves the map project that was there. Memory copies name
     * the system they are in now; the layers in \a notLoaded keep their
     * stored provider and source in the legend. Throws MapError when the
     * file cannot be written.
     */
    static void write( QgsProject &project, const QString &path, const QSet<QString> &notLoaded );

    /**
     * Reads the map project \a path into \a target, relative paths against
     * \a relativeTo (the file's own folder when empty), asking \a prompter
     * before network sources are let in. The ids of the layers held back
     * from the network go to \a notLoaded. False with the reason in
     * \a error when the file can't be read.
     */
    static bool read( const QString &path, QgsProject &target, const QString &relativeTo, Prompter &prompter,
                      QSet<QString> &notLoaded, QString &error );

    //! Map project text beyond this size is no map a surveyor made; it is not parsed.
    static constexpr qint64 MaxBytes = 64 * 1024 * 1024;
};

} // namespace vermo
