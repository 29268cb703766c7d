#pragma once
// A prepared SQLite statement (RAII). Parameters are 1-based as in SQLite;
// text is bound and read as UTF-8.

#include <QByteArray>
#include <QString>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace vermo {

class SqliteStatement
{
  public:
    SqliteStatement() = default;
    SqliteStatement( sqlite3 *db, const char *sql );
    ~SqliteStatement();
    SqliteStatement( SqliteStatement &&other ) noexcept;
    SqliteStatement &operator=( SqliteStatement &&other ) noexcept;
    SqliteStatement( const SqliteStatement & ) = delete;
    SqliteStatement &operator=( const SqliteStatement & ) = delete;

    SqliteStatement &bind( int index, int value );
    SqliteStatement &bind( int index, qint64 value );
    SqliteStatement &bind( int index, double value );
    //! Binds the text as UTF-8; a null string is bound as empty text, not NULL.
    SqliteStatement &bind( int index, const QString &value );
    SqliteStatement &bindBlob( int index, const void *data, int size );
    SqliteStatement &bindNull( int index );
    //! Binds the value, or NULL when there is none.
    SqliteStatement &bind( int index, std::optional<double> value );

    //! Steps once; true while a row is available.
    bool step();
    //! Steps a statement that returns no rows, then resets it for reuse.
    void run();
    void reset();
    void clearBindings();

    bool isNull( int column ) const;
    int columnInt( int column ) const;
    qint64 columnInt64( int column ) const;
    double columnDouble( int column ) const;
    QString columnText( int column ) const;
    QByteArray columnBlob( int column ) const;
    //! The column's value as a double, or none when its text form is empty.
    std::optional<double> columnOptionalDouble( int column ) const;
    int columnType( int column ) const;

    sqlite3_stmt *handle() const { return mStmt; }

  private:
    void check( int rc ) const;

    sqlite3 *mDb = nullptr;
    sqlite3_stmt *mStmt = nullptr;
};

} // namespace vermo
