#!/usr/bin/env bash
# The file-list page driven like a user in a real X server (run under xvfb-run): a folder's PDF
# added through the folder dialog after its up arrow, the output folder chosen the same way in
# its own folder dialog, a folder entered by the file dialog when it is selected after a file,
# three PDFs added through the file dialog by typing their folder and then their names (a list
# naming a missing file refused first, after a click on the blank part of the file view), a row
# edited, the list's menu, a double-click handing the PDF to the desktop's opener, then a run
# writing one JPEG per page beside each PDF, logged as done; the close button ends the program
# with code 0.
#   x11_filelist.sh VELLUMCAST SHOTDIR
set -euo pipefail
source "$(dirname "$0")/x11_session.sh" x11list "$1" "$2"
fail() {
  echo "FAIL: $*"
  for w in $(xdotool search --onlyvisible --class . 2>/dev/null); do echo "window $w: $(xdotool getwindowname "$w")"; done
  import -window root "$shots/x11list-fail.png" 2>/dev/null || true
  [ -f "$T/out.log" ] && cat "$T/out.log"
  exit 1
}

export LC_ALL=C.UTF-8  # as in a desktop session
unset BROWSER DEFAULT_BROWSER
mkdir -p "$T/bin" "$T/docs" "$T/empty" "$T/pick/x" "$T/pick/B/x" "$T/out/x" "$T/out/B/x"
rm -f "$shots"/x11list-*.png
docs=$T/docs

# The desktop's opener: records what it is asked to open.
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s/opened"\n' "$T" >"$T/bin/xdg-open"
chmod +x "$T/bin/xdg-open"
export PATH=$T/bin:$PATH

# Logging on, into a folder of the test's own; the file dialog opens on an empty folder, the
# folder dialog on pick/B with the folder chosen last, pick/B/x, selected; the output folder is
# out/B.
printf '[设置]\r\nlog=1\r\nlogpath=%s/logs/\r\nOpenFile=%s/empty/\r\nopenDir=%s/pick/B/x\r\nsubdir=0\r\n' \
  "$T" "$T" "$T" | iconv -f UTF-8 -t GBK >"$T/app/Settings.ini"
printf 'output=%s/out/B/\r\n' "$T" | iconv -f UTF-8 -t GBK >>"$T/app/Settings.ini"

# one.pdf has 2 pages, two.pdf 3, zero.pdf 1; the folders' PDFs 1 each.
mkpdf() {  # PATH PAGES
  local name
  name=$(basename "$1" .pdf)
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$1" \
    -c "/Helvetica findfont 48 scalefont setfont 1 1 $2 { 72 600 moveto ($name page ) show 3 string cvs show showpage } for"
}
mkpdf "$docs/one.pdf" 2
mkpdf "$docs/two.pdf" 3
mkpdf "$docs/zero.pdf" 1
mkpdf "$T/pick/top.pdf" 1
mkpdf "$T/pick/x/px.pdf" 1
mkpdf "$T/pick/B/x/bx.pdf" 1

# Polls CMD... every 0.1 s, up to TRIES times.
poll() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}
not() { ! "$@"; }
shot() { import -window root "$shots/x11list-$1.png"; }
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; }
# Visible windows whose title (_NET_WM_NAME) starts with PREFIX.
titled() {
  local w
  for w in $(xdotool search --onlyvisible --class . 2>/dev/null); do
    [[ "$(xdotool getwindowname "$w" 2>/dev/null)" == "$1"* ]] && echo "$w"
  done
  return 0
}
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
mapped() { xdotool search --onlyvisible --class . 2>/dev/null | grep -qx "$1"; }
has_title() { [ -n "$(titled "$1")" ]; }
count_main() { [ "$(visible '^Vellumcast$' | wc -l)" = "$1" ]; }
pixel() {  # X Y (window offsets) -> "r,g,b" on the screen now
  import -window root -crop "1x1+$((X + $1))+$((Y + $2))" -depth 8 txt:- |
    sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p' | head -1
}
is_white() { [ "$(pixel "$1" "$2")" = "255,255,255" ]; }
# A selected row is drawn in the highlight blue.
selected() {
  local r b
  IFS=, read -r r _ b <<<"$(pixel "$1" "$2")"
  [ "${b:-0}" -ge 200 ] && [ "${r:-255}" -le 128 ]
}
# A list row holds something: its strip from the file name to the image names is not all white.
row_drawn() {
  local mean
  mean=$(import -window root -crop "360x10+$((X + 190))+$((Y + $1 - 5))" -format '%[fx:mean]' info:)
  awk -v m="$mean" 'BEGIN { exit !(m < 0.99) }'
}
# The status cell holds a word, not the "-" of a row not yet run.
status_word() {
  local mean
  mean=$(import -window root -crop "40x10+$((X + 575))+$((Y + $1 - 5))" -format '%[fx:mean]' info:)
  awk -v m="$mean" 'BEGIN { exit !(m < 0.9) }'
}
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click "${3:-1}"; }
rowp=98
row1=112
row2=126
row3=140
probe=290  # a column offset inside the rows where no text is drawn

