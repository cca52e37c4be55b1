#!/usr/bin/env python3
"""Turns the toolbar's pixel-art text source into the 4-bit BMP that the
resource script embeds.

Source format (lines starting with '#' and blank lines are ignored):
    palette
    <index> <red> <green> <blue>         16 lines, indices 0 to 15
    keys
    <char> <index>                       one line per character used below
    pixels
    <64 characters>                      16 lines, top row first
"""
import struct
import sys

WIDTH, HEIGHT, COLOURS = 64, 16, 16


def fail(message):
    sys.exit(f"make_toolbar_bmp: {message}")


def read_source(path):
    palette, keys, rows = {}, {}, []
    section = None
    with open(path, encoding="ascii") as source:
        for number, raw in enumerate(source, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            if line.strip() in ("palette", "keys", "pixels"):
                section = line.strip()
                continue
            where = f"{path}:{number}"
            if section == "palette":
                index, red, green, blue = (int(v) for v in line.split())
                if not 0 <= index < COLOURS or index in palette:
                    fail(f"{where}: bad or repeated palette index {index}")
                palette[index] = (red, green, blue)
            elif section == "keys":
                char, index = line.split()
                if len(char) != 1 or not 0 <= int(index) < COLOURS:
                    fail(f"{where}: bad key line")
                keys[char] = int(index)
            elif section == "pixels":
                if len(line) != WIDTH:
                    fail(f"{where}: a pixel row must be {WIDTH} characters, not {len(line)}")
                unknown = set(line) - set(keys)
                if unknown:
                    fail(f"{where}: characters without a key: {''.join(sorted(unknown))}")
                rows.append([keys[c] for c in line])
            else:
                fail(f"{where}: text before the first section")
    if sorted(palette) != list(range(COLOURS)):
        fail("the palette needs all 16 entries")
    if len(rows) != HEIGHT:
        fail(f"the image needs {HEIGHT} rows, not {len(rows)}")
    return palette, rows


def bmp_bytes(palette, rows):
    row_bytes = WIDTH // 2  # two pixels a byte; 32 is already a multiple of 4
    pixels = bytearray()
    for row in reversed(rows):  # BMP rows run bottom-up
        for left, right in zip(row[0::2], row[1::2]):
            pixels.append(left << 4 | right)
    assert len(pixels) == row_bytes * HEIGHT
    colour_table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in
                            (palette[i] for i in range(COLOURS)))
    offset = 14 + 40 + len(colour_table)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 4, 0, len(pixels),
                       2835, 2835, COLOURS, 0)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + colour_table + bytes(pixels)


def main():
    if len(sys.argv) != 3:
        fail("usage: make_toolbar_bmp.py SOURCE.txt OUTPUT.bmp")
    palette, rows = read_source(sys.argv[1])
    with open(sys.argv[2], "wb") as out:
        out.write(bmp_bytes(palette, rows))


if __name__ == "__main__":
    main()
