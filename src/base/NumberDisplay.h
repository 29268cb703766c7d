#pragma once
// How the window writes a coordinate or a height: grouped thousands, fixed
// decimals, the separators of the program's language. The points grid, the
// import preview and the information window all write numbers this way, so
// a value reads the same wherever the surveyor meets it.

#include <QLocale>
#include <QString>

namespace vermo {

class NumberDisplay
{
  public:
    //! Decimals of a coordinate (x, y) and of a height (h).
    static constexpr int kCoordinateDecimals = 2;
    static constexpr int kHeightDecimals = 3;

    //! \a value with exactly \a decimals decimals and grouped thousands in \a locale.
    static QString fixed( double value, int decimals, const QLocale &locale = QLocale() );

    /**
     * The locale numbers are written in for the language code \a language
     * ("pl_PL", "en", "" for none): Polish for a Polish window, English
     * otherwise, whatever the system's own locale says, so that the digits
     * match the words around them.
     */
    static QLocale localeForLanguage( const QString &language );
};

} // namespace vermo
