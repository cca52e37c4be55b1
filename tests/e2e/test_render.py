"""tilvane-render.exe under Wine against the real editor: for each map of a
table, the PNG it writes is, pixel for pixel, the pane the user sees once
Tilvane.exe has opened that map; and the Windows build writes the same
bytes as the native one, pictures and --diff alike.

NOTE: the render exe runs with Wine's builtin opengl32, which draws into a
DIB section through OSMesa (libosmesa6:i386). Mesa's own opengl32.dll, which
the session puts in the prefix for the editor's window under Wine 8, offers
no pixel format that draws to a bitmap."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from harness import Program, limit, open_file, ran_out, session_env, wait_caption
from harness import png_board as pb

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tools"))
import render_output_cases  # noqa: E402
import tool_trouble_cases  # noqa: E402


def render_env():
    env = session_env()
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;" + env["OVERRIDE_builtin"]
    return env


def run_exe(args, cwd, stdin=None):
    return subprocess.run(["wine", os.environ["TILVANE_RENDER_EXE"], *map(str, args)], cwd=cwd, env=render_env(),
                          input=stdin, capture_output=True, timeout=limit("process") * 4)


class EditorPixels(unittest.TestCase):
    def test_each_picture_is_the_pane_the_editor_shows_for_its_map(self):
        p = Program(self.addCleanup).start()
        left, top, right, bottom = p.pane_rect()
        self.assertEqual((right - left, bottom - top), (pb.SIDE, pb.SIDE), "the pane's client area")
        for name, slots in pb.MAPS.items():
            with self.subTest(name):
                path = p.workdir / f"{name}.smp"
                path.write_bytes(pb.map_text(slots))
                result = run_exe([path.name], p.workdir)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                png = pb.read_png_file(p.workdir / f"{name}.png")
                self.assertEqual((png.width, png.height), (right - left, bottom - top))
                # The picture is also the board the map must show, so a
                # failure below says whose pixels went wrong.
                self.assertIsNone(pb.first_difference(pb.board_picture(slots), pb.greys_of(png)),
                                  "tilvane-render.exe against the board of the map")

                open_file(p, path)
                wait_caption(p, f"Tilvane - {name}.smp")
                deadline = time.monotonic() + limit("show")
                while True:
                    shown = p.pane_image()
                    if shown.data == png.rgb:
                        break
                    if time.monotonic() > deadline:
                        greys = [shown.data[i] if shown.data[i] == shown.data[i + 1] == shown.data[i + 2] else -1
                                 for i in range(0, len(shown.data), 3)]
                        raise AssertionError(ran_out("show", "waiting for the pane to show the picture; the "
                                                     "pane against it: " + str(pb.first_difference(
                                                         pb.greys_of(png), greys))))
                    time.sleep(0.05)


class SameBytesOnBothBuilds(unittest.TestCase):
    def setUp(self):
        self.native = os.environ.get("TILVANE_RENDER_NATIVE", "")
        if not Path(self.native).is_file():
            self.skipTest(f"no native build's tilvane-render at {self.native!r} (cmake --build --preset native)")
        tmp = tempfile.TemporaryDirectory(prefix="tilvane-render-")
        self.addCleanup(tmp.cleanup)
        self.dir = Path(tmp.name)

    def native_run(self, args):
        return subprocess.run([self.native, *map(str, args)], cwd=self.dir, capture_output=True, timeout=60)

    def test_pictures_and_diffs_are_the_same_bytes(self):
        for name, slots in pb.MAPS.items():
            (self.dir / f"{name}.smp").write_bytes(pb.map_text(slots))
        cases = [
            ("pictures", [f"{name}.smp" for name in pb.MAPS], [f"{name}.png" for name in pb.MAPS]),
            ("scaled", ["--scale", "3", "wrapping.smp", "-o", "scaled.png"], ["scaled.png"]),
            ("diff", ["--diff", "freed_slots.smp", "same_cell_twice.smp", "-o", "diff.png"], ["diff.png"]),
        ]
        for what, args, outputs in cases:
            with self.subTest(what):
                windows = run_exe(args, self.dir)
                built = {out: (self.dir / out).read_bytes() for out in outputs}
                native = self.native_run(args)
                self.assertEqual((windows.returncode, windows.stdout.replace(b"\r\n", b"\n"), windows.stderr),
                                 (native.returncode, native.stdout, native.stderr))
                for out in outputs:
                    self.assertEqual(built[out], (self.dir / out).read_bytes(), out)


class Refusal(unittest.TestCase):
    def test_a_refused_map_is_told_with_its_line_and_leaves_no_picture(self):
        tmp = tempfile.TemporaryDirectory(prefix="tilvane-render-")
        self.addCleanup(tmp.cleanup)
        folder = Path(tmp.name)
        (folder / "bad.smp").write_bytes(b"ROWS 3\r\n1 2\r\n")
        result = run_exe(["bad.smp"], folder)
        self.assertEqual((result.returncode, result.stdout, result.stderr.replace(b"\r\n", b"\n")),
                         (1, b"", b"bad.smp:2: the file ends after 1 of 3 pairs\n"))
        self.assertEqual(sorted(p.name for p in folder.iterdir()), ["bad.smp"])

    def test_an_output_that_cannot_be_written_is_trouble_and_keeps_what_was_there(self):
        tmp = tempfile.TemporaryDirectory(prefix="tilvane-render-")
        self.addCleanup(tmp.cleanup)
        folder = Path(tmp.name)
        (folder / "a.smp").write_bytes(pb.map_text([(2, 2)]))
        (folder / "dir.png").mkdir()
        for target in ("missing\\x.png", "dir.png"):
            with self.subTest(target):
                result = run_exe(["a.smp", "-o", target], folder)
                self.assertEqual(result.returncode, 2)
                self.assertRegex(result.stderr.decode(), rf"^tilvane-render: cannot write `{re.escape(target)}`: \S")
                self.assertEqual(sorted(p.name for p in folder.iterdir()), ["a.smp", "dir.png"])
        self.assertEqual(list((folder / "dir.png").iterdir()), [])



class Outputs(unittest.TestCase):
    def test_each_output_case(self):
        """The table the native program is held to too
        (tests/tools/render_output_cases.py), with Windows' separators and
        names compared as Windows compares them."""
        tmp = tempfile.TemporaryDirectory(prefix="tilvane-render-")
        self.addCleanup(tmp.cleanup)

        def board_of(path, slots):
            self.assertIsNone(pb.first_difference(pb.board_picture(slots), pb.greys_of(pb.read_png_file(path))),
                              path)
        for i, case in enumerate(render_output_cases.cases(sep="\\")):
            if case.linux_only:
                continue
            with self.subTest(case.name, args=case.args):
                folder = Path(tmp.name) / str(i)
                folder.mkdir()
                render_output_cases.make_files(folder, pb.map_text)
                before = render_output_cases.snapshot(folder)
                result = run_exe(case.args, folder)
                render_output_cases.check_case(self, case, folder, before, result.returncode, result.stdout.decode(),
                                               result.stderr.decode().replace("\r\n", "\n"), board_of)

    def test_a_picture_on_standard_output(self):
        tmp = tempfile.TemporaryDirectory(prefix="tilvane-render-")
        self.addCleanup(tmp.cleanup)
        folder = Path(tmp.name)
        (folder / "a.smp").write_bytes(pb.map_text([(4, 5)]))
        result = run_exe(["-o", "-", "a.smp"], folder)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        # In binary: no CR put before the picture's LF bytes.
        (folder / "out.png").write_bytes(result.stdout)
        self.assertIsNone(pb.first_difference(pb.board_picture([(4, 5)]),
                                              pb.greys_of(pb.read_png_file(folder / "out.png"))))
        self.assertEqual(sorted(p.name for p in folder.iterdir()), ["a.smp", "out.png"])


class CommandPrompt(unittest.TestCase):
    def test_command_lines_typed_into_cmd(self):
        """What a user types in cmd.exe: the pictures it leaves, the lines on
        stdout and stderr, the exit status."""
        tmp = tempfile.TemporaryDirectory(prefix="tilvane-render-")
        self.addCleanup(tmp.cleanup)
        folder = Path(tmp.name)
        shutil.copy(os.environ["TILVANE_RENDER_EXE"], folder / "tilvane-render.exe")
        (folder / "maps").mkdir()
        boards = {"maps/a": [(2, 2)], "maps/b": [(3, 3)],
                  # A name no ANSI code page of Western Windows holds.
                  "ru/карта": [(4, 4)],
                  # A folder a pattern matches: no map it stands for.
                  "ru/folder.smp/c": [(5, 5)]}
        for stem, slots in boards.items():
            (folder / stem).parent.mkdir(parents=True, exist_ok=True)
            (folder / f"{stem}.smp").write_bytes(pb.map_text(slots))
        (folder / "bad.smp").write_bytes(b"rows 1\r\n2 2\r\n")
        # The board each picture must show, by the picture's name.
        boards["ru/картинка"] = boards["out/a"] = boards["maps/a"]
        cases = [
            ("a wildcard in a folder", "maps\\*.smp", ["maps/a.png", "maps/b.png"], "", 0),
            ("a map named beyond the ANSI code page", "ru\\карта.smp", ["ru/карта.png"], "", 0),
            ("such a name from a wildcard, and no folder", "ru\\*.smp", ["ru/карта.png"], "", 0),
            ("a picture named beyond it", "-o ru\\картинка.png maps\\a.smp", ["ru/картинка.png"], "", 0),
            ("a wildcard that matches nothing", "maps\\z*.smp maps\\a.smp", ["maps/a.png"],
             "tilvane-render: No file matches `maps\\z*.smp`\n", 2),
            ("into a folder, one refused", "--out-dir out maps\\a.smp bad.smp", ["out/a.png"],
             "bad.smp:1: the first significant line is not a count line: ROWS must be in capitals\n", 1),
            ("/? prints the usage", "/?", [], "", 0),
            ("/? among the maps too", "maps\\a.smp /?", [], "", 0),
            # MinGW's getopt calls this a missing value, glibc's an unknown
            # option; the program says what it is.
            ("a value given to --diff", "--diff=yes maps\\a.smp", [],
             "tilvane-render: --diff takes no value\ntry 'tilvane-render --help'\n", 2),
        ]
        for name, typed, pictures, err, status in cases:
            with self.subTest(name, typed=typed):
                # A case that failed leaves no picture to the next.
                for left in folder.rglob("*.png"):
                    left.unlink()
                (folder / "out").mkdir(exist_ok=True)
                result = subprocess.run(["wine", "cmd", "/c", f"tilvane-render.exe {typed}"], cwd=folder,
                                        env=render_env(), capture_output=True, timeout=limit("process") * 4)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stderr.decode().replace("\r\n", "\n"), err)
                if "/?" in typed:
                    self.assertTrue(result.stdout.startswith(b"Usage: tilvane-render"), result.stdout[:60])
                made = sorted(str(p.relative_to(folder)) for p in folder.rglob("*.png"))
                self.assertEqual(made, pictures)
                for picture in pictures:
                    png = pb.read_png_file(folder / picture)
                    board = pb.board_picture(boards[picture[:-len(".png")]])
                    self.assertIsNone(pb.first_difference(board, pb.greys_of(png)), picture)
                    (folder / picture).unlink()
                # No temporary file stays beside a picture.
                self.assertEqual(list(folder.rglob("*.tmp")), [])


class SharedTrouble(unittest.TestCase):
    def test_both_exes_word_trouble_with_a_file_alike(self):
        """The table the native programs are held to too
        (tests/support/tool_trouble_cases.py), typed into cmd.exe."""
        tmp = tempfile.TemporaryDirectory(prefix="tilvane-trouble-")
        self.addCleanup(tmp.cleanup)
        folder = Path(tmp.name)
        tool_trouble_cases.make_files(folder)
        exes = dict(zip(tool_trouble_cases.PROGRAMS, (os.environ["TILVANE_CHECK_EXE"], os.environ["TILVANE_RENDER_EXE"])))
        for program, exe in exes.items():
            shutil.copy(exe, folder / f"{program}.exe")
        for case in tool_trouble_cases.cases(sep="\\"):
            for program in exes:
                typed = f"{program}.exe " + " ".join(case.args)
                with self.subTest(case.name, typed=typed):
                    result = subprocess.run(["wine", "cmd", "/c", typed], cwd=folder, env=render_env(),
                                            capture_output=True, timeout=limit("process") * 4)
                    text = lambda b: b.decode("utf-8", "replace").replace("\r\n", "\n")
                    tool_trouble_cases.check_case(self, case, program, result.returncode, text(result.stdout),
                                                  text(result.stderr))


if __name__ == "__main__":
    unittest.main()
