#!/usr/bin/env bash
# Starts the application from a build tree.
set -euo pipefail
build=$1
# Until the application window exists, the executable offers only its
# network self-test.
echo "The Tervalane window is not built yet; running the network self-test (tervalane --verify-transport):"
exec "$build/bin/tervalane" --verify-transport "${@:2}"
