"""Where tilvane-render may write its pictures: a table of command lines both
builds are held to, the native program in tests/tools/test_render_tool.py
and the exe under Wine in tests/e2e/test_render.py. Every file a case may
touch is in its own folder, also when the program gets it wrong.

A case runs in a folder that make_files fills. A refused case must leave
every file of the folder as it was (names, bytes, links); one that draws
names the pictures it makes and the map each must show."""
import os
import socket
from dataclasses import dataclass, field
from pathlib import Path

MAP_V = [(2, 2)]
MAP_W = [(3, 3)]


@dataclass
class Case:
    name: str
    args: list
    status: int
    err: str  # the whole of stderr; {sep} is the build's separator
    # picture -> map whose board it shows, for a case that draws
    pictures: dict = field(default_factory=dict)
    windows_only: bool = False
    linux_only: bool = False
    # a link the case writes through, which must stay a link
    links: tuple = ()


def usage(problem):
    return f"tilvane-render: {problem}\ntry 'tilvane-render --help'\n"


def cases(sep="/"):
    b = f"b{sep}"
    return [
        Case("-o naming the map itself", ["-o", "v.smp", "v.smp"], 2,
             usage("`v.smp` is the map `v.smp`: a picture never replaces a map")),
        Case("-o naming the map by another spelling", ["-o", f".{sep}v.smp", "v.smp"], 2,
             usage(f"`.{sep}v.smp` is the map `v.smp`: a picture never replaces a map")),
        Case("--diff's -o naming OLD", ["--diff", "v.smp", "w.smp", "-o", "v.smp"], 2,
             usage("`v.smp` is the map `v.smp`: a picture never replaces a map")),
        Case("--diff's -o naming NEW", ["--diff", "v.smp", "w.smp", "-o", "w.smp"], 2,
             usage("`w.smp` is the map `w.smp`: a picture never replaces a map")),
        Case("a picture's own name is another map of the run", ["x.smp", "x.png"], 2,
             usage("`x.png` is the map `x.png`: a picture never replaces a map")),
        Case("-o through a link to the map", ["-o", "link-to-v.png", "v.smp"], 2,
             usage("`link-to-v.png` is the map `v.smp`: a picture never replaces a map")),
        Case("two maps to one picture beside them", [f"{b}lvl.smp", f"{b}lvl"], 2,
             usage(f"`{b}lvl.smp` and `{b}lvl` would both be drawn to one picture, `{b}lvl.png`")),
        Case("one map named twice", ["v.smp", f".{sep}v.smp"], 2,
             usage(f"`v.smp` and `.{sep}v.smp` would both be drawn to one picture, `.{sep}v.png`")),
        Case("two maps to one picture in --out-dir", ["--out-dir", "pics", "v.smp", f"{b}v.smp"], 2,
             usage(f"`v.smp` and `{b}v.smp` would both be drawn to one picture, `pics/v.png`")),
        Case("names that differ in case only, in --out-dir", ["--out-dir", "pics", f"{b}lvl.smp", "LVL.SMP"],
             2, usage("`" + b + "lvl.smp` and `LVL.SMP` would both be drawn to one picture, `pics/LVL.png`"),
             windows_only=True),
        Case("names that differ in case only are two files on Linux", ["--out-dir", "pics", f"{b}lvl.smp", "LVL.SMP"],
             0, "", {"pics/lvl.png": MAP_V, "pics/LVL.png": MAP_W}, linux_only=True),
        Case("a folder", ["-o", "pics", "v.smp"], 2, "tilvane-render: cannot write `pics`: Is a directory\n"),
        Case("a FIFO", ["-o", "fifo.png", "v.smp"], 2,
             "tilvane-render: cannot write `fifo.png`: not a regular file, which a picture never replaces\n",
             linux_only=True),
        # A socket stands for every kind of file that is not a regular one:
        # a device would be one outside the folder, which a program that
        # got this wrong would replace (as root, /dev/null itself).
        Case("a socket", ["-o", "socket.png", "v.smp"], 2,
             "tilvane-render: cannot write `socket.png`: not a regular file, which a picture never replaces\n",
             linux_only=True),
        Case("one bad picture stops the whole batch", ["--out-dir", "pics", "v.smp", "sub.smp"], 2,
             "tilvane-render: cannot write `pics/sub.png`: Is a directory\n"),
        Case("an empty -o", ["-o", "", "v.smp"], 2, usage("--output names no file: its value is empty")),
        Case("an empty --out-dir", ["--out-dir=", "v.smp"], 2, usage("--out-dir names no folder: its value is empty")),
        Case("--diff with -o -", ["--diff", "v.smp", "w.smp", "-o", "-"], 2,
             usage("--diff prints its line on standard output; -o - cannot put the picture there too")),
        Case("--out-dir names a file", ["--out-dir", "v.smp", "w.smp"], 2,
             "tilvane-render: cannot make the folder `v.smp`: Not a directory\n"),
        Case("--out-dir whose parent is missing", ["--out-dir", f"none{sep}new", "v.smp"], 2,
             f"tilvane-render: cannot make the folder `none{sep}new`: No such file or directory\n"),
        Case("--out-dir makes its folder", ["--out-dir", "new", "v.smp", "w.smp"], 0, "",
             {"new/v.png": MAP_V, "new/w.png": MAP_W}),
        Case("-o through a link writes the file it names", ["-o", "link-to-old.png", "v.smp"], 0, "",
             {"old.png": MAP_V}, links=("link-to-old.png",)),
        Case("-o through a link to a file not there yet", ["-o", "dangling.png", "v.smp"], 0, "",
             {"made.png": MAP_V}, links=("dangling.png",), linux_only=True),
    ]


