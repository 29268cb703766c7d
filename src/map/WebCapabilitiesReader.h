#pragma once
/**
 * Reads a WMS or WMTS service's capabilities without waiting for them: the
 * request runs on the event loop of the thread that made the reader, and
 * finished() says when it has ended, with the capabilities or the reason
 * they can't be had. cancel() (or the reader's end) stops the request at
 * once.
 */

#include "map/WebCapabilities.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <optional>

class QNetworkReply;

namespace vermo {

class WebCapabilitiesReader : public QObject
{
    Q_OBJECT

  public:
    explicit WebCapabilitiesReader( QObject *parent = nullptr );
    ~WebCapabilitiesReader() override;

    /**
     * Starts reading the capabilities of the service at \a address, giving
     * it at most \a timeoutSeconds; a read under way is cancelled first.
     */
    void start( WebCapabilities::Service service, const QString &address, int timeoutSeconds );
    //! Stops the read under way, if any; finished() is not emitted for it.
    void cancel();
    bool isReading() const { return !mReply.isNull(); }

    //! What the last read that ended gave: the capabilities, or none and error().
    const std::optional<WebCapabilities> &capabilities() const { return mCapabilities; }
    //! Why the last read gave none (the address without its secrets).
    QString error() const { return mError; }

  signals:
    void finished();

  private:
    void replyFinished();

    QNetworkAccessManager mNetwork;
    QPointer<QNetworkReply> mReply;
    QTimer mTimer;
    WebCapabilities::Service mService = WebCapabilities::Service::Wms;
    QString mShownAddress;
    int mTimeoutSeconds = 0;
    bool mTimedOut = false;
    std::optional<WebCapabilities> mCapabilities;
    QString mError;
};

} // namespace vermo
