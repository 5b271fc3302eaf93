#!/usr/bin/env bash
# vctool watch from the shell: what it prints, its exit status, and the folders it leaves.
#   vctool_watch.sh VCTOOL FIXTURES
set -uo pipefail
vctool=$1 fixtures=$2
source "$(dirname "$0")/../support/scratch_home.sh"

# The settings file as the program writes it: code page 936, CRLF.
ini=$work/Settings.ini
printf '[设置]\r\nlog=1\r\nlogpath=%s/log\r\nafter=6\r\n' "$work" | iconv -f UTF-8 -t GBK > "$ini"

in=$work/in out=$work/out
mkdir -p "$in/sub" "$out"
cp "$fixtures/same_size.pdf" "$in/a.pdf"
cp "$fixtures/basic.pdf" "$in/sub/b.PDF"
cp "$fixtures/notpdf.pdf" "$in/bad.pdf"
touch -d '-1 min' "$in/a.pdf" "$in/sub/b.PDF" "$in/bad.pdf"

# Three passes at an interval: each file converted once, a failed one filed into "_failed" by
# the next pass, and it makes the exit status 1.
got=$("$vctool" watch --settings "$ini" --in "$in" --out "$out" --subdir --keepsub --interval 0 --passes 3)
status=$?
[ "$status" = 1 ] || fail "interval run exit $status, want 1"
want="完成 $in/a.pdf -> $in/_converted/a.pdf
失败 $in/bad.pdf -> left
完成 $in/sub/b.PDF -> $in/sub/_converted/b.pdf
失败 $in/bad.pdf -> $in/_failed/bad.pdf
当前: 请添加更多支持文件到文件夹！"
[ "$got" = "$want" ] || fail "interval run printed:
$got"
for f in a0001.jpg a0002.jpg a0003.jpg sub/b0001.jpg; do
  djpeg "$out/$f" > /dev/null 2>&1 || fail "$f is not a JPEG"
done
[ "$(iconv -f GBK -t UTF-8 "$work"/log/*.log | grep -c '^\[输入\]')" = 3 ] || fail "log: $(iconv -f GBK -t UTF-8 "$work"/log/*.log)"

# One pass with delete: the converted source goes, exit 0, the after-run action with the
# output root (reported, never performed).
cp "$fixtures/basic.pdf" "$in/c.pdf"
touch -d '-1 min' "$in/c.pdf"
got=$("$vctool" watch --settings "$ini" --in "$in" --out "$out/" --delete)
status=$?
[ "$status" = 0 ] || fail "one pass exit $status"
[ "$got" = "完成 $in/c.pdf -> deleted
after: 6 $out/" ] || fail "one pass printed:
$got"
[ -e "$in/c.pdf" ] && fail "c.pdf not deleted"
djpeg "$out/c0001.jpg" > /dev/null 2>&1 || fail "c0001.jpg is not a JPEG"

# A file copied in slowly by a client that puts its modification time an hour back after every
# write (as some SMB clients do) is taken only once it is whole.
slow() {  # slow FILE: the fixture written into FILE in eight pieces 0.3 s apart
  local size piece
  size=$(stat -c %s "$fixtures/same_size.pdf")
  piece=$(((size + 7) / 8))
  printf '%%PDF-1.' > "$1"
  touch -d '-1 hour' "$1"
  (for i in 0 1 2 3 4 5 6 7; do
    sleep 0.3
    tail -c +$((i * piece + 8)) "$fixtures/same_size.pdf" | head -c "$piece" >> "$1"
    touch -d '-1 hour' "$1"
  done) &
}
rm -rf "$in" && mkdir -p "$in"
slow "$in/d.pdf"
writer=$!
got=$("$vctool" watch --settings "$ini" --in "$in" --out "$out/slow")
status=$?
wait "$writer"
[ "$status" = 0 ] || fail "slow copy: exit $status"
[ "$got" = "完成 $in/d.pdf -> left
after: 6 $out/slow/" ] || fail "slow copy printed:
$got"
cmp -s "$in/d.pdf" "$fixtures/same_size.pdf" || fail "slow copy: the writer did not finish"
[ "$(ls "$out/slow")" = "d0001.jpg
d0002.jpg
d0003.jpg" ] || fail "slow copy: pages $(ls "$out/slow")"

"$vctool" watch --settings "$ini" --in "$in" > /dev/null 2>&1
[ $? = 2 ] || fail "missing --out is not a usage error"

[ "$failures" = 0 ] && echo "vctool watch: all checks passed"
exit $((failures > 0))
