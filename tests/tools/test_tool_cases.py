"""The native tilvane-check and tilvane-render held to their tables of
command lines (tests/tools/PROGRAM.toml, read by harness/tool_cases.py),
which the exes meet under Wine too; and what only the Linux build can
show: names that are no UTF-8, and the README's json example.

TILVANE_CHECK, TILVANE_RENDER and TILVANE_VERSION come from ctest."""
import json
import os
import re
import shlex
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import tool_cases

EXES = {"tilvane-check": os.environ.get("TILVANE_CHECK", ""), "tilvane-render": os.environ.get("TILVANE_RENDER", "")}
VERSION = os.environ.get("TILVANE_VERSION", "")
README = Path(__file__).resolve().parents[2] / "README.md"
# The Windows zip's readme, which lists the codes too.
ZIP_README = Path(__file__).resolve().parents[2] / "packaging" / "README.txt"


class Tables(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        if not all(EXES.values()) or not VERSION:
            self.skipTest("TILVANE_CHECK, TILVANE_RENDER or TILVANE_VERSION is not set (run through ctest)")

    def hold_to_table(self, program):
        table = tool_cases.load(program, VERSION, "/")
        with tempfile.TemporaryDirectory(prefix=f"{program}-") as folder:
            tool_cases.write_files(folder, table.files)
            tool_cases.hold_to_table(self, table, folder, "linux", lambda case: [("", [EXES[program], *case.args])])

    def test_each_command_line_of_the_checker(self):
        self.hold_to_table("tilvane-check")

    def test_each_command_line_of_the_renderer(self):
        self.hold_to_table("tilvane-render")


class LinuxNames(unittest.TestCase):
    def setUp(self):
        if not EXES["tilvane-check"]:
            self.skipTest("TILVANE_CHECK is not set (run through ctest)")
        self.table = tool_cases.load("tilvane-check", VERSION, "/")

    def test_names_are_escaped_as_github_and_json_read_them_back(self):
        # Linux names may hold what a workflow command uses as syntax, and
        # bytes that are no UTF-8.
        names = {b"we,ird:100%.smp": b"we%2Cird%3A100%25.smp", b"caf\xe9.smp": b"caf\xe9.smp"}
        program = EXES["tilvane-check"].encode()
        with tempfile.TemporaryDirectory(prefix="tilvane-check-") as folder:
            for name in names:
                Path(folder, name.decode("utf-8", "surrogateescape")).write_bytes(self.table.files["corner.smp"])
            for name, escaped in names.items():
                with self.subTest(name=name):
                    github = subprocess.run([program, b"--format=github", name], cwd=folder,
                                            capture_output=True, timeout=60)
                    self.assertEqual(github.stdout, b"::warning file=" + escaped + b",line=2,col=1,title=TV205::"
                                     + self.table.texts["corner_warning"].encode() + b"\n")
                    document = subprocess.run([program, b"--format=json", name], cwd=folder,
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
            tool_cases.write_files(folder, self.table.files)
            result = subprocess.run([EXES["tilvane-check"], *command[1:]], cwd=folder, input=b"",
                                    capture_output=True, timeout=60)
        self.assertEqual(json.loads(result.stdout), json.loads(document))
        self.assertEqual(result.returncode, json.loads(document)["status"])

    def test_the_readmes_list_every_code_as_the_program_does(self):
        usage = subprocess.run([EXES["tilvane-check"], "--help"], capture_output=True, text=True, timeout=60).stdout
        codes = re.findall(r"^  (TV\d+)  (.*)$", usage, re.M)
        self.assertTrue(codes, usage)
        listed = re.findall(r"^\| `(TV\d+)` \| (\w+) \| (.*) \|$", README.read_text(), re.M)
        self.assertEqual([(code, text) for code, _, text in listed], codes, "README.md")
        kinds = {"1": "refusal", "2": "warning", "3": "trouble"}
        self.assertEqual([kind for _, kind, _ in listed], [kinds[code[2]] for code, _ in codes], "README.md")
        self.assertEqual(re.findall(r"^  (TV\d+)  (.*)$", ZIP_README.read_text(), re.M), codes, "README.txt")


if __name__ == "__main__":
    unittest.main()
