#!/usr/bin/env bash
# Installs Vermo's menu entry, icon and the .vermo file type for the current
# user, so Vermo appears in the applications menu and opens .vermo files.
#   scripts/install-desktop-entry.sh PATH-TO-vermo
# Files go under $XDG_DATA_HOME (default ~/.local/share); nothing needs root.
set -euo pipefail
if [ $# -ne 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 PATH-TO-vermo (an executable)" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")/.." && pwd)
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
data=${XDG_DATA_HOME:-$HOME/.local/share}

mkdir -p "$data/applications" "$data/icons/hicolor/scalable/apps" "$data/mime/packages"
# The desktop entry quotes the path as its format asks: a path with spaces
# stays one argument.
quoted=$(printf '%s' "$exe" | sed -e 's/\\/\\\\\\\\/g' -e 's/"/\\\\"/g' -e 's/`/\\\\`/g' -e 's/\$/\\\\$/g')
entry=$(<"$here/data/vermo.desktop.in")
printf '%s\n' "${entry//@VERMO_EXEC@/"\"$quoted\""}" > "$data/applications/vermo.desktop"
cp "$here/data/vermo.svg" "$data/icons/hicolor/scalable/apps/vermo.svg"
cp "$here/data/vermo-mime.xml" "$data/mime/packages/vermo.xml"

# Refresh the caches where the tools are there; the files work without them
# after the next log-in.
command -v update-mime-database >/dev/null && update-mime-database "$data/mime" >/dev/null 2>&1 || true
command -v update-desktop-database >/dev/null && update-desktop-database "$data/applications" >/dev/null 2>&1 || true
command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t "$data/icons/hicolor" >/dev/null 2>&1 || true
echo "Vermo's menu entry is in $data/applications/vermo.desktop"
