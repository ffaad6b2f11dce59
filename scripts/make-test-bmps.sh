#!/usr/bin/env bash
# Writes the BMP files the picture tests convert, made by other programs than ours:
# ImageMagick (convert) and Python's Pillow. Each shows the same 8 x 4 checkerboard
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
PY
