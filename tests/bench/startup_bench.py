#!/usr/bin/env python3
"""Start-up benchmark: from process start to the first frame, for a program
and for a floor program, both under the same 32-bit Wine in one Xvfb session,
run in turns (floor, program, floor, program, ...).

    startup_bench.py --driver DRIVER_EXE [--state DIR] [--runs N] [--out JSON]
                     PROGRAM_EXE FLOOR_EXE

The first frame is the first SwapBuffers call of the process, taken from
Wine's own trace (WINEDEBUG=+timestamp,+wgl prints a line stamped with the
raw monotonic clock as glxdrv_wglSwapBuffers is entered), measured from the
moment just before the process is spawned, so the loader, the DLLs, the
windows and the context all count. Both programs show their top-level window
before their first swap (Tilvane's first swap comes from its message loop,
which starts after ShowWindow); each run checks that a visible top-level X
window of the process exists once the swap is seen, and fails otherwise.
The same trace is on for both programs, so its small cost lands on both.

The session (Xvfb, Wine prefix, persistent wineserver) is the end-to-end
harness's, started on an Xvfb display of this script's own, taken with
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

HERE = Path(__file__).resolve().parent
SESSION = HERE.parent / "e2e" / "session.py"
MARK = b"glxdrv_wglSwapBuffers"
RENDERER = b"X11DRV_WineGL_InitOpenglInfo GL renderer"
VERSION = b"X11DRV_WineGL_InitOpenglInfo GL version"


def raw_clock():
    # NOTE: Wine 8 stamps its trace lines with NtGetTickCount(), which counts
    # CLOCK_MONOTONIC_RAW in milliseconds, not CLOCK_MONOTONIC.
    return time.clock_gettime(time.CLOCK_MONOTONIC_RAW)


def start_xvfb(log_path):
    read_end, write_end = os.pipe()
    log = open(log_path, "w")
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
         "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            sys.exit(f"startup_bench: Xvfb did not start, see {log_path}")
        number += chunk
    os.close(read_end)
    return xvfb, f":{int(number)}"


def session_env(state_dir):
    env = dict(os.environ)
    for line in (state_dir / "session.env").read_text().splitlines():
        key, _, value = line.partition("=")
        env[key] = value
    env.update({"WINEARCH": "win32", "WINEDLLOVERRIDES": "mscoree,mshtml="})
    return env


def visible_windows(env, pid):
    result = subprocess.run(["xdotool", "search", "--maxdepth", "1", "--onlyvisible", "--pid", str(pid)],
                            env=env, capture_output=True, text=True, timeout=10)
    return result.stdout.split()


class Run:
    def __init__(self, exe, seconds, renderer):
        self.exe, self.seconds, self.renderer = exe, seconds, renderer


def first_frame(env, exe, workdir, timeout=30.0):
    """Seconds from spawning EXE to its first SwapBuffers, and the GL renderer."""
    log_path = workdir / (Path(exe).stem + ".log")
    env = dict(env, WINEDEBUG="+timestamp,+wgl")
    with open(log_path, "wb") as log:
        start = raw_clock()
        process = subprocess.Popen(["wine", exe], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=log)
    try:
        swap_line, seen_at = None, None
        with open(log_path, "rb") as log:
            pending = b""
            while swap_line is None:
                chunk = log.read()
                if chunk:
                    pending += chunk
                    lines = pending.split(b"\n")
                    pending = lines.pop()
                    for line in lines:
                        if MARK in line:
                            swap_line, seen_at = line, raw_clock()
                            break
                    continue
                if process.poll() is not None:
                    raise RuntimeError(f"{exe} exited ({process.returncode}) before its first frame; "
                                       f"see {log_path}")
                if raw_clock() - start > timeout:
                    raise RuntimeError(f"{exe} drew no frame within {timeout:.0f} s; see {log_path}")
                time.sleep(0.005)
        stamp = float(swap_line.split(b":", 1)[0])
        # The stamp must lie between the spawn and the moment the line was
        # read; anything else means the clocks are not the same one.
        if not start - 0.002 <= stamp <= seen_at + 0.002:
            raise RuntimeError(f"Wine's trace stamp {stamp:.3f} is not between the spawn at {start:.3f} "
                               f"and the read at {seen_at:.3f}: Wine's trace clock is not "
                               "CLOCK_MONOTONIC_RAW here")
        if not visible_windows(env, process.pid):
            raise RuntimeError(f"{exe} swapped with no visible top-level window")
        found = {}
        for line in log_path.read_bytes().split(b"\n"):
            for key in (RENDERER, VERSION):
                if key in line:
                    found[key] = line.split(b":", 5)[-1].strip().rstrip(b".").decode(errors="replace")
        renderer = f"{found.get(RENDERER, '?')}, OpenGL {found.get(VERSION, '?')}"
        return Run(exe, stamp - start, renderer)
    finally:
        process.kill()
        process.wait(timeout=20)
        # Let Wine take the windows down before the next program starts.
        deadline = time.monotonic() + 5
        while visible_windows(env, process.pid) and time.monotonic() < deadline:
            time.sleep(0.02)
        time.sleep(0.2)


def measure(env, program, floor, runs, workdir):
    # One run of each first, not counted: the first start in a session finds
    # cold caches.
    first_frame(env, floor, workdir)
    first_frame(env, program, workdir)
    pairs = []
    for i in range(runs):
        f = first_frame(env, floor, workdir)
        p = first_frame(env, program, workdir)
        pairs.append((p, f))
        print(f"  run {i + 1:2}: program {p.seconds * 1e3:7.1f} ms, floor {f.seconds * 1e3:7.1f} ms, "
              f"ratio {p.seconds / f.seconds:5.2f}", flush=True)
    return pairs


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--driver", required=True, help="the e2e driver, used to warm the session up")
    parser.add_argument("--state", default="build/windows/bench-session", help="session state folder")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--out", help="write the results here as JSON")
    parser.add_argument("program")
    parser.add_argument("floor")
    args = parser.parse_args()

    state_dir = Path(args.state).resolve()
    state_dir.mkdir(parents=True, exist_ok=True)
    xvfb, display = start_xvfb(state_dir / "xvfb.log")
    try:
        subprocess.run([sys.executable, str(SESSION), "start", str(state_dir), args.driver],
                       env=dict(os.environ, TILVANE_E2E_DISPLAY=display), check=True)
        try:
            env = session_env(state_dir)
            print(f"start-up: {Path(args.program).name} against {Path(args.floor).name}, "
                  f"{args.runs} runs each in turns", flush=True)
            # The programs run here and leave their last trace here.
            workdir = state_dir / "runs"
            workdir.mkdir(exist_ok=True)
            pairs = measure(env, str(Path(args.program).resolve()), str(Path(args.floor).resolve()),
                            args.runs, workdir)
        finally:
            subprocess.run([sys.executable, str(SESSION), "stop", str(state_dir)], check=False)
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)

    program_ms = [p.seconds * 1e3 for p, _ in pairs]
    floor_ms = [f.seconds * 1e3 for _, f in pairs]
    ratios = [p / f for p, f in zip(program_ms, floor_ms)]
    result = {
        "program": Path(args.program).name,
        "floor": Path(args.floor).name,
        "runs": args.runs,
        "program_ms": program_ms,
        "floor_ms": floor_ms,
        "program_median_ms": statistics.median(program_ms),
        "floor_median_ms": statistics.median(floor_ms),
        "median_ratio": statistics.median(ratios),
        "renderer": pairs[0][0].renderer,
    }
    print(f"start-up to first frame, median of {args.runs}: program {result['program_median_ms']:.1f} ms, "
          f"floor {result['floor_median_ms']:.1f} ms, median ratio {result['median_ratio']:.2f}")
    if args.out:
        Path(args.out).write_text(json.dumps(result, indent=1) + "\n")


if __name__ == "__main__":
    main()
