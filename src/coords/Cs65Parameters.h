#pragma once
// The ten parameter sets of the 1965-zone polynomial (zones 1 to 5, two
// directions each) in force for the process. They start as the sets built
// into the program (the tables under cs65/); a surveyor who holds the
// official coefficients drops them into cs65.txt in the data folder.
//
// cs65.txt has one coefficient per line: zone, direction, i, j, A, B
// (separated by spaces, tabs, commas or semicolons; numbers with a decimal
// point). Blank lines and lines starting with # are skipped. Each set named
// in the file is replaced whole: its terms that the file does not list are
// zero, while its degree, centres and scale stay those of the program. A
// file with one bad line is refused as a whole and changes nothing.

#include "coords/Cs65Set.h"

#include <QByteArray>
#include <QString>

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

    //! The sets compiled into the program.
    static const Sets &builtIn();

    //! The set in force for \a zone (1 to 5) and \a direction (1 or 2); nullptr for any other pair.
    static const Cs65Set *inForce( int zone, int direction ) noexcept;

    //! The split form of the set in force (see Cs65SplitSet); nullptr for a pair out of range.
    static const Cs65SplitSet *splitInForce( int zone, int direction ) noexcept;

    //! Makes \a sets the sets in force, all counted as built in.
    static void install( const Sets &sets );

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
    static QString loadFromDataDir();

    /**
     * The one loader every converting path calls before it converts (the
     * window at start and before each save, each vermo-cli command that
     * converts): as loadFromDataDir(), but only when cs65.txt of the data
     * folder is not the file read last time (another folder, or the file
     * appeared, went, or changed). So a damaged file is reported once, not
     * at every run; an empty text otherwise.
     */
    static QString refreshFromDataDir();

    //! True when the set in force for \a zone and \a direction came from cs65.txt.
    static bool fromFile( int zone, int direction ) noexcept;

    /**
     * A one-line warning when the points' system \a epsg is a 1965 zone whose
     * conversion (direction 2) runs on the approximate built-in set; an empty
     * text for every other code and for a zone whose set came from cs65.txt.
     */
    static QString approximateWarning( int epsg );

    //! The same for \a zone and \a direction (1 or 2) given directly.
    static QString approximateWarning( int zone, int direction );

    //! The name of the replacement file in the data folder.
    static QString fileName() { return QStringLiteral( "cs65.txt" ); }
};

} // namespace vermo
