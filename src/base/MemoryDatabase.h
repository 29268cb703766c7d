#pragma once
// The in-memory database ("Memory") that holds the points table pkt and the
// import preview tables. One per process, created on first use.

namespace vermo {

class SqliteDb;

class MemoryDatabase
{
  public:
    static SqliteDb &instance();
};

} // namespace vermo
