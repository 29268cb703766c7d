#include "app/PointsGrid.h"

#include "app/PointsModel.h"
#include "base/Prompter.h"
#include "base/Translation.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QScopeGuard>
#include <QStyledItemDelegate>

namespace vermo {

namespace {

// Commits the cell on Enter and hands the key to the grid's own Enter rule.
class GridDelegate : public QStyledItemDelegate
{
  public:
    explicit GridDelegate( PointsGrid *grid )
      : QStyledItemDelegate( grid ), mGrid( grid ) {}

    bool eventFilter( QObject *object, QEvent *event ) override
    {
      auto *editor = qobject_cast<QWidget *>( object );
      // The message about a refused number takes the focus for a moment;
      // the editor must not take that for the user leaving the cell.
      if ( mCommitting && event->type() == QEvent::FocusOut )
        return true;
      if ( editor && event->type() == QEvent::KeyPress )
      {
        auto *key = static_cast<QKeyEvent *>( event );
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if ( enter || tab )
        {
          const bool backwards = key->key() == Qt::Key_Backtab || ( key->modifiers() & Qt::ShiftModifier );
          if ( !commit( editor ) )
            return true; // the editor stays open with the text, to be mended
          if ( enter )
          {
            emit closeEditor( editor, QAbstractItemDelegate::NoHint );
            mGrid->moveByEnter( backwards );
          }
          else
          {
            emit closeEditor( editor, backwards ? QAbstractItemDelegate::EditPreviousItem : QAbstractItemDelegate::EditNextItem );
          }
          return true;
        }
      }
      return QStyledItemDelegate::eventFilter( object, event );
    }

    void paint( QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index ) const override
    {
      if ( index.column() != PointsModel::ColTag )
      {
        QStyledItemDelegate::paint( painter, option, index );
        return;
      }
      // A check box in the cell, 2 pixels in from every side.
      QStyleOptionViewItem base( option );
      initStyleOption( &base, index );
      base.features &= ~QStyleOptionViewItem::HasCheckIndicator;
      base.text.clear();
      QApplication::style()->drawControl( QStyle::CE_ItemViewItem, &base, painter );

      QStyleOptionButton box;
      box.rect = option.rect.adjusted( 2, 2, -2, -2 );
      const QVariant state = index.data( Qt::CheckStateRole );
      box.state = QStyle::State_Enabled;
      if ( !state.isValid() )
        box.state = QStyle::State_NoChange;
      else
        box.state |= state.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
      const int side = std::min( box.rect.width(), box.rect.height() );
      box.rect = QRect( box.rect.center().x() - side / 2, box.rect.top(), side, side );
      QApplication::style()->drawPrimitive( QStyle::PE_IndicatorCheckBox, &box, painter );
    }

  private:
    //! Posts the editor's text; false when the model refused it.
    bool commit( QWidget *editor )
    {
      mCommitting = true;
      const auto done = qScopeGuard( [this] { mCommitting = false; } );
      emit commitData( editor );
      auto *model = static_cast<const PointsModel *>( mGrid->model() );
      if ( !model->refusedLastEdit() )
        return true;
      editor->setFocus();
      return false;
    }

