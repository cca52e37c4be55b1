"""scripts/lib/build_progress.py, the progress shown while Mesa builds: a recorded
ninja build (ninja_build.log, with made-up timings) fed through it on a
clock the test moves, the way it reads a build: each line as it comes, and
a moment with nothing printed after each second without one."""
import importlib.util
import io
import subprocess
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
SCRIPT = HERE.parents[1] / "scripts" / "lib" / "build_progress.py"
found = importlib.util.spec_from_file_location("build_progress", SCRIPT)
progress = importlib.util.module_from_spec(found)
found.loader.exec_module(progress)


def recorded_build():
    """(seconds, line) for each line of the fixture."""
    for text in (HERE / "ninja_build.log").read_text().splitlines():
        if text and not text.startswith("#"):
            seconds, _, line = text.partition(" ")
            yield float(seconds), line + "\n"


class Clock:
    now = 0.0

    def __call__(self):
        return self.now


def replay(clock, tick=1.0):
    """The fixture's lines at their times, with a None after each tick
    seconds without a line, as lines_with_ticks gives them."""
    for seconds, line in recorded_build():
        while clock.now + tick < seconds:
            clock.now += tick
            yield None
        clock.now = seconds
        yield line


def run(terminal):
    clock, log, shown = Clock(), io.StringIO(), io.StringIO()
    last = progress.follow(replay(clock), log, shown, "mesa", terminal, clock=clock)
    return last, log.getvalue(), shown.getvalue()


class Progress(unittest.TestCase):
    def test_every_line_reaches_the_log_unchanged(self):
        ninja = "".join(line for _, line in recorded_build())
        for terminal in (False, True):
            with self.subTest(terminal=terminal):
                last, log, _ = run(terminal)
                self.assertEqual(log, ninja)
                self.assertEqual(last, (12, 12))

    def test_in_a_log_a_line_every_30_seconds_even_through_a_long_step_then_the_end(self):
        _, _, shown = run(terminal=False)
        self.assertEqual(shown.splitlines(), [
            "mesa: [4/12], 30 s",
            "mesa: [7/12], 1 min 01 s",      # step 7 prints nothing for 51 s
            "mesa: [7/12], 1 min 31 s",
            "mesa: [12/12], 1 min 52 s",
        ])

    def test_on_a_terminal_one_line_rewritten_in_place_at_each_step(self):
        _, _, shown = run(terminal=True)
        self.assertTrue(shown.startswith("\r") and shown.endswith("\n"), repr(shown))
        drawn = shown[1:-1].split("\r")
        self.assertFalse([d for d in drawn if "\n" in d], "a line break before the end")
        self.assertEqual(drawn[0], "mesa: starting, 0 s")
        self.assertEqual(drawn[-1], "mesa: [12/12], 1 min 52 s")
        # Each drawing covers the whole of the one before it.
        for before, after in zip(drawn, drawn[1:]):
            self.assertGreaterEqual(len(after), len(before.rstrip()), (before, after))
        steps = [int(d.split("[")[1].split("/")[0]) for d in drawn if "[" in d]
        self.assertEqual(sorted(set(steps)), list(range(1, 13)))
        self.assertEqual(steps, sorted(steps))
        # The time moves on while step 7 runs.
        self.assertGreater(sum(1 for d in drawn if d.startswith("mesa: [7/12]")), 40)

    def test_the_script_copies_a_build_to_stdout_and_reports_it_on_stderr(self):
        ninja = "".join(line for _, line in recorded_build())
        result = subprocess.run([sys.executable, str(SCRIPT), "mesa"], input=ninja, capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, ninja)
        # Not a terminal, and over in well under 30 s: the final line only.
        self.assertRegex(result.stderr, r"^mesa: \[12/12\], \d+ s\n$")


if __name__ == "__main__":
    unittest.main()
