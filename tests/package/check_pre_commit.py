"""The pre-commit hook of .pre-commit-hooks.yaml, run by Debian's pre-commit
in a scratch repository as a project that keeps maps would run it: through
`pre-commit try-repo` against this repository, and through the
.pre-commit-config.yaml lines the README gives, with `--strict` in `args`.

Run by ctest with TILVANE_SOURCE and TILVANE_CHECK (the tilvane-check that
stands on PATH for the hook) in the environment.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CLEAN = b"ROWS 2\r\n\r\n3 4\r\n-1 -1\r\n"
# Refused on its third line, where the count line should be.
REFUSED = b"# a level\n\nrows 1\n3 4\n"
# Loads, with a warning: a tile on the bottom-left cell.
WARNED = b"ROWS 1\n1 1\n"


def env(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set (run through ctest)")
    return value


class Hook(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="tilvane-hook-"))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        bin_dir = self.folder / "bin"
        bin_dir.mkdir()
        (bin_dir / "tilvane-check").symlink_to(env("TILVANE_CHECK"))
        # pre-commit keeps its clones in PRE_COMMIT_HOME; no network is
        # needed for a hook of language system.
        self.env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", HOME=str(self.folder),
                        PRE_COMMIT_HOME=str(self.folder / "cache"), GIT_CONFIG_NOSYSTEM="1",
                        GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@tilvane.invalid",
                        GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@tilvane.invalid")
        self.project = self.folder / "game"
        self.git(self.folder, "init", "-q", str(self.project))

    def git(self, where, *args):
        result = subprocess.run(["git", *args], cwd=where, env=self.env, capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def maps(self, **files):
        for name, data in files.items():
            path = self.project / "maps" / f"{name}.smp"
            path.parent.mkdir(exist_ok=True)
            path.write_bytes(data)
        (self.project / "notes.txt").write_text("not a map: the hook leaves it alone\nrows 1\n")
        self.git(self.project, "add", "-A")

    def pre_commit(self, *args):
        return subprocess.run(["pre-commit", *args], cwd=self.project, env=self.env, capture_output=True,
                              text=True, timeout=300)

    def test_try_repo_fails_a_refused_map_naming_file_and_line_and_passes_clean_ones(self):
        source = env("TILVANE_SOURCE")
        # (maps in the project, exit status, what the output must hold, what it must not)
        cases = [
            (dict(level1=CLEAN, level2=CLEAN), 0, [r"tilvane-check\.+Passed"], [r"Failed"]),
            (dict(level1=CLEAN, broken=REFUSED), 1,
             [r"tilvane-check\.+Failed", r"\n- exit code: 1\n",
              r"\nmaps/broken\.smp:3:(\d+:)? error: the first significant line is not a count line: ROWS must "
              r"be in capitals"],
             [r"level1\.smp", r"notes\.txt"]),
            # Without --strict a warning is said and passes.
            (dict(corner=WARNED), 0, [r"tilvane-check\.+Passed"], [r"Failed", r"corner\.smp"]),
        ]
        for files, status, present, absent in cases:
            with self.subTest(files=sorted(files)):
                for old in (self.project / "maps").glob("*.smp"):
                    old.unlink()
                self.maps(**files)
                result = self.pre_commit("try-repo", source, "tilvane-check", "--all-files")
                output = result.stdout + result.stderr
                self.assertEqual(result.returncode, status, output)
                for pattern in present:
                    self.assertRegex(output, pattern)
                for pattern in absent:
                    self.assertNotRegex(output, pattern)

    def test_the_readmes_config_lines_with_strict_fail_a_map_with_a_warning(self):
        readme = (Path(env("TILVANE_SOURCE")) / "README.md").read_text()
        lines = re.search(r"```yaml\n(repos:\n.*?)```", readme, re.S).group(1)
        # The hook as this tree has it, in a repository of its own at a
        # commit, as pre-commit fetches a hook repository at its rev.
        hooks = self.folder / "hooks"
        hooks.mkdir()
        shutil.copy(Path(env("TILVANE_SOURCE")) / ".pre-commit-hooks.yaml", hooks)
        self.git(self.folder, "init", "-q", str(hooks))
        self.git(hooks, "add", "-A")
        self.git(hooks, "commit", "-q", "-m", "hooks")
        self.git(hooks, "tag", "v1.0.0")
        repository = re.search(r"repo: (\S+)", lines).group(1)
        rev = re.search(r"rev: (\S+)", lines).group(1)
        (self.project / ".pre-commit-config.yaml").write_text(
            lines.replace(repository, str(hooks)).replace(f"rev: {rev}", "rev: v1.0.0"))
        self.assertIn("args: [--strict]", lines)

        self.maps(level1=CLEAN, corner=WARNED)
        result = self.pre_commit("run", "--all-files")
        output = result.stdout + result.stderr
        self.assertEqual(result.returncode, 1, output)
        self.assertRegex(output, r"\nmaps/corner\.smp:2:(\d+:)? warning: pair 1 is a tile on the bottom-left cell")
        self.assertNotIn("maps/level1.smp", output)

        (self.project / "maps" / "corner.smp").unlink()
        self.git(self.project, "add", "-A")
        result = self.pre_commit("run", "--all-files")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
