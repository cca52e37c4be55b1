"""What the end-to-end tests use to run the real Tilvane.exe under Wine and
act on it as a user would: X pointer input, keys through the driver's
SendInput, and reading captions, status text, message boxes, dialogs and
pixels.

The environment comes from the session that session.py started (its state
directory is in TILVANE_E2E_STATE); TILVANE_EXE and TILVANE_DRIVER name the
two programs.
"""
import contextlib
import os
import select
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

BOARD = 21
PITCH = 21
PANE_CLIENT = 446
# Greys of the board as 8-bit values.
GROUND = 102       # clear colour 0.4
EMPTY_SQUARE = 153  # 0.6
TILE = 89          # 0.35


def _session_env():
    state_dir = os.environ.get("TILVANE_E2E_STATE")
    if not state_dir:
        raise unittest.SkipTest("no e2e session (run through ctest -L e2e)")
    env = dict(os.environ)
    path = Path(state_dir) / "session.env"
    if not path.exists():
        raise RuntimeError(f"e2e session not started: {path} is missing")
    for line in path.read_text().splitlines():
        key, _, value = line.partition("=")
        env[key] = value
    # The OpenGL of this run: the session's unless TILVANE_E2E_RENDERER asks
    # for the other ("mesa" or "builtin").
    renderer = os.environ.get("TILVANE_E2E_RENDERER") or env["RENDERER"]
    if f"OVERRIDE_{renderer}" not in env:
        raise RuntimeError(f"no renderer {renderer!r} in this e2e session")
    if renderer == "mesa" and env["RENDERER"] != "mesa":
        raise unittest.SkipTest("this session has no Mesa opengl32.dll (its Wine shows builtin GL)")
    env["RENDERER"] = renderer
    env["PANE_SOURCE"] = env["BUILTIN_PANE"] if renderer == "builtin" else "screen"
    # TILVANE_WINEDEBUG=err+all, say, lets Wine's own messages into wine.log.
    env.update({"WINEARCH": "win32", "WINEDEBUG": os.environ.get("TILVANE_WINEDEBUG", "-all"),
                "WINEDLLOVERRIDES": "mscoree,mshtml=;" + env[f"OVERRIDE_{renderer}"]})
    return env


def renderer_line(env):
    """Which OpenGL a run used and where its board was read, for the log."""
    source = "Wine's offscreen GL window" if env["PANE_SOURCE"] == "gl-window" else "the screen"
    return f"OpenGL: {env['ABOUT_' + env['RENDERER']]}; board read from {source}"


