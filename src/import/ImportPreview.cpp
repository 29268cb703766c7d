#include "import/ImportPreview.h"

#include "base/MemoryDatabase.h"
#include "base/SqliteDb.h"
#include "base/SqliteError.h"
#include "base/SqliteStatement.h"

#include <QFile>
#include <QFileInfo>

namespace vermo {

struct ImportPreview::Statements
{
    SqliteStatement insert;
    SqliteStatement select;
    SqliteStatement setPosition;
    SqliteStatement position;
};

namespace {

void bindText( SqliteStatement &st, int index, const QString &text )
{
  if ( text.isNull() )
    st.bindNull( index );
  else
    st.bind( index, text );
}

// The rows go in as one savepoint: a points table bulk load may already
// hold a transaction on the same database.
class Savepoint
{
  public:
    explicit Savepoint( SqliteDb &db ) : mDb( db ) { mDb.exec( "SAVEPOINT import_preview" ); }
    ~Savepoint()
    {
      try
      {
        mDb.exec( "RELEASE import_preview" );
      }
      catch ( const SqliteError & )
      {
      }
    }

  private:
    SqliteDb &mDb;
};

} // namespace

ImportPreview::ImportPreview( SqliteDb *db )
  : mDb( db ? *db : MemoryDatabase::instance() )
{
  mDb.exec( "DROP TABLE IF EXISTS tmp" );
  mDb.exec( "DROP TABLE IF EXISTS tmp2" );
  mDb.exec( "CREATE TABLE IF NOT EXISTS tmp\n"
            "(\n"
            "\"ok\" char(10),\n"
            "\"ok1\" integer default 0,\n"
            "\"Numer\" char(25),\n"
            "\"kod\" char(25),\n"
            "\"x\" float,\n"
            "\"y\" float,\n"
            "\"h\" FLOAT)" );
  mDb.exec( "CREATE INDEX IF NOT EXISTS \"ii\" ON \"tmp\" (\"numer\")" );
  mDb.exec( "CREATE TABLE IF NOT EXISTS tmp2\n"
            "(\n"
            "\"nazwa\" char(50),\n"
            "\"poz\" char(5))" );
  mSt = std::make_unique<Statements>( Statements {
    mDb.prepare( "INSERT INTO tmp (Numer, kod, x, y, h) VALUES (?,?,?,?,?)" ),
    mDb.prepare( "SELECT Numer, kod, x, y, h FROM tmp WHERE rowid=?" ),
    mDb.prepare( "UPDATE tmp2 SET poz=? WHERE nazwa=?" ),
    mDb.prepare( "SELECT poz FROM tmp2 WHERE nazwa=?" ),
  } );

  // One mapping row per target column of tmp; a new template reads the
  // number from field 1 and nothing else.
  SqliteStatement add = mDb.prepare( "INSERT INTO tmp2 (nazwa, poz) VALUES (?,?)" );
  for ( int t = 0; t < ImportTemplate::kTargetCount; ++t )
  {
    add.bind( 1, ImportTemplate::targetName( static_cast<ImportTemplate::Target>( t ) ) );
    add.bind( 2, t == ImportTemplate::Numer ? QStringLiteral( "1" ) : QString( "" ) );
    add.run();
  }
}

ImportPreview::~ImportPreview() = default;

QString ImportPreview::position( ImportTemplate::Target target ) const
{
  SqliteStatement &st = mSt->position;
  st.bind( 1, ImportTemplate::targetName( target ) );
  QString poz( "" );
  if ( st.step() && !st.isNull( 0 ) )
    poz = st.columnText( 0 );
  st.reset();
  return poz;
}

void ImportPreview::setPosition( ImportTemplate::Target target, const QString &position )
{
  SqliteStatement &st = mSt->setPosition;
  st.bind( 1, position.left( ImportTemplate::kPositionWidth ) );
  st.bind( 2, ImportTemplate::targetName( target ) );
  st.run();
}

void ImportPreview::setPositions( const ImportTemplate &tmpl )
{
  for ( int t = 0; t < ImportTemplate::kTargetCount; ++t )
    setPosition( static_cast<ImportTemplate::Target>( t ), tmpl.positions[t] );
}

ImportTemplate ImportPreview::withPositions( ImportTemplate settings ) const
{
  for ( int t = 0; t < ImportTemplate::kTargetCount; ++t )
    settings.positions[t] = position( static_cast<ImportTemplate::Target>( t ) );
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

  mDb.exec( "DELETE FROM tmp" );
  mRows = 0;
  Savepoint savepoint( mDb );
  SqliteStatement &st = mSt->insert;
  try
  {
    return PointFileReader::read( path, tmpl, [&]( const ImportRow &r ) {
      bindText( st, 1, r.numer );
      bindText( st, 2, r.kod );
      st.bind( 3, r.x );
      st.bind( 4, r.y );
      st.bind( 5, r.h );
      st.run();
      if ( ++mRows == maxRows )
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
  ImportRow r;
  if ( index < 0 || index >= mRows )
    return r;
  SqliteStatement &st = mSt->select;
  st.bind( 1, static_cast<qint64>( index ) + 1 );
  if ( st.step() )
  {
    if ( !st.isNull( 0 ) )
      r.numer = QString( "" ) + st.columnText( 0 );
    if ( !st.isNull( 1 ) )
      r.kod = QString( "" ) + st.columnText( 1 );
    if ( !st.isNull( 2 ) )
      r.x = st.columnDouble( 2 );
    if ( !st.isNull( 3 ) )
      r.y = st.columnDouble( 3 );
    if ( !st.isNull( 4 ) )
      r.h = st.columnDouble( 4 );
  }
  st.reset();
  return r;
}

} // namespace vermo
