#pragma once
// Small helpers shared by the tests.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace vermo::test {

//! A fresh temporary folder that also becomes the data folder while it lives.
class TempDataDir
{
  public:
    TempDataDir();
    ~TempDataDir();
    QString path() const; //!< ends with '/'
    QString file( const QString &name ) const { return path() + name; }

  private:
    QTemporaryDir mDir;
    QString mPrevious;
};

QByteArray readFile( const QString &path );
void writeFile( const QString &path, const QByteArray &bytes );
//! A file under tests/data of the source tree.
QString fixture( const QString &relativePath );

} // namespace vermo::test
