#!/usr/bin/env bash
# Builds the application tree exactly as `make run` does and starts the
# program without a user: it must succeed on its own and exit 0.
set -euo pipefail
cd "$(dirname "$0")/.."
make app-build
timeout 120 tools/run-app.sh build/app </dev/null
