"""The command-line cases of a tool, one table of them per tool
(tests/tools/PROGRAM.toml), read alike by the native build's test
(tests/tools/test_tool_cases.py) and by the Wine tests of the exes
(test_check_tool.py, test_render.py), so that a new case is one row in one
place.

A case (one [[case]] of the table):

    name            what it shows
    args            the arguments, as typed
    files           files for this case alone, beside the table's [files]
    stdin           standard input (text; empty by default)
    stdout          "full" (a full disk) or "closed"; else it is read
    out             the stdout lines, exactly
    out_any_order   the stdout lines, in any order
    out_starts      text stdout starts with
    out_contains    text stdout holds
    out_json        stdout is one JSON document equal to this
    out_sarif       stdout is one SARIF log, held to the SARIF 2.1.0 schema,
                    whose results are these rows: [level, ruleId, uri,
                    startLine, startColumn, message], 0 for no line or column
    err             the stderr lines, exactly (none by default)
    summary         for the checker: the summary line its stderr ends with,
                    whole; "" for none. Without it, a last stderr line in the
                    summary's form is set aside before `err` is compared, so
                    a case about something else need not restate the counts
    status          the exit status (0 by default)
    strict          for the checker: the status also with --strict after the
                    arguments (the same lines, but sarif's warnings are
                    errors) and with --str before them and -q after (no
                    stdout)
    only            "windows" or "linux": a case of that build alone
    pictures        for the renderer: each picture the case leaves, by its
                    name, with the map whose board it shows
    links           links made for this case alone, each name with what it
                    names (read from the link's folder, as ln -s makes it)
    folders, fifos, sockets
                    names of those made for this case alone

Every case leaves the folder as it found it but for its pictures, each a
regular file (and a folder made to hold them): every file's bytes, every
link as the link it was, nothing made or taken away."""
import json
import os
import re
import shutil
import socket
import stat
import subprocess
import tomllib
from dataclasses import dataclass, field, replace
from pathlib import Path

from . import png_board, sarif

TABLES = Path(__file__).resolve().parents[2] / "tools"
# The checker's summary line: "PROGRAM: N files: R refused, W with warnings",
# with the trouble and the annotations when it has them.
SUMMARY = re.compile(r"[\w.-]+: \d+ files?: \d+ refused, \d+ with warnings(, \d+ with trouble)?(; .*)?")
_OUT_FIELDS = ("out", "out_any_order", "out_starts", "out_contains", "out_json", "out_sarif")


@dataclass(frozen=True)
class Case:
    name: str
    args: list
    files: dict = field(default_factory=dict)    # name -> bytes
    stdin: bytes = b""
    stdout: str = "read"
    out: list = None
    out_any_order: list = None
    out_starts: str = None
    out_contains: str = None
    out_json: dict = None
    out_sarif: list = None
    err: list = field(default_factory=list)
    status: int = 0
    strict: int = None
    only: str = None
    pictures: dict = field(default_factory=dict)  # picture -> map
    summary: str = None
    links: dict = field(default_factory=dict)     # link -> what it names
    folders: list = field(default_factory=list)
    fifos: list = field(default_factory=list)
    sockets: list = field(default_factory=list)

    def runs(self):
        """This case and, with `strict`, the two runs it stands for too."""
        yield self
        if self.strict is not None:
            failing = None if self.out_sarif is None else [["error", *row[1:]] for row in self.out_sarif]
            yield replace(self, name=self.name + ", strict", args=[*self.args, "--strict"], status=self.strict,
                          strict=None, out_sarif=failing)
            yield replace(self, name=self.name + ", strict and quiet", args=["--str", *self.args, "-q"],
                          status=self.strict, strict=None, out=[], out_json=None, out_sarif=None, summary="")


@dataclass(frozen=True)
class Table:
    program: str
    files: dict   # name (with /) -> bytes, in every case's folder
    texts: dict   # the table's [texts], filled in
    cases: list


