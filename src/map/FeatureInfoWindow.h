#pragma once
// FeatureInfoWindow, the "Information" window: what is known of the feature or the
// point last clicked in the Info mode, read-only, captioned with the
// layer's name and the feature's label. A tool window created once and
// shown on demand; it keeps the last feature until it is closed.

#include <QPair>
#include <QString>
#include <QVector>
#include <QWidget>

class QTableWidget;
class QgsFeature;
class QgsVectorLayer;

namespace vermo {

class FeatureInfoWindow : public QWidget
{
    Q_OBJECT

  public:
    //! Names and values, in the order shown.
    using Rows = QVector<QPair<QString, QString>>;

    explicit FeatureInfoWindow( QWidget *parent = nullptr );

    //! Shows the attributes of \a feature of \a layer.
    void showFeature( const QgsVectorLayer *layer, const QgsFeature &feature );
    //! Shows \a rows under the caption \a caption (a point of the table).
    void showRows( const QString &caption, const Rows &rows );

    //! Field names in column 0, values in column 1.
    QTableWidget *attributes() const { return mAttributes; }

  private:
    QTableWidget *mAttributes = nullptr;
};

} // namespace vermo
