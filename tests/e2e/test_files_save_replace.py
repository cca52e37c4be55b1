"""How a save takes the place of the old file, watched from outside the
program as another program or a crash would see it: a kill at any moment of
a save leaves the old map or the new one, a reader never finds the map
missing, a link is saved through, a folder too long for the temporary file
fails cleanly, and a file dialog that fails says so. (The longest path,
259 characters, is saved and opened in test_files.)"""
import os
import re
import signal
import tempfile
import threading
import time
import unittest
from pathlib import Path

from harness import (BOARD, SAVE_FAILED, FolderWatch, Program, files_in, map_bytes, open_file, save_as,
                     saved_in_a_folder, to_windows_path, wait_caption, wine_major)

SAVE_AS = lambda p: p.key("alt+f", "a")  # noqa: E731 (the menu's Save As, whatever Save would do)

# 400 tiles, every cell but the bottom-left one row by row, up to the limit.
FULL_MAP = [(x, y) for y in range(1, BOARD + 1) for x in range(1, BOARD + 1) if (x, y) != (1, 1)][:400]


def leftovers(folder, target_name):
    """Files in `folder` beside the target: only temporary files named after it may be there."""
    return [name for name in files_in(folder) if name != target_name]


class KilledSave(unittest.TestCase):
    """A 400-tile map saved with Ctrl+S, the program killed (kill -9 of its
    Wine process) at delays swept from the moment the temporary file appears
    to past the end of the save."""
    DELAYS = 20

    def test_a_kill_at_any_moment_of_a_save_leaves_the_old_map_or_the_new(self):
        tmp = tempfile.TemporaryDirectory(prefix="tilvane-e2e-")
        self.addCleanup(tmp.cleanup)
        workdir = Path(tmp.name)
        source = workdir / "full.smp"
        old = map_bytes(*FULL_MAP)
        source.write_bytes(old)
        erased = FULL_MAP[200]
        new = map_bytes(*[(-1, -1) if cell == erased else cell for cell in FULL_MAP])
        folder = workdir / "maps"
        folder.mkdir()
        target = folder / "a.smp"

        # One save left to finish measures how long a save takes here.
        watch = self.one_run(workdir, source, target, None)
        created = [seen for seen, kind, name in watch if kind == "created"]
        replaced = [seen for seen, kind, name in watch if kind == "moved in" and name == "a.smp"]
        self.assertTrue(created and replaced, f"no temporary file and rename seen: {watch}")
        self.assertEqual(target.read_bytes(), new)
        self.assertEqual(leftovers(folder, "a.smp"), [])
        length = replaced[-1] - created[0]
        # From the temporary file's creation to twice the save's length, and
        # once well past its end.
        delays = [2 * length * i / (self.DELAYS - 2) for i in range(self.DELAYS - 1)] + [max(10 * length, 0.05)]

        outcomes = []
        for delay in delays:
            self.one_run(workdir, source, target, delay)
            content = target.read_bytes() if target.exists() else None
            outcome = ("missing" if content is None else
                       {old: "old", new: "new"}.get(content, f"{len(content)} other bytes"))
            outcomes.append((delay, outcome, leftovers(folder, "a.smp")))
        report = f"a save takes {length * 1000:.2f} ms; killed after " + "; ".join(
            f"{delay * 1000:.2f} ms: {outcome}, beside it {left}" for delay, outcome, left in outcomes)
        print(report, flush=True)
        self.assertEqual([o for _, o, _ in outcomes if o not in ("old", "new")], [], report)
        # What a kill may leave beside the map: its own temporary file.
        self.assertEqual([name for _, _, left in outcomes for name in left
                          if not re.fullmatch(r"a\.smp~[0-9a-f]{4}\.tmp", name)], [], report)
        # The sweep spans the save: some kills came before the rename, some after.
        self.assertEqual({"old", "new"}, {o for _, o, _ in outcomes}, report)

    def one_run(self, workdir, source, target, delay):
        """Starts the program, opens the full map, saves it to `target` with
        Save As, erases one tile and presses Ctrl+S; with a delay, kills the
        program that long after the save's first file appears. Returns what
        the watch saw."""
        for name in files_in(target.parent):
            (target.parent / name).unlink()
        p = Program(self.addCleanup, workdir).start()
        open_file(p, source)
        wait_caption(p, "Tilvane - full.smp")
        save_as(p, target)
        p.wait_file(target, source.read_bytes())
        wait_caption(p, "Tilvane - a.smp")
        p.click_cell(*FULL_MAP[200], "right")

        watch = FolderWatch(target.parent)
        seen = []

        def kill_on_create():
            events = watch.events(timeout=60)
            seen.extend(events)
            if events and delay is not None:
                start = events[0][0]
                while time.perf_counter() - start < delay:
                    pass
                os.kill(p.process.pid, signal.SIGKILL)
            while delay is None and (None, "moved in", target.name) not in [(None, k, n) for _, k, n in seen]:
                more = watch.events(timeout=20)
                if not more:
                    break
                seen.extend(more)

        killer = threading.Thread(target=kill_on_create)
        killer.start()
        try:
            p.key("ctrl+s")
        except AssertionError:
            if delay is None:
                raise  # a killed program may not have taken the keys' last step
        killer.join(timeout=90)
        watch.close()
        if delay is None:
            p.kill()
        else:
            p.wait_exit()
        return seen


