#include "map/MapToolBar.h"

#include "base/Translation.h"

#include <QFile>
#include <QPainter>
#include <QToolButton>

#include <qgsapplication.h>

namespace vermo {

namespace {

// QGIS's theme icon when the installed libraries carry it, else the
// caption's first letters drawn on the button.
QIcon buttonIcon( const QString &themeName, const QString &fallback )
{
  if ( QFile::exists( QgsApplication::defaultThemePath() + themeName ) )
    return QgsApplication::getThemeIcon( themeName );
  QPixmap pixmap( 20, 20 );
  pixmap.fill( Qt::transparent );
  QPainter painter( &pixmap );
  painter.setRenderHint( QPainter::Antialiasing );
  QFont font = painter.font();
  font.setBold( true );
  font.setPixelSize( 11 );
  painter.setFont( font );
  painter.setPen( QColor( 40, 70, 120 ) );
  painter.drawText( pixmap.rect(), Qt::AlignCenter, fallback );
  return QIcon( pixmap );
}

} // namespace

MapToolBar::MapToolBar( QWidget *parent )
  : QWidget( parent )
{
  setObjectName( QStringLiteral( "MapBar" ) );
  setFixedHeight( 32 );
}

QToolButton *MapToolBar::addButton( const Button &b )
{
  const QString icon = QString::fromLatin1( b.icon );
  auto *button = new QToolButton( this );
  button->setObjectName( icon.mid( 1 ).section( '.', 0, 0 ) );
  button->setToolTip( gt( b.caption ) );
  button->setProperty( "caption", QString::fromLatin1( b.caption ) );
  button->setAutoRaise( true );
  button->setCheckable( b.mode );
  button->setAutoExclusive( b.mode );
  button->setIconSize( QSize( 20, 20 ) );
  button->setIcon( buttonIcon( icon, QString::fromUtf8( b.fallback ) ) );
  button->setGeometry( b.x, 2, 30, 28 );
  connect( button, &QToolButton::clicked, this, b.onClick );
  mButtons << button;
  return button;
}

QToolButton *MapToolBar::button( const QString &caption ) const
{
  for ( QToolButton *b : mButtons )
    if ( b->property( "caption" ).toString() == caption || b->toolTip() == caption )
      return b;
  return nullptr;
}

} // namespace vermo
