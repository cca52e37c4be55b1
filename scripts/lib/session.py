#!/usr/bin/env python3
"""Starts and stops the end-to-end tests' shared environment: one Xvfb
display, one 32-bit Wine prefix made once, and one persistent wineserver, so
the programs of the tests never race to start their own.

    session.py start STATE_DIR DRIVER_EXE RENDERER   (ctest fixture set-up)
    session.py stop STATE_DIR      (ctest fixture clean-up)

RENDERER is the OpenGL the tests run in by default, "mesa" or "builtin", as
scripts/lib/wine-gl picks it for scripts/run; with "mesa" the prefix gets Mesa's
software opengl32.dll, and a test chooses either through its override.

The state directory receives session.env, which the tests read.

TILVANE_E2E_DISPLAY=:N runs the tests on an X display you already have (to
watch them, e.g. in Xephyr) instead of a new Xvfb.
"""
import os
import shutil
import signal
import subprocess
import sys
from pathlib import Path

WINE_GL = Path(__file__).resolve().parent / "wine-gl"

WINE_ENV = {
    "WINEARCH": "win32",
    "WINEDEBUG": "-all",
    # No installer prompts for .NET or the HTML engine.
    "WINEDLLOVERRIDES": "mscoree,mshtml=",
}


def log(message):
    print(f"session: {message}", flush=True)


def wine_env(state_dir, display):
    env = dict(os.environ)
    env.update(WINE_ENV)
    env["WINEPREFIX"] = str(state_dir / "prefix")
    env["DISPLAY"] = f":{display}"
    return env


def start_xvfb(state_dir):
    # -displayfd lets the server pick a free display and tell us which, so
    # two sessions starting at once never share one.
    read_end, write_end = os.pipe()
    log_file = open(state_dir / "xvfb.log", "w")
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
         "-noreset"],
        stdout=log_file, stderr=subprocess.STDOUT, start_new_session=True, pass_fds=(write_end,))
    os.close(write_end)
    with os.fdopen(read_end) as reply:
        number = reply.readline().strip()
    if not number.isdigit():
        xvfb.kill()
        sys.exit(f"session: Xvfb failed, see {state_dir / 'xvfb.log'}")
    return int(number), xvfb.pid


