#pragma once
// The grid's view of the points table: columns No, X, Y, H, Desc./Code,
// Tag; display formats with the user's locale separators; a new row that
// lives only in the grid until its first change is posted; numbers that
// more than one point has are marked.

#include "project/DuplicateNumbers.h"
#include "project/PointRow.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QLocale>

namespace vermo {

class PointsTable;
class PointsHistory;
class Prompter;

class PointsModel : public QAbstractTableModel
{
    Q_OBJECT

  public:
    enum Column
    {
      ColNr,
      ColX,
      ColY,
      ColH,
      ColCode,
      ColTag,
      ColumnCount
    };

    //! Values the grid can't take are refused with an error through \a prompter.
    PointsModel( PointsTable &table, Prompter &prompter, QObject *parent = nullptr );

    //! Where the grid's changes are recorded for Undo (none by default).
    void setHistory( PointsHistory *history ) { mHistory = history; }

    int rowCount( const QModelIndex &parent = QModelIndex() ) const override;
    int columnCount( const QModelIndex &parent = QModelIndex() ) const override;
    QVariant data( const QModelIndex &index, int role ) const override;
    QVariant headerData( int section, Qt::Orientation orientation, int role ) const override;
    Qt::ItemFlags flags( const QModelIndex &index ) const override;
    bool setData( const QModelIndex &index, const QVariant &value, int role ) override;

    //! Adds the grid-only new row at \a row; returns its row.
    int insertPendingRow( int row );
    //! Drops the new row if it was never changed. Returns true if one was dropped.
    bool dropPendingRow();
    int pendingRow() const { return mPendingRow; }
    //! True while a post reshapes the rows (the view must not add changes of its own then).
    bool isPosting() const { return mPosting; }
    //! Toggles the tag of \a row (null counts as false) and posts it. Returns the row's new place.
    int toggleTag( int row );
    //! Deletes the row (a new row is just dropped).
    void deleteRow( int row );
    //! Row of the point with \a id, for following a point that moved.
    int rowOfId( qint64 id ) const;
    //! Table id of the point in \a row; 0 for the grid's new row.
    qint64 idOfRow( int row ) const { return rowAt( row ).id; }
    //! The numbers more than one point has (marked in the No column).
    const DuplicateNumbers &duplicates() const { return mDuplicates; }
    //! Background of a number that another point has as well.
    static QColor duplicateColour() { return QColor( 255, 200, 200 ); }
    //! The row the last post landed on (a posted row may move to its sorted place).
    int lastPostedRow() const { return mLastPostedRow; }
    //! True when the last setData() refused its text (not a number).
    bool refusedLastEdit() const { return mRefused; }

    //! Text of a coordinate as the grid shows it: grouped, fixed decimals, locale separators.
    static QString displayNumber( const QLocale &locale, double value, int decimals );
    //! Reads a typed number with "." or "," as the decimal separator, in any
    //! language; no thousands separators. Empty text gives no value. On
    //! failure \a why (if given) says what is wrong with the text.
    static bool parseNumber( const QString &text, std::optional<double> &value, QString *why = nullptr );

  private:
    PointRow rowAt( int row ) const;
    int tableRow( int modelRow ) const;
    int modelRow( int tableRow ) const;
    void post( int row, const PointRow &r );

    PointsTable &mTable;
    Prompter &mPrompter;
    DuplicateNumbers mDuplicates;
    int mPendingRow = -1;
    PointRow mPending;
    int mLastPostedRow = -1;
    bool mPosting = false;
    bool mAdoptingPending = false;
    bool mRefused = false;
    QLocale mLocale;
    PointsHistory *mHistory = nullptr;
};

} // namespace vermo
