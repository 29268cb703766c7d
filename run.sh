#!/usr/bin/env bash
# Installs what is missing, builds Vermo incrementally and starts it.
# Arguments are passed to the program (a project or a map file to open).
#   ./run.sh --install-desktop-entry   builds, then adds Vermo to your
#                                      applications menu and lets it open
#                                      .vermo files (no root needed)
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target vermo
if [ "${1:-}" = "--install-desktop-entry" ]; then
  exec ./scripts/install-desktop-entry.sh ./build/src/app/vermo
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display found (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  echo "Start Vermo from a desktop session, or run it under Xvfb: xvfb-run ./run.sh $*" >&2
  exit 1
fi
exec ./build/src/app/vermo "$@"