def load(program, version, sep):
    """The table of `program`, its texts filled in for a build whose user
    types `sep` between folders."""
    data = tomllib.loads((TABLES / f"{program}.toml").read_text())
    known = set(data)
    if not known <= {"files", "texts", "case"}:
        raise AssertionError(f"{program}.toml: unknown tables {sorted(known - {'files', 'texts', 'case'})}")
    texts = {"version": version, "sep": sep}
    texts.update({name: _fill(text, texts) for name, text in data.get("texts", {}).items()})
    cases = []
    for row in data["case"]:
        unknown = set(row) - set(Case.__dataclass_fields__)
        outs = [f for f in _OUT_FIELDS if f in row]
        if unknown or len(outs) != (0 if "stdout" in row else 1):
            raise AssertionError(f"{program}.toml, case {row.get('name')!r}: unknown fields {sorted(unknown)}, "
                                 f"or not one of {_OUT_FIELDS} (none with `stdout`): {outs}")
        row = {name: _fill(value, texts) for name, value in row.items()}
        row["files"] = {name: text.encode() for name, text in row.get("files", {}).items()}
        row["stdin"] = row.get("stdin", "").encode()
        cases.append(Case(**row))
    return Table(program, {name: text.encode() for name, text in data.get("files", {}).items()}, texts, cases)


def _fill(value, texts):
    """`value` with each {NAME} of `texts` put in, through lists and tables."""
    if isinstance(value, str):
        return re.sub(r"\{(\w+)\}", lambda m: texts.get(m.group(1), m.group(0)), value)
    if isinstance(value, list):
        return [_fill(v, texts) for v in value]
    if isinstance(value, dict):
        return {k: _fill(v, texts) for k, v in value.items()}
    return value


def hold_to_table(test, table, folder, build, ways, env=None):
    """Runs each case of `table` that the `build` ("linux" or "windows")
    has in `folder`, which holds the table's files, every way `ways(case)`
    gives ((how, args) pairs), and holds each run to its case: stdout and
    stderr as UTF-8, and on Windows with CR LF line ends. After each run the
    folder is as it was before it."""
    for case in table.cases:
        if case.only not in (None, build):
            continue
        for one in case.runs():
            for how, args in ways(one):
                with test.subTest(one.name, args=one.args, how=how):
                    start = snapshot(folder)
                    try:
                        make_entries(folder, one)
                        before = snapshot(folder)
                        check(test, one, folder, before, *run(args, folder, one, env, build == "windows"))
                    finally:
                        restore(folder, start, table.files)


def run(args, folder, case, env, crlf):
    """One run of `args` in `folder` with the case's standard input and
    output: (status, stdout, stderr) as text."""
    with open("/dev/full" if case.stdout == "full" else os.devnull, "wb") as sink:
        result = subprocess.run(args, cwd=folder, env=env, input=case.stdin,
                                stdout=subprocess.PIPE if case.stdout == "read" else sink, stderr=subprocess.PIPE,
                                preexec_fn=(lambda: os.close(1)) if case.stdout == "closed" else None, timeout=120)

    def text(data):
        data = (data or b"").decode("utf-8", "replace")
        return data.replace("\r\n", "\n") if crlf else data

    return result.returncode, text(result.stdout), text(result.stderr)


def write_files(folder, files):
    """Writes each file of `files` (name -> bytes) under `folder`."""
    for name, data in files.items():
        path = Path(folder) / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)


def make_entries(folder, case):
    """What `case` has for itself: its files, links, folders, FIFOs and
    sockets."""
    folder = Path(folder)
    for name in case.folders:
        (folder / name).mkdir(parents=True, exist_ok=True)
    write_files(folder, case.files)
    for name, target in case.links.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        os.symlink(target, folder / name)
    for name in case.fifos:
        os.mkfifo(folder / name)
    for name in case.sockets:
        with socket.socket(socket.AF_UNIX) as listener:
            listener.bind(str(folder / name))


