#pragma once
// The per-user runtime folder Qt wants (XDG_RUNTIME_DIR). Scripts and
// services often run without one; Qt then falls back on its own but
// prints a warning on standard error, which scripts reading vermo-cli's
// output should not see.

namespace vermo {

class RuntimeDir
{
  public:
    //! Sets XDG_RUNTIME_DIR to a private folder when it is unset. Call before the application object.
    static void ensure();
};

} // namespace vermo
