"""The plain tilvane-check and tilvane-render that users and CI jobs get: the
`linux-release` preset built into a folder of its own, the checker run under a
CI container's memory limit, both installed into a temporary prefix, their
manual pages rendered by man.

usage: check_plain_tool.py SOURCE_DIR"""
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(sys.argv[1])
SANITIZER_LIBRARIES = ("libasan", "libubsan", "liblsan", "libtsan", "libhwasan")
# A CI container's address-space limit, in KB (ulimit -v 200000): ASan alone
# reserves terabytes of shadow memory and aborts under it.
MEMORY_LIMIT_KB = 200000
MAP = b"ROWS 2\r\n\r\n3 4\r\n-1 -1\r\n"


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=300, **kwargs)


class PlainTool(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The preset itself, built in a temporary folder (out of the build
        # trees whose libraries other tests read), as `cmake --preset linux-release`
        # gives it.
        cls.tmp = Path(tempfile.mkdtemp(prefix="tilvane-plain-"))
        (cls.tmp / "map.smp").write_bytes(MAP)
        cls.build = cls.tmp / "build"
        # Dated by SOURCE_DATE_EPOCH, not the build day: 1 January 1971.
        env = dict(os.environ, SOURCE_DATE_EPOCH=str(365 * 86400))
        for step in (["cmake", "--preset", "linux-release", "-B", str(cls.build)], ["cmake", "--build", str(cls.build)]):
            result = run(*step, cwd=SOURCE, env=env)
            if result.returncode != 0:
                shutil.rmtree(cls.tmp, ignore_errors=True)
                raise AssertionError(f"{' '.join(step)} failed:\n{result.stdout}\n{result.stderr}")
        cls.binary = cls.build / "tilvane-check"
        cls.renderer = cls.build / "tilvane-render"

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_links_no_sanitizer_runtime(self):
        for binary in (self.binary, self.renderer):
            with self.subTest(binary.name):
                dynamic = run("readelf", "--dynamic", "--dyn-syms", "-W", str(binary))
                self.assertEqual(dynamic.returncode, 0, dynamic.stderr)
                needed = [line for line in dynamic.stdout.splitlines() if "(NEEDED)" in line]
                self.assertTrue(needed, dynamic.stdout)
                for line in needed:
                    self.assertFalse(any(lib in line for lib in SANITIZER_LIBRARIES), line)
                self.assertNotIn("__asan_", dynamic.stdout)
                self.assertNotIn("__ubsan_", dynamic.stdout)

    def test_checks_a_file_under_a_memory_limit(self):
        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT_KB * 1024, MEMORY_LIMIT_KB * 1024))
        result = subprocess.run([str(self.binary), "map.smp"], cwd=self.tmp, capture_output=True, text=True,
                                timeout=60, preexec_fn=limit)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, "map.smp: ok: 2 slots, 1 tile on the board, 1 freed\n",
                          "tilvane-check: 1 file: 0 refused, 0 with warnings\n"))

    def test_installs_the_binary_and_a_manual_page_that_man_renders(self):
        prefix = self.tmp / "prefix"
        result = run("cmake", "--install", str(self.build), "--strip", "--prefix", str(prefix))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        installed = sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*") if p.is_file())
        self.assertEqual(installed, ["bin/tilvane-check", "bin/tilvane-merge", "bin/tilvane-render",
                                     "share/man/man1/tilvane-check.1", "share/man/man1/tilvane-merge.1",
                                     "share/man/man1/tilvane-render.1"])
        version = run(str(prefix / "bin/tilvane-check"), "--version")
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout, r"^tilvane-check \d+\.\d+\.\d+\nCopyright \(c\) ")

        env = dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
        page = run("man", "-l", str(prefix / "share/man/man1/tilvane-check.1"), env=env)
        self.assertEqual(page.returncode, 0, page.stderr)
        text = page.stdout
        self.assertIn("tilvane-check - check Tilvane map files as the editor reads them", text)
        self.assertIn("tilvane-check [OPTION]... FILE...", text)
        for option in ("--quiet", "--strict", "--help", "--version"):
            self.assertIn(option, text)
        self.assertIn(version.stdout.splitlines()[0], text)
        # help2man makes --version's copyright line the page's COPYRIGHT,
        # the licence a paragraph of its own, not run into it.
        self.assertRegex(text, r"COPYRIGHT\n\s+Copyright (©|\(c\)) 2026 the Tilvane authors\n\n\s+MIT\s+License")
        # The include file's sections, and the exit statuses from --help.
        self.assertRegex(text, r"\nREPORTING BUGS\n\s+\S")
        self.assertRegex(text, r"\n\s+2\s+trouble: a usage error")
        # Nothing of Windows on the Linux page, and its date the one asked for.
        self.assertNotIn("Windows", text)
        self.assertNotIn("/?", text)
        self.assertNotIn("LICENSE.txt", text)
        # A build that names no address names no made-up one either.
        self.assertNotRegex(text, r"example\.(org|com|net)|Report faults at")
        self.assertRegex(text.splitlines()[-1], r"\sJanuary 1971\s")

    def test_the_installed_renderer_draws_and_has_its_manual_page(self):
        prefix = self.tmp / "prefix-render"
        result = run("cmake", "--install", str(self.build), "--strip", "--prefix", str(prefix))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        drawn = subprocess.run([str(prefix / "bin/tilvane-render"), "-o", "-", "map.smp"], cwd=self.tmp,
                               capture_output=True, timeout=120)
        self.assertEqual((drawn.returncode, drawn.stderr), (0, b""))
        # A PNG of the pane's 446 x 446 pixels.
        self.assertEqual(drawn.stdout[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(drawn.stdout[16:24], (446).to_bytes(4, "big") * 2)

        env = dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
        page = run("man", "-l", str(prefix / "share/man/man1/tilvane-render.1"), env=env)
        self.assertEqual(page.returncode, 0, page.stderr)
        text = page.stdout
        self.assertIn("tilvane-render - draw Tilvane map files as pictures of the board", text)
        self.assertIn("tilvane-render [OPTION]... MAP...", text)
        for option in ("--output", "--out-dir", "--scale", "--diff", "--help", "--version"):
            self.assertIn(option, text)
        self.assertRegex(text, r"COPYRIGHT\n\s+Copyright (©|\(c\)) 2026 the Tilvane authors\n\n\s+MIT\s+License")
        self.assertRegex(text, r"\nSEE ALSO\n\s+tilvane-check\(1\)")
        self.assertRegex(text, r"\n\s+2\s+trouble:\s+a\s+usage\s+error")
        # Both forms of the command line are its synopsis.
        self.assertRegex(text, r"SYNOPSIS\n\s+tilvane-render \[OPTION\]\.\.\. MAP\.\.\.\n\s+"
                               r"tilvane-render --diff OLD NEW -o FILE\n")
        self.assertNotIn("Windows", text)
        self.assertNotIn("/?", text)
        self.assertNotIn("LICENSE.txt", text)
        self.assertRegex(text.splitlines()[-1], r"\sJanuary 1971\s")

    def test_the_merge_driver_installs_beside_it_with_its_manual_page(self):
        prefix = self.tmp / "merge-prefix"
        result = run("cmake", "--install", str(self.build), "--strip", "--prefix", str(prefix))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        merge = str(prefix / "bin/tilvane-merge")
        for name, data in (("base.smp", b"ROWS 1\r\n\r\n3 4\r\n"), ("ours.smp", b"ROWS 2\r\n\r\n3 4\r\n5 5\r\n"),
                           ("theirs.smp", b"ROWS 1\r\n\r\n6 6\r\n")):
            (self.tmp / name).write_bytes(data)
        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT_KB * 1024, MEMORY_LIMIT_KB * 1024))
        merged = subprocess.run([merge, "-o", "-", "base.smp", "ours.smp", "theirs.smp"], cwd=self.tmp,
                                capture_output=True, timeout=60, preexec_fn=limit)
        self.assertEqual((merged.returncode, merged.stdout, merged.stderr),
                         (0, b"ROWS 2\r\n\r\n6 6\r\n5 5\r\n", b""))
        # The renderer's drawing is in this build too: the picture of what
        # THEIRS brought, OURS untouched with -o.
        picture = run(merge, "--picture", "p.png", "-o", "merged.smp", "base.smp", "ours.smp", "theirs.smp",
                      cwd=self.tmp)
        self.assertEqual((picture.returncode, picture.stderr), (0, ""))
        self.assertEqual((self.tmp / "p.png").read_bytes()[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual((self.tmp / "ours.smp").read_bytes(), b"ROWS 2\r\n\r\n3 4\r\n5 5\r\n")
        env = dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
        page = run("man", "-l", str(prefix / "share/man/man1/tilvane-merge.1"), env=env)
        self.assertEqual(page.returncode, 0, page.stderr)
        text = page.stdout
        # man justifies the lines, with more blanks on some than on others.
        self.assertIn("tilvane-merge - merge two changes to a Tilvane map file", " ".join(text.split()))
        self.assertIn("tilvane-merge [OPTION]... BASE OURS THEIRS", text)
        for option in ("--output", "--picture", "--help", "--version"):
            self.assertIn(option, text)
        self.assertRegex(text, r"\nEXAMPLES\n\s+In the repository")
        self.assertIn("git config merge.tilvane.driver 'tilvane-merge %O %A %B'", text)
        self.assertRegex(text, r"\n\s+1\s+a\s+conflict")
        self.assertNotIn("Windows", text)
        self.assertNotIn("/?", text)
        self.assertRegex(text.splitlines()[-1], r"\sJanuary 1971\s")

    def test_the_readmes_ci_recipe_runs_the_plain_binary(self):
        readme = (SOURCE / "README.md").read_text()
        section = readme[readme.index("In a game project's CI"):]
        recipe = re.search(r"```sh\n(.*?)```", section, re.S).group(1)
        project = self.tmp / "game"
        (project / "maps").mkdir(parents=True)
        # A copy of the tree, so the recipe's build stays out of this one.
        shutil.copytree(SOURCE, project / "tilvane", symlinks=True,
                        ignore=lambda folder, names: {"build", "dist", ".git"} & set(names))
        (project / "maps" / "one.smp").write_bytes(MAP)
        home = self.tmp / "home"
        home.mkdir()
        env = dict(os.environ, HOME=str(home))

        def paste():
            return subprocess.run(["bash", "-c", recipe], cwd=project, env=env, capture_output=True, text=True,
                                  timeout=300)
        result = paste()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        # Before the checker's output, the build's and the install's.
        self.assertTrue(result.stdout.splitlines()[-1].startswith("-- Installing: "), result.stdout)
        installed = home / ".local/bin/tilvane-check"
        needed = run("readelf", "--dynamic", str(installed)).stdout
        self.assertNotIn("libasan", needed)
        # Installed stripped: no symbol table.
        sections = run("readelf", "--sections", "-W", str(installed)).stdout
        self.assertIn(".text", sections)
        self.assertNotIn(".symtab", sections)

        # A map with two warnings fails the job with two error annotations
        # on its lines (--strict: they fail it); the clean map says nothing.
        (project / "maps" / "two.smp").write_bytes(b"ROWS 1\n1 1 tree\n")
        result = paste()
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        # The checker's lines come after the install's last "-- " line.
        lines = result.stdout.splitlines()
        report = lines[max(i for i, line in enumerate(lines) if line.startswith("-- ")) + 1:]
        self.assertEqual(report, [
            "::error file=maps/two.smp,line=2,col=1,title=TV205::pair 1 is a tile on the bottom-left cell (1, 1), "
            "which the pointer can neither place nor erase",
            '::error file=maps/two.smp,line=2,col=1,title=TV203::pair 1: text after the two numbers, not read: "tree"'])
        self.assertEqual(result.stderr.count("::"), 0, result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
