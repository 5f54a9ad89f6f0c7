#!/usr/bin/env bash
# Starts the application from a build tree: first the network self-test, so a
# missing or mismatched network library is said plainly, then the window.
set -euo pipefail
build=$1
"$build/bin/tervalane" --verify-transport
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "There is no display to open the Tervalane window on (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  exit 1
fi
exec "$build/bin/tervalane" "${@:2}"
