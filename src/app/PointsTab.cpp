/*
 * Builds the Points tab from a top bar, a hidden import warning line and the points grid. The grid
 * is backed by a PointsModel and PointsHistory over the workspace's points table. The bar's
 * buttons act on the whole table. Imports record their rows for undo and remember points that came
 * without coordinates, for the warning's select button. The coordinate-system label and the swap
 * box follow the workspace's map and swap state through signals.
 */
#include "app/PointsTab.h"

#include "app/BarButton.h"
#include "app/PointsGrid.h"
#include "app/PointsHistory.h"
#include "app/PointsModel.h"
#include "app/Workspace.h"
#include "base/Prompter.h"
#include "base/Translation.h"
#include "coords/CrsCatalogueDialog.h"
#include "coords/Cs65Parameters.h"
#include "coords/CsCatalogue.h"
#include "import/PointImport.h"
#include "import/PointsImportExport.h"
#include "project/PointsTable.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vermo {

PointsTab::PointsTab( Workspace &workspace, Prompter &prompter, QWidget *parent )
  : QWidget( parent ), mWs( workspace ), mPrompter( prompter )
{
  setObjectName( QStringLiteral( "pointsTab" ) );
  auto *layout = new QVBoxLayout( this );
  layout->setContentsMargins( 0, 0, 0, 0 );
  layout->setSpacing( 0 );
  // createBar() must run first: it creates mSwapBox and mCrsLabel, which the constructor uses
  // below.
  layout->addWidget( createBar() );
  layout->addWidget( createImportWarning() );

  // The model and the history share the workspace's table; giving the history to the model makes
  // grid edits undoable.
  mModel = new PointsModel( mWs.points(), mPrompter, this );
  mHistory = new PointsHistory( mWs.points(), this );
  mModel->setHistory( mHistory );
  mGrid = new PointsGrid( mModel, mPrompter, this );
  mGrid->setObjectName( QStringLiteral( "pointsGrid" ) );
  layout->addWidget( mGrid, 1 );

  // The two connections keep box and workspace in step; the round trip ends because setChecked()
  // emits toggled only on a real change.
  mSwapBox->setChecked( mWs.swap() );
  connect( mSwapBox, &QCheckBox::toggled, &mWs, &Workspace::setSwap );
  connect( &mWs, &Workspace::swapChanged, mSwapBox, &QCheckBox::setChecked );
  // Any change of the map's EPSG code redraws the label.
  connect( &mWs.map(), &MapDocument::epsgChanged, this, [this] { refreshCrsLabel(); } );
  refreshCrsLabel();
}

QWidget *PointsTab::createBar()
{
  auto *bar = new QWidget( this );
  bar->setFixedHeight( 32 );
  auto *row = new QHBoxLayout( bar );
  row->setContentsMargins( 4, 2, 4, 2 );
  row->setSpacing( 4 );
  mRemoveAllButton = barButton( bar, "removeAllPointsButton", gt( "Remove all points" ), themeIcon( "edit-clear", QStyle::SP_TrashIcon ) );
  mImportButton = barButton( bar, "importPointsButton", gt( "Import points from text/xls file" ), themeIcon( "document-import", QStyle::SP_ArrowDown ) );
  mExportButton = barButton( bar, "exportPointsButton", gt( "Export points to text file" ), themeIcon( "document-export", QStyle::SP_ArrowUp ) );
  connect( mRemoveAllButton, &QToolButton::clicked, this, &PointsTab::onRemoveAllClicked );
  connect( mImportButton, &QToolButton::clicked, this, &PointsTab::onImportClicked );
  connect( mExportButton, &QToolButton::clicked, this, &PointsTab::onExportClicked );
  row->addWidget( mRemoveAllButton );
  row->addWidget( mImportButton );
  row->addWidget( mExportButton );

  auto *crsPanel = new QWidget( bar );
  // The label's fixed width gives refreshCrsLabel() a known width to elide against.
  crsPanel->setFixedWidth( 260 );
  auto *crsRow = new QHBoxLayout( crsPanel );
  crsRow->setContentsMargins( 0, 0, 0, 0 );
  mCrsLabel = new QLabel( crsPanel );
  mCrsLabel->setObjectName( QStringLiteral( "crsLabel" ) );
  mCrsLabel->setAlignment( Qt::AlignCenter );
  mCrsLabel->setFrameShape( QFrame::StyledPanel );
  mCrsLabel->setFixedWidth( 224 );
  mCrsButton = new QToolButton( crsPanel );
  mCrsButton->setObjectName( QStringLiteral( "crsButton" ) );
  mCrsButton->setText( QStringLiteral( "..." ) );
  mCrsButton->setToolTip( gt( "Coordinate system" ) );
  mCrsButton->setFixedSize( 23, 22 );
  connect( mCrsButton, &QToolButton::clicked, this, &PointsTab::onCrsClicked );
  crsRow->addWidget( mCrsLabel, 1 );
  crsRow->addWidget( mCrsButton );
  row->addWidget( crsPanel );

  mSwapBox = new QCheckBox( gt( "swapped coordinates (X from south to north)" ), bar );
  mSwapBox->setObjectName( QStringLiteral( "swapBox" ) );
  row->addWidget( mSwapBox );
  row->addStretch( 1 );
  return bar;
}

