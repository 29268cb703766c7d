#!/usr/bin/env bash
# Installs what is missing, builds Vermo incrementally and starts it.
# Arguments are passed to the program (for example a map file to open).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target vermo
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display found (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  echo "Start Vermo from a desktop session, or run it under Xvfb: xvfb-run ./run.sh $*" >&2
  exit 1
fi
exec ./build/src/app/vermo "$@"
