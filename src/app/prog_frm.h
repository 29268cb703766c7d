#pragma once
// The progress window Tprog_frm "Progress ...": the text of the current
// step and a Cancel button that sets prog_cancel. Long jobs show it, write
// their step text and let it repaint through processEvents().

#include "Progress.h"

#include <QDialog>

class QLabel;
class QProgressBar;

namespace vermo {

class Tprog_frm : public QDialog, public Progress
{
    Q_OBJECT

  public:
    explicit Tprog_frm( QWidget *parent = nullptr );

    void show( const QString &text ) override;
    void setText( const QString &text ) override;
    void setValue( qint64 done, qint64 total ) override;
    void hide() override;
    void processEvents() override;

    QLabel *Label1 = nullptr;

  private:
    QProgressBar *mBar = nullptr;
};

} // namespace vermo
