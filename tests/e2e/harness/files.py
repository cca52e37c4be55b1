"""Files: Windows paths of Unix ones, map files as the program writes them,
the open and save steps as a user takes them, and facts the tests read from
the source tree."""
import ctypes
import os
import select
import struct
import time
from pathlib import Path

from .png_board import map_text

SOURCE = Path(__file__).resolve().parents[3]

LOAD_FAILED = [("ERROR", "warning", "unowned", "Could`t load file."),
               ("ERROR", "warning", "owned", "Error opening file")]
SAVE_FAILED = [("ERROR", "warning", "unowned", "Could`t save file."),
               ("ERROR", "warning", "owned", "Error saving file")]


def to_windows_path(path):
    """Wine's Z: drive is the Unix root."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def copyright_line():
    """The copyright line as LICENSE states it."""
    return next(line for line in (SOURCE / "LICENSE").read_text().splitlines() if line.startswith("Copyright "))


def homepage():
    """The address the build names for fault reports, as ctest passes it:
    empty in a build that names none."""
    return os.environ.get("TILVANE_HOMEPAGE", "")



def map_bytes(*slots):
    """A map file as the program writes it: CR LF lines, one pair a slot."""
    return map_text(slots)


def files_in(folder):
    return sorted(name for name in os.listdir(folder) if name != "wine.log")


def expect_dialog(p, title):
    seen = p.wait_dialog()
    if seen != title:
        raise AssertionError(f"the {seen!r} dialog came, not {title!r}")


def open_file(p, path, start=lambda p: p.key("ctrl+o")):
    start(p)
    expect_dialog(p, "Open")
    p.dialog_file(path)


def save_as(p, path, start=lambda p: p.key("ctrl+s")):
    """Ctrl+S (or `start`) must bring up the Save As dialog; confirms `path`."""
    start(p)
    expect_dialog(p, "Save As")
    p.dialog_file(path)


def wait_caption(p, caption):
    p.wait_for(lambda: p.caption() == caption, f"the caption {caption!r}", describe=p.caption)


def saved_as_a(p, *slots):
    """A known state for cases that share one program: a new map with
    `slots`, saved with Save As to a.smp (replacing any), so Save writes
    there without asking."""
    p.key("ctrl+n")
    wait_caption(p, "Tilvane - Untitled")
    target = p.workdir / "a.smp"
    if target.exists():
        target.unlink()
    for cell in slots:
        p.click_cell(*cell)
    save_as(p, target)
    p.wait_file(target, map_bytes(*slots))
    wait_caption(p, "Tilvane - a.smp")


def saved_in_a_folder(test, name="a.smp"):
    """A program whose map, the tile (3, 4), was saved with Save As to `name`
    in a folder "maps" of its own, so Ctrl+S writes there: (program, folder,
    the map's path)."""
    from .program import Program  # program.py does not import this module's users
    p = Program(test.addCleanup).start()
    folder = p.workdir / "maps"
    folder.mkdir()
    p.click_cell(3, 4)
    save_as(p, folder / name)
    p.wait_file(folder / name, map_bytes((3, 4)))
    wait_caption(p, "Tilvane - " + name)
    return p, folder, folder / name


class FolderWatch:
    """inotify on one folder: each name created or moved into it, with the
    moment it was seen (time.perf_counter); with `everything`, also each
    name written into, deleted or moved away."""
    IN_CREATE, IN_MOVED_TO = 0x100, 0x80
    IN_MODIFY, IN_DELETE, IN_MOVED_FROM = 0x2, 0x200, 0x40
    _EVENT = struct.Struct("iIII")

    def __init__(self, folder, everything=False):
        self._libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = self._libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        mask = self.IN_CREATE | self.IN_MOVED_TO
        if everything:
            mask |= self.IN_MODIFY | self.IN_DELETE | self.IN_MOVED_FROM
        if self.fd < 0 or self._libc.inotify_add_watch(self.fd, str(folder).encode(), mask) < 0:
            raise OSError(ctypes.get_errno(), f"inotify on {folder}")

    def events(self, timeout):
        """The (seen, kind, name) events that come within `timeout` s of the
        first; [] if none comes."""
        if not select.select([self.fd], [], [], timeout)[0]:
            return []
        seen = time.perf_counter()
        data = b""
        while True:
            try:
                data += os.read(self.fd, 65536)
            except BlockingIOError:
                break
        found = []
        while data:
            _, mask, _, length = self._EVENT.unpack_from(data)
            name = data[self._EVENT.size:self._EVENT.size + length].rstrip(b"\0").decode()
            found.append((seen, self._kind(mask), name))
            data = data[self._EVENT.size + length:]
        return found

    def _kind(self, mask):
        kinds = ((self.IN_CREATE, "created"), (self.IN_MOVED_TO, "moved in"), (self.IN_MODIFY, "written"),
                 (self.IN_DELETE, "deleted"), (self.IN_MOVED_FROM, "moved away"))
        return next(kind for bit, kind in kinds if mask & bit)

    def close(self):
        os.close(self.fd)

    def events_until_quiet(self, quiet=0.5):
        """(kind, name) of each event from now until none comes for `quiet` s."""
        found = []
        while True:
            events = self.events(timeout=quiet)
            if not events:
                return found
            found += [(kind, name) for _, kind, name in events]

    def created_names(self, quiet=0.5):
        """The names created from now until no event comes for `quiet` s."""
        names = []
        while True:
            events = self.events(timeout=quiet)
            if not events:
                return names
            names += [name for _, kind, name in events if kind == "created"]
