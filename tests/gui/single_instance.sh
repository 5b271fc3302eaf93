#!/usr/bin/env bash
# One running copy per executable name: a second start under the same name ends at once with
# exit code 0, a copy under another name (letter case counts) runs beside it, and a copy killed
# with -9 leaves no lock behind.
#   single_instance.sh VELLUMCAST
set -euo pipefail
exe=$1
T=$(mktemp -d /tmp/vc-single-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$T"
}
trap cleanup EXIT

export HOME=$T/home XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data XDG_RUNTIME_DIR=$T/runtime
export QT_QPA_PLATFORM=offscreen QT_QPA_PLATFORMTHEME= DBUS_SESSION_BUS_ADDRESS=unix:path=$T/no-bus
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$T/no-bus
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$T/a" "$T/b" "$T/c"
chmod 700 "$XDG_RUNTIME_DIR"
for d in a b; do cp "$exe" "$T/$d/vellumcast"; done
cp "$exe" "$T/c/Vellumcast"

fail() {
  echo "FAIL: $*"
  for f in "$T"/*.log; do [ -e "$f" ] && { echo "--- $f"; cat "$f"; }; done
  exit 1
}

# Waits until process PID holds the lock of NAME, at most 20 s. Read from /proc/locks: trying
# the lock here would race with the program's own attempt.
wait_locked() {
  local file=$XDG_RUNTIME_DIR/$1.lock
  for _ in $(seq 200); do
    if [ -e "$file" ]; then
      local inode
      inode=$(stat -c %i "$file")
      grep -Eq "FLOCK +ADVISORY +WRITE +$2 [0-9a-f]+:[0-9a-f]+:$inode " /proc/locks && return 0
    fi
    kill -0 "$2" 2>/dev/null || fail "the copy holding $1.lock ended"
    sleep 0.1
  done
  fail "the lock $1.lock was never taken"
}

# Runs a copy and expects it to end by itself within 10 s; prints its exit code.
run_expect_exit() {
  timeout 10 "$@" >/dev/null 2>&1 && echo 0 || echo $?
}

"$T/a/vellumcast" -style windows >"$T/a.log" 2>&1 &
a=$!; pids+=("$a")
wait_locked vellumcast "$a"

# Same name in another folder, with arguments: ends at once, code 0, no window.
rc=$(run_expect_exit "$T/b/vellumcast" --help)
[ "$rc" = 0 ] || fail "a second copy under the same name exited with $rc (124 = still running)"
kill -0 "$a" 2>/dev/null || fail "the first copy ended"

# Another name (case differs): runs beside the first.
"$T/c/Vellumcast" >"$T/c.log" 2>&1 &
c=$!; pids+=("$c")
wait_locked Vellumcast "$c"
kill -0 "$c" 2>/dev/null || fail "the copy named Vellumcast did not keep running"
kill -0 "$a" 2>/dev/null || fail "the first copy ended when another name started"

# After kill -9 of the first copy a new start runs.
kill -9 "$a"; wait "$a" 2>/dev/null || true
"$T/b/vellumcast" >"$T/b.log" 2>&1 &
b=$!; pids+=("$b")
wait_locked vellumcast "$b"
kill -0 "$b" 2>/dev/null || fail "a start after kill -9 of the first copy did not keep running"
echo "single instance: ok"
