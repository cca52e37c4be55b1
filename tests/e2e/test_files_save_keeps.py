"""What a save keeps and what it writes, watched from outside the program:
only the file the user named is written (a name outside the code page is
refused, not swapped for a near one), a link whose file is missing is saved
through, the old file's permissions and attributes stay, the map is on the
disk when the save returns, and a file already at a temporary name is left
alone."""
import os
import re
import select
import stat
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from harness import (LOAD_FAILED, SAVE_FAILED, FolderWatch, Program, expect_dialog, files_in, limit, map_bytes,
                     saved_in_a_folder, to_windows_path)

SAVE_AS = lambda p: p.key("alt+f", "a")  # noqa: E731 (the menu's Save As, whatever Save would do)
FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM = 0x2, 0x4
# The program's own words before the command's, for a name it cannot use.
NAME_REFUSED = ("ERROR", "warning", "unowned",
                "The file name holds characters outside this system's code page; Tilvane cannot use it.")


def type_unicode_name(p, path):
    """Confirms `path` in the dialog up now, typed as Unicode text."""
    name = to_windows_path(path) if os.path.isabs(str(path)) else str(path)
    p.dialog_file_unicode(name)


class NamesOutsideTheCodePage(unittest.TestCase):
    """The dialogs hand back a name only as it was typed: one the system's
    code page cannot hold is refused, never read as the near name of
    another file, which must stay byte for byte as it was."""

    def test_save_as_a_name_with_a_near_file_refuses_it_and_writes_nothing(self):
        p = Program(self.addCleanup).start()
        p.click_cell(3, 4)
        p.wait_tiles({(3, 4)})
        for typed, near in (("mapa_\u010d.smp", "mapa_c.smp"), ("\u0100bc.smp", "Abc.smp")):
            with self.subTest(typed=typed):
                other = map_bytes((9, 9))
                (p.workdir / near).write_bytes(other)
                SAVE_AS(p)
                expect_dialog(p, "Save As")
                type_unicode_name(p, p.workdir / typed)
                self.assertEqual(p.take_boxes(2), [NAME_REFUSED, SAVE_FAILED[1]])
                self.assertTrue(p.no_box())
                self.assertEqual((p.workdir / near).read_bytes(), other)
                self.assertEqual(files_in(p.workdir), [near])
                self.assertEqual(p.caption(), "Tilvane - Untitled")
                (p.workdir / near).unlink()
        # A name the code page holds (cp1252 has "é") is saved as typed.
        SAVE_AS(p)
        expect_dialog(p, "Save As")
        type_unicode_name(p, p.workdir / "caf\u00e9.smp")
        p.wait_file(p.workdir / "caf\u00e9.smp", map_bytes((3, 4)))
        self.assertTrue(p.no_box())
        self.assertEqual(files_in(p.workdir), ["caf\u00e9.smp"])

    def test_open_of_a_name_with_a_near_file_refuses_it_and_keeps_the_map(self):
        p = Program(self.addCleanup).start()
        (p.workdir / "mapa_c.smp").write_bytes(map_bytes((9, 9)))
        (p.workdir / "mapa_\u010d.smp").write_bytes(map_bytes((8, 8)))
        p.click_cell(3, 4)
        p.wait_tiles({(3, 4)})
        p.key("ctrl+o")
        expect_dialog(p, "Open")
        type_unicode_name(p, p.workdir / "mapa_\u010d.smp")
        self.assertEqual(p.take_boxes(2), [NAME_REFUSED, LOAD_FAILED[1]])
        self.assertTrue(p.no_box())
        p.wait_tiles({(3, 4)})
        self.assertEqual(p.caption(), "Tilvane - Untitled")
        # The map is unsaved still: Ctrl+S asks for a name.
        p.key("ctrl+s")
        expect_dialog(p, "Save As")
        p.dialog_cancel()


def japanese_locale(test):
    """A folder holding the ja_JP.UTF-8 locale, made for this test, so that
    Wine runs a program started with LOCPATH and LANG set to it in code page
    932; the test is skipped where the locale cannot be made."""
    folder = Path(tempfile.mkdtemp(prefix="tilvane-locale-"))
    test.addCleanup(subprocess.run, ["rm", "-rf", str(folder)], check=True, timeout=30)
    try:
        result = subprocess.run(["localedef", "-i", "ja_JP", "-f", "UTF-8", str(folder / "ja_JP.UTF-8")],
                                capture_output=True, text=True, timeout=120)
    except FileNotFoundError:
        raise unittest.SkipTest("no localedef") from None
    if result.returncode not in (0, 1) or not (folder / "ja_JP.UTF-8").exists():
        raise unittest.SkipTest(f"cannot make the ja_JP.UTF-8 locale: {result.stderr.strip()}")
    return {"LOCPATH": str(folder), "LANG": "ja_JP.UTF-8", "LC_ALL": "ja_JP.UTF-8"}


