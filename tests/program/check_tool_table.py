"""The native tilvane-check held to the table of command lines both builds
share (tests/support/check_tool_cases.py).

usage: check_tool_table.py TILVANE_CHECK VERSION"""
import json
import re
import shlex
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import check_tool_cases  # noqa: E402

PROGRAM, VERSION = sys.argv[1:3]
README = Path(__file__).resolve().parents[2] / "README.md"


class Table(unittest.TestCase):
    def test_each_command_line(self):
        with tempfile.TemporaryDirectory(prefix="tilvane-check-") as folder:
            check_tool_cases.make_files(folder)
            for case in check_tool_cases.cases(VERSION):
                if case.windows_only:
                    continue
                with self.subTest(case.name, args=case.args):
                    result = subprocess.run([PROGRAM, *case.args], cwd=folder, input=case.stdin,
                                            capture_output=True, timeout=60)
                    check_tool_cases.check_case(self, case, result.returncode, result.stdout.decode(),
                                                result.stderr.decode())

    def test_names_are_escaped_as_github_and_json_read_them_back(self):
        # Linux names may hold what a workflow command uses as syntax, and
        # bytes that are no UTF-8.
        names = {b"we,ird:100%.smp": b"we%2Cird%3A100%25.smp", b"caf\xe9.smp": b"caf\xe9.smp"}
        with tempfile.TemporaryDirectory(prefix="tilvane-check-") as folder:
            for name in names:
                Path(folder, name.decode("utf-8", "surrogateescape")).write_bytes(check_tool_cases.CORNER)
            for name, escaped in names.items():
                with self.subTest(name=name):
                    github = subprocess.run([PROGRAM.encode(), b"--format=github", name], cwd=folder,
                                            capture_output=True, timeout=60)
                    self.assertEqual(github.stdout, b"::warning file=" + escaped + b",line=2::"
                                     + check_tool_cases.CORNER_WARNING.encode() + b"\n")
                    document = subprocess.run([PROGRAM.encode(), b"--format=json", name], cwd=folder,
                                              capture_output=True, timeout=60)
                    # Strict UTF-8: the byte that is none became U+FFFD.
                    files = json.loads(document.stdout.decode("utf-8"))["files"]
                    self.assertEqual([f["file"] for f in files], [name.decode("utf-8", "replace")])

    def test_the_readmes_json_document_is_the_programs(self):
        text = README.read_text()
        match = re.search(r"here of `(tilvane-check --format=json[^`]*)`:\n\n```\n(.*?)```", text, re.S)
        self.assertIsNotNone(match, "the README's json example")
        command, document = shlex.split(match.group(1)), match.group(2)
        with tempfile.TemporaryDirectory(prefix="tilvane-check-") as folder:
            check_tool_cases.make_files(folder)
            result = subprocess.run([PROGRAM, *command[1:]], cwd=folder, input=b"", capture_output=True,
                                    timeout=60)
        self.assertEqual(json.loads(result.stdout), json.loads(document))
        self.assertEqual(result.returncode, json.loads(document)["status"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