def snapshot(folder):
    """Every entry under `folder`, by its name relative to it (with /): a
    file as its bytes, a link as what it names, anything else as its kind.
    Links are not followed, and no FIFO is opened."""
    found = {}
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            path = Path(root, name)
            mode = os.lstat(path).st_mode
            key = path.relative_to(folder).as_posix()
            if stat.S_ISLNK(mode):
                found[key] = ("link to", os.readlink(path))
            elif stat.S_ISREG(mode):
                found[key] = ("file", path.read_bytes())
            elif stat.S_ISDIR(mode):
                found[key] = ("folder",)
            else:
                found[key] = ("special", stat.S_IFMT(mode))
    return found


def restore(folder, start, files):
    """Takes away every entry of `folder` not in the snapshot `start`, and
    writes the table's `files` again."""
    for key in sorted(set(snapshot(folder)) - set(start), key=lambda k: k.count("/"), reverse=True):
        path = Path(folder) / key
        if path.is_dir() and not path.is_symlink():
            shutil.rmtree(path)
        elif os.path.lexists(path):
            path.unlink()
    write_files(folder, files)


def _shown(entry):
    if entry is None:
        return "nothing"
    if entry[0] == "file":
        return f"a file of {len(entry[1])} bytes"
    return " ".join(map(str, entry))


def check(test, case, folder, before, status, out, err):
    """Holds one run (stdout and stderr as text with LF line ends) to its
    case; `before` is what the folder held before it (snapshot)."""
    test.assertEqual(status, case.status, f"exit status; stdout:\n{out}\nstderr:\n{err}")
    lines = err.splitlines()
    if case.summary is None:
        if lines and SUMMARY.fullmatch(lines[-1]):
            lines.pop()
        test.assertEqual(lines, case.err, f"stderr; stdout:\n{out}")
    else:
        test.assertEqual(lines, case.err + ([case.summary] if case.summary else []), f"stderr; stdout:\n{out}")
    if case.out is not None:
        test.assertEqual(out.splitlines(), case.out, "stdout")
    if case.out_any_order is not None:
        test.assertEqual(sorted(out.splitlines()), sorted(case.out_any_order), "stdout, in any order")
    if case.out_starts is not None:
        test.assertTrue(out.startswith(case.out_starts), f"stdout does not start {case.out_starts!r}:\n{out}")
    if case.out_contains is not None:
        test.assertIn(case.out_contains, out, "stdout")
    if case.out_json is not None:
        test.assertEqual(json.loads(out), case.out_json, "stdout as JSON")
    if case.out_sarif is not None:
        test.assertEqual(sarif.findings(test, out, status), case.out_sarif, "stdout's SARIF results")
    after = snapshot(folder)
    for picture, source in case.pictures.items():
        test.assertEqual(after.get(picture, ("nothing",))[0], "file", f"{picture}, a picture the case must leave")
        png = png_board.read_png_file(Path(folder) / picture)
        board = png_board.board_picture(map_slots((Path(folder) / source).read_bytes()))
        test.assertIsNone(png_board.first_difference(board, png_board.greys_of(png)), picture)
    # A picture's folder that was not there is the picture's (--out-dir).
    ours = set(case.pictures)
    for picture in case.pictures:
        ours.update(f for f in (p.as_posix() for p in Path(picture).parents) if f != "." and f not in before)
    changed = sorted(k for k in set(before) | set(after) if k not in ours and before.get(k) != after.get(k))
    test.assertEqual([f"{k}: {_shown(before.get(k))}, then {_shown(after.get(k))}" for k in changed], [],
                     "the folder after the case, but for its pictures")


def map_slots(data):
    """The slots of a well-formed map, as the table's maps are written."""
    lines = [line.split() for line in data.decode().splitlines() if line.strip() and not line.startswith("#")]
    return [(int(x), int(y)) for x, y in lines[1:]]
