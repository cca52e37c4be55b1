"""What tilvane-check prints for one command line, as a table both builds
are held to: the native Linux program (tests/program/check_tool_table.py)
and tilvane-check.exe under Wine, through `cmd /c` and from a .bat
(tests/e2e/test_check_tool.py).

A case is run in a folder holding FILES, with the case's arguments; its
stdout lines, stderr lines and exit status are compared. Where a wildcard
lists files, or on Windows alone, the case says so."""
import json
from dataclasses import dataclass, field
from pathlib import Path

GOOD = b"ROWS 3\r\n\r\n3 4\r\n-1 -1\r\n30 2\r\n"
# Lower case after a comment and an empty line: refused on line 3.
BAD = b"# made by hand\r\n\r\nrows 1\r\n5 6\r\n"
# Loads, with one warning: a tile on the bottom-left cell.
CORNER = b"ROWS 1\r\n1 1\r\n"
# Two slots on one cell: one tile on the board, and a warning.
TWICE = b"ROWS 2\n5 6\n+5 06\n"

FILES = {
    "good.smp": GOOD,
    "bad.smp": BAD,
    "corner.smp": CORNER,
    "twice.smp": TWICE,
    "maps/good.smp": GOOD,
    "maps/corner.smp": CORNER,
    "maps/notes.txt": b"not a map\r\n",
    # A name no ANSI code page of Western Windows holds.
    "ru/карта.smp": GOOD,
    # A folder whose name a pattern matches: not a file it stands for.
    "ru/folder.smp/good.smp": GOOD,
}

GOOD_VERDICT = ": ok: 3 slots, 1 tile on the board, 1 freed; off the board: pair 3 (30, 2)"
BAD_REASON = "the first significant line is not a count line: ROWS must be in capitals"
CORNER_VERDICT = ": ok: 1 slot, 1 tile on the board, 0 freed"
CORNER_WARNING = "pair 1 is a tile on the bottom-left cell (1, 1), which the pointer can neither place nor erase"
TWICE_WARNING = "pairs 1 and 2 hold the same cell (5, 6)"
HINT = "try 'tilvane-check --help'"
USAGE = "Usage: tilvane-check [OPTION]... FILE..."
ABSENT = "tilvane-check: cannot open `absent.smp`: No such file or directory"


@dataclass
class Case:
    name: str
    args: list
    out: object  # the stdout lines, a set of them (any order), or a function of the text
    err: list = field(default_factory=list)
    status: int = 0
    windows_only: bool = False
    linux_only: bool = False
    stdin: bytes = b""  # standard input, read for the FILE -
    # The .bat reads its lines in the console's OEM code page.
    ascii_only: bool = True


def version_out(version):
    return lambda out: out.startswith(f"tilvane-check {version}\nCopyright (c) ")


def json_out(expected):
    """stdout as one JSON document equal to `expected`."""
    return lambda out: json.loads(out) == expected


