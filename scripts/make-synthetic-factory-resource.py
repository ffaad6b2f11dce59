#!/usr/bin/env python3
"""Writes the synthetic stand-in for the factory resource that test builds embed:
325088 bytes shaped like the window from 0x056300 (so that a byte for address A sits
at offset A - 0x056300), deterministic and recognisably not the maker's data.

Usage: make-synthetic-factory-resource.py OUT_FILE
"""
import sys

START = 0x056300
SIZE = 325088


def byte_at(address: int) -> int:
    # 32-byte "glyph rows" that vary with the sector, so sectors differ from each other
    # and from an erased (0xFF) or zeroed radio.
    sector = address >> 12
    row = (address >> 5) & 0x7F
    column = address & 0x1F
    return (sector * 29 + row * 37 + column * 11 + 0x5A) & 0xFF


def main() -> None:
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    data = bytes(byte_at(START + offset) for offset in range(SIZE))
    with open(sys.argv[1], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
