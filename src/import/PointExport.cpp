#include "import/PointExport.h"

#include "import/NumberText.h"
#include "project/PointsTable.h"
#include "base/Progress.h"
#include "base/Translation.h"

#include <QSaveFile>

namespace vermo {

namespace {

void appendNumber( QByteArray &line, const std::optional<double> &value )
{
  if ( value )
    append_general_number( line, *value );
}

void appendLine( QByteArray &out, const PointRow &row )
{
  out += row.nr.toUtf8();
  out += '\t';
  appendNumber( out, row.x );
  out += '\t';
  appendNumber( out, row.y );
  out += '\t';
  appendNumber( out, row.h );
  out += '\t';
  out += row.code.toUtf8();
  out += row.tg ? "\tTrue" : "\tFalse";
}

// Progress is reported every this many points.
constexpr int kProgressStep = 10000;

} // namespace

QByteArray exportLine( const PointRow &row )
{
  QByteArray line;
  appendLine( line, row );
  return line;
}

bool exportPoints( const PointsTable &pkt, const QString &path, QString *error, Progress *progress )
{
  Progress quiet;
  Progress &prog = progress ? *progress : quiet;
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
    appendLine( buffer, row );
    buffer += "\r\n";
    if ( buffer.size() >= ( 1 << 20 ) )
    {
      ok = file.write( buffer ) == buffer.size();
      buffer.clear();
    }
    if ( ++done % kProgressStep == 0 )
    {
      prog.setValue( done, total );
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