class DoubleByteCodePage(unittest.TestCase):
    """Under code page 932 a character's second byte may be 0x5C, the
    backslash: "\u8868" is 95 5C. A name ending in one is still a name, not
    a folder."""

    def test_a_name_whose_last_byte_is_a_backslash_saves_and_opens(self):
        p = Program(self.addCleanup)
        p.env.update(japanese_locale(self))
        p.start()
        p.click_cell(3, 4)
        p.wait_tiles({(3, 4)})
        # The dialogs' titles are Japanese now.
        SAVE_AS(p)
        p.wait_dialog()
        target = p.workdir / "a.\u8868"
        type_unicode_name(p, target)
        p.wait_file(target, map_bytes((3, 4)))
        self.assertTrue(p.no_box())
        self.assertEqual(files_in(p.workdir), ["a.\u8868"])
        # Ctrl+S writes there again, through its temporary file.
        p.click_cell(5, 6)
        p.key("ctrl+s")
        p.wait_file(target, map_bytes((3, 4), (5, 6)))
        self.assertTrue(p.no_box())
        self.assertEqual(files_in(p.workdir), ["a.\u8868"])
        p.key("ctrl+n")
        p.wait_tiles(set())
        p.key("ctrl+o")
        p.wait_dialog()
        type_unicode_name(p, target)
        p.wait_tiles({(3, 4), (5, 6)})
        self.assertTrue(p.no_box())


    def test_a_name_longer_than_the_paths_hold_is_told_too_long(self):
        # 116 "\u8868" are 232 bytes in code page 932: with the folder, past
        # the 259 a path holds, though the dialog's wide text is short.
        p = Program(self.addCleanup)
        p.env.update(japanese_locale(self))
        p.start()
        p.click_cell(3, 4)
        p.wait_tiles({(3, 4)})
        SAVE_AS(p)
        p.wait_dialog()
        type_unicode_name(p, p.workdir / ("\u8868" * 116 + ".smp"))
        self.assertEqual(p.take_boxes(2), [("ERROR", "warning", "unowned", "The file name is too long"),
                                           SAVE_FAILED[1]])
        self.assertTrue(p.no_box())
        self.assertEqual(files_in(p.workdir), [])


class CommonDialogsLoadedOnce(unittest.TestCase):
    def test_comdlg32_is_loaded_at_the_first_dialog_and_kept(self):
        p = Program(self.addCleanup).start()
        loads = lambda: p.module_loads("comdlg32.dll")  # noqa: E731
        self.assertEqual(loads(), 0, "comdlg32 was loaded before any dialog")
        seen = []
        for keys, title in ((("ctrl+o",), "Open"), (("alt+f", "a"), "Save As"), (("ctrl+o",), "Open")):
            p.key(*keys)
            expect_dialog(p, title)
            p.dialog_cancel()
            seen.append(loads())
        self.assertTrue(seen[0] >= 1 and seen == [seen[0]] * 3, f"loads held after each dialog: {seen}")


class DanglingLink(unittest.TestCase):
    """Ctrl+S on a link whose file is missing: saved through when the
    link's folder is there, refused with nothing changed when it is not.
    (The dialogs resolve links when the file is chosen, so the link is made
    after the choice.)"""

    def test_a_link_to_a_missing_file_is_saved_through_or_refused(self):
        for name, folder_there in (("folder there", True), ("folder missing", False)):
            with self.subTest(name):
                p, folder, link = saved_in_a_folder(self)
                if folder_there:
                    (p.workdir / "real").mkdir()
                link.unlink()
                link.symlink_to("../real/b.smp")
                p.click_cell(5, 6)
                p.key("ctrl+s")
                real = p.workdir / "real" / "b.smp"
                if folder_there:
                    p.wait_file(real, map_bytes((3, 4), (5, 6)))
                    self.assertTrue(p.no_box())
                    self.assertEqual(files_in(p.workdir / "real"), ["b.smp"])
                else:
                    self.assertEqual(p.take_boxes(2), SAVE_FAILED)
                    self.assertTrue(p.no_box())
                    self.assertFalse((p.workdir / "real").exists())
                self.assertTrue(link.is_symlink(), "the link became a file")
                self.assertEqual(os.readlink(link), "../real/b.smp")
                self.assertEqual(files_in(folder), ["a.smp"])
                self.assertEqual(p.caption(), "Tilvane - a.smp")


