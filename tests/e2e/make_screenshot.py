#!/usr/bin/env python3
"""Makes docs/screenshot.png from the real Tilvane.exe under Wine: starts a
session of its own, paints a few tiles with the X pointer, and takes the
window from the menu bar down from the screen, as it is shown there.

The board is drawn by the OpenGL scripts/run picks for this machine's Wine
(see scripts/lib/wine-gl), so the picture is what a user of scripts/run sees.

Run through scripts/screenshot, which builds the program first. It lives
beside the tests because it drives the program as they do, through the
harness, which stays the one package of that code.
"""
import contextlib
import os
import subprocess
import sys
from pathlib import Path

import harness

ROOT = Path(__file__).resolve().parents[2]

BUILD = ROOT / "build" / "windows"
STATE = BUILD / "screenshot-session"

# A small island with a path: cells (column, row), row 1 at the bottom.
TILES = [(x, 15) for x in range(4, 11)] + [(7, y) for y in range(8, 15)] + \
        [(14, 6), (15, 6), (16, 6), (14, 5), (16, 5), (14, 4), (15, 4), (16, 4)]


def main():
    session = ROOT / "scripts" / "lib" / "session.py"
    driver = BUILD / "tests" / "e2e" / "driver" / "tilvane_driver.exe"
    renderer = subprocess.run(["bash", str(ROOT / "scripts" / "lib" / "wine-gl"), "pick"], check=True,
                              capture_output=True, text=True).stdout.strip()
    subprocess.run([sys.executable, str(session), "start", str(STATE), str(driver), renderer], check=True)
    os.environ.update(TILVANE_E2E_STATE=str(STATE), TILVANE_EXE=str(BUILD / "Tilvane.exe"),
                      TILVANE_DRIVER=str(driver))
    try:
        with contextlib.ExitStack() as cleanups:
            program = harness.Program(cleanups.callback).start()
            if program.env["PANE_SOURCE"] != "screen":
                sys.exit(f"screenshot: with {renderer} OpenGL this Wine does not show the board on the screen")
            for x, y in TILES:
                program.click_cell(x, y)
            program.wait_tiles(TILES)
            program.move_to_cell(12, 11)
            left, top = program.geometry["client-origin"]
            _, _, right, bottom = program.geometry["window"]
            # From the menu bar, which sits above the client area, to the bottom
            # of the client area; the caption is left out, as with no window
            # manager Wine draws its buttons without their glyphs.
            menu_top = top - 19
            out = ROOT / "docs" / "screenshot.png"
            subprocess.run(["import", "-window", "root",
                            "-crop", f"{right - 3 - left}x{bottom - 3 - menu_top}+{left}+{menu_top}",
                            "+repage", "-strip", str(out)], env=program.env, check=True)
            print(f"wrote {out.relative_to(ROOT)}")
    finally:
        subprocess.run([sys.executable, str(session), "stop", str(STATE)], check=False)


if __name__ == "__main__":
    main()
