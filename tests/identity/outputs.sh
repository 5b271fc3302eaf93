#!/usr/bin/env bash
# The files of a fixed set of vctool convert and vctool write jobs (every type the engine
# writes, every depth, the compressions, multipage, plates, rotation, size, resolution and a
# set of external types) against the SHA-256 sums recorded in outputs.sha256: a change to the
# code that is meant to keep every output file as it is must keep every sum.
#
#   outputs.sh VCTOOL MKPAGE MKDOC PYTHON WORK HASHES [--record]
#
# --record writes the sums of this build to HASHES instead of comparing (for a change that
# is meant to change outputs; the diff of HASHES then shows which files changed).
set -euo pipefail
abs() { realpath -m "$1"; }
vctool=$(abs "$1") mkpage=$(abs "$2") mkdoc=$(abs "$3") python=$4 work=$(abs "$5") hashes=$(abs "$6")
mode=${7:-check}

rm -rf "$work"
mkdir -p "$work/in" "$work/out" "$work/tmp"
cd "$work"
# The jobs' temporary files (and the sweep of stale ones) stay in the work folder.
export TMPDIR=$work/tmp
# A letter page of text, rules, a chart and a photo-like image; a plain landscape page; a
# page with a crop box.
"$python" "$mkdoc" in/doc.pdf doc 400x300 300x500@20,40,280,460
# Pages whose sizes repeat and change (a raster and the writers' buffers kept for a page of
# the same size, made anew for another), of widths that leave 1 to 15 pixels over 16.
"$python" "$mkdoc" in/reuse.pdf doc doc 403x301 doc 403x301 403x301 217x500 doc
"$vctool" render in/doc.pdf 1 in/doc.bmp --dpi 100 100 >/dev/null
"$mkpage" in/pattern.bmp 301 203
"$mkpage" in/flat.bmp 160 90 flat

