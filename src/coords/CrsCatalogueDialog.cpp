#include "coords/CrsCatalogueDialog.h"

#include "coords/CsCatalogue.h"
#include "base/Prompter.h"
#include "base/Translation.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <qgsapplication.h>
#include <qgscoordinatereferencesystem.h>
#include <qgsprojectionselectiondialog.h>

namespace vermo {

namespace {

bool qgisChooser( QWidget *parent, const QgsCoordinateReferenceSystem &start, CrsCatalogueDialog::Choice &chosen )
{
  QgsProjectionSelectionDialog dialog( parent );
  if ( start.isValid() )
    dialog.setCrs( start );
  if ( dialog.exec() != QDialog::Accepted )
    return false;
  const QgsCoordinateReferenceSystem crs = dialog.crs();
  if ( !crs.isValid() )
    return false;
  // Only an EPSG authority code is a code here; any other system is listed with 0.
  const QString authid = crs.authid();
  chosen.epsg = authid.startsWith( QLatin1String( "EPSG:" ), Qt::CaseInsensitive ) ? authid.mid( 5 ).toInt() : 0;
  chosen.descr = crs.description();
  return true;
}

} // namespace

CrsCatalogueDialog::CrsCatalogueDialog( int currentEpsg, Prompter &prompter, QWidget *parent, Chooser chooser )
  : QDialog( parent )
  , mPrompter( prompter )
  , mChooser( chooser ? std::move( chooser ) : Chooser( qgisChooser ) )
{
  mChoice.epsg = currentEpsg;
  setWindowTitle( gt( "Coordinate system" ) );
  resize( 366, 310 );

  auto *group = new QGroupBox( gt( "Select CS" ), this );
  mList = new QListWidget( group );
  mList->setObjectName( QStringLiteral( "systemList" ) );
  auto *groupLayout = new QVBoxLayout( group );
  groupLayout->addWidget( mList );

  mAddButton = new QPushButton( gt( "Add" ), this );
  mAddButton->setObjectName( QStringLiteral( "addButton" ) );
  mDeleteButton = new QPushButton( gt( "Delete" ), this );
  mDeleteButton->setObjectName( QStringLiteral( "deleteButton" ) );
  mEditButton = new QToolButton( this );
  mEditButton->setObjectName( QStringLiteral( "editButton" ) );
  mEditButton->setIcon( QgsApplication::getThemeIcon( QStringLiteral( "/mActionToggleEditing.svg" ) ) );
  mEditButton->setToolTip( gt( "Edit CS description" ) );
  mOkButton = new QPushButton( gt( "OK" ), this );
  mOkButton->setObjectName( QStringLiteral( "okButton" ) );
  mCancelButton = new QPushButton( gt( "Cancel" ), this );
  mCancelButton->setObjectName( QStringLiteral( "cancelButton" ) );
  mOkButton->setDefault( true );

  auto *buttons = new QHBoxLayout;
  buttons->addWidget( mAddButton );
  buttons->addWidget( mDeleteButton );
  buttons->addWidget( mEditButton );
  buttons->addStretch();
  buttons->addWidget( mOkButton );
  buttons->addWidget( mCancelButton );
  auto *layout = new QVBoxLayout( this );
  layout->addWidget( group );
  layout->addLayout( buttons );

  connect( mAddButton, &QPushButton::clicked, this, &CrsCatalogueDialog::onAddClicked );
  connect( mDeleteButton, &QPushButton::clicked, this, &CrsCatalogueDialog::onDeleteClicked );
  connect( mEditButton, &QToolButton::clicked, this, &CrsCatalogueDialog::onEditClicked );
  connect( mOkButton, &QPushButton::clicked, this, [this] {
    mChosen = true;
    accept();
  } );
  connect( mCancelButton, &QPushButton::clicked, this, &QDialog::reject );

  const QStringList lines = CsCatalogue::linesOrDefaults( CsCatalogue::path() );
  mList->addItems( lines );
  const int row = CsCatalogue::preselectedRow( lines, currentEpsg );
  if ( row >= 0 )
    mList->setCurrentRow( row );
}

bool CrsCatalogueDialog::choose( QWidget *owner, Prompter &prompter, int currentEpsg, Choice &choice, const QString &file )
{
  CrsCatalogueDialog dialog( currentEpsg, prompter, owner );
  if ( !file.isEmpty() )
  {
    dialog.setWindowTitle( gt( "Coordinate system of %1" ).arg( QFileInfo( file ).fileName() ) );
    // A file that names no system, on a map without one: no line is a safe
    // guess, so nothing is chosen until the user chooses.
    if ( currentEpsg <= 0 )
      dialog.requireChoice();
  }
  dialog.exec();
  if ( !dialog.isChosen() )
    return false;
  choice = dialog.choice();
  return true;
}

void CrsCatalogueDialog::requireChoice()
{
  mList->setCurrentRow( -1 );
  mList->clearSelection();
  const auto refresh = [this] { mOkButton->setEnabled( selectedRow() >= 0 ); };
  connect( mList, &QListWidget::itemSelectionChanged, this, refresh );
  refresh();
}

int CrsCatalogueDialog::selectedRow() const
{
  const QListWidgetItem *item = mList->currentItem();
  return item && item->isSelected() ? mList->row( item ) : -1;
}

QStringList CrsCatalogueDialog::listLines() const
{
  QStringList lines;
  lines.reserve( mList->count() );
  for ( int i = 0; i < mList->count(); ++i )
    lines << mList->item( i )->text();
  return lines;
}

void CrsCatalogueDialog::onAddClicked()
{
  // Start from the selected line's system, else from the points' system.
  const int row = selectedRow();
  const int startCode = row >= 0 ? CsCatalogue::splitLine( mList->item( row )->text() ).epsg : mChoice.epsg;
  const QgsCoordinateReferenceSystem start = startCode > 0 ? QgsCoordinateReferenceSystem::fromEpsgId( startCode )
                                                           : QgsCoordinateReferenceSystem();
  Choice chosen;
  if ( !mChooser( this, start, chosen ) )
    return;
  mList->addItem( QString::number( chosen.epsg ) + QStringLiteral( " - " ) + chosen.descr );
}

void CrsCatalogueDialog::onDeleteClicked()
{
  const int row = selectedRow();
  if ( mList->count() == 0 || row < 0 )
    return;
  delete mList->takeItem( row );
  // Nothing is selected after a deletion.
  mList->setCurrentRow( -1 );
  mList->clearSelection();
}

void CrsCatalogueDialog::onEditClicked()
{
  const int row = selectedRow();
  if ( row < 0 )
    return;
  const CsEntry entry = CsCatalogue::splitLine( mList->item( row )->text() );
  QString value = entry.descr;
  if ( !mPrompter.askText( gt( "Description" ), gt( "Name" ), value ) )
    return;
  mList->item( row )->setText( QString::number( entry.epsg ) + QStringLiteral( " - " ) + value );
}

void CrsCatalogueDialog::done( int result )
{
  // OK, Cancel, Escape and the window frame all end here.
  const int row = selectedRow();
  if ( row >= 0 )
  {
    const CsEntry entry = CsCatalogue::splitLine( mList->item( row )->text() );
    mChoice.descr = entry.descr;
    mChoice.epsg = entry.epsg;
  }
  // Every close stores the list, so additions and edits survive Cancel.
  QString error;
  if ( !CsCatalogue::writeLines( CsCatalogue::path(), listLines(), &error ) )
    mPrompter.error( gt( "Can't save the list of coordinate systems: " ) + error );
  QDialog::done( result );
}

} // namespace vermo
