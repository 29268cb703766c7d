#pragma once
// The translation layer: GNU gettext, keyed by the program's English texts,
// with the Polish catalogue compiled from po/ at build time.

#include <QString>

namespace vermo {

class Translation
{
  public:
    //! Binds the catalogue. Call once per process, after the application object exists.
    static void init();
    //! The current language code as gettext sees it, e.g. "pl_PL" (no encoding, no modifier).
    static QString languageCode();
};

//! The translation of an English message text.
QString gt( const char *english );

} // namespace vermo
