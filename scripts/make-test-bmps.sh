#!/usr/bin/env bash
# Writes the picture files the picture tests convert, made by other programs than ours:
# ImageMagick (convert), Python's Pillow and, for BMP layouts neither writes, a few
# lines of Python packing the headers by hand. Each shows the same 8 x 4 checkerboard
# (dark where (column square + row square) is even) at its own size and depth.
# Usage: make-test-bmps.sh OUT_DIR   (needs imagemagick and python3-pil)
set -euo pipefail
out=$1
mkdir -p "$out"

board() { # WIDTH HEIGHT SHADES: the checkerboard as a PGM
  /usr/bin/python3 - "$1" "$2" "$3" <<'PY'
import sys
w, h, shades = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
def level(x, y):
    shade = (x * shades // w) * 100 // shades
    return shade if ((x * 8 // w) + (y * 4 // h)) % 2 == 0 else 156 + shade
rows = bytes(level(x, y) for y in range(h) for x in range(w))
sys.stdout.buffer.write(b"P5 %d %d 255\n" % (w, h) + rows)
PY
}

board 128 64 1 | convert pgm:- -type bilevel BMP3:"$out/magick-1bit-128x64.bmp"
board 200 100 100 | convert pgm:- -type palette -compress None BMP3:"$out/magick-8bit-200x100.bmp"
board 256 128 1 | convert pgm:- -type truecolor BMP3:"$out/magick-24bit-256x128.bmp"
board 96 48 4 | convert pgm:- -type palette BMP3:"$out/magick-4bit-96x48.bmp"
board 200 100 100 | convert pgm:- -type palette -compress RLE BMP3:"$out/magick-rle8-200x100.bmp"
board 64 32 1 | convert pgm:- -define bmp:subtype=RGB565 BMP:"$out/magick-16bit-64x32.bmp"
board 64 32 1 | convert pgm:- -alpha on -type TrueColorAlpha BMP:"$out/magick-32bit-bitfields-64x32.bmp"
board 64 32 1 | convert pgm:- -quality 90 "$out/magick-64x32.jpg"
# Shaded across, so that no turn or mirror of it looks the same.
board 64 32 8 | convert pgm:- -quality 90 "$out/magick-shaded-64x32.jpg"
board 64 32 1 | convert pgm:- "$out/magick-gray-64x32.png"

/usr/bin/python3 - "$out" <<'PY'
import sys
from PIL import Image

out = sys.argv[1]

def board(w, h, mode, dark, light):
    image = Image.new(mode, (w, h))
    image.putdata([dark if ((x * 8 // w) + (y * 4 // h)) % 2 == 0 else light for y in range(h) for x in range(w)])
    return image

board(128, 64, "1", 0, 1).save(f"{out}/pillow-1bit-128x64.bmp")
board(300, 150, "L", 20, 230).save(f"{out}/pillow-8bit-300x150.bmp")
board(64, 32, "RGB", (10, 20, 30), (250, 240, 230)).save(f"{out}/pillow-24bit-64x32.bmp")
board(256, 128, "RGBA", (0, 0, 0, 255), (255, 255, 255, 0)).save(f"{out}/pillow-32bit-256x128.bmp")
# Light squares transparent over a dark colour: transparency must read as white.
board(64, 32, "RGBA", (0, 0, 0, 255), (0, 0, 0, 0)).save(f"{out}/pillow-rgba-64x32.png")
PY

/usr/bin/python3 - "$out" <<'PY'
import struct, sys

out = sys.argv[1]
w, h = 64, 32
dark = lambda x, y: ((x * 8 // w) + (y * 4 // h)) % 2 == 0

def bmp(name, info, extra, rows):
    data = extra + b"".join(rows)
    offset = 14 + len(info) + len(extra)
    head = b"BM" + struct.pack("<IHHI", offset + len(data) - len(extra), 0, 0, offset)
    open(f"{out}/{name}", "wb").write(head + info + data)

def info(height, depth, compression, size):
    return struct.pack("<IiiHHIIiiII", 40, w, height, 1, depth, compression, size, 2835, 2835, 0, 0)

# 24-bit, rows stored from the top (negative height).
rows = [b"".join(bytes((10, 20, 30) if dark(x, y) else (230, 240, 250)) for x in range(w)) for y in range(h)]
bmp("script-24bit-topdown-64x32.bmp", info(-h, 24, 0, w * h * 3), b"", rows)

# 32-bit with bit fields after a 40-byte header, the channels in an unusual order
# (red in bits 8-15, green 16-23, blue 24-31): a decoder must read the masks.
def pixel(x, y):
    red, green, blue = (40, 0, 0) if dark(x, y) else (250, 250, 250)
    return struct.pack("<I", red << 8 | green << 16 | blue << 24)
rows = [b"".join(pixel(x, y) for x in range(w)) for y in reversed(range(h))]
bmp("script-32bit-bitfields-64x32.bmp", info(h, 32, 3, w * h * 4), struct.pack("<III", 0xFF00, 0xFF0000, 0xFF000000), rows)
PY
