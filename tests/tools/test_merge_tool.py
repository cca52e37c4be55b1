"""The native tilvane-merge, run as git and people run it: three-way merges
held to a model of the merge written here from its rules, conflicts and
trouble that leave OURS as it was, its outputs, a run killed while writing,
and the README's recipe in a scratch repository with real git (merge,
rebase, cherry-pick, a conflict, and diffs that leave the work tree alone).

TILVANE_MERGE, TILVANE_CHECK and TILVANE_RENDER name the programs."""
import os
import random
import shutil
import signal
import stat
import subprocess
import time
import unittest
from dataclasses import dataclass, field
from pathlib import Path

from harness import ToolFolder, git_env, run_git
from harness.board import PANE_CLIENT, SLOTS
from harness import png_board as pb

HERE = Path(__file__).resolve().parent

MERGE = os.environ.get("TILVANE_MERGE", "")
CHECK = os.environ.get("TILVANE_CHECK", "")
RENDER = os.environ.get("TILVANE_RENDER", "")
FREED = (-1, -1)


def merge_model(base, ours, theirs):
    """The merged slots and the added tiles that found none, from the rules
    alone: THEIRS' changes since BASE are the tiles it added and erased
    (a freed slot is no tile); erased tiles free every slot of OURS holding
    them, then each added tile OURS lacks takes the first freed slot, else a
    new slot at the end, while there are 400 or fewer."""
    def tiles(side):
        return {c for c in side if c != FREED}
    erased = tiles(base) - tiles(theirs)
    added = []
    for c in theirs:
        if c != FREED and c not in tiles(base) and c not in added:
            added.append(c)
    slots = [FREED if c in erased else c for c in ours]
    unplaced = []
    for c in added:
        if c in tiles(slots):
            continue
        if FREED in slots:
            slots[slots.index(FREED)] = c
        elif len(slots) < SLOTS:
            slots.append(c)
        else:
            unplaced.append(c)
    return slots, unplaced


def board_cells(n, start=0):
    """n distinct cells on the board, none of them (1, 1)."""
    cells = [(x, y) for y in range(1, 22) for x in range(1, 22) if (x, y) != (1, 1)]
    return cells[start:start + n]


A, B, C, D, E = (3, 4), (7, 2), (12, 20), (5, 5), (21, 21)
FULL = board_cells(SLOTS)


def freed_at(slots, *indexes):
    return [FREED if i in indexes else c for i, c in enumerate(slots)]


@dataclass
class Case:
    name: str
    base: list
    ours: list
    theirs: list
    # What the merge must give, where a reader should see it spelled out;
    # the model gives it for every case.
    expected: list = field(default=None)


CASES = [
    Case("both add", [A, B], [A, B, C], [A, B, D], [A, B, C, D]),
    Case("both erase, other tiles", [A, B, C], [A, FREED, C], [A, B, FREED], [A, FREED, FREED]),
    Case("ours erases, theirs adds into nothing freed by it", [A, B], [FREED, B], [A, B, D], [D, B]),
    Case("theirs erases, ours adds", [A, B], [A, B, C], [FREED, B], [FREED, B, C]),
    Case("theirs erases and adds: the freed slot is reused", [A, B], [A, B], [D, B], [D, B]),
    Case("a freed slot reused by ours", [A, FREED, B], [A, C, B], [A, FREED, B, D], [A, C, B, D]),
    Case("a freed slot reused by theirs", [A, FREED, B], [A, FREED, B, C], [A, D, B], [A, D, B, C]),
    Case("the same cell added on both sides", [A], [A, C], [A, C], [A, C]),
    # place() would stop at the freed slot and put C there a second time.
    Case("the same cell added, ours holding it past a freed slot", [A, B], [FREED, B, C], [A, B, C],
         [FREED, B, C]),
    Case("the same cell erased on both sides", [A, B], [FREED, B], [FREED, B], [FREED, B]),
    Case("a cell erased by theirs goes from every slot of ours", [A, B], [A, B, FREED, A], [FREED, B],
         [FREED, B, FREED, FREED]),
    Case("off the board, the reserved cell and (0, 0) are added", [A], [A, (30, 2)],
         [A, (1, 1), (0, 0), (-5, 99)], [A, (30, 2), (1, 1), (0, 0), (-5, 99)]),
    Case("the reserved cell and (0, 0) are erased", [(1, 1), A, (0, 0)], [(1, 1), A, (0, 0), C],
         [FREED, A, FREED], [FREED, A, FREED, C]),
    Case("a tile in two of theirs' slots is added once", [A], [A], [A, D, D], [A, D]),
    Case("nothing changed on theirs", [A, B], [B, A, C], [A, B], [B, A, C]),
    Case("a full map on which each side frees a slot and fills it", FULL,
         [(30, 30) if i == 10 else c for i, c in enumerate(FULL)],
         [(31, 31) if i == 20 else c for i, c in enumerate(FULL)],
         [(30, 30) if i == 10 else (31, 31) if i == 20 else c for i, c in enumerate(FULL)]),
    Case("a full map on which each side frees a slot", FULL, freed_at(FULL, 5), freed_at(FULL, 399),
         freed_at(FULL, 5, 399)),
    Case("exactly 400 after the merge", board_cells(398), board_cells(399), board_cells(398) + [(40, 1)],
         board_cells(399) + [(40, 1)]),
]