"$T/app/vellumcast" >"$T/out.log" 2>&1 &
pid=$!
poll 100 count_main 1 || fail "no main window appeared"
win=$(visible '^Vellumcast$')
eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$WIDTH" = 773 ] && [ "$HEIGHT" = 530 ] || fail "window is ${WIDTH}x${HEIGHT}"
poll 100 is_white 400 300 || fail "the file list was not drawn"
shot 1-main

# "..." beside "添加": the folder dialog's up arrow shows pick, where nothing is selected, and
# "选择" adds the PDF of pick itself, not that of pick/x.
click 737 86
poll 100 has_title "请选择文件夹" || fail "no folder dialog after ..."
pick=$(titled "请选择文件夹" | head -1)
poll 100 focused "$pick" || fail "the folder dialog has no focus"
eval "$(xdotool getwindowgeometry --shell "$pick" | sed 's/^/P/')"
# The up arrow, the third button from the right above the view (the two right of it are grey);
# "选择" right of the name box, above "取消".
up_x=$((PX + PWIDTH - 80))
up_y=$((PY + 22))
up_green() {
  local green
  green=$(import -window root -crop "14x14+$((up_x - 7))+$((up_y - 7))" -format '%[fx:mean.g-mean.r]' info:)
  awk -v g="$green" 'BEGIN { exit !(g > 0.05) }'
}
poll 100 up_green || fail "no green up arrow at ($up_x, $up_y)"
# A row of the dialog's view holds something: pick/B holds one folder, pick two.
view_row() {  # Y
  local mean
  mean=$(import -window root -crop "200x10+$((PX + 100))+$((PY + $1 - 5))" -format '%[fx:mean]' info:)
  awk -v m="$mean" 'BEGIN { exit !(m < 0.99) }'
}
poll 100 view_row 71 || fail "the folder dialog shows no folder"
view_row 89 && fail "the folder dialog does not show pick/B"
xdotool mousemove "$up_x" "$up_y" click 1
poll 100 view_row 89 || fail "the up arrow did not show pick"
shot 1-folder-up
xdotool mousemove $((PX + PWIDTH - 52)) $((PY + PHEIGHT - 78)) click 1
poll 100 not has_title "请选择文件夹" || fail "选择 left the folder dialog open"
poll 100 row_drawn $rowp || fail "no row after 选择"

# "保存在目标文件夹", then its "...": the folder dialog opens on out/B, the output folder; x
# clicked there, the up arrow shows out, where nothing is selected, and "选择" makes out the
# output folder, not out/x (stored when the program ends). "保存在源文件夹" again, so that the run
# below writes beside the PDFs.
click 335 449
click 676 470
poll 100 has_title "请选择目标文件夹:" || fail "no folder dialog after the output folder's ..."
target=$(titled "请选择目标文件夹:" | head -1)
poll 100 focused "$target" || fail "the output folder dialog has no focus"
eval "$(xdotool getwindowgeometry --shell "$target" | sed 's/^/P/')"
# This dialog has a new-folder button right of the up arrow.
up_x=$((PX + PWIDTH - 107))
up_y=$((PY + 22))
poll 100 up_green || fail "no green up arrow at ($up_x, $up_y) in the output folder dialog"
poll 100 view_row 71 || fail "the output folder dialog shows no folder"
view_row 89 && fail "the output folder dialog does not show out/B"
xdotool mousemove $((PX + 113)) $((PY + 71)) click 1
xdotool mousemove "$up_x" "$up_y" click 1
poll 100 view_row 89 || fail "the up arrow did not show out"
shot 1-output-up
xdotool mousemove $((PX + PWIDTH - 52)) $((PY + PHEIGHT - 53)) click 1
poll 100 not has_title "请选择目标文件夹:" || fail "选择 left the output folder dialog open"
shot 1-output-chosen
click 335 433

