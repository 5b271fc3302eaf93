#!/usr/bin/env bash
# vctool write for metafiles: an EMF read by emf2svg-conv, a WMF read by wmf2svg and ImageMagick.
set -euo pipefail
vctool=$1
dir=$2/vctool_write
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir"

fail() { echo "FAIL: $*" >&2; exit 1; }
# The raster an SVG carries inline, as a PNG file.
svg_png() { tr -d '\n' <"$1" | sed -n 's/.*base64,\([^"]*\)".*/\1/p' | tr -d ' \t\r' | base64 -d >"$2"; }

convert-im6.q16 -size 300x100 xc:lime -size 300x300 gradient:red-blue -append -type TrueColor BMP3:page.bmp

"$vctool" write page.bmp page.emf --type 20 --bpp 1 --gray
emf2svg-conv -v -i page.emf -o page.svg >dump.txt 2>&1 || fail "emf2svg-conv"
[ "$(grep -c 'record:' dump.txt)" = 13 ] || fail "13 records"
grep -q 'rclFrame:       {0,0,7937,10592}' dump.txt || fail "frame"
grep -q 'biBitCount:24' dump.txt || fail "24-bit raster"
svg_png page.svg emf.png
[ "$(compare-im6.q16 -metric AE page.bmp emf.png null: 2>&1 || true)" = 0 ] || fail "EMF raster"

"$vctool" write page.bmp page.wmf --type 10
wmf2svg --inline -o wmf.svg page.wmf || fail "wmf2svg"
svg_png wmf.svg wmf.png
[ "$(compare-im6.q16 -metric AE page.bmp wmf.png null: 2>&1 || true)" = 0 ] || fail "WMF raster"
[ "$(identify-im6.q16 -format '%m %w %h' page.wmf)" = "WMF 301 401" ] || fail "ImageMagick reads the WMF"

# Turned a quarter, the drawing takes the turned size.
"$vctool" write page.bmp turned.wmf --type 10 --rotate 90
[ "$(identify-im6.q16 -format '%w %h' turned.wmf)" = "401 301" ] || fail "turned WMF"
echo ok
