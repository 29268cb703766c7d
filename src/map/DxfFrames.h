#pragma once
// What the DXF reading process sends its parent: frames, each led by its
// size (a native quint32), holding tagged records: the number of entities
// to expect, the entities one by one, and at the end Done or Failed with
// the reason. The parent takes the frames in as they come, so that it never
// holds all the bytes of a drawing, and caps what it accepts.

#include "map/DxfEntity.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QDataStream;
class QIODevice;

namespace vermo {

class DxfFrames
{
  public:
    // What the parent accepts of a reader: the reader sends frames of about
    // 256 KiB, and a drawing that explodes into more than this is refused
    // rather than allowed to fill the window's memory. Two million entities
    // are more than a desktop map draws at a usable speed (a county's parcel
    // drawing holds a few hundred thousand); each costs about 250 bytes here.
    static constexpr quint32 MaxFrameBytes = 64u << 20;
    static constexpr int MaxEntities = 2000000;
    static constexpr qint64 MaxTotalBytes = qint64( 512 ) << 20;

    //! Records, written into a frame's buffer.
    static void writeExpected( QDataStream &records, qint64 entities );
    static void writeEntity( QDataStream &records, const DxfEntity &entity );
    static void writeDone( QDataStream &records );
    static void writeFailed( QDataStream &records, const QString &reason );

    //! Sends \a records as one frame; false when the reader of \a out is gone.
    static bool send( QIODevice &out, const QByteArray &records );

    //! What the parent has taken in so far; the entities themselves go straight on.
    struct Outcome
    {
        int entities = 0;
        qint64 expected = 0;
        bool done = false;
        bool failed = false;
        bool tooLarge = false; //!< beyond what the parent accepts: the reader is stopped
        QString reason;
    };

    using EntitySink = std::function<void( DxfEntity && )>;

    /**
     * Takes in every whole frame at the front of \a pending, hands its
     * entities to \a sink and drops the frame from \a pending; a partial
     * frame stays for the next call. Stops at Done, Failed, a frame over
     * MaxFrameBytes or an entity over MaxEntities (tooLarge), and at a tag
     * it doesn't know (the rest of that frame is skipped).
     */
    static void take( QByteArray &pending, Outcome &outcome, const EntitySink &sink );
};

} // namespace vermo
