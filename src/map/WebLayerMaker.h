#pragma once
/**
 * Makes the layer of a web map off the thread that asks for it. QGIS's web
 * provider reads a WMS or WMTS service's capabilities while its layer is
 * made, and waits for them (up to its network timeout); here it waits on a
 * thread of its own, with that thread's own network access, and the layer
 * is handed over to the maker's thread once it is whole. finished() says
 * when the making has ended, with the layer or the reason there is none.
 *
 * cancel() answers at once: the service's answer is no longer waited for,
 * the requests of the worker are aborted, and whatever it still makes is
 * thrown away on its own thread. The maker's end cancels too, and waits for
 * the worker (whose requests are aborted by then).
 */

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QgsMapLayer;

namespace vermo {

class WebSource;

class WebLayerMaker : public QObject
{
    Q_OBJECT

  public:
    /**
     * Makes a layer on the worker's thread: returns it, or nullptr with the
     * reason in its argument. It must not touch objects of other threads.
     */
    using Make = std::function<std::unique_ptr<QgsMapLayer>( QString *error )>;

    explicit WebLayerMaker( QObject *parent = nullptr );
    ~WebLayerMaker() override;

    //! Starts making a layer with \a make; a making under way is cancelled first.
    void start( Make make );
    //! Starts making the layer of \a source named \a name (WebLayers::make()).
    void start( const WebSource &source, const QString &name );
    //! Stops waiting for the making under way, if any; finished() is not emitted for it.
    void cancel();
    bool isMaking() const { return mCurrent != nullptr; }

    //! Takes the layer that the last making gave (nullptr when none, see error()).
    std::unique_ptr<QgsMapLayer> takeLayer();
    //! Why the last making gave no layer.
    QString error() const { return mError; }

  signals:
    void finished();

  private:
    class Worker;
    void workerFinished( Worker *worker );
    void forget( Worker *worker );

    //! Every worker still running, the current one and those cancelled.
    std::vector<Worker *> mWorkers;
    Worker *mCurrent = nullptr;
    std::unique_ptr<QgsMapLayer> mLayer;
    QString mError;
};

} // namespace vermo
