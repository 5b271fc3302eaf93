#!/usr/bin/env bash
# Pages of external types written by processes at once, and killed while they are written:
# each takes its name as every other page does, and what a killed one leaves goes with the
# next call, but nothing that another user or a live writer holds.
#   external_races.sh VCTOOL
set -u
vctool=$1
source "$(dirname "$0")/../support/scratch_home.sh"
export LC_ALL=C
# The processes under test keep their temporary files here.
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"

cd "$work"
gs -q -dSAFER -sDEVICE=pdfwrite -sPAPERSIZE=a4 -o doc.pdf \
  -c "/Helvetica findfont 96 scalefont setfont 72 600 moveto (1) show showpage"
: > Settings.ini
convert() {  # convert OUT ARGS...: page 1 of doc.pdf into OUT, as the external type PSD
  local out=$1
  shift
  "$vctool" convert doc.pdf --out "$out" --type 21 --external --pages 1 "$@"
}
psd() { [ "$(identify-im6.q16 -format '%m %wx%h\n' "$1" 2>/dev/null | head -1)" = "PSD 992x1403" ]; }

# Three writers of one name at once, none replacing anything: three files, all of them
# whole, and every writer says so. Half of the rounds start with a file at the name.
for round in $(seq 1 8); do
  out=$work/race$round
  mkdir -p "$out"
  want="p(NEW001).psd p(NEW002).psd p.psd "
  if [ $((round % 2)) = 0 ]; then
    printf 'earlier' > "$out/p.psd"
    want="p(NEW001).psd p(NEW002).psd p(NEW003).psd p.psd "
  fi
  pids=()
  for k in 1 2 3; do
    convert "$out" --name p --keep-existing > "race$k.txt" &
    pids+=($!)
  done
  for k in 1 2 3; do wait "${pids[k - 1]}" || fail "round $round: writer $k: $(tr '\n' ' ' < "race$k.txt")"; done
  got=$(ls -A "$out" | tr '\n' ' ')
  [ "$got" = "$want" ] || { fail "round $round: three pages kept: $got"; continue; }
  for f in "$out"/p\(NEW*; do psd "$f" || fail "round $round: $f is no PSD"; done
  if [ $((round % 2)) = 0 ]; then
    [ "$(cat "$out/p.psd")" = earlier ] || fail "round $round: the earlier file changed"
  else
    psd "$out/p.psd" || fail "round $round: p.psd is no PSD"
  fi
done

# A page written over a file replaces it with a new file of the same permissions; nothing
# else stays in the folder.
mkdir -p over
printf 'earlier' > over/p.psd
chmod 640 over/p.psd
before=$(stat -c %i over/p.psd)
convert over --name p > /dev/null || fail "overwrite"
psd over/p.psd || fail "overwrite: no PSD"
[ "$(stat -c '%a' over/p.psd)" = 640 ] || fail "overwrite: mode $(stat -c %a over/p.psd)"
[ "$(stat -c %i over/p.psd)" != "$before" ] || fail "overwrite: written into the earlier file"
[ "$(ls -A over)" = p.psd ] || fail "overwrite left: $(ls -A over | tr '\n' ' ')"
[ -z "$(ls -A "$TMPDIR")" ] || fail "calls that ended left: $(ls -A "$TMPDIR" | tr '\n' ' ')"

# Calls killed while they convert: at the moment the engine's temporary file shows beside the
# page, when its work folder shows marked, and when ImageMagick's pixel cache shows (small
# memory limits send the cache to the disk). What they leave goes, once it is a minute old,
# with the next run into the folder and the next external page.
mkdir -p killed
count() { find "$@" 2>/dev/null | wc -l; }
for round in 1 2 3; do
  case $round in
    1) what=(killed -name '.*.part') ;;
    2) what=("$TMPDIR" -name .vcwork) ;;
    3) what=("$TMPDIR" -name 'magick-*') ;;
  esac
  before=$(count "${what[@]}")
  MAGICK_MEMORY_LIMIT=1MiB MAGICK_MAP_LIMIT=1MiB "$vctool" convert doc.pdf --out killed --type 21 --external \
    --dpi 300 300 > /dev/null &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do [ "$(count "${what[@]}")" -gt "$before" ] && break; done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
done
left=$(dirname "$(find "$TMPDIR" -path "$TMPDIR/quenmark??????/.vcwork" | head -1)")
[ -n "$(find killed -name '.*.part')" ] && [ "$left" != . ] && [ -n "$(find "$TMPDIR" -name 'magick-*')" ] ||
  fail "the killed calls left: $(find killed "$TMPDIR" -mindepth 1 | tr '\n' ' ')"

