#pragma once
// GDAL's messages while the scope lasts, on this thread: kept for our own
// errors instead of going to stderr, and put in the user's terms (GDAL's
// driver messages may carry the library's source file and line).

#include <QString>

#include <cpl_error.h>

namespace vermo {

class GdalErrorCapture
{
  public:
    GdalErrorCapture();
    ~GdalErrorCapture();
    GdalErrorCapture( const GdalErrorCapture & ) = delete;
    GdalErrorCapture &operator=( const GdalErrorCapture & ) = delete;

    //! Whether an error (CE_Failure or worse) was reported in the scope.
    bool failed() const { return !mFailure.isEmpty(); }
    //! The first error in the user's terms; \a fallback when there was none.
    QString reason( const QString &fallback = QString() ) const;
    //! Forgets what was reported so far.
    void reset();

    //! A message of GDAL's in the user's terms: "error at line N" of a
    //! drawing becomes "The drawing is damaged near line N"; source file
    //! names and line numbers of the library are taken out.
    static QString userText( const QString &message );

  private:
    static void CPL_STDCALL handler( CPLErr errorClass, CPLErrorNum number, const char *message );

    QString mFailure;
};

} // namespace vermo
