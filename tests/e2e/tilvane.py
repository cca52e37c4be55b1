"""What the end-to-end tests use to run the real Tilvane.exe under Wine and
act on it as a user would: X pointer input, keys through the driver's
SendInput, and reading captions, status text, message boxes, dialogs and
pixels.

The environment comes from the session that session.py started (its state
directory is in TILVANE_E2E_STATE); TILVANE_EXE and TILVANE_DRIVER name the
two programs. TILVANE_E2E_TIMEOUT_SCALE multiplies every wait (WAITS below).
"""
import contextlib
import os
import re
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


def _timeout_scale():
    text = os.environ.get("TILVANE_E2E_TIMEOUT_SCALE", "") or "1"
    try:
        scale = float(text)
    except ValueError:
        scale = 0
    if not scale > 0:
        raise RuntimeError(f"TILVANE_E2E_TIMEOUT_SCALE must be a positive number, not {text!r}")
    return scale


TIMEOUT_SCALE = _timeout_scale()
# Every wait of the tests, in seconds before TIMEOUT_SCALE. Each is several
# times what it takes with two cores busy with other builds; a wait that runs
# out names itself in the failure.
WAITS = {
    "start": 90,     # from starting the program to its window, caption and first frame
    "show": 20,      # an edit, a caption, a status text or a file to show
    "popup": 20,     # a message box or a file dialog to come up
    # A box or dialog to go once answered. NOTE: without a window manager
    # Wine can stall 2 s on each window it hides, more than once in a row.
    "close": 20,
    "front": 10,     # the main window to come to the front
    "answer": 10,    # the program to answer one message
    "exit": 30,      # the program to end
    "process": 60,   # a helper process (a driver run, xdotool, import) to end, beyond its own wait
    # How long a check that nothing came looks; it also proves the program
    # still answers, so a dead program never passes for a quiet one.
    "quiet": 1.0,
}


def limit(wait):
    """Seconds that wait may take on this machine."""
    return WAITS[wait] * TIMEOUT_SCALE


def limit_ms(wait):
    return str(int(limit(wait) * 1000))


def ran_out(wait, what):
    return (f"the wait {wait!r} ({limit(wait):g} s, TILVANE_E2E_TIMEOUT_SCALE={TIMEOUT_SCALE:g}) "
            f"ran out: {what}")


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


SOURCE = Path(__file__).resolve().parents[2]


def copyright_line():
    """The copyright line as LICENSE states it."""
    return next(line for line in (SOURCE / "LICENSE").read_text().splitlines() if line.startswith("Copyright "))


def homepage():
    """The project's address as CMakeLists.txt sets it."""
    return re.search(r'HOMEPAGE_URL "([^"]+)"', (SOURCE / "CMakeLists.txt").read_text()).group(1)


