"""The native tilvane-check held to the table of command lines both builds
share (tests/support/check_tool_cases.py).

usage: check_tool_table.py TILVANE_CHECK VERSION"""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import check_tool_cases  # noqa: E402

PROGRAM, VERSION = sys.argv[1:3]


class Table(unittest.TestCase):
    def test_each_command_line(self):
        with tempfile.TemporaryDirectory(prefix="tilvane-check-") as folder:
            check_tool_cases.make_files(folder)
            for case in check_tool_cases.cases(VERSION):
                if case.windows_only:
                    continue
                with self.subTest(case.name, args=case.args):
                    result = subprocess.run([PROGRAM, *case.args], cwd=folder, capture_output=True, timeout=60)
                    check_tool_cases.check_case(self, case, result.returncode, result.stdout.decode(),
                                                result.stderr.decode())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
