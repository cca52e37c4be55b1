"""The release zip as a Windows user gets it: the executables taken out of it
carry the one version where Explorer reads it, the checker reports it, and
the editor starts, opens the example map from the zip and ends with status
0."""
import os
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

from harness import Program, copyright_line

# (file, what Explorer's Details page calls it)
EXECUTABLES = [("tilvane-check.exe", "Tilvane map file checker"),
               ("tilvane-render.exe", "Tilvane map renderer"),
               ("tilvane-merge.exe", "Tilvane map merge driver")]


def example_tiles(text):
    """The cells of a map file's counted pairs, for a plain file like the
    example: comments and blank lines, one count line, then pairs."""
    lines = [line for line in text.splitlines() if line and not line.startswith("#")]
    count = int(lines[0].split()[1])
    return {tuple(int(v) for v in line.split()[:2]) for line in lines[1:1 + count]}


class ReleaseZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.version = os.environ["TILVANE_VERSION"]
        folder = tempfile.TemporaryDirectory(prefix="tilvane-release-")
        cls.addClassCleanup(folder.cleanup)
        cls.folder = Path(folder.name)
        with zipfile.ZipFile(os.environ["TILVANE_RELEASE_ZIP"]) as archive:
            archive.extractall(cls.folder)

    def test_version_blocks_carry_the_one_version(self):
        program = Program(self.addCleanup)
        for name, description in EXECUTABLES:
            with self.subTest(name):
                block = dict(line.split(" ", 1) for line in
                             program.version_info(self.folder / name))
                self.assertEqual(block["file-version"], f"{self.version}.0")
                self.assertEqual(block["product-version"], f"{self.version}.0")
                self.assertEqual(block["FileVersion"], self.version)
                self.assertEqual(block["ProductVersion"], self.version)
                self.assertEqual(block["ProductName"], "Tilvane")
                self.assertEqual(block["OriginalFilename"], name)
                self.assertEqual(block["FileDescription"], description)
                self.assertEqual(block["LegalCopyright"], copyright_line())

    def test_editor_carries_no_version_block(self):
        # Its resources are the menu, accelerators, toolbar bitmap and manifest
        # only; the version is in its About box.
        program = Program(self.addCleanup)
        result = program.version_info(self.folder / "Tilvane.exe", check=False)
        self.assertEqual(result, [])

    def test_checker_from_the_zip_reports_the_version_and_passes_the_example(self):
        program = Program(self.addCleanup)
        runs = {("--version",): f"tilvane-check {self.version}\n{copyright_line()}\n",
                ("example.smp",): "example.smp: ok: "}
        for args, expected in runs.items():
            with self.subTest(args):
                result = subprocess.run(["wine", str(self.folder / "tilvane-check.exe"), *args],
                                        cwd=self.folder, env=program.env, capture_output=True,
                                        timeout=60)
                out = result.stdout.decode("ascii", "replace").replace("\r\n", "\n")
                self.assertEqual(result.returncode, 0, out)
                self.assertTrue(out.startswith(expected), out)

    def test_editor_from_the_zip_opens_the_example_and_exits_with_status_zero(self):
        expected = example_tiles((self.folder / "example.smp").read_text())
        self.assertTrue(expected)
        program = Program(self.addCleanup)
        program.exe = str(self.folder / "Tilvane.exe")
        program.start()
        program.key("ctrl+o")
        program.wait_dialog()
        program.dialog_file(self.folder / "example.smp")
        # The caption changes once the dialog is gone and the file is read,
        # so the board is not read through a closing dialog.
        program.wait_for(lambda: program.caption() == "Tilvane - example.smp",
                         "the caption of the opened example", describe=program.caption)
        program.wait_tiles(expected)
        self.assertTrue(program.no_box())
        program.key("alt+f", "x")
        self.assertEqual(program.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
