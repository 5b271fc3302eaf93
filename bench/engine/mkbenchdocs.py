#!/usr/bin/env python3
"""Writes the engine benchmark's documents, 20 letter pages each, from what Debian ships.

usage: mkbenchdocs.py OUTDIR [PAGES]

  text.pdf     the licence texts of /usr/share/common-licenses set in the URW fonts, embedded
               as Type 1 (FontFile), with headings, running heads and page numbers
  scan.pdf     the mixed manual's pages as a scanner gives them: 300 DPI bilevel images in
               CCITT Group 4 (pdftoppm -mono, tiffcp, tiff2pdf), one image per page
  mixed.pdf    manual pages of text in the base-14 fonts, rules, a bar chart with a curve
               and a photo-like image (tests/engine/mkdoc.py's document page)
  chinese.pdf  Chinese text in a CFF font (CIDFontType0C, Identity-H) made from the
               Chinese glyphs of WenQuanYi Micro Hei, needs python3-fonttools
"""
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "fixtures"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "engine"))
from mkpdf import Pdf  # noqa: E402
import mkdoc  # noqa: E402

URW = "/usr/share/fonts/type1/urw-base35/"
LICENSES = "/usr/share/common-licenses/"
WQY = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"


# --- text: Type 1 ---------------------------------------------------------------------------

def type1_font(pdf, name):
    """An embedded Type 1 font of the URW set and its glyph widths by character code."""
    data = open(URW + name + ".t1", "rb").read()
    start = data.index(b"eexec") + len(b"eexec")
    while data[start:start + 1] in (b"\r", b"\n"):
        start += 1
    end = data.rindex(b"cleartomark")
    zeros, pos = 0, end
    while zeros < 512 and pos > start:
        pos -= 1
        if data[pos:pos + 1] == b"0":
            zeros += 1
    ff = pdf.stream("/Length1 %d /Length2 %d /Length3 %d" % (start, pos - start, len(data) - pos), data)
    widths = {}
    bbox = "0 -250 1000 900"
    for line in open(URW + name + ".afm", encoding="latin-1"):
        if line.startswith("C "):
            fields = dict(f.strip().split(" ", 1) for f in line.split(";") if f.strip())
            code = int(fields["C"])
            if 32 <= code < 127:
                widths[code] = int(float(fields["WX"]))
        elif line.startswith("FontBBox"):
            bbox = line.split(None, 1)[1].strip()
    first, last = 32, 126
    desc = pdf.add("<< /Type /FontDescriptor /FontName /%s /Flags 34 /FontBBox [%s] /ItalicAngle 0 /Ascent 718 "
                   "/Descent -207 /CapHeight 718 /StemV 85 /FontFile %d 0 R >>" % (name, bbox, ff))
    font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /%s /FirstChar %d /LastChar %d /Widths [%s] "
                   "/FontDescriptor %d 0 R >>" % (name, first, last,
                                                  " ".join(str(widths.get(c, 500)) for c in range(first, last + 1)),
                                                  desc))
    return font, widths


def pdf_text(s):
    return s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def paragraphs():
    """Paragraphs of the licence texts, heading lines marked, in a fixed order."""
    for name in ("GPL-3", "LGPL-2.1", "Apache-2.0", "GPL-2", "MPL-2.0", "GFDL-1.3", "Artistic"):
        try:
            text = open(LICENSES + name, encoding="latin-1").read()
        except OSError:
            continue
        yield "head", name
        for block in text.split("\n\n"):
            words = block.split()
            if not words:
                continue
            heading = len(words) <= 8 and not block.rstrip().endswith((".", ",", ";", ":"))
            yield ("sub" if heading else "para"), " ".join(words)


def text_doc(path, pages):
    pdf = Pdf()
    body, body_w = type1_font(pdf, "NimbusRoman-Regular")
    bold, bold_w = type1_font(pdf, "NimbusSans-Bold")
    italic, italic_w = type1_font(pdf, "NimbusRoman-Italic")
    resources = "/Font << /R %d 0 R /B %d 0 R /I %d 0 R >>" % (body, bold, italic)

    def width(text, widths, size):
        return sum(widths.get(ord(c), 500) for c in text) * size / 1000.0

    left, right, top, bottom = 72, 540, 720, 80
    source = paragraphs()
    out, y, page_no, title = [], top, 1, ""

    def finish():
        nonlocal out, y, page_no
        head = "BT /I 9 Tf 72 748 Td (%s) Tj ET 0.3 w 72 742 m 540 742 l S" % pdf_text(title)
        foot = "BT /R 9 Tf 300 50 Td (%d) Tj ET" % page_no
        pdf.page("\n".join([head] + out + [foot]) + "\n", resources=resources)
        out, y, page_no = [], top, page_no + 1

    while page_no <= pages:
        try:
            kind, text = next(source)
        except StopIteration:
            source = paragraphs()
            continue
        if kind == "head":
            title = "The text of " + text
            if y < top:
                finish()
                if page_no > pages:
                    break
            out.append("BT /B 16 Tf %d %d Td (%s) Tj ET" % (left, y - 16, pdf_text(title)))
            y -= 36
            continue
        font, widths, size, lead = ("B", bold_w, 10.5, 14) if kind == "sub" else ("R", body_w, 10, 12.5)
        lines, line = [], ""
        for word in text.split(" "):
            trial = (line + " " + word) if line else word
            if line and width(trial, widths, size) > right - left:
                lines.append(line)
                line = word
            else:
                line = trial
        lines.append(line)
        for i, line in enumerate(lines):
            if y - lead < bottom:
                finish()
                if page_no > pages:
                    break
            y -= lead
            # Justified body lines, the last line of a paragraph ragged.
            spaces = line.count(" ")
            tw = 0
            if kind == "para" and i < len(lines) - 1 and spaces:
                tw = (right - left - width(line, widths, size)) / spaces
            out.append("BT /%s %g Tf %.3f Tw %d %.2f Td (%s) Tj ET" % (font, size, tw, left, y, pdf_text(line)))
        y -= 6
    if out and page_no <= pages:
        finish()
    pdf.write(path)


