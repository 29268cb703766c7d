#pragma once
// Shared pieces of the fuzz targets: the map platform for the targets that
// need QGIS, and a scratch folder on which the readers that only take a
// file name get each input as a file.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace vermo::fuzz {

//! Inputs above this size are passed over: no settings or point file is near it.
constexpr size_t kMaxInput = 1 << 20;

//! Creates the QgsApplication (offscreen, no widgets) and starts QGIS once.
void startPlatform();

//! A private folder for this process, created on first use; ends with '/'.
QString scratchFolder();

//! Writes \a size bytes at \a data to the file \a name in the scratch folder and returns its path.
QString writeScratch( const QString &name, const uint8_t *data, size_t size );

} // namespace vermo::fuzz

// The libFuzzer entry points: every target defines the first, the targets
// with something to start define the second (weak, as libFuzzer has it).
extern "C" int LLVMFuzzerTestOneInput( const uint8_t *data, size_t size );
extern "C" __attribute__( ( weak ) ) int LLVMFuzzerInitialize( int *argc, char ***argv );
