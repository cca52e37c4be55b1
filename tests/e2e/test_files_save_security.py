"""What a save shows other users and what it leaves, watched from outside
the program: no file it makes can be read by a user the map denies, a new
name appears only holding the whole map, and a map comes out of a save with
the modes the README tells, never executable."""
import grp
import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from harness import (SAVE_FAILED, FolderWatch, Program, expect_dialog, files_in, map_bytes, save_as, saved_in_a_folder,
                     to_windows_path, wait_caption)

SAVE_AS = lambda p: p.key("alt+f", "a")  # noqa: E731 (the menu's Save As, whatever Save would do)

# Run as the other user: watches one folder and opens each file as soon as
# it is named in it (made, or moved in), keeping what it could read. Says
# "ready" once the watch is set; ends at its standard input's end, printing
# one line per name: "seen NAME" and, where it could open it, "read NAME".
WATCHER = r"""
import ctypes, os, select, struct, sys
libc = ctypes.CDLL("libc.so.6", use_errno=True)
fd = libc.inotify_init1(os.O_NONBLOCK)
folder = sys.argv[1]
if fd < 0 or libc.inotify_add_watch(fd, folder.encode(), 0x100 | 0x80) < 0:
    sys.exit("no inotify on " + folder)
print("ready", flush=True)
seen, read = [], []
while True:
    ready = select.select([fd, sys.stdin], [], [])[0]
    if fd in ready:
        data = b""
        while True:
            try:
                data += os.read(fd, 65536)
            except BlockingIOError:
                break
        while data:
            _, _, _, length = struct.unpack_from("iIII", data)
            name = data[16:16 + length].rstrip(b"\0").decode()
            data = data[16 + length:]
            seen.append(name)
            try:
                with open(os.path.join(folder, name), "rb") as f:
                    f.read()
                read.append(name)
            except OSError:
                pass
    if sys.stdin in ready and not sys.stdin.readline():
        break
for name in seen:
    print("seen", name)
for name in read:
    print("read", name)
"""


class OtherUserWatching:
    """The watcher above, run as `nobody` on `folder` for the length of the
    block; afterwards `seen` and `read` hold what it saw and could read."""

    def __init__(self, test, folder):
        self.test, self.folder = test, folder

    def __enter__(self):
        if os.geteuid() != 0:
            raise unittest.SkipTest("only root can run the watcher as another user")
        self.process = subprocess.Popen(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                         sys.executable, "-c", WATCHER, str(self.folder)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        line = self.process.stdout.readline().strip()
        if line != "ready":
            self.process.kill()
            raise AssertionError(f"the watcher did not start: {line!r} {self.process.stderr.read()!r}")
        return self

    def __exit__(self, *exc):
        out, err = self.process.communicate("", timeout=30)
        lines = [line.split(" ", 1) for line in out.splitlines()]
        self.seen = [name for kind, name in lines if kind == "seen"]
        self.read = [name for kind, name in lines if kind == "read"]
        self.error = err
        return False


def open_to_others(p, folder):
    """The program's folder and `folder` made passable for other users (a
    folder from mkdtemp is 0700)."""
    for each in (p.workdir, folder):
        os.chmod(each, 0o755)


class NothingForOtherUsers(unittest.TestCase):
    def test_another_user_reads_no_file_a_save_of_a_private_map_makes(self):
        p, folder, target = saved_in_a_folder(self)
        open_to_others(p, folder)
        os.chmod(target, 0o600)
        cells = [(3, 4)]
        with OtherUserWatching(self, folder) as watcher:
            for _ in range(3):
                cells.append((len(cells) + 2, 7))
                p.click_cell(*cells[-1])
                p.key("ctrl+s")
                p.wait_file(target, map_bytes(*cells))
            # The last names made have reached the watcher.
            time.sleep(0.5)
        self.assertTrue(watcher.seen, f"the watcher saw no file made: {watcher.error}")
        self.assertEqual(watcher.read, [], f"another user read these while the map is 0600 (saw {watcher.seen})")
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode) & 0o007, 0)


