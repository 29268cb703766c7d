#pragma once
// DuplicateNumbers keeps count of the point numbers of a points table that
// more than one row uses. The field device keys its points by number, so
// such rows overwrite one another there. It follows single edits of the
// table row by row and recounts only when the whole table changes.

#include <QHash>
#include <QObject>
#include <QString>

namespace vermo {

class PointsTable;

class DuplicateNumbers : public QObject
{
    Q_OBJECT

  public:
    explicit DuplicateNumbers( PointsTable &table, QObject *parent = nullptr );

    //! True when \a nr is not empty and more than one row has it (exact text).
    bool isDuplicate( const QString &nr ) const { return !nr.isEmpty() && mCounts.value( nr ) > 1; }
    //! Number of rows whose number another row has as well.
    int count() const { return mDuplicates; }

  signals:
    //! The set of duplicated numbers may have changed.
    void changed();

  private:
    void recount();
    void add( const QString &nr );
    void take( const QString &nr );
    void postRow( int position );
    void removeRow( int position );

    PointsTable &mTable;
    QHash<qint64, QString> mNumbers; //!< table id -> number
    QHash<QString, int> mCounts;     //!< number -> rows
    int mDuplicates = 0;
};

} // namespace vermo
