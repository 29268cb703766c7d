#pragma once

#include "base/UserError.h"

namespace vermo {

//! A pair the reprojection refuses; the text is the map platform's own wording.
class ConversionError : public UserError
{
  public:
    using UserError::UserError;
};

} // namespace vermo
