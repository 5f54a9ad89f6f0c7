#!/usr/bin/env bash
# Starts the application from a build tree.
set -euo pipefail
build=$1
exec "$build/bin/tervalane" "${@:2}"
