"""Saves that cannot be written: each shows the save message, then the
command's, and leaves the old file byte for byte as it was, no temporary file
beside it, the caption as it was and Save still aimed at the same file."""
import contextlib
import os
import shutil
import stat
import subprocess
import time
import unittest

from harness import SAVE_FAILED, Program, files_in, map_bytes, save_as, wait_caption

FILE_ATTRIBUTE_READONLY = 0x1


def mount_small_disk(test, folder):
    """A 64 KiB tmpfs at `folder`, unmounted at clean-up. Call before the
    program starts, so the clean-up runs after the program has ended."""
    folder.mkdir()
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(folder)],
                            capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        raise unittest.SkipTest(f"cannot mount a tmpfs: {result.stderr.strip()}")

    def unmount():
        for _ in range(50):
            if subprocess.run(["umount", str(folder)], capture_output=True, timeout=30).returncode == 0:
                return
            time.sleep(0.1)
        subprocess.run(["umount", "-l", str(folder)], check=True, timeout=30)

    test.addCleanup(unmount)


def fill(folder):
    """Writes a filler file into `folder` until the disk is full."""
    filler = folder / "filler"
    with open(filler, "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"\0" * 4096)
        except OSError:
            pass
    free = shutil.disk_usage(folder).free
    if free != 0:
        raise AssertionError(f"{folder} still has {free} bytes free")
    return filler


class UnwritableTarget(unittest.TestCase):
    """For each way a target can refuse the write: save once, make it refuse,
    change the map, Ctrl+S; then let it accept again and Ctrl+S once more."""

    def test_a_save_that_cannot_be_written_leaves_the_old_file_alone(self):
        @contextlib.contextmanager
        def full_disk(p, folder, target):
            filler = fill(folder)
            yield
            filler.unlink()

        @contextlib.contextmanager
        def read_only(p, folder, target):
            os.chmod(target, 0o444)
            # Wine shows a file with no write bits as read-only.
            self.assertTrue(p.file_attributes(target) & FILE_ATTRIBUTE_READONLY)
            yield
            self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o444)
            os.chmod(target, 0o644)

        @contextlib.contextmanager
        def held_open(p, folder, target):
            with p.held_open(target):
                yield

        cases = {"full disk": full_disk, "read-only target": read_only,
                 "target held open by another program": held_open}
        for name, refusing in cases.items():
            with self.subTest(name):
                p = Program(self.addCleanup)
                folder = p.workdir / "maps"
                if refusing is full_disk:
                    mount_small_disk(self, folder)
                else:
                    folder.mkdir()
                try:
                    self.check_refused_save(p.start(), folder, refusing)
                finally:
                    # The next case's program must be the only one up.
                    p.kill()

    def check_refused_save(self, p, folder, refusing):
        target = folder / "a.smp"
        p.click_cell(3, 4)
        p.click_cell(5, 6)
        save_as(p, target)
        wait_caption(p, "Tilvane - a.smp")
        old = map_bytes((3, 4), (5, 6))
        p.wait_file(target, old)
        p.click_cell(7, 8)
        p.wait_tiles({(3, 4), (5, 6), (7, 8)})

        with refusing(p, folder, target):
            before = files_in(folder)
            p.key("ctrl+s")
            self.assertEqual(p.take_boxes(2), SAVE_FAILED)
            self.assertTrue(p.no_box())
            self.assertEqual(target.read_bytes(), old)
            self.assertEqual(files_in(folder), before)
            self.assertEqual(p.caption(), "Tilvane - a.smp")

        p.key("ctrl+s")
        p.wait_file(target, map_bytes((3, 4), (5, 6), (7, 8)))
        self.assertTrue(p.no_dialog())
        self.assertEqual(files_in(folder), ["a.smp"])

    def test_failed_save_as_keeps_the_file_save_writes(self):
        p = Program(self.addCleanup).start()
        target = p.workdir / "a.smp"
        locked = p.workdir / "locked.smp"
        locked.write_bytes(map_bytes((9, 9)))
        os.chmod(locked, 0o444)
        p.click_cell(3, 4)
        save_as(p, target)
        wait_caption(p, "Tilvane - a.smp")
        p.click_cell(5, 6)
        p.wait_tiles({(3, 4), (5, 6)})

        save_as(p, locked, start=lambda p: p.key("alt+f", "a"))
        p.wait_box()
        p.box_button("yes")  # replace it
        self.assertEqual(p.take_boxes(2), SAVE_FAILED)
        self.assertEqual(locked.read_bytes(), map_bytes((9, 9)))
        self.assertEqual(p.caption(), "Tilvane - a.smp")
        p.key("ctrl+s")
        p.wait_file(target, map_bytes((3, 4), (5, 6)))
        self.assertTrue(p.no_dialog())
        self.assertEqual(files_in(p.workdir), ["a.smp", "locked.smp"])


class VanishedFolder(unittest.TestCase):
    def test_save_into_a_folder_that_has_gone_fails(self):
        p = Program(self.addCleanup).start()
        folder = p.workdir / "maps"
        folder.mkdir()
        p.click_cell(3, 4)
        save_as(p, folder / "a.smp")
        wait_caption(p, "Tilvane - a.smp")
        p.wait_file(folder / "a.smp", map_bytes((3, 4)))
        shutil.rmtree(folder)

        p.click_cell(5, 6)
        p.wait_tiles({(3, 4), (5, 6)})
        p.key("ctrl+s")
        self.assertEqual(p.take_boxes(2), SAVE_FAILED)
        self.assertTrue(p.no_box())
        self.assertEqual(p.caption(), "Tilvane - a.smp")
        self.assertFalse(folder.exists())
        self.assertEqual(files_in(p.workdir), [])
        # Save still aims there: once the folder is back, it writes.
        folder.mkdir()
        p.key("ctrl+s")
        p.wait_file(folder / "a.smp", map_bytes((3, 4), (5, 6)))
        self.assertTrue(p.no_dialog())


if __name__ == "__main__":
    unittest.main()
