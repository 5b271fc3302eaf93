#!/usr/bin/env bash
# vctool run-list and vctool watch --delete under the overwrite policy, into folders whose names
# ignore case (vcfuse --ignore-case, exFAT through exfat-fuse): a page whose name differs only
# in case from a page of the same run takes a "(NEW001)" name instead of replacing it, so no
# source that is deleted loses its pages. Where names keep case they are files of their own.
# Needs root and /dev/fuse (else exit 77); exFAT is skipped with its reason where the machine
# has no loop device.
#   vctool_own_pages.sh VCTOOL VCFUSE FIXTURES
set -u
vctool=$1 fixtures=$3
VCFUSE=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/scratch_home.sh"
source "$here/../support/fsfixture.sh"
fs_require fuse

cd "$work"
printf '[设置]\r\nexists=1\r\n' | iconv -f UTF-8 -t GBK > Settings.ini
mkdir -p x y
cp "$fixtures/same_size.pdf" x/A.pdf
cp "$fixtures/same_size.pdf" y/a.pdf

# case_ NAME FOLDER PAGES: x/A.pdf and y/a.pdf (three pages each) through run-list into
# FOLDER/list, then A.pdf and a.pdf of a folder that keeps case through one watched pass with
# --delete into FOLDER/watch; each leaves PAGES.
case_() {
  local name=$1 folder=$2 pages=$3 in=$work/in-$1 got
  mkdir -p "$folder/list" "$folder/watch" "$in"
  got=$("$vctool" run-list --settings Settings.ini --target "$folder/list" x/A.pdf y/a.pdf) || fail "$name: run-list: $got"
  [ "$got" = "完成	$work/x/A.pdf
完成	$work/y/a.pdf" ] || fail "$name: run-list printed: $got"
  [ "$(LC_ALL=C ls "$folder/list" | tr '\n' ' ')" = "$pages" ] || fail "$name: run-list pages: $(ls "$folder/list")"

  cp "$fixtures/same_size.pdf" "$in/A.pdf"
  cp "$fixtures/same_size.pdf" "$in/a.pdf"
  touch -d '-1 min' "$in/A.pdf" "$in/a.pdf"
  got=$("$vctool" watch --settings Settings.ini --in "$in" --out "$folder/watch" --delete) || fail "$name: watch: $got"
  [ "$got" = "完成 $in/A.pdf -> deleted
完成 $in/a.pdf -> deleted" ] || fail "$name: watch printed: $got"
  [ -z "$(ls -A "$in")" ] || fail "$name: sources left: $(ls -A "$in")"
  [ "$(LC_ALL=C ls "$folder/watch" | tr '\n' ' ')" = "$pages" ] || fail "$name: watch pages: $(ls "$folder/watch")"
  local page
  for page in $pages; do
    djpeg "$folder/watch/$page" > /dev/null 2>&1 || fail "$name: $page is not a JPEG"
  done
}

kept="A0001.jpg A0002.jpg A0003.jpg a0001(NEW001).jpg a0002(NEW001).jpg a0003(NEW001).jpg "
mkdir backing vcfuse
vcfuse_mount backing vcfuse --ignore-case
case_ vcfuse "$work/vcfuse" "$kept"

mkdir plain
case_ plain "$work/plain" "A0001.jpg A0002.jpg A0003.jpg a0001.jpg a0002.jpg a0003.jpg "

exfat=checked
if fs_can exfat; then
  mkdir exfat
  exfat_mount exfat
  case_ exfat "$work/exfat" "$kept"
else
  exfat="not checked: $fs_reason"
  echo "exFAT $exfat"
fi

[ "$failures" = 0 ] || exit 1
[ "$exfat" = checked ] || exit 77
echo "all passed"
