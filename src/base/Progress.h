#pragma once
// What a long job reports while it runs, and how it is told to stop: a
// QgsFeedback whose cancel() is the progress window's Cancel (prog_cancel)
// and whose isCanceled() the job polls. A job only reports; it never runs
// the event loop. The GUI runs jobs on a worker thread and shows their
// reports in the progress window (the signals cross threads queued); the
// command-line tool draws a bar by overriding the report functions.

#include <QString>
#include <qgsfeedback.h>

namespace vermo {

class Progress : public QgsFeedback
{
    Q_OBJECT

  public:
    using QgsFeedback::QgsFeedback;

    //! A new step starts with \a text.
    virtual void show( const QString &text ) { setText( text ); }
    virtual void setText( const QString &text ) { emit textChanged( text ); }
    //! Done of total, for reports that draw a bar; total 0 means unknown.
    virtual void setValue( qint64 done, qint64 total );
    //! The step ended.
    virtual void hide() {}

  signals:
    void textChanged( const QString &text );
    void valueChanged( qint64 done, qint64 total );
};

} // namespace vermo
