#!/bin/sh
# Runs one test program on an X server of its own (Xvfb) with Qt's xcb
# platform, for what the offscreen platform cannot do: a real drag, whose
# source the widgets it passes over can see.
#
#   with-xvfb.sh PROGRAM [ARGS...]
#
# In CMake: tervalane_add_test(... LAUNCHER ${CMAKE_SOURCE_DIR}/testing/with-xvfb.sh)
set -eu

for argument in "$@"; do
    [ "$argument" = "--gtest_list_tests" ] && exec "$@"
done

export QT_QPA_PLATFORM=xcb
here=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$here/xcb-leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
exec xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -nolisten tcp" "$@"
