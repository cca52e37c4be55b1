#!/usr/bin/env python3
"""Makes docs/screenshot.png from the real Tilvane.exe under Wine: starts a
session of its own, paints a few tiles with the X pointer, and takes the
window from the screen.

NOTE: this Wine never copies a child window's OpenGL picture onto the X
screen; it stays in an offscreen X window of its own. The picture is pasted
over the pane's place on the screen, so the image is what Windows shows.

Run through scripts/screenshot, which builds the program first.
"""
import os
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import tilvane  # noqa: E402

BUILD = ROOT / "build" / "windows"
STATE = BUILD / "screenshot-session"

# A small island with a path: cells (column, row), row 1 at the bottom.
TILES = [(x, 15) for x in range(4, 11)] + [(7, y) for y in range(8, 15)] + \
        [(14, 6), (15, 6), (16, 6), (14, 5), (16, 5), (14, 4), (15, 4), (16, 4)]


class Cleanups:
    def __init__(self):
        self.calls = []

    def addCleanup(self, call, *args):
        self.calls.append((call, args))

    def run(self):
        for call, args in reversed(self.calls):
            call(*args)


def main():
    session = ROOT / "tests" / "e2e" / "session.py"
    driver = BUILD / "tests" / "e2e" / "driver" / "tilvane_driver.exe"
    subprocess.run([sys.executable, str(session), "start", str(STATE), str(driver)], check=True)
    os.environ.update(TILVANE_E2E_STATE=str(STATE), TILVANE_EXE=str(BUILD / "Tilvane.exe"),
                      TILVANE_DRIVER=str(driver))
    cleanups = Cleanups()
    try:
        program = tilvane.Program(cleanups).start()
        for x, y in TILES:
            program.click_cell(x, y)
        program.wait_tiles(TILES)
        program.move_to_cell(12, 11)
        env = program.env
        with tempfile.TemporaryDirectory() as tmp:
            screen, pane = Path(tmp, "screen.png"), Path(tmp, "pane.png")
            subprocess.run(["import", "-window", "root", str(screen)], env=env, check=True)
            subprocess.run(["import", "-window", program.gl_window(), str(pane)], env=env, check=True)
            ox, oy = program.geometry["pane-origin"]
            left, top = program.geometry["client-origin"]
            _, _, right, bottom = program.geometry["window"]
            # The menu bar sits above the client area; keep it in the picture.
            menu_top = top - 19
            out = ROOT / "docs" / "screenshot.png"
            subprocess.run(["convert", str(screen), str(pane), "-geometry", f"+{ox}+{oy}", "-composite",
                            "-crop", f"{right - 3 - left}x{bottom - 3 - menu_top}+{left}+{menu_top}",
                            "+repage", "-strip", str(out)], check=True)
        print(f"wrote {out.relative_to(ROOT)}")
    finally:
        cleanups.run()
        subprocess.run([sys.executable, str(session), "stop", str(STATE)], check=False)


if __name__ == "__main__":
    main()
