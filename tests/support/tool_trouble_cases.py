"""What tilvane-check and tilvane-render say, in one wording, of a file
argument they cannot take: a table both programs are held to, natively
(tests/program/tool_trouble_table.py) and as exes typed into cmd.exe under
Wine (tests/e2e/test_render.py).

A case runs in a folder holding a folder `maps` with one map in it; its
whole stderr, its empty stdout and its exit status 2 are compared."""
from dataclasses import dataclass
from pathlib import Path

PROGRAMS = ("tilvane-check", "tilvane-render")
MAP = b"ROWS 1\r\n2 2\r\n"


@dataclass
class Case:
    name: str
    args: list
    err: str  # with {program} for the program's name
    windows_only: bool = False


def cases(sep="/"):
    return [
        Case("a file that is not there", ["absent.smp"],
             "{program}: cannot open `absent.smp`: No such file or directory"),
        Case("a folder", ["maps"], "{program}: `maps` is a folder"),
        Case("a folder among its files", [f"maps{sep}a.smp", "maps"], "{program}: `maps` is a folder"),
        # cmd.exe hands a pattern on as typed; the program expands it.
        Case("a pattern that matches nothing", [f"maps{sep}z*.smp"],
             f"{{program}}: No file matches `maps{sep}z*.smp`", windows_only=True),
    ]


def make_files(folder):
    (Path(folder) / "maps").mkdir(exist_ok=True)
    (Path(folder) / "maps" / "a.smp").write_bytes(MAP)


def check_case(test, case, program, status, out, err):
    """`out` and `err` as text, line ends as Linux has them. The good map
    beside the trouble is still taken: the checker's verdict on it is on
    stdout, the renderer's picture beside it."""
    test.assertEqual((status, err), (2, case.err.format(program=program) + "\n"))
    if program == "tilvane-check" and len(case.args) > 1:
        test.assertTrue(out.startswith(case.args[0] + ": ok: "), out)
    else:
        test.assertEqual(out, "")
