#!/usr/bin/env bash
# Run-length BMP files decode through the kit exactly as ImageMagick decodes them: RLE8 files
# that ImageMagick writes (its rows of odd widths end in a run past the row's end) and an RLE4
# file made here with runs and blocks past the row's end, deltas and absolute blocks.
# usage: rle_imagemagick.sh VCTOOL WORKDIR
set -euo pipefail
vctool=$1
work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work"
im=convert-im6.q16

failures=0
check() {  # name bmp
    local name=$1 bmp=$2
    $im "$bmp" -depth 8 ppm:"$name-im.ppm"
    if ! "$vctool" kit-load "$bmp" "$name.ppm" >/dev/null; then
        echo "FAIL $name: kit-load refused the file"; failures=$((failures + 1)); return
    fi
    if ! cmp -s "$name.ppm" "$name-im.ppm"; then
        local wrong
        wrong=$(compare-im6.q16 -metric AE "$name.ppm" "$name-im.ppm" null: 2>&1 || true)
        echo "FAIL $name: $wrong pixels differ from ImageMagick's decode"; failures=$((failures + 1)); return
    fi
    echo "ok   $name"
}

for size in 37x23 1x1 2x3 36x5 255x2 257x3; do
    $im -size "$size" gradient:red-blue -fill '#20C040' -draw 'circle 5,5 5,2' \
        -fill '#F0E010' -draw 'rectangle 0,0 1,0' in.png
    $im in.png -colors 200 -type Palette -compress RLE "BMP3:rle8-$size.bmp"
    [ "$(od -An -tu4 -j 30 -N 4 "rle8-$size.bmp" | tr -d ' ')" = 1 ] || { echo "FAIL $size: not RLE8"; failures=$((failures + 1)); }
    check "rle8-$size" "rle8-$size.bmp"
done

# RLE4, 7 x 4, sixteen colours. Bottom row first:
#   row 0: a run of 8 (one past the row)
#   row 1: an absolute block of 9 (two past), padded
#   row 2: a run of 3, a delta of 2 to the right, a run of 2
#   row 3: a run of 7 and a run of 2 past the last row's end
python3 - <<'EOF'
import struct
palette = b''.join(bytes((i * 16, 255 - i * 15, (i * 77) % 256, 0)) for i in range(16))
data = bytes([
    0x08, 0x12, 0x00, 0x00,
    0x00, 0x09, 0xAB, 0xCD, 0xEF, 0x12, 0x30, 0x00, 0x00, 0x00,
    0x03, 0x45, 0x00, 0x02, 0x02, 0x00, 0x02, 0x67, 0x00, 0x00,
    0x07, 0x89, 0x02, 0xAB, 0x00, 0x00,
    0x00, 0x01])
info = struct.pack('<IiiHHIIiiII', 40, 7, 4, 1, 4, 2, len(data), 2835, 2835, 16, 0)
offset = 14 + len(info) + len(palette)
head = b'BM' + struct.pack('<IHHI', offset + len(data), 0, 0, offset)
open('rle4.bmp', 'wb').write(head + info + palette + data)
EOF
check rle4 rle4.bmp

[ $failures -eq 0 ]
