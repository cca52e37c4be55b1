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

from harness import (TIMEOUT_SCALE, Program, session_env, copyright_line, homepage, limit_ms, sarif,
                     to_windows_path, tool_cases)

# The checker's table of command lines (tests/tools/tilvane-check.toml), as
# a Windows user types them; its files and texts serve the cases below too.
TABLE = tool_cases.load("tilvane-check", os.environ.get("TILVANE_VERSION", ""), "\\")
GOOD, BAD, CORNER = (TABLE.files[name] for name in ("good.smp", "bad.smp", "corner.smp"))
GOOD_VERDICT, USAGE = TABLE.texts["good_verdict"], TABLE.texts["usage"]
GOOD_LINE = "good.smp" + GOOD_VERDICT
BAD_LINE = "bad.smp:3: " + TABLE.texts["bad_reason"]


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

    def run_tool(self, args, stdout=subprocess.PIPE, cwd=None, stdin=b""):
        result = subprocess.run(args, cwd=cwd or self.folder, env=self.env, input=stdin, stdout=stdout,
                                stderr=subprocess.PIPE, timeout=60)
        # A file or a pipe gets UTF-8 from the exe.
        text = lambda b: (b or b"").decode("utf-8", "replace").replace("\r\n", "\n")
        return result.returncode, text(result.stdout), text(result.stderr)

    def check(self, *names):
        status, out, _ = self.run_tool(["wine", self.exe, *names])
        return status, out

    def test_status_0_when_every_file_loads_by_its_windows_path(self):
        status, out = self.check(to_windows_path(self.folder / "good.smp"))
        self.assertEqual(status, 0, out)
        self.assertTrue(out.startswith(to_windows_path(self.folder / "good.smp") + ": ok: 3 slots"), out)

    def test_version_is_the_projects(self):
        cmake = (Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text()
        version = re.search(r"project\(Tilvane VERSION (\S+)", cmake).group(1)
        status, out = self.check("--version")
        self.assertEqual(status, 0)
        lines = out.splitlines()
        self.assertEqual(lines[:2], [f"tilvane-check {version}", copyright_line()])
        self.assertIn("MIT License", out)
        if homepage():
            self.assertEqual(lines[-1], f"Report faults at {homepage()}")
        else:
            # A build that names no address names none, rather than one that leads nowhere.
            self.assertNotIn("Report faults", out)

    def test_the_command_lines_of_both_builds_typed_into_cmd_and_run_from_a_bat(self):
        """The table the native build is held to too
        (tests/tools/tilvane-check.toml), as a user types each line in
        cmd.exe and as a .bat file runs it."""
        table = self.folder / "table"
        tool_cases.write_files(table, TABLE.files)
        shutil.copy(self.exe, table / "tilvane-check.exe")
        tool_cases.hold_to_table(self, TABLE, table, "windows", lambda case: self.typed_and_from_a_bat(case, table),
                                 self.env)

    def typed_and_from_a_bat(self, case, folder):
        typed = "tilvane-check.exe " + " ".join(case.args)
        if case.stdout != "read":
            # cmd.exe's own handles are not the report's: the exe runs alone.
            yield "alone", ["wine", self.exe, *case.args]
            return
        yield "cmd /c", ["wine", "cmd", "/c", typed]
        if not typed.isascii():
            # NOTE: Wine's cmd.exe reads a .bat in the OEM code page
            # whatever chcp says; a pattern in one reaches such names.
            return
        (folder / "check.bat").write_bytes(f"@{typed}\r\n@exit /b %errorlevel%\r\n".encode("ascii"))
        yield ".bat", ["wine", "cmd", "/c", "check.bat"]

    def test_sarif_gives_a_drive_path_as_a_file_uri(self):
        """A drive letter would read as a URI's scheme: an absolute Windows
        name is a file: URI, its \\ as /."""
        name = to_windows_path(self.folder / "maps" / "corner.smp")
        status, out = self.check("--format=sarif", name)
        self.assertEqual(status, 0, out)
        rows = sarif.findings(self, out, status)
        self.assertEqual([row[2] for row in rows], ["file:///" + name.replace("\\", "/")])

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
                    # Nothing on stderr but the summary, the same for either.
                    self.assertEqual((from_pipe.returncode, from_pipe.stderr), (from_file.returncode, from_file.stderr))
                    self.assertRegex(from_pipe.stderr.decode("ascii", "replace"), r"\Atilvane-check: 1 file: [^\n]*\r?\n\Z")

PROMPT = "Press any key to close this window."


class ConsolePause(unittest.TestCase):
    """Started from Explorer, the checker has a console of its own, which
    would vanish with its report; there it waits for a key. Everywhere else
    (cmd.exe, a script, input from a file, a Unix terminal) it ends at once."""

    setUp = CheckTool.setUp

    def console(self, how, command, settle_ms=0):
        lines = Program(self.addCleanup).console(how, settle_ms, self.folder, command)
        screen = [line[len("screen "):] for line in lines if line.startswith("screen ")]
        return screen, [line for line in lines if not line.startswith("screen ")]

    def test_alone_on_its_console_it_says_so_and_waits_for_a_key(self):
        exe = to_windows_path(self.exe)
        render = to_windows_path(os.environ["TILVANE_RENDER_EXE"])
        # (the program, files dropped on it, what its console shows above the prompt, the exit status)
        (self.folder / "ru").mkdir()
        (self.folder / "ru" / "карта.smp").write_bytes(GOOD)
        cases = [(exe, "bad.smp", BAD_LINE, 1), (exe, "good.smp", GOOD_LINE, 0),
                 # The console shows a name beyond the ANSI code page as it is.
                 (exe, "ru\\*.smp", "ru\\карта.smp" + GOOD_VERDICT, 0),
                 # Nobody can type --help there: the usage itself shows.
                 (exe, "", "tilvane-check: no file named" + USAGE, 2),
                 # The renderer shares the usage error, and the wait.
                 (render, "", "tilvane-render: no map named" + "Usage: tilvane-render [OPTION]... MAP...", 2),
                 (render, "bad.smp", BAD_LINE, 1)]
        for program, files, shown, status in cases:
            with self.subTest(program[program.rfind("\\") + 1:], files=files or "no file"):
                # It is let run until it waits; a driver that joined its
                # console sooner made it share one, so it ended: try later.
                for settle in (2000, 5000, 10000):
                    screen, rest = self.console("key", f"{program} {files}".strip(), int(settle * TIMEOUT_SCALE))
                    if screen and screen[-1] == PROMPT or rest[:1] == ["ended"]:
                        break
                self.assertEqual(rest, [f"exit {status}"], screen)
                self.assertEqual(screen[-1], PROMPT, screen)
                # Rows of the console's width run on into the next, and a
                # row that ends at a blank loses it.
                self.assertIn(shown.replace(" ", ""), "".join(screen[:-1]).replace(" ", ""))
                self.assertNotIn("--help'", "".join(screen))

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
