#pragma once
/**
 * Fetches the source tiles of web maps for the tile step, checking every
 * answer: a network error, an HTTP status of 400 or more, a content type
 * that is not an image, or an image that does not decode is a failure. A
 * failure is tried again, up to the configured tries, after a pause that
 * grows with every try; what still fails ends the fetch with the layer, the
 * address (without its secrets) and the reason.
 *
 * Manners: a User-Agent "Vermo/<version>", at most the configured number of
 * requests at once and per second for each host, and a cache on disk
 * (WebTileCache) whose fresh tiles are not asked for again.
 *
 * The requests run on a thread of the fetcher's own with its own event
 * loop; fetch() may be called from any other thread and only waits, looking
 * at its feedback's Cancel twenty times a second.
 */

#include "export/WebFetchSettings.h"

#include <QImage>
#include <QString>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QgsFeedback;

namespace vermo {

class WebTileCache;

class WebTileFetcher
{
  public:
    struct Request
    {
        QUrl url;
        QString layer; //!< the layer's name, for the message of a failure
        bool document = false; //!< an XML document (capabilities), not a picture: its content type must name XML
    };

    //! Requests sent to servers (every try counts), tiles served by the cache, requests that failed for good.
    struct Counts
    {
        qint64 requests = 0;
        qint64 fromCache = 0;
        qint64 failed = 0;
    };

    //! A request that failed for good; what() names the layer, the address and the reason.
    class Failure : public std::runtime_error
    {
      public:
        using std::runtime_error::runtime_error;
    };

    explicit WebTileFetcher( const WebFetchSettings &settings );
    ~WebTileFetcher();
    WebTileFetcher( const WebTileFetcher & ) = delete;
    WebTileFetcher &operator=( const WebTileFetcher & ) = delete;

    /**
     * Fetches \a requests (each address once) and returns their images in the
     * same order in \a images. False when \a feedback was cancelled meanwhile
     * (the requests on their way are dropped); throws Failure when a request
     * failed for good.
     */
    bool fetch( const std::vector<Request> &requests, std::vector<QImage> &images, const QgsFeedback *feedback );

    /**
     * Fetches the XML document of \a request with the same checks, tries
     * and cache (a content type that names no XML fails). None when
     * \a feedback was cancelled; throws Failure.
     */
    std::optional<QByteArray> fetchDocument( const Request &request, const QgsFeedback *feedback );

    Counts counts() const;

    //! The User-Agent of every request: "Vermo/<version>", with the project's address when it has one.
    static QString userAgent();

  private:
    bool fetchAll( const std::vector<Request> &requests, std::vector<QImage> &images, std::vector<QByteArray> &documents,
                   const QgsFeedback *feedback );

    class Worker;
    struct Shared;

    WebFetchSettings mSettings;
    std::shared_ptr<Shared> mShared;
    std::unique_ptr<WebTileCache> mCache;
    QThread mThread;
    Worker *mWorker = nullptr; //!< lives on mThread; deleted there when it ends
};

} // namespace vermo
