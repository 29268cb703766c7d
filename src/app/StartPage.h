#pragma once
// What the main window shows while no project is open: the program's name,
// New, Open and the list of recent projects.

#include <QWidget>

class QListWidget;
class QPushButton;

namespace vermo {

class StartPage : public QWidget
{
    Q_OBJECT

  public:
    explicit StartPage( QWidget *parent = nullptr );

    //! Lists the recent projects \a files, the most recent first.
    void showRecent( const QStringList &files );

  signals:
    void newClicked();
    void openClicked();
    //! A recent project was activated (double click or Enter).
    void recentChosen( const QString &path );

  private:
    QPushButton *mNewButton = nullptr;
    QPushButton *mOpenButton = nullptr;
    QListWidget *mRecentList = nullptr;
};

} // namespace vermo
