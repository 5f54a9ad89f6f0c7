#!/usr/bin/env bash
# Runs every test of a build tree. A test that fails is run once more before
# the run fails: the servers run on one loaded machine with the tests, and a
# fault that shows every time still fails the run.
set -euo pipefail
build=$1
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600 --repeat until-pass:2
