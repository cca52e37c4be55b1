"""The native tilvane-render, run as a user runs it: its pictures against the
board each map must show, its refusals in the checker's words, files
written whole or not at all, and --diff. Its command lines, with the names
it gives its pictures, its usage errors and its exit statuses, are
tests/tools/tilvane-render.toml (test_tool_cases.py).

TILVANE_RENDER and TILVANE_CHECK name the two programs."""
import os
import shutil
import signal
import subprocess
import time
import unittest
from pathlib import Path

from harness import GROUND, ISOLATED, PANE_CLIENT, ToolFolder, git_env, run_git
from harness import png_board as pb

HERE = Path(__file__).resolve().parent

RENDER = os.environ.get("TILVANE_RENDER", "")
CHECK = os.environ.get("TILVANE_CHECK", "")
CORPUS = HERE.parent / "fuzz" / "corpus"


def run(*args, cwd=None, stdin=None):
    return subprocess.run([RENDER, *map(str, args)], cwd=cwd, input=stdin, capture_output=True, timeout=120)


class Folder(ToolFolder):
    variable = "TILVANE_RENDER"

    def assertBoard(self, png_path, slots, scale=1):
        png = pb.read_png_file(png_path)
        self.assertEqual((png.width, png.height), (PANE_CLIENT * scale, PANE_CLIENT * scale))
        greys = pb.greys_of(png)
        model = pb.board_picture(slots)
        if scale > 1:
            # Nearest neighbour: each pixel of the board as a block.
            rows = [bytes(g for g in model[y * PANE_CLIENT:(y + 1) * PANE_CLIENT] for _ in range(scale))
                    for y in range(PANE_CLIENT)]
            model = list(b"".join(row for row in rows for _ in range(scale)))
        self.assertIsNone(pb.first_difference(model, greys, PANE_CLIENT * scale))

    def assertNoFilesBut(self, *names):
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), sorted(names))


class Pictures(Folder):
    def test_each_map_shows_its_board_pixel_for_pixel(self):
        for name, slots in pb.MAPS.items():
            with self.subTest(name):
                path = self.map(f"{name}.smp", slots)
                result = run(path)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
                self.assertBoard(self.dir / f"{name}.png", slots)

    def test_the_same_map_gives_the_same_bytes_with_no_chunk_but_the_picture(self):
        slots = pb.MAPS["freed_slots"]
        first = self.map("a.smp", slots)
        other = self.map("sub/b.smp", slots)
        run(first)
        time.sleep(1.1)  # a time chunk would differ now
        run(other)
        a, b = (self.dir / "a.png").read_bytes(), (self.dir / "sub" / "b.png").read_bytes()
        self.assertEqual(a, b)
        self.assertEqual(pb.read_png(a).chunks, ["IHDR", "IDAT", "IEND"])

    def test_scale_draws_each_pixel_as_a_block(self):
        slots = pb.MAPS["off_board"]
        path = self.map("m.smp", slots)
        for scale in (2, 3, 8):
            with self.subTest(scale=scale):
                self.assertEqual(run("--scale", scale, path, "-o", self.dir / f"x{scale}.png").returncode, 0)
                self.assertBoard(self.dir / f"x{scale}.png", slots, scale)

    def test_a_map_from_standard_input(self):
        slots = [(3, 4), (20, 2)]
        result = run("-o", self.dir / "in.png", "-", stdin=pb.map_text(slots))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertBoard(self.dir / "in.png", slots)


