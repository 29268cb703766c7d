#pragma once
// The icons and small tool buttons of the main window's bars.

#include <QIcon>
#include <QStyle>

class QToolButton;
class QWidget;

namespace vermo {

//! The desktop theme's icon \a themeName, else Qt's own \a fallback.
QIcon themeIcon( const char *themeName, QStyle::StandardPixmap fallback );

//! A flat 30×28 button named \a objectName, with \a icon and the tooltip \a hint.
QToolButton *barButton( QWidget *parent, const char *objectName, const QString &hint, const QIcon &icon );

} // namespace vermo
