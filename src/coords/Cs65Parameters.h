#pragma once
// The ten parameter sets of the 1965-zone polynomial (zones 1 to 5, two
// directions each) one owner converts with: the window's workspace holds
// one, each vermo-cli command that converts makes its own. They start as
// the sets built into the program (the tables under cs65/); a surveyor who
// holds the official coefficients drops them into cs65.txt in the data
// folder, and the owner reads them from there.
//
// cs65.txt has one coefficient per line: zone, direction, i, j, A, B
// (separated by spaces, tabs, commas or semicolons; numbers with a decimal
// point). Blank lines and lines starting with # are skipped. Each set named
// in the file is replaced whole: its terms that the file does not list are
// zero, while its degree, centres and scale stay those of the program. A
// file with one bad line is refused as a whole and changes nothing.
//
// Copies are cheap: the sets themselves are shared and never changed, a
// reading puts new ones in place for this object alone.

#include "coords/Cs65Set.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace vermo {

class Cs65Parameters
{
  public:
    static constexpr int Zones = 5;
    static constexpr int Directions = 2;

    //! All ten sets; set[zone - 1][direction - 1].
    struct Sets
    {
      Cs65Set set[Zones][Directions];
    };

    //! The sets compiled into the program, none of them from cs65.txt.
    Cs65Parameters();

    //! \a sets in force, all counted as built in.
    explicit Cs65Parameters( const Sets &sets );

    //! The sets compiled into the program.
    static const Sets &builtIn();

    //! The set in force for \a zone (1 to 5) and \a direction (1 or 2); nullptr for any other pair.
    const Cs65Set *inForce( int zone, int direction ) const noexcept;

    //! The split form of the set in force (see Cs65SplitSet); nullptr for a pair out of range.
    const Cs65SplitSet *splitInForce( int zone, int direction ) const noexcept;

    //! True when the set in force for \a zone and \a direction came from cs65.txt.
    bool fromFile( int zone, int direction ) const noexcept;

    /**
     * Applies the replacement text \a text (the content of a cs65.txt) to
     * \a sets. On a bad line returns false, leaves \a sets as they were and
     * puts a message naming the line into \a error.
     */
    static bool applyReplacement( const QByteArray &text, Sets &sets, QString *error );

    //! Reads the replacement file \a path and applies it to \a sets, as applyReplacement().
    static bool applyReplacementFile( const QString &path, Sets &sets, QString *error );

    /**
     * Puts in force the built-in sets, replaced by cs65.txt of the data folder
     * when that file exists and is sound. Returns the reason why an existing
     * file was refused (the built-in sets are then in force), or an empty text.
     */
    QString loadFromDataDir();

    /**
     * What every owner calls before it converts (the window at start and
     * before each save, each vermo-cli command that converts): as
     * loadFromDataDir(), but only when cs65.txt of the data folder is not the
     * file this object read last time (another folder, or the file appeared,
     * went, or changed). So a damaged file is reported once, not at every
     * run; an empty text otherwise.
     */
    QString refreshFromDataDir();

    /**
     * A one-line warning when the points' system \a epsg is a 1965 zone whose
     * conversion (direction 2) runs on the approximate built-in set; an empty
     * text for every other code and for a zone whose set came from cs65.txt.
     */
    QString approximateWarning( int epsg ) const;

    //! The same for \a zone and \a direction (1 or 2) given directly.
    QString approximateWarning( int zone, int direction ) const;

    //! The name of the replacement file in the data folder.
    static QString fileName() { return QStringLiteral( "cs65.txt" ); }

  private:
    //! The sets, their split form and which of them came from cs65.txt.
    struct Tables;
    static std::shared_ptr<const Tables> builtInTables();

    //! A file as refreshFromDataDir() saw it: its path, whether it was there, its size and time.
    struct FileState
    {
        QString path;
        bool exists = false;
        qint64 size = -1;
        QDateTime modified;
        bool operator==( const FileState &o ) const
        {
          return path == o.path && exists == o.exists && size == o.size && modified == o.modified;
        }
    };
    static FileState currentState( const QString &path );

    std::shared_ptr<const Tables> mTables;
    //! The data folder's file as this object read it last; none before the first reading.
    std::optional<FileState> mLastRead;
};

} // namespace vermo