# Each needs more than 400 slots: exit 1, OURS as it was, the tiles named.
CONFLICTS = [
    ("ours full, theirs frees one slot and adds two", board_cells(399), board_cells(400),
     board_cells(398) + [(40, 1), (40, 2)], [(40, 2)]),
    ("both add up to 400, some of the same", board_cells(300), board_cells(400),
     board_cells(300) + board_cells(99, 320) + [(50, 50)], board_cells(19, 400)[:5]),
]


def run(*args, cwd=None, stdin=None, program=None):
    return subprocess.run([program or MERGE, *map(str, args)], cwd=cwd, input=stdin, capture_output=True,
                          timeout=120)


class Folder(ToolFolder):
    variable = "TILVANE_MERGE"

    def sides(self, base, ours, theirs):
        return self.map("base.smp", base), self.map("ours.smp", ours), self.map("theirs.smp", theirs)

    def assertLoadsWithEverySlot(self, path, slots):
        """The editor's reader, through the checker, takes the file whole."""
        result = subprocess.run([CHECK, path], capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn(f": ok: {len(slots)} slots,", result.stdout.decode())


class ThreeWay(Folder):
    def test_each_case_merges_as_the_model_says_and_loads_whole(self):
        for case in CASES:
            with self.subTest(case.name):
                expected, unplaced = merge_model(case.base, case.ours, case.theirs)
                self.assertEqual(unplaced, [])
                self.assertEqual(expected, case.expected, "the model disagrees with the case")
                base, ours, theirs = self.sides(case.base, case.ours, case.theirs)
                result = run(base, ours, theirs)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
                # The editor's save of that map, byte for byte.
                self.assertEqual(ours.read_bytes(), pb.map_text(expected))
                self.assertLoadsWithEverySlot(ours, expected)
                self.assertEqual(sorted(p.name for p in self.dir.iterdir()),
                                 ["base.smp", "ours.smp", "theirs.smp"])

    def test_random_three_way_merges_agree_with_the_model(self):
        rng = random.Random(35)
        pool = board_cells(30) + [(1, 1), (0, 0), (30, 2), (-4, -9)]
        for trial in range(60):
            base = [rng.choice(pool + [FREED]) for _ in range(rng.randrange(0, 12))]

            def edit(side):
                side = list(side)
                for _ in range(rng.randrange(0, 6)):
                    tiles = [i for i, c in enumerate(side) if c != FREED]
                    if tiles and rng.random() < 0.4:
                        gone = side[rng.choice(tiles)]
                        side = [FREED if c == gone else c for c in side]
                    else:
                        new = rng.choice(pool)
                        if new in side:
                            continue
                        if FREED in side:
                            side[side.index(FREED)] = new
                        else:
                            side.append(new)
                return side
            ours, theirs = edit(base), edit(base)
            with self.subTest(trial=trial, base=base, ours=ours, theirs=theirs):
                expected, _ = merge_model(base, ours, theirs)
                paths = self.sides(base, ours, theirs)
                result = run(*paths)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(paths[1].read_bytes(), pb.map_text(expected))

    def test_a_merge_over_400_slots_is_a_conflict_and_keeps_ours(self):
        for name, base, ours, theirs, named in CONFLICTS:
            with self.subTest(name):
                _, unplaced = merge_model(base, ours, theirs)
                self.assertTrue(unplaced)
                paths = self.sides(base, ours, theirs)
                before = paths[1].read_bytes()
                result = run(*paths)
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                err = result.stderr.decode()
                self.assertEqual(unplaced[:5], named, "the model disagrees with the case")
                first = " ".join(f"({x}, {y})" for x, y in named)
                more = " ..." if len(unplaced) > 5 else ""
                tiles = "1 tile that `{}` adds does" if len(unplaced) == 1 else f"{len(unplaced)} tiles that `{{}}` adds do"
                self.assertEqual(err, f"tilvane-merge: conflict: {tiles.format(paths[2])} not fit in the 400 slots of "
                                      f"`{paths[1]}`: {first}{more}\n")
                self.assertEqual(paths[1].read_bytes(), before)
                self.assertEqual(len(list(self.dir.iterdir())), 3)

    def test_a_side_the_editor_refuses_or_that_cannot_be_read_is_trouble_and_keeps_ours(self):
        conflicted = b"ROWS 2\r\n\r\n3 4\r\n<<<<<<< HEAD\r\n2 8\r\n=======\r\n9 9\r\n>>>>>>> b\r\n"
        for side in ("base", "ours", "theirs"):
            for what, raw, err in (
                    ("conflict markers", conflicted, "{path}:4: a counted line does not begin with two integers"),
                    ("a count line in lower case", b"rows 1\r\n2 2\r\n",
                     "{path}:1: the first significant line is not a count line: ROWS must be in capitals"),
                    ("a missing file", None, "tilvane-merge: cannot open `{path}`: No such file or directory"),
                    ("a folder", "folder", "tilvane-merge: `{path}` is a folder")):
                with self.subTest(side=side, what=what):
                    paths = dict(zip(("base", "ours", "theirs"), self.sides([A], [A, B], [A, C])))
                    before = paths["ours"].read_bytes()
                    paths[side].unlink()
                    if raw == "folder":
                        paths[side].mkdir()
                    elif raw is not None:
                        paths[side].write_bytes(raw)
                    result = run(paths["base"], paths["ours"], paths["theirs"])
                    self.assertEqual((result.returncode, result.stdout), (2, b""))
                    self.assertEqual(result.stderr.decode(), err.format(path=paths[side]) + "\n")
                    if side != "ours":
                        self.assertEqual(paths["ours"].read_bytes(), before)
                    if raw == "folder":
                        paths[side].rmdir()
                    self.assertEqual(sorted(p.name for p in self.dir.iterdir()),
                                     sorted(p.name for p in paths.values() if p.exists()))


class Outputs(Folder):
    def test_output_elsewhere_or_to_stdout_leaves_ours_alone(self):
        base, ours, theirs = self.sides([A], [A, B], [A, C])
        before = ours.read_bytes()
        merged = pb.map_text([A, B, C])
        result = run("-o", self.dir / "out.smp", base, ours, theirs)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual((self.dir / "out.smp").read_bytes(), merged)
        result = run(base, ours, theirs, "--output=-")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, merged, b""))
        self.assertEqual(ours.read_bytes(), before)

    def test_base_or_theirs_from_standard_input(self):
        base, ours, theirs = self.sides([A], [A, B], [A, C])
        result = run("-", ours, theirs, "-o", "-", stdin=base.read_bytes())
        self.assertEqual(result.stdout, pb.map_text([A, B, C]))
        result = run(base, ours, "-", "-o", "-", stdin=theirs.read_bytes())
        self.assertEqual(result.stdout, pb.map_text([A, B, C]))

    def test_ours_through_a_link_writes_the_file_it_names(self):
        base, ours, theirs = self.sides([A], [A, B], [A, C])
        (self.dir / "sub").mkdir()
        for link, points_to in (("link.smp", "ours.smp"), ("sub/rel.smp", "../ours.smp")):
            with self.subTest(link):
                ours.write_bytes(pb.map_text([A, B]))
                (self.dir / link).symlink_to(points_to)
                result = run(base, self.dir / link, theirs)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertTrue((self.dir / link).is_symlink())
                self.assertEqual(ours.read_bytes(), pb.map_text([A, B, C]))
        # -o through a link to a file not there yet makes that file.
        (self.dir / "dangling.smp").symlink_to("made.smp")
        self.assertEqual(run(base, ours, theirs, "-o", self.dir / "dangling.smp").returncode, 0)
        self.assertTrue((self.dir / "dangling.smp").is_symlink())
        self.assertEqual((self.dir / "made.smp").read_bytes(), pb.map_text([A, B, C]))

    def test_ours_keeps_who_may_read_it_whatever_the_umask(self):
        """A private map merged stays private: the merged OURS has the old
        one's mode, never the umask's."""
        for mode in (0o600, 0o640, 0o604, 0o664):
            for mask in (0o022, 0o002, 0o077):
                with self.subTest(mode=oct(mode), umask=oct(mask)):
                    base, ours, theirs = self.sides([A], [A, B], [A, C])
                    os.chmod(ours, mode)
                    before = os.umask(mask)
                    try:
                        result = run(base, ours, theirs)
                    finally:
                        os.umask(before)
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                    self.assertEqual(ours.read_bytes(), pb.map_text([A, B, C]))
                    self.assertEqual(oct(stat.S_IMODE(os.stat(ours).st_mode)), oct(mode))
        # A new file (-o) is the umask's, as any program's output.
        before = os.umask(0o027)
        try:
            self.assertEqual(run(base, ours, theirs, "-o", self.dir / "new.smp").returncode, 0)
        finally:
            os.umask(before)
        self.assertEqual(oct(stat.S_IMODE(os.stat(self.dir / "new.smp").st_mode)), oct(0o640))
    @unittest.skipUnless(RENDER, "the picture is compared with tilvane-render's")
    def test_picture_is_render_diffs_picture_of_what_theirs_brought(self):
        base, ours, theirs = self.sides([A, B], [A, B, C], [FREED, B, D])
        before = ours.read_bytes()
        result = run("--picture", self.dir / "p.png", base, ours, theirs)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.map("merged.smp", [D, B, C])
        self.assertEqual(ours.read_bytes(), pb.map_text([D, B, C]))
        (self.dir / "before.smp").write_bytes(before)
        drawn = subprocess.run([RENDER, "--diff", self.dir / "before.smp", self.dir / "merged.smp", "-o",
                                self.dir / "r.png"], capture_output=True, timeout=120)
        self.assertEqual(drawn.returncode, 1, drawn.stderr)
        self.assertEqual((self.dir / "p.png").read_bytes(), (self.dir / "r.png").read_bytes())
        png = pb.read_png_file(self.dir / "p.png")
        self.assertEqual((png.width, png.height), (PANE_CLIENT, PANE_CLIENT))

    def test_usage_errors_exit_2_and_touch_nothing(self):
        base, ours, theirs = self.sides([A], [A, B], [A, C])
        before = ours.read_bytes()
        for args, message in (
                ([], "three maps are needed, BASE OURS THEIRS, not 0"),
                ([base, ours], "three maps are needed, BASE OURS THEIRS, not 2"),
                ([base, ours, theirs, theirs], "three maps are needed, BASE OURS THEIRS, not 4"),
                ([base, "-", theirs], "OURS is written to; it cannot be standard input"),
                (["-", ours, "-"], "only one map can come from standard input"),
                (["--picture", "-", base, ours, theirs], "--picture needs a file; - is no place for a picture"),
                (["-x", base, ours, theirs], "unknown option -x"),
                (["--frobnicate", base, ours, theirs], "unknown option --frobnicate"),
                ([base, ours, theirs, "-o"], "-o needs a value"),
                (["--help=yes"], "--help takes no value")):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertEqual(result.stderr.decode(),
                                 f"tilvane-merge: {message}\ntry 'tilvane-merge --help'\n")
                self.assertEqual(ours.read_bytes(), before)
                self.assertEqual(len(list(self.dir.iterdir())), 3)

    def test_help_and_version_go_to_stdout(self):
        for option, start in (("--help", "Usage: tilvane-merge [OPTION]... BASE OURS THEIRS\n"),
                              ("-h", "Usage: tilvane-merge"), ("--version", "tilvane-merge "), ("-V", "tilvane-merge ")):
            with self.subTest(option):
                result = run(option)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertTrue(result.stdout.decode().startswith(start), result.stdout)

    def test_an_output_that_cannot_be_written_is_trouble_and_keeps_ours(self):
        base, ours, theirs = self.sides([A], [A, B], [A, C])
        before = ours.read_bytes()
        result = run(base, ours, theirs, "-o", self.dir / "no" / "such" / "out.smp")
        self.assertEqual(result.returncode, 2)
        self.assertRegex(result.stderr.decode(), r"^tilvane-merge: cannot write `.*out\.smp`: No such file")
        self.assertEqual(ours.read_bytes(), before)


