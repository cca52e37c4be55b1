"""Everything that runs or talks to the test driver (tilvane_driver.exe, see
driver/, whose command table is in server.cpp).

Every query of a running program goes through the one `driver serve` of its
test, which stays up for the program's run: a round trip costs a few
milliseconds (the program answers between two frames) instead of the hundred
or so that starting the driver costs. What must run with no program, or
beside the server (`hold` keeps a file open while the test goes on), runs
alone, one process each.

The protocol, as the driver's usage text states it. A command is one line:
its name and arguments separated by tabs (an argument may hold blanks; a
status text starts with one). Its answer is the lines the command prints,
each after "| ", then one last line: a status word, a blank and the reason
when there is one:

    ok          done
    none        what was asked for is not there (a wait ran out, no box up)
    error       misuse (an unknown command, key or argument), or the driver could not act
    gone        the program's main window is gone
    hung        the program did not answer a message within the wait "answer"
    malformed   the program shows a text in no form it can take

Run alone, a command prints the same lines unmarked, exits with the status's
place in that list (0 to 5) and writes the reason to stderr. Either way the
client makes an Answer of it, so both fail alike: "gone" and "hung" with the
program's exit status and the end of its wine.log, anything else not asked
for with the command and the driver's reason. An answer line in neither form
fails at once, naming it."""
import contextlib
import os
import select
import subprocess
import time
from typing import NamedTuple

from .files import to_windows_path
from .waits import limit, limit_ms, ran_out

STATUSES = ("ok", "none", "error", "gone", "hung", "malformed")
PAYLOAD = "| "


class Answer(NamedTuple):
    """How one driver command ended, and what it printed."""
    command: str     # as asked, for messages
    status: str      # one of STATUSES
    reason: str      # the driver's, "" when it gave none
    lines: list

    @property
    def text(self):
        return "\n".join(self.lines)

    def __str__(self):
        return f"driver {self.command}: {self.status}" + (f" ({self.reason})" if self.reason else "")


def words(args):
    """The command's words as the driver gets them; none may hold a tab or
    a line break, which the protocol uses."""
    args = [str(a) for a in args]
    for a in args:
        if any(c in a for c in "\t\r\n"):
            raise AssertionError(f"driver {' '.join(args)}: an argument holds a tab or line break: {a!r}")
    return args


def run_alone(driver_exe, env, args, wait=None):
    """One driver process for one command, as an Answer; `wait` names the
    wait its own argument gives it, so it may take that long on top of
    starting."""
    args = words(args)
    command = " ".join(args)
    timeout = limit("process") + (limit(wait) if wait else 0)
    try:
        result = subprocess.run(["wine", driver_exe, *args], env=env, timeout=timeout,
                                capture_output=True, text=True, errors="replace")
    except subprocess.TimeoutExpired:
        raise AssertionError(ran_out(wait or "process", f"driver {command} did not end in {timeout:g} s")) from None
    if not 0 <= result.returncode < len(STATUSES):
        raise AssertionError(f"driver {command} ended with exit status {result.returncode}, which means none "
                             f"of {STATUSES}; stderr: {result.stderr.strip()!r}")
    reason = result.stderr.strip().removeprefix("driver: ").splitlines()
    lines = result.stdout.replace("\r\n", "\n").rstrip("\n")
    return Answer(command, STATUSES[result.returncode], reason[0] if reason else "",
                  lines.split("\n") if lines else [])


