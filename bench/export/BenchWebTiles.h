#pragma once
// bench_export_tiles --web: device tiles over a web map from a server on
// 127.0.0.1 that waits before every answer, against the same tiles drawn
// from a local GeoTIFF.

#include <QString>

namespace vermo::bench {

//! Runs the web figure in \a dir; \a latencyMs per answer, \a rate requests per second per host. Returns the exit status.
int runWebTiles( const QString &dir, int latencyMs, double rate );

} // namespace vermo::bench
