#pragma once
// The order of a pair of survey coordinates (the swap box): ticked, X runs
// from south to north; unticked, from west to east. A project stores its
// order as "swapxy".

namespace vermo {

class AxisOrder
{
  public:
    //! The swap box's default: ticked exactly when the language is Polish.
    static bool defaultSwap();

    //! The swap box for a stored "swapxy": 2 ticks, 1 unticks, 0 follows the language, else \a current.
    static bool fromParameter( int swapxy, bool current );
};

} // namespace vermo
