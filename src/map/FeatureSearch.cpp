#include "map/FeatureSearch.h"

#include "map/MapError.h"
#include "map/MapQuery.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

#include <qgscoordinatetransform.h>
#include <qgsexception.h>
#include <qgsexpression.h>
#include <qgsfeatureiterator.h>
#include <qgsproject.h>
#include <qgsvectorlayer.h>

namespace vermo {

QStringList FeatureSearch::operations()
{
  return { QStringLiteral( "=" ), QStringLiteral( "<>" ), QStringLiteral( ">" ),
           QStringLiteral( "<" ), QStringLiteral( ">=" ), QStringLiteral( "<=" ) };
}

QString FeatureSearch::query( const QString &field, const QString &operation, const QString &value, bool textField )
{
  static const QRegularExpression plainWord( QStringLiteral( "^[A-Za-z_][A-Za-z0-9_]*$" ) );
  const QString name = plainWord.match( field ).hasMatch() ? field : QgsExpression::quotedColumnRef( field );
  QString v = value;
  if ( textField )
    v = '\'' + QString( value ).replace( '\'', QStringLiteral( "''" ) ) + '\'';
  return name + operation + v;
}

bool FeatureSearch::numberValue( const QString &typed, QString *queryValue )
{
  QString plain = typed.trimmed();
  if ( plain.contains( QLatin1Char( '.' ) ) && plain.contains( QLatin1Char( ',' ) ) )
    return false;
  plain.replace( QLatin1Char( ',' ), QLatin1Char( '.' ) );
  bool ok = false;
  const double value = QLocale::c().toDouble( plain, &ok );
  if ( !ok || !std::isfinite( value ) )
    return false;
  if ( queryValue )
    *queryValue = plain;
  return true;
}

QgsFeatureIds FeatureSearch::run( QgsVectorLayer *layer, const QString &query, const QgsRectangle &extent,
                                  const QgsProject *project )
{
  QgsFeatureIds found;
  if ( !layer )
    return found;
  QgsExpression expression( query );
  if ( expression.hasParserError() )
    throw MapError( expression.parserErrorString() );

  QgsExpressionContext context = MapQuery::expressionContext( *layer, project );
  if ( !expression.prepare( &context ) && expression.hasEvalError() )
    throw MapError( expression.evalErrorString() );

  QgsFeatureRequest request;
  if ( !extent.isEmpty() )
  {
    QgsRectangle rect = extent;
    const QgsCoordinateReferenceSystem mapCrs = project ? project->crs() : QgsCoordinateReferenceSystem();
    if ( mapCrs.isValid() && layer->crs().isValid() && mapCrs != layer->crs() )
    {
      try
      {
        const QgsCoordinateTransform toLayer( mapCrs, layer->crs(), project );
        rect = toLayer.transformBoundingBox( extent );
      }
      catch ( const QgsCsException & )
      {
        rect = QgsRectangle(); // outside the layer's system: search everywhere
      }
    }
    if ( !rect.isEmpty() )
      request.setFilterRect( rect );
  }

  QgsFeatureIterator it = layer->getFeatures( request );
  QgsFeature f;
  while ( it.nextFeature( f ) )
  {
    context.setFeature( f );
    const QVariant result = expression.evaluate( &context );
    if ( expression.hasEvalError() )
      throw MapError( expression.evalErrorString() );
    if ( result.toBool() && !result.isNull() )
      found.insert( f.id() );
  }
  return found;
}

} // namespace vermo
