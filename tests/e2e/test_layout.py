"""The window holds its contents whole on whatever metrics the system has:
the whole board, the whole status text, nothing over anything else; and the
fixed 452 x 547 wherever that already fits.

The sizes come from the program (the driver's geometry), never from one
Wine's numbers. Larger metrics are set in the prefix's registry for one test
and put back after it."""
import struct
import subprocess
import unittest
from pathlib import Path

from harness import EMPTY_SQUARE, GROUND, PANE_CLIENT, TILE, Program, cell_at, limit, status_text

WINDOW_METRICS = r"HKEY_CURRENT_USER\Control Panel\Desktop\WindowMetrics"
# Windows 10's at 100 %, in the registry's negative twips (15 a pixel): a
# 22-pixel caption, 19-pixel menu bar and 4 pixels of padded border, all
# taller than Wine 8's own.
WINDOWS_10_METRICS = {
    "CaptionHeight": "-330",
    "CaptionWidth": "-330",
    "MenuHeight": "-285",
    "MenuWidth": "-285",
    "BorderWidth": "-15",
    "PaddedBorderWidth": "-60",
}


def logfont(height, width, face="Tahoma"):
    """A LOGFONTW as the registry holds a font of WindowMetrics."""
    data = struct.pack("<5i8B", height, width, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0)
    data += face.encode("utf-16-le").ljust(64, b"\0")
    return "hex:" + ",".join(f"{b:02x}" for b in data)


# A menu font of the usual height and very wide letters: "File" and "Help"
# no longer fit one row of the window's width, and the menu bar wraps.
WRAPPED_MENU_METRICS = {"MenuFont": logfont(-12, 60)}
# Where the metrics go back to once the test ends (in the session's folder).
METRICS_RESTORE = "window-metrics-restore.reg"
FIXED_SIZE = (452, 547)
PANE_OUTER = PANE_CLIENT + 4


def size(rect):
    left, top, right, bottom = rect
    return right - left, bottom - top


class Checks:
    def assert_fits(self, p):
        """The window is the fixed size if that holds its contents, else the
        outer size of exactly the client area they need; the pane's whole
        board and part 0's whole text show, and nothing overlaps."""
        window = size(p.rect("window"))
        client = size(p.client_rect())
        frame = (window[0] - client[0], window[1] - client[1])
        toolbar, status = size(p.rect("toolbar"))[1], size(p.rect("status"))[1]
        needed = (PANE_CLIENT, toolbar + PANE_OUTER + status)
        expected = tuple(max(fixed, need + edge) for fixed, need, edge in zip(FIXED_SIZE, needed, frame))
        self.assertEqual(window, expected, f"window for a client area of {needed} with a frame of {frame}")

        cl, ct, cr, cb = p.client_rect()
        pl, pt, pr, pb = p.pane_rect()
        self.assertEqual((pr - pl, pb - pt), (PANE_CLIENT, PANE_CLIENT))
        self.assertTrue(cl <= pl and pr <= cr and ct <= pt and pb <= cb,
                        f"the pane's client area {p.pane_rect()} lies inside the window's {p.client_rect()}")
        sl, st, sr, sb = p.rect("status")
        self.assertEqual((sl, sr, sb), (cl, cr, cb), "the status bar runs along the client area's bottom")
        self.assertLessEqual(p.rect("pane-window")[3], st, "the pane ends above the status bar")
        self.assertLessEqual(p.rect("toolbar")[3], p.rect("pane-window")[1] + 2,
                             "the pane starts under the toolbar")
        part = p.rect("status-part0")
        self.assertEqual(p.status_part0_shown(), part, "part 0 of the status bar is hidden in part")
        self.assertTrue(st <= part[1] and part[3] <= sb and cl <= part[0] and part[2] <= cr)

        # Every one of the 446 x 446 pixels is the board's: the empty board
        # is ground and squares, with the tile grey only in the corner patch.
        image = p.board_image()
        greys = {(g,) * 3 for g in (GROUND, EMPTY_SQUARE, TILE)}
        foreign = [(x, y) for y in range(PANE_CLIENT) for x in range(PANE_CLIENT)
                   if image.pixel(x, y) not in greys]
        self.assertEqual(foreign[:5], [], f"{len(foreign)} pixels of the pane are not the board's")
        for corner in ((0, 0), (PANE_CLIENT - 1, 0), (PANE_CLIENT - 1, PANE_CLIENT - 1)):
            self.assertEqual(image.grey(*corner), GROUND, f"corner {corner}")

        # The widest text shows whole in part 0: ink, ending clear of its edge.
        p.move_to_pixel(PANE_CLIENT - 1, 0)
        self.assertEqual(p.status(), " X: 21 Y: 21")
        ink = p.status_ink_columns()
        self.assertTrue(ink, "no text seen in part 0")
        self.assertLess(max(ink), part[2] - part[0] - 4, "the status text runs into the edge of part 0")
        # The bottom row is the pane's too, not under the status bar.
        p.move_to_pixel(0, PANE_CLIENT - 1)
        self.assertEqual(p.status(), status_text(cell_at(0, PANE_CLIENT - 1)))