# --- chinese: CFF ---------------------------------------------------------------------------

def hanzi(count):
    """The first count characters of GB 2312's first level (the common ones), in its order."""
    chars = []
    for hi in range(0xB0, 0xD8):
        for lo in range(0xA1, 0xFF):
            try:
                chars.append(bytes((hi, lo)).decode("gb2312"))
            except UnicodeDecodeError:
                pass
    return chars[:count]


def cff_font(chars):
    """A CFF font of WenQuanYi Micro Hei's glyphs for chars (quadratic outlines made cubic);
    returns the CFF table and each character's glyph id."""
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.t2CharStringPen import T2CharStringPen
    from fontTools.ttLib import TTFont

    src = TTFont(WQY, fontNumber=0, lazy=True)
    upm = src["head"].unitsPerEm
    cmap = src.getBestCmap()
    glyphs = src.getGlyphSet()
    names = [".notdef"] + ["g%d" % i for i in range(1, len(chars) + 1)]
    strings, metrics, gid = {}, {}, {}
    for i, name in enumerate(names):
        source = ".notdef" if i == 0 else cmap[ord(chars[i - 1])]
        advance = src["hmtx"][source][0]
        pen = T2CharStringPen(advance, glyphs)
        glyphs[source].draw(pen)
        strings[name] = pen.getCharString()
        metrics[name] = (advance, 0)
        if i:
            gid[chars[i - 1]] = i
    fb = FontBuilder(upm, isTTF=False)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({})
    fb.setupCFF("VellumcastBenchHei", {"FullName": "Vellumcast Bench Hei"}, strings, {})
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=880, descent=-120)
    fb.setupNameTable({"familyName": "Vellumcast Bench Hei", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    return fb.font["CFF "].compile(fb.font), gid


def chinese_doc(path, pages):
    rng = random.Random(11)
    chars = hanzi(1500) + ["，", "。"]
    data, gid = cff_font(chars)
    pdf = Pdf()
    ff = pdf.stream("/Subtype /CIDFontType0C", data)
    desc = pdf.add("<< /Type /FontDescriptor /FontName /VellumcastBenchHei /Flags 4 /FontBBox [-20 -150 1020 900] "
                   "/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 /FontFile3 %d 0 R >>" % ff)
    cid = pdf.add("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /VellumcastBenchHei "
                  "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                  "/FontDescriptor %d 0 R /DW 1000 >>" % desc)
    font = pdf.add("<< /Type /Font /Subtype /Type0 /BaseFont /VellumcastBenchHei /Encoding /Identity-H "
                   "/DescendantFonts [%d 0 R] >>" % cid)
    common = chars[:1500]

    def hexs(text):
        return "".join("%04X" % gid[c] for c in text)

    per_line, size, lead = 44, 10.5, 15
    for n in range(1, pages + 1):
        out = ["BT /F1 18 Tf 72 712 Td <%s> Tj ET" % hexs("".join(rng.choice(common) for _ in range(12)))]
        y = 680
        while y > 80:
            # A paragraph: lines of 44 characters, sentences ended by full stops.
            for _ in range(rng.randint(3, 7)):
                if y <= 80:
                    break
                line = []
                for k in range(per_line):
                    c = rng.choice(common)
                    if k % 11 == 10:
                        c = "，" if rng.random() < 0.6 else "。"
                    line.append(c)
                out.append("BT /F1 %g Tf 72 %d Td <%s> Tj ET" % (size, y, hexs("".join(line))))
                y -= lead
            y -= 8
        out.append("BT /F1 9 Tf 300 50 Td <%s> Tj ET" % hexs(common[n % 1500]))
        pdf.page("\n".join(out) + "\n", resources="/Font << /F1 %d 0 R >>" % font)
    pdf.write(path)


# --- mixed and scan -------------------------------------------------------------------------

def mixed_doc(path, pages):
    mkdoc.write(path, ["doc"] * pages)


def scan_doc(path, mixed, pages):
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "p")
        subprocess.run(["pdftoppm", "-mono", "-r", "300", "-tiff", "-tiffcompression", "ccittfax4",
                        "-l", str(pages), mixed, root], check=True)
        tiffs = sorted(os.path.join(tmp, f) for f in os.listdir(tmp) if f.endswith(".tif"))
        joined = os.path.join(tmp, "all.tif")
        # One strip a page, so that tiff2pdf passes the Group 4 data through as they are.
        subprocess.run(["tiffcp", "-c", "g4", "-r", "100000"] + tiffs + [joined], check=True)
        subprocess.run(["tiff2pdf", "-o", path, joined], check=True)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    os.makedirs(out, exist_ok=True)
    text_doc(os.path.join(out, "text.pdf"), pages)
    mixed_doc(os.path.join(out, "mixed.pdf"), pages)
    scan_doc(os.path.join(out, "scan.pdf"), os.path.join(out, "mixed.pdf"), pages)
    chinese_doc(os.path.join(out, "chinese.pdf"), pages)


if __name__ == "__main__":
    main()
