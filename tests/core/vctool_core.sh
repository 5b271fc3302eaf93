#!/usr/bin/env bash
# The application core from the shell: page ranges, name patterns, the settings file, the
# protected password and the job loaders, through vctool.
set -uo pipefail
vctool=$1
source "$(dirname "$0")/../support/scratch_home.sh"

# vctool with its exit status checked, also where only its output is compared: a refusal or a
# sanitizer's report at exit fails the script. Marks a file, so that it counts inside $(...).
vt() {
  local rc=0
  "$vctool" "$@" || rc=$?
  if [ "$rc" != 0 ]; then
    echo "FAIL: vctool $* exited $rc" >&2
    echo "$*" >>"$work/vctool-failed"
  fi
  return "$rc"
}

# range SEL TEXT COUNT -> expected pages (space-separated) or "fails" (exit status 1)
check_range() {
  local sel=$1 text=$2 count=$3 expected=$4 got rc=0
  got=$("$vctool" range "$sel" "$text" "$count" | tr '\n' ' ' | sed 's/ $//'; exit "${PIPESTATUS[0]}") || rc=$?
  case $rc in
    0) ;;
    1) got=fails ;;
    *) got="exit status $rc" ;;
  esac
  [ "$got" = "$expected" ] || fail "range $sel '$text' $count: got '$got', want '$expected'"
}
check_range 5 '1,3,5-7' 10 '1 3 5 6 7'
check_range 5 ' 2 , 4 ' 10 '2 4'
check_range 5 ',2,' 10 '2'
check_range 5 '3,3' 10 '3 3'
check_range 5 '5-3' 10 ''
check_range 5 '2-1,4' 10 '4'
check_range 5 '12-15' 10 '10'
check_range 5 '-12' 10 '1 2 3 4 5 6 7 8 9 10'
check_range 5 '0-0' 10 '1'
check_range 5 '4294967297' 10 '10'
for bad in '1 2' '1-2-3' '-' 'a' '1,x' '1;2' $'1\t2' ''; do check_range 5 "$bad" 10 fails; done
check_range 5 '5' 0 '1'
check_range 5 '5-' 0 ''
check_range 5 '2-4' 0 '1'
check_range 5 '5' -4 fails
check_range 5 '2-4' -4 '1'
check_range 3 '' 0 '1'
check_range 4 '' 0 '0'
check_range 1 '' 1 ''
check_range 2 '' 1 '1'
check_range 9 '' 5 ''

# pattern SOURCE PATTERN COUNTER N
: > "$work/report.pdf"
: > "$work/a#b.pdf"
head -c 2048 /dev/zero > "$work/k.pdf"
check_pattern() {
  local got
  got=$(vt pattern "$1" "$2" "$3" "$4" | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$5" ] || fail "pattern '$2' $3: got '$got', want '$5'"
}
check_pattern "$work/report.pdf" '' 0 3 'report0000 report0001 report0002'
check_pattern "$work/report.pdf" 'img_##' 98 3 'img_98 img_99 img_100'
check_pattern "$work/report.pdf" 'a#b##' 5 1 'a5b05'
check_pattern "$work/report.pdf" '###' -5 1 '-05'
check_pattern "$work/a#b.pdf" '$F##' 5 1 'a5b05'
check_pattern "$work/report.pdf" '$N|$O' 0 1 'report.pdf|.pdf'
check_pattern "$work/k.pdf" '$S $K' 0 1 '2048 2KB'
check_pattern "$work/report.pdf" '$Y' 0 1 "$(date -u +%Y)"

# the settings file
ini=$work/Settings.ini
vt ini-set "$ini" pattern '$F_##' || fail "ini-set"
[ "$(head -c 6 "$ini" | od -An -tx1 | tr -d ' \n')" = "5bc9e8d6c35d" ] || fail "section bytes"
[ "$(vt ini-get "$ini" PATTERN)" = '$F_##' ] || fail "ini-get ignores case"
[ "$(vt ini-get "$ini" sizetype)" = 'A4' ] || fail "table default"
[ "$(vt ini-get "$ini" nokey fallback)" = 'fallback' ] || fail "given default"
vt ini-set "$ini" output '/home/用户/输出/'
[ "$(vt ini-get "$ini" output)" = '/home/用户/输出/' ] || fail "GBK round trip"
grep -q '^output=/home/用户/输出/'$'\r''$' <<<"$(iconv -f GBK -t UTF-8 "$ini")" || fail "stored in code page 936 with CRLF"

# a hand-edited file keeps its other lines byte for byte
printf '; mine\r\n[\xc9\xe8\xd6\xc3]\r\n  counter = 12ab \r\ntype=7\nlog = 1\r\n[x]\r\nk=v' > "$ini"
cp "$ini" "$work/before"
vt ini-set "$ini" log 0
printf '; mine\r\n[\xc9\xe8\xd6\xc3]\r\n  counter = 12ab \r\ntype=7\nlog=0\r\n[x]\r\nk=v' | cmp -s - "$ini" || fail "hand-edited lines kept"

# the job loaders
job() { vt load-job "$ini" "$@" | grep "^$field=" | cut -d= -f2-; }
field=counter; [ "$(job 2)" = 12 ] || fail "counter 12ab"
field=type; [ "$(job 2)" = 0 ] && [ "$(job 5)" = 0 ] && [ "$(job 99)" = 7 ] || fail "type by edition"
: > "$work/empty.ini"
ini=$work/empty.ini
expected2="path= pageCount=0 processed=0 rename=0 pattern=\$F#### counter=0 password= selPages=0 pagecustom= sizetype=A4 scolor=高彩 (24位) sizecustom=0 width=594 height=842 rotate=0 xdpi=120 ydpi=120 type=0 color=0 jpg_pos=75 compression=2 tif_pos=75 multpage=0 cmyk=0"
got=$(vt load-job "$ini" 2 | tr '\n' ' ' | sed 's/ $//')
[ "$got" = "$expected2" ] || fail "edition 2 defaults: $got"
got=$(vt load-job "$ini" 99 | tr '\n' ' ' | sed 's/ $//')
[ "$got" = "${expected2/type=0/type=5}" ] || fail "edition 99 defaults: $got"
vt ini-set "$ini" cmyk 1
field=cmyk; [ "$(job 2 list)" = 0 ] && [ "$(job 2 watch)" = 1 ] || fail "cmyk for the watched folder only"

# the protected password
vt set-password "$ini" 'open sesame'
grep -q '^password=VC1:' "$ini" || fail "protected form"
grep -q 'sesame' "$ini" && fail "password stored in the clear"
[ "$(vt get-password "$ini")" = 'open sesame' ] || fail "password round trip"
[ "$(stat -c %a "$XDG_DATA_HOME/Vellumcast/key")" = 600 ] || fail "key file mode"
field=password; [ "$(job 2)" = 'open sesame' ] || fail "loader reads the password"
got=$(XDG_DATA_HOME=$work/other vt get-password "$ini")
[ -z "$got" ] || fail "another key decrypts: '$got'"
vt ini-set "$ini" password 'plain'
[ "$(vt get-password "$ini")" = 'plain' ] || fail "plain value is the password"
[ -e "$HOME/.local" ] && fail "touched the home folder"

[ -e "$work/vctool-failed" ] && failures=$((failures + $(wc -l <"$work/vctool-failed")))
[ "$failures" -eq 0 ] && echo "all core shell checks passed"
exit $((failures > 0))
