#!/usr/bin/env python3
"""Start-up benchmark: from process start to the first board the user can
see, for Tilvane and for its floors, all under the same 32-bit Wine and the
same OpenGL in one Xvfb session, run in turns in each renderer scripts/lib/wine-gl
knows. Each round starts every program once, in an order that turns by one
each round, so no program always follows the same other.

    PYTHONPATH=tests/e2e startup_bench.py --driver DRIVER_EXE [--state DIR] [--rounds N]
                     [--out JSON] [--stamped STAMPED_EXE...] PROGRAM_EXE FLOOR_EXE [FLOOR_EXE...]

(it reads the board's greys and the screen through the end-to-end harness).

The floors: the minimal WGL window (one window, one clear), which does none of
the work the program must do, and the plain program that does exactly that
work and no more (comctl32, toolbar, status bar, pane, the first board frame).

The clock starts just before the process is spawned, so the loader, the DLLs,
the windows and the context all count. It stops when the pixels show: a probe
reads a few pixels of the X screen (GetImage on the root window) in a tight
loop until they hold the first frame, the empty board (a square's grey, the
ground between squares, the corner patch) for a program with a pane, the clear
colour for the minimal window. Before each start the probe checks that
nothing shows those pixels already.

NOTE: Wine 8's builtin OpenGL never puts a child window's picture on the
screen; in that renderer a pane's board is read from the offscreen X window
where Wine renders it, the only place it appears (the minimal window, a
top-level one, shows on the screen). The output says where each was read.

With --stamped, builds that note the system time at each start-up step
(TILVANE_STARTUP_STAMPS) are then started as many rounds in turns, and each
step's median time since the spawn is reported: where the time goes.

The session (Xvfb, Wine prefix, persistent wineserver) is the end-to-end
tests' (scripts/lib/session.py), on an Xvfb display of its own, taken with
-displayfd so that it cannot collide with another session starting at once.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

from harness import screen
from harness.board import EMPTY_SQUARE, GROUND, TILE
from harness.session import scripts_session as session

HERE = Path(__file__).resolve().parent

WINE_GL = HERE.parents[1] / "scripts" / "lib" / "wine-gl"
RENDERER_LINE = b"X11DRV_WineGL_InitOpenglInfo GL renderer"

# Pane client pixels (origin top-left) of the empty board and their greys:
# the middle of a square, the ground between two squares, the corner patch.
BOARD_PIXELS = [((200, 200), EMPTY_SQUARE), ((23, 423), GROUND), ((0, 445), TILE)]
# The floor clears to 0.4; two points of its client area, from the window's
# centre.
FLOOR_PIXELS = [((0, 0), GROUND), ((60, 80), GROUND)]


class XProbe:
    """Reads single pixels of X windows, fast enough to poll."""

    def __init__(self, display):
        self.root = screen.root_window(display)

    def shows(self, window, points):
        """True when every ((px, py), grey) holds in `window`."""
        try:
            return all(screen.grab(window, px, py, 1, 1).pixel(0, 0) == (grey,) * 3 for (px, py), grey in points)
        except screen.xerror.XError:
            return False  # a window that went away between two calls

    def offscreen_gl_window(self):
        """See screen.offscreen_gl_window."""
        return screen.offscreen_gl_window(self.root)


class Target:
    """Where a program's first frame shows and what it looks like there."""

    def __init__(self, name, points, offscreen=False):
        self.name, self.points, self.offscreen = name, points, offscreen

    def where(self):
        return "Wine's offscreen GL window" if self.offscreen else "the screen"


def first_frame(probe, env, exe, target, workdir, timeout=30.0):
    """Seconds from spawning EXE until its first frame shows where `target` says."""
    deadline = time.monotonic() + 5
    # An offscreen GL window still there is the last program's.
    while (probe.offscreen_gl_window() is not None if target.offscreen
           else probe.shows(probe.root, target.points)):
        if time.monotonic() > deadline:
            raise RuntimeError(f"{target.where()} shows {target.name}'s first frame before it starts")
        time.sleep(0.02)
    log_path = workdir / (Path(exe).stem + ".log")
    with open(log_path, "wb") as log:
        start = time.monotonic()
        process = subprocess.Popen(["wine", exe], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=log)
    try:
        window = None if target.offscreen else probe.root
        while True:
            if window is None:
                window = probe.offscreen_gl_window()
            if window is not None and probe.shows(window, target.points):
                seconds = time.monotonic() - start
                break
            if process.poll() is not None:
                raise RuntimeError(f"{exe} exited ({process.returncode}) before its first frame showed; "
                                   f"see {log_path}")
            if time.monotonic() - start > timeout:
                raise RuntimeError(f"{exe}'s first frame did not show on {target.where()} within "
                                   f"{timeout:.0f} s")
            time.sleep(0.0005)
        return seconds
    finally:
        stop(env, process)


