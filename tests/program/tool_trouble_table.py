"""The native tilvane-check and tilvane-render held to the one wording of
trouble with a file argument (tests/support/tool_trouble_cases.py).

usage: tool_trouble_table.py TILVANE_CHECK TILVANE_RENDER"""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import tool_trouble_cases  # noqa: E402

EXES = dict(zip(tool_trouble_cases.PROGRAMS, sys.argv[1:3]))


class Table(unittest.TestCase):
    # A failure shows the whole of what the program said.
    maxDiff = None

    def test_each_program_words_trouble_alike(self):
        for program, exe in EXES.items():
            for case in tool_trouble_cases.cases():
                if case.windows_only:
                    continue
                with self.subTest(program, case=case.name):
                    with tempfile.TemporaryDirectory(prefix="tilvane-trouble-") as folder:
                        tool_trouble_cases.make_files(folder)
                        result = subprocess.run([exe, *case.args], cwd=folder, capture_output=True, timeout=60)
                        tool_trouble_cases.check_case(self, case, program, result.returncode,
                                                      result.stdout.decode(), result.stderr.decode())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
