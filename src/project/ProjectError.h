#pragma once
// A device project that can't be used as one: not a database, a missing
// table, a value of the wrong type. The message is already translated and
// names the reason; the caller adds what it was doing ("Can't open project").

#include <QString>
#include <stdexcept>

namespace vermo {

class ProjectError : public std::runtime_error
{
  public:
    explicit ProjectError( const QString &message )
      : std::runtime_error( message.toStdString() ), mMessage( message ) {}
    QString message() const { return mMessage; }

  private:
    QString mMessage;
};

} // namespace vermo
