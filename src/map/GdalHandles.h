#pragma once
// Scoped GDAL handles for the map's own readers.

#include <cpl_error.h>
#include <gdal.h>

#include <memory>

namespace vermo {

//! GDAL's own messages go to the user through our errors, not to stderr.
struct QuietGdalErrors
{
    QuietGdalErrors() { CPLPushErrorHandler( CPLQuietErrorHandler ); }
    ~QuietGdalErrors() { CPLPopErrorHandler(); }
    QuietGdalErrors( const QuietGdalErrors & ) = delete;
    QuietGdalErrors &operator=( const QuietGdalErrors & ) = delete;
};

struct DatasetCloser
{
    void operator()( void *ds ) const { GDALClose( ds ); }
};
using GdalDataset = std::unique_ptr<void, DatasetCloser>;

} // namespace vermo
