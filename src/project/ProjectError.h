#pragma once

#include "base/UserError.h"

namespace vermo {

//! A device project that can't be used as one: not a database, a missing
//! table, a value of the wrong type.
class ProjectError : public UserError
{
  public:
    using UserError::UserError;
};

} // namespace vermo
