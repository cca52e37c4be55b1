#!/usr/bin/python3
"""Checks the tree's style and says where it is broken and how to mend it:
every tracked C++ file as .clang-format lays it out, every Python file clean
of pyflakes' findings, and every text file as .editorconfig describes it
(UTF-8, LF line ends, a final line end, no trailing blanks, no tabs in
indentation). Exits 1 when anything is out of form.

    check_style.py          check (scripts/test runs this)
    check_style.py --fix    first lay out the C++ files with clang-format in place

NOTE: Debian's python3-pyflakes and python3-editorconfig are installed for
Debian's own interpreter, named in the first line; a python3 found earlier
on PATH (pyenv, a virtual environment) does not have them.
"""
import re
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CPP_SUFFIXES = {".cpp", ".h"}
SETUP_HINT = "bash scripts/setup test installs it"


def tracked_files():
    listed = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, capture_output=True,
                            check=True).stdout.decode()
    return [name for name in listed.split("\0") if name and (ROOT / name).is_file()]


def is_python(name):
    if name.endswith(".py"):
        return True
    with open(ROOT / name, "rb") as f:
        return re.match(rb"#!.*\bpython", f.readline()) is not None


def clang_format_faults(files, fix):
    """Lines clang-format would change, as (file, line) pairs."""
    tool = shutil.which("clang-format")
    if tool is None:
        sys.exit(f"check_style.py: clang-format is missing; {SETUP_HINT}")
    if fix and files:
        subprocess.run([tool, "-i", *files], cwd=ROOT, check=True)
    faults = []
    # One process per few files: clang-format itself uses one core.
    chunks = [files[i::8] for i in range(8) if files[i::8]]
    runs = [subprocess.Popen([tool, "--dry-run", "--Werror", *chunk], cwd=ROOT,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            for chunk in chunks]
    for run in runs:
        _, errors = run.communicate()
        found = re.findall(r"^(.+?):(\d+):\d+: (?:error|warning): code should be clang-formatted",
                           errors, re.MULTILINE)
        if run.returncode != 0 and not found:
            sys.exit(f"check_style.py: clang-format failed:\n{errors}")
        faults += [(name, int(line)) for name, line in found]
    return sorted(set(faults))


def pyflakes_findings(files):
    if not files:
        return []
    run = subprocess.run([sys.executable, "-m", "pyflakes", *files], cwd=ROOT,
                         capture_output=True, text=True)
    if run.returncode not in (0, 1) or "No module named pyflakes" in run.stderr:
        sys.exit(f"check_style.py: pyflakes did not run ({run.stderr.strip()}); "
                 f"python3-pyflakes is missing? {SETUP_HINT}")
    # Syntax errors come on stderr, findings on stdout.
    return [line for line in (run.stdout + run.stderr).splitlines() if line.strip()]


def editorconfig_faults(name, data, settings):
    """(line, fault and its mend) for one file's bytes; line 0 is the file."""
    def on(key, value):
        return settings.get(key) == value

    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        if on("charset", "utf-8"):
            return [(data.count(b"\n", 0, e.start) + 1, "not UTF-8: save it as UTF-8")]
        return []
    faults = []
    if on("charset", "utf-8") and text.startswith("\ufeff"):
        faults.append((1, "a byte order mark: save it as UTF-8 without one"))
    if on("insert_final_newline", "true") and text and not text.endswith("\n"):
        faults.append((text.count("\n") + 1, "no line end after the last line: add one"))
    for number, line in enumerate(text.split("\n"), 1):
        if on("end_of_line", "lf") and "\r" in line:
            faults.append((number, "a CR in the line (CR LF line end?): end lines with LF alone"))
        body = line.rstrip("\r")
        if on("trim_trailing_whitespace", "true") and body != body.rstrip(" \t"):
            faults.append((number, "blanks at the end of the line: remove them"))
        if on("indent_style", "space") and "\t" in body[:len(body) - len(body.lstrip(" \t"))]:
            faults.append((number, "a tab in the indentation: indent with spaces"))
    return faults


def main():
    args = sys.argv[1:]
    if args in (["-h"], ["--help"]):
        print(__doc__.strip())
        return 0
    if args not in ([], ["--fix"]):
        print("usage: scripts/lib/check_style.py [--fix]", file=sys.stderr)
        return 2
    try:
        import editorconfig
    except ImportError:
        sys.exit(f"check_style.py: python3-editorconfig is missing; {SETUP_HINT}")

    files = tracked_files()
    out_of_form = 0

    cpp = [name for name in files if Path(name).suffix in CPP_SUFFIXES]
    faults = clang_format_faults(cpp, fix=args == ["--fix"])
    for name, line in faults:
        print(f"{name}:{line}: not laid out as .clang-format says")
    if faults:
        print(f"check_style.py: {len({name for name, _ in faults})} C++ files out of form; "
              "scripts/lib/check_style.py --fix lays them out")
        out_of_form += 1

    findings = pyflakes_findings([name for name in files if is_python(name)])
    for finding in findings:
        print(finding)
    if findings:
        print("check_style.py: pyflakes' findings above: remove what is unused, define what is missing")
        out_of_form += 1

    text_faults = 0
    for name in files:
        data = (ROOT / name).read_bytes()
        if b"\0" in data:
            continue  # not text
        settings = editorconfig.get_properties(str(ROOT / name))
        for line, fault in editorconfig_faults(name, data, settings):
            print(f"{name}:{line}: {fault}")
            text_faults += 1
    if text_faults:
        print("check_style.py: text out of the form .editorconfig sets, as named above")
        out_of_form += 1

    return 1 if out_of_form else 0


if __name__ == "__main__":
    sys.exit(main())