// Points that came in without a position would go to the device unseen:
// one line says how many, and its button selects them for a look.
QWidget *PointsTab::createImportWarning()
{
  // The line stays hidden until importDone() finds points without coordinates.
  auto *warning = new QFrame( this );
  mImportWarning = warning;
  warning->setObjectName( QStringLiteral( "importWarning" ) );
  warning->setStyleSheet( QStringLiteral( "#importWarning { background: #fff3c4; border-bottom: 1px solid #d8b000; }" ) );
  auto *row = new QHBoxLayout( warning );
  row->setContentsMargins( 6, 2, 4, 2 );
  auto *icon = new QLabel( warning );
  icon->setPixmap( style()->standardIcon( QStyle::SP_MessageBoxWarning ).pixmap( 16, 16 ) );
  mImportWarningText = new QLabel( warning );
  mImportWarningText->setObjectName( QStringLiteral( "importWarningText" ) );
  mSelectUnplacedButton = new QPushButton( gt( "Select them" ), warning );
  mSelectUnplacedButton->setObjectName( QStringLiteral( "selectUnplacedButton" ) );
  auto *dismiss = new QToolButton( warning );
  dismiss->setObjectName( QStringLiteral( "dismissImportWarningButton" ) );
  dismiss->setAutoRaise( true );
  dismiss->setText( QStringLiteral( "\u00d7" ) );
  dismiss->setToolTip( gt( "Close" ) );
  row->addWidget( icon );
  row->addWidget( mImportWarningText, 1 );
  row->addWidget( mSelectUnplacedButton );
  row->addWidget( dismiss );
  warning->hide();
  // Dismissing only hides the line; the remembered ids stay until the next import.
  connect( dismiss, &QToolButton::clicked, warning, &QWidget::hide );
  connect( mSelectUnplacedButton, &QPushButton::clicked, this, &PointsTab::onSelectUnplacedClicked );
  return warning;
}

void PointsTab::refreshCrsLabel()
{
  const int epsg = mWs.map().epsg();
  // Without an approximate warning, the label and tooltip show the plain catalogue text.
  QString text = cs_label_text( epsg );
  QString tip = text;
  // The mark goes before the description, which the label may cut off.
  const QString approximate = mWs.cs65().approximateWarning( epsg );
  if ( !approximate.isEmpty() )
  {
    text = QStringLiteral( "EPSG: %1 " ).arg( epsg ) + gt( "(approximate)" ) + QStringLiteral( " - " ) + cs_get_desc( epsg );
    tip = text + QStringLiteral( "\n" ) + approximate;
  }
  mCrsLabel->setToolTip( tip );
  // The text is cut to the label's width less 6 pixels, and the tooltip keeps the full text.
  mCrsLabel->setText( mCrsLabel->fontMetrics().elidedText( text, Qt::ElideRight, mCrsLabel->width() - 6 ) );
}

void PointsTab::findPoint()
{
  QString number( "" );
  // Cancelling or entering a blank number ends quietly.
  if ( !mPrompter.askText( gt( "Find point" ), gt( "Point number:" ), number ) || number.trimmed().isEmpty() )
    return;
  // An unknown number is reported, and focus stays where it was.
  if ( !mGrid->goToNumber( number ) )
  {
    mPrompter.information( gt( "No point has the number %1" ).arg( number.trimmed() ) );
    return;
  }
  mGrid->setFocus();
}

void PointsTab::onRemoveAllClicked()
{
  // Nothing happens without a points table or without the user's confirmation.
  if ( !mWs.points().exists() || !mPrompter.confirm( gt( "Remove all points?" ) ) )
    return;
  // The rows are copied before clearing so the history can bring them back.
  std::vector<PointRow> all = mWs.points().rows();
  mWs.points().clear();
  mHistory->recordRemoved( std::move( all ), gt( "removing all points" ) );
  mWs.setModified( true );
}

void PointsTab::onImportClicked()
{
  if ( !mWs.points().exists() )
    return;
  ImportOutcome outcome;
  // The table's next id is read before the import, so importDone() can collect the imported rows
  // as those from firstId on.
  const qint64 firstId = mWs.points().nextId();
  // A failed or cancelled import records nothing and leaves the warning line as it was.
  if ( importPoints( mWs.points(), mPrompter, window(), &outcome, mImportRowHook ) )
    importDone( outcome, firstId );
}

void PointsTab::importFiles( const QStringList &files )
{
  if ( !mWs.points().exists() )
    return;
  ImportOutcome outcome;
  const qint64 firstId = mWs.points().nextId();
  if ( importPointsFrom( mWs.points(), files, mPrompter, window(), &outcome, mImportRowHook ) )
    importDone( outcome, firstId );
}

void PointsTab::importDone( const ImportOutcome &outcome, qint64 firstId )
{
  // The whole import becomes one undo step.
  mHistory->recordAdded( mHistory->rowsFrom( firstId ), gt( "import of %1 points" ).arg( outcome.added ) );
  // Each import replaces the ids from the previous one.
  mUnplacedIds = outcome.withoutCoordinates;
  mImportWarningText->setText( outcome.noCoordinatesWarning() );
  // The warning shows only when some imported point lacks coordinates.
  mImportWarning->setVisible( !mUnplacedIds.isEmpty() );
}

void PointsTab::onSelectUnplacedClicked()
{
  // Selects the remembered points in the grid, even after the warning was dismissed.
  mGrid->selectPoints( mUnplacedIds );
  mGrid->setFocus();
}

void PointsTab::onExportClicked()
{
  // Export needs an existing points table.
  if ( mWs.points().exists() )
    exportPoints( mWs.points(), mPrompter, window() );
}

void PointsTab::onCrsClicked()
{
  CrsCatalogueDialog::Choice choice;
  // A cancelled dialog changes nothing.
  if ( !CrsCatalogueDialog::choose( window(), mPrompter, mWs.map().epsg(), choice ) )
    return;
  // The points' system is the map's system: the label follows it.
  if ( !mWs.map().setEpsg( choice.epsg ) )
    mPrompter.error( gt( "Unknown coordinate system" ) + QStringLiteral( ": EPSG %1" ).arg( choice.epsg ) );
}

} // namespace vermo
