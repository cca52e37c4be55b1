"""The tests' view of the session that scripts/lib/session.py started: its
state directory is in TILVANE_E2E_STATE, and its session.env is read by that
module's own reader."""
import importlib.util
import os
import unittest
from pathlib import Path

from .files import SOURCE


def _load_session_module():
    path = SOURCE / "scripts" / "lib" / "session.py"
    found = importlib.util.spec_from_file_location("tilvane_session", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


scripts_session = _load_session_module()


def session_env():
    """The environment of a program of this test run: the session's, in the
    OpenGL TILVANE_E2E_RENDERER asks for (the session's own by default).
    Skips the test outside an e2e run."""
    state_dir = os.environ.get("TILVANE_E2E_STATE")
    if not state_dir:
        raise unittest.SkipTest("no e2e session (run through ctest -L e2e)")
    path = Path(state_dir) / "session.env"
    if not path.exists():
        raise RuntimeError(f"e2e session not started: {path} is missing")
    state = scripts_session.read_state(Path(state_dir))
    # The OpenGL of this run: the session's unless TILVANE_E2E_RENDERER asks
    # for the other ("mesa" or "builtin").
    renderer = os.environ.get("TILVANE_E2E_RENDERER") or state["RENDERER"]
    if f"OVERRIDE_{renderer}" not in state:
        raise RuntimeError(f"no renderer {renderer!r} in this e2e session")
    if renderer == "mesa" and state["RENDERER"] != "mesa":
        raise unittest.SkipTest("this session has no Mesa opengl32.dll (its Wine shows builtin GL)")
    # TILVANE_WINEDEBUG=err+all, say, lets Wine's own messages into wine.log.
    env = scripts_session.program_env(state, renderer, os.environ.get("TILVANE_WINEDEBUG", "-all"))
    env["RENDERER"] = renderer
    env["PANE_SOURCE"] = env["BUILTIN_PANE"] if renderer == "builtin" else "screen"
    return env


def wine_major(env):
    """The major version of the session's Wine: 8 for "wine-8.0 (Debian ...)"."""
    version = env.get("WINE_VERSION", "").removeprefix("wine-")
    digits = version.split(".", 1)[0]
    if not digits.isdigit():
        raise RuntimeError(f"e2e session: cannot read Wine's version from {env.get('WINE_VERSION')!r}")
    return int(digits)


def renderer_line(env):
    """Which OpenGL a run used and where its board was read, for the log."""
    source = "Wine's offscreen GL window" if env["PANE_SOURCE"] == "gl-window" else "the screen"
    return f"OpenGL: {env['ABOUT_' + env['RENDERER']]}; board read from {source}"
