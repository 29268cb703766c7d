#pragma once
// Reads the entities of a DXF drawing in a process of its own
// (vermo-dxf-reader), so that a GDAL driver that never returns or eats all
// memory on a damaged drawing takes that process down, not the program.

#include "map/DxfEntity.h"
#include "map/DxfFrames.h"

#include <QString>
#include <QVector>

#include <functional>

class QIODevice;
class QProcess;

namespace vermo {

class Progress;

class DxfReader
{
  public:
    //! Takes each entity as it is read.
    using EntitySink = std::function<void( DxfEntity && )>;

    /**
     * Hands every entity of the model space to \a sink, in file order, as
     * it arrives, so that a caller building layers never holds the drawing
     * twice. Throws MapError with the driver's message when the file cannot
     * be read, and when the driver stops making progress on it: the reading
     * program is killed after the stall time without a new entity, and
     * stopped when it sends more than DxfFrames accepts. Reports entities
     * read of those expected to \a progress and stops the reader with
     * MapCancelled when it is cancelled. An exception thrown by \a sink
     * stops the reader and passes on.
     */
    void read( const QString &path, const EntitySink &sink, Progress *progress = nullptr ) const;
    //! Every entity at once (tests and small drawings).
    QVector<DxfEntity> read( const QString &path ) const;

    //! Reads with \a program instead of the usual reading program (tests).
    void setProgram( const QString &program ) { mProgram = program; }
    //! The reading program: the one set, else the one beside the running
    //! program, else where the build put it; empty when there is none
    //! (read() then reads in this process).
    QString program() const;

    //! Seconds without a new entity after which read() gives up (30).
    void setStallSeconds( double seconds ) { mStallSeconds = seconds; }

    //! The reading program's side: reads the drawing and writes its entities
    //! to \a out in DxfFrames. Returns the exit status.
    static int streamTo( const QString &path, QIODevice &out );

    //! The same in this process, with no guard against a driver that never
    //! returns: for callers that watch for that themselves (the fuzzer).
    static QVector<DxfEntity> readInProcess( const QString &path );

  private:
    //! How the wait for the reading program's frames ended.
    enum class Wait
    {
      Ended,     //!< the program is done, failed, went away or sent too much
      Stalled,   //!< nothing came for the stall time
      Cancelled, //!< the progress was cancelled
    };

    //! Reads in this process when there is no reading program.
    static void readHere( const QString &path, const EntitySink &sink, Progress *progress );
    //! Takes the frames of \a child into \a sink and \a outcome until it
    //! ends, goes quiet for \a stallMs or \a progress is cancelled.
    static Wait takeFrames( QProcess &child, DxfFrames::Outcome &outcome, const EntitySink &sink, Progress *progress,
                            qint64 stallMs );

    QString mProgram;
    double mStallSeconds = 30.0;
};

} // namespace vermo
