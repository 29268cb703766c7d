#pragma once
/**
 * "Add web map…": a ready-made web map from web-maps.ini, or the user's own
 * address: an XYZ address with {z}/{x}/{y} (or {-y}), a WMS address whose
 * layers, systems and formats are read from its capabilities, or a WMTS
 * capabilities address with its layer and tile matrix set. The capabilities
 * are read while the dialog stays usable, both for listing the layers and,
 * on Add, for a source that lacks what only they say (a ready-made WMTS map
 * without its system). Add then makes the layer off the window's thread
 * (QGIS's provider reads the capabilities again while it is made): the
 * dialog closes when the layer is whole, or says why there is none. The
 * Read button stops a read or a making that waits, and so do Cancel and
 * closing the dialog. The caller puts the layer it gives on the map
 * (WebLayers::place), with no further wait for the service.
 */

#include "map/WebCapabilities.h"
#include "map/WebMapPresets.h"
#include "map/WebSource.h"

#include <QDialog>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QgsRasterLayer;

namespace vermo {

class WebCapabilitiesReader;
class WebLayerMaker;

class WebMapDialog : public QDialog
{
    Q_OBJECT

  public:
    WebMapDialog( std::vector<WebMapPresets::Preset> presets, QWidget *parent = nullptr );
    ~WebMapDialog() override;

    //! The chosen source, once the dialog was accepted.
    const WebSource &source() const { return mSource; }
    //! The name the layer gets.
    QString layerName() const;
    //! Takes the layer made, once the dialog was accepted.
    std::unique_ptr<QgsRasterLayer> takeLayer();

    void accept() override;
    //! Cancel and closing the window stop a read of the layers at once.
    void reject() override;

  private:
    enum class Own
    {
      Xyz,
      Wms,
      Wmts,
    };
    //! The own kind chosen, none for a preset.
    std::optional<Own> ownKind() const;
    void choiceChanged();
    //! Starts reading the service's layers, or stops the read that waits.
    void readLayers();
    void stopReading();
    void resetReadButton();
    //! A read has ended: the layers listed, or the source completed and the dialog accepted.
    void readEnded();
    void layersRead();
    void capabilitiesForAddRead();
    //! Makes the layer of the complete source chosen, without waiting for it.
    void startMaking();
    void layerMade();
    //! Whether Add waits for the service: its capabilities read, or the layer made.
    bool addWaits() const;
    void layerChosen();
    void showProblem( const QString &text );

    std::vector<WebMapPresets::Preset> mPresets;
    WebCapabilitiesReader *mReader = nullptr;
    WebLayerMaker *mMaker = nullptr;
    std::unique_ptr<QgsRasterLayer> mLayer;
    std::optional<WebCapabilities> mCapabilities;
    WebSource mSource;
    //! Whether the read under way is the one Add waits for.
    bool mAdding = false;
    QComboBox *mChoice = nullptr;
    QLineEdit *mAddress = nullptr;
    QPushButton *mRead = nullptr;
    QListWidget *mLayers = nullptr;
    QComboBox *mCrs = nullptr;
    QComboBox *mFormat = nullptr;
    QComboBox *mMatrixSet = nullptr;
    QLineEdit *mName = nullptr;
    QLabel *mProblem = nullptr;
};

} // namespace vermo
