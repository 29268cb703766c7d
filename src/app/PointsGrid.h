#pragma once
// The points grid: in-place editing, Enter / Shift+Enter moving
// through the cells, Down past the last row or Insert adding a row,
// Ctrl+Delete deleting after "Delete record?", the tag toggled by click and
// Space only, and an untouched new row dropped when the cursor leaves it.

#include <QTableView>

#include <functional>

namespace vermo {

class PointsModel;
class Prompter;

class PointsGrid : public QTableView
{
    Q_OBJECT

  public:
    //! "Delete record?" is asked through \a prompter.
    PointsGrid( PointsModel *model, Prompter &prompter, QWidget *parent = nullptr );

    //! Enter (Shift+Enter with \a backwards): next (previous) cell, wrapping to the next (previous) row.
    void moveByEnter( bool backwards );
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }
    //! Selects the rows of the points with these ids (those still there) and
    //! makes the first of them current.
    void selectPoints( const QList<qint64> &ids );
    //! Goes to the next row (after the current one, wrapping) whose number
    //! another point has too. False when there is none.
    bool goToNextDuplicate();
    //! Goes to the next row (after the current one, wrapping) numbered
    //! exactly \a number. False when no point has it.
    bool goToNumber( const QString &number );

  protected:
    void keyPressEvent( QKeyEvent *event ) override;
    void mousePressEvent( QMouseEvent *event ) override;
    void currentChanged( const QModelIndex &current, const QModelIndex &previous ) override;

  private:
    void select( int row, int column );
    //! The first row after the current one (wrapping) that \a matches; -1 when none does.
    int nextRowWhere( const std::function<bool( const QString &number )> &matches ) const;
    //! Widens the Code column to its visible texts (never below its design width).
    void fitCodeColumn();
    void toggleTag( int row );

    PointsModel *mModel = nullptr;
    Prompter &mPrompter;
};

} // namespace vermo
