#pragma once
// What a surveyor calls a map feature: its layer's name and its label (the
// text the map writes beside it, else the field that names it), or its
// number within the layer when it has neither; and its attribute values
// written as the points grid writes numbers.

#include <QString>

class QgsFeature;
class QgsField;
class QgsVectorLayer;
class QVariant;

namespace vermo {

class FeatureLabel
{
  public:
    //! The feature's own name: its map label, a naming field, else empty.
    static QString labelOf( const QgsVectorLayer &layer, const QgsFeature &feature );
    //! "layer: label", or "layer: feature N" for a feature without a label.
    static QString caption( const QgsVectorLayer &layer, const QgsFeature &feature );
    //! \a value of \a field as the window shows it: decimal numbers grouped
    //! with the separators of the program's language, as the points grid
    //! writes them; other values as they are.
    static QString valueText( const QgsField &field, const QVariant &value );
};

} // namespace vermo
