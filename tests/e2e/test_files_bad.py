"""Files the program must refuse to open: each shows the load message, then
the open message, and leaves the board, the caption and the file Save writes
as they were, and the refused file untouched."""
import unittest

from harness import LOAD_FAILED, Program, SharedProgram, files_in, map_bytes, open_file, saved_as_a, wait_caption

# Where a lenient reader would load something, these files hold the pairs
# (5, 6) and (7, 8), so a partial load shows on the board.
TOO_MANY = b"ROWS 401\r\n\r\n" + b"".join(f"{2 + i % 20} {1 + i // 20}\r\n".encode() for i in range(401))

BAD_FILES = {
    "count line in lower case": b"rows 2\r\n\r\n5 6\r\n7 8\r\n",
    "byte-order mark before the count line": b"\xef\xbb\xbfROWS 2\r\n\r\n5 6\r\n7 8\r\n",
    "negative count": b"ROWS -3\r\n\r\n5 6\r\n7 8\r\n",
    "blank before the count line": b" ROWS 2\r\n\r\n5 6\r\n7 8\r\n",
    "blank then # is no comment": b" # about this map\r\nROWS 2\r\n\r\n5 6\r\n7 8\r\n",
    "no number on the count line": b"ROWS\r\n\r\n5 6\r\n7 8\r\n",
    "count above 400": TOO_MANY,
    "fewer pairs than counted": b"ROWS 3\r\n\r\n5 6\r\n7 8\r\n",
    # The file ends at the Ctrl-Z, so the second pair is never read.
    "Ctrl-Z before the last counted pair": b"ROWS 2\r\n\r\n5 6\x1a\r\n7 8\r\n",
    "a counted line that is not a pair": b"ROWS 2\r\n\r\n5 6\r\nseven 8\r\n",
    "a counted line with one number": b"ROWS 2\r\n\r\n5 6\r\n7\r\n",
    # 2^32 + 7 and 2^32 + 2 would wrap to 7 and 2.
    "pair number beyond 32 bits": b"ROWS 2\r\n\r\n5 6\r\n4294967303 8\r\n",
    "count beyond 32 bits": b"ROWS 4294967298\r\n\r\n5 6\r\n7 8\r\n",
    "empty file": b"",
    "only comments and empty lines": b"# nothing here yet\r\n\r\n",
}


class BadFiles(unittest.TestCase):
    def setUp(self):
        # One run for every case: each starts from the map saved as a.smp.
        self.p = Program(self.addCleanup).start()
        self.target = self.p.workdir / "a.smp"
        self.saved = map_bytes((2, 2), (3, 3))
        self.reset(self.p)

    @staticmethod
    def reset(p):
        saved_as_a(p, (2, 2), (3, 3))

    def assert_open_refused_and_nothing_changed(self, refused, content):
        p = self.p
        self.assertEqual(p.take_boxes(2), LOAD_FAILED)
        self.assertTrue(p.no_box())
        self.assertEqual(p.caption(), "Tilvane - a.smp")
        self.assertEqual(p.tiles(), {(2, 2), (3, 3)})
        # Save writes a.smp again, without asking: a fresh copy appears.
        self.target.unlink()
        p.key("ctrl+s")
        p.wait_file(self.target, self.saved)
        self.assertEqual(refused.read_bytes(), content)

    def test_each_bad_file_is_refused_and_changes_nothing(self):
        shared = SharedProgram(self, self.p, self.reset)
        for i, (name, content) in enumerate(BAD_FILES.items()):
            with shared.case(name):
                bad = self.p.workdir / f"bad{i}.smp"
                bad.write_bytes(content)
                open_file(self.p, bad)
                self.assert_open_refused_and_nothing_changed(bad, content)

    def test_a_file_another_program_holds_cannot_be_opened(self):
        other = self.p.workdir / "other.smp"
        content = map_bytes((5, 6), (7, 8))
        other.write_bytes(content)
        with self.p.held_open(other):
            open_file(self.p, other)
            self.assert_open_refused_and_nothing_changed(other, content)
        # Once let go it opens.
        open_file(self.p, other)
        wait_caption(self.p, "Tilvane - other.smp")
        self.p.wait_tiles({(5, 6), (7, 8)})
        self.assertEqual(files_in(self.p.workdir), ["a.smp", "other.smp"])


if __name__ == "__main__":
    unittest.main()
