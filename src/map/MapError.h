#pragma once
// An error of the map core with the underlying reason (GDAL's or QGIS's
// message), caught where it reaches the user.

#include <QString>

#include <stdexcept>

namespace vermo {

class MapError : public std::runtime_error
{
  public:
    explicit MapError( const QString &message )
      : std::runtime_error( message.toStdString() ), mMessage( message ) {}

    QString message() const { return mMessage; }

  private:
    QString mMessage;
};

//! A read stopped by the user's Cancel: nothing to report.
class MapCancelled : public MapError
{
  public:
    MapCancelled() : MapError( QStringLiteral( "cancelled" ) ) {}
};

} // namespace vermo
