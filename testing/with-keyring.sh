#!/bin/sh
# Runs one test program inside its own D-Bus session, so keyring tests never
# touch a user's or the machine's keyring and parallel tests never share one.
#
#   with-keyring.sh PROGRAM [ARGS...]
#       a private session bus with gnome-keyring-daemon serving an unlocked
#       default collection, all under a throwaway HOME
#   with-keyring.sh --without-secret-service PROGRAM [ARGS...]
#       a private session bus on which no Secret Service runs or can be started
#
# Listing the tests (CTest discovery) needs no keyring and runs the program as is.
# In CMake, each test of a program then gets its own session:
#   tervalane_add_test(<folder> <name> SOURCES ... LIBS ...
#                      LAUNCHER ${CMAKE_SOURCE_DIR}/testing/with-keyring.sh)
# (append --without-secret-service after the script for the second form);
# tervalane_testing_keyring (testing/SecretServiceControl.h) inspects and
# locks the session's keyring from a test.
set -eu

mode=keyring
if [ "${1:-}" = "--without-secret-service" ]; then
    mode=without
    shift
fi

for argument in "$@"; do
    [ "$argument" = "--gtest_list_tests" ] && exec "$@"
done

home=$(mktemp -d "${TMPDIR:-/tmp}/tervalane-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -m 0700 "$home/run"
mkdir -p "$home/.local/share" "$home/.config" "$home/.cache"
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/.local/share" \
    XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
# No desktop: the bus must never be autolaunched through X11, nor prompts shown.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

if [ "$mode" = without ]; then
    # A session bus that knows no service files, so org.freedesktop.secrets
    # cannot be activated.
    cat >"$home/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$home/run</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    status=0
    dbus-run-session --config-file="$home/bus.conf" -- "$@" || status=$?
    exit "$status"
fi

# The test password only unlocks this throwaway collection.
status=0
dbus-run-session -- sh -c '
    printf %s tervalane-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null ||
        { echo "with-keyring.sh: gnome-keyring-daemon did not start" >&2; exit 1; }
    exec "$@"' with-keyring "$@" || status=$?
exit "$status"
