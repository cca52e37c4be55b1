"""The tools' stdout and stderr sent to one file (`>log 2>&1`), as CI logs
them: the log must read in the order things happened, each line beside the
lines of the file it is about. Held natively (tests/tools/test_tool_streams.py)
and by the exes under Wine (tests/e2e/test_tool_streams.py) alike.

A case runs one tool over a row of files, each of which has something to
say, on stdout, on stderr or on both; the names are chosen so that no name
is part of another."""
from dataclasses import dataclass

# A map that loads with a warning (a tile on the reserved corner), one that
# is refused, and one whose pairs load: every format writes a line for
# each.
WARNED = b"ROWS 1\r\n1 1\r\n"
REFUSED = b"rows 1\r\n2 2\r\n"
LOADS = b"ROWS 1\r\n3 3\r\n"

FILES = {"one-warned.smp": WARNED, "three-refused.smp": REFUSED, "four-loads.smp": LOADS,
         "old.smp": LOADS, "new.smp": WARNED}


@dataclass(frozen=True)
class Case:
    name: str
    program: str        # "tilvane-check" or "tilvane-render"
    args: list
    files: list         # the names, in the order the log must follow them
    windows_only: bool = False


CASES = [
    Case("the report, a file that cannot be opened among others", "tilvane-check",
         ["one-warned.smp", "two-absent.smp", "three-refused.smp"],
         ["one-warned.smp", "two-absent.smp", "three-refused.smp"]),
    Case("github annotations, a file that cannot be opened among others", "tilvane-check",
         ["--format=github", "one-warned.smp", "two-absent.smp", "three-refused.smp"],
         ["one-warned.smp", "two-absent.smp", "three-refused.smp"]),
    Case("gcc lines, a file that cannot be opened among others", "tilvane-check",
         ["--format=gcc", "one-warned.smp", "two-absent.smp", "three-refused.smp"],
         ["one-warned.smp", "two-absent.smp", "three-refused.smp"]),
    # The pattern is told when its argument is done, between the files
    # before and after it.
    Case("a pattern that matches nothing among files", "tilvane-check",
         ["one-warned.smp", "two-none*.smp", "three-refused.smp"],
         ["one-warned.smp", "two-none*.smp", "three-refused.smp"], windows_only=True),
]

# Runs whose log is stderr's line, then all of stdout: the renderer tells a
# pattern that matches nothing before it draws what the others name.
STDERR_FIRST = [
    Case("the picture on stdout after a pattern that matches nothing", "tilvane-render",
         ["-o", "-", "none*.smp", "four-loads.smp"], [], windows_only=True),
    Case("--diff's line on stdout after a pattern that matches nothing", "tilvane-render",
         ["--diff", "-o", "diff.png", "none*.smp", "old.smp", "new.smp"], [], windows_only=True),
]


def about(line, names):
    """The index in `names` of the one file `line` names; None for a line
    that names none (a summary)."""
    found = [i for i, name in enumerate(names) if name in line]
    return found[0] if len(found) == 1 else None


def check_in_order(test, case, log, out, err):
    """`log`: the run's lines with both streams in one file; `out` and `err`:
    the lines of the same run with each stream apart. The log holds every
    line of both, each stream in its own order, and never goes back to a
    file it has left."""
    test.assertEqual(sorted(log), sorted(out + err), "the log against the two streams apart")
    test.assertEqual([line for line in log if line in out], out, "stdout's lines in the log")
    test.assertEqual([line for line in log if line in err], err, "stderr's lines in the log")
    for i in range(len(case.files)):
        test.assertTrue(any(about(line, case.files) == i for line in log), f"no line about {case.files[i]}")
    last = 0
    for line in log:
        at = about(line, case.files)
        if at is None:
            continue
        test.assertGreaterEqual(at, last, f"the log goes back to {case.files[at]} in {line!r}:\n"
                                + "\n".join(log))
        last = at
