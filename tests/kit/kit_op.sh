#!/usr/bin/env bash
# vctool kit-op: the kit's operations on a BMP, checked with ImageMagick and netpbm.
# usage: kit_op.sh VCTOOL WORKDIR
set -euo pipefail
vctool=$1
work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work"
im=convert-im6.q16
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
same() {  # a.bmp reference-args...: our BMP equals ImageMagick's own operation on src.bmp
    local out=$1; shift
    $im "$out" ppm:ours.ppm
    $im src.bmp "$@" ppm:theirs.ppm
    cmp -s ours.ppm theirs.ppm || fail "$out differs from ImageMagick's $*"
}
bits() { od -An -tu2 -j 28 -N 2 "$1" | tr -d ' '; }  # biBitCount
# The number of colours netpbm reads in a BMP; fails when it cannot read it.
colours() { local n; n=$(bmptopnm "$1" 2>/dev/null | ppmhist -noheader | wc -l) && [ "$n" -gt 0 ] && echo "$n"; }
pixel() { $im "$1" -format "%[pixel:p{$2}]" info:; }

$im -size 61x43 gradient:red-blue -fill '#20C040' -draw 'rectangle 5,5 20,15' -type truecolor BMP3:src.bmp

# Quarter turns are exact; nearest resampling picks the pixels ImageMagick's -sample picks.
for a in 90 180 270 -90 360; do
    "$vctool" kit-op src.bmp rot.bmp rotate $a
    same rot.bmp -rotate $a
done
"$vctool" kit-op src.bmp big.bmp resample 122 86 1
same big.bmp -scale 200%
"$vctool" kit-op src.bmp small.bmp resample 20 43 1
same small.bmp -sample '20x43!'
"$vctool" kit-op src.bmp blend.bmp resample 100 30 0
[ "$($im blend.bmp -format %wx%h info:)" = 100x30 ] || fail "bilinear size"

# Greyscale: 8 bits, (306 R + 601 G + 117 B) >> 10 on the green block (32, 192, 64).
"$vctool" kit-op src.bmp grey.bmp gray
[ "$(bits grey.bmp)" = 8 ] || fail "grey is not 8 bits"
[ "$(pixel grey.bmp 10,10)" = "srgb(129,129,129)" ] || fail "grey of the block: $(pixel grey.bmp 10,10)"
# Odd-width grey rows end in zero padding: the same file every run, no unset byte written.
"$vctool" kit-op src.bmp grey2.bmp gray
cmp -s grey.bmp grey2.bmp || fail "two grey files differ"
[ "$(od -An -tx1 -j $((1078 + 61)) -N 3 grey.bmp | tr -d ' ')" = 000000 ] || fail "grey row padding is not zero"
# Valgrind cannot run a sanitizer build. grep reads all of nm's output: with -q it could stop
# early and fail the pipeline.
if ! nm "$vctool" 2>/dev/null | grep __asan_init >/dev/null; then
    valgrind -q --error-exitcode=99 "$vctool" kit-op src.bmp grey3.bmp gray 2>valgrind.txt ||
        fail "valgrind: $(head -3 valgrind.txt)"
fi

# The writer's reductions, read back by netpbm.
"$vctool" kit-op src.bmp r1.bmp reduce 1
[ "$(bits r1.bmp)" = 1 ] || fail "reduce 1 is not 1 bit"
bmptopnm r1.bmp 2>/dev/null | pamfile | grep -q 'PBM' || fail "reduce 1 is not black and white"
"$vctool" kit-op src.bmp r4.bmp reduce 4
[ "$(bits r4.bmp)" = 4 ] || fail "reduce 4 is not 4 bits"
n=$(colours r4.bmp) && [ "$n" -le 16 ] || fail "reduce 4: ${n:-no} colours, not 1 to 16"
"$vctool" kit-op src.bmp r8.bmp gray reduce 8
[ "$(bits r8.bmp)" = 8 ] || fail "reduce 8 is not 8 bits"
n=$(colours r8.bmp) && [ "$n" -le 128 ] || fail "grey reduce 8: ${n:-no} levels, not 1 to 128"

# A palette image keeps its depth through rotation and resampling.
"$vctool" kit-op src.bmp pal.bmp reduce 4 rotate 30 resample 50 70 0 rotate 90
[ "$(bits pal.bmp)" = 4 ] || fail "palette image lost its depth"
[ "$($im pal.bmp -format %wx%h info:)" = 70x50 ] || fail "palette image size"

# Channel shift clamps.
"$vctool" kit-op src.bmp shift.bmp shift 10 -300 300
[ "$(pixel shift.bmp 10,10)" = "srgb(42,0,255)" ] || fail "shift: $(pixel shift.bmp 10,10)"

# Refusals: unknown operation and a depth the writer does not use.
if "$vctool" kit-op src.bmp x.bmp reduce 2 2>/dev/null; then fail "reduce 2 accepted"; fi
[ ! -e x.bmp ] || fail "a refused operation left a file"

[ $failures -eq 0 ]
