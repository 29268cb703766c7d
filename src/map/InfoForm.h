#pragma once
// TfrmInfo, the "Information" window: the attributes of the feature last
// clicked in the Info mode, read-only. A tool window created once and
// shown on demand; it keeps the last feature until it is closed.

#include <QWidget>

class QTableWidget;
class QgsFeature;
class QgsVectorLayer;

namespace vermo {

class TfrmInfo : public QWidget
{
    Q_OBJECT

  public:
    explicit TfrmInfo( QWidget *parent = nullptr );

    //! Shows \a feature of \a layer, captioned "Shape: %d" with its id.
    void ShowInfo( const QgsVectorLayer *layer, const QgsFeature &feature );

    //! GIS_ControlAttributes: field names in column 0, values in column 1.
    QTableWidget *attributes() const { return GIS_ControlAttributes; }

  private:
    QTableWidget *GIS_ControlAttributes = nullptr;
};

} // namespace vermo
