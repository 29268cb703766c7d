#pragma once
/**
 * "Add web map…": a ready-made web map from web-maps.ini, or the user's own
 * address: an XYZ address with {z}/{x}/{y} (or {-y}), a WMS address whose
 * layers, systems and formats are read from its capabilities, or a WMTS
 * capabilities address with its layer and tile matrix set. The dialog only
 * chooses: the caller adds the source it gives (WebLayers::add).
 */

#include "map/WebCapabilities.h"
#include "map/WebMapPresets.h"
#include "map/WebSource.h"

#include <QDialog>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace vermo {

class WebMapDialog : public QDialog
{
    Q_OBJECT

  public:
    WebMapDialog( std::vector<WebMapPresets::Preset> presets, QWidget *parent = nullptr );

    //! The chosen source, once the dialog was accepted.
    const WebSource &source() const { return mSource; }
    //! The name the layer gets.
    QString layerName() const;

    void accept() override;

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
    void readLayers();
    void layerChosen();
    void showProblem( const QString &text );

    std::vector<WebMapPresets::Preset> mPresets;
    std::optional<WebCapabilities> mCapabilities;
    WebSource mSource;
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
