#!/usr/bin/env bash
# vctool convert (which replaces what is at a page's name) never writes through a link that the
# kernel would not let it follow: in a sticky folder that anyone may write to, a link of
# another user takes the name, the page lands at "(NEW001)" beside it and the file the link
# names stays. Links of its own user there, and links in other folders, are followed. Needs
# root and user nobody (else exit 77).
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
case_ 3 755 nobody followed   # another user's link in an ordinary folder

[ "$failures" = 0 ] && echo "all passed"
exit $((failures > 0))
