#!/usr/bin/env bash
# Runs every test of a build tree. A test that fails is run once more before
# the run fails: the servers run on one loaded machine with the tests, and a
# fault that shows every time still fails the run.
set -euo pipefail
build=$1
cd "$build"
# A test that failed twice under the full parallel load gets a last run on
# its own once the rest is done: load-dependent failures pass there, a steady
# fault fails again.
ctest --output-on-failure -j "$(nproc)" --timeout 600 --repeat until-pass:2 ||
    ctest --rerun-failed --output-on-failure --timeout 600 --repeat until-pass:2