def cases(version, sep="/"):
    """The table; `sep` is the folder separator the build's user types."""
    maps = f"maps{sep}"
    json_files = [
        {"file": "good.smp", "verdict": "ok", "slots": 3, "tiles": 1, "freed": 1,
         "offBoard": [{"pair": 3, "x": 30, "y": 2}], "warnings": [], "passes": True},
        {"file": "bad.smp", "verdict": "refused", "line": 3, "message": BAD_REASON, "passes": False},
        {"file": "corner.smp", "verdict": "ok", "slots": 1, "tiles": 1, "freed": 0, "offBoard": [],
         "warnings": [{"line": 2, "message": CORNER_WARNING}], "passes": False},
        {"file": "absent.smp", "verdict": "trouble", "message": "cannot open: No such file or directory",
         "passes": False},
        {"file": "maps", "verdict": "trouble", "message": "is a folder, not a file", "passes": False},
    ]
    return [
        # The verdicts and the exit status.
        Case("one file that loads", ["good.smp"], ["good.smp" + GOOD_VERDICT]),
        Case("one refused of two", ["good.smp", "bad.smp"], ["good.smp" + GOOD_VERDICT, f"bad.smp:3: {BAD_REASON}"],
             status=1),
        Case("two slots on one cell are one tile", ["twice.smp"],
             ["twice.smp: ok: 2 slots, 1 tile on the board, 0 freed", f"twice.smp:3: warning: {TWICE_WARNING}"]),
        # Options the GNU way.
        Case("an option after the file", ["corner.smp", "--strict"],
             ["corner.smp" + CORNER_VERDICT, f"corner.smp:2: warning: {CORNER_WARNING}"], status=1),
        Case("options cut short and bundled", ["--str", "corner.smp", "-qV"], version_out(version)),
        Case("quiet and strict, after the file", ["corner.smp", "-q", "--strict"], [], status=1),
        Case("after -- an option is a file", ["--", "-q"], [],
             ["tilvane-check: cannot open `-q`: No such file or directory"], 2),
        Case("help", ["--he"], lambda out: out.startswith(USAGE + "\n")),
        Case("an unknown option", ["good.smp", "--fast"], [], ["tilvane-check: unknown option --fast", HINT], 2),
        Case("an unknown option in a bundle", ["-qz", "good.smp"], [], ["tilvane-check: unknown option -z", HINT], 2),
        Case("no file", ["--quiet"], [], ["tilvane-check: no file named", HINT], 2),
        Case("a format not known", ["--format=xml", "good.smp"], [],
             ["tilvane-check: unknown format `xml`: report, gcc, json or github", HINT], 2),
        Case("a value to an option that takes none", ["--strict=1", "good.smp"], [],
             ["tilvane-check: --strict takes no value", HINT], 2),
        # Trouble: stderr, exit 2, even under --quiet.
        Case("a missing file, quiet", ["-q", "absent.smp", "good.smp"], [], [ABSENT], 2),
        Case("a folder", ["maps"], [], ["tilvane-check: `maps` is a folder"], 2),
        Case("trouble outweighs a refusal", ["bad.smp", "absent.smp"], [f"bad.smp:3: {BAD_REASON}"], [ABSENT], 2),
        # Standard input, read in binary as a file is.
        Case("standard input", ["-", "good.smp"], ["<stdin>" + CORNER_VERDICT, f"<stdin>:2: warning: {CORNER_WARNING}",
                                                   "good.smp" + GOOD_VERDICT], stdin=CORNER),
        Case("standard input, refused", ["--format=gcc", "-"], [f"<stdin>:3: error: {BAD_REASON}"], status=1,
             stdin=BAD),
        # The formats.
        Case("gcc: silent on clean files", ["--format=gcc", "good.smp", "twice.smp"],
             [f"twice.smp:3: warning: {TWICE_WARNING}"]),
        Case("gcc", ["--format", "gcc", "good.smp", "bad.smp", "corner.smp"],
             [f"bad.smp:3: error: {BAD_REASON}", f"corner.smp:2: warning: {CORNER_WARNING}"], status=1),
        Case("github", ["--format=github", "good.smp", "bad.smp", "corner.smp", "absent.smp"],
             [f"::error file=bad.smp,line=3::{BAD_REASON}", f"::warning file=corner.smp,line=2::{CORNER_WARNING}",
              "::error file=absent.smp::cannot open: No such file or directory"], [ABSENT], 2),
        Case("json", ["--format=json", "--strict", "good.smp", "bad.smp", "corner.smp", "absent.smp", "maps"],
             json_out({"tool": "tilvane-check", "version": version, "files": json_files, "status": 2}),
             [ABSENT, "tilvane-check: `maps` is a folder"], 2),
        Case("json of no file that loads", ["--format=json", "-q", "bad.smp"], [], status=1),
        # A name beyond the ANSI code page, and the patterns Windows leaves to the program.
        Case("a name beyond the ANSI code page", [f"ru{sep}карта.smp"], [f"ru{sep}карта.smp" + GOOD_VERDICT],
             ascii_only=False),
        Case("a pattern over it; folders are not files", [f"ru{sep}*.smp"], [f"ru{sep}карта.smp" + GOOD_VERDICT],
             windows_only=True),
        Case("a pattern matching two", [f"{maps}*.smp"],
             {f"{maps}good.smp" + GOOD_VERDICT, f"{maps}corner.smp" + CORNER_VERDICT,
              f"{maps}corner.smp:2: warning: {CORNER_WARNING}"}, windows_only=True),
        Case("a pattern matching none", [f"{maps}z*.smp", "good.smp"], ["good.smp" + GOOD_VERDICT],
             [f"tilvane-check: No file matches `{maps}z*.smp`"], 2, windows_only=True),
        Case("/? is help", ["/?"], lambda out: out.startswith(USAGE + "\n"), windows_only=True),
        # Each build names the licence's file as its user has it.
        Case("the licence in the zip", ["-V"], lambda out: "(see LICENSE.txt)" in out, windows_only=True),
        Case("the licence in the source", ["-V"], lambda out: "(see LICENSE in the source)" in out,
             linux_only=True),
    ]


def make_files(folder):
    for name, data in FILES.items():
        path = Path(folder) / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)


def check_case(test, case, status, out, err):
    """Holds one run (text with LF line ends) to its case."""
    test.assertEqual(status, case.status, out + err)
    test.assertEqual(err.splitlines(), case.err, err)
    if callable(case.out):
        test.assertTrue(case.out(out), out)
    elif isinstance(case.out, set):
        test.assertEqual(set(out.splitlines()), case.out, out)
        test.assertEqual(len(out.splitlines()), len(case.out), out)
    else:
        test.assertEqual(out.splitlines(), case.out, out)
