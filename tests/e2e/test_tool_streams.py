"""tilvane-check.exe and tilvane-render.exe with stdout and stderr sent to
one file, as a Windows CI job logs them: by cmd.exe's `>log 2>&1` and by
wine with both streams on one Unix file. The log reads in the order things
happened (harness/stream_order.py, whose cases the native tools meet too)."""
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import Program, session_env, stream_order, tool_cases

EXES = {"tilvane-check": "TILVANE_CHECK_EXE", "tilvane-render": "TILVANE_RENDER_EXE"}


def lines(data):
    return data.decode("utf-8", "replace").replace("\r\n", "\n").splitlines()


class OneLog(unittest.TestCase):
    def setUp(self):
        self.env = session_env()
        # The renderer draws through Wine's own opengl32 (test_render.py).
        self.env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;" + self.env["OVERRIDE_builtin"]
        tmp = tempfile.TemporaryDirectory(prefix="tilvane-streams-")
        self.addCleanup(tmp.cleanup)
        self.folder = Path(tmp.name)
        tool_cases.write_files(self.folder, stream_order.FILES)
        for program, variable in EXES.items():
            shutil.copy(os.environ[variable], self.folder / f"{program}.exe")
        self.runs = 0

    def logs(self, case):
        """The bytes of the log each way, and of stdout and stderr apart."""
        typed = " ".join([f"{case.program}.exe", *case.args])
        # A log of its own for each run: Wine may not have let go of the
        # last one when the next run starts.
        self.runs += 1
        by_cmd, by_wine = (self.folder / f"log{self.runs}-{how}" for how in ("cmd", "wine"))
        subprocess.run(["wine", "cmd", "/c", f"{typed} >{by_cmd.name} 2>&1"], cwd=self.folder, env=self.env,
                       stdin=subprocess.DEVNULL, timeout=120)
        with open(by_wine, "wb") as log:
            subprocess.run(["wine", f"{case.program}.exe", *case.args], cwd=self.folder, env=self.env,
                           stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, timeout=120)
        logs = {"cmd.exe's >log 2>&1": by_cmd.read_bytes(), "wine, both streams on one Unix file": by_wine.read_bytes()}
        apart = subprocess.run(["wine", f"{case.program}.exe", *case.args], cwd=self.folder, env=self.env,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        return logs, apart.stdout, apart.stderr

    def test_each_case_logs_in_order(self):
        for case in stream_order.CASES:
            logs, out, err = self.logs(case)
            for how, log in logs.items():
                with self.subTest(case.name, how=how):
                    stream_order.check_in_order(self, case, lines(log), lines(out), lines(err))

    def test_a_file_held_by_another_program_among_a_patterns_matches(self):
        """Within one argument nothing ends the report's pieces: a file the
        pattern matches that cannot be opened is told on stderr while the
        lines of the files listed before it may still wait in stdout's
        buffer."""
        maps = self.folder / "maps"
        maps.mkdir()
        for name, data in (("w1.smp", stream_order.WARNED), ("w2.smp", stream_order.WARNED),
                           ("w3.smp", stream_order.WARNED), ("r4.smp", stream_order.REFUSED)):
            (maps / name).write_bytes(data)
        args = ["--format=github", "maps\\*.smp"]
        # The order the system lists them in, each named on stdout; the
        # second is held, so that a line of another file comes before its
        # trouble.
        listed = subprocess.run(["wine", "tilvane-check.exe", *args], cwd=self.folder, env=self.env,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=120).stdout.decode()
        order = [name for line in listed.splitlines() for name in sorted(os.listdir(maps)) if name in line]
        self.assertEqual(sorted(order), sorted(os.listdir(maps)), listed)
        case = stream_order.Case("a held file", "tilvane-check", args, order)
        with Program(self.addCleanup).held_open(maps / order[1]):
            logs, out, err = self.logs(case)
        self.assertTrue(err, "the held file is told on stderr")
        for how, log in logs.items():
            with self.subTest(how=how):
                stream_order.check_in_order(self, case, lines(log), lines(out), lines(err))

    def test_what_is_told_before_stdout_comes_first_in_the_log(self):
        for case in stream_order.STDERR_FIRST:
            logs, out, err = self.logs(case)
            self.assertTrue(out and err, f"{case.name}: the run writes to both streams")
            for how, log in logs.items():
                with self.subTest(case.name, how=how):
                    self.assertEqual(log, err + out)


if __name__ == "__main__":
    unittest.main()
