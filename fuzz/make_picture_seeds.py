#!/usr/bin/env python3
"""Writes the seeds of fuzz_picture_reader into fuzz/corpus/fuzz_picture_reader/: small PNGs
and GIFs of the shapes that have gone wrong in picture readers (16-bit, interlaced, palettes
with transparency, bytes after the end, files cut short, headers claiming huge sizes, more
than one frame), and TIFFs (16-bit CMYK, and pages of a compression libtiff cannot write).
Made by hand with the standard library, so that each is a few hundred bytes
and exactly what its name says. exif_rotated.jpg beside them is kept as made once with
`convert -size 8x4 xc:red x.jpg` and `exiv2 -M"set Exif.Image.Orientation 6" x.jpg`."""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "fuzz_picture_reader")


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, depth, colour, rows, interlaced=False, extra=b""):
    """rows(x0, dx, y) gives the bytes of row y's pixels x0, x0+dx, ... (no filter byte)."""
    raw = b""
    if interlaced:
        passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4),
                  (1, 0, 2, 2), (0, 1, 1, 2)]
        for x0, y0, dx, dy in passes:
            if x0 >= width:
                continue
            for y in range(y0, height, dy):
                raw += b"\0" + rows(x0, dx, y)
    else:
        for y in range(height):
            raw += b"\0" + rows(0, 1, y)
    head = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 1 if interlaced else 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + extra
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def gif(frames, version=b"GIF89a", width=2, height=1):
    """frames: LZW data sub-blocks of 2 x 1 frames over a red and blue colour table."""
    out = version + struct.pack("<HHBBB", width, height, 0x80, 0, 0) + b"\xff\0\0\0\0\xff"
    for data in frames:
        if version == b"GIF89a":
            out += b"\x21\xf9\x04\x00\x0a\x00\x00\x00"
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x02" + data
    return out + b";"


RED_RED = b"\x02\x04\x0a\x00"  # clear, 0, 0, end at three bits a code
BLUE_BLUE = b"\x02\x4c\x0a\x00"  # clear, 1, 1, end


def tiff(pages):
    """pages: (width, height, bits, samples, photometric, compression, strip bytes), one strip
    each, interleaved, little-endian."""
    out = bytearray(b"II*\0\0\0\0\0")
    previous = 4  # where the offset of the next directory goes
    for width, height, bits, samples, photometric, compression, data in pages:
        strip = len(out)
        out += data
        bits_at = len(out)
        out += struct.pack("<%dH" % samples, *([bits] * samples))
        if len(out) % 2:
            out += b"\0"
        entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, samples, bits_at),
                   (259, 3, 1, compression), (262, 3, 1, photometric), (273, 4, 1, strip),
                   (277, 3, 1, samples), (278, 4, 1, height), (279, 4, 1, len(data)),
                   (284, 3, 1, 1)]
        directory = len(out)
        out[previous:previous + 4] = struct.pack("<I", directory)
        out += struct.pack("<H", len(entries))
        for tag, kind, count, value in entries:
            packed = struct.pack("<H", value) + b"\0\0" if kind == 3 and count == 1 \
                else struct.pack("<I", value)
            out += struct.pack("<HHI", tag, kind, count) + packed
        previous = len(out)
        out += b"\0\0\0\0"
    return bytes(out)


def main():
    os.makedirs(OUT, exist_ok=True)
    rgba8 = png(3, 2, 8, 6, lambda x0, dx, y: bytes(
        v for x in range(x0, 3, dx) for v in (40 * x, 90 * y, 200, 255 if x else 0)))
    seeds = {
        "rgba8.png": rgba8,
        "rgba16_interlaced.png": png(9, 9, 16, 6, lambda x0, dx, y: b"".join(
            struct.pack(">HHHH", 7000 * x, 6000 * y, 0x1234, 0x8000) for x in range(x0, 9, dx)),
            interlaced=True),
        "grey16.png": png(4, 3, 16, 0, lambda x0, dx, y: b"".join(
            struct.pack(">H", 20000 * x + y) for x in range(x0, 4, dx))),
        "grey_alpha.png": png(4, 2, 8, 4, lambda x0, dx, y: bytes(
            v for x in range(x0, 4, dx) for v in (60 * x, 100 + y))),
        "palette_trns.png": png(8, 2, 2, 3, lambda x0, dx, y: bytes([0b00011011, 0b11100100]),
                                extra=chunk(b"PLTE", b"\xff\0\0\0\xff\0\0\0\xff\xff\xff\xff")
                                + chunk(b"tRNS", b"\x00\x80")),
        "trailing.png": rgba8 + b"bytes after IEND\n",
        "cut.png": rgba8[: len(rgba8) // 2],
        "wide_header.png": png(1, 1, 8, 0, lambda x0, dx, y: b"\0")[:16]
        + chunk(b"IHDR", struct.pack(">IIBBBBB", 1000000, 268, 16, 6, 0, 0, 1))[4:]
        + chunk(b"IDAT", zlib.compress(bytes(64))) + chunk(b"IEND", b""),
        "two_frames.gif": gif([RED_RED, BLUE_BLUE]),
        "trailing.gif": gif([RED_RED]) + b"bytes after the trailer\n",
        "gif87a.gif": gif([BLUE_BLUE], version=b"GIF87a"),
        "cut.gif": gif([RED_RED])[:-6],
        "wide_screen.gif": gif([RED_RED], width=20000, height=1),
        "cmyk16.tif": tiff([(3, 2, 16, 4, 5, 1, b"".join(
            struct.pack("<HHHH", 9000 * i, 20000, 3000 * i, 40000) for i in range(6)))]),
        "page_not_copied.tif": tiff([(2, 2, 8, 3, 2, 1, bytes(range(12))),
                                     (2, 2, 8, 3, 2, 34712, bytes(12)),
                                     (2, 1, 8, 3, 2, 1, bytes(6))]),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
