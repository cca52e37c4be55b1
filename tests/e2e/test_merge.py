"""tilvane-merge.exe under Wine as Git for Windows users run it: from a .bat
wrapper typed into cmd.exe with map names beyond the ANSI code page, and as
the merge driver of a real git repository (Debian's git on Linux calls the
driver line through sh as Git for Windows' own sh does, and the line runs
the .bat with `wine cmd /c`, so the exe gets git's three temporary files as
it would on Windows); OURS written through a link; the exit statuses
through the .bat."""
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import git_env, limit, run_git, session_env, to_windows_path
from harness import png_board as pb

FREED = (-1, -1)
# Calls the exe beside it with every argument and ends with its status.
WRAPPER = b'@"%~dp0tilvane-merge.exe" %*\r\n'


def board_cells(n):
    return [(x, y) for y in range(1, 22) for x in range(1, 22) if (x, y) != (1, 1)][:n]


class Folder(unittest.TestCase):
    def setUp(self):
        self.env = session_env()
        tmp = tempfile.TemporaryDirectory(prefix="tilvane-merge-")
        self.addCleanup(tmp.cleanup)
        self.dir = Path(tmp.name)
        self.tools = self.dir / "tools"
        self.tools.mkdir()
        shutil.copy(os.environ["TILVANE_MERGE_EXE"], self.tools / "tilvane-merge.exe")
        (self.tools / "merge.bat").write_bytes(WRAPPER)
        self.maps = self.dir / "maps"
        self.maps.mkdir()

    def map(self, name, slots):
        path = self.maps / name
        path.write_bytes(pb.map_text(slots))
        return path

    def typed(self, line):
        """`line` typed into cmd.exe in the maps' folder."""
        return subprocess.run(["wine", "cmd", "/c", f"{to_windows_path(self.tools / 'merge.bat')} {line}"],
                              cwd=self.maps, env=self.env, capture_output=True, timeout=limit("process") * 4)


def text(data):
    return data.decode("utf-8", "replace").replace("\r\n", "\n")


class CommandPrompt(Folder):
    def test_the_bat_passes_names_beyond_the_code_page_and_the_status(self):
        A, B, C = (3, 4), (7, 2), (12, 20)
        cases = [
            # name, base, ours, theirs, status, OURS after, stderr
            ("merged", [A, B], [A, B, C], [FREED, B, (1, 1)], 0, [(1, 1), B, C], ""),
            ("a conflict", board_cells(399), board_cells(400), board_cells(399) + [(40, 1)], 1, None,
             "tilvane-merge: conflict: 1 tile that `их.smp` adds does not fit in the 400 slots of "
             "`наша_карта.smp`: (40, 1)\n"),
            ("a side with conflict markers", [A], [A, B], None, 2, None,
             "их.smp:4: a counted line does not begin with two integers\n"),
        ]
        for name, base, ours, theirs, status, after, err in cases:
            with self.subTest(name):
                self.map("база.smp", base)
                ours_path = self.map("наша_карта.smp", ours)
                before = ours_path.read_bytes()
                if theirs is None:
                    (self.maps / "их.smp").write_bytes(b"ROWS 2\r\n\r\n3 4\r\n<<<<<<< HEAD\r\n")
                else:
                    self.map("их.smp", theirs)
                result = self.typed('база.smp наша_карта.smp их.smp')
                self.assertEqual((result.returncode, text(result.stdout), text(result.stderr)), (status, "", err))
                self.assertEqual(ours_path.read_bytes(), before if after is None else pb.map_text(after))
                self.assertEqual(sorted(p.name for p in self.maps.iterdir()), ["база.smp", "их.smp", "наша_карта.smp"])

    def test_output_to_stdout_is_the_editors_bytes_and_help_answers(self):
        self.map("b.smp", [(2, 2)])
        self.map("o.smp", [(2, 2), (3, 3)])
        self.map("t.smp", [(2, 2), (4, 4)])
        result = self.typed("-o - b.smp o.smp t.smp")
        # Binary: CR LF as the editor writes it, not CR CR LF.
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, pb.map_text([(2, 2), (3, 3), (4, 4)]), b""))
        result = self.typed("/?")
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.startswith(b"Usage: tilvane-merge [OPTION]... BASE OURS THEIRS"), result.stdout)

    def test_ours_through_a_link_writes_the_file_it_names(self):
        self.map("b.smp", [(2, 2)])
        target = self.map("real.smp", [(2, 2), (3, 3)])
        self.map("t.smp", [(2, 2), (4, 4)])
        (self.maps / "link.smp").symlink_to("real.smp")
        result = self.typed("b.smp link.smp t.smp")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertTrue((self.maps / "link.smp").is_symlink())
        self.assertEqual(target.read_bytes(), pb.map_text([(2, 2), (3, 3), (4, 4)]))