class PollingReader(unittest.TestCase):
    def test_a_reader_polling_the_map_through_30_saves_never_finds_it_missing_or_partial(self):
        p = Program(self.addCleanup).start()
        target = p.workdir / "a.smp"
        with_tile, without = map_bytes((3, 4), (5, 6)), map_bytes((3, 4), (-1, -1))
        p.click_cell(3, 4)
        p.click_cell(5, 6)
        save_as(p, target)
        p.wait_file(target, with_tile)
        wait_caption(p, "Tilvane - a.smp")

        stop = threading.Event()
        reads = {"whole": 0, "missing": 0, "other": []}

        def poll():
            while not stop.is_set():
                try:
                    content = target.read_bytes()
                except FileNotFoundError:
                    reads["missing"] += 1
                    continue
                if content in (with_tile, without):
                    reads["whole"] += 1
                else:
                    reads["other"].append(content)

        reader = threading.Thread(target=poll)
        reader.start()
        try:
            for i in range(30):
                # Each save writes other bytes than the last.
                p.click_cell(5, 6, "left" if i % 2 else "right")
                p.key("ctrl+s")
                p.wait_file(target, with_tile if i % 2 else without)
        finally:
            stop.set()
            reader.join()
        self.assertGreater(reads["whole"], 1000, "the reader hardly ran")
        self.assertEqual((reads["missing"], reads["other"][:3]), (0, []), f"{reads['whole']} whole reads")
        self.assertEqual(files_in(p.workdir), ["a.smp"])


class SaveThroughALink(unittest.TestCase):
    def test_ctrl_s_on_a_link_saves_the_file_it_names_and_keeps_the_link(self):
        p, folder, link = saved_in_a_folder(self, "a.smp")
        # The map's file becomes a link to one in another folder.
        real = p.workdir / "real.smp"
        real.write_bytes(map_bytes((9, 9)))
        link.unlink()
        link.symlink_to("../real.smp")

        for cells in (((3, 4), (5, 6)), ((3, 4), (5, 6), (7, 8))):
            p.click_cell(*cells[-1])
            p.key("ctrl+s")
            p.wait_file(real, map_bytes(*cells))
            self.assertTrue(p.no_box())
            self.assertTrue(link.is_symlink(), "the link became a file")
            self.assertEqual(os.readlink(link), "../real.smp")
            self.assertEqual(files_in(folder), ["a.smp"])
            self.assertEqual(files_in(p.workdir), ["maps", "real.smp"])
            self.assertEqual(p.caption(), "Tilvane - a.smp")

    def test_a_link_that_leads_nowhere_fails_and_deletes_nothing(self):
        p, folder, loop = saved_in_a_folder(self, "loop.smp")
        loop.unlink()
        loop.symlink_to("loop.smp")

        p.click_cell(5, 6)
        p.key("ctrl+s")
        self.assertEqual(p.take_boxes(2), SAVE_FAILED)
        self.assertTrue(p.no_box())
        self.assertEqual(os.readlink(loop), "loop.smp")
        self.assertEqual(files_in(folder), ["loop.smp"])
        self.assertEqual(p.caption(), "Tilvane - loop.smp")


def folder_of_length(workdir, length):
    """A new folder under `workdir` whose Windows path is `length` characters."""
    base = to_windows_path(workdir)
    folder = Path(workdir) / ("f" * (length - len(base) - 1))
    folder.mkdir()
    assert len(to_windows_path(folder)) == length
    return folder


class LongPaths(unittest.TestCase):
    def test_save_as_into_a_long_folder_saves_or_fails_and_leaves_no_stray(self):
        p = Program(self.addCleanup).start()
        p.click_cell(3, 4)
        p.wait_tiles({(3, 4)})
        # "a.smp" and its temporary file "a.smp~XXXX.tmp" fit beside a folder
        # of 244 characters, "a~XXXX.tmp" beside one of 248 (259 in all);
        # beside longer ones not even that.
        for length, saves in ((244, True), (248, True), (249, False), (253, False)):
            with self.subTest(folder=length):
                folder = folder_of_length(p.workdir, length)
                save_as(p, folder / "a.smp", start=SAVE_AS)
                if saves:
                    p.wait_file(folder / "a.smp", map_bytes((3, 4)))
                    wait_caption(p, "Tilvane - a.smp")
                    self.assertTrue(p.no_box())
                    self.assertEqual(files_in(folder), ["a.smp"])
                else:
                    self.assertEqual(p.take_boxes(2), SAVE_FAILED)
                    self.assertTrue(p.no_box())
                    self.assertEqual(files_in(folder), [])

    def test_a_name_too_long_for_the_save_dialog_is_told_not_dropped(self):
        p = Program(self.addCleanup)
        # NOTE: Wine 10's own Save As dialog crashes inside comdlg32 when a
        # name of 260 characters or more is typed into it, whatever the size
        # of the buffer it is given (seen with 261 and 4096 bytes), as Wine
        # 8's does beyond about 266: there is no answer of the program's to
        # test. Windows hands the name back or says it does not fit.
        if wine_major(p.env) >= 10:
            self.skipTest("Wine 10's Save As dialog crashes on a name of 260 characters or more")
        p.start()
        p.click_cell(3, 4)
        p.wait_tiles({(3, 4)})
        base = to_windows_path(p.workdir)
        path = p.workdir / ("m" * (261 - len(base) - 1 - 4) + ".smp")
        self.assertEqual(len(to_windows_path(path)), 261)
        save_as(p, path, start=SAVE_AS)
        self.assertEqual(p.take_boxes(1), [("ERROR", "warning", "owned", "Error saving file")])
        self.assertTrue(p.no_box())
        self.assertEqual(p.caption(), "Tilvane - Untitled")
        # A cancelled dialog after it still says nothing.
        p.key("alt+f", "a")
        self.assertEqual(p.wait_dialog(), "Save As")
        p.dialog_cancel()
        self.assertTrue(p.no_box())
        self.assertEqual(files_in(p.workdir), [])
        p.wait_tiles({(3, 4)})


if __name__ == "__main__":
    unittest.main()
