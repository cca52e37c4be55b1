"""The board's facts as the program is meant to show and send them, stated
here once for the tests: the board's size and pitch, the pane's client
size, the board's greys, the command ids, and which pane pixel names which
cell."""
import re
from pathlib import Path

BOARD = 21          # cells a side
SLOTS = 400         # slots a map holds
PITCH = 21          # pixels from one square to the next
PANE_CLIENT = 446   # the pane's client area, pixels a side

# Greys of the board as 8-bit values.
GROUND = 102        # clear colour 0.4
EMPTY_SQUARE = 153  # 0.6
TILE = 89           # 0.35

# Command ids, the low word of a WM_COMMAND's wParam, as the header the
# program's .rc and code share defines them.
_IDS = {name: int(value) for name, value in re.findall(
    r"^#define (IDM_\w+) (\d+)$", (Path(__file__).resolve().parents[3] / "resources" / "resource.h").read_text(), re.M)}
IDM_NEW = _IDS["IDM_NEW"]
IDM_OPEN = _IDS["IDM_OPEN"]
IDM_SAVE = _IDS["IDM_SAVE"]
IDM_SAVE_AS = _IDS["IDM_SAVE_AS"]
IDM_EXIT = _IDS["IDM_EXIT"]
IDM_ABOUT = _IDS["IDM_ABOUT"]
# By the menu item's name without its & and accelerator.
COMMAND_IDS = {"New": IDM_NEW, "Open": IDM_OPEN, "Save": IDM_SAVE, "Save As": IDM_SAVE_AS,
               "Exit": IDM_EXIT, "About": IDM_ABOUT}

# Which client pixels of the pane belong to each column, as a user sees it:
# pixels 0 to 23 are column 1, each further run of 21 pixels the next column
# (24 to 44 column 2, ..., 423 to 443 column 21), and the last two pixels, 444
# and 445, count as column 21 too. Rows run the same way from the top: pixels
# 0 to 23 row 21, 24 to 44 row 20, ..., 423 to 445 row 1.
COLUMN_PIXELS = {1: range(0, 24), **{c: range(24 + PITCH * (c - 2), 45 + PITCH * (c - 2)) for c in range(2, BOARD)},
                 BOARD: range(423, PANE_CLIENT)}
ROW_PIXELS = {BOARD + 1 - c: pixels for c, pixels in COLUMN_PIXELS.items()}
_COLUMN_OF = {p: c for c, pixels in COLUMN_PIXELS.items() for p in pixels}
_ROW_OF = {p: r for r, pixels in ROW_PIXELS.items() for p in pixels}
assert sorted(_COLUMN_OF) == list(range(PANE_CLIENT)), "every pane pixel in exactly one column"


def cell_at(px, py):
    """The cell the status bar names with the pointer over client pixel (px, py)."""
    return _COLUMN_OF[px], _ROW_OF[py]


def status_text(cell):
    return f" X: {cell[0]} Y: {cell[1]}"


def cell_center_pixel(x, y):
    """Pane client pixel (origin top-left) at the centre of board cell (x, y)."""
    return PITCH * (x - 1) + 13, PANE_CLIENT - 1 - (PITCH * (y - 1) + 13)