class Killed(Folder):
    @unittest.skipUnless(shutil.which("strace"), "strace holds the run inside its write")
    def test_killed_at_random_points_while_writing_ours_leaves_the_old_or_the_merged_map(self):
        # Every write, flush and rename the run makes is held a while, so a
        # kill at a random moment lands anywhere in the writing of OURS.
        rng = random.Random(3535)
        base_slots = board_cells(300)
        ours_slots = board_cells(300) + board_cells(50, 320)
        theirs_slots = freed_at(base_slots, 7) + board_cells(40, 370)
        merged = pb.map_text(merge_model(base_slots, ours_slots, theirs_slots)[0])
        old = pb.map_text(ours_slots)
        seen = set()
        # Spread over the writing (about half a second under strace, from
        # the moment the pid is known), each moment shifted a little at random.
        moments = [i * 0.04 + rng.uniform(0, 0.04) for i in range(16)]
        rng.shuffle(moments)
        for moment in moments:
            with self.subTest(moment=moment):
                base, ours, theirs = self.sides(base_slots, ours_slots, theirs_slots)
                pid_file = self.dir / "pid"
                pid_file.unlink(missing_ok=True)
                child = subprocess.Popen(
                    ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=write,fsync,rename,renameat,renameat2",
                     "-e", "inject=write,fsync,rename,renameat,renameat2:delay_enter=150000",
                     "sh", "-c", f'echo $$ > "{pid_file}"; exec "$@"', "sh", MERGE, base, ours, theirs],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                    env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
                deadline = time.monotonic() + 60
                try:
                    while not pid_file.exists() or not pid_file.read_text().strip():
                        self.assertLess(time.monotonic(), deadline, "the run never started")
                        time.sleep(0.005)
                    time.sleep(moment)
                    try:
                        os.kill(int(pid_file.read_text()), signal.SIGKILL)
                    except ProcessLookupError:
                        pass  # done already: OURS must be the merged map
                finally:
                    child.wait()
                now = ours.read_bytes()
                self.assertTrue(now in (old, merged), f"OURS is {len(now)} bytes, neither the old map nor the merged one")
                seen.add(now == merged)
                for p in self.dir.iterdir():
                    if p.name not in ("base.smp", "ours.smp", "theirs.smp", "pid"):
                        # At most the temporary file, named after OURS.
                        self.assertRegex(p.name, r"^ours\.smp~\w{6}\.tmp$")
                        p.unlink()
        # Both ends were reached, so the kills did fall on both sides of the rename.
        self.assertEqual(seen, {False, True})


