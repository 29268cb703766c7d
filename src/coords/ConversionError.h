#pragma once

#include <QString>

#include <stdexcept>

namespace vermo {

//! A pair the reprojection refuses; the text is the map platform's own wording.
class ConversionError : public std::runtime_error
{
  public:
    explicit ConversionError( const QString &message )
      : std::runtime_error( message.toStdString() )
      , mMessage( message )
    {}
    QString message() const { return mMessage; }

  private:
    QString mMessage;
};

} // namespace vermo