def to_windows_path(path):
    """Wine's Z: drive is the Unix root."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


# X button numbers, as xdotool names them.
BUTTONS = {"left": "1", "right": "3"}


def pane_cell(px, py):
    """The cell the pane gives client pixel (px, py), written from the rule
    the program follows; int() truncates toward zero, as its signed division
    does, and only column 22 and row 0 are clamped."""
    x = int((px - 3) / PITCH) + 1
    y = BOARD - int((py - 3) / PITCH)
    return (BOARD if x == BOARD + 1 else x, 1 if y == 0 else y)


def status_text(cell):
    return f" X: {cell[0]} Y: {cell[1]}"


def cell_center_pixel(x, y):
    """Pane client pixel (origin top-left) at the centre of board cell (x, y)."""
    return PITCH * (x - 1) + 13, PANE_CLIENT - 1 - (PITCH * (y - 1) + 13)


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


_renderer_told = False


class Program:
    """One run of Tilvane.exe."""

    def __init__(self, test, workdir=None):
        self.test = test
        self.env = _session_env()
        self.exe = os.environ["TILVANE_EXE"]
        self.driver_exe = os.environ["TILVANE_DRIVER"]
        if workdir is None:
            tmp = tempfile.TemporaryDirectory(prefix="tilvane-e2e-")
            test.addCleanup(tmp.cleanup)
            workdir = tmp.name
        self.workdir = Path(workdir)
        self.process = None
        self.geometry = {}
        self.log = open(self.workdir / "wine.log", "w")
        test.addCleanup(self.log.close)

    # -- life cycle ---------------------------------------------------------
    def start(self):
        # Park the pointer off the window, so no move reaches the pane before
        # the test makes one.
        self.move_to_screen(1000, 700)
        global _renderer_told
        if not _renderer_told:
            print(renderer_line(self.env), file=sys.stderr, flush=True)
            _renderer_told = True
        self.process = subprocess.Popen(["wine", self.exe], cwd=self.workdir, env=self.env,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        self.test.addCleanup(self.kill)
        return self.await_window()

    def await_window(self):
        """Until the window of the program in self.process is up with its
        first caption and frame; reads its geometry."""
        if self.driver("wait-window", "20000", timeout=30, check=False) == "":
            self.log.flush()
            raise AssertionError("Tilvane's window did not appear; its output:\n" +
                                 (self.workdir / "wine.log").read_text(errors="replace") +
                                 "\nits windows:\n" + self.driver("dialogs", check=False) +
                                 f"\nexit status: {self.process.poll()}")
        self.wait_for(lambda: self.caption() == "Tilvane - Untitled", "the first caption")
        self.geometry = self.read_geometry()
        # The first frame: from here on every picture of the pane is a board.
        self.wait_for(lambda: self.pane_image().not_board() is None, "the board to show",
                      describe=lambda: f"{self.pane_image().not_board()}; {renderer_line(self.env)}")
        return self

    def wait_exit(self, timeout=20):
        return self.process.wait(timeout=timeout)

    def kill(self):
        if self.process is not None and self.process.poll() is None:
            # NOTE: `wine prog.exe` becomes the Windows process itself, so
            # this ends the program, not just a launcher.
            self.process.kill()
            self.process.wait(timeout=10)

    # -- the driver ---------------------------------------------------------
    def driver(self, *args, check=True, timeout=30):
        result = subprocess.run(["wine", self.driver_exe, *args], env=self.env, timeout=timeout,
                                capture_output=True, text=True, errors="replace")
        if check and result.returncode != 0:
            raise AssertionError(f"driver {' '.join(args)} failed ({result.returncode}): {result.stderr}")
        return result.stdout.replace("\r\n", "\n").rstrip("\n")

    def caption(self):
        return self.driver("caption")

    def status(self):
        return self.driver("status")

    def read_geometry(self):
        geometry = {}
        for line in self.driver("geometry").splitlines():
            name, *values = line.split()
            geometry[name] = [int(v, 16) if name.endswith("style") else int(v)
                              if v.lstrip("-").isdigit() else v for v in values]
        return geometry

    def toolbar(self):
        buttons = []
        for line in self.driver("toolbar").splitlines():
            index, image, command, style, state, left, top, right, bottom = map(int, line.split())
            buttons.append(dict(index=index, image=image, command=command, style=style,
                                state=state, rect=(left, top, right, bottom)))
        return buttons

    def key(self, *chords):
        self.driver("foreground")
        self.driver("key", *chords)

    def wait_box(self, timeout_ms=10000):
        """The next message box as (caption, icon, owned, text)."""
        line = self.driver("wait-box", str(timeout_ms), timeout=timeout_ms / 1000 + 20)
        caption, icon, owned, text = line.split("|", 3)
        return caption, icon, owned, text

    def no_box(self, wait_ms=600):
        return self.driver("wait-box", str(wait_ms), check=False) == ""

    def close_box(self):
        self.driver("close-box")

    def wait_dialog(self, timeout_ms=10000):
        return self.driver("wait-dialog", str(timeout_ms), timeout=timeout_ms / 1000 + 20)

    def dialog_file(self, path):
        self.driver("dialog-file", to_windows_path(path) if os.path.isabs(str(path)) else str(path))

    def dialog_cancel(self):
        self.driver("dialog-cancel")

    def dialog_name(self):
        """What the open/save dialog's file name box holds."""
        return self.driver("dialog-name")

    def dialog_list_style(self):
        """The window style of the dialog's list of files."""
        return int(self.driver("dialog-list-style"), 16)

    def no_dialog(self, wait_ms=600):
        return self.driver("wait-dialog", str(wait_ms), check=False) == ""

    def take_boxes(self, n, timeout_ms=10000):
        """The next n message boxes in turn, each read, then closed with OK."""
        boxes = []
        for _ in range(n):
            try:
                boxes.append(self.wait_box(timeout_ms))
            except AssertionError:
                raise AssertionError(f"message box {len(boxes) + 1} of {n} did not come after {boxes}; "
                                     f"caption {self.caption()!r}, windows up: "
                                     f"{self.driver('dialogs', check=False)!r}") from None
            self.close_box()
        return boxes

    def box_button(self, name):
        """Answers the message box up now with its "yes", "no", "ok" or "cancel"."""
        self.driver("box-button", name)

    # -- files --------------------------------------------------------------
    def file_attributes(self, path):
        """The file's attributes as Windows programs see them."""
        return int(self.driver("attributes", to_windows_path(path)), 16)

    @contextlib.contextmanager
    def held_open(self, path, ms=60000):
        """Another Windows program holding `path` open, sharing it with nobody,
        for the length of the block (at most ms)."""
        holder = subprocess.Popen(["wine", self.driver_exe, "hold", to_windows_path(path), str(ms)],
                                  env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True)
        try:
            ready, _, _ = select.select([holder.stdout], [], [], 30)
            if not ready or holder.stdout.readline().strip() != "held":
                holder.kill()
                raise AssertionError(f"could not hold {path}: {holder.stderr.read()}")
            yield
        finally:
            holder.kill()
            holder.wait(timeout=10)
            holder.stdout.close()
            holder.stderr.close()

    def wait_file(self, path, expected, timeout=10):
        """Until the file at `path` holds exactly `expected`."""
        path = Path(path)

        def content():
            try:
                return path.read_bytes()
            except FileNotFoundError:
                return None

        self.wait_for(lambda: content() == expected, f"{path.name} to hold {expected!r}", timeout=timeout,
                      describe=lambda: f"{content()!r}, windows up: {self.driver('dialogs', check=False)!r}")

    # -- the pointer --------------------------------------------------------
    def xdotool(self, *args, timeout=10):
        """One xdotool run: a chain of its commands (mousemove SX SY,
        mousedown 1, mouseup 3, ...) sent in order, with no wait between them
        and none for the program to handle them."""
        # NOTE: timeout=None suits a test that runs xdotool thousands of
        # times: with a timeout, subprocess polls for the end of the process
        # and adds about 4 ms to a run that takes 6. xdotool does not wait on
        # the program, only on the X server.
        subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=timeout)

    def serve(self):
        """A driver that stays up for the rest of the test (see DriverServer)."""
        return DriverServer(self)

    def move_to_pixel(self, px, py, wait=True):
        """Moves the X pointer over pane client pixel (px, py); with wait,
        until the status bar names the cell, so the move has been handled."""
        ox, oy = self.geometry["pane-origin"]
        self.xdotool("mousemove", str(ox + px), str(oy + py))
        if wait:
            expected = status_text(pane_cell(px, py))
            self.wait_for(lambda: self.status() == expected, f"status {expected!r}")

    def move_to_cell(self, x, y, wait=True):
        self.move_to_pixel(*cell_center_pixel(x, y), wait=wait)

    def move_to_screen(self, sx, sy):
        self.xdotool("mousemove", str(sx), str(sy))

    def button(self, which, down):
        self.xdotool("mousedown" if down else "mouseup", BUTTONS[which])

    def click_cell(self, x, y, which="left"):
        self.move_to_cell(x, y)
        self.button(which, True)
        self.button(which, False)

    def click_screen(self, sx, sy):
        self.xdotool("mousemove", str(sx), str(sy), "click", "1")

    def click_toolbar(self, command):
        for button in self.toolbar():
            if button["command"] == command and not button["style"] & 1:
                left, top, right, bottom = button["rect"]
                self.click_screen((left + right) // 2, (top + bottom) // 2)
                return
        raise AssertionError(f"no toolbar button for command {command}")

    # -- pixels -------------------------------------------------------------
    def pane_image(self):
        if self.env.get("PANE_SOURCE") == "gl-window":
            raw = self._import(["-window", self.gl_window()])
            image = ScreenImage(raw, PANE_CLIENT, PANE_CLIENT)
        else:
            ox, oy = self.geometry["pane-origin"]
            image = self.screen_image(ox, oy, PANE_CLIENT, PANE_CLIENT)
        if len(image.data) != PANE_CLIENT * PANE_CLIENT * 3:
            raise AssertionError(f"pane image of {len(image.data)} bytes")
        return image

    def screen_image(self, left, top, width, height):
        """A rectangle of the screen as shown (the root window)."""
        raw = self._import(["-window", "root", "-crop", f"{width}x{height}+{left}+{top}"])
        return ScreenImage(raw, width, height)

    def _import(self, args):
        return subprocess.run(["import", *args, "-depth", "8", "rgb:-"], env=self.env,
                              capture_output=True, check=True, timeout=30).stdout

    def gl_window(self):
        """NOTE: Wine renders a child window's GL into an X window of its own,
        kept off screen under a 1 x 1 placeholder; its content is what the
        pane shows."""
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env, capture_output=True,
                              text=True, check=True, timeout=30).stdout.splitlines()
        for i, line in enumerate(tree):
            if f"{PANE_CLIENT}x{PANE_CLIENT}+" in line and i >= 2 and "1x1+-1+-1" in tree[i - 2]:
                return line.split()[0]
        raise AssertionError("no GL window for the pane")

    def wait_tiles(self, expected, timeout=10):
        expected = set(expected)
        self.wait_for(lambda: self.pane_image().tiles() == expected, f"tiles {sorted(expected)}",
                      timeout=timeout, describe=lambda: sorted(self.pane_image().tiles()))

    # -- helpers ------------------------------------------------------------
    @staticmethod
    def wait_for(condition, what, timeout=10, describe=None):
        deadline = time.monotonic() + timeout
        while True:
            if condition():
                return
            if time.monotonic() > deadline:
                seen = f"; saw {describe()}" if describe else ""
                raise AssertionError(f"timed out waiting for {what}{seen}")
            time.sleep(0.05)


