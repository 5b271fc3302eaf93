#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs: small files of every kind each target reads.

    seeds.py OUTDIR PDFDIR

OUTDIR/<target>/ is made for each target. PDFDIR holds PDFs (the test fixtures) of which the
small ones become the PDF target's seeds. PSD seeds are written by ImageMagick when it is
installed.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

out, pdfs = sys.argv[1], sys.argv[2]


def put(target, name, data):
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def info(w, h, bits, compression=0, clr_used=0, size=0):
    return struct.pack('<IiiHHIIiiII', 40, w, h, 1, bits, compression, size, 3780, 3780, clr_used, 0)


def palette(n):
    return b''.join(bytes((i * 37 % 256, i * 91 % 256, i * 53 % 256, 0)) for i in range(n))


def rows(w, h, bits, seed=7):
    stride = (w * bits + 31) // 32 * 4
    data = bytearray()
    for y in range(h):
        for x in range(stride):
            seed = (seed * 1103515245 + 12345) % 2147483648
            data.append(seed >> 16 & 0xFF)
    return bytes(data)


dibs = {
    '24bit': info(5, 3, 24) + rows(5, 3, 24),
    '8bit': info(4, 2, 8, 0, 16) + palette(16) + bytes(b % 16 for b in rows(4, 2, 8)),
    '4bit': info(7, 3, 4) + palette(16) + rows(7, 3, 4),
    '1bit': info(9, 2, 1) + palette(2) + rows(9, 2, 1),
    'rle8': info(3, 2, 8, 1, 4) + palette(4) + bytes([4, 1, 0, 0, 3, 2, 0, 0, 0, 1]),
    'rle8_delta': info(6, 4, 8, 1, 4) + palette(4) +
                  bytes([2, 1, 0, 2, 1, 1, 0, 3, 1, 2, 3, 0, 0, 0, 6, 3, 0, 0, 0, 1]),
    'rle4': info(7, 3, 4, 2) + palette(16) +
            bytes([8, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 3, 0x9A, 0, 2, 2, 0, 2, 0xBC, 0, 1]),
    '16bit': info(3, 2, 16) + rows(3, 2, 16),
    '16bit_565': info(3, 2, 16, 3) + struct.pack('<III', 0xF800, 0x07E0, 0x1F) + rows(3, 2, 16),
    '32bit': info(2, 2, 32) + rows(2, 2, 32),
    '32bit_fields': info(2, 2, 32, 3) + struct.pack('<III', 0xFF, 0xFF00, 0xFF0000) + rows(2, 2, 32),
    'core': struct.pack('<IHHHH', 12, 3, 2, 1, 8) + bytes(i % 256 for i in range(256 * 3)) + rows(3, 2, 8),
}
for name, dib in dibs.items():
    put('dib', name, dib)
    header_len = 40 if dib[:4] != b'\x0c\x00\x00\x00' else 12
    table = {'8bit': 16 * 4, '4bit': 16 * 4, '1bit': 2 * 4, 'rle8': 4 * 4, 'rle8_delta': 4 * 4,
             'rle4': 16 * 4, '16bit_565': 12, '32bit_fields': 12, 'core': 256 * 3}.get(name, 0)
    offset = 14 + header_len + table
    put('kit_load', name + '.bmp', b'BM' + struct.pack('<IHHI', 14 + len(dib), 0, 0, offset) + dib)

# PSD files written by ImageMagick; the PSD target's first byte chooses the size-only read.
if shutil.which('convert-im6.q16'):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, 'src.png')
        subprocess.run(['convert-im6.q16', '-size', '7x5', 'gradient:red-blue', src], check=True)
        kinds = {
            'rgb': ['-type', 'TrueColor', '-depth', '8'],
            'grey16': ['-colorspace', 'Gray', '-depth', '16'],
            'cmyk': ['-colorspace', 'CMYK', '-depth', '8'],
            'indexed': ['-colors', '8', '-type', 'Palette', '-depth', '8'],
            'bitmap': ['-monochrome'],
        }
        for kind, args in kinds.items():
            for compress in ('None', 'RLE'):
                psd = os.path.join(tmp, 'x.psd')
                subprocess.run(['convert-im6.q16', src] + args + ['-compress', compress, psd], check=True)
                with open(psd, 'rb') as f:
                    data = f.read()
                put('psd', f'{kind}-{compress}', b'\0' + data)
                if compress == 'RLE':
                    put('kit_load', f'{kind}.psd', data)
            put('psd', f'{kind}-size', b'\1' + data)

# Settings files as the program writes them (code page 936), and hand-edited ones.
settings = {
    'written': '[设置]\r\nxdpi=120\r\nydpi=120\r\npattern=$F####\r\nsizetype=A4\r\nscolor=高彩 (24位)\r\n'
               'output=/home/用户/输出/\r\nlog=1\r\npassword=VC1:AAAA\r\ncounter=7\r\ntype=3\r\n',
    'edited': '; by hand\r\n[Other]\r\npattern=x\r\n\r\n[设置]\r\n  Pattern =  "$F_##"  \r\nPATTERN=y\nxdpi=300dpi\r\n'
              'quoted=\'  kept  \'\r\nhalf="open\r\n优先=3\r\n[other]\r\nlog=1',
    'gb18030': '[设置]\r\npattern=€😀\r\nsecond=1234567890123456789012345678901234567890\r\n',
    'empty': '',
}
for name, text in settings.items():
    put('settings', name, text.encode('gb18030'))

# Page ranges: page count (two bytes, less 16), selection, text.
for i, (count, sel, text) in enumerate([(12, 5, '1,3,5-7'), (12, 5, '2-'), (100, 5, '-3, 9 ,20-10'),
                                         (0, 0, ''), (5, 1, ''), (5, 2, ''), (5, 3, ''), (5, 4, ''),
                                         (2000, 5, '1-2000,1-2000'), (7, 5, '4294967297-3')]):
    put('pagerange', f'range{i}', struct.pack('<HB', count + 16, sel) + text.encode())

# Name patterns: counter, source path, NUL, pattern.
for i, (counter, source, pattern) in enumerate([(1, '/in/报告.pdf', '$F####'), (0, '/in/a.b.pdf', '$N_$D##'),
                                                 (99999, 'rel/x', '$Y-$M-$D $T ### $S$K$C$A$I$U'),
                                                 (-5, '/in/doc.pdf', '#'), (2**62, '/', '$$$#$')]):
    put('namepattern', f'pattern{i}', struct.pack('<q', counter) + source.encode() + b'\0' + pattern.encode())

# The small PDF fixtures.
for name in sorted(os.listdir(pdfs)):
    path = os.path.join(pdfs, name)
    if name.endswith('.pdf') and os.path.getsize(path) <= 16384:
        with open(path, 'rb') as f:
            put('pdf', name, f.read())
