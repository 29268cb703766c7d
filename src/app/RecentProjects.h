#pragma once
// The projects opened last, most recent first, kept in options.ini under
// [Recent] as File1 .. File8. Files that no longer exist are left out.

#include <QString>
#include <QStringList>

namespace vermo {

class RecentProjects
{
  public:
    static constexpr int kMax = 8;

    //! The list kept in the INI file \a iniPath (options.ini of the data folder by default).
    explicit RecentProjects( const QString &iniPath = QString() );

    //! The projects that still exist, most recent first.
    QStringList files() const;
    //! Puts \a path first (once), keeps the eight most recent and writes the list.
    void add( const QString &path );

  private:
    QStringList stored() const;

    QString mIni;
};

} // namespace vermo