class DriverServer:
    """One `driver serve` for the length of a program's run."""

    def __init__(self, program):
        self.process = subprocess.Popen([*program.wine, program.driver_exe, "serve", limit_ms("answer")],
                                        env=program.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self._pending = b""

    def ask(self, args, wait=None):
        """The Answer to one command; `wait` names the wait the command
        itself may take, on top of the answer."""
        args = words(args)
        command = " ".join(args)
        try:
            self.process.stdin.write("\t".join(args).encode() + b"\n")
            self.process.stdin.flush()
        except OSError as error:
            raise self.broken(f"driver serve could not be asked {command!r}: {error}") from None
        timeout = limit("process") + (limit(wait) if wait else 0)
        deadline = time.monotonic() + timeout
        lines = []
        while True:
            line = self._line(deadline, command, timeout, wait)
            if line.startswith(PAYLOAD):
                lines.append(line[len(PAYLOAD):])
                continue
            status, _, reason = line.partition(" ")
            if status not in STATUSES:
                raise self.broken(f"driver serve answered {line!r} to {command!r}: neither a line of "
                                  f"output (after {PAYLOAD!r}) nor a status ({', '.join(STATUSES)})")
            return Answer(command, status, reason, lines)

    def _line(self, deadline, command, timeout, wait):
        out = self.process.stdout.fileno()
        while b"\n" not in self._pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([out], [], [], left)[0]:
                raise self.broken(ran_out(wait or "process", f"driver serve gave no answer to {command!r} "
                                                             f"in {timeout:g} s"))
            chunk = os.read(out, 4096)
            if not chunk:
                raise self.broken(f"driver serve ended while asked {command!r}")
            self._pending += chunk
        line, _, self._pending = self._pending.partition(b"\n")
        return line.decode(errors="replace").rstrip("\r")

    def broken(self, why):
        """An AssertionError for a server out of step with its questions. It
        is ended (it may be stuck in a command), so the next question starts
        a fresh one."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)
        return AssertionError(why)

    def close(self):
        if self.process.poll() is None:
            try:
                # It ends at the end of its input.
                self.process.stdin.close()
                self.process.wait(timeout=limit("process"))
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait(timeout=10)
        self.process.stdout.close()


class Driver:
    """The driver as one program's test uses it."""

    def __init__(self, program):
        self.program = program
        self._server = None

    def serve(self):
        """The server for the rest of the program's run, started on first use."""
        if self._server is None or self._server.process.poll() is not None:
            self._server = DriverServer(self.program)
            self.program.cleanup(self._server.close)
        return self._server

    def answer(self, *args, wait=None):
        """The Answer to one command: through the server once the program
        has been started, else from a driver of its own."""
        if self.program.process is None:
            return run_alone(self.program.driver_exe, self.program.env, args, wait)
        return self.serve().ask(args, wait)

    def run(self, *args, check=True, wait=None):
        """What the command printed (see result)."""
        return self.result(self.answer(*args, wait=wait), check)

    def result(self, answer, check=True):
        """What the command printed. Fails when the program has gone or
        hangs, on any other failure, and, with check, when what was asked
        for was not there."""
        if answer.status in ("gone", "hung") and self.program.process is not None:
            raise self.program.gone(str(answer))
        if answer.status != "ok" and (check or answer.status != "none"):
            raise AssertionError(str(answer) + (f"; it printed:\n{answer.text}" if answer.lines else ""))
        return answer.text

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
        return self.run("caption", wait="answer")

    def status(self):
        return self.run("status", wait="answer")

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

    def wait_status(self, expected, what=None, may_show=None):
        """Until part 0 of the status bar reads `expected`. A text in neither
        of the status bar's forms fails at once: it would never turn into the
        awaited one. So does, when `may_show` is given, a text in form that
        is neither `expected` nor one of `may_show` (what showed before and
        the texts of the moves since): the program names the wrong cell, and
        waiting would only run into the limit."""
        what = what or "the status bar"
        deadline = time.monotonic() + limit("show")
        # With may_show, the driver waits in short rounds, so each reading it
        # ends on can be judged; without, in one.
        round_ms = limit_ms("show") if may_show is None else "100"
        while True:
            answer = self.answer("wait-status", round_ms, expected, wait="show")
            seen = answer.text
            if answer.status == "malformed":
                raise AssertionError(f"{what} reads {seen!r}, not a status text, while waiting for {expected!r}")
            if answer.status != "none":
                return self.result(answer)
            if may_show is not None and seen not in may_show:
                raise AssertionError(f"{what} reads {seen!r} while waiting for {expected!r}: a cell no move "
                                     f"since the last reading names (it could show {sorted(may_show)!r})")
            if may_show is None or time.monotonic() > deadline:
                raise AssertionError(ran_out("show", f"{what} did not come to {expected!r}; it reads {seen!r}"))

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

    def dialog_file_unicode(self, name):
        """As dialog_file, with `name` typed as Unicode: the driver's argv is
        ANSI, so the name travels as the hex of its UTF-8 bytes."""
        self.run("dialog-file-unicode", name.encode().hex(), limit_ms("popup"), wait="popup")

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

    def set_attributes(self, path, attributes):
        self.run("set-attributes", to_windows_path(path), f"{attributes:x}")

    def module_loads(self, name):
        """How many loads of the DLL `name` the program holds; 0 if none."""
        return int(self.run("module-loads", name))

    def minimize(self):
        """As the window's system menu would."""
        self.run("minimize")

    def restore(self):
        self.run("restore")

    def resources(self, exe):
        """The lines of `exe`'s menu, accelerator table and toolbar bitmap,
        read from the file, as the driver prints them."""
        return self.run("resources", to_windows_path(exe)).splitlines()

    def version_info(self, exe, check=True):
        """The lines of `exe`'s version block as Explorer reads it."""
        return self.run("version", to_windows_path(exe), check=check).splitlines()

    def console(self, how, settle_ms, folder, command):
        """The lines the driver prints of `command` run in `folder` in a
        console of its own, ended by HOW (key, none or nul) after
        `settle_ms`."""
        return self.run("console", how, str(settle_ms), limit_ms("exit"), to_windows_path(folder), command,
                        wait="exit").splitlines()

    @contextlib.contextmanager
    def held_open(self, path, ms=60000):
        """Another Windows program holding `path` open, sharing it with nobody,
        for the length of the block (at most ms): a driver of its own, since
        it holds the file while the test goes on."""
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
