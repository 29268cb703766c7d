#pragma once
// FeatureSearchWindow, the "Search" window: finds the features of one vector layer of
// the map whose field compares to a value, in the visible part of the map
// or anywhere, flashes them on the canvas and keeps them highlighted (as
// the layer's selection) until the next search or Esc, says how many it
// found and can zoom the map to them. A tool window created once; its
// lists are filled each time it is opened, and kept while the Map tab hides
// it. Closing it reverts unsaved layer edits and leaves the map's view as
// it is.

#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QgsMapCanvas;
class QgsVectorLayer;

namespace vermo {

class MapDocument;
class Prompter;

class FeatureSearchWindow : public QWidget
{
    Q_OBJECT

  public:
    FeatureSearchWindow( MapDocument &map, QgsMapCanvas *canvas, Prompter &prompter, QWidget *parent = nullptr );

    //! The query text of the last search that got as far as building one.
    QString lastQuery() const { return mLastQuery; }
    //! How many features the last search flashed.
    int lastFound() const { return mLastFound; }

    //! Takes the highlight off the features the last search found.
    void clearFound();

  protected:
    void showEvent( QShowEvent *event ) override;
    void closeEvent( QCloseEvent *event ) override;
    void keyPressEvent( QKeyEvent *event ) override;

  private:
    void onSearchClicked();
    void onZoomToClicked();
    void onLayerChosen();
    void fillLists();
    void rollBackEdits();

    QComboBox *mLayerBox = nullptr;
    QComboBox *mFieldBox = nullptr;
    QComboBox *mOperationBox = nullptr;
    QLineEdit *mValueEdit = nullptr;
    QRadioButton *mVisibleExtentButton = nullptr; //!< extentGroup, item 0
    QRadioButton *mFullExtentButton = nullptr;    //!< extentGroup, item 1
    QPushButton *mSearchButton = nullptr;
    //! "Zoom to": the map shows the features the last search found.
    QPushButton *mZoomToButton = nullptr;
    QStatusBar *mStatusBar = nullptr;

    MapDocument &mMap;
    Prompter &mPrompter;
    QPointer<QgsMapCanvas> mCanvas;
    QLabel *mLayerPanel = nullptr;
    QLabel *mFoundPanel = nullptr;
    QPointer<QgsVectorLayer> mFoundLayer;
    QSet<qint64> mFoundIds;
    QString mLastQuery;
    int mLastFound = 0;
    //! The lists need filling: the window was never shown or was closed.
    bool mNeedsFilling = true;
};

} // namespace vermo
