#!/usr/bin/env bash
# vctool convert into folders that act otherwise than a local disk:
# - a store whose close reports no room (vcfuse --fail-close-if, as NFS and full FUSE stores):
#   every kind of page (single page, multipage TIFF, colour plates, an external type) fails,
#   vctool says so, and the files at the pages' names stay byte for byte with nothing beside;
#   where only the last close fails, once the page took its name, every kind is placed;
# - folders without hard links and no-replace renames (vcfuse --no-link, exFAT and FAT through
#   FUSE) and without unnamed files (bindfs): pages that replace nothing take their names, or the
#   next free "(NEW%03d)" ones, and replacing pages replace; the FAT folder stays whole.
# Needs root and /dev/fuse (else exit 77); exFAT, FAT and bindfs are skipped with their reasons.
#   vctool_fs_kinds.sh VCTOOL VCFUSE
set -u
vctool=$1
VCFUSE=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/scratch_home.sh"
source "$here/../support/fsfixture.sh"
fs_require fuse

cd "$work"
gs -q -dSAFER -sDEVICE=pdfwrite -sPAPERSIZE=a4 -o a.pdf \
  -c "/Helvetica findfont 96 scalefont setfont 1 1 2 {dup 100 mul 72 add 600 moveto 3 string cvs show showpage} for"
gs -q -dSAFER -sDEVICE=pdfwrite -dDEVICEWIDTHPOINTS=72 -dDEVICEHEIGHTPOINTS=72 -dFIXEDMEDIA -o small.pdf \
  -c "/Helvetica findfont 36 scalefont setfont 10 20 moveto (1) show showpage"
: > Settings.ini
jpeg() { djpeg "$1" > /dev/null 2>&1; }
listing() { LC_ALL=C ls -A "$1" | tr '\n' ' '; }

