#pragma once
// FileDrops: files dragged onto the main window start what the user would
// otherwise start by hand. A project file (.vermo) dropped anywhere opens
// as the project, after the unsaved-changes question; files dropped on the
// map are added as layers, with the system question for each; point files
// (.txt, .csv, .xls, .xlsx, .ods) dropped on the grid go to the import,
// which asks for the template.

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

class QWidget;

namespace vermo {

class MainWindow;

class FileDrops : public QObject
{
    Q_OBJECT

  public:
    enum class Action { None, OpenProject, AddLayers, ImportPoints };

    //! Takes drops on \a window, its points grid's \a grid and its map's \a map.
    FileDrops( MainWindow *window, QWidget *grid, QWidget *map );

    //! What dropping \a urls on \a target would do, and the files it would do it with.
    Action actionFor( QObject *target, const QList<QUrl> &urls, QStringList *files = nullptr ) const;

  protected:
    bool eventFilter( QObject *watched, QEvent *event ) override;

  private:
    MainWindow *mWindow = nullptr;
    QObject *mGrid = nullptr;
    QObject *mMap = nullptr;
};

} // namespace vermo