class Picture(Folder):
    def test_the_picture_is_the_native_builds_bytes(self):
        """--picture under Wine's builtin OpenGL (which draws into a bitmap;
        see test_render.py) against the native build's."""
        native = os.environ.get("TILVANE_MERGE_NATIVE", "")
        if not Path(native).is_file():
            self.skipTest(f"no native build's tilvane-merge at {native!r} (cmake --build --preset native)")
        self.env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;" + self.env["OVERRIDE_builtin"]
        self.map("b.smp", [(2, 2), (3, 3)])
        self.map("o.smp", [(2, 2), (3, 3), (30, 2)])
        self.map("t.smp", [FREED, (3, 3), (4, 4)])
        for build, command in (("windows", lambda line: self.typed(line)),
                               ("native", lambda line: subprocess.run([native, *line.split()], cwd=self.maps,
                                                                      capture_output=True, timeout=60))):
            with self.subTest(build):
                result = command(f"--picture {build}.png -o {build}.smp b.smp o.smp t.smp")
                self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual((self.maps / "windows.smp").read_bytes(), pb.map_text([(4, 4), (3, 3), (30, 2)]))
        self.assertEqual((self.maps / "windows.smp").read_bytes(), (self.maps / "native.smp").read_bytes())
        self.assertEqual((self.maps / "windows.png").read_bytes(), (self.maps / "native.png").read_bytes())


class GitDriver(Folder):
    def git(self, *args, check=True):
        return run_git(self, self.repo, git_env(self.env), *args, check=check, timeout=limit("process") * 8)

    def setUp(self):
        super().setUp()
        if not shutil.which("git"):
            self.skipTest("no git")
        self.repo = self.dir / "игра"
        self.repo.mkdir()
        self.git("init", "-q", "-b", "main")
        (self.repo / ".gitattributes").write_text("*.smp merge=tilvane\n")
        # Git for Windows' line would name the .bat alone; on Linux it goes
        # through Wine's cmd.
        bat = to_windows_path(self.tools / "merge.bat")
        self.git("config", "merge.tilvane.driver", f"wine cmd /c '{bat}' %O %A %B")

    def branches(self, base, ours, theirs):
        path = self.repo / "карты" / "уровень.smp"
        path.parent.mkdir()
        path.write_bytes(pb.map_text(base))
        self.git("add", ".")
        self.git("commit", "-qm", "base")
        self.git("checkout", "-qb", "theirs")
        path.write_bytes(pb.map_text(theirs))
        self.git("commit", "-qam", "theirs")
        self.git("checkout", "-q", "main")
        path.write_bytes(pb.map_text(ours))
        self.git("commit", "-qam", "ours")
        return path

    def test_a_merge_through_the_bat_keeps_both_branches_tiles(self):
        path = self.branches([(3, 4), (5, 6)], [(3, 4), (5, 6), (2, 8)], [(3, 4), (5, 6), (9, 9)])
        self.git("merge", "-q", "--no-edit", "theirs")
        self.assertEqual(path.read_bytes(), pb.map_text([(3, 4), (5, 6), (2, 8), (9, 9)]))
        self.assertEqual(self.git("status", "--porcelain").stdout, b"")

    def test_a_conflict_through_the_bat_stops_the_merge_with_ours_as_it_was(self):
        path = self.branches(board_cells(399), board_cells(400), board_cells(399) + [(40, 1)])
        result = self.git("merge", "--no-edit", "theirs", check=False)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("CONFLICT", text(result.stdout))
        self.assertEqual(path.read_bytes(), pb.map_text(board_cells(400)))


if __name__ == "__main__":
    unittest.main()
