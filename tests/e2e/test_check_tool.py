"""tilvane-check.exe, the Windows console build of the map checker, run under
Wine on real files the way a game project's build script would run it."""
import os
import subprocess
import tempfile
import unittest
from pathlib import Path

from tilvane import _session_env, to_windows_path

GOOD = b"ROWS 3\r\n\r\n3 4\r\n-1 -1\r\n30 2\r\n"
# Lower case after a comment and an empty line: refused on line 3.
BAD = b"# made by hand\r\n\r\nrows 1\r\n5 6\r\n"


class CheckTool(unittest.TestCase):
    def setUp(self):
        self.env = _session_env()
        self.exe = os.environ["TILVANE_CHECK_EXE"]
        tmp = tempfile.TemporaryDirectory(prefix="tilvane-check-")
        self.addCleanup(tmp.cleanup)
        self.folder = Path(tmp.name)
        (self.folder / "good.smp").write_bytes(GOOD)
        (self.folder / "bad.smp").write_bytes(BAD)

    def check(self, *names):
        result = subprocess.run(["wine", self.exe, *names], cwd=self.folder, env=self.env,
                                capture_output=True, timeout=60)
        return result.returncode, result.stdout.decode("ascii", "replace").replace("\r\n", "\n")

    def test_one_line_per_file_and_status_1_when_one_is_refused(self):
        status, out = self.check("good.smp", "bad.smp")
        self.assertEqual(out, "good.smp: ok: 3 slots, 1 tiles on the board, 1 freed; "
                              "off the board: pair 3 (30, 2)\n"
                              "bad.smp:3: the first significant line is not a count line: "
                              "ROWS must be in capitals\n")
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


if __name__ == "__main__":
    unittest.main()
