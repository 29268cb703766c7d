#include "import/ImportPreview.h"

#include <QFile>
#include <QFileInfo>

namespace vermo {

ImportPreview::ImportPreview()
{
  for ( QString &position : mPositions )
    position = QStringLiteral( "" );
  mPositions[ImportTemplate::Number] = QStringLiteral( "1" );
}

QString ImportPreview::position( ImportTemplate::Target target ) const
{
  return mPositions[target];
}

void ImportPreview::setPosition( ImportTemplate::Target target, const QString &position )
{
  // Never null: a position read back is text, empty when the target is unused.
  mPositions[target] = QStringLiteral( "" ) + position.left( ImportTemplate::kPositionWidth );
}

void ImportPreview::setPositions( const ImportTemplate &tmpl )
{
  for ( int t = 0; t < ImportTemplate::kTargetCount; ++t )
    setPosition( static_cast<ImportTemplate::Target>( t ), tmpl.positions[t] );
}

ImportTemplate ImportPreview::withPositions( ImportTemplate settings ) const
{
  for ( int t = 0; t < ImportTemplate::kTargetCount; ++t )
    settings.positions[t] = mPositions[t];
  return settings;
}

namespace {
// Thrown by the sink to end the reading once the preview has its rows.
struct PreviewFull
{
};
} // namespace

PointFileReader::Result ImportPreview::fill( const QString &path, const ImportTemplate &tmpl, int maxRows )
{
  // Check first, so a file that can't be read leaves the preview as it was.
  if ( path.isEmpty() || !QFileInfo::exists( path ) )
    return PointFileReader::Result::Missing;
  {
    QFile probe( path );
    if ( !QFileInfo( path ).isFile() || !probe.open( QIODevice::ReadOnly ) )
      return PointFileReader::Result::Unreadable;
  }

  mRows.clear();
  try
  {
    return PointFileReader::read( path, tmpl, [&]( const ImportRow &r ) {
      mRows.push_back( r );
      if ( rowCount() == maxRows )
        throw PreviewFull();
    } );
  }
  catch ( const PreviewFull & )
  {
    return PointFileReader::Result::Read;
  }
}

ImportRow ImportPreview::row( int index ) const
{
  return index >= 0 && index < rowCount() ? mRows[index] : ImportRow();
}

} // namespace vermo