def readme_block(heading):
    """The shell lines of the README's block under `heading`."""
    text = (HERE.parents[1] / "README.md").read_text()
    section = text[text.index(heading):]
    block = section[section.index("```sh\n") + 6:]
    return block[:block.index("```")].strip().splitlines()


class GitRecipe(Folder):
    """The README's merge driver set up in a scratch repository as the
    README says, with the tools on PATH, and two branches' edits of one map
    brought together by each of git's commands."""

    def env(self):
        return git_env(os.environ, PATH=f"{Path(MERGE).parent}:{os.environ['PATH']}", GIT_EDITOR="true")

    def git(self, *args, check=True):
        return run_git(self, self.dir, self.env(), *args, check=check)

    def setUp(self):
        super().setUp()
        if not shutil.which("git"):
            self.skipTest("no git")
        self.fresh_repository()

    def fresh_repository(self):
        for p in list(self.dir.iterdir()):
            shutil.rmtree(p) if p.is_dir() else p.unlink()
        self.git("init", "-q", "-b", "main")
        for line in readme_block("### Map merges in git"):
            subprocess.run(line, shell=True, cwd=self.dir, env=self.env(), check=True)

    def branches(self, base, ours, theirs, path="maps/level1.smp"):
        """main at `ours` and `theirs` on a branch, both from `base`."""
        self.map(path, base)
        self.git("add", ".")
        self.git("commit", "-qm", "base")
        self.git("checkout", "-qb", "theirs")
        self.map(path, theirs)
        self.git("commit", "-qam", "theirs")
        self.git("checkout", "-q", "main")
        self.map(path, ours)
        self.git("commit", "-qam", "ours")
        return self.dir / path

    def test_merge_rebase_and_cherry_pick_keep_both_branches_tiles(self):
        # The case: without the driver, a conflict, and the obvious
        # resolution one tile short.
        base, ours, theirs = [(3, 4), (5, 6)], [(3, 4), (5, 6), (2, 8)], [(3, 4), (5, 6), (9, 9)]
        for command in (["merge", "-q", "--no-edit", "theirs"], ["rebase", "-q", "theirs"],
                        ["cherry-pick", "theirs"]):
            with self.subTest(command[0]):
                self.fresh_repository()
                path = self.branches(base, ours, theirs)
                self.git(*command)
                self.assertEqual(self.git("status", "--porcelain").stdout, b"")
                slots = [(3, 4), (5, 6), (2, 8), (9, 9)] if command[0] != "rebase" else \
                    [(3, 4), (5, 6), (9, 9), (2, 8)]
                self.assertEqual(path.read_bytes(), pb.map_text(slots))
                self.assertLoadsWithEverySlot(path, slots)

    def test_revert_and_stash_pop_merge_through_it_too(self):
        path = self.branches([A, B], [A, B, C], [A, B, D])
        # Revert main's commit that added C, after theirs (which added D) is merged.
        self.git("merge", "-q", "--no-edit", "theirs")
        self.git("revert", "--no-edit", "HEAD^1")
        self.assertEqual(path.read_bytes(), pb.map_text([A, B, FREED, D]))
        # Work in progress stashed, the map changed meanwhile, the stash popped.
        self.map("maps/level1.smp", [A, B, E, D])
        self.git("stash", "-q")
        self.map("maps/level1.smp", [FREED, B, FREED, D])
        self.git("commit", "-qam", "A erased")
        self.git("stash", "pop", "-q")
        # The stash's E goes into the first slot the commit freed.
        self.assertEqual(merge_model([A, B, FREED, D], [FREED, B, FREED, D], [A, B, E, D])[0], [E, B, FREED, D])
        self.assertEqual(path.read_bytes(), pb.map_text([E, B, FREED, D]))

    def test_a_conflict_stops_the_merge_and_leaves_ours_loadable(self):
        base = board_cells(399)
        ours = board_cells(400)
        theirs = board_cells(399) + [(40, 1)]
        path = self.branches(base, ours, theirs)
        result = self.git("merge", "--no-edit", "theirs", check=False)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("tilvane-merge: conflict: 1 tile that", result.stderr.decode() + result.stdout.decode())
        self.assertIn("CONFLICT", result.stdout.decode())
        self.assertEqual(path.read_bytes(), pb.map_text(ours))
        self.assertLoadsWithEverySlot(path, ours)
        self.assertIn(b"UU maps/level1.smp", self.git("status", "--porcelain").stdout)

    def test_the_diff_recipe_leaves_the_work_tree_as_it_was(self):
        for line in readme_block("### Map diffs in git"):
            subprocess.run(line, shell=True, cwd=self.dir, env=self.env(), check=True)
        path = self.branches([A, B], [A, B, C], [A, D])
        self.git("merge", "-q", "--no-edit", "theirs")
        self.map("maps/level1.smp", [A, D, FREED, E])
        status = self.git("status", "--porcelain", "--ignored").stdout
        self.assertEqual(status, b" M maps/level1.smp\n")
        # log and show call a diff driver only with --ext-diff; both ways.
        for command in (["diff"], ["diff", "HEAD~2"], ["log", "-p"], ["log", "-p", "--ext-diff"], ["show"],
                        ["show", "--ext-diff", "HEAD^"], ["difftool", "-y"]):
            with self.subTest(" ".join(command)):
                result = self.git(*command)
                if "diff" in command[0] or "--ext-diff" in command:
                    self.assertRegex(result.stdout.decode(), r"maps/level1\.smp: \+\d+ -\d+")
                self.assertEqual(self.git("status", "--porcelain", "--ignored").stdout, status)
        self.assertEqual(self.git("diff").stdout.decode(), "maps/level1.smp: +1 -1\n")
        self.assertEqual(self.git("show", "--ext-diff", "HEAD^").stdout.decode().splitlines()[-1],
                         "maps/level1.smp: +1 -0")
        # The pictures went into the repository's own folder.
        git_dir = self.dir / self.git("rev-parse", "--git-dir").stdout.decode().strip()
        picture = pb.read_png_file(git_dir / "tilvane-diff" / "maps" / "level1.smp.png")
        self.assertEqual((picture.width, picture.height), (PANE_CLIENT, PANE_CLIENT))
        self.assertEqual(path.read_bytes(), pb.map_text([A, D, FREED, E]))


if __name__ == "__main__":
    unittest.main()
