"""tilvane-check.exe, the Windows console build of the map checker, run under
Wine on real files the way a game project's build script would run it, and
through cmd.exe the way a Windows user types it."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import TIMEOUT_SCALE, Program, session_env, copyright_line, homepage, limit_ms, to_windows_path

GOOD = b"ROWS 3\r\n\r\n3 4\r\n-1 -1\r\n30 2\r\n"
# Lower case after a comment and an empty line: refused on line 3.
BAD = b"# made by hand\r\n\r\nrows 1\r\n5 6\r\n"
# Loads, with one warning: a tile on the bottom-left cell.
CORNER = b"ROWS 1\r\n1 1\r\n"
GOOD_LINE = "good.smp: ok: 3 slots, 1 tiles on the board, 1 freed; off the board: pair 3 (30, 2)"
BAD_LINE = "bad.smp:3: the first significant line is not a count line: ROWS must be in capitals"
HINT = "try 'tilvane-check --help'"


def usage_first_line(out):
    return out.startswith("Usage: tilvane-check [OPTION]... FILE...\n")


class CheckTool(unittest.TestCase):
    def setUp(self):
        self.env = session_env()
        self.exe = os.environ["TILVANE_CHECK_EXE"]
        self.version = os.environ["TILVANE_VERSION"]
        tmp = tempfile.TemporaryDirectory(prefix="tilvane-check-")
        self.addCleanup(tmp.cleanup)
        self.folder = Path(tmp.name)
        (self.folder / "good.smp").write_bytes(GOOD)
        (self.folder / "bad.smp").write_bytes(BAD)
        (self.folder / "maps").mkdir()
        (self.folder / "maps" / "good.smp").write_bytes(GOOD)
        (self.folder / "maps" / "corner.smp").write_bytes(CORNER)
        (self.folder / "maps" / "notes.txt").write_bytes(b"not a map\r\n")

    def run_tool(self, args, stdout=subprocess.PIPE, input=None):
        result = subprocess.run(args, cwd=self.folder, env=self.env, stdout=stdout, stderr=subprocess.PIPE,
                                input=input, timeout=60)
        text = lambda b: (b or b"").decode("ascii", "replace").replace("\r\n", "\n")
        return result.returncode, text(result.stdout), text(result.stderr)

    def check(self, *names):
        status, out, _ = self.run_tool(["wine", self.exe, *names])
        return status, out

    def test_one_line_per_file_and_status_1_when_one_is_refused(self):
        status, out = self.check("good.smp", "bad.smp")
        self.assertEqual(out, f"{GOOD_LINE}\n{BAD_LINE}\n")
        self.assertEqual(status, 1)

    def test_status_0_when_every_file_loads_by_its_windows_path(self):
        status, out = self.check(to_windows_path(self.folder / "good.smp"))
        self.assertEqual(status, 0, out)
        self.assertTrue(out.startswith(to_windows_path(self.folder / "good.smp") + ": ok: 3 slots"), out)

    def test_a_missing_file_and_a_usage_error(self):
        status, out = self.check("absent.smp")
        self.assertEqual((status, out), (1, "absent.smp: cannot open: No such file or directory\n"))
        status, out = self.check()
        self.assertEqual((status, out), (2, ""))

    def test_version_is_the_projects(self):
        cmake = (Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text()
        version = re.search(r"project\(Tilvane VERSION (\S+)", cmake).group(1)
        status, out = self.check("--version")
        self.assertEqual(status, 0)
        lines = out.splitlines()
        self.assertEqual(lines[:2], [f"tilvane-check {version}", copyright_line()])
        self.assertIn("MIT License", out)
        self.assertEqual(lines[-1], f"Report faults at {homepage()}")

    def test_command_lines_typed_into_cmd(self):
        """Each row is what a user types after the program's name in cmd.exe:
        the lines on stdout (in any order where a wildcard lists them), the
        lines on stderr, the exit status."""
        shutil.copy(self.exe, self.folder / "tilvane-check.exe")
        corner = "maps\\corner.smp"
        no_match = re.compile(r"maps\\z\*\.smp: cannot open: (Invalid argument|No such file or directory)")
        cases = [
            ("two matches in a folder", "maps\\*.smp",
             {f"maps\\{GOOD_LINE}", f"{corner}: ok: 1 slots, 1 tiles on the board, 0 freed",
              f"{corner}:2: warning: pair 1 is a tile on the bottom-left cell (1, 1), which the pointer can "
              "neither place nor erase"}, [], 0),
            ("two matches here, one refused", "*.smp", {GOOD_LINE, BAD_LINE}, [], 1),
            ("a warning fails under --strict", f"--strict {corner} good.smp",
             {f"{corner}: ok: 1 slots, 1 tiles on the board, 0 freed", GOOD_LINE,
              f"{corner}:2: warning: pair 1 is a tile on the bottom-left cell (1, 1), which the pointer can "
              "neither place nor erase"}, [], 1),
            ("a pattern that matches nothing", "maps\\z*.smp good.smp", {no_match, GOOD_LINE}, [], 1),
            ("/? prints the usage", "/?", usage_first_line, [], 0),
            ("-h prints the usage", "-h", usage_first_line, [], 0),
            ("-V prints the version", "-V",
             lambda out: out.startswith(f"tilvane-check {self.version}\n{copyright_line()}\n"), [], 0),
            ("an unknown option", "--fast good.smp", set(), ["tilvane-check: unknown option --fast", HINT], 2),
            ("no file", "--quiet", set(), ["tilvane-check: no file named", HINT], 2),
        ]
        for name, typed, out_lines, err_lines, status in cases:
            with self.subTest(name, typed=typed):
                got_status, out, err = self.run_tool(["wine", "cmd", "/c", f"tilvane-check.exe {typed}"])
                self.assertEqual(got_status, status, out + err)
                self.assertEqual(err.splitlines(), err_lines)
                if callable(out_lines):
                    self.assertTrue(out_lines(out), out)
                    continue
                got = out.splitlines()
                self.assertEqual(len(got), len(out_lines), out)
                for want in out_lines:
                    if isinstance(want, str):
                        self.assertIn(want, got)
                    else:
                        self.assertTrue(any(want.fullmatch(line) for line in got), (want.pattern, got))

    def test_dash_reads_standard_input_and_reports_what_the_file_gives(self):
        """The same bytes through a pipe as `-` and from a file: the same
        report, byte for byte, but for the name <stdin>, and the same status."""
        cases = [
            ("clean", b"ROWS 1\r\n\r\n3 4\r\n", 0, 0),
            ("text after the pair", b"ROWS 1\r\n3 4 tree\r\n", 0, 1),
            ("a tile on the reserved cell", CORNER, 0, 1),
            ("refused", BAD, 1, 1),
            # Read as text, msvcrt would make the CR CR LF one empty line and
            # the file would load: the reader must see the bytes.
            ("a CR before CR LF is a line", b"ROWS 1\r\n\r\r\n5 6\r\n", 1, 1),
            ("a 0x1A ends the map", b"ROWS 2\r\n5 6\r\n\x1a7 8\r\n", 1, 1),
        ]
        for name, data, status, strict_status in cases:
            for options in ([], ["--strict"]):
                with self.subTest(name, options=options):
                    (self.folder / "in.smp").write_bytes(data)
                    from_file = subprocess.run(["wine", self.exe, *options, "in.smp"], cwd=self.folder,
                                               env=self.env, capture_output=True, timeout=60)
                    from_pipe = subprocess.run(["wine", self.exe, *options, "-"], cwd=self.folder, env=self.env,
                                               input=data, capture_output=True, timeout=60)
                    self.assertEqual(from_file.returncode, strict_status if options else status, from_file.stdout)
                    self.assertTrue(from_file.stdout.startswith(b"in.smp"), from_file.stdout)
                    expected = b"".join(b"<stdin>" + line[len(b"in.smp"):] if line.startswith(b"in.smp") else line
                                        for line in from_file.stdout.splitlines(keepends=True))
                    self.assertEqual(from_pipe.stdout, expected)
                    self.assertEqual((from_pipe.returncode, from_pipe.stderr), (from_file.returncode, b""))

    def test_a_report_that_cannot_be_written_fails(self):
        cases = [("a full disk", 'exec wine "$0" good.smp >/dev/full', "No space left on device"),
                 ("stdout closed", 'exec wine "$0" good.smp >&-', "Bad file descriptor")]
        for name, script, reason in cases:
            with self.subTest(name):
                status, _, err = self.run_tool(["sh", "-c", script, self.exe])
                self.assertEqual((status, err), (1, f"tilvane-check: cannot write the report: {reason}\n"))

PROMPT = "Press any key to close this window."


class ConsolePause(unittest.TestCase):
    """Started from Explorer, the checker has a console of its own, which
    would vanish with its report; there it waits for a key. Everywhere else
    (cmd.exe, a script, input from a file, a Unix terminal) it ends at once."""

    setUp = CheckTool.setUp

    def console(self, how, command, settle_ms=0):
        lines = Program(self.addCleanup).driver("console", how, str(settle_ms), limit_ms("exit"),
                                                 to_windows_path(self.folder), command, wait="exit").splitlines()
        screen = [line[len("screen "):] for line in lines if line.startswith("screen ")]
        return screen, [line for line in lines if not line.startswith("screen ")]

    def test_alone_on_its_console_it_says_so_and_waits_for_a_key(self):
        exe = to_windows_path(self.exe)
        # (files dropped on it, what its console shows above the prompt, the exit status)
        cases = [("bad.smp", BAD_LINE, 1), ("good.smp", GOOD_LINE, 0),
                 ("", "tilvane-check: no file named" + HINT, 2)]
        for files, shown, status in cases:
            with self.subTest(files or "no file"):
                # It is let run until it waits; a driver that joined its
                # console sooner made it share one, so it ended: try later.
                for settle in (2000, 5000, 10000):
                    screen, rest = self.console("key", f"{exe} {files}".strip(), int(settle * TIMEOUT_SCALE))
                    if screen and screen[-1] == PROMPT or rest[:1] == ["ended"]:
                        break
                self.assertEqual(rest, [f"exit {status}"], screen)
                self.assertEqual(screen[-1], PROMPT, screen)
                # Rows of the console's width run on into the next.
                self.assertIn(shown, "".join(screen[:-1]))

    def test_from_cmd_a_script_or_a_unix_terminal_it_ends_at_once(self):
        exe = to_windows_path(self.exe)
        cases = {
            "cmd /c in a console of its own": lambda: self.console("none", f"cmd /c {exe} bad.smp")[1],
            "input from NUL": lambda: self.console("nul", f"{exe} bad.smp")[1],
            "wine in a Unix terminal": lambda: self.unix_terminal(["wine", self.exe, "bad.smp"]),
        }
        for name, run in cases.items():
            with self.subTest(name):
                self.assertEqual(run(), ["exit 1"])

    def unix_terminal(self, args):
        """Runs args on a pseudo-terminal (script(1)) that stays open, as a
        person's terminal does: a program waiting for a key there never ends."""
        command = " ".join(f"'{a}'" for a in args)
        # The input is a pipe that is never written to nor closed.
        keep_open, writer = os.pipe()
        try:
            result = subprocess.run(["script", "-qec", command, "/dev/null"], cwd=self.folder, env=self.env,
                                    stdin=keep_open, capture_output=True, timeout=int(limit_ms("exit")) / 1000)
        except subprocess.TimeoutExpired:
            return ["still running"]
        finally:
            os.close(keep_open)
            os.close(writer)
        self.assertNotIn(PROMPT, result.stdout.decode("ascii", "replace"))
        return [f"exit {result.returncode}"]


if __name__ == "__main__":
    unittest.main()