# Jobs run four at a time; each one's errors are kept until the end.
mkdir -p err
jobs=0
run() {  # run COMMAND...
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n || true; done
  jobs=$((jobs + 1))
  local log=err/$jobs
  ( "$@" >/dev/null 2>"$log" || { echo "FAIL: $*" >>"$log"; touch failed; } ) &
}
convert() {  # convert NAME ARGS... [--in PDF]: a PDF (in/doc.pdf) through the handle interface into out/NAME/
  local name=$1 pdf=in/doc.pdf
  shift
  local args=()
  while [ $# -gt 0 ]; do
    if [ "$1" = --in ]; then pdf=$2; shift 2; else args+=("$1"); shift; fi
  done
  run "$vctool" convert "$pdf" --out "out/$name" "${args[@]}"
}
write() {  # write NAME IN ARGS...: a page BMP image through the page writer into out/NAME
  local name=$1 in=$2
  shift 2
  mkdir -p "out/$(dirname "$name")"
  run "$vctool" write "in/$in.bmp" "out/$name" "$@"
}

kit_types=(1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 18 20)

# Every type the engine writes itself, all three pages at 72 DPI.
for t in "${kit_types[@]}"; do convert "type$t" --type "$t" --dpi 72 72; done
# Every type at every depth, grey and colour, from the written page of the pattern.
for t in "${kit_types[@]}"; do
  for bpp in 24 8 4 1; do
    write "depth/$t-$bpp" pattern --type "$t" --bpp "$bpp"
    write "depth/$t-$bpp-gray" pattern --type "$t" --bpp "$bpp" --gray
  done
done
# Depths through the engine on the document page (octree palettes of a real page).
for t in 1 2 4 6 8 18; do
  for bpp in 8 4 1; do
    convert "engine-depth/$t-$bpp" --type "$t" --bpp "$bpp" --dpi 72 72 --pages 1
    convert "engine-depth/$t-$bpp-gray" --type "$t" --bpp "$bpp" --gray --dpi 72 72 --pages 1
  done
done
# Every depth on pages of repeating and changing sizes, one handle for the whole document.
for t in 1 2 3 4 6 9 16 20; do
  for bpp in 24 8 4 1; do
    convert "reuse/$t-$bpp" --type "$t" --bpp "$bpp" --dpi 72 72 --in in/reuse.pdf
    convert "reuse/$t-$bpp-gray" --type "$t" --bpp "$bpp" --gray --dpi 72 72 --in in/reuse.pdf
  done
done
for bpp in 24 8 4 1; do
  convert "reuse/multipage-$bpp" --type 6 --multipage --bpp "$bpp" --dpi 72 72 --in in/reuse.pdf
done
convert reuse/turned --type 1 --rotate 180 --dpi 72 72 --in in/reuse.pdf
convert reuse/plates --type 6 --cmyk --dpi 72 72 --pages 1,2,3,7 --in in/reuse.pdf
convert reuse/bw-150 --type 6 --bpp 1 --comp 4 --dpi 150 150 --in in/reuse.pdf
# One page image written again and again: nothing that a writer does to a page may reach
# the next one.
write reuse/written-turned.tif doc --type 6 --multipage --pages 3 --rotate 180
write reuse/written-plates.tif doc --type 6 --cmyk
write reuse/written-jpeg.tif doc --type 6 --multipage --pages 2 --comp 2
# TIFF: every compression index at every depth.
for comp in 0 1 2 3 4 5 6 7 19999; do
  for bpp in 24 8 4 1; do convert "tif-comp/$comp-$bpp" --type 6 --comp "$comp" --bpp "$bpp" --dpi 72 72 --pages 1; done
  convert "tif-comp/$comp-8-gray" --type 6 --comp "$comp" --bpp 8 --gray --dpi 72 72 --pages 1
done
# GIF code streams.
for comp in 0 1 6; do convert "gif-comp/$comp" --type 2 --comp "$comp" --dpi 72 72 --pages 1,2; done
# Multipage TIFF: one file per document, and one writer taking every page.
convert multipage/auto --type 6 --multipage --dpi 72 72
convert multipage/g4 --type 6 --multipage --bpp 1 --comp 4 --dpi 72 72
convert multipage/jpeg-gray --type 6 --multipage --bpp 8 --gray --comp 2 --dpi 72 72
convert multipage/rotated --type 6 --multipage --rotate 90 --size 200 150 --dpi 72 72
write multipage/written.tif doc --type 6 --multipage --pages 3 --bpp 4
# Colour plates.
convert plates/colour --type 6 --cmyk --dpi 72 72 --pages 1,2
convert plates/gray --type 6 --cmyk --gray --dpi 72 72 --pages 1
convert plates/turned --type 6 --cmyk --rotate 90 --size 300 200 --dpi 72 72 --pages 1
write plates/written.tif pattern --type 6 --cmyk --rotate 45
# Rotation and size.
for r in 90 180 270 -90 45 -30 360; do
  convert "rotate/png$r" --type 4 --rotate "$r" --dpi 72 72 --pages 1,2
done
for t in 3 6 10 20 9; do
  convert "rotate/$t-90" --type "$t" --rotate 90 --dpi 72 72 --pages 2
  convert "rotate/$t-45" --type "$t" --rotate 45 --dpi 72 72 --pages 2
done
for t in 1 3 4 6 10 20 16; do
  convert "size/$t" --type "$t" --size 300 200 --dpi 72 72 --pages 1,3
  convert "size/$t-turned" --type "$t" --size 300 200 --rotate 90 --dpi 72 72 --pages 3
done
convert size/gif-8 --type 2 --bpp 8 --size 250 400 --dpi 72 72 --pages 1
write size/written.bmp doc --type 1 --size 400 300 --rotate 270 --bpp 8
# Resolution, zoom, quality, text.
for t in 1 3 4 6 8 10 11 20; do convert "dpi/$t" --type "$t" --dpi 150 96 --pages 2; done
convert zoom/50 --type 3 --zoom 50 --dpi 96 96 --pages 1
convert zoom/150 --type 4 --zoom 150 --dpi 72 72 --pages 2
for q in 1 30 100; do
  convert "quality/jpg$q" --type 3 --quality "$q" --dpi 72 72 --pages 1
  convert "quality/jp2-$q" --type 11 --quality "$q" --dpi 72 72 --pages 1
  convert "quality/tif$q" --type 6 --comp 2 --quality "$q" --dpi 72 72 --pages 1
done
convert text/off --type 4 --no-text --dpi 72 72 --pages 1
# Unequal resolutions on turned pages: which axis each file's resolution is given for.
for t in 1 3 4 6 8 10 20; do
  write "turned-dpi/$t-90" flat --type "$t" --dpi 150 96 --rotate 90
  write "turned-dpi/$t-45" flat --type "$t" --dpi 150 96 --rotate 45
done
write turned-dpi/plates.tif flat --type 6 --cmyk --dpi 150 96 --rotate 270
convert turned-dpi/multipage --type 6 --multipage --dpi 150 96 --rotate 90 --pages 2,3
for t in 3 4 11 14 15 7; do write "written/$t" doc --type "$t" --gray --dpi 200 150; done
write written/flat.gif flat --type 2 --bpp 4 --comp 6
write written/flat.wmf flat --type 10 --dpi 300 300 --rotate 30
write written/flat.emf flat --type 20 --dpi 96 96 --rotate 180
write written/other.out flat --type 77
# Names.
convert names/named --type 3 --name "page one" --dpi 72 72 --pages 2
convert names/based --type 4 --base other --dpi 72 72 --pages 2,3
# External types through the stand-in library: those whose files hold neither a date nor the
# temporary file's name.
for t in 21 36 37 39 40 41 42 43 44 52; do convert "external/$t" --type "$t" --external --dpi 72 72 --pages 2; done
for comp in 0 1 2 3 4 5 6 7; do convert "external/ptif-$comp" --type 40 --comp "$comp" --external --dpi 72 72 --pages 2; done
convert external/ptif-bw --type 40 --bpp 1 --external --dpi 72 72 --pages 2

wait
if [ -e failed ]; then
  grep -l '^FAIL' err/* | xargs cat
  exit 1
fi

(cd out && find . -type f | LC_ALL=C sort | xargs -d '\n' sha256sum) >sums
if [ "$mode" = --record ]; then
  cp sums "$hashes"
  echo "recorded $(wc -l <sums) sums in $hashes"
  exit 0
fi
if ! diff -u "$hashes" sums >sums.diff; then
  echo "FAIL: output files differ from the recorded ones (- recorded, + now):"
  cat sums.diff
  exit 1
fi
echo "$(wc -l <sums) files as recorded"