    PointsGrid *mGrid;
    bool mCommitting = false;
};

} // namespace

PointsGrid::PointsGrid( PointsModel *model, Prompter &prompter, QWidget *parent )
  : QTableView( parent ), mModel( model ), mPrompter( prompter )
{
  setModel( model );
  setItemDelegate( new GridDelegate( this ) );
  // The current point's whole row stands out; several rows can be selected
  // (the points an import left without coordinates).
  setSelectionBehavior( QAbstractItemView::SelectRows );
  setSelectionMode( QAbstractItemView::ExtendedSelection );
  setEditTriggers( QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed );
  setTabKeyNavigation( true );
  setStyleSheet( QStringLiteral( "QTableView { background: white; color: black; }" ) );
  // Fixed row heights keep a million rows cheap to lay out and scroll.
  verticalHeader()->setSectionResizeMode( QHeaderView::Fixed );
  verticalHeader()->setDefaultSectionSize( fontMetrics().height() + 6 );
  horizontalHeader()->setSectionResizeMode( QHeaderView::Interactive );
  // The design widths, widened where this font needs more room for a
  // national-grid coordinate or the column's title.
  const QFontMetrics fm( font() );
  const int coordinate = fm.horizontalAdvance( QStringLiteral( "0 000 000,00" ) ) + 12;
  const int widths[] = { 140, std::max( 110, coordinate ), std::max( 110, coordinate ), 80, 140, 40 };
  for ( int c = 0; c < PointsModel::ColumnCount; ++c )
  {
    const int title = fm.horizontalAdvance( model->headerData( c, Qt::Horizontal, Qt::DisplayRole ).toString() ) + 16;
    setColumnWidth( c, std::max( widths[c], title ) );
  }
  // Codes longer than the column widen it (only the rows on screen are
  // measured, so a million rows cost nothing here).
  auto *fitLater = new QTimer( this );
  fitLater->setSingleShot( true );
  connect( fitLater, &QTimer::timeout, this, &PointsGrid::fitCodeColumn );
  const auto fit = [fitLater] { fitLater->start( 0 ); };
  connect( model, &QAbstractItemModel::modelReset, this, fit );
  connect( model, &QAbstractItemModel::rowsInserted, this, fit );
  connect( model, &QAbstractItemModel::dataChanged, this, fit );
  connect( verticalScrollBar(), &QScrollBar::valueChanged, this, fit );
}

void PointsGrid::selectPoints( const QList<qint64> &ids )
{
  QItemSelection rows;
  int first = -1;
  for ( const qint64 id : ids )
  {
    const int row = mModel->rowOfId( id );
    if ( row < 0 )
      continue;
    rows.select( mModel->index( row, 0 ), mModel->index( row, mModel->columnCount() - 1 ) );
    if ( first < 0 || row < first )
      first = row;
  }
  if ( first < 0 )
    return;
  setCurrentIndex( mModel->index( first, 0 ) );
  selectionModel()->select( rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows );
  scrollTo( mModel->index( first, 0 ) );
}

int PointsGrid::nextRowWhere( const std::function<bool( const QString &number )> &matches ) const
{
  const int rows = mModel->rowCount();
  const int start = currentIndex().isValid() ? currentIndex().row() + 1 : 0;
  for ( int i = 0; i < rows; ++i )
  {
    const int row = ( start + i ) % rows;
    if ( matches( mModel->index( row, PointsModel::ColNr ).data().toString() ) )
      return row;
  }
  return -1;
}

bool PointsGrid::goToNextDuplicate()
{
  const int row = nextRowWhere( [this]( const QString &nr ) { return mModel->duplicates().isDuplicate( nr ); } );
  if ( row < 0 )
    return false;
  select( row, PointsModel::ColNr );
  scrollTo( currentIndex() );
  return true;
}

bool PointsGrid::goToNumber( const QString &number )
{
  const QString wanted = number.trimmed();
  const int row = nextRowWhere( [&wanted]( const QString &nr ) { return nr == wanted; } );
  if ( row < 0 )
    return false;
  select( row, PointsModel::ColNr );
  scrollTo( currentIndex() );
  return true;
}

void PointsGrid::fitCodeColumn()
{
  const int design = 140;
  const int wanted = std::max( design, sizeHintForColumn( PointsModel::ColCode ) );
  if ( wanted > columnWidth( PointsModel::ColCode ) )
    setColumnWidth( PointsModel::ColCode, wanted );
}

void PointsGrid::select( int row, int column )
{
  if ( row < 0 || row >= mModel->rowCount() )
    return;
  setCurrentIndex( mModel->index( row, column ) );
}

void PointsGrid::moveByEnter( bool backwards )
{
  const QModelIndex cur = currentIndex();
  if ( !cur.isValid() )
    return;
  const int last = mModel->columnCount() - 1;
  if ( !backwards )
  {
    if ( cur.column() < last )
      select( cur.row(), cur.column() + 1 );
    else
      select( std::min( cur.row() + 1, mModel->rowCount() - 1 ), 0 );
  }
  else
  {
    if ( cur.column() > 0 )
      select( cur.row(), cur.column() - 1 );
    else
      select( std::max( cur.row() - 1, 0 ), last );
  }
}

void PointsGrid::toggleTag( int row )
{
  const int column = currentIndex().isValid() ? currentIndex().column() : PointsModel::ColTag;
  const int newRow = mModel->toggleTag( row );
  select( newRow < 0 ? row : newRow, column );
}

void PointsGrid::keyPressEvent( QKeyEvent *event )
{
  const QModelIndex cur = currentIndex();
  switch ( event->key() )
  {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      moveByEnter( event->modifiers() & Qt::ShiftModifier );
      return;
    case Qt::Key_Space:
      if ( cur.isValid() && cur.column() == PointsModel::ColTag )
      {
        toggleTag( cur.row() );
        return;
      }
      break;
    case Qt::Key_Insert:
    {
      const int row = mModel->insertPendingRow( cur.isValid() ? cur.row() : 0 );
      select( row, cur.isValid() ? cur.column() : 0 );
      return;
    }
    case Qt::Key_Down:
      // Past the last row, or in an empty grid, Down starts a new point.
      if ( mModel->rowCount() == 0 || ( cur.isValid() && cur.row() == mModel->rowCount() - 1 && cur.row() != mModel->pendingRow() ) )
      {
        const int row = mModel->insertPendingRow( mModel->rowCount() );
        select( row, cur.isValid() ? cur.column() : 0 );
        return;
      }
      break;
    case Qt::Key_Delete:
      if ( ( event->modifiers() & Qt::ControlModifier ) && cur.isValid() )
      {
        if ( mPrompter.confirm( gt( "Delete record?" ) ) )
        {
          const int column = cur.column();
          mModel->deleteRow( cur.row() );
          select( std::min( cur.row(), mModel->rowCount() - 1 ), column );
        }
        return;
      }
      break;
    default:
      break;
  }
  QTableView::keyPressEvent( event );
}

void PointsGrid::mousePressEvent( QMouseEvent *event )
{
  const QModelIndex index = indexAt( event->pos() );
  if ( index.isValid() && index.column() == PointsModel::ColTag && event->button() == Qt::LeftButton )
  {
    setCurrentIndex( index );
    toggleTag( currentIndex().row() );
    return;
  }
  QTableView::mousePressEvent( event );
}

void PointsGrid::currentChanged( const QModelIndex &current, const QModelIndex &previous )
{
  // Leaving a new row that was never changed drops it.
  const int pending = mModel->pendingRow();
  if ( pending >= 0 && !mModel->isPosting() && previous.isValid() && previous.row() == pending && current.row() != pending )
  {
    const int column = current.column();
    int row = current.row();
    mModel->dropPendingRow();
    if ( row > pending )
      --row;
    QTableView::currentChanged( current, previous );
    select( std::min( row, mModel->rowCount() - 1 ), column );
    return;
  }
  QTableView::currentChanged( current, previous );
}

} // namespace vermo