def make_files(folder, map_text):
    """`map_text(slots)` gives a map's bytes."""
    folder = Path(folder)
    (folder / "v.smp").write_bytes(map_text(MAP_V))
    (folder / "w.smp").write_bytes(map_text(MAP_W))
    (folder / "x.smp").write_bytes(map_text(MAP_V))
    (folder / "x.png").write_bytes(map_text(MAP_W))
    (folder / "sub.smp").write_bytes(map_text(MAP_W))
    (folder / "LVL.SMP").write_bytes(map_text(MAP_W))
    (folder / "b").mkdir()
    for name in ("lvl.smp", "lvl", "v.smp"):
        (folder / "b" / name).write_bytes(map_text(MAP_V))
    (folder / "pics").mkdir()
    (folder / "pics" / "sub.png").mkdir()
    (folder / "old.png").write_bytes(b"the old picture")
    os.mkfifo(folder / "fifo.png")
    with socket.socket(socket.AF_UNIX) as listener:
        listener.bind(str(folder / "socket.png"))
    os.symlink("v.smp", folder / "link-to-v.png")
    os.symlink("old.png", folder / "link-to-old.png")
    os.symlink("made.png", folder / "dangling.png")


def snapshot(folder):
    """Every entry below `folder`: a file's bytes, a link's target, a folder
    or FIFO as such."""
    found = {}
    for path in sorted(Path(folder).rglob("*")):
        key = str(path.relative_to(folder))
        if path.is_symlink():
            found[key] = ("link", os.readlink(path))
        elif path.is_dir():
            found[key] = ("folder",)
        elif path.is_fifo() or path.is_socket():
            found[key] = ("fifo or socket",)
        else:
            found[key] = ("file", path.read_bytes())
    return found


def check_case(test, case, folder, before, status, out, err, board_of):
    """`err` as text with Linux line ends; `before` the snapshot taken before
    the run; `board_of(path, slots)` asserts a picture's board."""
    test.assertEqual((status, err), (case.status, case.err))
    if case.status != 0:
        test.assertEqual(out, "")
        test.assertEqual(snapshot(folder), before, "a refused run touched a file")
        return
    for picture, slots in case.pictures.items():
        board_of(Path(folder) / picture, slots)
    for link in case.links:
        test.assertTrue((Path(folder) / link).is_symlink(), f"{link} is no longer a link")
    after = snapshot(folder)
    made = set(after) - set(before)
    test.assertEqual(made - {"new"}, set(case.pictures) - set(before))
