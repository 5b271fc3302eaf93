#!/usr/bin/env bash
# Runs that meet in one output folder, as separate processes: two at once never replace each
# other's pages, and a killed run leaves no temporary file behind (a later run removes stale
# ones, but never one that a live writer holds).
#   vctool_races.sh VCTOOL
set -u
vctool=$1
source "$(dirname "$0")/../support/scratch_home.sh"

cd "$work"
pages() {  # pages FILE N: N A4 pages, each with its number
  gs -q -dSAFER -sDEVICE=pdfwrite -sPAPERSIZE=a4 -o "$1" \
     -c "/Helvetica findfont 96 scalefont setfont 1 1 $2 {dup 100 mul 72 add 600 moveto 3 string cvs show showpage} for"
}
mkdir -p one two in
pages one/a.pdf 3
pages two/a.pdf 3
pages long.pdf 30
: > Settings.ini
parts() { find "$1" -name '.vc*.part' | wc -l; }

# Two runs of same-named documents into one folder at once, twenty times: two file-list
# runs, or a file-list run and a one-pass watched run. Each must keep all of its pages.
for round in $(seq 1 20); do
  out=$work/out$round
  mkdir -p "$out"
  if [ $((round % 2)) = 1 ]; then
    "$vctool" run-list --settings Settings.ini --target "$out" one/a.pdf > r1.txt &
  else
    cp one/a.pdf in/a.pdf
    touch -d '-1 min' in/a.pdf
    "$vctool" watch --settings Settings.ini --in in --out "$out" > r1.txt &
  fi
  first=$!
  # A watched pass waits 2 s after its scan before it converts.
  [ $((round % 2)) = 0 ] && sleep 1.9
  "$vctool" run-list --settings Settings.ini --target "$out" two/a.pdf > r2.txt
  wait "$first"
  got=$(ls "$out" | tr '\n' ' ')
  want="a0001(NEW001).jpg a0001.jpg a0002(NEW001).jpg a0002.jpg a0003(NEW001).jpg a0003.jpg "
  [ "$got" = "$want" ] || { fail "round $round: both runs' pages kept: $got"; break; }
  grep -q '^完成' r1.txt && grep -q '^完成' r2.txt || fail "round $round: both runs done"
  for f in "$out"/*.jpg; do djpeg "$f" > /dev/null 2>&1 || fail "round $round: $f is not a JPEG"; done
done

# A run killed with SIGKILL while it writes, again and again: no temporary file stays.
mkdir -p killed
for round in $(seq 1 20); do
  into=killed/$round
  mkdir -p "$into"
  "$vctool" run-list --settings Settings.ini --target "$into" long.pdf > /dev/null &
  pid=$!
  # Killed the moment a temporary file shows, or once some pages (more each round) are written.
  last=$(printf '%s/long%04d.jpg' "$into" $((round % 10 + 1)))
  while kill -0 "$pid" 2>/dev/null; do
    compgen -G "$into/.vc*.part" > /dev/null && break
    [ -e "$last" ] && break
  done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  [ "$(parts killed)" = 0 ] && continue
  fail "round $round: the killed run left $(parts killed) temporary files"
  break
done
# The same for a multipage file, which stays open for the whole document.
"$vctool" convert long.pdf --out killed/tif --type 6 --multipage > /dev/null &
pid=$!
for _ in $(seq 1 100); do [ -e killed/tif ] && break; sleep 0.01; done
sleep 1
kill -9 "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
[ "$(parts killed)" = 0 ] || fail "the killed multipage run left $(parts killed) temporary files"

# Stale temporaries of killed runs (made by a writer that could not use an unnamed file): the
# next run into the folder removes them, but not one that a live writer still holds locked,
# nor other files of similar names.
mkdir -p stale
printf 'x' > stale/.vc0badf00d.part
printf 'x' > stale/.vc0badbeef.part
printf 'x' > stale/.vc00000001.partial
printf 'x' > stale/vc0badf00d.part
touch -d '-1 hour' stale/.vc*
ops() { python3 "$(dirname "$0")/../support/fsops.py" "$@"; }
ops hold stale/.vc0badbeef.part -- sleep 60 > /dev/null 2>&1 &
holder=$!
for _ in $(seq 1 100); do [ "$(ops locked stale/.vc0badbeef.part)" = locked ] && break; sleep 0.01; done
"$vctool" run-list --settings Settings.ini --target stale one/a.pdf > /dev/null || fail "run after a killed one"
got=$(ls -A stale | tr '\n' ' ')
[ "$got" = ".vc00000001.partial .vc0badbeef.part a0001.jpg a0002.jpg a0003.jpg vc0badf00d.part " ] ||
  fail "stale temporaries: $got"
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null

# A watched source that is to be deleted goes only once its pages are on the disk: each page
# file is flushed before it takes its name (F, then L), its folder after it (F), the folders
# above once the document is done, and only then is the source removed (U). Without deleting
# nothing is flushed.
flushes() {  # flushes IN OUT [--delete]: the run's flushes, links and removals as letters
  strace -f -e trace=fsync,fdatasync,linkat,rename,renameat2,unlink,unlinkat -o trace.txt \
    "$vctool" watch --settings Settings.ini --in "$1" --out "$2" --doto "${@:3}" > /dev/null
  awk '/ (fsync|fdatasync)\(/ {printf "F"} / (linkat|rename|renameat2)\(.*\.jpg"/ {printf "L"} / unlink(at)?\(.*\.pdf"/ {printf "U"}' trace.txt
}
if strace -f -o /dev/null true 2>/dev/null; then
  mkdir -p din
  cp one/a.pdf din/a.pdf
  touch -d '-1 min' din/a.pdf
  got=$(flushes din dout/sub --delete)
  [[ $got =~ ^(FLF){3}F+U$ ]] || fail "pages on the disk before the source is deleted: $got"
  [ -e din/a.pdf ] && fail "the source was not deleted"
  cp one/a.pdf din/a.pdf
  touch -d '-1 min' din/a.pdf
  got=$(flushes din dout/kept)
  [ "$got" = LLL ] || fail "nothing flushed without deleting: $got"
else
  echo "strace cannot trace here: the order of flushes and removal is not checked"
fi

[ "$failures" = 0 ] && echo "all passed"
exit $((failures > 0))
