#!/usr/bin/env bash
# Pages of external types where every lock needs a descriptor opened for writing, as on NFS
# (which takes locks to its server as byte-range locks). The program's locks are
# open-file-description locks, which the kernel refuses here too on a descriptor opened
# read-only, so every lock of the run is checked as NFS would check it. Work folders take
# their lock, so external pages are written, and what killed calls left still goes (a held
# work folder stays).
#   external_nfs_locks.sh VCTOOL
set -u
vctool=$1
source "$(dirname "$0")/../support/scratch_home.sh"
export LC_ALL=C
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
ops() { python3 "$(dirname "$0")/../support/fsops.py" "$@"; }

cd "$work"
gs -q -dSAFER -sDEVICE=pdfwrite -sPAPERSIZE=a4 -o doc.pdf \
  -c "/Helvetica findfont 96 scalefont setfont 72 600 moveto (1) show showpage"
: > Settings.ini
psd() { [ "$(identify-im6.q16 -format '%m %wx%h\n' "$1" 2>/dev/null | head -1)" = "PSD 992x1403" ]; }

# What NFS refuses is refused here: a write lock on a descriptor opened read-only.
: > probe
python3 -c 'import fcntl, os, struct, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hhqqi4x", fcntl.F_WRLCK, 0, 0, 0, 0))' probe 2> /dev/null &&
  fail "a write lock on a descriptor opened read-only was given"

# External pages are written, and their calls leave nothing in the temporary folder.
"$vctool" convert doc.pdf --out out --type 21 --external --pages 1 --name p > out.txt ||
  fail "an external page: $(tr '\n' ' ' < out.txt)"
psd out/p.psd || fail "no PSD: $(ls -A out | tr '\n' ' ')"
[ -z "$(ls -A "$TMPDIR")" ] || fail "a call left: $(ls -A "$TMPDIR" | tr '\n' ' ')"

# A call killed once its work folder shows marked, and a run killed while its hidden file shows,
# leave them; once a minute old they go with the next external page and the next run into
# that folder. A work folder that a live call holds stays.
count() { find "$@" 2>/dev/null | wc -l; }
for what in "$TMPDIR -name .vcwork" "killed -name .*.part"; do
  read -r -a what <<< "$what"
  before=$(count "${what[@]}")
  "$vctool" convert doc.pdf --out killed --type 21 --external --dpi 300 300 > /dev/null &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do [ "$(count "${what[@]}")" -gt "$before" ] && break; done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
done
left=$(dirname "$(find "$TMPDIR" -path "$TMPDIR/quenmark??????/.vcwork" | head -1)")
[ "$left" != . ] && [ -n "$(find killed -name '.*.part')" ] ||
  fail "the killed calls left: $(find killed "$TMPDIR" -mindepth 1 | tr '\n' ' ')"
# A call killed between making its folder and marking it leaves it unmarked: it stays.
want=$(cd "$TMPDIR" && for dir in quenmark*; do [ ! -d "$dir" ] || [ -e "$dir/.vcwork" ] || echo "$dir"; done)
mkdir "$TMPDIR/quenmarkHeld01"
cp "$left/.vcwork" "$TMPDIR/quenmarkHeld01/"
find "$TMPDIR" killed -mindepth 1 -maxdepth 1 -exec touch -h -d '-2 min' {} +
ops hold "$TMPDIR/quenmarkHeld01/.vcwork" -- sleep 60 > /dev/null 2>&1 &
holder=$!
for _ in $(seq 1 100); do [ "$(ops locked "$TMPDIR/quenmarkHeld01/.vcwork")" = locked ] && break; sleep 0.01; done
"$vctool" convert doc.pdf --out after --type 21 --external --pages 1 --name p > /dev/null ||
  fail "an external page after the killed ones"
psd after/p.psd || fail "no PSD after the killed ones"
"$vctool" run-list --settings Settings.ini --target killed doc.pdf > /dev/null || fail "a run after the killed ones"
got=$(ls -A "$TMPDIR" | tr '\n' ' ')
want=$(printf '%s\n' $want quenmarkHeld01 | sort | tr '\n' ' ')
[ "$got" = "$want" ] || fail "the temporary folder after the sweep: $got"
got=$(ls -A killed | grep -vx "doc00001.psd" | tr '\n' ' ')  # a page finished before its kill may stay
[ "$got" = "doc0001.jpg " ] || fail "the output folder after the sweep: $got"
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null

[ "$failures" = 0 ] && echo "all passed"
exit $((failures > 0))
