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

from harness import (PANE_CLIENT, TIMEOUT_SCALE, Program, limit, open_file, ran_out, session_env, to_windows_path,
                     wait_caption)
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
        """-o - writes the bytes -o FILE writes, into a pipe and into a file,
        whoever redirects it."""
        tmp = tempfile.TemporaryDirectory(prefix="tilvane-render-")
        self.addCleanup(tmp.cleanup)
        folder = Path(tmp.name)
        (folder / "a.smp").write_bytes(pb.map_text([(4, 5)]))
        self.assertEqual(run_exe(["-o", "a.png", "a.smp"], folder).returncode, 0)
        picture = (folder / "a.png").read_bytes()
        self.assertIsNone(pb.first_difference(pb.board_picture([(4, 5)]), pb.greys_of(pb.read_png_file(
            folder / "a.png"))))
        exe = to_windows_path(os.environ["TILVANE_RENDER_EXE"])

        def into_unix_file():
            with open(folder / "unix.png", "wb") as out:
                result = subprocess.run(["wine", os.environ["TILVANE_RENDER_EXE"], "-o", "-", "a.smp"], cwd=folder,
                                        env=render_env(), stdout=out, stderr=subprocess.PIPE, timeout=120)
            return result.returncode, result.stderr, (folder / "unix.png").read_bytes()

        def into_file_by_cmd():
            result = subprocess.run(["wine", "cmd", "/c", f"{exe} -o - a.smp >cmd.png"], cwd=folder,
                                    env=render_env(), capture_output=True, timeout=120)
            return result.returncode, result.stderr, (folder / "cmd.png").read_bytes()

        def into_pipe():
            result = run_exe(["-o", "-", "a.smp"], folder)
            return result.returncode, result.stderr, result.stdout

        ways = {"a pipe": into_pipe, "a Unix file": into_unix_file, "a file, by cmd.exe's >": into_file_by_cmd}
        for how, run in ways.items():
            with self.subTest(how):
                # In binary: no CR put before the picture's LF bytes.
                self.assertEqual(run(), (0, b"", picture))
        self.assertEqual(sorted(p.name for p in folder.iterdir()), ["a.png", "a.smp", "cmd.png", "unix.png"])

    def test_no_picture_on_a_console(self):
        """-o - with a console for standard output is a usage error, told
        there, and nothing is drawn or written."""
        tmp = tempfile.TemporaryDirectory(prefix="tilvane-render-")
        self.addCleanup(tmp.cleanup)
        folder = Path(tmp.name)
        (folder / "a.smp").write_bytes(pb.map_text([(4, 5)]))
        exe = to_windows_path(os.environ["TILVANE_RENDER_EXE"])
        refusal = "tilvane-render: -o - writes the picture to standard output, a terminal here"
        program = Program(self.addCleanup)
        # With an OpenGL that draws, so that a wrong answer would be a picture.
        program.env = render_env()
        # Alone on a console of its own, it shows why and waits for a key.
        for settle in (2000, 5000, 10000):
            lines = program.console("key", int(settle * TIMEOUT_SCALE), folder, f"{exe} -o - a.smp")
            screen = [line[len("screen "):] for line in lines if line.startswith("screen ")]
            if screen or "ended" in lines:
                break
        self.assertEqual(lines[-1], "exit 2", lines)
        self.assertIn(refusal.replace(" ", ""), "".join(screen).replace(" ", ""))
        # Typed into cmd.exe, on the console cmd.exe shares.
        self.assertEqual(program.console("none", 0, folder, f"cmd /c {exe} -o - a.smp"), ["exit 2"])
        # Wine's on a Unix terminal (script(1)), which it makes a console.
        result = subprocess.run(["script", "-qec", f"wine '{os.environ['TILVANE_RENDER_EXE']}' -o - a.smp",
                                 "/dev/null"], cwd=folder, env=render_env(), stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 2, result.stdout)
        self.assertIn(refusal, result.stdout.decode("utf-8", "replace"))
        self.assertNotIn(b"PNG", result.stdout)
        self.assertEqual(sorted(p.name for p in folder.iterdir()), ["a.smp"])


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
