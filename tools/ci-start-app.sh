#!/usr/bin/env bash
# Builds the application tree exactly as `make run` does and starts the
# program without a user: the self-test must pass and the window must come up
# and keep running until it is stopped.
set -euo pipefail
cd "$(dirname "$0")/.."
make app-build
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A scratch home, so the run touches no one's workspace; Qt's offscreen
# platform, so no display is needed.
status=0
env HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
  XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch" QT_QPA_PLATFORM=offscreen \
  timeout 20 tools/run-app.sh build/app </dev/null || status=$?
# 124: still running when the time ran out, as a window should be.
if [[ $status -ne 124 ]]; then
  echo "Tervalane ended on its own with status $status instead of showing its window." >&2
  exit 1
fi
echo "Tervalane passed its self-test and showed its window."
