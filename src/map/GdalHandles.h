#pragma once
// Scoped GDAL handles for the map's own readers.

#include <gdal.h>

#include <memory>

namespace vermo {

struct DatasetCloser
{
    void operator()( void *ds ) const { GDALClose( ds ); }
};
using GdalDataset = std::unique_ptr<void, DatasetCloser>;

} // namespace vermo
