"""The commands the docs give a newcomer hold: every option they pass to a
script is one its --help names, and the lines that run one module, one
suite or one case pick what they say, as `ctest -N` lists it (or, for a
build not configured here, as tests/e2e/CMakeLists.txt names its tests)."""
import ast
import re
import shlex
import subprocess
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DOCS = ["README.md", "CONTRIBUTING.md", "docs/testing.md", "tests/e2e/README.md"]
# A script as the docs name it, with the options after it.
SCRIPT_USE = re.compile(r"(?<![\w/])(?:bash )?(scripts/(?:lib/)?[\w.-]+)((?: --?[a-zA-Z][\w-]*(?: [A-Z]+)?)*)")
RENDERERS = ("mesa", "builtin")


def doc(name):
    return (ROOT / name).read_text()


def help_text(script):
    command = ["python3" if script.endswith(".py") else "bash", script, "--help"]
    result = subprocess.run(command, cwd=ROOT, capture_output=True, text=True, timeout=60)
    return result.returncode, result.stdout


def ctest_line(text, pattern):
    """The one ctest command of a doc that matches `pattern`, as words."""
    found = re.findall(r"ctest [^`\n]*", text)
    lines = [line for line in found if re.search(pattern, line)]
    if len(lines) != 1:
        raise AssertionError(f"expected one ctest line matching {pattern!r}, found {lines}")
    return shlex.split(lines[0])


def listed(words):
    """The tests `ctest -N` lists for the command's own -R, in the build it
    names; None when that build is not configured here."""
    build = ROOT / words[words.index("--test-dir") + 1]
    if not (build / "CTestTestfile.cmake").exists():
        return None
    regex = words[words.index("-R") + 1]
    result = subprocess.run(["ctest", "--test-dir", str(build), "-N", "-R", regex], capture_output=True,
                            text=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError(f"ctest -N -R {regex!r} failed: {result.stderr}")
    return re.findall(r"Test +#\d+: (\S+)", result.stdout)


def e2e_names():
    """The ctest names tests/e2e/CMakeLists.txt gives the modules."""
    return [f"e2e_{path.stem}_{renderer}" for path in sorted((ROOT / "tests/e2e").glob("test_*.py"))
            for renderer in RENDERERS]


class ScriptOptions(unittest.TestCase):
    def test_every_option_the_docs_pass_to_a_script_is_in_its_help(self):
        uses = {}
        for name in DOCS:
            for script, options in SCRIPT_USE.findall(doc(name)):
                if (ROOT / script).is_file():
                    uses.setdefault(script, set()).update(re.findall(r"--?[a-zA-Z][\w-]*", options))
        self.assertIn("--homepage", uses.get("scripts/package", set()))
        for script, options in sorted(uses.items()):
            if not options or script.endswith(".sh"):
                continue
            with self.subTest(script):
                status, text = help_text(script)
                self.assertEqual(status, 0, text)
                for option in options:
                    self.assertRegex(text, rf"(?<![\w-]){re.escape(option)}(?![\w-])",
                                     f"the docs pass {option} to {script}; its --help does not name it")


class OneModuleOrCase(unittest.TestCase):
    def test_the_one_module_line_picks_one_end_to_end_module(self):
        words = ctest_line(doc("tests/e2e/README.md"), r"-R '\^e2e_test_files")
        names = listed(words)
        if names is None:
            # NOTE: CMake's regular expressions read this pattern as Python's do.
            pattern = re.compile(words[words.index("-R") + 1])
            names = [n for n in e2e_names() if pattern.search(n)]
        modules = [n for n in names if n.startswith("e2e_test_")]
        self.assertEqual(len({n.rsplit("_", 1)[0] for n in modules}), 1, modules)
        self.assertRegex(modules[0], r"^e2e_test_files_(mesa|builtin)$")

    def test_the_one_case_line_names_a_case_that_exists(self):
        text = doc("tests/e2e/README.md")
        module, cls, method = re.search(r"unittest -v (\w+)\.(\w+)\.(\w+)", text).groups()
        tree = ast.parse((ROOT / "tests/e2e" / f"{module}.py").read_text())
        methods = {(c.name, f.name) for c in tree.body if isinstance(c, ast.ClassDef)
                   for f in c.body if isinstance(f, ast.FunctionDef)}
        self.assertIn((cls, method), methods)
        # The variables it sets are the ones every module needs.
        for variable in ("TILVANE_E2E_STATE", "TILVANE_EXE", "TILVANE_DRIVER"):
            self.assertIn(f"{variable}=", text)

    def test_the_unit_lines_pick_one_suite_and_name_a_case_that_exists(self):
        text = doc("docs/testing.md")
        words = ctest_line(text, r"build/native -R '\^PointerEditingTest")
        names = listed(words)
        if names is not None:
            self.assertTrue(names, words)
            self.assertEqual({n.split(".")[0] for n in names}, {"PointerEditingTest"})
        suite, case = re.search(r"--gtest_filter=(\w+)\.(\w+)", text).groups()
        sources = "".join(p.read_text() for p in (ROOT / "tests/unit").glob("*.cpp"))
        self.assertRegex(sources, rf"TEST(_F)?\({suite}, {case}\)")


if __name__ == "__main__":
    unittest.main()
