#!/usr/bin/env python3
"""The one home of the Wine and X session: the Wine environment (32-bit,
quiet, no installer prompts, the renderer's override), the making of a
32-bit prefix, and Xvfb. scripts/run, scripts/bench, the screenshot, the
start-up benchmark and the end-to-end tests all take them from here.

    session.py start STATE_DIR DRIVER_EXE RENDERER   (ctest fixture set-up)
    session.py stop STATE_DIR      (ctest fixture clean-up)
    session.py env PREFIX [RENDERER]
                                   export lines of the Wine environment, to eval
    session.py prefix PREFIX [MESSAGE]
                                   makes PREFIX a 32-bit prefix unless it is one
                                   (printing MESSAGE first)
    session.py exec PREFIX COMMAND...
                                   runs COMMAND in PREFIX's Wine environment,
                                   making the prefix first

start and stop run the end-to-end tests' shared environment: one Xvfb
display, one 32-bit Wine prefix made once, and one persistent wineserver, so
the programs of the tests never race to start their own. RENDERER is the
OpenGL the tests run in by default, "mesa" or "builtin", as scripts/lib/wine-gl
picks it for scripts/run; with "mesa" the prefix gets Mesa's software
opengl32.dll, and a test chooses either through its override. The state
directory receives session.env, which read_state reads.

TILVANE_E2E_DISPLAY=:N runs the tests on an X display you already have (to
watch them, e.g. in Xephyr) instead of a new Xvfb.
"""
import os
import shlex
import shutil
import signal
import subprocess
import sys
from pathlib import Path

WINE_GL = Path(__file__).resolve().parent / "wine-gl"
# The marker of a prefix made to the end.
READY = ".tilvane-ready"


def log(message):
    print(f"session: {message}", flush=True)


def wine_env(prefix, override="", debug="-all", base=None):
    """`base` (the process's environment by default) with the Wine
    environment of `prefix`; `override` is a renderer's WINEDLLOVERRIDES
    entry (wine-gl override), `debug` the WINEDEBUG value."""
    env = dict(os.environ if base is None else base)
    env.update({
        "WINEARCH": "win32",
        "WINEDEBUG": debug,
        # No installer prompts for .NET or the HTML engine; the OpenGL the
        # programs get.
        "WINEDLLOVERRIDES": "mscoree,mshtml=" + (f";{override}" if override else ""),
        "WINEPREFIX": str(prefix),
    })
    return env


def wine_gl(*args, env=None):
    return subprocess.run(["bash", str(WINE_GL), *args], env=env, check=True, capture_output=True,
                          text=True, timeout=3600).stdout.strip()


def run(args, env, **kw):
    return subprocess.run(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def make_prefix(env, message=None, timeout=None, half_made="keep"):
    """Makes env's WINEPREFIX a 32-bit prefix unless one was made there to
    the end, printing `message` first. A folder left by a making that never
    ended is made over, or with half_made="remove" removed first."""
    prefix = Path(env["WINEPREFIX"])
    if (prefix / READY).exists():
        return
    if half_made == "remove" and prefix.exists():
        shutil.rmtree(prefix)
    if message:
        print(message, flush=True)
    prefix.mkdir(parents=True, exist_ok=True)
    run(["wineboot", "-i"], env, check=True, timeout=timeout)
    run(["wineserver", "-w"], env, timeout=timeout)
    (prefix / READY).write_text("ok\n")


def start_xvfb(state_dir):
    """A new Xvfb; returns its display number and process id."""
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


# Set on every start, so a prefix made by an older session gets them too.
PREFIX_SETTINGS = r"""REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"
"""


def apply_test_settings(env, state_dir):
    """The tests' settings of the session's prefix."""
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
    env = wine_env(state_dir / "prefix")
    env["DISPLAY"] = f":{display}"
    try:
        make_prefix(env, f"session: creating the 32-bit Wine prefix in {env['WINEPREFIX']} (once for this "
                         "build folder; Wine sets up its Windows folders and registry, 10 to 60 s)",
                    timeout=300, half_made="remove")
        apply_test_settings(env, state_dir)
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
    """What start wrote to session.env, {} when no session runs there."""
    state = {}
    path = state_dir / "session.env"
    if path.exists():
        for line in path.read_text().splitlines():
            key, _, value = line.partition("=")
            state[key] = value
    return state


def program_env(state, renderer, debug="-all"):
    """The environment of a program of the session whose state is `state`
    (read_state), in the renderer named ("mesa" or "builtin")."""
    env = wine_env(state["WINEPREFIX"], state[f"OVERRIDE_{renderer}"], debug)
    env.update(state)
    return env


def stop(state_dir, quiet=False):
    state = read_state(state_dir)
    if not state:
        return
    env = wine_env(state["WINEPREFIX"])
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


USAGE = ("usage: session.py start STATE_DIR DRIVER_EXE mesa|builtin | stop STATE_DIR | env PREFIX [RENDERER] | "
         "prefix PREFIX [MESSAGE] | exec PREFIX COMMAND...")


def main(args):
    try:
        command_line(args)
    except subprocess.CalledProcessError as error:
        # What failed has had its say, or has none to give.
        sys.exit(error.returncode or 1)


def command_line(args):
    command, rest = (args[0], args[1:]) if args else ("", [])
    if command == "start" and len(rest) == 3 and rest[2] in ("mesa", "builtin"):
        start(Path(rest[0]).resolve(), rest[1], rest[2])
    elif command == "stop" and len(rest) == 1:
        stop(Path(rest[0]).resolve())
    elif command == "env" and len(rest) in (1, 2):
        env = wine_env(rest[0], wine_gl("override", rest[1]) if len(rest) == 2 else "", base={})
        for key, value in env.items():
            print(f"export {key}={shlex.quote(value)}")
    elif command == "prefix" and len(rest) in (1, 2):
        make_prefix(wine_env(rest[0]), rest[1] if len(rest) == 2 else None)
    elif command == "exec" and len(rest) >= 2:
        env = wine_env(rest[0])
        make_prefix(env)
        os.execvpe(rest[1], rest[1:], env)
    else:
        sys.exit(USAGE)


if __name__ == "__main__":
    main(sys.argv[1:])
