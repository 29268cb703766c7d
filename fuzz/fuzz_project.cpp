// Fuzz target: opening a damaged device project (its parameters, stored map
// and points) the way Open does.
//
// Besides "no crash": the file is only read, so its bytes never change; a
// refused project leaves no project open and the points table as it was.

#include "base/DataDir.h"
#include "FuzzSupport.h"
#include "project/PointRow.h"
#include "project/PointsTable.h"
#include "base/Prompter.h"
#include "app/ProjectLifecycle.h"
#include "app/Workspace.h"

#include <QFile>

#include <cstdlib>

using namespace vermo;

namespace {

Workspace *sWs = nullptr;

// Takes the messages of a refused project without printing them: millions
// of them would only drown the fuzzer's own report.
class QuietPrompter : public Prompter
{
  public:
    bool confirm( const QString & ) override { return false; }
    void information( const QString & ) override {}
    void error( const QString & ) override {}
    bool askText( const QString &, const QString &, QString & ) override { return false; }
    QString openFileName( const QString &, const QString &, const QString & ) override { return QString(); }
    QStringList openFileNames( const QString &, const QString & ) override { return QStringList(); }
    QString saveFileName( const QString &, const QString &, const QString & ) override { return QString(); }
};

} // namespace

extern "C" int LLVMFuzzerInitialize( int *, char *** )
{
  fuzz::startPlatform();
  DataDir::select( fuzz::scratchFolder() );
  auto *quiet = new QuietPrompter;
  sWs = new Workspace( *quiet );
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t *data, size_t size )
{
  if ( size > 4 << 20 )
    return 0;
  const QString path = fuzz::writeScratch( QStringLiteral( "fuzz.vermo" ), data, size );

  // A known state to compare with after a refusal: one point, no project.
  sWs->setProjectPath( QString() );
  sWs->points().recreate();
  PointRow marker;
  marker.nr = QStringLiteral( "marker" );
  marker.x = 1.0;
  sWs->points().append( marker );

  ProjectLifecycle life( *sWs );
  const bool opened = life.open( path );
  if ( opened )
  {
    if ( sWs->projectPath() != path )
      std::abort();
  }
  else
  {
    if ( life.lastError().isEmpty() || !sWs->projectPath().isEmpty() || sWs->points().count() != 1 )
      std::abort();
  }
  if ( sWs->connection().isOpen() )
    std::abort();

  QFile f( path );
  if ( !f.open( QIODevice::ReadOnly ) || f.readAll() != QByteArray( reinterpret_cast<const char *>( data ), static_cast<int>( size ) ) )
    std::abort();
  return 0;
}
