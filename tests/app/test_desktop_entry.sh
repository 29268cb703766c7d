#!/usr/bin/env bash
# The desktop entry installed for the user: menu entry, icon and the .vermo
# file type, with a program path that holds a space and a dollar sign.
set -euo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/my tools"
exe="$tmp/my tools/vermo\$1"
printf '#!/bin/sh\n' > "$exe"
chmod +x "$exe"

fail() { echo "FAIL: $*" >&2; exit 1; }
XDG_DATA_HOME="$tmp/share" "$src/scripts/install-desktop-entry.sh" "$exe" >/dev/null

entry="$tmp/share/applications/vermo.desktop"
[ -f "$entry" ] || fail "no desktop entry"
grep -qx 'Type=Application' "$entry" || fail "not an application entry"
grep -qx 'Icon=vermo' "$entry" || fail "no icon"
grep -qx 'MimeType=application/x-vermo-project;' "$entry" || fail "no file type"
expected="Exec=\"$tmp/my tools/vermo\\\\\$1\" %f"
grep -qxF "$expected" "$entry" || fail "Exec line: $(grep '^Exec=' "$entry") (expected $expected)"
grep -q '@' "$entry" && fail "placeholder left in the entry"
[ -f "$tmp/share/icons/hicolor/scalable/apps/vermo.svg" ] || fail "no icon file"
grep -q 'glob pattern="\*.vermo"' "$tmp/share/mime/packages/vermo.xml" || fail "no .vermo file type"

# Refused without a program to point at.
if XDG_DATA_HOME="$tmp/other" "$src/scripts/install-desktop-entry.sh" "$tmp/missing" 2>/dev/null; then
  fail "accepted a missing program"
fi
[ ! -e "$tmp/other" ] || fail "wrote files for a missing program"
echo "desktop entry OK"
