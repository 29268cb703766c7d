#pragma once
// Figures every benchmark prints, and the synthetic drawing several read.

#include <QFile>
#include <QString>
#include <QTextStream>

#include <sys/resource.h>

inline double peakMiB()
{
  rusage usage {};
  getrusage( RUSAGE_SELF, &usage );
  return usage.ru_maxrss / 1024.0; // kilobytes on Linux
}

/**
 * A DXF drawing of \a lines short lines on seven layers, 1,000 to a row
 * 10 units apart, and \a texts labels, starting at (\a x0, \a y0).
 */
inline void writeDrawing( const QString &path, int lines, int texts, double x0 = 0, double y0 = 0 )
{
  QFile f( path );
  if ( !f.open( QIODevice::WriteOnly ) )
    return;
  QTextStream s( &f );
  s << "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
  for ( int i = 0; i < lines; ++i )
  {
    const double x = x0 + ( i % 1000 ) * 10.0, y = y0 + ( i / 1000 ) * 10.0;
    s << "0\nLINE\n8\nL" << ( i % 7 ) << "\n62\n" << ( 1 + i % 254 ) << "\n10\n" << x << "\n20\n" << y
      << "\n11\n" << x + 7 << "\n21\n" << y + 3 << '\n';
  }
  for ( int i = 0; i < texts; ++i )
    s << "0\nTEXT\n8\nT\n62\n5\n10\n" << x0 + ( i % 200 ) * 50.0 << "\n20\n" << y0 + ( i / 200 ) * 20.0
      << "\n40\n2.5\n50\n30\n1\nP" << i << '\n';
  s << "0\nENDSEC\n0\nEOF\n";
}