class NewNames(unittest.TestCase):
    """A Save As to a name that is free: the name, from its first instant,
    holds the whole map; nothing is made there first and deleted."""

    def test_a_new_name_is_never_written_or_deleted_after_it_appears(self):
        p, folder, _ = saved_in_a_folder(self)
        p.click_cell(5, 6)
        p.wait_tiles({(3, 4), (5, 6)})
        new = folder / "new.smp"
        SAVE_AS(p)
        expect_dialog(p, "Save As")
        watch = FolderWatch(folder, everything=True)
        try:
            p.dialog_file(new)
            p.wait_file(new, map_bytes((3, 4), (5, 6)))
            wait_caption(p, "Tilvane - new.smp")
            events = watch.events_until_quiet()
        finally:
            watch.close()
        at_name = [kind for kind, name in events if name == "new.smp"]
        self.assertEqual(at_name[:1], ["moved in" if "moved in" in at_name else "created"], events)
        self.assertNotIn("deleted", at_name, events)
        self.assertNotIn("written", at_name, events)
        self.assertEqual(files_in(folder), ["a.smp", "new.smp"])

    def test_a_save_killed_at_any_of_its_steps_leaves_no_empty_file_at_the_name(self):
        # Each step is one event in the folder; the program is killed as the
        # k-th one is seen, for every k of a whole save.
        whole = map_bytes((3, 4), (5, 6))
        k = 0
        while True:
            k += 1
            with self.subTest(killed_at=k):
                p, folder, _ = saved_in_a_folder(self)
                p.click_cell(5, 6)
                p.wait_tiles({(3, 4), (5, 6)})
                SAVE_AS(p)
                expect_dialog(p, "Save As")
                watch = FolderWatch(folder, everything=True)
                try:
                    p.dialog_file(folder / "new.smp")
                    seen = []
                    while len(seen) < k:
                        events = watch.events(timeout=5)
                        if not events:
                            break
                        seen += [(kind, name) for _, kind, name in events]
                    p.kill()
                finally:
                    watch.close()
                new = folder / "new.smp"
                if new.exists():
                    self.assertEqual(new.read_bytes(), whole, f"killed after {seen}")
                if len(seen) < k:
                    return

    def test_a_link_to_a_missing_file_stays_a_link_and_no_empty_file_stays(self):
        p, folder, link = saved_in_a_folder(self)
        real = p.workdir / "real"
        real.mkdir()
        link.unlink()
        link.symlink_to("../real/b.smp")
        for cells in (((3, 4), (5, 6)), ((3, 4), (5, 6), (7, 8))):
            p.click_cell(*cells[-1])
            p.key("ctrl+s")
            p.wait_file(real / "b.smp", map_bytes(*cells))
            self.assertTrue(p.no_box())
            self.assertTrue(link.is_symlink(), "the link became a file")
            self.assertEqual(files_in(real), ["b.smp"])
            self.assertEqual(files_in(folder), ["a.smp"])
            # Once saved the link leads to a file: the next save replaces it.
            (real / "b.smp").unlink()


# What Wine makes of a map's mode through a save, under the umask 022 and
# 002 of the wineserver, which makes the files: the README's table.
MODES = {
    0o600: (0o640, 0o660),
    0o640: (0o640, 0o660),
    0o660: (0o640, 0o660),
    0o700: (0o640, 0o660),
    0o644: (0o644, 0o664),
    0o664: (0o644, 0o664),
    0o604: (0o644, 0o664),
    0o666: (0o666, 0o666),
}


class Modes(unittest.TestCase):
    def test_a_save_keeps_other_users_and_the_owner_exactly_and_gives_no_execute_bit(self):
        for column, umask in enumerate((0o022, 0o002)):
            with self.subTest(umask=f"{umask:03o}"):
                p = Program(self.addCleanup)
                own_prefix(self, p, umask=umask)
                p.start()
                target = p.workdir / "a.smp"
                cells = [(3, 4)]
                p.click_cell(*cells[0])
                save_as(p, target)
                p.wait_file(target, map_bytes(*cells))
                wait_caption(p, "Tilvane - a.smp")
                for mode, expected in MODES.items():
                    with self.subTest(umask=f"{umask:03o}", mode=oct(mode)):
                        os.chmod(target, mode)
                        cells.append((len(cells) + 1, 10))
                        p.click_cell(*cells[-1])
                        p.key("ctrl+s")
                        p.wait_file(target, map_bytes(*cells))
                        kept = stat.S_IMODE(os.stat(target).st_mode)
                        seen = f"{oct(mode)} became {oct(kept)}"
                        self.assertEqual(kept & 0o111, 0, seen)
                        self.assertEqual(kept & 0o007, mode & 0o006, seen)
                        self.assertEqual(kept & 0o700, 0o600, seen)
                        self.assertEqual(kept, expected[column], seen)
                        self.assertEqual(files_in(p.workdir), ["a.smp"])
                p.kill()


