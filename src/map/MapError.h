#pragma once

#include "base/UserError.h"

namespace vermo {

//! An error of the map core with the underlying reason (GDAL's or QGIS's
//! message), caught where it reaches the user.
class MapError : public UserError
{
  public:
    using UserError::UserError;
};

//! A read stopped by the user's Cancel: nothing to report.
class MapCancelled : public MapError
{
  public:
    MapCancelled() : MapError( QStringLiteral( "cancelled" ) ) {}
};

} // namespace vermo