class Outputs(Folder):
    def test_a_picture_on_standard_output(self):
        path = self.map("a.smp", [(4, 5)])
        with open(self.dir / "out.png", "wb") as out:
            result = subprocess.run([RENDER, "-o", "-", path], stdout=out, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertBoard(self.dir / "out.png", [(4, 5)])
        self.assertNoFilesBut("a.smp", "out.png")
        # A map from standard input to standard output.
        piped = run("--scale", 2, "-o", "-", "-", stdin=pb.map_text([(6, 6)]))
        self.assertEqual((piped.returncode, piped.stderr), (0, b""))
        (self.dir / "piped.png").write_bytes(piped.stdout)
        self.assertBoard(self.dir / "piped.png", [(6, 6)], 2)

    @unittest.skipUnless(os.path.exists("/dev/ptmx"), "no pseudo-terminals here")
    def test_no_picture_on_a_terminal(self):
        import pty
        path = self.map("a.smp", [(4, 5)])
        leader, follower = pty.openpty()
        self.addCleanup(os.close, leader)
        with os.fdopen(follower, "wb") as terminal:
            result = subprocess.run([RENDER, "-o", "-", path], stdout=terminal, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual((result.returncode, result.stderr.decode()),
                         (2, "tilvane-render: -o - writes the picture to standard output, a terminal here\n"
                             "try 'tilvane-render --help'\n"))
        self.assertNoFilesBut("a.smp")


class Refusals(Folder):
    def test_a_refused_map_is_told_as_the_checker_tells_it_and_leaves_no_picture(self):
        refused = [p for p in sorted(CORPUS.glob("*.smp"))
                   if subprocess.run([CHECK, p], capture_output=True).returncode != 0]
        self.assertGreater(len(refused), 5)
        for source in refused:
            with self.subTest(source.name):
                path = self.map(source.name, raw=source.read_bytes())
                picture = path.with_suffix(".png")
                picture.write_bytes(b"the old picture")
                result = run(path)
                checker = subprocess.run([CHECK, path], capture_output=True)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, checker.stdout)
                self.assertRegex(result.stderr.decode(), rf"^{path}:\d+: ")
                self.assertEqual(picture.read_bytes(), b"the old picture")
                # From standard input both name the map as <stdin>.
                piped = run("-o", picture, "-", stdin=source.read_bytes())
                piped_checker = subprocess.run([CHECK, "-"], input=source.read_bytes(), capture_output=True)
                self.assertEqual(piped.returncode, 1)
                self.assertEqual(piped.stderr, piped_checker.stdout)
                self.assertRegex(piped.stderr.decode(), r"^<stdin>:\d+: ")
                self.assertEqual(picture.read_bytes(), b"the old picture")
                path.unlink()
                picture.unlink()

    def test_a_batch_draws_what_loads_and_ends_with_the_worst_status(self):
        good = self.map("good.smp", [(4, 4)])
        bad = self.map("bad.smp", raw=b"ROWS 2\n1 1\n")
        result = run(bad, good)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), f"{bad}:2: the file ends after 1 of 2 pairs\n")
        self.assertBoard(self.dir / "good.png", [(4, 4)])
        self.assertFalse((self.dir / "bad.png").exists())
        missing = run(self.dir / "none.smp", good)
        self.assertEqual(missing.returncode, 2)
        self.assertEqual(missing.stderr.decode(),
                         f"tilvane-render: cannot open `{self.dir / 'none.smp'}`: No such file or directory\n")


