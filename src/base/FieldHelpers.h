#pragma once
// Text primitives that cut a line of a point file into numbered fields and
// turn a field into the value stored for a point: the rules every import
// template, the preview and the coordinate-system list rely on.
//
// Texts are sequences of UTF-16 code units. A "space" is code 32 only: tabs
// and no-break spaces (160) are never spaces here. None of these functions
// fails: every line gives fields and every field gives a value or no value.

#include <QChar>
#include <QString>
#include <QStringList>

#include <climits>
#include <functional>

namespace vermo {

//! The delimiter that never cuts: a line read with it is one single field.
constexpr QChar kNoDelimiter = QChar( 0 );

//! The text before the first \a separator, or the whole text when there is none.
QString field_before( const QString &text, QChar separator );

//! The text from its first character that is not a space.
QString strip_leading_spaces( const QString &text );

/**
 * Cuts the first field off \a line: returns field_before( line, separator )
 * and leaves in \a line what follows the field and its separator, without
 * leading spaces. Without a separator in the line, returns the whole line
 * and leaves \a line empty.
 */
QString cut_field( QString &line, QChar separator );

//! The text without leading and trailing spaces (tabs stay).
QString trim_spaces( const QString &text );

/**
 * The stored form of a text value (point number, code): spaces trimmed, every
 * no-break space removed, then one pair of enclosing question marks dropped.
 */
QString clean_text( const QString &text );

/**
 * The stored form of a number value. Accepts decimal commas and points and
 * thousands separators ("1 234,56", "1.234,56", "1234.56" all give 1234.56);
 * the point is the decimal separator whatever the locale. Anything that is
 * not a number as a whole, and any number beyond the range of a double,
 * gives 0.
 */
double parse_float( const QString &text );

/**
 * The delimiter of a template's settings: Tab, space or the first character
 * of \a other; when several are set the last one set wins; with none set (or
 * the "other" choice with an empty character) kNoDelimiter.
 */
QChar template_delimiter( bool tab, bool space, bool useOther, const QString &other );

/**
 * Splits \a line (without its line end) into numbered fields: cut_field with
 * \a delimiter while anything is left, then one leading and one trailing
 * double quote dropped from each field. \a visit gets the 1-based number and
 * the field; it returns false to stop early. Fields past \a maxFields are not
 * cut at all, so a reader that needs the first few fields of a huge line
 * pays only for those.
 */
void split_fields( const QString &line, QChar delimiter,
                   const std::function<bool( int number, const QString &field )> &visit,
                   int maxFields = INT_MAX );

//! Every field of \a line, field 1 first.
QStringList split_fields( const QString &line, QChar delimiter );

} // namespace vermo
