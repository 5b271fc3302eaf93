#!/usr/bin/env bash
# The watched-folder run's benchmarks:
#   1. one watched pass over 100 PDFs of three pages against `vctool convert` on the same
#      files with the same job (JPEG, 24 bits, 120 DPI, quality 75);
#   2. the processor time of an idle interval watch (1 s, 10 s long) over 1,000 files that
#      are not PDF files.
# usage: bench_watch.sh VCTOOL PYTHON3 MKDOC WORKDIR
set -euo pipefail
vctool=$1 python=$2 mkdoc=$3 work=$4
rm -rf "$work"
mkdir -p "$work/in" "$work/idle"
ini=$work/Settings.ini
: > "$ini"

"$python" "$mkdoc" "$work/doc.pdf" doc doc doc
for i in $(seq -w 0 99); do cp "$work/doc.pdf" "$work/in/f$i.pdf"; done
touch -d '-1 min' "$work"/in/*.pdf

hyperfine --runs 3 --warmup 1 --export-markdown "$work/pass.md" \
  --prepare "rm -rf '$work/out' && mkdir -p '$work/out'" \
  -n "watched pass" "'$vctool' watch --settings '$ini' --in '$work/in' --out '$work/out'" \
  -n "vctool convert per file" \
  "for f in '$work'/in/*.pdf; do '$vctool' convert \"\$f\" --out '$work/out/' --type 3 --bpp 24 --dpi 120 120 --quality 75 >/dev/null; done"
[ "$(ls "$work/out" | wc -l)" = 300 ] || { echo "expected 300 pages"; exit 1; }

for i in $(seq -w 0 999); do : > "$work/idle/f$i.txt"; done
touch -d '-1 min' "$work"/idle/*
# The watch's own processor time over 10 s once it runs (its start-up left out): the kernel's
# user and system ticks of the process, read before and after.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
"$vctool" watch --settings "$ini" --in "$work/idle" --out "$work/out" --interval 1 --passes 14 >/dev/null &
pid=$!
sleep 1.5
t0=$(ticks $pid)
sleep 10
t1=$(ticks $pid)
wait $pid
hz=$(getconf CLK_TCK)
echo
awk -v d=$((t1 - t0)) -v hz="$hz" 'BEGIN {
  printf "idle interval watch (1 s) of 1,000 other files, 10 s: %.2f s of processor time, %.2f %% of one core\n", d / hz, 100 * d / hz / 10 }'
echo
cat "$work/pass.md"
