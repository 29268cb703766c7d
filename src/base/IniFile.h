#pragma once
// An INI settings file read and written the way the Windows profile
// functions do it: a write replaces a key's line in place, appends a new key
// at the end of its section, creates the section and the file when missing,
// and keeps every other line as it was. Sections and keys are found without
// regard to case. New files get CR LF line ends; existing files keep theirs.
//
// The file is read once on construction and written back by every write, so
// an IniFile object stays cheap to keep around for a dialog's lifetime.

#include <QString>
#include <QStringList>

namespace vermo {

class IniFile
{
  public:
    explicit IniFile( const QString &path );

    const QString &path() const { return mPath; }

    //! Value of \a key in \a section, or \a defaultValue when there is none.
    QString readString( const QString &section, const QString &key, const QString &defaultValue = QString() ) const;
    //! Value read as a decimal integer; \a defaultValue when missing or not an integer.
    int readInt( const QString &section, const QString &key, int defaultValue ) const;
    //! True when the key is present (even with an empty value).
    bool hasKey( const QString &section, const QString &key ) const;

    //! Sets a value and rewrites the file. Returns false (with error()) when the file can't be written.
    bool writeString( const QString &section, const QString &key, const QString &value );

    /**
     * While deferred, writeString() only changes the lines in memory and
     * flush() writes them once: for writing many keys in one go.
     */
    void setDeferred( bool deferred ) { mDeferred = deferred; }
    bool flush() { return save(); }

    QString error() const { return mError; }

  private:
    int findSection( const QString &section ) const;
    int findKey( int sectionLine, const QString &key ) const;
    bool save();
    bool changed();

    QString mPath;
    QStringList mLines;
    QString mEol = QStringLiteral( "\r\n" );
    QString mError;
    bool mDeferred = false;
};

} // namespace vermo
