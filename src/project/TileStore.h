#pragma once
// Stores raster tiles in a device project: one row per (x, y, z) of the XYZ
// Web-Mercator grid (x from the west edge, y from the north edge, z the
// zoom level), a repeated tile replacing the stored image. The three
// statements are prepared once and reused for every tile of a run, so make
// one TileStore per run and keep it while tiles are written.

#include <QByteArray>

#include <memory>

namespace vermo {

class SqliteDb;

class TileStore
{
  public:
    //! Prepares the statements on \a db, which must stay open while this object lives.
    explicit TileStore( SqliteDb &db );
    ~TileStore();
    TileStore( const TileStore & ) = delete;
    TileStore &operator=( const TileStore & ) = delete;

    //! Inserts the tile or replaces its image (the complete PNG or JPEG file). Throws SqliteError.
    void tile_store( int x, int y, int z, const QByteArray &image );

  private:
    struct Statements;
    std::unique_ptr<Statements> mSt;
};

} // namespace vermo