# "添加": the file dialog, also titled Vellumcast. A file clicked in pick, then its folder x
# ctrl-clicked, then "打开": the dialog enters x and adds nothing. Then it takes the folder and
# then the three names, typed once it shows the folder's files. They are typed in the order the
# dialog lists them: the dialog returns them in typed order, or in its list's order when it
# sorted the list again meanwhile.
click 688 86
poll 100 count_main 2 || fail "no file dialog after 添加"
dlg=$(visible '^Vellumcast$' | grep -vx "$win" | head -1)
poll 100 focused "$dlg" || fail "the file dialog has no focus"
eval "$(xdotool getwindowgeometry --shell "$dlg" | sed 's/^/D/')"
# A row of the dialog's file view holds something: rows at 71, 89, 107 (the empty folder shows
# none).
dialog_row() {  # Y
  local mean
  mean=$(import -window root -crop "300x12+$((DX + 100))+$((DY + $1 - 5))" -format '%[fx:mean]' info:)
  awk -v m="$mean" 'BEGIN { exit !(m < 0.99) }'
}
files_shown() { dialog_row 71; }
# A row of the dialog's file view is selected (drawn in the highlight blue).
dialog_selected() {  # Y
  local r b
  IFS=, read -r r _ b <<<"$(import -window root -crop "1x1+$((DX + 150))+$((DY + $1))" -depth 8 txt:- |
    sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p' | head -1)"
  [ "${b:-0}" -ge 200 ] && [ "${r:-255}" -le 128 ]
}
poll 100 not files_shown || fail "the file dialog did not show the empty folder"
# pick lists B, x and top.pdf, folders first; pick/x lists px.pdf alone.
xdotool type --delay 10 "$T/pick/"
xdotool key Return
poll 100 dialog_row 107 || fail "the file dialog did not show pick"
# A click on the blank part of the view first closes the completion's list, if it shows.
xdotool mousemove $((DX + 300)) $((DY + 250)) click 1
xdotool mousemove $((DX + 150)) $((DY + 107)) click 1
xdotool keydown ctrl mousemove $((DX + 150)) $((DY + 89)) click 1 keyup ctrl
poll 100 dialog_selected 89 && dialog_selected 107 || fail "top.pdf and x are not both selected"
shot 2-file-then-folder
xdotool mousemove $((DX + DWIDTH - 52)) $((DY + DHEIGHT - 53)) click 1
poll 100 not dialog_row 89 || fail "打开 did not enter x"
count_main 2 || fail "打开 closed the file dialog instead of entering x"
dialog_row 71 || fail "the file dialog does not show x's file"
shot 2-folder-entered
# The name box, left of "打开", has the keys again.
xdotool mousemove $((DX + 300)) $((DY + DHEIGHT - 53)) click 1
xdotool type --delay 10 "$docs/"
xdotool key Return
poll 100 files_shown || fail "the file dialog did not show the typed folder"
# Two names typed, the second missing; the completion selects one.pdf, the first row of the
# view. A click on the blank part of the view takes that selection away, and "打开" is clicked:
# the names typed are still the ones read, so the dialog's message refuses the list (the
# message is also titled Vellumcast) and the dialog stays open (the log below shows that nothing
# was added). The list is then typed anew over the whole text in the name box, which lies left
# of "打开".
first_selected() { dialog_selected 71; }
xdotool type --delay 10 '"one.pdf" nope.pdf'
poll 100 first_selected || fail "the completion did not select one.pdf"
xdotool mousemove $((DX + 300)) $((DY + 250)) click 1
poll 100 not first_selected || fail "a click on the blank part of the view left one.pdf selected"
shot 2-blank
xdotool mousemove $((DX + DWIDTH - 52)) $((DY + DHEIGHT - 53)) click 1
poll 100 count_main 3 || fail "打开 after the blank click brought no message"
shot 2-refused
xdotool key Return
poll 100 count_main 2 || fail "the message stayed open, or the dialog closed with it"
xdotool mousemove $((DX + 300)) $((DY + DHEIGHT - 53)) click 1
xdotool key ctrl+a
xdotool type --delay 10 '"one.pdf" "two.pdf" "zero.pdf"'
shot 2-dialog
xdotool key Return
poll 100 count_main 1 || fail "the file dialog stayed open"
poll 100 row_drawn $row3 || fail "the third row did not appear"
row_drawn $rowp || fail "the folder's row is empty"
row_drawn $row1 || fail "the first file's row is empty"
row_drawn $row2 || fail "the second file's row is empty"
shot 3-added

# The first row selected, then "编辑项目": the dialog names the first file.
click 275 $row1
poll 50 selected $probe $row1 || fail "a click did not select the first row"
selected $probe $row3 && fail "the third row stayed selected"
shot 4-selected
click 701 217
poll 100 has_title "设置 - " || fail "no dialog after 编辑项目"
edit=$(titled '设置 - ' | head -1)
title=$(xdotool getwindowname "$edit")
[ "$title" = "设置 - $docs/one.pdf" ] || fail "the item dialog is titled '$title'"
poll 50 focused "$edit" || fail "the item dialog has no focus"
shot 5-edit
xdotool key Escape
poll 100 not has_title "设置 - " || fail "Escape left the item dialog open"

