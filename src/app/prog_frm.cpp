/*
 * Implements the Progress interface as a dialog. show() places and shows it, setText() and
 * setValue() update the label and a bar, and processEvents() lets it repaint and its Cancel take
 * clicks while the job runs. Cancel only sets prog_cancel; the job must read it to stop.
 */
#include "prog_frm.h"

#include "Translation.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace vermo {

Tprog_frm::Tprog_frm( QWidget *parent )
  : QDialog( parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint )
{
  setWindowTitle( gt( "Progress ..." ) );
  setModal( false );
  auto *layout = new QVBoxLayout( this );
  Label1 = new QLabel( this );
  Label1->setAlignment( Qt::AlignCenter );
  Label1->setMinimumWidth( 167 );
  mBar = new QProgressBar( this );
  mBar->setVisible( false );
  auto *cancel = new QPushButton( gt( "Cancel" ), this );
  connect( cancel, &QPushButton::clicked, this, [this] { prog_cancel = true; } );
  layout->addWidget( Label1 );
  layout->addWidget( mBar );
  layout->addWidget( cancel, 0, Qt::AlignCenter );
  setMinimumWidth( 265 );
}

void Tprog_frm::show( const QString &text )
{
  setText( text );
  mBar->setVisible( false );
  // Placement and modality are set only when the window is not already visible, so a window the
  // surveyor moved stays put.
  if ( !isVisible() )
  {
    // The job may run under a modal dialog (Save project): the window is
    // modal itself, so Cancel takes clicks while everything beneath waits.
    QWidget *starter = QApplication::activeModalWidget();
    if ( !starter )
      starter = QApplication::activeWindow();
    if ( !starter )
      starter = parentWidget();
    setWindowModality( Qt::ApplicationModal );
    adjustSize();
    // Centred over the window that started the job, else over the primary screen's free area.
    if ( starter && starter != this && starter->isVisible() )
      move( starter->frameGeometry().center() - rect().center() );
    else if ( QScreen *screen = QApplication::primaryScreen() )
      move( screen->availableGeometry().center() - rect().center() );
  }
  QDialog::show();
  processEvents();
}

void Tprog_frm::setText( const QString &text )
{
  Label1->setText( text );
}

void Tprog_frm::setValue( qint64 done, qint64 total )
{
  if ( total <= 0 )
    return;
  mBar->setVisible( true );
  mBar->setRange( 0, 1000 );
  // Scaled to 0..1000, so a 64-bit count fits the bar's int range; done 3 of total 8 gives 375.
  mBar->setValue( static_cast<int>( done * 1000 / total ) );
}

void Tprog_frm::hide()
{
  QDialog::hide();
}

void Tprog_frm::processEvents()
{
  QApplication::processEvents();
}

} // namespace vermo
