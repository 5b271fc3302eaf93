#!/usr/bin/env bash
# The real window in a real X server (run under xvfb-run): the rounded corner shows the root
# window, the skin stands at (8, 8), a second start leaves one window, a click on the close
# button ends the program with code 0 and the pages' settings written.
#   x11_window.sh VELLUMCAST SHOTDIR
set -euo pipefail
source "$(dirname "$0")/x11_session.sh" x11 "$1" "$2"
fail() { echo "FAIL: $*"; [ -f "$T/out.log" ] && cat "$T/out.log"; exit 1; }

pixel() {  # FILE X Y -> "r,g,b"
  convert-im6.q16 "$1" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p' | head -1
}
windows() { xdotool search --onlyvisible --name '^Vellumcast$' 2>/dev/null | wc -l; }

"$T/app/vellumcast" >"$T/out.log" 2>&1 &
pid=$!
for _ in $(seq 100); do [ "$(windows)" -ge 1 ] && break; sleep 0.1; done
[ "$(windows)" = 1 ] || fail "no main window appeared"
win=$(xdotool search --onlyvisible --name '^Vellumcast$' | head -1)
eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$WIDTH" = 773 ] && [ "$HEIGHT" = 530 ] || fail "window is ${WIDTH}x${HEIGHT}"
sleep 0.5
import -window root "$shots/x11-main.png"
root=$(pixel "$shots/x11-main.png" 0 0)
corner=$(pixel "$shots/x11-main.png" "$X" "$Y")
skin=$(pixel "$shots/x11-main.png" $((X + 8)) $((Y + 8)))
page=$(pixel "$shots/x11-main.png" $((X + 400)) $((Y + 300)))
[ "$corner" = "$root" ] || fail "the window's corner shows $corner, not the root's $root"
[ "$skin" != "$root" ] && [ "$skin" != "255,255,255" ] || fail "no skin at (8,8): $skin"
[ "$page" = "255,255,255" ] || fail "the page frame is $page, not white"

# A second start under the same name ends at once and leaves one window.
timeout 10 "$T/app/vellumcast" >/dev/null 2>&1 || fail "the second start exited with $?"
sleep 0.3
[ "$(windows)" = 1 ] || fail "$(windows) windows after a second start"

# The options page by a click on its slot, then the close button.
xdotool mousemove $((X + 82)) $((Y + 162)) click 1
sleep 0.3
import -window root "$shots/x11-options.png"
xdotool mousemove $((X + 743)) $((Y + 11)) click 1
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the close button did not end the program"
wait "$pid" && rc=0 || rc=$?
pid=
[ "$rc" = 0 ] || fail "the program ended with $rc"
iconv -f GBK -t UTF-8 "$T/app/Settings.ini" | tr -d '\r' | grep -qx 'exists=2' || fail "no settings written at the end"
echo "x11 window: ok"
