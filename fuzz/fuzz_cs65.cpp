// Fuzz target: the cs65.txt loader (replacement coefficients of the 1965
// zones).
//
// Besides "no crash": a refused file leaves the sets exactly as they were.

#include "coords/Cs65Parameters.h"
#include "FuzzSupport.h"

#include <QByteArray>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace vermo;

extern "C" int LLVMFuzzerTestOneInput( const uint8_t *data, size_t size )
{
  if ( size > fuzz::kMaxInput )
    return 0;
  const QByteArray text( reinterpret_cast<const char *>( data ), static_cast<int>( size ) );
  // On the heap: the ten sets are too big for a fuzzer's stack.
  auto sets = std::make_unique<Cs65Parameters::Sets>( Cs65Parameters::builtIn() );
  QString error;
  if ( !Cs65Parameters::applyReplacement( text, *sets, &error ) )
  {
    if ( error.isEmpty() )
      std::abort();
    if ( std::memcmp( sets.get(), &Cs65Parameters::builtIn(), sizeof( Cs65Parameters::Sets ) ) != 0 )
      std::abort();
  }
  return 0;
}
