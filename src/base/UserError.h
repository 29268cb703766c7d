#pragma once
// An error whose message is ready for the user: already translated, naming
// the reason (GDAL's, QGIS's or PROJ's own words where they give it). The
// caller adds what it was doing ("Can't open project"). Each part of the
// program throws its own kind, so that a caller catches only what it can
// report.

#include <QString>

#include <stdexcept>

namespace vermo {

class UserError : public std::runtime_error
{
  public:
    explicit UserError( const QString &message )
      : std::runtime_error( message.toStdString() )
      , mMessage( message )
    {}

    QString message() const { return mMessage; }

  private:
    QString mMessage;
};

} // namespace vermo
