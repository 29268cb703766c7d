#include "PointExport.h"

#include "NumberText.h"
#include "PointsTable.h"
#include "Progress.h"
#include "Translation.h"

#include <QSaveFile>

namespace vermo {

namespace {

QString numberField( const std::optional<double> &value )
{
  return value ? general_number_text( *value ) : QString();
}

// Progress is reported every this many points.
constexpr int kProgressStep = 10000;

} // namespace

QString exportLine( const PointRow &row )
{
  const QChar tab( 9 );
  return row.nr + tab + numberField( row.x ) + tab + numberField( row.y ) + tab + numberField( row.h ) + tab + row.code + tab
         + ( row.tg ? QStringLiteral( "True" ) : QStringLiteral( "False" ) );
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
    buffer += exportLine( row ).toUtf8();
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
