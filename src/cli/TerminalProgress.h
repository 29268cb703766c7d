#pragma once
// A job's Progress reports drawn on the terminal's bar (TerminalBar).

#include "base/Progress.h"
#include "cli/TerminalBar.h"

namespace vermo::cli {

class TerminalProgress : public Progress
{
  public:
    void show( const QString &text ) override { mBar.show( text ); }
    void setText( const QString &text ) override { mBar.setText( text ); }
    void setValue( qint64 done, qint64 total ) override { mBar.setValue( done, total ); }
    //! Clears the line.
    void hide() override { mBar.hide(); }

  private:
    TerminalBar mBar;
};

} // namespace vermo::cli
