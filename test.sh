#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   ./test.sh                          normal build in build/
#   ./test.sh --sanitize               AddressSanitizer + UBSan build in build-asan/,
#                                      leaks included (tests/support/lsan.supp)
#   ./test.sh --sanitize --windowfree  the same, building and running only the
#                                      tests that drive no widgets (what CI runs)
# Further arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

build=build
opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
  build=build-asan
  opts=(-DCMAKE_BUILD_TYPE=Debug -DVERMO_SANITIZE=ON)
  shift
  # Full unwinding lets the suppressions see which library call made a
  # leaked block; halt on the first UBSan report so it fails the test.
  export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=40"
  export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  # Every save of the crash-safety test is many times slower here.
  export VERMO_CRASH_KILLS="${VERMO_CRASH_KILLS:-5}"
fi
target=all
select=()
if [ "${1:-}" = "--windowfree" ]; then
  target=vermo_windowfree_tests
  shift
fi
cmake -S . -B "$build" "${opts[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "$target"
if [ "$target" = vermo_windowfree_tests ]; then
  select=(-R "$(cat "$build/windowfree-tests.txt")")
fi
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j"$(nproc)" "${select[@]}" "$@"