def stop(env, process):
    process.kill()
    process.wait(timeout=20)
    # Let Wine take the windows down before the next program starts.
    deadline = time.monotonic() + 5
    while visible_windows(env, process.pid) and time.monotonic() < deadline:
        time.sleep(0.02)
    time.sleep(0.2)


STAMPS = "startup-stamps.txt"
LAST_STAMP = "first frame swapped"


def stamped_start(env, exe, workdir, timeout=30.0):
    """[(step, ms since spawn)] of one start of a stamped build, which writes
    its steps' system times when its first frame is swapped."""
    stamps = workdir / STAMPS
    stamps.unlink(missing_ok=True)
    spawned = time.time()
    process = subprocess.Popen(["wine", exe], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not (stamps.exists() and stamps.read_text().endswith(LAST_STAMP + "\n")):
            if process.poll() is not None or time.time() - spawned > timeout:
                raise RuntimeError(f"{exe} wrote no {STAMPS} ending in {LAST_STAMP!r}")
            time.sleep(0.005)
    finally:
        stop(env, process)
    steps = []
    for line in stamps.read_text().splitlines():
        microseconds, step = line.split(" ", 1)
        steps.append((step, int(microseconds) / 1e3 - spawned * 1e3))
    return steps


def stamped_run(env, exes, rounds, workdir):
    """By stamped exe, each step with the median of its ms since spawn."""
    runs = {exe: [] for exe in exes}
    for i in range(rounds):
        for exe in exes[i % len(exes):] + exes[:i % len(exes)]:
            runs[exe].append(stamped_start(env, exe, workdir))
    result = {}
    for exe, starts in runs.items():
        steps = [step for step, _ in starts[0]]
        result[Path(exe).name] = [[step, statistics.median(start[k][1] for start in starts)]
                                  for k, step in enumerate(steps)]
    return result


def visible_windows(env, pid):
    result = subprocess.run(["xdotool", "search", "--maxdepth", "1", "--onlyvisible", "--pid", str(pid)],
                            env=env, capture_output=True, text=True, timeout=10)
    return result.stdout.split()


def calibrate(env, driver, exes, offscreen_board, workdir):
    """Starts each program once (a run not counted: the first start in a
    session finds cold caches) and finds where its first frame shows: the
    board of a program whose main window the driver finds (Tilvane's classes),
    or else the minimal window's clear colour."""
    targets = {}
    (workdir / "calibrate.log").write_bytes(b"")
    for exe in exes:
        name = Path(exe).stem
        process = subprocess.Popen(["wine", exe], cwd=workdir, env=dict(env, WINEDEBUG="+wgl"),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=open(workdir / "calibrate.log", "ab"))
        try:
            deadline = time.monotonic() + 30
            while not visible_windows(env, process.pid):
                if time.monotonic() > deadline or process.poll() is not None:
                    raise RuntimeError(f"{exe} showed no window")
                time.sleep(0.05)
            time.sleep(1.5)
            geometry = subprocess.run(["wine", driver, "geometry"], env=env, capture_output=True,
                                      text=True, timeout=60).stdout
            origin = [tuple(map(int, line.split()[1:3])) for line in geometry.splitlines()
                      if line.startswith("pane-origin ")]
            if origin and offscreen_board:
                targets[exe] = Target(name, BOARD_PIXELS, offscreen=True)
            elif origin:
                ox, oy = origin[0]
                targets[exe] = Target(name, [((ox + px, oy + py), g) for (px, py), g in BOARD_PIXELS])
            else:
                window = visible_windows(env, process.pid)[0]
                shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env,
                                       capture_output=True, text=True, timeout=10, check=True).stdout
                g = dict(line.split("=", 1) for line in shape.split())
                cx, cy = int(g["X"]) + int(g["WIDTH"]) // 2, int(g["Y"]) + int(g["HEIGHT"]) // 2
                targets[exe] = Target(name, [((cx + dx, cy + dy), grey) for (dx, dy), grey in FLOOR_PIXELS])
        finally:
            process.kill()
            process.wait(timeout=20)
            time.sleep(0.5)
    gl = "?"
    for line in (workdir / "calibrate.log").read_bytes().split(b"\n"):
        if RENDERER_LINE in line:
            gl = line.split(b":", 5)[-1].strip().rstrip(b".").decode(errors="replace")
    return targets, gl


def measure(probe, env, exes, rounds, workdir, targets):
    """Seconds to the first frame, by program, one start of each per round."""
    times = {exe: [] for exe in exes}
    for i in range(rounds):
        turn = exes[i % len(exes):] + exes[:i % len(exes)]
        for exe in turn:
            times[exe].append(first_frame(probe, env, exe, targets[exe], workdir))
        print(f"  round {i + 1:2}: " + ", ".join(f"{Path(exe).stem} {times[exe][-1] * 1e3:7.1f} ms"
                                                 for exe in exes), flush=True)
    return times


