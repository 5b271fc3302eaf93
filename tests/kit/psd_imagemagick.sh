#!/usr/bin/env bash
# PSD files written by ImageMagick decode through the kit exactly as ImageMagick decodes them.
# usage: psd_imagemagick.sh VCTOOL WORKDIR
set -euo pipefail
vctool=$1
work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work"
im=convert-im6.q16

# Sources: colours with one channel at 255 (so that CMYK has no black and converts back
# exactly), the same in grey, and a version of at most 64 colours for the indexed mode.
awk 'BEGIN {
    w = 31; h = 19; seed = 7
    print "P3"; print w, h; print 255
    for (i = 0; i < w * h; i++) {
        for (k = 0; k < 3; k++) { seed = (seed * 1103515245 + 12345) % 2147483648; c[k] = int(seed / 65536) % 256 }
        c[i % 3] = 255
        print c[0], c[1], c[2]
    }
}' > colour.ppm
$im colour.ppm -colorspace gray -depth 8 grey.png
$im colour.ppm -posterize 4 -depth 8 indexed.png

failures=0
check() {  # name psd reference.ppm
    local name=$1 psd=$2 ref=$3
    if ! "$vctool" kit-load "$psd" "$name.ppm" >/dev/null; then
        echo "FAIL $name: kit-load refused the file"; failures=$((failures + 1)); return
    fi
    if ! cmp -s "$name.ppm" "$ref"; then
        echo "FAIL $name: pixels differ from ImageMagick's decode"; failures=$((failures + 1)); return
    fi
    echo "ok   $name"
}

for depth in 8 16; do
    for compress in none rle; do
        for kind in rgb grey cmyk; do
            name=$kind-$depth-$compress
            case $kind in
                rgb) $im colour.ppm -depth $depth -compress $compress $name.psd ;;
                grey) $im grey.png -depth $depth -compress $compress $name.psd ;;
                cmyk) $im colour.ppm -colorspace cmyk -depth $depth -compress $compress $name.psd ;;
            esac
            $im "$name.psd[0]" -depth 8 ppm:$name-ref.ppm
            check "$name" "$name.psd" "$name-ref.ppm"
        done
    done
    # ImageMagick cannot read back its own indexed PSD, so the reference is its decode of the
    # source, which the PSD holds without loss.
    name=indexed-8-$([ $depth = 8 ] && echo none || echo rle)
    $im indexed.png -type palette -compress $([ $depth = 8 ] && echo none || echo rle) $name.psd
    $im indexed.png -depth 8 ppm:$name-ref.ppm
    check "$name" "$name.psd" "$name-ref.ppm"
done

# What the files hold: channels, depth, mode and compression of the composite image.
be() {  # file offset bytes: a big-endian number
    local v=0 b
    for b in $(od -An -tu1 -j "$2" -N "$3" "$1"); do v=$((v * 256 + b)); done
    echo $v
}
mode() {
    local o=26 i
    for i in 1 2 3; do o=$((o + 4 + $(be "$1" $o 4))); done
    echo "$(be "$1" 12 2) $(be "$1" 22 2) $(be "$1" 24 2) $(be "$1" $o 2)"
}
expect_mode() {
    local got
    got=$(mode "$1")
    [ "$got" = "$2" ] || { echo "FAIL $1 holds '$got', expected '$2'"; failures=$((failures + 1)); }
}
expect_mode rgb-16-rle.psd "3 16 3 1"
expect_mode rgb-8-none.psd "3 8 3 0"
expect_mode cmyk-8-none.psd "4 8 4 0"
expect_mode indexed-8-rle.psd "1 8 2 1"
expect_mode grey-16-none.psd "1 16 1 0"

[ $failures -eq 0 ]
