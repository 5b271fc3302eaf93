#!/usr/bin/env python3
"""Checks a page BMP image and compares its pixels with a PPM over their common area.

    bmpcmp.py OUT.bmp REF.ppm [--size WxH] [--max-diff N]

The BMP must be exactly the layout the rasteriser promises: a 54-byte header ("BM", file
size, offset 54, 40-byte information header, positive height, 1 plane, 24 bits, no
compression, image size, zero resolution and colour counts, zero reserved bytes), then
bottom-up rows padded to 4 bytes. --size also fixes its pixel size. The two images may
differ in size by at most one pixel per axis (the reference tool rounds up). Exit status
0 when at most N pixels of the common area differ (default 0).
"""
import argparse
import struct
import sys


def fail(message):
    print("bmpcmp: " + message)
    sys.exit(1)


def read_bmp(path):
    data = open(path, "rb").read()
    if len(data) < 54:
        fail("%s: %d bytes, shorter than the headers" % (path, len(data)))
    (magic, file_size, reserved, offset, info_size, width, height, planes, bpp, compression,
     image_size, xppm, yppm, used, important) = struct.unpack("<2sIIIIiiHHIIiiII", data[:54])
    stride = (width * 3 + 3) // 4 * 4
    checks = [
        (magic == b"BM", "magic %r" % magic),
        (reserved == 0, "reserved bytes 6..9 are %#x" % reserved),
        (offset == 54, "pixel offset %d" % offset),
        (info_size == 40, "information header size %d" % info_size),
        (width > 0 and height > 0, "size %d x %d" % (width, height)),
        (planes == 1 and bpp == 24 and compression == 0, "planes %d bpp %d compression %d" % (planes, bpp, compression)),
        (image_size == stride * height, "image size %d, expected %d" % (image_size, stride * height)),
        (file_size == stride * height + 54, "file size field %d, expected %d" % (file_size, stride * height + 54)),
        (len(data) == file_size, "file holds %d bytes, header says %d" % (len(data), file_size)),
        ((xppm, yppm, used, important) == (0, 0, 0, 0), "resolution/colour fields %r" % ((xppm, yppm, used, important),)),
    ]
    for ok, what in checks:
        if not ok:
            fail("%s: bad BMP header: %s" % (path, what))
    rows = []
    for r in range(height):
        start = 54 + (height - 1 - r) * stride  # bottom-up
        rows.append(data[start:start + width * 3])
    return width, height, rows, stride, data


def read_ppm(path):
    data = open(path, "rb").read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        fail("%s: not an 8-bit P6 PPM" % path)
    width, height = int(fields[1]), int(fields[2])
    rows = [data[pos + r * width * 3: pos + (r + 1) * width * 3] for r in range(height)]
    return width, height, rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bmp")
    ap.add_argument("ppm")
    ap.add_argument("--size")
    ap.add_argument("--max-diff", type=int, default=0)
    args = ap.parse_args()

    bw, bh, brows, stride, _ = read_bmp(args.bmp)
    pw, ph, prows = read_ppm(args.ppm)
    if args.size:
        want = tuple(int(v) for v in args.size.split("x"))
        if (bw, bh) != want:
            fail("BMP is %d x %d, expected %d x %d" % (bw, bh, want[0], want[1]))
    if abs(bw - pw) > 1 or abs(bh - ph) > 1:
        fail("sizes differ by more than a pixel: BMP %d x %d, reference %d x %d" % (bw, bh, pw, ph))

    w, h = min(bw, pw), min(bh, ph)
    diff = 0
    worst = 0
    first = None
    for y in range(h):
        b, p = brows[y], prows[y]
        # BMP pixels are blue, green, red; PPM pixels red, green, blue.
        bgr = bytearray(b[:w * 3])
        rgb = bytearray(w * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        if rgb == p[:w * 3]:
            continue
        for x in range(w):
            a, c = rgb[x * 3:x * 3 + 3], p[x * 3:x * 3 + 3]
            if a != c:
                diff += 1
                worst = max(worst, max(abs(a[i] - c[i]) for i in range(3)))
                if first is None:
                    first = (x, y, tuple(a), tuple(c))
    print("BMP %d x %d, reference %d x %d, common %d x %d: %d pixels differ (largest channel difference %d)"
          % (bw, bh, pw, ph, w, h, diff, worst))
    if first:
        print("first difference at (%d, %d): %r against %r" % first)
    sys.exit(0 if diff <= args.max_diff else 1)


if __name__ == "__main__":
    main()