class WhatTheOldFileKeeps(unittest.TestCase):
    def test_a_save_keeps_who_may_read_the_file(self):
        """Wine makes a file's security from its Unix mode and back, with no
        group of its own: the owner's rights stand for the group's too. What
        the save must keep is what the Windows side can carry: other users'
        access exactly, the owner's reading and writing, a group's reading
        where there was one, and a plain map's mode as it was (each mode
        under either umask: test_files_save_security)."""
        p, folder, target = saved_in_a_folder(self)
        cells = [(3, 4)]
        for mode in (0o600, 0o640, 0o604, 0o664, 0o644):
            with self.subTest(mode=oct(mode)):
                os.chmod(target, mode)
                cells.append((len(cells) + 1, 10))
                p.click_cell(*cells[-1])
                p.key("ctrl+s")
                p.wait_file(target, map_bytes(*cells))
                kept = stat.S_IMODE(os.stat(target).st_mode)
                seen = f"{oct(mode)} became {oct(kept)}"
                self.assertEqual(kept & 0o007, mode & 0o007, seen)
                self.assertEqual(kept & 0o600, 0o600, seen)
                self.assertEqual(kept & mode & 0o040, mode & 0o040, seen)
                if mode == 0o644:
                    self.assertEqual(kept, mode, seen)
                self.assertEqual(files_in(folder), ["a.smp"])

    def test_a_save_keeps_the_hidden_and_system_attributes(self):
        p, folder, target = saved_in_a_folder(self)
        kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM
        p.set_attributes(target, kept)
        self.assertEqual(p.file_attributes(target) & kept, kept)
        p.click_cell(5, 6)
        p.key("ctrl+s")
        p.wait_file(target, map_bytes((3, 4), (5, 6)))
        self.assertEqual(p.file_attributes(target) & kept, kept)


class TemporaryNames(unittest.TestCase):
    def test_a_file_at_the_temporary_name_is_left_alone_and_the_next_name_is_used(self):
        p, folder, target = saved_in_a_folder(self)
        leftover = folder / "a.smp~0000.tmp"
        content = b"someone else's bytes\r\n"
        leftover.write_bytes(content)
        for cells in (((3, 4), (5, 6)), ((3, 4), (5, 6), (7, 8))):
            p.click_cell(*cells[-1])
            p.key("ctrl+s")
            p.wait_file(target, map_bytes(*cells))
            self.assertTrue(leftover.exists(), "the file at the temporary name was taken for the save")
            self.assertEqual(leftover.read_bytes(), content)
            self.assertEqual(files_in(folder), ["a.smp", "a.smp~0000.tmp"])

    def test_every_save_tries_the_first_temporary_name_first(self):
        p, folder, target = saved_in_a_folder(self)
        cells = [(3, 4)]
        for _ in range(3):
            cells.append((len(cells) + 1, 12))
            p.click_cell(*cells[-1])
            watch = FolderWatch(folder)
            try:
                p.key("ctrl+s")
                p.wait_file(target, map_bytes(*cells))
                self.assertEqual(watch.created_names(), ["a.smp~0000.tmp"])
            finally:
                watch.close()


