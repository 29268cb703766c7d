#pragma once
// The layers of a map project just read, sorted by what becomes of them.
// Memory copies (drawings, layers split by kind of geometry) come back
// empty and are read again from their files. A layer whose file is gone
// (a drive not plugged in, a folder renamed) stays, as an unavailable
// layer, so that the next save writes it back as it was; a file that is
// there but can't be read is left out.

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QgsProject;
class QgsVectorLayer;

namespace vermo {

class DxfReader;
class Progress;

struct StoredLayers
{
    //! Runs a long read that touches nothing of the map (MapDocument::JobRunner).
    using JobRunner = std::function<void( const QString &title, Progress &progress, const std::function<void()> &job )>;

    QMap<QString, QList<QgsVectorLayer *>> drawings; //!< drawings to read again, by file
    QStringList missing;                             //!< files left out, with the reason
    QStringList broken;                              //!< ids of the layers left out
    QStringList notFound;                            //!< files not found, their layers kept
    QStringList notRead;                             //!< drawings whose reading was cancelled
    QSet<QString> unavailableCopies;                 //!< ids of memory copies kept unread

    //! Sorts the layers of \a project but those in \a notLoaded; split layers
    //! are read again here, drawings by refillDrawings().
    static StoredLayers check( QgsProject &project, const QSet<QString> &notLoaded );

    /**
     * Reads the drawings again through \a runJob, off the map's thread: a
     * large drawing keeps the window drawing. On Cancel, throws MapCancelled
     * when \a wholeOrNothing (a map being added adds nothing), else keeps
     * the drawings not yet read as unavailable layers.
     */
    void refillDrawings( const JobRunner &runJob, const DxfReader &dxfReader, bool wholeOrNothing );

    //! The message listing the files left out, kept unavailable or not read;
    //! empty when there are none.
    QString message() const;
};

} // namespace vermo