class ExactNames(unittest.TestCase):
    """The name a save renames onto is the file's own: never a near name in
    the code page, never a name Windows would take for another file."""

    def test_a_link_whose_file_has_a_name_outside_the_code_page_is_refused(self):
        # mapa_c.smp is a second name of the very file the link names, so
        # only the name tells the two apart.
        p, folder, link = saved_in_a_folder(self)
        real, near = folder / "mapa_\u010d.smp", folder / "mapa_c.smp"
        real.write_bytes(map_bytes((9, 9)))
        os.link(real, near)
        link.unlink()
        link.symlink_to(real.name)
        p.click_cell(5, 6)
        p.key("ctrl+s")
        self.assertEqual(p.take_boxes(2), SAVE_FAILED)
        self.assertTrue(p.no_box())
        self.assertEqual(real.read_bytes(), map_bytes((9, 9)))
        self.assertEqual(os.stat(real).st_ino, os.stat(near).st_ino, "mapa_c.smp is a file of its own now")
        self.assertEqual(files_in(folder), ["a.smp", "mapa_c.smp", "mapa_\u010d.smp"])

    def test_a_link_to_a_missing_name_that_differs_only_in_case_from_a_file_is_refused(self):
        p, folder, link = saved_in_a_folder(self)
        other = folder / "b.smp"
        other.write_bytes(map_bytes((9, 9)))
        link.unlink()
        link.symlink_to("B.smp")
        p.click_cell(5, 6)
        p.key("ctrl+s")
        self.assertEqual(p.take_boxes(2), SAVE_FAILED)
        self.assertTrue(p.no_box())
        self.assertEqual(other.read_bytes(), map_bytes((9, 9)))
        self.assertTrue(link.is_symlink())
        self.assertEqual(files_in(folder), ["a.smp", "b.smp"])

    def test_a_name_that_nearly_fills_the_file_systems_limit_saves_saves_again_and_opens(self):
        # 124 "\u00e9" and ".smp": 252 bytes in UTF-8, 128 in code page 1252.
        p = Program(self.addCleanup).start()
        target = p.workdir / ("\u00e9" * 124 + ".smp")
        self.assertEqual(len(target.name.encode()), 252)

        def type_name():
            p.dialog_file_unicode(to_windows_path(target))

        p.click_cell(3, 4)
        SAVE_AS(p)
        expect_dialog(p, "Save As")
        type_name()
        p.wait_file(target, map_bytes((3, 4)))
        self.assertTrue(p.no_box())
        p.click_cell(5, 6)
        p.key("ctrl+s")
        p.wait_file(target, map_bytes((3, 4), (5, 6)))
        self.assertTrue(p.no_box())
        self.assertEqual(files_in(p.workdir), [target.name])
        p.key("ctrl+n")
        p.wait_tiles(set())
        p.key("ctrl+o")
        expect_dialog(p, "Open")
        type_name()
        p.wait_tiles({(3, 4), (5, 6)})
        self.assertTrue(p.no_box())


def own_prefix(test, p, user=None, umask=None):
    """Makes `p` a run of the program in a copy of the session's prefix with
    a wineserver of its own (which makes the program's files), stopped at
    the end: as `user` where one is named ("nobody": the copy is made that
    user's, as Wine takes a prefix only from its owner), under `umask`
    where one is given."""
    scratch = Path(tempfile.mkdtemp(prefix="tilvane-prefix-"))
    test.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
    prefix, home = scratch / "prefix", scratch / "home"
    subprocess.run(["cp", "-a", p.env["WINEPREFIX"], str(prefix)], check=True, timeout=300)
    # NOTE: Debian's wineserver keeps the name of its folder under /tmp in
    # the prefix; the copy gets one of its own.
    (prefix / "wineserver").unlink(missing_ok=True)
    p.env["WINEPREFIX"] = str(prefix)
    if umask is not None:
        p.wine = ["sh", "-c", f'umask {umask:03o} && exec "$@"', "umask", *p.wine]
    if user is not None:
        if os.geteuid() != 0:
            raise unittest.SkipTest("only root can run the program as another user")
        # Wine takes a user's profile folder from the Unix user's name;
        # without one the file dialogs have no folder to start in.
        users = prefix / "drive_c" / "users"
        subprocess.run(["cp", "-a", str(users / "root"), str(users / user)], check=True, timeout=60)
        home.mkdir()
        subprocess.run(["chown", "-R", f"{user}:", str(prefix), str(home)], check=True, timeout=300)
        os.chmod(scratch, 0o755)
        p.env.update({"HOME": str(home), "USER": user, "LOGNAME": user})
        p.wine = ["setpriv", f"--reuid={user}", f"--regid={user_group(user)}", "--clear-groups", *p.wine]
    server = [*p.wine[:-1], "wineserver"]
    # Started first, so that the program and its driver do not both make the
    # server's files, which the one second would then not be let open.
    subprocess.run([*server, "-p"], env=p.env, check=True, timeout=60)
    test.addCleanup(subprocess.run, [*server, "-k"], env=p.env, timeout=60)


def user_group(user):
    return grp.getgrgid(pwd.getpwnam(user).pw_gid).gr_name


class AnotherUsersMap(unittest.TestCase):
    def test_a_map_the_user_may_only_read_is_refused_though_the_folder_is_writable(self):
        p = Program(self.addCleanup)
        own_prefix(self, p, user="nobody")
        # The program's folder: anyone may make and rename files there.
        os.chmod(p.workdir, 0o777)
        p.start()
        target = p.workdir / "root.smp"
        p.click_cell(3, 4)
        save_as(p, target)
        p.wait_file(target, map_bytes((3, 4)))
        wait_caption(p, "Tilvane - root.smp")
        # The name is root's map now, which nobody may read but not write.
        old = map_bytes((9, 9))
        target.unlink()
        target.write_bytes(old)
        os.chmod(target, 0o644)
        p.click_cell(5, 6)
        p.key("ctrl+s")
        self.assertEqual(p.take_boxes(2), SAVE_FAILED)
        self.assertTrue(p.no_box())
        self.assertEqual(target.read_bytes(), old)
        self.assertEqual(os.stat(target).st_uid, 0, "root's map is no longer root's")
        self.assertEqual(files_in(p.workdir), ["root.smp"])

if __name__ == "__main__":
    unittest.main()
