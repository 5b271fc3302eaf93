# Sourced by the X11 tests (run under xvfb-run): a private session for one copy of the program.
#   source x11_session.sh NAME VELLUMCAST SHOTDIR
# Sets exe, shots and T (a scratch folder, removed at exit; the program is copied to
# $T/app/vellumcast), and pid (the program's, to be set by the test: killed at exit). HOME and
# the XDG folders are the test's own, the platform is xcb without a desktop theme, D-Bus has no
# bus to reach.
exe=$2
shots=$3
T=$(mktemp -d "/tmp/vc-$1-XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  rm -rf "$T"
}
trap cleanup EXIT

export HOME=$T/home XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data XDG_RUNTIME_DIR=$T/runtime
export QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= QT_SCALE_FACTOR=1 QT_ACCESSIBILITY=0
export DBUS_SESSION_BUS_ADDRESS=unix:path=$T/no-bus DBUS_SYSTEM_BUS_ADDRESS=unix:path=$T/no-bus
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$T/app" "$shots"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$exe" "$T/app/vellumcast"
