#include "PointExport.h"

#include "NumberText.h"
#include "PointsTable.h"
#include "Progress.h"
#include "Translation.h"

#include <QSaveFile>

namespace vermo {

namespace {

void appendNumber( QByteArray &line, const std::optional<double> &value )
{
  if ( value )
    line += general_number_text( *value ).toLatin1();
}

// Progress is reported every this many points.
constexpr int kProgressStep = 10000;

} // namespace

QByteArray exportLine( const PointRow &row )
{
  QByteArray line;
  line.reserve( 96 );
  line += row.nr.toUtf8();
  line += '\t';
  appendNumber( line, row.x );
  line += '\t';
  appendNumber( line, row.y );
  line += '\t';
  appendNumber( line, row.h );
  line += '\t';
  line += row.code.toUtf8();
  line += row.tg ? "\tTrue" : "\tFalse";
  return line;
}

bool exportPoints( const PointsTable &pkt, const QString &path, QString *error, Progress *progress )
{
  Progress &prog = progress ? *progress : Progress::instance();
  QSaveFile file( path );
  if ( !file.open( QIODevice::WriteOnly ) )
  {
    if ( error )
      *error = file.errorString();
    return false;
  }

  const qint64 total = pkt.count();
  prog.show( gt( "Exporting..." ) );
  prog.setValue( 0, total );
  QByteArray buffer;
  buffer.reserve( 1 << 20 );
  qint64 done = 0;
  bool ok = true;
  pkt.forEach( [&]( const PointRow &row ) {
    if ( !ok )
      return;
    buffer += exportLine( row );
    buffer += "\r\n";
    if ( buffer.size() >= ( 1 << 20 ) )
    {
      ok = file.write( buffer ) == buffer.size();
      buffer.clear();
    }
    if ( ++done % kProgressStep == 0 )
    {
      prog.setValue( done, total );
      prog.processEvents();
    }
  } );
  if ( ok && !buffer.isEmpty() )
    ok = file.write( buffer ) == buffer.size();
  if ( ok )
    ok = file.commit();
  else
    file.cancelWriting();
  prog.setValue( done, total );
  prog.hide();
  if ( !ok && error )
    *error = file.errorString();
  return ok;
}

} // namespace vermo