def run(args, env, **kw):
    return subprocess.run(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


# Set on every start, so a prefix made by an older session gets them too.
PREFIX_SETTINGS = r"""REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"
"""


def make_prefix(env, state_dir):
    prefix = Path(env["WINEPREFIX"])
    marker = prefix / ".tilvane-ready"
    if not marker.exists():
        if prefix.exists():
            shutil.rmtree(prefix)
        log(f"creating the 32-bit Wine prefix in {prefix} (once for this build folder; Wine sets up its "
            "Windows folders and registry, 10 to 60 s)")
        run(["wineboot", "-i"], env, check=True, timeout=300)
        run(["wineserver", "-w"], env, timeout=120)
        marker.write_text("ok\n")
    # A crash must fail a test, not wait on a dialog nobody will close.
    # NOTE: with no window manager, Wine waits 2 s for one to withdraw every
    # closing dialog unless its windows are unmanaged.
    settings = state_dir / "prefix-settings.reg"
    settings.write_text(PREFIX_SETTINGS)
    run(["wine", "regedit", "/S", str(settings)], env, check=True, timeout=120)
    # Window metrics a killed test_layout left changed go back as they were.
    restore = state_dir / "window-metrics-restore.reg"
    if restore.exists():
        run(["wine", "regedit", "/S", str(restore)], env, check=True, timeout=120)
        restore.unlink()
    run(["wineserver", "-w"], env, timeout=120)


def warm_up(env, driver):
    # NOTE: the first program to touch the desktop starts Wine's explorer; two
    # programs doing that at once (Tilvane and the driver) can stall, so the
    # driver does it alone first.
    run(["wine", driver, "dialogs"], env, timeout=120)


def wine_gl(*args, env=None):
    return subprocess.run(["bash", str(WINE_GL), *args], env=env, check=True, capture_output=True,
                          text=True, timeout=3600).stdout.strip()


def renderer_settings(renderer, env):
    """What session.env records of the two renderers for the tests."""
    if renderer == "mesa":
        # Cached under build/ after the first build (scripts/test makes it
        # before the tests start).
        wine_gl("install", env["WINEPREFIX"], env=env)
    # NOTE: Wine 8 leaves builtin GL in a child window off the screen: it sits
    # in an X window of Wine's own, which is where the tests read the board
    # in that renderer; from Wine 10 on the screen shows it.
    builtin_env = dict(env, TILVANE_RENDERER="")
    builtin_shows = wine_gl("pick", env=builtin_env) == "builtin"
    return {
        "RENDERER": renderer,
        "OVERRIDE_mesa": wine_gl("override", "mesa"),
        "OVERRIDE_builtin": wine_gl("override", "builtin"),
        "ABOUT_mesa": wine_gl("describe", "mesa"),
        "ABOUT_builtin": wine_gl("describe", "builtin"),
        "BUILTIN_PANE": "screen" if builtin_shows else "gl-window",
        # "wine-10.0 (Debian 10.0~repack-6)": the few cases that meet a fault
        # of one Wine's own read it.
        "WINE_VERSION": subprocess.run(["wine", "--version"], env=env, capture_output=True,
                                       text=True, timeout=60).stdout.strip(),
    }


def start(state_dir, driver, renderer):
    state_dir.mkdir(parents=True, exist_ok=True)
    stop(state_dir, quiet=True)
    shown = os.environ.get("TILVANE_E2E_DISPLAY", "")
    if shown:
        display, xvfb_pid = shown.lstrip(":"), 0
    else:
        display, xvfb_pid = start_xvfb(state_dir)
    env = wine_env(state_dir, display)
    try:
        make_prefix(env, state_dir)
        run(["wineserver", "-p"], env, check=True, timeout=60)
        warm_up(env, driver)
        settings = renderer_settings(renderer, env)
    except (subprocess.CalledProcessError, subprocess.TimeoutExpired) as error:
        if xvfb_pid:
            os.killpg(xvfb_pid, signal.SIGTERM)
        detail = getattr(error, "stderr", None) or ""
        sys.exit(f"session: Wine set-up failed: {error}\n{detail}")
    lines = [f"DISPLAY=:{display}", f"WINEPREFIX={env['WINEPREFIX']}", f"XVFB_PID={xvfb_pid}"]
    lines += [f"{key}={value}" for key, value in settings.items()]
    (state_dir / "session.env").write_text("\n".join(lines) + "\n")
    log(f"Xvfb on :{display}, prefix {env['WINEPREFIX']}")
    log(f"OpenGL of the tests unless one asks for another: {wine_gl('why', renderer, env=env)}")


def read_state(state_dir):
    state = {}
    path = state_dir / "session.env"
    if path.exists():
        for line in path.read_text().splitlines():
            key, _, value = line.partition("=")
            state[key] = value
    return state


def stop(state_dir, quiet=False):
    state = read_state(state_dir)
    if not state:
        return
    env = dict(os.environ)
    env.update(WINE_ENV)
    env["WINEPREFIX"] = state["WINEPREFIX"]
    env["DISPLAY"] = state["DISPLAY"]
    run(["wineserver", "-k"], env, timeout=60)
    try:
        if int(state["XVFB_PID"]):
            os.killpg(int(state["XVFB_PID"]), signal.SIGTERM)
    except (ProcessLookupError, ValueError, KeyError):
        pass
    (state_dir / "session.env").unlink()
    if not quiet:
        log("stopped")


def main():
    usage = "usage: session.py start STATE_DIR DRIVER_EXE mesa|builtin | stop STATE_DIR"
    if len(sys.argv) < 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit(usage)
    state_dir = Path(sys.argv[2]).resolve()
    if sys.argv[1] == "start":
        if len(sys.argv) < 5 or sys.argv[4] not in ("mesa", "builtin"):
            sys.exit(usage)
        start(state_dir, sys.argv[3], sys.argv[4])
    else:
        stop(state_dir)


if __name__ == "__main__":
    main()
