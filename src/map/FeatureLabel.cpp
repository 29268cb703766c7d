#include "map/FeatureLabel.h"

#include "map/MapQuery.h"
#include "base/Translation.h"

#include <QLocale>

#include <qgsexpression.h>
#include <qgsfeature.h>
#include <qgspallabeling.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerlabeling.h>
#include <qgsvectorlayerutils.h>

namespace vermo {

namespace {

QString evaluated( const QgsVectorLayer &layer, const QgsFeature &feature, const QString &expressionText )
{
  QgsExpression expression( expressionText );
  // The variables of the layer's own map, not of QGIS's process-wide one.
  QgsExpressionContext context = MapQuery::expressionContext( layer, layer.project() );
  context.setFeature( feature );
  const QVariant value = expression.evaluate( &context );
  return expression.hasEvalError() || value.isNull() ? QString() : value.toString().trimmed();
}

} // namespace

QString FeatureLabel::labelOf( const QgsVectorLayer &layer, const QgsFeature &feature )
{
  // The text the map writes beside the feature is the name the user sees.
  if ( layer.labelsEnabled() )
    if ( const auto *simple = dynamic_cast<const QgsVectorLayerSimpleLabeling *>( layer.labeling() ) )
    {
      const QgsPalLayerSettings settings = simple->settings();
      const QString text = settings.isExpression ? evaluated( layer, feature, settings.fieldName )
                                                 : evaluated( layer, feature, QgsExpression::quotedColumnRef( settings.fieldName ) );
      if ( !text.isEmpty() )
        return text;
    }
  // Else a field whose name says it names or numbers the feature, in the
  // surveyor's languages first, then as QGIS guesses it (title, ...).
  static const char *const namingFields[] = { "nazwa", "name", "etykieta", "label", "numer", "nr", "number" };
  for ( const char *name : namingFields )
  {
    const int index = layer.fields().lookupField( QString::fromLatin1( name ) );
    if ( index >= 0 )
    {
      const QVariant value = feature.attribute( index );
      if ( !value.isNull() && !value.toString().trimmed().isEmpty() )
        return value.toString().trimmed();
    }
  }
  bool named = false;
  const QString field = QgsVectorLayerUtils::guessFriendlyIdentifierField( layer.fields(), &named );
  if ( named && !field.isEmpty() )
    return evaluated( layer, feature, QgsExpression::quotedColumnRef( field ) );
  return QString();
}

QString FeatureLabel::caption( const QgsVectorLayer &layer, const QgsFeature &feature )
{
  QString label = labelOf( layer, feature );
  if ( label.isEmpty() )
    label = gt( "feature %1" ).arg( feature.id() );
  return gt( "%1: %2" ).arg( layer.name(), label );
}

QString FeatureLabel::valueText( const QgsField &field, const QVariant &value )
{
  if ( value.isNull() )
    return QString();
  // Whole numbers (counts, codes, years) stay as they are.
  if ( field.type() == QVariant::Double )
  {
    bool ok = false;
    const double number = value.toDouble( &ok );
    if ( ok )
    {
      // The shortest text that gives the value back; a file's declared
      // precision (often 11 or 15 places) would only pad it with zeros.
      QLocale locale;
      locale.setNumberOptions( locale.numberOptions() & ~QLocale::OmitGroupSeparator );
      return locale.toString( number, 'f', QLocale::FloatingPointShortest );
    }
  }
  return value.toString();
}

} // namespace vermo