# A right-click on a row: a popup menu at the pointer.
before=$(xdotool search --onlyvisible --class . 2>/dev/null | sort)
click 275 $row1 3
menu=
find_menu() {
  local w
  for w in $(xdotool search --onlyvisible --class . 2>/dev/null | sort | comm -13 <(echo "$before") -); do
    xwininfo -id "$w" | grep -q 'Override Redirect State: yes' || continue
    eval "$(xdotool getwindowgeometry --shell "$w" | sed 's/^/M/')"
    if [ "$MX" = $((X + 275)) ] && [ "$MY" = $((Y + row1)) ] && [ "$MWIDTH" -ge 100 ] && [ "$MHEIGHT" -ge 100 ]; then
      menu=$w
      return 0
    fi
  done
  return 1
}
poll 100 find_menu || fail "no menu at the pointer after a right-click"
shot 6-menu
xdotool key Escape
poll 100 not mapped "$menu" || fail "Escape left the menu open"

# A double-click on the second row selects it and hands its PDF to the opener.
opened() { [ -s "$T/opened" ]; }
xdotool mousemove $((X + 275)) $((Y + row2)) click --repeat 2 --delay 80 1
# A double-click torn apart by a busy machine is tried once more.
poll 50 opened || {
  echo "note: the double-click is tried again"
  xdotool click --repeat 2 --delay 80 1
  poll 50 opened
} || fail "nothing was handed to xdg-open"
poll 50 selected $probe $row2 || fail "the double-click did not select the second row"
selected $probe $row1 && fail "the first row stayed selected"
while read -r arg; do
  [ "$arg" = "$docs/two.pdf" ] || [ "$arg" = "file://$docs/two.pdf" ] || fail "xdg-open was given '$arg'"
done <"$T/opened"
shot 7-opened

# "转换": every page beside its PDF, each row logged as done.
day0=$(date +%Y_%m_%d)
click 701 372
log_done() {
  [ -d "$T/logs" ] || return 1
  [ "$(cat "$T"/logs/*.log 2>/dev/null | iconv -f GBK -t UTF-8 | tr -d '\r' | grep -c '^\[状态\]')" -ge 4 ]
}
poll 300 log_done || fail "the run logged no final status for every file"
day1=$(date +%Y_%m_%d)
poll 50 status_word $rowp && poll 50 status_word $row1 && poll 50 status_word $row2 && poll 50 status_word $row3 ||
  fail "the rows show no final status"
shot 8-done
logs=$(ls "$T/logs")
[ "$logs" = "$day0.log" ] || [ "$logs" = "$day1.log" ] || fail "log files: $logs"
got=$(iconv -f GBK -t UTF-8 "$T/logs/$logs" | tr -d '\r' | grep -E '^\[(输入|状态)\]' | paste -sd '|')
want="[输入]: $T/pick/top.pdf|[状态]: 完成|[输入]: $docs/one.pdf|[状态]: 完成|[输入]: $docs/two.pdf|[状态]: 完成"
want="$want|[输入]: $docs/zero.pdf|[状态]: 完成"
[ "$got" = "$want" ] || fail "the log says: $got"
for doc in one:2 two:3 zero:1; do
  name=${doc%:*}
  pages=${doc#*:}
  for p in $(seq "$pages"); do
    jpg=$docs/$name$(printf %04d "$p").jpg
    [ -f "$jpg" ] || fail "no $jpg"
    [ "$(djpeg -pnm "$jpg" | head -c 2)" = P6 ] || fail "$jpg does not decode as a colour JPEG"
  done
done
n=$(find "$docs" -name '*.jpg' | wc -l)
[ "$n" = 6 ] || fail "$n JPEG files for 6 pages: $(ls "$docs")"
[ "$(cd "$T/pick" && find . -name '*.jpg' | sort | paste -sd ' ')" = ./top0001.jpg ] ||
  fail "the folder's JPEG files: $(cd "$T/pick" && find . -name '*.jpg')"

# The close button.
click 743 11
poll 100 not kill -0 "$pid" 2>/dev/null || fail "the close button did not end the program"
wait "$pid" && rc=0 || rc=$?
pid=
[ "$rc" = 0 ] || fail "the program ended with $rc"
output=$(iconv -f GBK -t UTF-8 "$T/app/Settings.ini" | tr -d '\r' | sed -n 's/^output=//p')
[ "$output" = "$T/out/" ] || fail "the output folder chosen is '$output'"
echo "x11 file list: ok"
