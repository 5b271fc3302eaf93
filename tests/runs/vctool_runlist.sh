#!/usr/bin/env bash
# vctool run-list: the file-list run from the shell, its printed rows and its exit status.
set -uo pipefail
vctool=$1
source "$(dirname "$0")/../support/scratch_home.sh"

cd "$work"
gs -q -dSAFER -sDEVICE=pdfwrite -sPAPERSIZE=a4 -o a.pdf \
   -c '/Helvetica findfont 24 scalefont setfont 1 1 3 {72 720 moveto 3 string cvs show showpage} for'
cp a.pdf b.pdf
qpdf --encrypt upw opw 256 -- a.pdf enc.pdf
echo 'not a PDF' > bad.pdf
: > Settings.ini

out=$("$vctool" run-list --settings Settings.ini a.pdf) || fail "one good file exits 0"
[ "$out" = "完成	$work/a.pdf" ] || fail "row line: $out"
[ -f a0003.jpg ] || fail "written beside the PDF"

out=$("$vctool" run-list --settings Settings.ini a.pdf enc.pdf 2>/dev/null)
status=$?
[ "$status" = 1 ] || fail "a failed row exits 1, not $status"
[ "$(echo "$out" | cut -f1 | tr '\n' ' ')" = "完成 失败 " ] || fail "statuses: $out"

"$vctool" run-list --settings Settings.ini bad.pdf 2>/dev/null
status=$?
[ "$status" = 1 ] || fail "a file not added exits 1, not $status"

"$vctool" ini-set Settings.ini after 6 || fail "ini-set after"
out=$("$vctool" run-list --settings Settings.ini --target out --per-pdf a.pdf b.pdf) || fail "target run"
[ -f out/a/a0001.jpg ] && [ -f out/b/b0003.jpg ] || fail "folders per PDF"
echo "$out" | grep -qx "after: open $work/out/" || fail "after-run action with the target folder: $out"

out=$("$vctool" run-list --settings Settings.ini --target stopped --stop-after 4 a.pdf b.pdf)
status=$?
[ "$status" = 1 ] || fail "a stopped row exits 1, not $status"
[ "$(echo "$out" | cut -f1 | tr '\n' ' ')" = "完成 中止 " ] || fail "stop after 4 pages: $out"
echo "$out" | grep -q '^after:' && fail "no after-run action after a stop"
[ "$(ls stopped | tr '\n' ' ')" = "a0001.jpg a0002.jpg a0003.jpg b0001.jpg " ] || fail "stopped files: $(ls stopped)"

"$vctool" ini-set Settings.ini log 1 || fail "ini-set log"
"$vctool" run-list --settings Settings.ini --target logged a.pdf > /dev/null || fail "logged run"
log=$(ls ./*.log 2>/dev/null | head -1)
[ -n "$log" ] && iconv -f GBK -t UTF-8 "$log" | grep -q $'^\\[状态\\]: 完成\r$' || fail "log beside the settings file"

[ "$failures" = 0 ] && echo "all passed"
exit $((failures > 0))