class WholeFiles(Folder):
    def test_an_output_that_cannot_be_written_is_trouble_and_keeps_what_was_there(self):
        path = self.map("a.smp", [(2, 2)])
        (self.dir / "file").write_bytes(b"a file")
        (self.dir / "dir.png").mkdir()
        cases = [
            (self.dir / "missing" / "x.png", "No such file or directory"),
            (self.dir / "file" / "x.png", "Not a directory"),
            (self.dir / "dir.png", "Is a directory"),
        ]
        for target, reason in cases:
            with self.subTest(target=target.name):
                result = run(path, "-o", target)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode(), f"tilvane-render: cannot write `{target}`: {reason}\n")
                self.assertNoFilesBut("a.smp", "file", "dir.png")
        self.assertEqual(list((self.dir / "dir.png").iterdir()), [])

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("mount"), "a full disk is a tmpfs, mounted as root")
    def test_a_full_disk_keeps_the_old_picture_and_no_temporary_file(self):
        disk = self.dir / "disk"
        disk.mkdir()
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk]).returncode != 0:
            self.skipTest("cannot mount a tmpfs here")
        self.addCleanup(subprocess.run, ["umount", disk])
        old = disk / "a.png"
        old.write_bytes(b"old" * 1000)
        (disk / "filler").write_bytes(b"\0" * (60 * 1024 - 3000))
        path = self.map("a.smp", pb.MAPS["full_400"])
        result = run("--scale", 8, path, "-o", old)
        self.assertEqual(result.returncode, 2)
        self.assertIn(f"cannot write `{old}`: No space left on device\n", result.stderr.decode())
        self.assertEqual(old.read_bytes(), b"old" * 1000)
        self.assertEqual(sorted(p.name for p in disk.iterdir()), ["a.png", "filler"])

    def test_a_killed_run_leaves_whole_pictures_or_none(self):
        # Each map of the batch differs, so a picture under another map's
        # name would show.
        maps = [self.map(f"in/m{i:03}.smp", [(1 + i % 21, 1 + i // 21 % 21)]) for i in range(120)]
        expected = {}
        for delay in (0.05, 0.2, 0.5, 1.0, 2.0):
            with self.subTest(delay=delay):
                out = self.dir / f"out{delay}"
                out.mkdir()
                child = subprocess.Popen([RENDER, "--scale", "4", "--out-dir", out, *maps],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(delay)
                child.send_signal(signal.SIGKILL)
                child.wait()
                for picture in out.iterdir():
                    if picture.suffix != ".png":
                        self.assertRegex(picture.name, r"^m\d{3}\.png~\w{6}\.tmp$")
                        continue
                    i = int(picture.stem[1:])
                    if i not in expected:
                        self.assertBoard(picture, [(1 + i % 21, 1 + i // 21 % 21)], 4)
                        expected[i] = picture.read_bytes()
                    self.assertEqual(picture.read_bytes(), expected[i], picture.name)


    @unittest.skipUnless(shutil.which("strace"), "strace holds the run inside its write")
    def test_a_run_stopped_inside_its_write_leaves_the_old_picture(self):
        # Every write the tool makes is held for a while, so the signal lands
        # inside the writing of the picture, wherever it writes it. SIGKILL
        # cannot be caught and may leave the temporary file; a stop the tool
        # can catch takes it away too.
        for number, temp_may_stay in ((signal.SIGKILL, True), (signal.SIGTERM, False), (signal.SIGINT, False)):
            with self.subTest(signal=number.name):
                self.stop_inside_the_write(number, temp_may_stay)

    def stop_inside_the_write(self, number, temp_may_stay):
        path = self.map("a.smp", pb.MAPS["full_400"])
        target = self.dir / "a.png"
        target.write_bytes(b"the old picture")
        pid_file = self.dir / "pid"
        pid_file.unlink(missing_ok=True)
        child = subprocess.Popen(
            ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=write,pwrite64,writev",
             "-e", "inject=write,pwrite64,writev:delay_enter=2000000",
             "sh", "-c", f'echo $$ > "{pid_file}"; exec "$@"', "sh", RENDER, "--scale", "8", path],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        try:
            while not pid_file.exists() or not pid_file.read_text().strip():
                self.assertLess(time.monotonic(), deadline, "the run never started")
                time.sleep(0.02)
            # Until the picture's bytes are on their way: a new file beside the
            # target, or the target itself touched.
            while sorted(p.name for p in self.dir.iterdir()) == ["a.png", "a.smp", "pid"] and \
                    target.read_bytes() == b"the old picture":
                self.assertLess(time.monotonic(), deadline, "the run never began to write")
                self.assertIsNone(child.poll(), "the run ended before it wrote")
                time.sleep(0.02)
            time.sleep(0.5)
            os.kill(int(pid_file.read_text()), number)
        finally:
            child.wait()
        self.assertEqual(target.read_bytes(), b"the old picture")
        others = [p.name for p in self.dir.iterdir() if p.name not in ("a.png", "a.smp", "pid")]
        if temp_may_stay:
            # At most the temporary file, named after the target.
            self.assertTrue(all(n.startswith("a.png~") and n.endswith(".tmp") for n in others), others)
            for n in others:
                (self.dir / n).unlink()
        else:
            self.assertEqual(others, [])

def diff_marks(png):
    """For each cell whose square's centre row is marked: "+" when a white
    bar crosses a white upright bar there, "-" for a black bar alone."""
    marks = {}
    for x in range(1, 22):
        for y in range(1, 22):
            left = 21 * (x - 1) + 4
            top = PANE_CLIENT - 1 - (21 * (y - 1) + 4 + 18)
            centre = png.pixel(left + 9, top + 9)[0]
            bar_end = png.pixel(left + 4, top + 9)[0]
            upright = png.pixel(left + 9, top + 4)[0]
            corner = png.pixel(left, top)[0]
            if centre == bar_end == upright == corner == 255:
                marks[(x, y)] = "+"
            elif centre == bar_end == corner == 0 and upright != 0:
                marks[(x, y)] = "-"
    return marks


class Diff(Folder):
    def test_marks_exactly_the_changed_tiles_and_says_how_many(self):
        a, b, c, d, e = (2, 2), (5, 6), (21, 21), (10, 3), (7, 7)
        cases = [
            # (name, old slots, new slots, summary, exit, added, removed)
            ("same", [a, b], [a, b], "+0 -0", 0, set(), set()),
            ("three added, one gone", [a, b], [a, c, d, e], "+3 -1", 1, {c, d, e}, {b}),
            ("an erase and a reuse keep the slots", [a, b, c], [a, (-1, -1), c, d], "+1 -1", 1, {d}, {b}),
            ("freed slot reused", [a, (-1, -1)], [a, b], "+1 -0", 1, {b}, set()),
            ("the same tiles in other slots", [a, b, c], [c, a, b], "+0 -0 (3 unchanged slots moved)", 0,
             set(), set()),
            ("one moved, one added", [a, b], [b, a, e], "+1 -0 (2 unchanged slots moved)", 1, {e}, set()),
            ("a cell in two slots is one tile", [a], [a, a, b], "+1 -0", 1, {b}, set()),
            ("everything erased", [a, b], [], "+0 -2", 1, set(), {a, b}),
            ("off the board shows nothing", [a], [a, (-5, 40), (-1, -1)], "+0 -0", 0, set(), set()),
            ("a tile half over the edge", [a], [a, (22, 5)], "+1 -0", 1, set(), set()),
        ]
        for name, old, new, summary, status, added, removed in cases:
            with self.subTest(name):
                result = run("--diff", self.map("old.smp", old), self.map("new.smp", new), "-o", self.dir / "d.png")
                self.assertEqual((result.returncode, result.stdout.decode(), result.stderr),
                                 (status, summary + "\n", b""))
                png = pb.read_png_file(self.dir / "d.png")
                marks = diff_marks(png)
                self.assertEqual({cell for cell, m in marks.items() if m == "+"}, added)
                self.assertEqual({cell for cell, m in marks.items() if m == "-"}, removed)
                # Away from the marks the picture is the new board.
                board = pb.board_picture(new)
                greys = pb.greys_of(png)
                for cell in pb_cells():
                    if cell in marks:
                        continue
                    for px, py in square_pixels(*cell):
                        i = py * PANE_CLIENT + px
                        if greys[i] != board[i]:
                            self.fail(f"{cell} at ({px}, {py}): {greys[i]}, the new board has {board[i]}")

    def test_the_full_board_takes_the_corner_patch_away(self):
        full = pb.MAPS["full_400"]
        result = run("--diff", self.map("old.smp", full[:399]), self.map("new.smp", full), "-o", self.dir / "d.png")
        self.assertEqual((result.returncode, result.stdout), (1, b"+1 -1\n"))
        png = pb.read_png_file(self.dir / "d.png")
        self.assertEqual(diff_marks(png), {full[399]: "+"})
        # Of the patch's frame, its top and right edges show; the rest of
        # the corner is the ground again.
        self.assertEqual([png.pixel(x, y)[0] for x, y in ((0, 444), (1, 444), (1, 445), (0, 445))],
                         [0, 0, 0, GROUND])

    def test_trouble_is_exit_2_and_writes_nothing(self):
        good = self.map("good.smp", [(2, 2)])
        bad = self.map("bad.smp", raw=b"rows 1\n2 2\n")
        for args, message in (([bad, good], f"{bad}:1: "), ([good, self.dir / "none.smp"], "cannot open")):
            with self.subTest(args=args):
                result = run("--diff", *args, "-o", self.dir / "d.png")
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertIn(message, result.stderr.decode())
                self.assertFalse((self.dir / "d.png").exists())

    def test_scale_draws_the_marked_picture_in_blocks(self):
        old, new = self.map("old.smp", [(2, 2), (5, 6)]), self.map("new.smp", [(2, 2), (9, 9)])
        self.assertEqual(run("--diff", old, new, "-o", self.dir / "d1.png").returncode, 1)
        result = run("--diff", "--scale", 3, old, new, "-o", self.dir / "d3.png")
        self.assertEqual((result.returncode, result.stdout), (1, b"+1 -1\n"))
        small, large = pb.read_png_file(self.dir / "d1.png"), pb.read_png_file(self.dir / "d3.png")
        self.assertEqual((large.width, large.height), (3 * PANE_CLIENT, 3 * PANE_CLIENT))
        # Each pixel of the marked picture as a 3 x 3 block.
        for y in range(0, PANE_CLIENT, 7):
            for x in range(PANE_CLIENT):
                if large.pixel(3 * x + 2, 3 * y + 1) != small.pixel(x, y):
                    self.fail(f"({x}, {y}) is {small.pixel(x, y)}, its block {large.pixel(3 * x + 2, 3 * y + 1)}")

    def test_either_map_can_come_from_standard_input(self):
        old = self.map("old.smp", [(2, 2)])
        result = run("--diff", old, "-", "-o", self.dir / "d.png", stdin=pb.map_text([(2, 2), (3, 3)]))
        self.assertEqual((result.returncode, result.stdout), (1, b"+1 -0\n"))



def readme_git_recipe():
    """The shell lines of the README's recipe for map diffs in git."""
    text = (HERE.parents[1] / "README.md").read_text()
    section = text[text.index("### Map diffs in git"):]
    block = section[section.index("```sh\n") + 6:]
    return block[:block.index("```")].strip().splitlines()


class GitRecipe(Folder):
    """The README's diff driver and difftool, set up in a scratch repository
    as the README says, with tilvane-render on PATH."""

    def git(self, *args, check=True):
        return run_git(self, self.dir, git_env(os.environ, PATH=f"{Path(RENDER).parent}:{os.environ['PATH']}"),
                       *args, check=check)

    def setUp(self):
        super().setUp()
        if not shutil.which("git"):
            self.skipTest("no git")
        self.git("init", "-q")
        env = dict(os.environ, PATH=f"{Path(RENDER).parent}:{os.environ['PATH']}", **ISOLATED)
        for line in readme_git_recipe():
            subprocess.run(line, shell=True, cwd=self.dir, env=env, check=True)
        self.map("maps/a.smp", [(2, 2), (5, 5)])
        self.map("gone.smp", [(9, 9)])
        self.git("add", ".")
        self.git("commit", "-qm", "maps")

    def pictures(self):
        """The folder the recipe draws into: the repository's own."""
        return self.dir / self.git("rev-parse", "--git-dir").stdout.decode().strip() / "tilvane-diff"

    def test_git_diff_prints_each_changed_map_and_leaves_its_picture_in_the_git_folder(self):
        self.map("maps/a.smp", [(2, 2), (-1, -1), (7, 7)])
        self.map("new.smp", [(3, 3), (4, 4)])
        (self.dir / "gone.smp").unlink()
        self.git("add", "-A")
        # From a folder below the top, as people run it.
        result = subprocess.run(["git", "diff", "--cached"], cwd=self.dir / "maps", capture_output=True,
                                env=dict(os.environ, PATH=f"{Path(RENDER).parent}:{os.environ['PATH']}", **ISOLATED))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode().splitlines(),
                         ["gone.smp: +0 -1", "maps/a.smp: +1 -1", "new.smp: +2 -0"])
        marks = diff_marks(pb.read_png_file(self.pictures() / "maps" / "a.smp.png"))
        self.assertEqual(marks, {(7, 7): "+", (5, 5): "-"})
        self.assertEqual(diff_marks(pb.read_png_file(self.pictures() / "new.smp.png")), {(3, 3): "+", (4, 4): "+"})
        self.assertEqual(sorted(p.name for p in (self.dir / "maps").iterdir()), ["a.smp"])
        # The line diff is still there for the asking.
        plain = self.git("diff", "--cached", "--no-ext-diff", "maps/a.smp").stdout.decode()
        self.assertIn("+7 7\r", plain)

    def test_git_difftool_runs_the_same_driver(self):
        self.map("maps/a.smp", [(2, 2), (5, 5), (6, 6)])
        shown = self.git("difftool", "-y").stdout.decode()
        self.assertEqual(shown, "maps/a.smp: +1 -0\n")
        marks = diff_marks(pb.read_png_file(self.pictures() / "maps" / "a.smp.png"))
        self.assertEqual(marks, {(6, 6): "+"})
        self.assertEqual(sorted(p.name for p in (self.dir / "maps").iterdir()), ["a.smp"])

def pb_cells():
    return [(x, y) for x in range(1, 22) for y in range(1, 22)]


def square_pixels(x, y):
    """Pane pixels (from the top-left) of the square of board cell (x, y)."""
    left = 21 * (x - 1) + 4
    top = PANE_CLIENT - 1 - (21 * (y - 1) + 4 + 18)
    return [(px, py) for py in range(top, top + 19) for px in range(left, left + 19)]


if __name__ == "__main__":
    unittest.main()
