"""The commands in scripts/ answer --help with their usage and refuse an
argument they do not know in one line, before they install, build or start
anything: run with stand-ins for every program they could reach for, which
record that they were called."""
import os
import subprocess
import tempfile
import unittest
from pathlib import Path

SCRIPTS = Path(__file__).resolve().parents[2] / "scripts"
COMMANDS = ["run", "test", "bench", "package", "screenshot", "setup", "test-debian13"]
# What a command does once past its arguments: install, build, test, become
# root, start Wine or X, make a Debian root.
REACHED_FOR = ["apt-get", "dpkg", "dpkg-query", "sudo", "cmake", "ctest", "ninja", "meson", "wine",
               "wineboot", "wineserver", "Xvfb", "mmdebstrap", "chroot", "mount", "git", "python3"]


def run(command, *args):
    with tempfile.TemporaryDirectory() as folder:
        bin_dir = Path(folder)
        record = bin_dir / "called.txt"
        for name in REACHED_FOR:
            (bin_dir / name).write_text(f'#!/bin/sh\necho "{name} $*" >> "{record}"\nexit 1\n')
            (bin_dir / name).chmod(0o755)
        # Not root, so a command that needs root would reach for sudo.
        (bin_dir / "id").write_text("#!/bin/sh\necho 1000\n")
        (bin_dir / "id").chmod(0o755)
        env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}")
        result = subprocess.run(["bash", str(SCRIPTS / command), *args], env=env, capture_output=True,
                                text=True, timeout=60, cwd=folder)
        called = record.read_text().splitlines() if record.exists() else []
        return result, called


class Arguments(unittest.TestCase):
    def test_help_prints_the_usage_and_does_nothing_else(self):
        for command in COMMANDS:
            for flag in ("--help", "-h"):
                with self.subTest(command=command, flag=flag):
                    result, called = run(command, flag)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertTrue(result.stdout.startswith(f"usage: bash scripts/{command}"), result.stdout)
                    # The usage line, then what the command does.
                    self.assertGreater(len(result.stdout.splitlines()), 2, result.stdout)
                    self.assertEqual(result.stderr, "")
                    self.assertEqual(called, [])

    def test_a_wrong_argument_is_refused_in_one_line(self):
        # (command, arguments, what the message names)
        cases = [(command, ["--no-such-option"], "'--no-such-option'") for command in COMMANDS]
        cases += [
            ("run", ["--help-me"], "'--help-me'"),
            ("test", ["unit"], "'unit'"),
            ("setup", ["everything"], "'everything'"),
            ("setup", ["build", "extra"], "'extra'"),
            ("setup", ["checker", "extra"], "'extra'"),
            ("test-debian13", ["--fresh", "extra"], "'extra'"),
            ("package", ["--build"], "--build needs a folder"),
            ("package", ["--homepage"], "--homepage needs an address"),
            ("package", ["--homepage", ""], "--homepage needs an address"),
            ("package", ["--dist", "out", "--zip"], "'--zip'"),
        ]
        for command, args, named in cases:
            with self.subTest(command=command, args=args):
                result, called = run(command, *args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, "")
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertTrue(lines[0].startswith(f"{command}: "), lines[0])
                self.assertIn(named, lines[0])
                self.assertIn(f"usage: bash scripts/{command}", lines[0])
                self.assertEqual(called, [])


if __name__ == "__main__":
    unittest.main()
