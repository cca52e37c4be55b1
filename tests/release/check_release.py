#!/usr/bin/env python3
"""Checks of the release zip that need no Wine: what it holds, its checksums,
its text files, the executables' PE headers, that a second build gives the
same bytes, and that the README names the project's version.

Run by ctest (tests/release/CMakeLists.txt), one class per test, with
TILVANE_VERSION, TILVANE_SOURCE and, for the zip, TILVANE_RELEASE_ZIP and
TILVANE_REBUILD_DIR in the environment.
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

import pefile

MEMBERS = ["Tilvane.exe", "tilvane-check.exe", "tilvane-render.exe", "tilvane-merge.exe", "README.txt", "LICENSE.txt", "example.smp", "SHA256SUMS"]
# As README.md counts the files SHA256SUMS covers.
NUMBER_WORDS = ["no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"]
TEXT_FILES = ["README.txt", "LICENSE.txt", "example.smp"]
# The editor is a GUI program, the checker a console one.
EXECUTABLES = [("Tilvane.exe", pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]),
               ("tilvane-check.exe", pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"]),
               ("tilvane-render.exe", pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"]),
               ("tilvane-merge.exe", pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"])]


def env(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set (run through ctest)")
    return value


def read_zip(path):
    with zipfile.ZipFile(path) as archive:
        return [(info, archive.read(info)) for info in archive.infolist()]


class Contents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.entries = read_zip(env("TILVANE_RELEASE_ZIP"))
        cls.files = {info.filename: data for info, data in cls.entries}
        cls.version = env("TILVANE_VERSION")

    def test_members_in_a_fixed_order_all_stamped_alike(self):
        self.assertEqual([info.filename for info, _ in self.entries], MEMBERS)
        self.assertEqual(len({info.date_time for info, _ in self.entries}), 1)
        for info, data in self.entries:
            with self.subTest(info.filename):
                self.assertTrue(data, "empty")
                self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED)

    def test_checksums_cover_every_other_file_and_hold(self):
        listed = [line.split("  ", 1)[1] for line in self.files["SHA256SUMS"].decode().splitlines()]
        self.assertEqual(listed, MEMBERS[:-1])
        with tempfile.TemporaryDirectory() as folder:
            with zipfile.ZipFile(env("TILVANE_RELEASE_ZIP")) as archive:
                archive.extractall(folder)
            result = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=folder,
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_the_zips_own_checksum_lies_beside_it_and_holds(self):
        zip_path = Path(env("TILVANE_RELEASE_ZIP"))
        published = Path(f"{zip_path}.sha256")
        self.assertEqual(published.read_text(),
                         f"{hashlib.sha256(zip_path.read_bytes()).hexdigest()}  {zip_path.name}\n")
        result = subprocess.run(["sha256sum", "--check", "--strict", published.name], cwd=zip_path.parent,
                                capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout), (0, f"{zip_path.name}: OK\n"), result.stderr)

    def test_text_files_are_ascii_with_windows_line_ends(self):
        for name in TEXT_FILES:
            with self.subTest(name):
                data = self.files[name]
                data.decode("ascii")
                self.assertTrue(data.endswith(b"\r\n"))
                self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), "an LF without its CR")
                self.assertEqual(data.count(b"\r"), data.count(b"\r\n"), "a CR without its LF")

    def test_readme_txt_names_this_version_and_nothing_is_left_unfilled(self):
        text = self.files["README.txt"].decode("ascii")
        self.assertTrue(text.startswith(f"Tilvane {self.version},"), text[:60])
        self.assertNotIn("@", text)

    def test_readme_txt_names_the_licence_holder_and_where_to_report_a_fault(self):
        text = self.files["README.txt"].decode("ascii").replace("\r\n", "\n")
        self.assertIn("\nCopyright (c) 2026 the Tilvane authors.\n", text)
        faults = text[text.index("Report a fault"):]
        self.assertIn(f"\n  {env('TILVANE_HOMEPAGE')}\n", faults)

    def test_licence_txt_is_the_projects_licence(self):
        licence = (Path(env("TILVANE_SOURCE")) / "LICENSE").read_text()
        self.assertTrue(licence.startswith("MIT License\n"), licence[:40])
        self.assertIn("\nCopyright (c) 2026 the Tilvane authors\n", licence)
        self.assertEqual(self.files["LICENSE.txt"].decode("ascii"), licence.replace("\n", "\r\n"))

    def test_readme_txt_lists_every_file_of_the_zip(self):
        text = self.files["README.txt"].decode("ascii")
        listing = text[text.index("In this zip"):text.index("Using the board")]
        self.assertEqual(sorted(re.findall(r"^  (\S+) ", listing, re.MULTILINE)), sorted(MEMBERS))


    def test_readme_md_lists_every_file_of_the_zip_and_what_its_sums_cover(self):
        readme = (Path(env("TILVANE_SOURCE")) / "README.md").read_text()
        section = readme[readme.index("\n## Making a release\n"):]
        section = section[:section.index("\n## ", 1)]
        table = section[section.index("\n| file | what |\n"):].strip().split("\n\n")[0].splitlines()[2:]
        rows = {re.match(r"\| `([^`]+)` \|", row).group(1): row for row in table}
        self.assertEqual(list(rows), [info.filename for info, _ in self.entries])
        covered = len(self.files["SHA256SUMS"].decode().splitlines())
        self.assertIn(f"the SHA-256 of the {NUMBER_WORDS[covered]} other files", rows["SHA256SUMS"])


class Executables(unittest.TestCase):
    def test_pe_headers_have_no_link_time_and_a_true_checksum(self):
        files = dict((info.filename, data) for info, data in read_zip(env("TILVANE_RELEASE_ZIP")))
        for name, subsystem in EXECUTABLES:
            with self.subTest(name):
                pe = pefile.PE(data=files[name], fast_load=True)
                self.assertEqual(pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"])
                self.assertEqual(pe.OPTIONAL_HEADER.Magic, pefile.OPTIONAL_HEADER_MAGIC_PE)
                self.assertEqual(pe.OPTIONAL_HEADER.Subsystem, subsystem)
                self.assertEqual(pe.FILE_HEADER.TimeDateStamp, 0)
                # As Windows' CheckSumMappedFile computes it, the field itself
                # counted as zero.
                self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum())


class Rebuild(unittest.TestCase):
    def test_a_second_build_of_a_copy_of_the_tree_elsewhere_gives_the_same_bytes(self):
        first = Path(env("TILVANE_RELEASE_ZIP"))
        source = Path(env("TILVANE_SOURCE"))
        folder = Path(env("TILVANE_REBUILD_DIR"))
        # The tree as it stands, uncommitted changes and new files included,
        # copied to another path, so that neither the source's nor the build's
        # folder can make a difference; the copy has no git history, so it is
        # given the commit's time as the first build took it.
        copy = folder / "elsewhere" / "tilvane"
        shutil.rmtree(folder, ignore_errors=True)
        listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                                cwd=source, capture_output=True, check=True).stdout
        for name in filter(None, listed.decode().split("\0")):
            if (source / name).is_file():
                (copy / name).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(source / name, copy / name)
        epoch = subprocess.run(["git", "log", "-1", "--format=%ct"], cwd=source, capture_output=True,
                               text=True, check=True).stdout.strip()
        subprocess.run(["bash", "scripts/package", "--homepage", env("TILVANE_HOMEPAGE"), "--build", str(folder / "build"),
                        "--dist", str(folder / "dist")], cwd=copy, check=True,
                       stdout=subprocess.DEVNULL, env=dict(os.environ, SOURCE_DATE_EPOCH=epoch))
        second = folder / "dist" / first.name
        if first.read_bytes() == second.read_bytes():
            return
        a, b = read_zip(first), read_zip(second)
        differ = [ia.filename for (ia, da), (ib, db) in zip(a, b)
                  if da != db or ia.date_time != ib.date_time or ia.filename != ib.filename]
        self.fail(f"{first} and {second} differ; members that differ: {differ or 'none (zip layout)'}")


class Placeholder(unittest.TestCase):
    """make_zip.py on stand-in executables: a reserved example domain in any
    member, the address or a string in an exe, and no zip is made."""
    PLACEHOLDER = "https://example.org/tilvane"

    def make(self, homepage, tilvane=b"MZ editor", check=b"MZ checker", render=b"MZ renderer"):
        folder = Path(tempfile.mkdtemp(prefix="tilvane-placeholder-"))
        self.addCleanup(shutil.rmtree, folder)
        (folder / "Tilvane.exe").write_bytes(tilvane)
        (folder / "tilvane-check.exe").write_bytes(check)
        (folder / "tilvane-render.exe").write_bytes(render)
        (folder / "tilvane-merge.exe").write_bytes(b"MZ merge")
        out = folder / "out.zip"
        result = subprocess.run([sys.executable, str(Path(env("TILVANE_SOURCE")) / "packaging" / "make_zip.py"),
                                 str(out), env("TILVANE_VERSION"), homepage, str(folder / "Tilvane.exe"),
                                 str(folder / "tilvane-check.exe"), str(folder / "tilvane-render.exe"),
                                 str(folder / "tilvane-merge.exe")],
                                capture_output=True, text=True)
        return result, sorted(p.name for p in folder.iterdir() if p.suffix != ".exe")

    def test_a_member_carrying_an_example_domain_is_refused(self):
        about = b"Report faults at https://example.org/tilvane\0"
        # (address, editor's bytes, checker's bytes, what the message names)
        cases = [
            (self.PLACEHOLDER, b"MZ editor", b"MZ checker", ["README.txt carries example.org"]),
            ("https://tilvane.invalid/", about, b"MZ", ["Tilvane.exe carries example.org"]),
            (self.PLACEHOLDER, about, b"MZ www.EXAMPLE.com", ["Tilvane.exe carries example.org",
                                                              "tilvane-check.exe carries www.EXAMPLE.com",
                                                              "README.txt carries example.org"]),
            ("https://maps.example/", b"MZ", b"MZ", ["README.txt carries maps.example"]),
        ]
        for homepage, tilvane, check, named in cases:
            with self.subTest(homepage=homepage, tilvane=tilvane, check=check):
                result, made = self.make(homepage, tilvane, check)
                self.assertEqual(result.returncode, 1, result.stderr)
                for text in named + ["--homepage URL"]:
                    self.assertIn(text, result.stderr)
                self.assertEqual(made, [])

    def test_a_release_that_names_no_address_is_refused(self):
        result, made = self.make("")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("names no address for fault reports", result.stderr)
        self.assertIn("--homepage URL", result.stderr)
        self.assertEqual(made, [])

    def test_a_named_address_makes_the_zip_and_its_checksum(self):
        # example.smp and words like "examples" are no domain.
        result, made = self.make("https://tilvane.invalid/", check=b"MZ see example.smp, examples.")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(made, ["out.zip", "out.zip.sha256"])


class ReadmeVersion(unittest.TestCase):
    def test_readme_opens_with_the_project_version(self):
        readme = (Path(env("TILVANE_SOURCE")) / "README.md").read_text()
        top = readme.split("\n## ")[0]
        self.assertEqual(re.findall(r"\b[Vv]ersion (\d+\.\d+\.\d+)", top), [env("TILVANE_VERSION")])


if __name__ == "__main__":
    unittest.main()
