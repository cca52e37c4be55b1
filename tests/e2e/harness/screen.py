"""Pixels as the user sees them: grabs of the screen (the root window), of
Wine's offscreen GL window where only that holds the board, and the board
oracle that reads cells from a picture of the pane."""
import subprocess

from .spec import BOARD, EMPTY_SQUARE, PANE_CLIENT, TILE, cell_center_pixel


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


def _import(env, args):
    return subprocess.run(["import", *args, "-depth", "8", "rgb:-"], env=env,
                          capture_output=True, check=True, timeout=30).stdout


def screen_image(env, left, top, width, height):
    """A rectangle of the screen as shown (the root window)."""
    raw = _import(env, ["-window", "root", "-crop", f"{width}x{height}+{left}+{top}"])
    return ScreenImage(raw, width, height)


def gl_window(env):
    """NOTE: Wine renders a child window's GL into an X window of its own,
    kept off screen under a 1 x 1 placeholder; its content is what the
    pane shows."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True,
                          text=True, check=True, timeout=30).stdout.splitlines()
    for i, line in enumerate(tree):
        if f"{PANE_CLIENT}x{PANE_CLIENT}+" in line and i >= 2 and "1x1+-1+-1" in tree[i - 2]:
            return line.split()[0]
    raise AssertionError("no GL window for the pane")


def pane_image(env, origin):
    """The pane's client area, whose top-left pixel is at `origin` on the
    screen; read from Wine's offscreen GL window when env's PANE_SOURCE says
    the screen does not show it."""
    if env.get("PANE_SOURCE") == "gl-window":
        image = ScreenImage(_import(env, ["-window", gl_window(env)]), PANE_CLIENT, PANE_CLIENT)
    else:
        image = screen_image(env, *origin, PANE_CLIENT, PANE_CLIENT)
    if len(image.data) != PANE_CLIENT * PANE_CLIENT * 3:
        raise AssertionError(f"pane image of {len(image.data)} bytes")
    return image
