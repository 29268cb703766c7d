#!/usr/bin/env bash
# Runs one fuzz target of a clang build (see README.md) for a while.
#   fuzz/run.sh BUILD_DIR TARGET SECONDS [libFuzzer options...]
# New inputs go to BUILD_DIR/fuzz/corpus-TARGET; the seeds in fuzz/corpus/TARGET
# are read too but never written. Findings land in BUILD_DIR/fuzz/findings-TARGET/.
# The target runs in one forked child that is restarted after a slow input,
# so that a stall of a loaded machine doesn't end the run: every
# timeout-* file must be replayed afterwards (fuzz_TARGET FILE) to tell a
# real runaway from a stall. Crashes and leaks still end the run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
target="$2"
seconds="$3"
shift 3
out="$build/fuzz/corpus-$target"
findings="$build/fuzz/findings-$target"
mkdir -p "$out" "$findings"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$here/../tests/support/lsan.supp:${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 \
  -fork=1 -ignore_timeouts=1 -ignore_crashes=0 -ignore_ooms=0 \
  -print_final_stats=1 -artifact_prefix="$findings/" "$@" "$out" "$here/corpus/$target"
