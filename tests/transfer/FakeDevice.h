#pragma once
// A stand-in for the field device in tests: a TCP listener on 127.0.0.1 at
// a free port whose one connection is served by a thread, so that the code
// under test can run its event loop on the main thread. Plain POSIX
// sockets, so it shares nothing with the sender.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <thread>

namespace vermo::test {

class FakeDevice
{
  public:
    enum class Behaviour
    {
      Receive,    //!< read everything until the sender closes
      CloseEarly, //!< read closeAfter bytes, then close while data is still coming
      NeverRead,  //!< accept, then never read (with a small receive buffer)
      NeverAccept //!< a full backlog: connection attempts get no answer
    };

    explicit FakeDevice( Behaviour behaviour = Behaviour::Receive, int closeAfter = 0 );
    ~FakeDevice();

    quint16 port() const { return mPort; }
    //! Waits for the serving thread to end (at most \a ms); false on time-out.
    bool wait( int ms );
    //! Every byte received, once wait() returned true.
    QByteArray received() const { return mReceived; }
    //! True when the sender closed the connection in an orderly way (EOF seen).
    bool sawEndOfStream() const { return mEndOfStream; }

  private:
    void serve();

    Behaviour mBehaviour;
    int mCloseAfter;
    int mListener = -1;
    int mFiller = -1;
    quint16 mPort = 0;
    std::thread mThread;
    std::atomic<bool> mStop { false };
    std::atomic<bool> mDone { false };
    QByteArray mReceived;
    bool mEndOfStream = false;
};

//! Adler-32 straight from its definition in RFC 1950, for checking.
quint32 referenceAdler32( const QByteArray &data );

//! The fields of one message as the device reads them.
struct ReceivedMessage
{
    bool complete = false;  //!< every field present, nothing after the checksum
    qint32 nameLength = 0;
    QByteArray name;
    qint32 marker = 0;
    qint64 size = 0;
    QByteArray content;
    quint64 checksum = 0;
    QString problem;        //!< why it is not complete
};

ReceivedMessage parseMessage( const QByteArray &bytes );

} // namespace vermo::test
