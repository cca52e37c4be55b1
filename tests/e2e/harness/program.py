"""One run of Tilvane.exe as a test drives it: started under Wine, acted on
with the X pointer and the driver's keys, read through the driver and the
screen."""
import contextlib
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from . import screen
from .driver import Driver
from .session import renderer_line, session_env
from .board import BOARD, cell_at, cell_center_pixel, status_text
from .waits import limit, ran_out, wait_for

# X button numbers, as xdotool names them.
BUTTONS = {"left": "1", "right": "3"}

_renderer_told = False


def _driver_command(name):
    """A method of Program that is the driver client's method `name`."""
    def command(self, *args, **kwargs):
        return getattr(self._driver, name)(*args, **kwargs)
    command.__name__ = name
    command.__doc__ = getattr(Driver, name).__doc__
    return command


class Program:
    """One run of Tilvane.exe. `cleanup` registers a function to call once
    the run is over (a TestCase's addCleanup, or an ExitStack's callback)."""

    def __init__(self, cleanup, workdir=None):
        self.cleanup = cleanup
        self.env = session_env()
        self.exe = os.environ["TILVANE_EXE"]
        self.driver_exe = os.environ["TILVANE_DRIVER"]
        if workdir is None:
            tmp = tempfile.TemporaryDirectory(prefix="tilvane-e2e-")
            cleanup(tmp.cleanup)
            workdir = tmp.name
        self.workdir = Path(workdir)
        self.process = None
        # What starts a Windows program of this run, the program's and its
        # driver's (another user's run puts setpriv before it).
        self.wine = ["wine"]
        self.geometry = {}
        self._driver = Driver(self)
        self.down = set()          # the X buttons this program's test holds down
        self.cursor = None         # the cell of the last move over the pane
        self.status_shown = None   # the status text last seen
        # The status texts the bar may read now: the last one seen and those
        # of the moves over the pane sent since; None when a move went where
        # this class cannot tell (a test's own xdotool chain).
        self.may_show = None
        # Pointer events sent since the last one proven handled (see settle).
        self.unproven = False
        self.log = open(self.workdir / "wine.log", "w")
        cleanup(self.log.close)

    # -- life cycle ---------------------------------------------------------
    def start(self, *args):
        """Starts the exe with `args` as its command line, and waits for its
        window (await_window)."""
        # Park the pointer off the window, so no move reaches the pane before
        # the test makes one.
        self.move_to_screen(1000, 700)
        global _renderer_told
        if not _renderer_told:
            print(renderer_line(self.env), file=sys.stderr, flush=True)
            _renderer_told = True
        self.launch(*args)
        return self.await_window()

    def launch(self, *args):
        """Starts the exe with `args` as its command line, waiting for nothing."""
        self.process = subprocess.Popen([*self.wine, self.exe, *args], cwd=self.workdir, env=self.env,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        self.cleanup(self.kill)
        return self

    def await_window(self):
        """Until the window of the program in self.process is up with its
        first caption and frame; reads its geometry."""
        self._driver.wait_window()
        self.wait_for(lambda: self.caption() == "Tilvane - Untitled", "the first caption", wait="start")
        self.geometry = self.read_geometry()
        # The first frame: from here on every picture of the pane is a board.
        self.wait_for(lambda: self.pane_image().not_board() is None, "the board to show", wait="start",
                      describe=lambda: f"{self.pane_image().not_board()}; {renderer_line(self.env)}")
        # The pointer was parked off the window, so this text stays until the
        # first move over the pane.
        self.may_show = {self.status()}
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

    # -- the driver (see driver.py) -----------------------------------------
    # Its commands that need nothing more than the driver client gives are
    # that client's own methods (Driver in driver.py); the rest follow.
    alive = _driver_command("alive")
    caption = _driver_command("caption")
    status = _driver_command("status")
    toolbar = _driver_command("toolbar")
    wait_box = _driver_command("wait_box")
    no_box = _driver_command("no_box")
    close_box = _driver_command("close_box")
    box_button = _driver_command("box_button")
    wait_dialog = _driver_command("wait_dialog")
    no_dialog = _driver_command("no_dialog")
    dialog_file = _driver_command("dialog_file")
    dialog_file_unicode = _driver_command("dialog_file_unicode")
    dialog_cancel = _driver_command("dialog_cancel")
    dialog_name = _driver_command("dialog_name")
    dialog_list_style = _driver_command("dialog_list_style")
    popups = _driver_command("popups")
    file_attributes = _driver_command("file_attributes")
    set_attributes = _driver_command("set_attributes")
    held_open = _driver_command("held_open")
    module_loads = _driver_command("module_loads")
    minimize = _driver_command("minimize")
    restore = _driver_command("restore")
    resources = _driver_command("resources")
    version_info = _driver_command("version_info")
    console = _driver_command("console")

    def read_geometry(self):
        # Not `geometry`: that is the last reading, kept on the instance.
        return self._driver.geometry()

    def key(self, *chords):
        """Brings the main window to the front and presses the chords, once
        the pointer input before them has been handled."""
        self.settle(f"pressing {' '.join(chords)}")
        self._driver.key(*chords)

    def wait_status(self, expected, what=None):
        """Until part 0 of the status bar reads `expected`; fails at once on
        a text that no move since the last reading could have left there."""
        may_show = None if self.may_show is None else self.may_show | {expected}
        self._driver.wait_status(expected, what, may_show)
        # Every move before the one that wrote it has been handled too.
        self.status_shown = expected
        self.may_show = {expected}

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

    def tidy(self):
        """Releases the X buttons and closes whatever box or dialog is up;
        returns what it found up, "" when nothing. Fails when the program has
        gone or stopped answering."""
        self.release_buttons()
        return self._driver.close_all()

    # -- files --------------------------------------------------------------
    def wait_file(self, path, expected):
        """Until the file at `path` holds exactly `expected`; fails at once
        when a message box is up instead."""
        path = Path(path)

        def content():
            try:
                return path.read_bytes()
            except FileNotFoundError:
                return None

        def written():
            if content() == expected:
                return True
            # A box the program put up (a failed save's) means the file will
            # not change until it is answered: said at once, not after the
            # whole wait.
            if any(line.endswith("|ERROR") for line in self.popups().splitlines()):
                raise AssertionError(f"{path.name} holds {content()!r}, not {expected!r}, and a box is up: "
                                     f"{self.wait_box()}")
            return False

        self.wait_for(written, f"{path.name} to hold {expected!r}",
                      describe=lambda: f"{content()!r}, windows up: {self.popups()!r}")

    # -- the pointer --------------------------------------------------------
    def xdotool(self, *args, timeout=True):
        """One xdotool run: a chain of its commands (mousemove SX SY,
        mousedown 1, mouseup 3, ...) sent in order, with no wait between them
        and none for the program to handle them. Its moves are not followed,
        so the next wait_status cannot tell a wrong cell from one on the way
        and waits its whole limit for the awaited text."""
        if "mousemove" in args:
            self.may_show = None
        self._xdotool(*args, timeout=timeout)

    def _xdotool(self, *args, timeout=True):
        # NOTE: timeout=None suits a test that runs xdotool thousands of
        # times: with a timeout, subprocess polls for the end of the process
        # and adds about 4 ms to a run that takes 6. xdotool does not wait on
        # the program, only on the X server.
        try:
            subprocess.run(["xdotool", *args], env=self.env, check=True,
                           timeout=limit("process") if timeout else None)
        except subprocess.TimeoutExpired:
            raise AssertionError(ran_out("process", f"xdotool {' '.join(args)} did not end")) from None

    def move_to_pixel(self, px, py, wait=True):
        """Moves the X pointer over pane client pixel (px, py); with wait,
        until the status bar names the cell. When the text changes, that
        proves this move and all pointer input before it handled."""
        ox, oy = self.geometry["pane-origin"]
        self._xdotool("mousemove", str(ox + px), str(oy + py))
        self.cursor = cell_at(px, py)
        self._moved_over(self.cursor)
        self.unproven = True
        if wait:
            expected = status_text(self.cursor)
            proves = expected != self.status_shown
            self.wait_status(expected)
            self.unproven = not proves or bool(self.down)

    def move_to_cell(self, x, y, wait=True):
        self.move_to_pixel(*cell_center_pixel(x, y), wait=wait)

    def move_to_screen(self, sx, sy):
        self._xdotool("mousemove", str(sx), str(sy))
        self._moved_to_screen(sx, sy)
        self.cursor = None

    def _moved_over(self, cell):
        if self.may_show is not None:
            self.may_show.add(status_text(cell))

    def _moved_to_screen(self, sx, sy):
        """Follows a move to screen pixel (sx, sy): over the pane it names
        that pixel's cell (the status shows it; `cursor` is left alone, since
        the callers treat such a move as off the pane)."""
        if "pane-origin" not in self.geometry:
            self.may_show = None
            return
        left, top, right, bottom = self.pane_rect()
        if left <= sx < right and top <= sy < bottom:
            self._moved_over(cell_at(sx - left, sy - top))

    def button(self, which, down):
        # Counted as down before it is sent, so a failure on the way still
        # gets it released.
        if down:
            self.down.add(which)
        self._xdotool("mousedown" if down else "mouseup", BUTTONS[which])
        if not down:
            self.down.discard(which)
        self.unproven = True

    def release_buttons(self):
        for which in sorted(self.down):
            self._xdotool("mouseup", BUTTONS[which])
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
        self._xdotool("mousemove", str(sx), str(sy), "click", "1")
        self._moved_to_screen(sx, sy)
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
        return screen.pane_image(self.env, self.geometry.get("pane-origin"))

    def screen_image(self, left, top, width, height):
        """A rectangle of the screen as shown (the root window)."""
        return screen.screen_image(self.env, left, top, width, height)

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
    wait_for = staticmethod(wait_for)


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
