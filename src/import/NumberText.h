#pragma once
// Numbers as the point files of other programs expect them: the general
// format of spreadsheets and of the exported point lists.

#include <QByteArray>
#include <QString>

namespace vermo {

/**
 * The shortest decimal form of \a value with at most 15 significant digits
 * (the nearest such value): "." as decimal separator, no grouping, no
 * trailing zeros; "E" notation ("1.5E-6", "1E15") for magnitudes of 1e15 or
 * more and for non-zero magnitudes below 0.00001.
 */
QString general_number_text( double value );
//! general_number_text appended to \a text as ASCII.
void append_general_number( QByteArray &text, double value );

//! \a value with 17 significant digits (enough to give back the very same double).
QString exact_number_text( double value );

} // namespace vermo
