#pragma once
// The bar of map buttons above the Map tab's canvas: small tool buttons at
// fixed places the users know, each with QGIS's theme icon (or the first
// letters of its caption where the libraries carry no icon) and its caption
// as the hint. Checkable buttons are the mouse modes: one is down at a time.

#include <QList>
#include <QWidget>

#include <functional>

class QToolButton;

namespace vermo {

class MapToolBar : public QWidget
{
    Q_OBJECT

  public:
    explicit MapToolBar( QWidget *parent = nullptr );

    //! One button of the bar.
    struct Button
    {
        const char *caption;  //!< the hint, translated when shown
        const char *icon;     //!< QGIS's theme icon, "/mActionPan.svg"
        const char *fallback; //!< letters drawn when the theme has no icon
        int x;                //!< its place on the bar, in pixels
        bool mode;            //!< a mouse mode: checkable, one at a time
        std::function<void()> onClick;
    };
    QToolButton *addButton( const Button &button );

    //! The button with the hint \a caption, translated or not; nullptr if none.
    QToolButton *button( const QString &caption ) const;

  private:
    QList<QToolButton *> mButtons;
};

} // namespace vermo
