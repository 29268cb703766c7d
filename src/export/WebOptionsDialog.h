#pragma once
/**
 * The [Web] options of options.ini in the window: how the tile step treats
 * web servers (timeout, tries, requests at once and per second per host)
 * and its cache (folder, size, days a tile is used without asking again).
 * OK writes them; Cancel leaves the file as it was.
 */

#include "export/WebFetchSettings.h"

#include <QDialog>

class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;

namespace vermo {

class Prompter;

class WebOptionsDialog : public QDialog
{
    Q_OBJECT

  public:
    //! Shows the options of the options file \a iniPath; an error in writing them goes to \a prompter.
    WebOptionsDialog( const QString &iniPath, Prompter &prompter, QWidget *parent = nullptr );

    //! The values shown.
    WebFetchSettings settings() const;

    void accept() override;

  private:
    QString mIniPath;
    Prompter &mPrompter;
    WebFetchSettings mLoaded;
    QSpinBox *mTimeout = nullptr;
    QSpinBox *mTries = nullptr;
    QSpinBox *mConnections = nullptr;
    QDoubleSpinBox *mRate = nullptr;
    QLineEdit *mCacheFolder = nullptr;
    QSpinBox *mCacheMegabytes = nullptr;
    QSpinBox *mDays = nullptr;
};

} // namespace vermo
