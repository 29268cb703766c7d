#include "export/WebOptionsDialog.h"

#include "base/Prompter.h"
#include "base/Translation.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vermo {

namespace {

QSpinBox *spinBox( QWidget *parent, const char *name, int min, int max, int value, const QString &suffix )
{
  auto *box = new QSpinBox( parent );
  box->setObjectName( QLatin1String( name ) );
  box->setRange( min, max );
  box->setValue( value );
  box->setSuffix( suffix );
  return box;
}

} // namespace

WebOptionsDialog::WebOptionsDialog( const QString &iniPath, Prompter &prompter, QWidget *parent )
  : QDialog( parent ), mIniPath( iniPath ), mPrompter( prompter ), mLoaded( WebFetchSettings::fromOptions( iniPath ) )
{
  setWindowTitle( gt( "Web maps" ) );
  mTimeout = spinBox( this, "webTimeout", 1, 600, mLoaded.timeoutSeconds, gt( " s" ) );
  mTries = spinBox( this, "webTries", 1, 20, mLoaded.tries, QString() );
  mConnections = spinBox( this, "webConnections", 1, 32, mLoaded.connectionsPerHost, QString() );
  mRate = new QDoubleSpinBox( this );
  mRate->setObjectName( QStringLiteral( "webRate" ) );
  mRate->setRange( 0.1, 1000 );
  mRate->setDecimals( 1 );
  mRate->setValue( mLoaded.requestsPerSecond );
  mCacheFolder = new QLineEdit( mLoaded.cacheFolder, this );
  mCacheFolder->setObjectName( QStringLiteral( "webCacheFolder" ) );
  mCacheFolder->setPlaceholderText( WebFetchSettings().cacheFolderInUse() );
  mCacheFolder->setMinimumWidth( 320 );
  mCacheMegabytes = spinBox( this, "webCacheSize", 1, 1024 * 1024, int( mLoaded.cacheBytes / ( 1024 * 1024 ) ), gt( " MiB" ) );
  mDays = spinBox( this, "webCacheDays", 1, 3650, mLoaded.freshDays, QString() );

  auto *form = new QFormLayout;
  form->addRow( gt( "Timeout:" ), mTimeout );
  form->addRow( gt( "Tries per request:" ), mTries );
  form->addRow( gt( "Requests at once per server:" ), mConnections );
  form->addRow( gt( "Requests per second per server:" ), mRate );
  form->addRow( gt( "Cache folder:" ), mCacheFolder );
  form->addRow( gt( "Cache size:" ), mCacheMegabytes );
  form->addRow( gt( "Days a cached tile is used:" ), mDays );
  auto *buttons = new QDialogButtonBox( QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this );
  buttons->button( QDialogButtonBox::Cancel )->setText( gt( "Cancel" ) );
  connect( buttons, &QDialogButtonBox::accepted, this, &WebOptionsDialog::accept );
  connect( buttons, &QDialogButtonBox::rejected, this, &WebOptionsDialog::reject );
  auto *column = new QVBoxLayout( this );
  column->addLayout( form );
  column->addWidget( buttons );
}

WebFetchSettings WebOptionsDialog::settings() const
{
  WebFetchSettings s = mLoaded;
  s.timeoutSeconds = mTimeout->value();
  s.tries = mTries->value();
  s.connectionsPerHost = mConnections->value();
  s.requestsPerSecond = mRate->value();
  s.cacheFolder = mCacheFolder->text().trimmed();
  s.cacheBytes = qint64( mCacheMegabytes->value() ) * 1024 * 1024;
  s.freshDays = mDays->value();
  return s;
}

void WebOptionsDialog::accept()
{
  QString error;
  if ( !settings().writeToOptions( mIniPath, &error ) )
  {
    mPrompter.error( error );
    return;
  }
  QDialog::accept();
}

} // namespace vermo
