#pragma once
// Error from the SQLite C API, carrying SQLite's own message.

#include <stdexcept>
#include <string>

namespace vermo {

class SqliteError : public std::runtime_error
{
  public:
    SqliteError( int code, const std::string &message )
      : std::runtime_error( message ), mCode( code ) {}
    int code() const { return mCode; }

  private:
    int mCode;
};

} // namespace vermo
