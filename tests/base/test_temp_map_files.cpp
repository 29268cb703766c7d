// Temporary map copies left by a killed process go at the next start;
// those of a running read, and other files, stay.
#include "base/TempMapFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

using namespace vermo;

TEST( TempMapFiles, OnlyStaleCopiesAreRemoved )
{
  // A temporary folder of the test's own: every program of ours that starts
  // meanwhile (other tests run beside this one) cleans the shared one.
  QTemporaryDir own;
  ASSERT_TRUE( own.isValid() );
  struct Restore
  {
      QByteArray value;
      ~Restore() { value.isNull() ? qunsetenv( "TMPDIR" ) : qputenv( "TMPDIR", value ); }
  } restore { qgetenv( "TMPDIR" ) };
  qputenv( "TMPDIR", QFile::encodeName( own.path() ) );
  ASSERT_EQ( QDir::temp().canonicalPath(), QDir( own.path() ).canonicalPath() );

  QTemporaryFile stale( TempMapFiles::fileTemplate() );
  QTemporaryFile fresh( TempMapFiles::fileTemplate() );
  QTemporaryFile other( QDir::temp().filePath( "vermo-other-XXXXXX.ttkgp" ) );
  for ( QTemporaryFile *f : { &stale, &fresh, &other } )
  {
    ASSERT_TRUE( f->open() );
    f->setAutoRemove( false );
  }
  const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays( -1 );
  ASSERT_TRUE( stale.setFileTime( dayAgo, QFileDevice::FileModificationTime ) );
  ASSERT_TRUE( other.setFileTime( dayAgo, QFileDevice::FileModificationTime ) );
  const QString stalePath = stale.fileName(), freshPath = fresh.fileName(), otherPath = other.fileName();
  stale.close();
  fresh.close();
  other.close();

  EXPECT_EQ( TempMapFiles::removeStale(), 1 );
  EXPECT_FALSE( QFileInfo::exists( stalePath ) );
  EXPECT_TRUE( QFileInfo::exists( freshPath ) );
  EXPECT_TRUE( QFileInfo::exists( otherPath ) );
  QFile::remove( freshPath );
  QFile::remove( otherPath );
}
