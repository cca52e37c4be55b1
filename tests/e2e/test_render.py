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
import tempfile
import time
import unittest
from pathlib import Path

from harness import PANE_CLIENT, Program, limit, open_file, ran_out, session_env, wait_caption
from harness import png_board as pb
from harness import tool_cases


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
        self.assertEqual((right - left, bottom - top), (PANE_CLIENT, PANE_CLIENT), "the pane's client area")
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
        """The table the native build is held to too
        (tests/tools/tilvane-render.toml), as a user types each line in
        cmd.exe: the pictures it leaves, the lines on stdout and stderr, the
        exit status."""
        table = tool_cases.load("tilvane-render", os.environ["TILVANE_VERSION"], "\\")
        tmp = tempfile.TemporaryDirectory(prefix="tilvane-render-")
        self.addCleanup(tmp.cleanup)
        folder = Path(tmp.name)
        tool_cases.write_files(folder, table.files)
        shutil.copy(os.environ["TILVANE_RENDER_EXE"], folder / "tilvane-render.exe")

        def typed(case):
            if any(arg == "" or " " in arg for arg in case.args):
                # NOTE: wine hands cmd /c such a line with its quotes escaped
                # as \", which cmd.exe passes on as they are; the exe alone
                # gets the arguments as given.
                return [("alone", ["wine", folder / "tilvane-render.exe", *case.args])]
            return [("cmd /c", ["wine", "cmd", "/c", " ".join(["tilvane-render.exe", *case.args])])]

        tool_cases.hold_to_table(self, table, folder, "windows", typed, render_env())


if __name__ == "__main__":
    unittest.main()
