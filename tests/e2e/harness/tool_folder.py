"""The base of the native tools' tests (tests/tools/) that run a program on
files they make: a folder of the case's own, and maps written into it."""
import os
import shutil
import tempfile
import unittest
from pathlib import Path

from . import png_board


class ToolFolder(unittest.TestCase):
    """Each case gets `self.dir`, a new folder removed after it, and skips
    where ctest has not named the program: `variable` is the environment
    variable that does (TILVANE_RENDER), set by the subclass."""
    variable = None

    def setUp(self):
        if not os.environ.get(self.variable):
            self.skipTest(f"{self.variable} is not set (run through ctest)")
        self.dir = Path(tempfile.mkdtemp(prefix=self.variable.lower().replace("_", "-") + "-"))
        self.addCleanup(shutil.rmtree, self.dir, True)

    def map(self, name, slots=(), raw=None):
        """The map `name` in the folder, with `slots`, or the bytes `raw`."""
        path = self.dir / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(png_board.map_text(list(slots)) if raw is None else raw)
        return path
