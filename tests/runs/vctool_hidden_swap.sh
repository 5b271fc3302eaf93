#!/usr/bin/env bash
# A watched run with "delete source" into a folder that another user may write to (mode 0777,
# no sticky bit) on a file system without unnamed files (vcfuse), where pages are written under
# hidden names: the other user moves every hidden entry he sees away and puts a file of his own
# at its name while the run writes. No file of his ever takes a page's name, every page is the
# run's own JPEG, and a source is deleted only when all of its pages are.
# Needs root, user nobody and /dev/fuse (else exit 77).
#   vctool_hidden_swap.sh VCTOOL VCFUSE
set -u
vctool=$1
VCFUSE=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/scratch_home.sh"
source "$here/../support/fsfixture.sh"
fs_require fuse second-user

cd "$work"
chmod 755 "$work"  # the other user reaches the mount
mkdir -p backing mnt
vcfuse_mount "$work/backing" "$work/mnt"
out=$work/mnt/out
mkdir -m 0777 "$out"
chmod 0777 "$out"

gs -q -dSAFER -sDEVICE=pdfwrite -sPAPERSIZE=a4 -o doc.pdf \
  -c "/Helvetica findfont 96 scalefont setfont 1 1 2 {dup 100 mul 72 add 600 moveto 3 string cvs show showpage} for"

# The other user: each hidden entry he sees moved away and a file of his own put at its name,
# until told to stop.
cat > swap.sh << 'EOF'
cd "$1" || exit 1
n=0
while [ ! -e "$2" ]; do
  for f in .vc*.part; do
    [ -e "$f" ] || continue
    mv -f "$f" "gone$n" 2> /dev/null || continue
    printf 'his file' > "$f"
    n=$((n + 1))
  done
done
EOF

nobody_uid=$(id -u nobody)
hits=0
for policy in 1 2; do  # overwrite, then new names
  printf '[设置]\r\nexists=%s\r\n' "$policy" | iconv -f UTF-8 -t GBK > Settings.ini
  in=$work/in$policy
  mkdir -p "$in"
  for k in 1 2 3 4 5 6 7 8; do cp doc.pdf "$in/d$k.pdf"; done
  touch -d '-1 min' "$in"/*.pdf
  rm -f stop
  as_nobody bash swap.sh "$out" "$work/stop" &
  swapper=$!
  "$vctool" watch --settings Settings.ini --in "$in" --out "$out" --delete > watch.txt
  touch stop
  wait "$swapper"

  # Nothing of his at a page's name; every page is the run's JPEG, and every source deleted.
  for f in "$out"/*.jpg; do
    [ "$(stat -c %u "$f")" != "$nobody_uid" ] || fail "policy $policy: his file at $(basename "$f")"
    djpeg "$f" > /dev/null 2>&1 || fail "policy $policy: $(basename "$f") is no JPEG"
  done
  for k in 1 2 3 4 5 6 7 8; do
    grep -qx "完成 $in/d$k.pdf -> deleted" watch.txt || fail "policy $policy: d$k: $(grep "d$k" watch.txt)"
    [ -e "$out/d${k}0001.jpg" ] && [ -e "$out/d${k}0002.jpg" ] || fail "policy $policy: d$k: pages missing"
  done
  [ -z "$(ls -A "$in")" ] || fail "policy $policy: sources left: $(ls -A "$in")"
  # What he moved away: a hidden entry each time he came in time.
  hits=$((hits + $(find "$out" -maxdepth 1 -name 'gone*' | wc -l)))
  rm -rf "${out:?}"/* "$out"/.vc*
done
echo "hidden entries the other user took in time: $hits"

[ "$failures" = 0 ] && echo "all passed"
exit $((failures > 0))
