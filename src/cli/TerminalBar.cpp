#include "cli/TerminalBar.h"

#include "cli/CliCommand.h"

#include <algorithm>
#include <cstdio>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vermo::cli {

namespace {
constexpr int kWidth = 79;
constexpr int kBar = 30;
constexpr qint64 kRedrawMs = 200;
} // namespace

bool TerminalBar::stderrIsTerminal()
{
#ifdef _WIN32
  return _isatty( _fileno( stderr ) );
#else
  return isatty( fileno( stderr ) );
#endif
}

TerminalBar::TerminalBar()
  : mTty( stderrIsTerminal() )
{
}

void TerminalBar::show( const QString &text )
{
  mText = text;
  draw( true );
}

void TerminalBar::setText( const QString &text )
{
  mText = text;
  draw( false );
}

void TerminalBar::setValue( qint64 done, qint64 total )
{
  mDone = done;
  mTotal = total;
  draw( done >= total );
}

void TerminalBar::hide()
{
  if ( mTty && mDrawn )
    err() << '\r' << QString( kWidth, ' ' ) << '\r' << Qt::flush;
  mDrawn = false;
  mTotal = 0;
}

void TerminalBar::draw( bool always )
{
  if ( !mTty )
    return;
  // The time left follows every report, the line a few times a second.
  const QString left = mTotal > 0 ? mTimeLeft.update( mDone, mTotal ) : QString();
  if ( !always && mLastDraw.isValid() && mLastDraw.elapsed() < kRedrawMs )
    return;
  mLastDraw.start();
  QString line;
  if ( mTotal > 0 )
  {
    const int filled = static_cast<int>( std::clamp<qint64>( mDone * kBar / mTotal, 0, kBar ) );
    line = QStringLiteral( "[%1%2] " ).arg( QString( filled, '#' ), QString( kBar - filled, ' ' ) );
  }
  line += mText;
  if ( !left.isEmpty() )
    line += QStringLiteral( "  " ) + left;
  err() << '\r' << line.left( kWidth ).leftJustified( kWidth ) << Qt::flush;
  mDrawn = true;
}

} // namespace vermo::cli
