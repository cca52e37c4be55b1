#!/usr/bin/env python3
"""Checks that the native build's libraries, the program's own code that the
unit and renderer tests run, were compiled with ASan and UBSan: every object
of every static library in the build tree calls into ASan's runtime, and every
library holds UBSan's checks.

    check_sanitized_libraries.py NM AR BUILD_DIR REQUIRED_LIBRARY...

REQUIRED_LIBRARY names targets (tilvane_core) whose archive must be among
those found, so that a build that made none cannot pass.
"""
import subprocess
import sys
import unittest
from pathlib import Path

# Every object GCC or clang instruments for ASan registers itself through
# this call in a static constructor, even one with no memory access at all.
ASAN_MARK = "__asan_init"
UBSAN_PREFIX = "__ubsan_handle_"

if len(sys.argv) < 5:
    sys.exit(__doc__)
NM, AR, BUILD_DIR, *REQUIRED = sys.argv[1:]


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def undefined_symbols_by_member(archive):
    """{member: set of undefined symbols} for every member of the archive."""
    members = {name: set() for name in run(AR, "t", str(archive)).split()}
    current = None
    # nm heads each member's list with "member:"; members without symbols
    # keep the empty set from `ar t`.
    for line in run(NM, "-u", str(archive)).splitlines():
        if not line.strip():
            continue
        if not line[0].isspace() and line.endswith(":"):
            current = line[:-1]
            continue
        if current is not None:
            members.setdefault(current, set()).add(line.split()[-1])
    return members


class SanitizedLibraries(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        build = Path(BUILD_DIR)
        archives = sorted(p for p in build.rglob("lib*.a") if "CMakeFiles" not in p.parts)
        cls.libraries = {p.relative_to(build).as_posix(): undefined_symbols_by_member(p)
                         for p in archives}

    def test_the_program_libraries_are_there(self):
        found = {Path(name).name for name in self.libraries}
        for target in REQUIRED:
            self.assertIn(f"lib{target}.a", found)
        for library, members in self.libraries.items():
            with self.subTest(library):
                self.assertTrue(members, "the archive holds no object")

    def test_every_object_is_built_with_asan(self):
        for library, members in self.libraries.items():
            for member, undefined in members.items():
                with self.subTest(f"{library}({member})"):
                    self.assertTrue(ASAN_MARK in undefined,
                                    "no call to __asan_init: compiled without -fsanitize=address")

    def test_every_library_holds_ubsan_checks(self):
        for library, members in self.libraries.items():
            with self.subTest(library):
                handlers = {s for symbols in members.values() for s in symbols
                            if s.startswith(UBSAN_PREFIX)}
                self.assertTrue(handlers, "no object calls a UBSan handler: "
                                          "compiled without -fsanitize=undefined")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