def to_windows_path(path):
    """Wine's Z: drive is the Unix root."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


# X button numbers, as xdotool names them.
BUTTONS = {"left": "1", "right": "3"}


# Which client pixels of the pane belong to each column, as a user sees it:
# pixels 0 to 23 are column 1, each further run of 21 pixels the next column
# (24 to 44 column 2, ..., 423 to 443 column 21), and the last two pixels, 444
# and 445, count as column 21 too. Rows run the same way from the top: pixels
# 0 to 23 row 21, 24 to 44 row 20, ..., 423 to 445 row 1.
COLUMN_PIXELS = {1: range(0, 24), **{c: range(24 + PITCH * (c - 2), 45 + PITCH * (c - 2)) for c in range(2, BOARD)},
                 BOARD: range(423, PANE_CLIENT)}
ROW_PIXELS = {BOARD + 1 - c: pixels for c, pixels in COLUMN_PIXELS.items()}
_COLUMN_OF = {p: c for c, pixels in COLUMN_PIXELS.items() for p in pixels}
_ROW_OF = {p: r for r, pixels in ROW_PIXELS.items() for p in pixels}
assert sorted(_COLUMN_OF) == list(range(PANE_CLIENT)), "every pane pixel in exactly one column"


def cell_at(px, py):
    """The cell the status bar names with the pointer over client pixel (px, py)."""
    return _COLUMN_OF[px], _ROW_OF[py]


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
        self._server = None
        self.down = set()          # the X buttons this program's test holds down
        self.cursor = None         # the cell of the last move over the pane
        self.status_shown = None   # the status text last seen        # Pointer events sent since the last one proven handled (see settle).
        self.unproven = False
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
        if self.driver("wait-window", limit_ms("start"), wait="start", check=False) == "":
            self.log.flush()
            raise AssertionError(ran_out("start", "Tilvane's window did not appear") + "; its output:\n" +
                                 (self.workdir / "wine.log").read_text(errors="replace") +
                                 "\nits windows:\n" + self.driver("dialogs", check=False) +
                                 f"\nexit status: {self.process.poll()}")
        self.wait_for(lambda: self.caption() == "Tilvane - Untitled", "the first caption", wait="start")
        self.geometry = self.read_geometry()
        # The first frame: from here on every picture of the pane is a board.
        self.wait_for(lambda: self.pane_image().not_board() is None, "the board to show", wait="start",
                      describe=lambda: f"{self.pane_image().not_board()}; {renderer_line(self.env)}")
        return self

    def wait_exit(self):
        try:
            return self.process.wait(timeout=limit("exit"))
        except subprocess.TimeoutExpired:
            raise AssertionError(ran_out("exit", "the program did not end")) from None

    def kill(self):
        if self.process is not None and self.process.poll() is None:
            # NOTE: `wine prog.exe` becomes the Windows process itself, so
            # this ends the program, not just a launcher.
            self.process.kill()
            self.process.wait(timeout=limit("exit"))
        # A button left down would carry into whatever runs next on the display.
        self.release_buttons()

    def gone(self, why):
        """An AssertionError that says how the program ended, or that it hangs."""
        try:
            self.process.wait(timeout=5)  # a crashing program lingers a moment
        except subprocess.TimeoutExpired:
            pass
        self.log.flush()
        log = (self.workdir / "wine.log").read_text(errors="replace")[-1500:]
        return AssertionError(f"{why}; exit status {self.process.poll()}" +
                              (f"; wine.log ends:\n{log}" if log.strip() else ""))

    # -- the driver ---------------------------------------------------------
    # Exit statuses of the driver for a program that has gone or hangs (see driver.cpp).
    GONE, HUNG = 3, 4

    def driver(self, *args, check=True, wait=None):
        """One driver run; `wait` names the wait its own argument gives it,
        so the process may take that long on top of starting."""
        timeout = limit("process") + (limit(wait) if wait else 0)
        try:
            result = subprocess.run(["wine", self.driver_exe, *args], env=self.env, timeout=timeout,
                                    capture_output=True, text=True, errors="replace")
        except subprocess.TimeoutExpired:
            raise AssertionError(ran_out("process" if not wait else wait,
                                         f"driver {' '.join(args)} did not end in {timeout:g} s")) from None
        if result.returncode in (self.GONE, self.HUNG) and self.process is not None:
            raise self.gone(f"driver {' '.join(args)}: {result.stderr.strip()}")
        if check and result.returncode != 0:
            raise AssertionError(f"driver {' '.join(args)} failed ({result.returncode}): {result.stderr}")
        return result.stdout.replace("\r\n", "\n").rstrip("\n")

    def alive(self):
        """The main window exists and answers a message."""
        self.driver("alive", limit_ms("answer"), wait="answer")

    def caption(self):
        answer = self.serve().caption()
        if not answer.startswith("ok"):
            raise self.gone(f"reading the caption: {answer!r}")
        return answer[3:]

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
        """Brings the main window to the front and presses the chords, once
        the pointer input before them has been handled."""
        self.settle(f"pressing {' '.join(chords)}")
        self.driver("foreground", limit_ms("front"), wait="front")
        self.driver("key", *chords)

    def wait_box(self):
        """The next message box as (caption, icon, owned, text)."""
        line = self.driver("wait-box", limit_ms("popup"), wait="popup", check=False)
        if not line:
            raise AssertionError(ran_out("popup", f"no message box came; windows up: {self.popups()!r}"))
        caption, icon, owned, text = line.split("|", 3)
        return caption, icon, owned, text

    def no_box(self):
        """No message box comes within the quiet wait, and the program is
        alive and answering (else this fails)."""
        return self.driver("wait-box", limit_ms("quiet"), wait="quiet", check=False) == ""

    def close_box(self):
        self.driver("close-box", limit_ms("close"), wait="close")

    def wait_dialog(self):
        """The title of the open or save dialog, once it is up."""
        title = self.driver("wait-dialog", limit_ms("popup"), wait="popup", check=False)
        if not title:
            raise AssertionError(ran_out("popup", f"no file dialog came; caption {self.caption()!r}, "
                                                  f"windows up: {self.popups()!r}"))
        return title

    def dialog_file(self, path):
        self.driver("dialog-file", to_windows_path(path) if os.path.isabs(str(path)) else str(path),
                    limit_ms("popup"), wait="popup")

    def dialog_cancel(self):
        self.driver("dialog-cancel", limit_ms("close"), wait="close")

    def popups(self):
        """The program's windows other than its main one, one "class|title" a line."""
        return self.driver("dialogs", check=False)

    def dialog_name(self):
        """What the open/save dialog's file name box holds."""
        return self.driver("dialog-name")

    def dialog_list_style(self):
        """The window style of the dialog's list of files."""
        return int(self.driver("dialog-list-style"), 16)

    def no_dialog(self):
        """As no_box, for the open and save dialogs."""
        return self.driver("wait-dialog", limit_ms("quiet"), wait="quiet", check=False) == ""

    def take_boxes(self, n):
        """The next n message boxes in turn, each read, then closed with OK."""
        boxes = []
        for _ in range(n):
            try:
                boxes.append(self.wait_box())
            except AssertionError as error:
                raise AssertionError(f"message box {len(boxes) + 1} of {n} did not come after {boxes}; "
                                     f"caption {self.caption()!r}; {error}") from None
            self.close_box()
        return boxes

    def box_button(self, name):
        """Answers the message box up now with its "yes", "no", "ok" or "cancel"."""
        self.driver("box-button", name, limit_ms("close"), wait="close")

    def tidy(self):
        """Releases the X buttons and closes whatever box or dialog is up;
        returns what it found up, "" when nothing. Fails when the program has
        gone or stopped answering."""
        self.release_buttons()
        self.alive()
        found = []
        for _ in range(4):
            up = self.popups()
            if not up:
                return "; ".join(found)
            found.append(up.replace("\n", ", "))
            # A question (Save As's overwrite prompt) has no OK; its No goes
            # back to the dialog, which the next round cancels.
            for command in (["close-box"], ["box-button", "no"], ["dialog-cancel"]):
                self.driver(*command, limit_ms("close"), wait="close", check=False)
        up = self.popups()
        if up:
            raise AssertionError(f"could not close what is up: {up!r} (found {found})")
        return "; ".join(found)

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

    def wait_file(self, path, expected):
        """Until the file at `path` holds exactly `expected`."""
        path = Path(path)

        def content():
            try:
                return path.read_bytes()
            except FileNotFoundError:
                return None

        self.wait_for(lambda: content() == expected, f"{path.name} to hold {expected!r}",
                      describe=lambda: f"{content()!r}, windows up: {self.popups()!r}")

    # -- the pointer --------------------------------------------------------
    def xdotool(self, *args, timeout=True):
        """One xdotool run: a chain of its commands (mousemove SX SY,
        mousedown 1, mouseup 3, ...) sent in order, with no wait between them
        and none for the program to handle them."""
        # NOTE: timeout=None suits a test that runs xdotool thousands of
        # times: with a timeout, subprocess polls for the end of the process
        # and adds about 4 ms to a run that takes 6. xdotool does not wait on
        # the program, only on the X server.
        try:
            subprocess.run(["xdotool", *args], env=self.env, check=True,
                           timeout=limit("process") if timeout else None)
        except subprocess.TimeoutExpired:
            raise AssertionError(ran_out("process", f"xdotool {' '.join(args)} did not end")) from None

    def serve(self):
        """The driver that stays up for the rest of this program's run (see
        DriverServer), started on first use."""
        if self._server is None or self._server.process.poll() is not None:
            self._server = DriverServer(self)
        return self._server

    def wait_status(self, expected, what=None):
        """Until part 0 of the status bar reads `expected`."""
        answer = self.serve().wait_status(expected)
        if answer.startswith("timeout"):
            raise AssertionError(ran_out("show", f"{what or 'the status bar'} did not come to {expected!r}; "
                                                 f"it reads {answer[8:]!r}"))
        if answer.startswith("malformed "):
            raise AssertionError(f"{what or 'the status bar'} reads {answer[10:]!r}, not a status text, "
                                 f"while waiting for {expected!r}")
        if not answer.startswith("ok"):
            raise self.gone(f"waiting for the status {expected!r}: {answer!r}")
        self.status_shown = expected

    def move_to_pixel(self, px, py, wait=True):
        """Moves the X pointer over pane client pixel (px, py); with wait,
        until the status bar names the cell. When the text changes, that
        proves this move and all pointer input before it handled."""
        ox, oy = self.geometry["pane-origin"]
        self.xdotool("mousemove", str(ox + px), str(oy + py))
        self.cursor = cell_at(px, py)
        self.unproven = True
        if wait:
            expected = status_text(self.cursor)
            proves = expected != self.status_shown
            self.wait_status(expected)
            self.unproven = not proves or bool(self.down)

    def move_to_cell(self, x, y, wait=True):
        self.move_to_pixel(*cell_center_pixel(x, y), wait=wait)

    def move_to_screen(self, sx, sy):
        self.xdotool("mousemove", str(sx), str(sy))
        self.cursor = None

    def button(self, which, down):
        # Counted as down before it is sent, so a failure on the way still
        # gets it released.
        if down:
            self.down.add(which)
        self.xdotool("mousedown" if down else "mouseup", BUTTONS[which])
        if not down:
            self.down.discard(which)
        self.unproven = True

    def release_buttons(self):
        for which in sorted(self.down):
            self.xdotool("mouseup", BUTTONS[which])
        self.down.clear()

    def click_cell(self, x, y, which="left"):
        self.move_to_cell(x, y)
        self.button(which, True)
        self.button(which, False)

    def settle(self, before):
        """Until the pointer input sent so far has been handled.

        Keys go by SendInput, straight into Wine, while pointer input goes
        through X, so a key can overtake a click not yet read: Ctrl+S would
        save the map without the click's tile, and a release read once the
        dialog is up would be lost, leaving the pane painting with no button
        down. A move over the pane to another cell, once the status bar names
        it, proves every pointer event before it handled; with the buttons up
        in the pane it edits nothing."""
        if not self.unproven:
            return
        if self.down:
            raise AssertionError(f"{before} with X buttons {sorted(self.down)} held down")
        if self.cursor is None:
            raise AssertionError(f"{before} after pointer input off the pane, which nothing proves handled")
        x, y = self.cursor
        # Another cell than the pointer's and than the one the status names.
        cell = next(c for c in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1))
                    if 1 <= min(c) and max(c) <= BOARD and status_text(c) != self.status_shown)
        self.move_to_cell(*cell, wait=False)
        self.wait_status(status_text(cell), f"before {before}, the status bar")
        self.unproven = False

    def click_screen(self, sx, sy):
        self.xdotool("mousemove", str(sx), str(sy), "click", "1")
        self.cursor = None

    def click_toolbar(self, command):
        for button in self.toolbar():
            if button["command"] == command and not button["style"] & 1:
                self.click_button(button)
                return
        raise AssertionError(f"no toolbar button for command {command}")

    def toolbar_buttons_in_place_order(self):
        """The toolbar's push buttons as a user sees them, left to right."""
        return sorted((b for b in self.toolbar() if not b["style"] & 1), key=lambda b: b["rect"][0])

    def click_button(self, button):
        left, top, right, bottom = button["rect"]
        self.click_screen((left + right) // 2, (top + bottom) // 2)
        # The command acts on the release; what it does (a dialog, a save, an
        # empty board), which every caller waits for, proves this click and
        # all pointer input before it handled.
        self.unproven = False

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

    def board_image(self, wait="show"):
        """The pane's picture once it shows the whole board, grabbed again
        until it does, for at most the named wait. NOTE: Wine 10 shows the
        area a closing message box or dialog covered black for a frame, so a
        single grab right after one closes can meet no board at all."""
        deadline = time.monotonic() + limit(wait)
        while True:
            image = self.pane_image()
            wrong = image.not_board()
            if wrong is None:
                return image
            if time.monotonic() > deadline:
                raise AssertionError(ran_out(wait, f"waiting for the whole board to show; cell {wrong[0]} "
                                                   f"is {wrong[1]}; {renderer_line(self.env)}"))
            time.sleep(0.05)

    def tiles(self):
        """The cells that show a tile, from a picture of the whole board."""
        return self.board_image().tiles()

    def wait_tiles(self, expected):
        expected = set(expected)
        deadline = time.monotonic() + limit("show")
        while True:
            # A frame with no whole board (see board_image) is grabbed again.
            image = self.pane_image()
            wrong = image.not_board()
            seen = (f"no whole board: cell {wrong[0]} is {wrong[1]}" if wrong is not None
                    else sorted(image.tiles()))
            if seen == sorted(expected):
                return
            if time.monotonic() > deadline:
                raise AssertionError(ran_out("show", f"waiting for tiles {sorted(expected)}; saw {seen}"))
            time.sleep(0.05)

    # -- geometry, as the program really has it (read_geometry) ------------
    def rect(self, name):
        """A screen rectangle of the last geometry read, (left, top, right,
        bottom) with right and bottom exclusive: "window", "pane-window",
        "toolbar", "status", "status-part0"."""
        return tuple(self.geometry[name])

    def client_rect(self):
        """The main window's client area on the screen."""
        ox, oy = self.geometry["client-origin"]
        _, _, width, height = self.geometry["client"]
        return ox, oy, ox + width, oy + height

    def pane_rect(self):
        """The pane's client area on the screen: the board's 446 x 446."""
        ox, oy = self.geometry["pane-origin"]
        _, _, width, height = self.geometry["pane-client"]
        return ox, oy, ox + width, oy + height

    def status_part0_shown(self):
        """Part 0's rectangle (its sunken edge included) as far as it shows:
        below the pane's window, which hides what lies under it."""
        left, top, right, bottom = self.rect("status-part0")
        return left, max(top, self.rect("pane-window")[3]), right, bottom

    def status_ink_columns(self):
        """Columns of part 0 of the status bar holding text, counted from its
        left edge; a line from top to bottom (the part's edge) is no text.
        Only what shows is read: where the pane lay over the status bar, the
        board's ground would count as ink."""
        left, top, right, bottom = self.status_part0_shown()
        image = self.screen_image(left, top, right - left, bottom - top)
        rows = range(2, image.height - 2)
        dark = {c: [max(image.pixel(c, r)) < 200 for r in rows] for c in range(image.width)}
        return {c for c, column in dark.items() if any(column) and not all(column)}

    # -- helpers ------------------------------------------------------------
    @staticmethod
    def wait_for(condition, what, wait="show", describe=None):
        """Polls condition until it holds, for at most the named wait."""
        deadline = time.monotonic() + limit(wait)
        while True:
            if condition():
                return
            if time.monotonic() > deadline:
                seen = f"; saw {describe()}" if describe else ""
                raise AssertionError(ran_out(wait, f"waiting for {what}{seen}"))
            time.sleep(0.05)


class DriverServer:
    """One `driver serve` for the length of a test: a round trip costs a few
    milliseconds (the program answers between two frames) instead of the
    hundred or so that starting the driver costs, which matters to a test
    that waits on the program thousands of times.

    Each answer is a line that starts with "ok" on success; "gone" means the
    program's window no longer exists, "hung" that it did not answer within
    the wait "answer", "error not in front" that the main window did not come
    to the front within the wait "front"."""

    def __init__(self, program):
        self.process = subprocess.Popen(["wine", program.driver_exe, "serve", limit_ms("answer"),
                                         limit_ms("front")], env=program.env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self._pending = b""
        program.test.addCleanup(self.close)

    def ask(self, line, wait=None):
        """The answer to one command; `wait` names the wait the command
        itself may take, on top of the answer."""
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        timeout = limit("process") + (limit(wait) if wait else 0)
        deadline = time.monotonic() + timeout
        out = self.process.stdout.fileno()
        while b"\n" not in self._pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([out], [], [], left)[0]:
                raise AssertionError(ran_out(wait or "process", f"driver serve gave no answer to {line!r} "
                                                                f"in {timeout:g} s"))
            chunk = os.read(out, 4096)
            if not chunk:
                raise AssertionError(f"driver serve ended while asked {line!r}")
            self._pending += chunk
        answer, _, self._pending = self._pending.partition(b"\n")
        return answer.decode(errors="replace").rstrip("\r")

    def wait_status(self, text):
        """"ok MS" once part 0 of the status bar reads `text` (within the
        wait "show"), else "timeout LAST", "malformed SEEN", "gone" or "hung"."""
        return self.ask(f"wait-status {limit_ms('show')} {text}", wait="show")

    def caption(self):
        return self.ask("caption", wait="answer")

    def key(self, *chords):
        """Brings the main window to the front and presses the chords."""
        return self.ask("key " + " ".join(chords), wait="front")

    def close(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write(b"quit\n")
                self.process.stdin.close()
                self.process.wait(timeout=limit("process"))
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait(timeout=10)
        self.process.stdout.close()


class SharedProgram:
    """Cases of one test that share one run of the program, each a subTest.

    Every case must start from the same known state, so one failure does
    not spill into the cases after it. `reset(program)` puts the program
    there: before every case when `every_case` (a cheap reset, such as New),
    else only after a case that failed or left something up, since each of
    those cases ends by checking that state itself. After each case the X
    buttons are released and any box or dialog still up is closed; a case
    that left one up fails, named, and the next one starts afresh."""

    def __init__(self, test, program, reset, every_case=False):
        self.test, self.program, self.reset, self.every_case = test, program, reset, every_case
        self.first = True
        self.dirty = False

    @contextlib.contextmanager
    def case(self, name):
        with self.test.subTest(name):
            if self.dirty or (self.every_case and not self.first):
                self.dirty = True
                self.reset(self.program)
            self.first = False
            self.dirty = True
            try:
                yield
            finally:
                left = self.program.tidy()
            if left:
                self.test.fail(f"the case {name!r} left this up: {left}")
            self.dirty = False
