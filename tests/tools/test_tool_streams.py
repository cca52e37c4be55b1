"""The native tools with stdout and stderr in one file, as a CI job logs
them: the log reads in the order things happened (harness/stream_order.py,
whose cases the exes meet under Wine too).

TILVANE_CHECK and TILVANE_RENDER name the programs."""
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import stream_order, tool_cases

EXES = {"tilvane-check": os.environ.get("TILVANE_CHECK", ""), "tilvane-render": os.environ.get("TILVANE_RENDER", "")}
# NOTE: LeakSanitizer cannot stop the program's threads under ptrace, and
# then fails the run.
UNDER_STRACE = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")


class OneLog(unittest.TestCase):
    def setUp(self):
        if not all(EXES.values()):
            self.skipTest("TILVANE_CHECK or TILVANE_RENDER is not set (run through ctest)")
        self.folder = Path(tempfile.mkdtemp(prefix="tilvane-streams-"))
        self.addCleanup(shutil.rmtree, self.folder, True)
        tool_cases.write_files(self.folder, stream_order.FILES)

    def log_and_apart(self, command, env=None):
        """The lines of one run with both streams in one file, and of
        another with each apart."""
        with open(self.folder / "log", "wb") as log:
            subprocess.run(command, cwd=self.folder, env=env, stdout=log, stderr=subprocess.STDOUT, timeout=120)
        apart = subprocess.run(command, cwd=self.folder, env=env, capture_output=True, timeout=120)
        lines = lambda data: data.decode("utf-8", "replace").splitlines()
        return lines((self.folder / "log").read_bytes()), lines(apart.stdout), lines(apart.stderr)

    def test_each_case_logs_in_order(self):
        for case in stream_order.CASES:
            if case.windows_only:
                continue
            with self.subTest(case.name):
                log, out, err = self.log_and_apart([EXES[case.program], *case.args])
                stream_order.check_in_order(self, case, log, out, err)

    def test_a_read_error_after_the_pairs_follows_the_files_own_line(self):
        """The file's line goes to stdout before its trouble goes to
        stderr: the log must keep them so, between the files around it."""
        if shutil.which("strace") is None:
            self.skipTest("no strace")
        (self.folder / "two-unread.smp").write_bytes(stream_order.LOADS)
        names = ["one-warned.smp", "two-unread.smp", "three-refused.smp"]
        case = stream_order.Case("a read error after the pairs", "tilvane-check", names, names)
        # The second read of the file, the one after its pairs, fails. A
        # path strace need not resolve keeps its note off stderr.
        command = ["strace", "-qq", "-o", "/dev/null", "-P", str((self.folder / "two-unread.smp").resolve()), "-e", "trace=read",
                   "-e", "inject=read:error=EIO:when=2", EXES["tilvane-check"], *case.args]
        log, out, err = self.log_and_apart(command, UNDER_STRACE)
        stream_order.check_in_order(self, case, log, out, err)
        own = next(i for i, line in enumerate(log) if line.startswith("two-unread.smp: ok"))
        trouble = next(i for i, line in enumerate(log) if "cannot read what follows the pairs of" in line)
        self.assertLess(own, trouble, "the file's own line after its trouble:\n" + "\n".join(log))


if __name__ == "__main__":
    unittest.main()
