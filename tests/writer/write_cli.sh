#!/usr/bin/env bash
# vctool write: every kit type from a page BMP image, read by the format's standard decoder.
# usage: write_cli.sh VCTOOL MKPAGE SCRATCH
set -euo pipefail
vctool=$1 mkpage=$2 dir=$3
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir"
"$mkpage" page.bmp 301 203

fail=0
check() {  # check TYPE EXT DECODER...: writes page.bmp as out.EXT and decodes it
    local type=$1 ext=$2
    shift 2
    if ! "$vctool" write page.bmp "out.$ext" --type "$type" >/dev/null; then
        echo "FAIL: vctool write --type $type"; fail=1; return
    fi
    if ! "$@" "out.$ext" >/dev/null 2>decoder.err; then
        echo "FAIL: $* cannot read type $type:"; cat decoder.err; fail=1
    fi
}
j2k() { opj_decompress -quiet -i "$1" -o "$1.ppm"; }
ska() {  # 777 header bytes, then one byte per pixel
    [ "$(stat -c %s "$1")" -eq $((777 + 301 * 203)) ] && [ "$(head -c 9 "$1" | od -An -tx1 | tr -d ' \n')" = "2d01cb000300000001" ]
}
check 1 bmp bmptopnm
check 2 gif giftopnm
check 3 jpg djpeg
check 4 png pngcheck -q
check 5 ico identify-im6.q16
check 7 tga tgatoppm
check 8 pcx pcxtoppm
check 9 wbmp wbmptopbm
check 11 jp2 j2k
check 12 jpc j2k
check 13 pgx identify-im6.q16
check 14 pnm pamfile
check 15 ras rasttopnm
check 16 jbg jbgtopbm
check 18 ska ska

# The JPEG is progressive, with the resolution as its density.
"$vctool" write page.bmp d.jpg --type 3 --dpi 200 150 --quality 80
info=$(djpeg -verbose -outfile /dev/null d.jpg 2>&1)
grep -q "Start Of Frame 0xc2" <<<"$info" || { echo "FAIL: not progressive"; fail=1; }
grep -q "density 200x150  1" <<<"$info" || { echo "FAIL: density"; fail=1; }

# Greyscale, depth, rotation and size options reach the writer.
"$vctool" write page.bmp g.jpg --type 3 --gray
[ "$(identify-im6.q16 -format %[colorspace] g.jpg)" = Gray ] || { echo "FAIL: --gray"; fail=1; }
"$vctool" write page.bmp r.png --type 4 --rotate 90 --bpp 8
[ "$(identify-im6.q16 -format %wx%h r.png)" = 203x301 ] || { echo "FAIL: --rotate"; fail=1; }
grep -q "8-bit palette" <<<"$(pngcheck -v r.png)" || { echo "FAIL: --bpp 8"; fail=1; }
"$vctool" write page.bmp s.gif --type 2 --size 80 60 --comp 6
[ "$(identify-im6.q16 -format %wx%h s.gif)" = 80x60 ] || { echo "FAIL: --size"; fail=1; }

# A type outside 1..52 is written as BMP.
"$vctool" write page.bmp x.out --type 77
[ "$(head -c 2 x.out)" = BM ] || { echo "FAIL: type 77 is not BMP"; fail=1; }

# A folder below a regular file cannot be created, even as root: a failure, no file.
: > plain
if "$vctool" write page.bmp plain/out.jpg --type 3 2>/dev/null; then echo "FAIL: unwritable path reported as written"; fail=1; fi
[ ! -e plain/out.jpg ] && [ ! -s plain ] || { echo "FAIL: file left behind"; fail=1; }

exit $fail