# A work folder goes only when it carries its mark (".vcwork", a file of the folder's user
# that a live call holds locked): everything else stays. Marked look-alikes copy the mark of
# one that a killed call left. One more left-behind folder holds links out of it, a hard link
# and a folder; what they name stays.
mark() { mkdir -p "$1" && cp "$left/.vcwork" "$1/"; }
keep=()
stays() { keep+=("$1"); }
# A call killed between making its folder and marking it leaves it unmarked.
for dir in "$TMPDIR"/quenmark*; do [ ! -d "$dir" ] || [ -e "$dir/.vcwork" ] || stays "$(basename "$dir")"; done
stays quenmarkPhotos  # a user's folder of that name shape
mkdir "$TMPDIR/quenmarkPhotos"
echo photo > "$TMPDIR/quenmarkPhotos/beach.jpg"
stays quenmarkNoMk01  # a work folder's shape and contents without the mark
cp -r "$left" "$TMPDIR/quenmarkNoMk01"
rm "$TMPDIR/quenmarkNoMk01/.vcwork"
tif=$(ls -A "$TMPDIR/quenmarkNoMk01")
stays quenmarkLink12  # a link to a marked folder
mark "$work/marked"
ln -s "$work/marked" "$TMPDIR/quenmarkLink12"
stays quenmarkMkLink  # the mark a link to a mark
mkdir "$TMPDIR/quenmarkMkLink"
ln -s "$work/marked/.vcwork" "$TMPDIR/quenmarkMkLink/.vcwork"
stays quenmarkMkDir0  # the mark a folder
mkdir -p "$TMPDIR/quenmarkMkDir0/.vcwork"
stays quenmarkLocked  # held by live calls
stays quenmark5-Lockd
mark "$TMPDIR/quenmarkLocked"
mark "$TMPDIR/quenmark5-Lockd"
stays quenmarkYoung1  # made just now
mark "$TMPDIR/quenmarkYoung1"
stays quenmarkFile12  # a file
: > "$TMPDIR/quenmarkFile12"
for name in quenmarkShort quenmarkLonger1 quenmark5-Short xquenmarkAbc123; do  # other names
  stays $name
  mark "$TMPDIR/$name"
done
stays magick-AbCdEfGhIjKlMnOpQrStUvWxYz012345  # ImageMagick's own outside a work folder
: > "$TMPDIR/magick-AbCdEfGhIjKlMnOpQrStUvWxYz012345"
if [ "$(id -u)" = 0 ] && id nobody > /dev/null 2>&1; then
  stays quenmarkOthers  # another user's
  stays quenmark5-Other
  stays quenmarkTheirs  # a folder of ours with another user's mark
  mark "$TMPDIR/quenmarkOthers"
  mark "$TMPDIR/quenmark5-Other"
  mark "$TMPDIR/quenmarkTheirs"
  chown -R nobody "$TMPDIR"/{quenmarkOthers,quenmark5-Other} "$TMPDIR/quenmarkTheirs/.vcwork"
else
  echo "not root: folders of another user are not checked"
fi
mkdir -p outside/folder
echo kept > outside/file.txt
echo kept > outside/folder/inner.txt
echo kept > outside/hard.txt
cp -r "$left" "$TMPDIR/quenmarkLinks1"
mkdir -p "$TMPDIR/quenmarkLinks1/sub/deeper"
ln -s "$work/outside/file.txt" "$TMPDIR/quenmarkLinks1/file"
ln -s "$work/outside/folder" "$TMPDIR/quenmarkLinks1/folder"
ln -s "$work/outside" "$TMPDIR/quenmarkLinks1/sub/deeper/up"
ln "$work/outside/hard.txt" "$TMPDIR/quenmarkLinks1/sub/hard"
echo cache > "$TMPDIR/quenmarkLinks1/sub/deeper/cache"
find "$TMPDIR" killed -mindepth 1 -maxdepth 1 ! -name quenmarkYoung1 -exec touch -h -d '-2 min' {} +
ops() { python3 "$(dirname "$0")/../support/fsops.py" "$@"; }
ops hold "$TMPDIR/quenmarkLocked/.vcwork" "$TMPDIR/quenmark5-Lockd/.vcwork" -- sleep 60 > /dev/null 2>&1 &
holder=$!
for _ in $(seq 1 100); do [ "$(ops locked "$TMPDIR/quenmark5-Lockd/.vcwork")" = locked ] && break; sleep 0.01; done
"$vctool" run-list --settings Settings.ini --target killed doc.pdf > /dev/null || fail "run after the killed ones"
convert after > /dev/null || fail "external page after the killed ones"
got=$(ls -A killed | grep -vx "doc00001.psd" | tr '\n' ' ')  # a page finished before its kill may stay
[ "$got" = "doc0001.jpg " ] || fail "the output folder after the sweep: $got"
want=$(printf '%s\n' "${keep[@]}" | sort | tr '\n' ' ')
got=$(ls -A "$TMPDIR" | tr '\n' ' ')
[ "$got" = "$want" ] || fail "the temporary folder after the sweep: $got"
[ "$(cat "$TMPDIR/quenmarkPhotos/beach.jpg" 2> /dev/null)" = photo ] || fail "a user's folder lost its file"
[ "$(ls -A "$TMPDIR/quenmarkNoMk01")" = "$tif" ] || fail "an unmarked folder lost its file"
[ -L "$TMPDIR/quenmarkMkLink/.vcwork" ] && [ -d "$TMPDIR/quenmarkMkDir0/.vcwork" ] &&
  [ -f "$TMPDIR/quenmarkLocked/.vcwork" ] || fail "a mark went"
got=$(find marked outside | sort | tr '\n' ' ')
[ "$got" = "marked marked/.vcwork outside outside/file.txt outside/folder outside/folder/inner.txt outside/hard.txt " ] ||
  fail "what links in a swept folder name: $got"
[ "$(cat outside/file.txt outside/folder/inner.txt outside/hard.txt)" = "$(printf 'kept\nkept\nkept')" ] ||
  fail "what links in a swept folder name changed"
[ "$(stat -c %h outside/hard.txt)" = 1 ] || fail "the hard link in a swept folder stayed"
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null

[ "$failures" = 0 ] && echo "all passed"
exit $((failures > 0))
