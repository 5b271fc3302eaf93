#!/usr/bin/env bash
# Open, render and close under valgrind: no invalid access, no leak.
#   valgrind_render.sh VCTOOL FIXTURES SUPPRESSIONS
set -euo pipefail
vctool=$1 fx=$2 supp=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# grep reads all of nm's output: with -q it could stop early and fail the pipeline.
if nm "$vctool" 2>/dev/null | grep __asan_init >/dev/null; then
  echo "skipped: valgrind cannot run a program built with AddressSanitizer"
  exit 77
fi

run() {
  valgrind -q --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=definite,indirect --suppressions="$supp" \
    "$vctool" render "$@" >/dev/null
}
# Fonts of several kinds, images and the BMP conversion of an odd width.
run "$fx/basic.pdf" 1 "$work/a.bmp" --dpi 100 100
run "$fx/image.pdf" 1 "$work/b.bmp" --dpi 50 50
run "$fx/odd_width.pdf" 1 "$work/c.bmp" --dpi 120 120
# Type 3 glyphs with text off run outside Poppler's glyph stack.
run "$fx/type3.pdf" 1 "$work/d.bmp" --no-text
# A limited page with a skipped inline image.
run "$fx/huge_wide.pdf" 1 "$work/e.bmp" --dpi 72 72
# An encrypted document that does not open.
if run "$fx/enc_aes256.pdf" 1 "$work/f.bmp"; then exit 1; else [ $? -eq 1 ]; fi
# Several pages of one size on one handle: each page is drawn into the raster of the one
# before, and the last raster goes with the handle.
valgrind -q --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \
  --errors-for-leak-kinds=definite,indirect --suppressions="$supp" \
  "$vctool" convert "$fx/same_size.pdf" --out "$work/" --type 3 --pages 1,2,3,1 >/dev/null