# A close that reports no room. Each kind: the vctool arguments, the earlier files at its
# names, and what vctool prints for its pages and close.
mkdir -p backing mnt
vcfuse_mount "$work/backing" "$work/mnt" --fail-close-if "$work/full"
kinds=(
  "jpeg|--type 3 --pages 1|r00001.jpg|page 1: -7"
  "multipage TIFF|--type 6 --multipage --pages 1,2|r.tif|page 1: 1 page 2: 1 close: -7"
  "colour plates|--type 6 --cmyk --pages 1|r0001_c.tif r0001_m.tif|page 1: -7 page 1: -7 page 1: -7 page 1: -7"
  "external PSD|--type 21 --external --pages 1|r00001.psd|page 1: -7"
)
for kind in "${kinds[@]}"; do
  IFS='|' read -r what args earlier printed <<< "$kind"
  for keep in "" --keep-existing; do
    name="no room at close: $what${keep:+, keeping}"
    rm -rf mnt/*
    for f in $earlier; do echo "earlier $f" > "mnt/$f"; done
    before=$(listing mnt)
    touch full
    # shellcheck disable=SC2086
    if "$vctool" convert a.pdf --out "$work/mnt" --base r $args $keep > out.txt; then
      fail "$name: exit status 0"
    fi
    rm -f full
    got=$(sed '1,2d' out.txt | tr '\n' ' ')
    [ "$got" = "$printed " ] || fail "$name: printed $got"
    [ "$(listing mnt)" = "$before" ] || fail "$name: the folder holds $(listing mnt), not $before"
    for f in $earlier; do [ "$(cat "mnt/$f")" = "earlier $f" ] || fail "$name: $f changed"; done
  done
done
# With room again, each kind writes.
rm -rf mnt/*
"$vctool" convert a.pdf --out "$work/mnt" --base r --type 6 --multipage --pages 1,2 > out.txt ||
  fail "with room: $(cat out.txt)"
[ "$(tiffinfo mnt/r.tif 2>/dev/null | grep -c 'TIFF Directory')" = 2 ] || fail "with room: r.tif has not two pages"
vcfuse_unmount "$work/mnt"

# A store that reports no room only at the last close, once the page took its name: every kind
# is placed (its data went out before), vctool says so, and nothing is left beside the pages.
mkdir -p backing-last mnt-last
vcfuse_mount "$work/backing-last" "$work/mnt-last" --fail-close-once-renamed
for kind in "${kinds[@]}"; do
  IFS='|' read -r what args earlier _ <<< "$kind"
  for keep in "" --keep-existing; do
    name="no room at the last close: $what${keep:+, keeping}"
    rm -rf mnt-last/*
    for f in $earlier; do echo "earlier $f" > "mnt-last/$f"; done
    # shellcheck disable=SC2086
    "$vctool" convert a.pdf --out "$work/mnt-last" --base r $args $keep > out.txt ||
      fail "$name: $(sed '1,2d' out.txt | tr '\n' ' ')"
    grep -q -- ': -' out.txt && fail "$name: printed $(sed '1,2d' out.txt | tr '\n' ' ')"
    for f in $earlier; do
      page=mnt-last/$f
      if [ -n "$keep" ]; then
        page="mnt-last/${f%.*}(NEW001).${f##*.}"
        [ "$(cat "mnt-last/$f")" = "earlier $f" ] || fail "$name: $f changed"
      fi
      identify-im6.q16 "$page" > /dev/null 2>&1 || fail "$name: $page is no image"
    done
    listing mnt-last | grep -q '^\.\| \.' && fail "$name: left $(listing mnt-last)"
  done
done
vcfuse_unmount "$work/mnt-last"

# Folders without hard links or no-replace renames, or without unnamed files: two pages that
# replace nothing at one name, then one that replaces. Where writers take turns at a folder to
# find a free name (no links, no rename flags: --race):
# - eight writers at once into one folder, ten rounds: every page is kept, whole, and nothing
#   else is left;
# - a run killed as it renames its page onto the free name leaves nothing at the name, and its
#   private folder with the page; a run a minute later removes that folder, and its page takes
#   the name;
# - on exFAT, a turn that another user keeps fails such a page once the wait is over, naming the
#   folder; on FAT, a deleting watch beside four writers in one folder keeps every page and the
#   folder whole.
# eight_at_once NAME FOLDER BASE: eight writers at once put small.pdf's page into FOLDER, keeping
# what is there; each must succeed.
eight_at_once() {
  local name=$1 out=$2 base=$3 k pids=()
  for k in $(seq 8); do
    "$vctool" convert small.pdf --out "$out" --base "$base" --type 3 --pages 1 --keep-existing > "race$k.txt" &
    pids+=($!)
  done
  for k in $(seq 8); do wait "${pids[k - 1]}" || fail "$name, writer $k: $(tr '\n' ' ' < "race$k.txt")"; done
}

places() {  # places NAME FOLDER [--race]
  local name=$1 out=$2 race=${3:-}
  rm -rf "${out:?}"/*
  echo earlier > "$out/r00001.jpg"
  for k in 1 2; do
    "$vctool" convert a.pdf --out "$out" --base r --type 3 --pages 1 --keep-existing > out.txt ||
      fail "$name: keeping, writer $k: $(tr '\n' ' ' < out.txt)"
  done
  [ "$(listing "$out")" = "r00001(NEW001).jpg r00001(NEW002).jpg r00001.jpg " ] || fail "$name: $(listing "$out")"
  [ "$(cat "$out/r00001.jpg")" = earlier ] || fail "$name: the earlier file changed"
  jpeg "$out/r00001(NEW001).jpg" && jpeg "$out/r00001(NEW002).jpg" || fail "$name: a page is no JPEG"
  "$vctool" convert a.pdf --out "$out" --base r --type 3 --pages 1 > out.txt || fail "$name: replacing: $(cat out.txt)"
  jpeg "$out/r00001.jpg" || fail "$name: the replaced page is no JPEG"
  [ "$(listing "$out")" = "r00001(NEW001).jpg r00001(NEW002).jpg r00001.jpg " ] || fail "$name: $(listing "$out")"
  [ -n "$race" ] || return 0

  local round want
  want="r00001(NEW001).jpg r00001(NEW002).jpg r00001(NEW003).jpg r00001(NEW004).jpg r00001(NEW005).jpg"
  want="$want r00001(NEW006).jpg r00001(NEW007).jpg r00001.jpg "
  for round in $(seq 10); do
    rm -rf "${out:?}"/* "$out"/.vc*
    eight_at_once "$name: round $round" "$out" r
    [ "$(listing "$out")" = "$want" ] || { fail "$name: round $round: $(listing "$out")"; break; }
  done
  for f in "$out"/*.jpg; do jpeg "$f" || fail "$name: $f is no JPEG"; done

  if ! strace -f -o /dev/null -e inject=renameat:signal=KILL true 2> /dev/null; then
    echo "$name: strace cannot stop a run at its rename here: a killed run is not tried"
    return 0
  fi
  rm -rf "${out:?}"/* "$out"/.vc*
  strace -f -o /dev/null -e trace=renameat -e inject=renameat:signal=KILL \
    "$vctool" run-list --settings Settings.ini --target "$out" small.pdf > /dev/null 2>&1 &
  wait $! 2> /dev/null
  [ ! -e "$out/small0001.jpg" ] && compgen -G "$out/.vc*.part" > /dev/null ||
    fail "$name: the killed run left $(listing "$out")"
  touch -d '-2 min' "$out"/.vc*.part
  "$vctool" run-list --settings Settings.ini --target "$out" small.pdf > out.txt ||
    fail "$name: the run after the killed one: $(tr '\n' ' ' < out.txt)"
  [ "$(listing "$out")" = "small0001.jpg " ] || fail "$name: after the killed run: $(listing "$out")"
  jpeg "$out/small0001.jpg" || fail "$name: the page after the killed run is no JPEG"
}
mkdir -p nolink-backing nolink
vcfuse_mount "$work/nolink-backing" "$work/nolink" --no-link
places "vcfuse --no-link" "$work/nolink" --race
vcfuse_unmount "$work/nolink"
# turn_kept_by_nobody NAME FOLDER: user nobody keeps the folder's turn (his flock on it); a page
# that needs the turn fails once the wait is over (shortened here), vctool names the folder, and
# the folder stays as it was; once he lets go the page takes its name.
turn_kept_by_nobody() {
  local name=$1 out=$2 holder before
  if ! fs_can second-user; then
    echo "$name: a turn kept by another user not tried: $fs_reason"
    return 0
  fi
  rm -rf "${out:?}"/*
  echo earlier > "$out/r00001.jpg"
  before=$(listing "$out")
  chmod 0711 "$work"  # for nobody to pass
  setpriv --reuid=nobody --regid=nogroup --clear-groups -- \
    bash -c 'exec 9< "$1" && flock -x 9 && echo held && exec sleep 600' _ "$out" > held.txt &
  holder=$!
  fs_at_exit "kill -KILL $holder 2> /dev/null"
  for _ in $(seq 100); do grep -q held held.txt && break; sleep 0.1; done
  grep -q held held.txt || { fail "$name: nobody could not take the turn"; kill -KILL $holder; return; }
  VCTOOL_TURN_WAIT_MS=1000 "$vctool" convert a.pdf --out "$out" --base r --type 3 --pages 1 --keep-existing > out.txt &&
    fail "$name: a page kept from its turn: exit status 0"
  grep -qxF "no turn: $out/" out.txt || fail "$name: the folder is not named: $(tr '\n' ' ' < out.txt)"
  [ "$(listing "$out")" = "$before" ] || fail "$name: kept from its turn, the folder holds $(listing "$out")"
  kill -KILL $holder
  wait $holder 2> /dev/null
  "$vctool" convert a.pdf --out "$out" --base r --type 3 --pages 1 --keep-existing > out.txt ||
    fail "$name: once the turn is free: $(tr '\n' ' ' < out.txt)"
  [ "$(listing "$out")" = "r00001(NEW001).jpg r00001.jpg " ] || fail "$name: once the turn is free: $(listing "$out")"
}
if fs_can exfat; then
  mkdir -p exfat
  exfat_mount "$work/exfat"
  places "exFAT" "$work/exfat" --race
  turn_kept_by_nobody "exFAT" "$work/exfat"
  exfat_unmount "$work/exfat"
else
  echo "exFAT not tried: $fs_reason"
fi
if fs_can fat; then
  mkdir -p fat
  fat_mount "$work/fat"
  places "FAT" "$work/fat" --race
  fs_unmount "$work/fat"
  # A folder that grows past two hundred pages, eight writers at once, stays whole.
  mkdir -p fat-grow
  fat_mount "$work/fat-grow"
  mkdir "$work/fat-grow/out"
  for round in $(seq 30); do eight_at_once "FAT, growing: round $round" "$work/fat-grow/out" "r$round"; done
  pages=$(compgen -G "$work/fat-grow/out/r*.jpg" | wc -l)
  [ "$pages" = 240 ] || fail "FAT, growing: $pages pages, not 240: $(listing "$work/fat-grow/out" | head -c 300)"
  fs_check "$work/fat-grow" || fail "FAT, growing: fsck.fat finds the folder broken"
  # A watch at an interval that deletes its sources and puts their pages beside them, while
  # four writers keep putting pages into the same folder: every source goes only with its
  # pages, every writer's page is kept, and the folder stays whole.
  mkdir -p fat-watch
  fat_mount "$work/fat-watch" 64
  watched=$work/fat-watch/in
  mkdir "$watched"
  for k in $(seq 6); do
    cp a.pdf "$watched/s$k.pdf"
    touch -d '-1 min' "$watched/s$k.pdf"
  done
  writers=()
  for w in $(seq 4); do
    (for round in $(seq 12); do
      "$vctool" convert small.pdf --out "$watched" --base "w${w}r$round" --type 3 --pages 1 --keep-existing > /dev/null ||
        echo "writer $w, round $round failed"
    done) > "writer$w.txt" &
    writers+=($!)
  done
  "$vctool" watch --settings Settings.ini --in "$watched" --out "$watched" --delete --interval 1 --passes 8 > watch.txt ||
    fail "FAT beside a deleting watch: the watch: $(tr '\n' ' ' < watch.txt)"
  for pid in "${writers[@]}"; do wait "$pid"; done
  cat writer*.txt | grep . && fail "FAT beside a deleting watch: a writer failed"
  for k in $(seq 6); do
    [ -e "$watched/s$k.pdf" ] && fail "FAT beside a deleting watch: s$k.pdf was not deleted"
    for p in 1 2; do jpeg "$watched/s${k}000$p.jpg" || fail "FAT beside a deleting watch: s${k}000$p.jpg is no JPEG"; done
  done
  pages=$(compgen -G "$watched/w*.jpg" | wc -l)
  [ "$pages" = 48 ] || fail "FAT beside a deleting watch: $pages writers' pages, not 48"
  for f in "$watched"/w*.jpg; do jpeg "$f" || fail "FAT beside a deleting watch: $f is no JPEG"; done
  fs_check "$work/fat-watch" || fail "FAT beside a deleting watch: fsck.fat finds the folder broken"
else
  echo "FAT not tried: $fs_reason"
fi
if fs_can bindfs; then
  mkdir -p bind-backing bind
  bindfs_mount "$work/bind-backing" "$work/bind"
  places "bindfs" "$work/bind"
  fs_unmount "$work/bind"
else
  echo "bindfs not tried: $fs_reason"
fi

[ "$failures" = 0 ] && echo "all passed"
exit $((failures > 0))
