// vermo-cli-map's preview: workbooks too.
#include "cli/CliCommand.h"
#include "cli/CmdPreview.h"

namespace vermo::cli {

int cmdPreviewAnyFile( const QStringList &args )
{
  return preview( args, PointFileReader::read );
}

} // namespace vermo::cli
