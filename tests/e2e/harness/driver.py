"""Everything that runs or talks to the test driver (tilvane_driver.exe, see
driver/driver.cpp): one-shot runs, and the `serve` process that stays up
for a test."""
import contextlib
import os
import select
import subprocess
import time

from .files import to_windows_path
from .waits import limit, limit_ms, ran_out

# Exit statuses of the driver for a program that has gone or hangs.
GONE, HUNG = 3, 4


class Driver:
    """The driver as one program's test uses it."""

    def __init__(self, program):
        self.program = program
        self._server = None

    def run(self, *args, check=True, wait=None):
        """One driver run; `wait` names the wait its own argument gives it,
        so the process may take that long on top of starting."""
        program = self.program
        timeout = limit("process") + (limit(wait) if wait else 0)
        try:
            result = subprocess.run(["wine", program.driver_exe, *args], env=program.env, timeout=timeout,
                                    capture_output=True, text=True, errors="replace")
        except subprocess.TimeoutExpired:
            raise AssertionError(ran_out("process" if not wait else wait,
                                         f"driver {' '.join(args)} did not end in {timeout:g} s")) from None
        if result.returncode in (GONE, HUNG) and program.process is not None:
            raise program.gone(f"driver {' '.join(args)}: {result.stderr.strip()}")
        if check and result.returncode != 0:
            raise AssertionError(f"driver {' '.join(args)} failed ({result.returncode}): {result.stderr}")
        return result.stdout.replace("\r\n", "\n").rstrip("\n")

    def serve(self):
        """The driver that stays up for the rest of the program's run (see
        DriverServer), started on first use."""
        if self._server is None or self._server.process.poll() is not None:
            self._server = DriverServer(self.program)
        return self._server

    def wait_window(self):
        """Until the window of the program in program.process is up."""
        program = self.program
        if self.run("wait-window", limit_ms("start"), wait="start", check=False) == "":
            program.log.flush()
            raise AssertionError(ran_out("start", "Tilvane's window did not appear") + "; its output:\n" +
                                 (program.workdir / "wine.log").read_text(errors="replace") +
                                 "\nits windows:\n" + self.run("dialogs", check=False) +
                                 f"\nexit status: {program.process.poll()}")

    def alive(self):
        """The main window exists and answers a message."""
        self.run("alive", limit_ms("answer"), wait="answer")

    def caption(self):
        answer = self.serve().caption()
        if not answer.startswith("ok"):
            raise self.program.gone(f"reading the caption: {answer!r}")
        return answer[3:]

    def status(self):
        return self.run("status")

    def geometry(self):
        geometry = {}
        for line in self.run("geometry").splitlines():
            name, *values = line.split()
            geometry[name] = [int(v, 16) if name.endswith("style") else int(v)
                              if v.lstrip("-").isdigit() else v for v in values]
        return geometry

    def toolbar(self):
        buttons = []
        for line in self.run("toolbar").splitlines():
            index, image, command, style, state, left, top, right, bottom = map(int, line.split())
            buttons.append(dict(index=index, image=image, command=command, style=style,
                                state=state, rect=(left, top, right, bottom)))
        return buttons

    def key(self, *chords):
        """Brings the main window to the front and presses the chords."""
        self.run("foreground", limit_ms("front"), wait="front")
        self.run("key", *chords)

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
            raise self.program.gone(f"waiting for the status {expected!r}: {answer!r}")

    def wait_box(self):
        """The next message box as (caption, icon, owned, text)."""
        line = self.run("wait-box", limit_ms("popup"), wait="popup", check=False)
        if not line:
            raise AssertionError(ran_out("popup", f"no message box came; windows up: {self.popups()!r}"))
        caption, icon, owned, text = line.split("|", 3)
        return caption, icon, owned, text

    def no_box(self):
        """No message box comes within the quiet wait, and the program is
        alive and answering (else this fails)."""
        return self.run("wait-box", limit_ms("quiet"), wait="quiet", check=False) == ""

    def close_box(self):
        self.run("close-box", limit_ms("close"), wait="close")

    def box_button(self, name):
        """Answers the message box up now with its "yes", "no", "ok" or "cancel"."""
        self.run("box-button", name, limit_ms("close"), wait="close")

    def wait_dialog(self):
        """The title of the open or save dialog, once it is up."""
        title = self.run("wait-dialog", limit_ms("popup"), wait="popup", check=False)
        if not title:
            raise AssertionError(ran_out("popup", f"no file dialog came; caption {self.caption()!r}, "
                                                  f"windows up: {self.popups()!r}"))
        return title

    def no_dialog(self):
        """As no_box, for the open and save dialogs."""
        return self.run("wait-dialog", limit_ms("quiet"), wait="quiet", check=False) == ""

    def dialog_file(self, path):
        self.run("dialog-file", to_windows_path(path) if os.path.isabs(str(path)) else str(path),
                 limit_ms("popup"), wait="popup")

    def dialog_cancel(self):
        self.run("dialog-cancel", limit_ms("close"), wait="close")

    def dialog_name(self):
        """What the open/save dialog's file name box holds."""
        return self.run("dialog-name")

    def dialog_list_style(self):
        """The window style of the dialog's list of files."""
        return int(self.run("dialog-list-style"), 16)

    def popups(self):
        """The program's windows other than its main one, one "class|title" a line."""
        return self.run("dialogs", check=False)

    def close_all(self):
        """Closes whatever box or dialog is up; returns what it found up,
        "" when nothing. Fails when the program has gone or stopped
        answering."""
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
                self.run(*command, limit_ms("close"), wait="close", check=False)
        up = self.popups()
        if up:
            raise AssertionError(f"could not close what is up: {up!r} (found {found})")
        return "; ".join(found)

    def file_attributes(self, path):
        """The file's attributes as Windows programs see them."""
        return int(self.run("attributes", to_windows_path(path)), 16)

    @contextlib.contextmanager
    def held_open(self, path, ms=60000):
        """Another Windows program holding `path` open, sharing it with nobody,
        for the length of the block (at most ms)."""
        holder = subprocess.Popen(["wine", self.program.driver_exe, "hold", to_windows_path(path), str(ms)],
                                  env=self.program.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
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
        program.cleanup(self.close)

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
