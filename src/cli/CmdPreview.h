#pragma once
// The preview command with the reader of the program that runs it: text
// files in vermo-cli, text files and workbooks in vermo-cli-map.

#include "import/PointFileReader.h"

#include <QStringList>

namespace vermo::cli {

using PointReader = PointFileReader::Result ( * )( const QString &path, const ImportTemplate &tmpl,
                                                   const PointFileReader::Sink &sink );

//! "preview FILE --template NAME", reading FILE with \a read.
int preview( const QStringList &args, PointReader read );

} // namespace vermo::cli
