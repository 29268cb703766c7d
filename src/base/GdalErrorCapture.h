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
    //! Whether reason() is a whole sentence of ours ("The file is cut short
    //! at line 35"), not GDAL's words that need saying what they are about.
    bool explained() const { return mExplained; }
    //! Forgets what was reported so far.
    void reset();

    /**
     * A message of GDAL's in the user's terms, saying where when GDAL does:
     * a text file that ends inside an element, an array or a string is "cut
     * short at line N", other syntax errors make it "damaged at line N",
     * "error at line N" of a drawing becomes "The drawing is damaged near
     * line N". Otherwise the library's source file names and line numbers
     * are taken out and \a explained (when given) is set false.
     */
    static QString userText( const QString &message, bool *explained = nullptr );

  private:
    static void CPL_STDCALL handler( CPLErr errorClass, CPLErrorNum number, const char *message );

    QString mFailure;
    bool mExplained = false;
};

} // namespace vermo
