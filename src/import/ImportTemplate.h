#pragma once
// An import template: where the point number, code, X, Y and H stand in the
// lines or sheet rows of a point file, which character separates the fields
// of a text line and which sheet of a workbook holds the points. Templates
// are INI files NAME.imp in the data folder, section "Filtr".

#include <QChar>
#include <QString>
#include <QStringList>
#include <array>

namespace vermo {

class ImportTemplate
{
  public:
    //! The five values a template maps, in the order they are stored.
    enum Target
    {
      Number = 0, //!< point number ("ID")
      Code,      //!< code ("Code")
      X,
      Y,
      H,
    };
    static constexpr int kTargetCount = 5;
    //! How many name/position pairs a template file holds.
    static constexpr int kPairCount = 7;
    //! Width of a stored position text.
    static constexpr int kPositionWidth = 5;

    //! The stored name of a target ("Numer", "kod", "x", "y", "h").
    static QString targetName( Target target );
    //! The target with exactly this stored name (case-sensitive), or -1.
    static int targetIndex( const QString &name );
    //! Text targets hold texts, the others numbers.
    static bool isTextTarget( Target target ) { return target == Number || target == Code; }

    /**
     * Position texts by target: "1".."100" (a field or column number), "0" or
     * empty when the target is not read. A new template reads the number from
     * field 1 and nothing else.
     */
    std::array<QString, kTargetCount> positions { { QStringLiteral( "1" ), QString( "" ), QString( "" ), QString( "" ), QString( "" ) } };
    bool tab = true;      //!< "Tab"
    bool space = false;   //!< "Spacja"
    bool other = false;   //!< "Spacja2": the character in otherChar
    QString otherChar;    //!< "Znak"; only its first character counts
    //! "Nr_ark": 1-based sheet of a workbook; 0 in a template never given one (reads the first sheet).
    int sheet = 0;
    //! "Pomin": lines of a text file, or rows of a sheet, skipped before the
    //! first point (a header); 0 in templates written without it.
    int skipLines = 0;
    //! The largest number of lines a template skips.
    static constexpr int kMaxSkipLines = 1000000;

    QString position( Target target ) const { return positions[target]; }
    //! The delimiter of text lines (kNoDelimiter when none is set).
    QChar delimiter() const;

    //! Reads \a path over the defaults; a missing file gives the defaults with sheet 1.
    static ImportTemplate load( const QString &path );
    //! Writes every key in its fixed order. False with \a error when the file can't be written.
    bool save( const QString &path, QString *error = nullptr ) const;

    bool operator==( const ImportTemplate &o ) const
    {
      return positions == o.positions && tab == o.tab && space == o.space && other == o.other && otherChar == o.otherChar
             && sheet == o.sheet && skipLines == o.skipLines;
    }
};

//! \a name with every character that a file name can't hold (" * / : < > ? \ |) replaced by "_".
QString safe_template_name( const QString &name );

/**
 * The file of the template \a name (already made safe) in the data folder,
 * or an empty string with the reason in \a error when the name can't name a
 * file there (empty, only dots, control characters).
 */
QString templateFilePath( const QString &name, QString *error = nullptr );

//! The template names in the data folder (files "*.imp" less the extension), sorted without regard to case.
QStringList templateNames();

} // namespace vermo
