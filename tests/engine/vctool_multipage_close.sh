#!/usr/bin/env bash
# vctool convert of a multipage TIFF that cannot take its place (a folder at its name, no room
# for its last bytes): the close fails, vctool exits non-zero, nothing is left of the file and
# what stands at its name stays as it was. The tmpfs case needs root (else exit 77).
#   vctool_multipage_close.sh VCTOOL
set -u
vctool=$1
source "$(dirname "$0")/../support/scratch_home.sh"
trap 'umount "$work/small" 2>/dev/null; rm -rf "$work"' EXIT

cd "$work"
gs -q -dSAFER -sDEVICE=pdfwrite -sPAPERSIZE=a4 -o a.pdf \
  -c "/Helvetica findfont 96 scalefont setfont 1 1 3 {dup 100 mul 72 add 600 moveto 3 string cvs show showpage} for"
# Three uncompressed A4 pages at 72 DPI: 4.5 MB.
convert() {  # convert FOLDER: its exit status; what it printed in out.txt
  "$vctool" convert a.pdf --out "$1" --base r --multipage --type 6 --comp 0 --dpi 72 72 --pages 1,2,3 > out.txt
}
printed_close_failure() {
  [ "$(sed 1d out.txt)" = $'pages: 3\npage 1: 1\npage 2: 1\npage 3: 1\nclose: -7' ]
}

convert whole || fail "a multipage file with room: $(cat out.txt)"
size=$(stat -c %s whole/r.tif)

mkdir -p folder/r.tif
echo inside > folder/r.tif/inside
if convert folder; then fail "a folder at the name: exit status 0"; fi
printed_close_failure || fail "a folder at the name: $(cat out.txt)"
[ "$(ls -A folder)" = r.tif ] && [ "$(ls -A folder/r.tif)" = inside ] || fail "a folder at the name: $(ls -AR folder)"

# One 4 KiB block short of the file, and a block for the earlier file.
mkdir small
if mount -t tmpfs -o size=$((((size + 4095) / 4096) * 4096)) tmpfs small 2>/dev/null; then
  echo earlier > small/r.tif
  if convert small; then fail "no room: exit status 0"; fi
  printed_close_failure || fail "no room: $(cat out.txt)"
  [ "$(ls -A small)" = r.tif ] && [ "$(cat small/r.tif)" = earlier ] || fail "no room: $(ls -lA small)"
  umount small
else
  echo "mounting a tmpfs needs root: the case of no room is not checked"
  [ "$failures" = 0 ] && exit 77
fi

[ "$failures" = 0 ] && echo "all passed"
exit $((failures > 0))