class WindowFitsItsContents(Checks, unittest.TestCase):
    def test_on_the_prefix_metrics(self):
        self.assert_fits(Program(self.addCleanup).start())

    def test_on_windows_10_metrics(self):
        p = Program(self.addCleanup)
        self.set_metrics(p, WINDOWS_10_METRICS)
        p.start()
        self.assert_fits(p)
        # Taller metrics than Wine 8's own: the fixed height no longer holds.
        self.assertGreater(size(p.rect("window"))[1], FIXED_SIZE[1])

    def test_with_the_menu_bar_wrapped_into_two_rows(self):
        one_row = Program(self.addCleanup).start()
        one_row_top = one_row.client_rect()[1] - one_row.rect("window")[1]
        one_row.kill()
        p = Program(self.addCleanup)
        self.set_metrics(p, WRAPPED_MENU_METRICS)
        p.start()
        # The caption is as tall as before: the client area starts lower by
        # the second row of the menu bar.
        top = p.client_rect()[1] - p.rect("window")[1]
        self.assertGreater(top - one_row_top, 10, "the menu bar did not wrap")
        self.assert_fits(p)

    def reg(self, p, *args):
        return subprocess.run(["wine", "reg", *args], env=p.env, capture_output=True, text=True,
                              errors="replace", timeout=limit("process"))

    def set_metrics(self, p, metrics):
        """Sets the values for programs started from here on and puts the
        old ones back (or deletes them) when the test ends. The way back is
        kept in the session's folder until then, so a session started after
        a test that was killed puts them back itself (session.py)."""
        before = {}
        for line in self.reg(p, "query", WINDOW_METRICS).stdout.splitlines():
            fields = line.split(None, 2)
            if len(fields) == 3 and fields[0] in metrics:
                before[fields[0]] = fields[2]
        restore = Path(p.env["TILVANE_E2E_STATE"]) / METRICS_RESTORE
        restore.write_text(reg_text({name: before.get(name) for name in metrics}))
        self.addCleanup(self.import_reg, p, restore, remove=True)
        changed = p.workdir / "metrics.reg"
        changed.write_text(reg_text(metrics))
        self.import_reg(p, changed)

    def import_reg(self, p, path, remove=False):
        result = subprocess.run(["wine", "regedit", "/S", str(path)], env=p.env, capture_output=True,
                                timeout=limit("process"))
        self.assertEqual(result.returncode, 0, f"regedit: {result.stderr!r}")
        if remove:
            path.unlink()


def reg_text(values):
    """A .reg file setting the values given, deleting those given as None."""
    lines = ["REGEDIT4", "", f"[{WINDOW_METRICS}]"]
    lines += [f'"{name}"=' + (value if value is not None and value.startswith("hex:") else
                              f'"{value}"' if value is not None else "-") for name, value in values.items()]
    return "\r\n".join(lines) + "\r\n"

if __name__ == "__main__":
    unittest.main()
