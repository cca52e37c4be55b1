"""Pixels as the user sees them: grabs of the screen (the root window), of
Wine's offscreen GL window where only that holds the board, and the board
oracle that reads cells from a picture of the pane. All grabs go through one
X connection (python3-xlib)."""
import functools
import time

from .board import BOARD, EMPTY_SQUARE, PANE_CLIENT, TILE, cell_center_pixel
from .waits import limit, ran_out

from Xlib import X, display as xdisplay, error as xerror


class ScreenImage:
    """Pixels as the user sees them, top row first: the pane's client area
    (446 x 446) or any other rectangle of the screen."""

    def __init__(self, data, width, height):
        self.data, self.width, self.height = data, width, height

    def pixel(self, px, py):
        i = (py * self.width + px) * 3
        return tuple(self.data[i:i + 3])

    def grey(self, px, py):
        r, g, b = self.pixel(px, py)
        if not r == g == b:
            raise AssertionError(f"pixel ({px}, {py}) is not grey: {(r, g, b)}")
        return r

    def not_board(self):
        """The first cell whose centre shows neither a tile nor an empty
        square, as (cell, pixel), or None when the whole board shows."""
        for x in range(1, BOARD + 1):
            for y in range(1, BOARD + 1):
                pixel = self.pixel(*cell_center_pixel(x, y))
                if pixel not in ((TILE,) * 3, (EMPTY_SQUARE,) * 3):
                    return (x, y), pixel
        return None

    def tiles(self):
        """The set of board cells that show a tile. A pane that shows no
        board (black, say) fails here rather than passing for an empty one."""
        wrong = self.not_board()
        if wrong is not None:
            raise AssertionError(f"the pane shows no board: cell {wrong[0]} is {wrong[1]}")
        return {(x, y) for x in range(1, BOARD + 1) for y in range(1, BOARD + 1)
                if self.pixel(*cell_center_pixel(x, y)) == (TILE,) * 3}


@functools.lru_cache(maxsize=None)
def root_window(display):
    """The root window of the X display named, through one connection."""
    return xdisplay.Display(display).screen().root


def grab(window, left, top, width, height):
    """A rectangle of an X window as it holds it."""
    raw = window.get_image(left, top, width, height, X.ZPixmap, 0xFFFFFFFF).data
    # NOTE: a 24-bit X screen holds a pixel in 32 bits, blue first.
    if len(raw) != width * height * 4:
        raise AssertionError(f"a grab of {width} x {height} pixels gave {len(raw)} bytes")
    rgb = bytearray(width * height * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = raw[2::4], raw[1::4], raw[0::4]
    return ScreenImage(bytes(rgb), width, height)


def screen_image(env, left, top, width, height):
    """A rectangle of the screen as shown (the root window)."""
    return grab(root_window(env["DISPLAY"]), left, top, width, height)


def gl_window(env):
    """The pane's offscreen GL window (see offscreen_gl_window), waited for:
    Wine makes it some time after the pane's first caption and frame, so a
    grab taken at once can come before it exists."""
    deadline = time.monotonic() + limit("show")
    while True:
        window = offscreen_gl_window(root_window(env["DISPLAY"]))
        if window is not None:
            return window
        if time.monotonic() > deadline:
            raise AssertionError(ran_out("show", "waiting for the pane's GL window"))
        time.sleep(0.05)


def offscreen_gl_window(root):
    """NOTE: Wine 8 renders a child window's GL into an X window of its own,
    kept off screen under a 1 x 1 placeholder at (-1, -1); its content is
    what the pane shows. That window under `root`, or None."""
    for placeholder in root.query_tree().children:
        try:
            g = placeholder.get_geometry()
            if (g.x, g.y, g.width, g.height) != (-1, -1, 1, 1):
                continue
            for window in placeholder.query_tree().children:
                g = window.get_geometry()
                if (g.width, g.height) == (PANE_CLIENT, PANE_CLIENT):
                    return window
        except (xerror.BadWindow, xerror.BadDrawable):
            continue  # gone while looked at
    return None


def pane_image(env, origin):
    """The pane's client area, whose top-left pixel is at `origin` on the
    screen; read from Wine's offscreen GL window when env's PANE_SOURCE says
    the screen does not show it."""
    if env.get("PANE_SOURCE") == "gl-window":
        return grab(gl_window(env), 0, 0, PANE_CLIENT, PANE_CLIENT)
    return screen_image(env, *origin, PANE_CLIENT, PANE_CLIENT)
