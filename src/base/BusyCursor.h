#pragma once
// The wait cursor for as long as the object lives, restored however the
// scope is left.

namespace vermo {

class BusyCursor
{
  public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor( const BusyCursor & ) = delete;
    BusyCursor &operator=( const BusyCursor & ) = delete;
};

} // namespace vermo
