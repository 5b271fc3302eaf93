#!/usr/bin/env bash
# Watched runs with "delete source" killed (kill -9) at random moments while they convert and
# delete, on a plain folder and on exFAT and FAT through FUSE, then a run to the end: no source is
# gone without all of its pages, every page there is a whole JPEG, and fsck finds the exFAT and
# FAT file systems whole. What a killed run leaves in a private folder (.vc*.part) may stay until
# a later run finds it.
# exFAT and FAT need root and /dev/fuse (exFAT a loop device too); without them only the plain
# folder is tried.
#   vctool_kill.sh VCTOOL FIXTURES
set -u
vctool=$(realpath "$1") fixtures=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/scratch_home.sh"
source "$here/../support/fsfixture.sh"

cd "$work"
printf '[设置]\r\n' | iconv -f UTF-8 -t GBK > Settings.ini
# Pages of text: a pass over a few such documents takes seconds.
doc() {  # doc FILE PAGES
  gs -q -dSAFER -sDEVICE=pdfwrite -sPAPERSIZE=a4 -o "$1" \
    -c "/Helvetica findfont 96 scalefont setfont 1 1 $2 {dup 100 mul 72 add 600 moveto 3 string cvs show showpage} for"
}
doc doc8.pdf 8
doc doc3.pdf 3

# attack ROOT PAGES ROUNDS PER-ROUND [BROKEN]: sources of PAGES pages put into ROOT/in a few at
# a time, each batch watched with pages into ROOT/out by a run killed a little later each round,
# then one run to the end. Prints what it finds wrong; a page that is not whole is reported as
# BROKEN says ("FAIL" unless given).
attack() {
  local root=$1 pages=$2 rounds=$3 each=$4 broken=${5:-FAIL} round name k page delay i
  local names=()
  mkdir -p "$root/in" "$root/out"
  # A pass waits 2 s for the files it sees first, then converts them (a few seconds): the
  # kills land from the first page to the last deletion.
  for round in $(seq "$rounds"); do
    for i in $(seq "$each"); do
      name=r${round}n$i
      cp "doc$pages.pdf" "$root/in/$name.pdf" || exit 1
      touch -d '-1 min' "$root/in/$name.pdf"
      names+=("$name")
    done
    "$vctool" watch --settings Settings.ini --in "$root/in" --out "$root/out" --delete > /dev/null 2>&1 &
    delay=$(printf '2.%d' $((round * 15 + RANDOM % 15)))
    sleep "$delay"
    kill -9 $! 2> /dev/null
    wait $! 2> /dev/null
  done
  "$vctool" watch --settings Settings.ini --in "$root/in" --out "$root/out" --delete > /dev/null 2>&1

  for name in "${names[@]}"; do
    # Still there, or left by a killed run in a private folder: nothing to check.
    compgen -G "$root/in/$name*.pdf" > /dev/null && continue
    compgen -G "$root/in/.vc*.part/$name.pdf" > /dev/null && continue
    for k in $(seq "$pages"); do
      page=$(compgen -G "$root/out/${name}000$k*.jpg" | head -1)
      [ -n "$page" ] || echo "FAIL: $root: $name.pdf is gone without page $k"
    done
  done
  for page in "$root"/out/*.jpg; do
    [ -e "$page" ] || continue
    djpeg "$page" > /dev/null 2>&1 && continue
    echo "$broken: $root: $page is not a whole JPEG ($(stat -c %s "$page") bytes)"
  done
}

# The stores at once, each into a report of its own.
mkdir plain
attack "$work/plain" 8 6 3 > plain.txt &
if fs_can exfat; then
  mkdir exfat
  exfat_mount "$work/exfat" 64
  attack "$work/exfat" 8 6 3 > exfat.txt &
else
  echo "exFAT not tried: $fs_reason"
fi
# fusefat writes slowly: fewer and shorter documents. Once in some twenty runs it was seen to
# leave empty pages (fusefat loses the clusters of files in other cases too): there only what
# is lost, and a broken file system, fail.
if fs_can fat; then
  mkdir fat
  fat_mount "$work/fat" 64
  attack "$work/fat" 3 5 2 NOTE > fat.txt &
else
  echo "FAT not tried: $fs_reason"
fi
wait
for store in exfat fat; do
  [ -d "$store" ] && ! fs_check "$work/$store" && echo "FAIL: $store: fsck finds the file system broken" >> "$store.txt"
done
cat ./*.txt
grep -q FAIL ./*.txt && exit 1
echo "ok"
