#!/usr/bin/env bash
# vctool write for TIFF: multipage, JPEG in YCbCr, Group 4 and the four colour plates, read back
# by tiffinfo and ImageMagick.
set -euo pipefail
vctool=$1
dir=$2/vctool_write
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir"

fail() { echo "FAIL: $*" >&2; exit 1; }
field() { tiffinfo "$1" 2>&1 | sed -n "s|^  $2: ||p"; }
differing() { compare-im6.q16 -metric AE ${3:+-fuzz $3} "$1" "$2" null: 2>&1 || true; }

convert-im6.q16 -size 300x100 xc:lime -size 300x300 gradient:red-blue -append -type TrueColor BMP3:page.bmp

# Three pages in one file, named and numbered, each the page itself.
"$vctool" write page.bmp multi.tif --type 6 --multipage --pages 3 --comp 1
[ "$(field multi.tif PageName | tr '\n' ';')" = "Page 1;Page 2;Page 3;" ] || fail "page names"
[ "$(field multi.tif 'Page Number' | tr '\n' ';')" = "1-1;2-2;3-3;" ] || fail "page numbers"
[ "$(identify-im6.q16 multi.tif | wc -l)" = 3 ] || fail "three frames"
tiffinfo -D multi.tif >/dev/null 2>err.txt && [ ! -s err.txt ] || fail "multi.tif does not decode"
for n in 0 1 2; do
  [ "$(differing page.bmp "multi.tif[$n]")" = 0 ] || fail "page $n differs"
done

# True colour by default: JPEG in YCbCr, 1 x 1.
"$vctool" write page.bmp jpeg.tif --type 6 --quality 90
[ "$(field jpeg.tif 'Compression Scheme')" = JPEG ] || fail "jpeg compression"
[ "$(field jpeg.tif 'YCbCr Subsampling')" = "1, 1" ] || fail "jpeg subsampling"
tiffinfo -D jpeg.tif >/dev/null 2>err.txt && [ ! -s err.txt ] || fail "jpeg.tif does not decode"
[ "$(differing page.bmp jpeg.tif 3%)" -lt 300 ] || fail "jpeg.tif pixels"

# One bit: Group 4.
"$vctool" write page.bmp g4.tif --type 6 --bpp 1
[ "$(field g4.tif 'Compression Scheme')" = "CCITT Group 4" ] || fail "g4 compression"
tiffinfo -D g4.tif >/dev/null 2>err.txt && [ ! -s err.txt ] || fail "g4.tif does not decode"
[ "$(identify-im6.q16 -format '%w %h %z' g4.tif)" = "300 400 1" ] || fail "g4 read by ImageMagick"

# The four plates: 4-bit LZW files; cyan keeps green and blue full.
"$vctool" write page.bmp plate.tif --type 6 --cmyk
for p in c m y k; do
  [ "$(field plate_$p.tif 'Compression Scheme')" = LZW ] || fail "plate $p compression"
  [ "$(field plate_$p.tif 'Bits/Sample')" = 4 ] || fail "plate $p depth"
  tiffinfo -D plate_$p.tif >/dev/null 2>err.txt && [ ! -s err.txt ] || fail "plate $p does not decode"
done
[ "$(convert-im6.q16 plate_c.tif -format '%[fx:minima.g*255] %[fx:minima.b*255]' info:)" = "255 255" ] ||
  fail "cyan plate"
[ "$(convert-im6.q16 plate_k.tif -format '%[type]' info:)" = Grayscale ] || fail "black plate"
echo ok
