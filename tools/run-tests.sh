#!/usr/bin/env bash
# Runs every test of a build tree.
set -euo pipefail
build=$1
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