class DriverServer:
    """One `driver serve` for the length of a test: a round trip costs a few
    milliseconds (the program answers between two frames) instead of the
    hundred or so that starting the driver costs, which matters to a test
    that waits on the program thousands of times.

    Each answer is a line that starts with "ok" on success; "gone" means the
    program's window no longer exists, "hung" that it did not answer within
    five seconds."""

    def __init__(self, program, timeout=30):
        self.timeout = timeout
        self.process = subprocess.Popen(["wine", program.driver_exe, "serve"], env=program.env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self._pending = b""
        program.test.addCleanup(self.close)

    def ask(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        deadline = time.monotonic() + self.timeout
        out = self.process.stdout.fileno()
        while b"\n" not in self._pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([out], [], [], left)[0]:
                raise AssertionError(f"driver serve gave no answer to {line!r} in {self.timeout} s")
            chunk = os.read(out, 4096)
            if not chunk:
                raise AssertionError(f"driver serve ended while asked {line!r}")
            self._pending += chunk
        answer, _, self._pending = self._pending.partition(b"\n")
        return answer.decode(errors="replace").rstrip("\r")

    def wait_status(self, text, timeout_ms=5000):
        """"ok MS" once part 0 of the status bar reads `text`, else
        "timeout LAST", "gone" or "hung"."""
        return self.ask(f"wait-status {timeout_ms} {text}")

    def caption(self):
        return self.ask("caption")

    def key(self, *chords):
        """Brings the main window to the front and presses the chords."""
        return self.ask("key " + " ".join(chords))

    def close(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write(b"quit\n")
                self.process.stdin.close()
                self.process.wait(timeout=10)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait(timeout=10)
        self.process.stdout.close()
