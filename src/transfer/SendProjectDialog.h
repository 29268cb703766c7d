#pragma once
// The "Project transfer" dialog. The user types the address that the field
// device shows in its menu "Transfer from PC", connects, and sends the open
// device project; the dialog closes by itself once the last byte has been
// handed to the connection. The last address typed is kept in options.ini
// (section "Transfer", key "IP") and written back on every close.
//
// The transfer runs on the event loop (ProjectSender): the window repaints
// and shows progress while the file goes out, and closing it stops the
// transfer.

#include "base/TimeLeft.h"
#include "transfer/ProjectSender.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace vermo {

class Prompter;

class SendProjectDialog : public QDialog
{
    Q_OBJECT

  public:
    //! \a projectPath is the full path of the device project to send.
    SendProjectDialog( const QString &projectPath, Prompter &prompter, QWidget *parent = nullptr );
    ~SendProjectDialog() override;

    //! The device's port; the field device listens on 21341.
    void setPort( quint16 port ) { mPort = port; }
    //! The transfer engine, for its time limits.
    ProjectSender &sender() { return mSender; }

  protected:
    //! Every way of closing passes here (Close, Esc, the title bar, the end of a send).
    void done( int result ) override;

  private:
    void onConnectClicked();
    void onSendClicked();
    void setBusyCursor( bool busy );
    void showConnected();
    void showConnectFailed( const QString &reason );
    void showConnectionLost( const QString &reason );
    void showProgress( qint64 sent, qint64 total );
    void showSent();
    void showSendFailed( const QString &reason );

    QString mProjectPath;
    Prompter &mPrompter;
    quint16 mPort = TransferMessage::DevicePort;
    ProjectSender mSender;
    TimeLeft mTimeLeft;
    bool mBusyCursor = false;

    QLineEdit *mAddressEdit = nullptr;
    QPushButton *mConnectButton = nullptr;
    QPushButton *mSendButton = nullptr;
    QPushButton *mCloseButton = nullptr;
    QLabel *mStatusLabel = nullptr;
    QProgressBar *mProgressBar = nullptr;
};

/**
 * Shows the transfer dialog modally for \a projectPath and frees it when it
 * closes. The caller has already made sure a project is open and offered
 * to save unsaved changes.
 */
void runTransferDialog( const QString &projectPath, Prompter &prompter, QWidget *parent );

} // namespace vermo
