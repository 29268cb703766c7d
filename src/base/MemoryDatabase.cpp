/*
 * Opened on the first call and kept until the process ends.
 */
#include "base/MemoryDatabase.h"

#include "base/SqliteDb.h"

namespace vermo {

SqliteDb &MemoryDatabase::instance()
{
  static SqliteDb db( QStringLiteral( ":memory:" ), SqliteDb::Mode::ReadWriteCreate );
  return db;
}

} // namespace vermo
