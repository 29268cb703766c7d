#pragma once
// The attribute search of the search window, window-free: the query text
// made from a field, a comparison and a value, and the features of one
// vector layer that satisfy it, evaluated with QGIS expressions.

#include <QString>
#include <QStringList>

#include <qgsfeatureid.h>
#include <qgsrectangle.h>

class QgsVectorLayer;
class QgsProject;

namespace vermo {

class FeatureSearch
{
  public:
    //! The comparisons offered, in the order of the list.
    static QStringList operations();

    //! Field name, operation and value joined without spaces; a text
    //! field's value goes in single quotes with inner quotes doubled, any
    //! other value as typed: NAZWA='Main St', AREA>=100. A field name that
    //! is not a plain word is quoted so that the expression still parses.
    static QString query( const QString &field, const QString &operation, const QString &value, bool textField );

    /**
     * The value typed for a number field as the query needs it: "." or ","
     * as the decimal separator, no thousands separators ("12,5" gives
     * "12.5"). False when \a typed is no number.
     */
    static bool numberValue( const QString &typed, QString *queryValue );

    //! The features of \a layer satisfying \a query within \a extent, a
    //! rectangle in the map's system of \a project (an empty rectangle
    //! searches everywhere). Throws MapError with QGIS's message for a query
    //! that does not parse or cannot be evaluated.
    static QgsFeatureIds run( QgsVectorLayer *layer, const QString &query, const QgsRectangle &extent,
                              const QgsProject *project );
};

} // namespace vermo
