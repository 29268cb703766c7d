/*
 * Builds the start page: a centred column with a title at twice the label's font size, New and
 * Open buttons and a list of recent projects. Button clicks and list activations leave only as
 * signals for the window to act on. showRecent() refills the list, each row showing the file name
 * and native path.
 */
#include "app/StartPage.h"

#include "app/BarButton.h"
#include "base/Translation.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vermo {

StartPage::StartPage( QWidget *parent )
  : QWidget( parent )
{
  setObjectName( QStringLiteral( "startPage" ) );
  // Stretches on both sides of the column keep it centred horizontally; those above and below it
  // centre it vertically.
  auto *outer = new QHBoxLayout( this );
  auto *column = new QVBoxLayout;
  outer->addStretch();
  outer->addLayout( column );
  outer->addStretch();
  auto *title = new QLabel( gt( "Vermo" ), this );
  QFont big = title->font();
  big.setPointSizeF( big.pointSizeF() * 2 );
  title->setFont( big );
  column->addStretch();
  column->addWidget( title );

  auto *buttons = new QHBoxLayout;
  mNewButton = new QPushButton( themeIcon( "document-new", QStyle::SP_FileIcon ), gt( "New" ), this );
  mNewButton->setObjectName( QStringLiteral( "startNewButton" ) );
  mOpenButton = new QPushButton( themeIcon( "document-open", QStyle::SP_DialogOpenButton ), gt( "Open" ), this );
  mOpenButton->setObjectName( QStringLiteral( "startOpenButton" ) );
  connect( mNewButton, &QPushButton::clicked, this, &StartPage::newClicked );
  connect( mOpenButton, &QPushButton::clicked, this, &StartPage::openClicked );
  buttons->addWidget( mNewButton );
  buttons->addWidget( mOpenButton );
  buttons->addStretch();
  column->addLayout( buttons );

  column->addWidget( new QLabel( gt( "Recent projects" ), this ) );
  mRecentList = new QListWidget( this );
  mRecentList->setObjectName( QStringLiteral( "recentList" ) );
  mRecentList->setMinimumWidth( 480 );
  // The path travels in the item's UserRole data, not its text, so the shown name and native form
  // are never parsed back.
  connect( mRecentList, &QListWidget::itemActivated, this,
           [this]( QListWidgetItem *item ) { emit recentChosen( item->data( Qt::UserRole ).toString() ); } );
  column->addWidget( mRecentList );
  column->addStretch();
}

void StartPage::showRecent( const QStringList &files )
{
  mRecentList->clear();
  for ( const QString &path : files )
  {
    const QString shown = QDir::toNativeSeparators( path );
    auto *item = new QListWidgetItem( QFileInfo( path ).fileName() + QStringLiteral( "  \u2014  " ) + shown, mRecentList );
    item->setData( Qt::UserRole, path );
  }
}

} // namespace vermo
