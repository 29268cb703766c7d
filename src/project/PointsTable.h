#pragma once
// The points table: plain rows held in ascending order of their sort key
// (the sort key of the number, rows without a key last, equal keys by id). Rows are
// addressed by their position in that order; every post runs the
// before-post rule (key from a non-empty number, texts cut to the column
// widths) and announces itself through posted(), which the owner uses to set
// its modified flag. Ids are unique: a row whose id is taken is refused.

#include "project/PointRow.h"

#include <QHash>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace vermo {

class PointsTable : public QObject
{
    Q_OBJECT

  public:
    static constexpr int kNumberWidth = 50;
    static constexpr int kCodeWidth = 50;
    static constexpr int kSortWidth = 150;

    explicit PointsTable( QObject *parent = nullptr );
    ~PointsTable() override;

    //! Empties the table and starts the ids at 1 again (as on every project open).
    void recreate();
    bool exists() const { return mExists; }

    int count() const { return static_cast<int>( mRows.size() ); }
    //! The row at \a position in key order.
    PointRow row( int position ) const;
    //! Position of the row with \a id, or -1.
    int positionOf( qint64 id ) const;
    //! Id of the row at \a position (0 outside the table).
    qint64 idAt( int position ) const;

    //! The id the next row appended without one gets.
    qint64 nextId() const { return mNextId; }
    //! Posts a new row (id 0 takes the next free id). Returns its position.
    int append( PointRow row );
    //! Posts changes to the row at \a position. Returns its new position.
    int update( int position, PointRow row );
    void remove( int position );
    //! Removes every row; ids go on being counted from where they were.
    void clear();
    /**
     * Replaces every row with \a rows (as a project is opened: ids as given,
     * new ids counted on from the highest). All or nothing: should a row
     * fail, the table keeps the rows it had and the error is thrown on.
     */
    void replaceAll( std::vector<PointRow> rows );

    /**
     * The before-post rule alone (texts cut to the column widths, the key
     * from a non-empty number, numbers that are not finite dropped), as
     * every post applies it. It touches no table, so a worker thread may
     * prepare rows with it.
     */
    static void prepare( PointRow &row );
    //! The table's order: by key, rows without a key last, equal keys by id.
    static bool inKeyOrder( const PointRow &a, const PointRow &b );

    /**
     * Appends \a rows as one load: each prepared by prepare(), carrying its
     * place in the load as its id (1 for the first) and sorted by
     * inKeyOrder(). They get the ids counted on from nextId() in the order
     * of those places and are merged in at once, so the work left for this
     * thread grows with the rows, not with sorting them. All or nothing.
     */
    void appendSortedLoad( std::vector<PointRow> rows );

    /**
     * Bulk load: appends go to the end and are put in order once, at the
     * end. Every beginBulk() is followed by commitBulk() or abortBulk() (use
     * BulkLoad). Aborting takes the whole load back and keeps the rows that
     * were there before it.
     */
    void beginBulk();
    void commitBulk();
    void abortBulk() noexcept;

    //! Every row in key order.
    void forEach( const std::function<void( const PointRow & )> &visit ) const;
    //! A copy of every row in key order (what a job on another thread works on).
    std::vector<PointRow> rows() const;

  signals:
    //! A row was posted (after-post) or deleted; once at the end of a bulk load.
    void posted();
    void rowInserted( int position );
    //! The row at \a position is about to be deleted (it can still be read).
    void rowAboutToBeRemoved( int position );
    void rowRemoved( int position );
    void rowChanged( int position );
    void rowMoved( int from, int to );
    //! Many rows changed at once.
    void tableReset();

  private:
    void beforePost( PointRow &row ) const;
    //! Where a row with this key and id belongs (ignoring itself).
    int insertPosition( const QString &sort, qint64 id ) const;

    bool mExists = false;
    int mBulkDepth = 0;
    bool mBulkPosted = false;
    size_t mBulkStart = 0; //!< rows held before the load

    qint64 mNextId = 1;
    std::vector<PointRow> mRows;      //!< in key order
    QHash<qint64, QString> mSortById; //!< every row's key, to find its place
};

/**
 * A bulk load as a scope: commit() keeps the appended rows; leaving the
 * scope without it (an exception on its way out) rolls them back. Nothing
 * that can fail runs in the destructor.
 */
class BulkLoad
{
  public:
    explicit BulkLoad( PointsTable &table ) : mTable( table ) { mTable.beginBulk(); }
    ~BulkLoad()
    {
      if ( !mDone )
        mTable.abortBulk();
    }
    void commit()
    {
      mTable.commitBulk();
      mDone = true;
    }
    BulkLoad( const BulkLoad & ) = delete;
    BulkLoad &operator=( const BulkLoad & ) = delete;

  private:
    PointsTable &mTable;
    bool mDone = false;
};

} // namespace vermo
