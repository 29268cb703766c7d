#pragma once
// Small helpers shared by the tests.

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

#include <optional>

namespace vermo::test {

//! A fresh temporary folder that also becomes the data folder (VERMO_DATA_DIR) while it lives.
class TempDataDir
{
  public:
    TempDataDir();
    ~TempDataDir();
    QString path() const; //!< ends with '/'
    QString file( const QString &name ) const { return path() + name; }

  private:
    QTemporaryDir mDir;
    std::optional<QByteArray> mPrevious; //!< the variable before, none when it was unset
};

QByteArray readFile( const QString &path );
void writeFile( const QString &path, const QByteArray &bytes );
//! A file under tests/data of the source tree.
QString fixture( const QString &relativePath );

/**
 * A GeoTIFF of \a width x \a height one-band pixels in compressed tiles of
 * 16 x 16, georeferenced by \a transform (GDAL's six numbers) in \a epsg,
 * every tile holding varied data.
 */
void writeTiledTiff( const QString &path, int epsg, const std::vector<double> &transform, int width, int height );

/**
 * A GeoTIFF of \a width x \a height pixels in red, green and blue, plain
 * (untiled, uncompressed), georeferenced by \a transform in \a epsg;
 * \a pixels holds them row by row, three bytes each.
 */
void writeRgbTiff( const QString &path, int epsg, const std::vector<double> &transform, int width, int height,
                   const std::vector<unsigned char> &pixels );

//! Overwrites the compressed data of the tile in block row 1, column 1 of
//! a file written by writeTiledTiff().
void damageOneTile( const QString &path );

//! What a run of vermo-cli left: exit status (-1 when it crashed or hung) and its output.
struct CliRun
{
    int status = -1;
    QByteArray out;
    QByteArray err;
    QString outText() const { return QString::fromUtf8( out ); }
    QString errText() const { return QString::fromUtf8( err ); }
    //! The program's own error lines ("vermo-cli …"), without noise from libraries.
    QStringList errLines() const;
};

//! The path of the vermo-cli program under test.
QString cliProgram();

/**
 * Runs vermo-cli as a surveyor's script does, on the offscreen platform with
 * English messages; \a dataDir becomes VERMO_DATA_DIR when given. A run that
 * does not end within \a timeoutMs is killed and reported with status -1.
 */
CliRun runCli( const QStringList &args, const QString &dataDir = QString(), int timeoutMs = 120000 );
//! The same with \a input on standard input (closed after it).
CliRun runCliOnInput( const QStringList &args, const std::optional<QByteArray> &input, const QString &dataDir = QString(),
                      int timeoutMs = 120000 );

/**
 * How the window writes X = 5500000.1, Y = 6500000.257 and H = 101.5 in each
 * of its languages: grouped, 2 decimals for X and Y and 3 for H, in the
 * language's own separators. Shared by everything that shows numbers as the
 * points grid does.
 */
struct GridNumberCase
{
    QLocale locale;
    const char *x, *y, *h;
};
std::vector<GridNumberCase> gridNumberCases();

} // namespace vermo::test
