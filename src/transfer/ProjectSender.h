#pragma once
// Sends a device project file to the field device over TCP (the message of
// TransferMessage). Everything runs on the caller's event loop: the file is
// checked and streamed in blocks between events, so a window stays
// responsive and memory use does not depend on the file's size.
//
// Life of one transfer: connectToDevice() -> connected() or
// connectFailed(); then writefile() -> checking(), checked(), progress() ->
// sent() or sendFailed(). A failed send drops the connection; connect again
// to retry. The command line and tests use the blocking forms, which run a
// local event loop.

#include "transfer/TransferMessage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <initializer_list>

class QTcpSocket;

namespace vermo {

class ProjectSender : public QObject
{
    Q_OBJECT

  public:
    enum class State
    {
      Unconnected,
      Connecting,
      Connected,
      Checking,   //!< first pass over the file: size and checksum
      Sending,    //!< second pass: the message goes out
      Sent,       //!< every byte handed to the connection
    };

    //! A connect attempt (name lookup included) gives up after this long.
    static constexpr int DefaultConnectTimeoutMs = 10000;
    //! A send gives up when the device takes no byte for this long.
    static constexpr int DefaultStallTimeoutMs = 30000;

    explicit ProjectSender( QObject *parent = nullptr );
    ~ProjectSender() override;

    void setConnectTimeout( int milliseconds ) { mConnectTimeoutMs = milliseconds; }
    int connectTimeout() const { return mConnectTimeoutMs; }
    void setStallTimeout( int milliseconds ) { mStallTimeoutMs = milliseconds; }
    int stallTimeout() const { return mStallTimeoutMs; }
    //! Bytes read from the file per step; at most two blocks wait in memory for the socket.
    void setBlockSize( qint64 bytes ) { mBlockSize = qMax<qint64>( bytes, 4096 ); }

    State state() const { return mState; }
    //! The reason of the last failure, empty after a success.
    QString errorString() const { return mError; }

    /**
     * Starts connecting to \a host (a host name or an IPv4 address) on
     * \a port. An open connection is dropped first. Emits connected() or
     * connectFailed(); either may come before this returns.
     */
    void connectToDevice( const QString &host, quint16 port = TransferMessage::DevicePort );

    /**
     * Starts sending \a filename over the open connection. Emits sent() once
     * the checksum, the last byte of the message, has been handed to the
     * connection, or sendFailed(); either may come before this returns.
     * The file is only read.
     */
    void writefile( const QString &filename );

    //! Drops the connection and stops any transfer without a signal.
    void abort();

    //! connectToDevice() and wait; false with the reason in \a error.
    bool connectAndWait( const QString &host, quint16 port, QString *error = nullptr );
    //! writefile() and wait; false with the reason in \a error.
    bool sendAndWait( const QString &filename, QString *error = nullptr );

  signals:
    void connected();
    void connectFailed( const QString &reason );
    //! An idle open connection went away (the device closed it).
    void connectionLost( const QString &reason );
    //! First pass: \a done of \a total bytes checksummed.
    void checking( qint64 done, qint64 total );
    //! First pass finished: the values the message will announce.
    void checked( qint64 size, quint32 checksum );
    //! Second pass: \a sent of \a total content bytes handed to the connection.
    void progress( qint64 sent, qint64 total );
    void sent();
    void sendFailed( const QString &reason );

  private slots:
    void socketConnected();
    void socketError();
    void socketDisconnected();
    void socketBytesWritten();
    void checkStep();
    void connectTimedOut();
    void stalled();

  private:
    void failConnect( const QString &reason );
    void failSend( const QString &reason );
    void startSending();
    void fillSocket();
    void reportProgress();
    void finishSend();
    void closeFile();
    QString changedMessage() const;
    void waitWhile( std::initializer_list<State> busy );

    QTcpSocket *mSocket = nullptr;
    QTimer mConnectTimer;
    QTimer mStallTimer;
    QTimer mStepTimer;
    State mState = State::Unconnected;
    QString mError;
    QString mHost;

    int mConnectTimeoutMs = DefaultConnectTimeoutMs;
    int mStallTimeoutMs = DefaultStallTimeoutMs;
    qint64 mBlockSize = 256 * 1024;

    QString mFileName;
    QFile mFile;
    QByteArray mBuffer;
    qint64 mSize = 0;              //!< announced content size (first pass)
    quint32 mChecksum = 0;         //!< announced checksum (first pass)
    qint64 mChecked = 0;           //!< first pass: bytes checksummed so far
    quint32 mRunningChecksum = 0;  //!< checksum of the bytes read so far in the current pass
    qint64 mHeaderSize = 0;
    qint64 mContentQueued = 0;     //!< second pass: content bytes given to the socket
    qint64 mMessageQueued = 0;     //!< all message bytes given to the socket
    qint64 mReported = -1;         //!< last progress value emitted
    bool mTrailerQueued = false;
};

} // namespace vermo
