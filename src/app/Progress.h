#pragma once
// What a long job reports while it runs, and the one cancel flag that the
// progress window's Cancel button sets (prog_cancel). The GUI shows a
// progress window; the command-line tool prints a bar.

#include <QString>

namespace vermo {

class Progress
{
  public:
    virtual ~Progress() = default;
    //! Shows the window (or starts the report) with the text of the step.
    virtual void show( const QString &text ) { setText( text ); }
    virtual void setText( const QString &text ) { Q_UNUSED( text ) }
    //! Done of total, for reports that draw a bar; total 0 means unknown.
    virtual void setValue( qint64 done, qint64 total ) { Q_UNUSED( done ) Q_UNUSED( total ) }
    virtual void hide() {}
    //! Lets the window repaint and the Cancel button be pressed.
    virtual void processEvents() {}

    //! prog_cancel: set by Cancel, cleared and polled by the jobs that can stop.
    bool prog_cancel = false;

    //! The progress report in force for the process (one that shows nothing by default).
    static Progress &instance();
    static void setInstance( Progress *progress );
};

} // namespace vermo
