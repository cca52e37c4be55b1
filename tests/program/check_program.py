#!/usr/bin/env python3
"""Checks of the built Tilvane.exe that need no Wine: it is a PE32 GUI
program for i386 that imports only DLLs every Windows has, and the program's
own code never reaches for the heap. With --console, the same of a console
program beside it (tilvane-check.exe, tilvane-render.exe).

    check_program.py [--console] EXE NM OBJECT_DIR...
"""
import re
import subprocess
import sys
import unittest
from pathlib import Path

import pefile

# comdlg32 is not among them: the editor loads it when it first shows a file
# dialog, so that it costs nothing at start-up. advapi32 gives a save the old
# file's security.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "opengl32.dll", "comctl32.dll", "msvcrt.dll",
               "advapi32.dll"}
# Allocation entry points of the C and C++ runtimes (32-bit mangling).
HEAP_SYMBOLS = re.compile(r"^_?(malloc|calloc|realloc|free|_?strdup|_Znwj|_Znaj|_ZnwjRKSt9nothrow_t|"
                          r"_ZnajRKSt9nothrow_t|_ZnwjSt11align_val_t|HeapAlloc|GlobalAlloc|LocalAlloc)(@\d+)?$")

CONSOLE = len(sys.argv) > 1 and sys.argv[1] == "--console"
ARGS = sys.argv[2:] if CONSOLE else sys.argv[1:]
EXE, NM, *OBJECT_DIRS = ARGS if len(ARGS) > 2 else [None] * 3
SUBSYSTEM = pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_" + ("CUI" if CONSOLE else "GUI")]


class Program(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)

    def test_is_a_32_bit_windows_program_of_its_subsystem(self):
        self.assertEqual(self.pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"])
        self.assertEqual(self.pe.OPTIONAL_HEADER.Magic, pefile.OPTIONAL_HEADER_MAGIC_PE)
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem, SUBSYSTEM)

    def test_imports_only_windows_own_dlls(self):
        # Delay-loaded DLLs count too: a missing one fails as late as its first call.
        entries = (getattr(self.pe, "DIRECTORY_ENTRY_IMPORT", [])
                   + getattr(self.pe, "DIRECTORY_ENTRY_DELAY_IMPORT", []))
        imported = {entry.dll.decode().lower() for entry in entries}
        self.assertTrue(imported)
        self.assertLessEqual(imported, SYSTEM_DLLS)

    def test_carries_no_start_up_stamps(self):
        # The benchmark's stamped build writes this file; the shipped one
        # must not even name it.
        self.assertNotIn(b"startup-stamps.txt", Path(EXE).read_bytes())

    def test_own_code_allocates_nothing_on_the_heap(self):
        objects = [p for d in OBJECT_DIRS for p in Path(d).rglob("*.obj")]
        self.assertTrue(objects, "no object files found")
        for obj in objects:
            undefined = subprocess.run([NM, "-u", str(obj)], capture_output=True, text=True,
                                       check=True).stdout.split()
            with self.subTest(obj.name):
                self.assertEqual([s for s in undefined if HEAP_SYMBOLS.match(s)], [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
