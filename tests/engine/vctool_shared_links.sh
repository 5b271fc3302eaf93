#!/usr/bin/env bash
# vctool convert (which replaces what is at a page's name) never writes through another user's
# link, in whatever folder: his link takes the name, the page lands at "(NEW001)" beside it and
# the file the link names stays. Links of its own user (root) are followed. The same holds for a
# link to a folder on the way to the page: another user's fails the page, also where he swaps a
# folder of his own for it, and nothing is written in the folder it names. Needs root and user
# nobody (else exit 77).
#   vctool_shared_links.sh VCTOOL
set -u
vctool=$1
source "$(dirname "$0")/../support/scratch_home.sh"
if [ "$(id -u)" != 0 ] || ! id nobody > /dev/null 2>&1; then
  echo "links of another user need root and user nobody"
  exit 77
fi

cd "$work"
gs -q -dSAFER -sDEVICE=pdfwrite -sPAPERSIZE=a4 -o a.pdf -c "/Helvetica findfont 96 scalefont setfont 72 600 moveto (1) show showpage"
mkdir -m 700 private

# case FOLDER-MODE LINK-OWNER followed|beside
case_() {
  local dir="$work/case$1" mode=$2 owner=$3 expect=$4
  mkdir "$dir"
  chmod "$mode" "$dir"
  echo secret > private/secret$1.jpg
  chmod 600 private/secret$1.jpg
  ln -s "$work/private/secret$1.jpg" "$dir/a00001.jpg"
  chown -h "$owner" "$dir/a00001.jpg"
  "$vctool" convert a.pdf --out "$dir" --type 3 --pages 1 > out.txt || fail "case $1: $(cat out.txt)"
  [ -L "$dir/a00001.jpg" ] || fail "case $1: the link went"
  if [ "$expect" = followed ]; then
    djpeg private/secret$1.jpg > /dev/null 2>&1 || fail "case $1: the link was not followed"
    [ "$(ls -A "$dir")" = a00001.jpg ] || fail "case $1: $(ls -A "$dir")"
  else
    [ "$(cat private/secret$1.jpg)" = secret ] || fail "case $1: written through the link"
    [ "$(stat -c %a private/secret$1.jpg)" = 600 ] || fail "case $1: the file the link names changed its mode"
    djpeg "$dir/a00001(NEW001).jpg" > /dev/null 2>&1 || fail "case $1: no page beside the link: $(ls -A "$dir")"
  fi
}
case_ 1 1777 nobody beside    # another user's link in a shared sticky folder
case_ 2 1777 root followed    # this user's link there
case_ 3 755 nobody beside     # another user's link in an ordinary folder

# A folder link on the way: out/shared/link/ where link is a link to a folder of root's.
# folder-link CASE FOLDER-MODE LINK-OWNER written|refused
folder_link() {
  local shared="$work/shared$1" mode=$2 owner=$3 expect=$4 target="$work/private/folder$1"
  mkdir -p "$shared" "$target"
  chmod "$mode" "$shared"
  ln -s "$target" "$shared/link"
  chown -h "$owner" "$shared/link"
  if [ "$expect" = written ]; then
    "$vctool" convert a.pdf --out "$shared/link/" --type 3 --pages 1 > out.txt || fail "folder link $1: $(cat out.txt)"
    djpeg "$target/a00001.jpg" > /dev/null 2>&1 || fail "folder link $1: no page: $(ls -A "$target")"
  else
    if "$vctool" convert a.pdf --out "$shared/link/" --type 3 --pages 1 > out.txt; then
      fail "folder link $1: exit status 0"
    fi
    [ "$(sed -n 3p out.txt)" = "page 1: -7" ] || fail "folder link $1: printed $(cat out.txt)"
    [ -z "$(ls -A "$target")" ] || fail "folder link $1: written: $(ls -A "$target")"
  fi
}
folder_link 1 1777 nobody refused   # another user's link in a shared sticky folder
folder_link 2 1777 root written     # this user's link there
folder_link 3 755 nobody refused    # another user's link in an ordinary folder

# A folder of nobody's on the way that he swaps for a link to a folder of root's once the run
# has made it: the page fails and nothing lands in root's folder.
mkdir -p "$work/nobodys" "$work/private/swapped"
chown nobody "$work/nobodys"
chmod 755 "$work"
"$vctool" convert a.pdf --out "$work/nobodys/out/" --type 3 --pages 1 > out.txt || fail "swap: before: $(cat out.txt)"
rm -rf "$work/nobodys/out"
setpriv --reuid nobody --regid nogroup --clear-groups ln -s "$work/private/swapped" "$work/nobodys/out" ||
  fail "swap: nobody could not make his link"
if "$vctool" convert a.pdf --out "$work/nobodys/out/" --type 3 --pages 1 > out.txt; then
  fail "swap: exit status 0"
fi
[ -z "$(ls -A "$work/private/swapped")" ] || fail "swap: written into root's folder: $(ls -A "$work/private/swapped")"

[ "$failures" = 0 ] && echo "all passed"
exit $((failures > 0))