class AppendOnlyFolder(unittest.TestCase):
    """A folder where files may be made but not removed or renamed
    (chattr +a): every save fails and the old map stays; a read-only map is
    refused before a temporary file is made, a writable one leaves its
    temporary file, which cannot be removed."""

    def test_a_save_into_an_append_only_folder_fails_and_strands_only_what_it_must(self):
        p, folder, target = saved_in_a_folder(self)
        result = subprocess.run(["chattr", "+a", str(folder)], capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            self.skipTest(f"cannot make an append-only folder: {result.stderr.strip()}")
        self.addCleanup(subprocess.run, ["chattr", "-a", str(folder)], check=True, timeout=30)
        old = target.read_bytes()
        for name, mode, left in (("read-only map", 0o444, []), ("writable map", 0o644, ["a.smp~0000.tmp"])):
            with self.subTest(name):
                os.chmod(target, mode)
                p.click_cell(5, 6, "left" if mode == 0o444 else "right")
                p.key("ctrl+s")
                self.assertEqual(p.take_boxes(2), SAVE_FAILED)
                self.assertTrue(p.no_box())
                self.assertEqual(target.read_bytes(), old)
                self.assertEqual(files_in(folder), ["a.smp", *left])


def wineserver_pid(env):
    """The pid of the session's wineserver, the one serving env's prefix."""
    prefix = os.path.realpath(env["WINEPREFIX"])
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            # Debian names it wineserver32 or wineserver64.
            if not os.path.basename(os.readlink(f"/proc/{pid}/exe")).startswith("wineserver"):
                continue
            environ = Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
        except OSError:
            continue
        for entry in environ:
            if entry.startswith(b"WINEPREFIX=") and os.path.realpath(entry[11:].decode()) == prefix:
                return int(pid)
    raise AssertionError(f"no wineserver for {prefix}")


class Traced:
    """strace -f attached to a process for the length of the block, each
    call with its wall-clock time and the paths of its descriptors."""

    def __init__(self, pid, out):
        self.pid, self.out = pid, out

    def __enter__(self):
        threads = len(os.listdir(f"/proc/{self.pid}/task"))
        self.process = subprocess.Popen(["strace", "-f", "-ttt", "-y", "-s", "300", "-o", str(self.out),
                                         "-e", "trace=openat,fsync,fdatasync,rename,renameat,renameat2",
                                         "-p", str(self.pid)], stderr=subprocess.PIPE, text=True)
        # With -f -p strace joins every thread of the process and says so
        # once: "Process N attached with K threads", or "Process N attached"
        # for a process of one thread.
        attached, said = 0, []
        deadline = time.monotonic() + limit("process")
        while attached < threads and time.monotonic() < deadline:
            if not select.select([self.process.stderr], [], [], 1)[0]:
                continue
            line = self.process.stderr.readline()
            if not line:
                break
            said.append(line.strip())
            m = re.search(r"Process \d+ attached(?: with (\d+) threads)?$", line.rstrip())
            if m:
                attached += int(m.group(1) or 1)
        if attached < threads:
            self.process.kill()
            if any("Operation not permitted" in line for line in said):
                raise unittest.SkipTest(f"strace may not attach to {self.pid} here: {said}")
            raise AssertionError(f"strace did not attach to all {threads} threads of {self.pid}: {said}")
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(timeout=30)
        self.process.stderr.close()
        return False

    def calls(self):
        """(time, call, the rest of the line) of each finished call."""
        found = []
        for line in self.out.read_text(errors="replace").splitlines():
            m = re.match(r"\d+\s+(\d+\.\d+)\s+(\w+)\((.*)$", line)
            if m and "<unfinished" not in line:
                found.append((float(m.group(1)), m.group(2), m.group(3)))
        return found


def may_trace():
    """Whether strace may attach to this user's other processes."""
    scope = Path("/proc/sys/kernel/yama/ptrace_scope")
    return os.geteuid() == 0 or not scope.exists() or scope.read_text().strip() == "0"


@unittest.skipUnless(may_trace(), "strace needs to attach to the program and its wineserver")
class OnTheDisk(unittest.TestCase):
    """Traced from outside (the program and the wineserver, which does the
    rename under Wine): the temporary file is fsynced before the rename,
    and the folder after it, so the saved map survives a power cut."""

    def test_the_temporary_file_is_synced_before_the_rename_and_the_folder_after(self):
        p, folder, target = saved_in_a_folder(self)
        traces = Path(tempfile.mkdtemp(prefix="tilvane-trace-"))
        self.addCleanup(lambda: [f.unlink() for f in traces.iterdir()] and traces.rmdir())
        p.click_cell(5, 6)
        p.wait_tiles({(3, 4), (5, 6)})
        with Traced(p.process.pid, traces / "program") as program, \
                Traced(wineserver_pid(p.env), traces / "server") as server:
            p.key("ctrl+s")
            p.wait_file(target, map_bytes((3, 4), (5, 6)))
            self.assertTrue(p.no_box())
        calls = sorted(program.calls() + server.calls())
        temp = re.escape(str(folder / "a.smp~")) + r"[0-9a-f]{4}\.tmp"
        renames = [t for t, name, rest in calls if name.startswith("rename") and re.search(temp, rest)
                   and re.search(re.escape(str(target)) + r'"', rest)]
        temp_synced = [t for t, name, rest in calls if name in ("fsync", "fdatasync") and re.match(r"\d+<" + temp + ">", rest)]
        folder_synced = [t for t, name, rest in calls if name in ("fsync", "fdatasync")
                         and re.match(r"\d+<" + re.escape(str(folder)) + ">", rest)]
        seen = "\n".join(f"{t:.6f} {name}({rest}" for t, name, rest in calls if str(folder) in rest)
        self.assertEqual(len(renames), 1, seen)
        self.assertTrue([t for t in temp_synced if t < renames[0]], "the temporary file was not synced "
                        "before the rename:\n" + seen)
        self.assertTrue([t for t in folder_synced if t > renames[0]], "the folder was not synced after the "
                        "rename:\n" + seen)


if __name__ == "__main__":
    unittest.main()
