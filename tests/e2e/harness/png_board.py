"""Pictures of the board as files: a reader of the PNGs tilvane-render
writes (8-bit RGB, every filter), and the board a map must show, worked out
from the slots alone. Plain Python, no X."""
import struct
import zlib

from .board import EMPTY_SQUARE, GROUND, PANE_CLIENT, SLOTS, TILE


class Png:
    """A decoded PNG: width, height, its chunk types in order and its pixels
    as bytes, red, green and blue, the top row first."""

    def __init__(self, width, height, chunks, rgb):
        self.width, self.height, self.chunks, self.rgb = width, height, chunks, rgb

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(data):
    """The picture in `data` (bytes); fails on anything but 8-bit RGB, a
    broken chunk or a file cut short."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError("not a PNG: no signature")
    pos, chunks, idat, header = 8, [], b"", None
    while pos < len(data):
        if pos + 12 > len(data):
            raise AssertionError(f"PNG cut short at byte {pos}")
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if len(body) != length or zlib.crc32(kind + body) != crc:
            raise AssertionError(f"PNG chunk {kind!r} at byte {pos} is broken")
        chunks.append(kind.decode("latin-1"))
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if chunks[-1:] != ["IEND"] or header is None:
        raise AssertionError(f"PNG without IHDR or IEND: {chunks}")
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 2, 0):
        raise AssertionError(f"PNG is not 8-bit RGB: depth {depth}, colour type {colour}")
    raw = zlib.decompress(idat)
    stride = width * 3
    rgb, previous = bytearray(), bytearray(stride)
    for row in range(height):
        kind = raw[row * (stride + 1)]
        line = bytearray(raw[row * (stride + 1) + 1:(row + 1) * (stride + 1)])
        # A scaled picture's repeated rows: Up over zeros is the row above.
        if kind == 2 and not any(line):
            line = bytearray(previous)
        elif kind == 1:
            for i in range(3, stride):
                line[i] = (line[i] + line[i - 3]) & 0xFF
        elif kind != 0:
            for i in range(stride):
                left = line[i - 3] if i >= 3 else 0
                up = previous[i]
                corner = previous[i - 3] if i >= 3 else 0
                line[i] = (line[i] + (0, left, up, (left + up) // 2, _paeth(left, up, corner))[kind]) & 0xFF
        rgb += line
        previous = line
    return Png(width, height, chunks, bytes(rgb))


def read_png_file(path):
    with open(path, "rb") as f:
        return read_png(f.read())


def _int32(value):
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


def tile_origin(coordinate):
    """Where a slot's square starts, in viewport pixels from the bottom-left:
    21 c - 17, as 32-bit arithmetic wraps it."""
    return _int32(21 * coordinate - 17)


def drawn_origins(slots):
    """The squares the 400 slots draw: the map's, then the never-used (0, 0)."""
    cells = list(slots) + [(0, 0)] * (SLOTS - len(slots))
    return [(tile_origin(x), tile_origin(y)) for x, y in cells]


def board_picture(slots):
    """The pane's 446 x 446 pixels for a map holding `slots`, top row first,
    as a list of greys: ground, the 441 squares, then every slot's square."""
    grey = [GROUND] * (PANE_CLIENT * PANE_CLIENT)

    def square(ox, oy, value):
        for y in range(max(oy, 0), min(oy + 19, PANE_CLIENT)):
            row = (PANE_CLIENT - 1 - y) * PANE_CLIENT
            for x in range(max(ox, 0), min(ox + 19, PANE_CLIENT)):
                grey[row + x] = value

    for c in range(21):
        for r in range(21):
            square(21 * c + 4, 21 * r + 4, EMPTY_SQUARE)
    for ox, oy in drawn_origins(slots):
        square(ox, oy, TILE)
    return grey


def greys_of(png):
    """The picture's greys, top row first; fails on a pixel that is no grey."""
    rgb = png.rgb
    if rgb[0::3] != rgb[1::3] or rgb[1::3] != rgb[2::3]:
        i = next(i for i in range(0, len(rgb), 3) if not rgb[i] == rgb[i + 1] == rgb[i + 2])
        raise AssertionError(f"pixel {divmod(i // 3, png.width)[::-1]} is not grey: {tuple(rgb[i:i + 3])}")
    return list(rgb[0::3])


def first_difference(expected, actual, width=PANE_CLIENT):
    """None when the two lists of greys agree, else what differs and where
    (x, y from the top-left)."""
    wrong = [i for i, (a, b) in enumerate(zip(expected, actual)) if a != b]
    if not wrong and len(expected) == len(actual):
        return None
    if not wrong:
        return f"{len(actual)} pixels, not {len(expected)}"
    xs = [i % width for i in wrong]
    ys = [i // width for i in wrong]
    i = wrong[0]
    return (f"{len(wrong)} pixels differ within x {min(xs)}..{max(xs)}, y {min(ys)}..{max(ys)} (from the top); "
            f"the first at ({i % width}, {i // width}): expected {expected[i]}, got {actual[i]}")


def map_text(slots, count=None):
    """A map file as the editor writes it, with `count` in place of the
    number of slots if given."""
    n = len(slots) if count is None else count
    return (f"ROWS {n}\r\n\r\n" + "".join(f"{x} {y}\r\n" for x, y in slots)).encode()


# Maps whose pictures tell the drawing rules apart: each slot's square drawn
# where 21 c - 17 puts it, off the board, wrapped, freed, or never used.
def _full_board():
    return [(x, y) for y in range(1, 22) for x in range(1, 22)][:SLOTS]


# Coordinates whose 21 c - 17 wraps past 32 bits onto the pane: 204522255
# draws from 42 and -204522251 from 8, 4 pixels short of the squares there
# (no wrapped position lands on a square: 2^32 is 4 modulo 21).
WRAP_AT_42 = (2 ** 32 + 42 + 17) // 21
WRAP_AT_8 = (8 + 17 - 2 ** 32) // 21

MAPS = {
    "empty": [],
    "full_400": _full_board(),
    "freed_slots": [(5, 5), (-1, -1), (7, 9), (-1, -1)],
    "corner_cell": [(1, 1)],
    "off_board": [(0, 5), (22, 5), (5, 0), (5, 22), (-3, -3), (30, 30), (0, 0)],
    "wrapping": [(WRAP_AT_42, 3), (10, WRAP_AT_8), (WRAP_AT_42, WRAP_AT_8), (2 ** 31 - 1, -2 ** 31)],
    "same_cell_twice": [(8, 8), (8, 8), (21, 1), (1, 21)],
}
