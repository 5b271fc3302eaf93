#!/usr/bin/env python3
"""Writes small PDF files for the engine's tests and benchmark.

usage: mkdoc.py OUT.pdf PAGE...
  PAGE is  WxH              a page of W x H points: coloured boxes and its number
           WxH@X1,Y1,X2,Y2  the same with that crop box
           doc              a letter page of a text document: paragraphs, rules, a chart
                            and a photo-like image
"""
import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from mkpdf import Pdf  # noqa: E402  (the fixtures' PDF writer)

WORDS = ("the of and to in is for on with as by that this from at are be or an which was "
         "engine page raster image file output folder resolution colour palette quality "
         "document conversion writer format compression pixel width height scale").split()


def plain_page(n, w, h):
    s = min(w, h)
    return (f"1 0 0 rg 0 {h - s / 4:.2f} {s / 4:.2f} {s / 4:.2f} re f\n"
            f"0 0 1 rg {w - s / 4:.2f} 0 {s / 4:.2f} {s / 4:.2f} re f\n"
            f"0 g BT /F1 {max(s / 10, 1):.2f} Tf {w / 3:.2f} {h / 2:.2f} Td (Page {n}) Tj ET\n").encode()


def doc_page(n, rng):
    out = [f"BT /F2 20 Tf 72 720 Td (Chapter {n}: Conversion notes) Tj ET", "0.2 g 72 708 468 1.5 re f"]
    y = 690
    for para in range(5):
        out.append(f"BT /F1 10 Tf 12 TL 72 {y} Td")
        for _ in range(7):
            line = " ".join(rng.choice(WORDS) for _ in range(14))
            out.append(f"({line}) '")
        out.append("ET")
        y -= 96
        if para == 1:
            # a bar chart with outlines and a curve
            out.append("q 0.5 w")
            for i in range(12):
                v = 20 + 60 * abs(math.sin(i + n))
                out.append(f"{0.1 + i * 0.07:.2f} 0.4 {0.9 - i * 0.06:.2f} rg {330 + i * 18} {y - 70} 14 {v:.1f} re B")
            out.append(f"1 0 0 RG 2 w 330 {y - 40} m 400 {y + 30} 470 {y - 60} 546 {y} c S Q")
    out.append(f"q 200 0 0 120 72 {y - 60} cm /Im1 Do Q")
    out.append(f"BT /F3 9 Tf 300 40 Td (- {n} -) Tj ET")
    return ("\n".join(out) + "\n").encode()


def image_stream(w, h):
    data = bytearray()
    for y in range(h):
        for x in range(w):
            data += bytes(((x * 255) // w, (y * 255) // h, int(128 + 127 * math.sin((x + y) / 9.0))))
    return bytes(data)


def write(path, pages):
    rng = random.Random(7)
    pdf = Pdf()
    fonts = [pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /%s >>" % name)
             for name in ("Helvetica", "Times-Bold", "Courier")]
    image = pdf.stream("/Type /XObject /Subtype /Image /Width 160 /Height 96 /ColorSpace /DeviceRGB "
                       "/BitsPerComponent 8", image_stream(160, 96))
    resources = ("/Font << /F1 %d 0 R /F2 %d 0 R /F3 %d 0 R >> /XObject << /Im1 %d 0 R >>"
                 % (fonts[0], fonts[1], fonts[2], image))
    for n, page in enumerate(pages, 1):
        crop = ""
        if page == "doc":
            w, h = 612, 792
            content = doc_page(n, rng)
        else:
            size, _, box = page.partition("@")
            w, h = (float(v) for v in size.split("x"))
            if box:
                crop = "/CropBox [%s]" % box.replace(",", " ")
            content = plain_page(n, w, h)
        pdf.page(content, box=(0, 0, w, h), resources=resources, extra=crop)
    pdf.write(path)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    write(sys.argv[1], sys.argv[2:])