def summary(program_s, floor_s):
    """The program against one floor: medians, and the per-round ratios'
    median with their middle half."""
    program_ms = [t * 1e3 for t in program_s]
    floor_ms = [t * 1e3 for t in floor_s]
    ratios = [p / f for p, f in zip(program_ms, floor_ms)]
    quartiles = statistics.quantiles(ratios, n=4)
    return {
        "floor_ms": floor_ms,
        "floor_median_ms": statistics.median(floor_ms),
        "median_ratio": statistics.median(ratios),
        "ratio_q1": quartiles[0],
        "ratio_q3": quartiles[2],
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--driver", required=True, help="the e2e driver, to find the pane on the screen")
    parser.add_argument("--state", default="build/windows/bench-session", help="session state folder")
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--out", help="write the results here as JSON")
    parser.add_argument("--stamped", nargs="+", default=[], metavar="EXE",
                        help="builds that write their start-up steps' times; each is started as often")
    parser.add_argument("program")
    parser.add_argument("floors", nargs="+", metavar="floor")
    args = parser.parse_args()
    if args.rounds < 2:
        parser.error("--rounds must be at least 2, to have a spread")
    program = str(Path(args.program).resolve())
    floors = [str(Path(floor).resolve()) for floor in args.floors]
    exes = [program, *floors]
    driver = str(Path(args.driver).resolve())

    state_dir = Path(args.state).resolve()
    state_dir.mkdir(parents=True, exist_ok=True)
    # The session gets Mesa's DLLs whenever this Wine needs them, so both
    # renderers can be measured; where builtin GL shows on the screen (Wine
    # 10), that is the one renderer.
    picked = subprocess.run(["bash", str(WINE_GL), "pick"], env=dict(os.environ, TILVANE_RENDERER=""),
                            capture_output=True, text=True, check=True).stdout.strip()
    renderers = ["mesa", "builtin"] if picked == "mesa" else ["builtin"]
    results = {}
    # A display of the session's own, never one already shown.
    fresh = {k: v for k, v in os.environ.items() if k != "TILVANE_E2E_DISPLAY"}
    subprocess.run([sys.executable, session.__file__, "start", str(state_dir), driver, picked], env=fresh,
                   check=True)
    try:
        state = session.read_state(state_dir)
        probe = XProbe(state["DISPLAY"])
        workdir = state_dir / "runs"
        workdir.mkdir(exist_ok=True)
        for renderer in renderers:
            env = session.program_env(state, renderer)
            offscreen = renderer == "builtin" and env["BUILTIN_PANE"] == "gl-window"
            targets, gl = calibrate(env, driver, exes, offscreen, workdir)
            print(f"start-up in {env['ABOUT_' + renderer]}, {args.rounds} rounds in turns: " +
                  ", ".join(f"{Path(exe).name} (read from {targets[exe].where()})" for exe in exes),
                  flush=True)
            times = measure(probe, env, exes, args.rounds, workdir, targets)
            program_ms = [t * 1e3 for t in times[program]]
            result = {"about": env["ABOUT_" + renderer], "gl": gl,
                      "program_read_from": targets[program].where(),
                      "program_ms": program_ms, "program_median_ms": statistics.median(program_ms),
                      "floors": []}
            for floor in floors:
                against = summary(times[program], times[floor])
                against.update(name=Path(floor).name, read_from=targets[floor].where())
                result["floors"].append(against)
                print(f"  median of {args.rounds}: program {result['program_median_ms']:.1f} ms, "
                      f"{Path(floor).stem} {against['floor_median_ms']:.1f} ms, median ratio "
                      f"{against['median_ratio']:.2f} (middle half {against['ratio_q1']:.2f} to "
                      f"{against['ratio_q3']:.2f})", flush=True)
            if args.stamped:
                stamped = [str(Path(exe).resolve()) for exe in args.stamped]
                print(f"  the steps of {', '.join(Path(exe).name for exe in stamped)}, {args.rounds} "
                      "rounds in turns", flush=True)
                result["stamps"] = stamped_run(env, stamped, args.rounds, workdir)
                for name, steps in result["stamps"].items():
                    print(f"  {name}: " + ", ".join(f"{step} {ms:.0f}" for step, ms in steps), flush=True)
            results[renderer] = result
    finally:
        subprocess.run([sys.executable, session.__file__, "stop", str(state_dir)], check=False)

    out = {"program": Path(program).name, "rounds": args.rounds, "renderers": results,
           "renderer": results.get("builtin", {}).get("gl", "?")}
    if args.out:
        Path(args.out).write_text(json.dumps(out, indent=1) + "\n")


if __name__ == "__main__":
    main()
