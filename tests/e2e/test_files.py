"""Opening and saving maps through the commands, every file checked byte for
byte: when Save asks for a name and when it writes straight away, what the
caption shows, how a file typed by hand comes in and goes back out, and that
cancelled or refused dialogs change nothing."""
import unittest

from harness import (IDM_OPEN, IDM_SAVE, LOAD_FAILED, Program, SharedProgram, expect_dialog, files_in, map_bytes,
                     open_file, save_as, saved_as_a, to_windows_path, wait_caption)

LVS_SINGLESEL = 0x0004

# Slot 0 holds a tile at (3, 4), slot 1 is freed.
TILE_THEN_FREED_SLOT = bytes.fromhex("52 4F 57 53 20 32 0D 0A 0D 0A 33 20 34 0D 0A 2D 31 20 2D 31 0D 0A")


class SaveTarget(unittest.TestCase):
    def test_first_save_asks_for_a_name_then_saves_write_there_without_asking(self):
        p = Program(self.addCleanup).start()
        p.click_cell(3, 4)
        p.click_cell(8, 2)
        p.click_cell(8, 2, "right")
        p.wait_tiles({(3, 4)})
        p.key("ctrl+s")
        expect_dialog(p, "Save As")
        self.assertEqual(p.dialog_name(), "")
        # A bare name with no extension: the dialog's folder is the program's
        # current one, and the dialog adds ".smp".
        p.dialog_file("first")
        target = p.workdir / "first.smp"
        p.wait_file(target, TILE_THEN_FREED_SLOT)
        wait_caption(p, "Tilvane - first.smp")

        # The next tile takes the freed slot; the one after goes on the end.
        p.click_cell(10, 10)
        p.click_cell(20, 21)
        p.wait_tiles({(3, 4), (10, 10), (20, 21)})
        p.key("ctrl+s")
        p.wait_file(target, map_bytes((3, 4), (10, 10), (20, 21)))
        self.assertTrue(p.no_dialog())
        self.assertTrue(p.no_box())
        self.assertEqual(p.caption(), "Tilvane - first.smp")
        self.assertEqual(files_in(p.workdir), ["first.smp"])

    def test_after_open_the_next_save_asks_again_with_an_empty_name(self):
        p = Program(self.addCleanup).start()
        other = p.workdir / "other.smp"
        other.write_bytes(map_bytes((6, 6), (7, 7)))
        p.click_cell(2, 2)
        save_as(p, p.workdir / "a.smp")
        wait_caption(p, "Tilvane - a.smp")
        saved = map_bytes((2, 2))
        p.wait_file(p.workdir / "a.smp", saved)

        open_file(p, other)
        wait_caption(p, "Tilvane - other.smp")
        p.wait_tiles({(6, 6), (7, 7)})
        p.key("ctrl+s")
        expect_dialog(p, "Save As")
        self.assertEqual(p.dialog_name(), "")
        p.dialog_cancel()
        self.assertTrue(p.no_box())
        self.assertEqual((p.workdir / "a.smp").read_bytes(), saved)
        self.assertEqual(other.read_bytes(), map_bytes((6, 6), (7, 7)))

    def test_new_after_a_save_forgets_where_save_writes(self):
        p = Program(self.addCleanup).start()
        p.click_cell(4, 4)
        p.click_cell(5, 5)
        save_as(p, p.workdir / "a.smp")
        wait_caption(p, "Tilvane - a.smp")
        saved = map_bytes((4, 4), (5, 5))
        p.wait_file(p.workdir / "a.smp", saved)

        p.key("ctrl+n")
        wait_caption(p, "Tilvane - Untitled")
        p.wait_tiles(set())
        self.assertTrue(p.no_box())
        # An empty map is the count line for 0 and one empty line.
        save_as(p, p.workdir / "empty.smp")
        p.wait_file(p.workdir / "empty.smp", b"ROWS 0\r\n\r\n")
        wait_caption(p, "Tilvane - empty.smp")
        self.assertEqual((p.workdir / "a.smp").read_bytes(), saved)

    def test_toolbar_open_and_save_act_like_their_keys(self):
        p = Program(self.addCleanup).start()
        other = p.workdir / "other.smp"
        other.write_bytes(map_bytes((6, 6)))
        open_file(p, other, start=lambda p: p.click_toolbar(IDM_OPEN))
        wait_caption(p, "Tilvane - other.smp")
        p.wait_tiles({(6, 6)})

        p.click_cell(9, 9)
        save_as(p, p.workdir / "b.smp", start=lambda p: p.click_toolbar(IDM_SAVE))
        p.wait_file(p.workdir / "b.smp", map_bytes((6, 6), (9, 9)))
        wait_caption(p, "Tilvane - b.smp")

        p.click_cell(10, 9)
        p.click_toolbar(IDM_SAVE)
        p.wait_file(p.workdir / "b.smp", map_bytes((6, 6), (9, 9), (10, 9)))
        self.assertTrue(p.no_dialog())
        self.assertEqual(other.read_bytes(), map_bytes((6, 6)))

    def test_save_as_over_an_existing_file_asks_first(self):
        p = Program(self.addCleanup).start()
        existing = p.workdir / "existing.smp"
        existing.write_bytes(map_bytes((6, 6)))
        p.click_cell(2, 2)
        save_as(p, existing)
        # "No" goes back to the dialog and leaves the file alone.
        self.assertEqual(p.wait_box()[1], "warning")
        p.box_button("no")
        expect_dialog(p, "Save As")
        self.assertEqual(existing.read_bytes(), map_bytes((6, 6)))
        self.assertEqual(p.caption(), "Tilvane - Untitled")
        p.dialog_file(existing)
        p.wait_box()
        p.box_button("yes")
        p.wait_file(existing, map_bytes((2, 2)))
        wait_caption(p, "Tilvane - existing.smp")
        self.assertEqual(files_in(p.workdir), ["existing.smp"])

    def test_caption_holds_the_longest_name_the_dialog_returns(self):
        p = Program(self.addCleanup).start()
        # The longest path the system opens: 259 characters. Save As writes
        # it (through a temporary file whose name is cut to fit) and Open,
        # whose answer ends in two NULs, still takes it.
        folder = to_windows_path(p.workdir) + "\\"
        name = "n" * (259 - len(folder) - 4) + ".smp"
        p.click_cell(4, 4)
        save_as(p, p.workdir / name)
        p.wait_file(p.workdir / name, map_bytes((4, 4)))
        wait_caption(p, "Tilvane - " + name)
        p.key("ctrl+n")
        wait_caption(p, "Tilvane - Untitled")
        open_file(p, p.workdir / name)
        wait_caption(p, "Tilvane - " + name)
        p.wait_tiles({(4, 4)})


class HandMadeFile(unittest.TestCase):
    # Everything the reader allows: comments and empty lines anywhere, LF and
    # CR LF, "ROWS" straight before its number, blanks before a pair, a tab
    # between the numbers, text after them, freed slots, a tile off the board
    # and a Ctrl-Z after the last counted pair, past which nothing is read.
    TEXT = (b"# Tilvane map, typed by hand\n"
            b"\n"
            b"ROWS7\n"
            b"\n"
            b"# the first three slots\n"
            b"   3 4\n"
            b"-1 -1\n"
            b"30 2\n"
            b"5 6 and whatever follows the numbers\n"
            b"\n"
            b"12\t20\r\n"
            b"# freed again\r\n"
            b"-1 -1\n"
            b"7 21\n"
            b"\x1aROWS 1\r\n\r\n9 9\r\n")
    SLOTS = [(3, 4), (-1, -1), (30, 2), (5, 6), (12, 20), (-1, -1), (7, 21)]
    ON_BOARD = {(3, 4), (5, 6), (12, 20), (7, 21)}

    def test_opens_shows_its_tiles_and_saves_back_slot_for_slot(self):
        p = Program(self.addCleanup).start()
        hand = p.workdir / "hand.smp"
        hand.write_bytes(self.TEXT)
        open_file(p, hand)
        wait_caption(p, "Tilvane - hand.smp")
        p.wait_tiles(self.ON_BOARD)
        self.assertTrue(p.no_box())

        copy = p.workdir / "copy.smp"
        save_as(p, copy)
        p.wait_file(copy, map_bytes(*self.SLOTS))
        wait_caption(p, "Tilvane - copy.smp")
        self.assertEqual(hand.read_bytes(), self.TEXT)

        # A new tile takes the first freed slot; erasing frees a slot in place.
        p.click_cell(9, 9)
        p.click_cell(5, 6, "right")
        p.wait_tiles({(3, 4), (9, 9), (12, 20), (7, 21)})
        p.key("ctrl+s")
        slots = [(3, 4), (9, 9), (30, 2), (-1, -1), (12, 20), (-1, -1), (7, 21)]
        p.wait_file(copy, map_bytes(*slots))
        self.assertTrue(p.no_dialog())

        # What was written reads back the same.
        p.key("ctrl+n")
        p.wait_tiles(set())
        open_file(p, copy)
        wait_caption(p, "Tilvane - copy.smp")
        p.wait_tiles({(3, 4), (9, 9), (12, 20), (7, 21)})
        save_as(p, p.workdir / "again.smp")
        p.wait_file(p.workdir / "again.smp", map_bytes(*slots))


class DialogsThatChangeNothing(unittest.TestCase):
    def assert_unchanged(self, p, tiles, caption):
        self.assertTrue(p.no_box())
        self.assertEqual(p.caption(), caption)
        self.assertEqual(p.tiles(), tiles)

    def test_cancelled_first_save_leaves_the_map_untitled(self):
        p = Program(self.addCleanup).start()
        p.click_cell(4, 4)
        p.key("ctrl+s")
        expect_dialog(p, "Save As")
        p.dialog_cancel()
        self.assert_unchanged(p, {(4, 4)}, "Tilvane - Untitled")
        # Still no name to save to: Save asks again.
        p.key("ctrl+s")
        expect_dialog(p, "Save As")
        p.dialog_cancel()
        self.assertEqual(files_in(p.workdir), [])

    def test_cancelled_and_refused_dialogs_keep_map_caption_and_save_target(self):
        p = Program(self.addCleanup).start()
        target = p.workdir / "a.smp"
        slots = []

        def reset(p):
            slots[:] = [(4, 4)]
            saved_as_a(p, *slots)

        reset(p)
        shared = SharedProgram(self, p, reset)

        def cancel(start, title):
            def run(p):
                start(p)
                expect_dialog(p, title)
                p.dialog_cancel()
            return run

        def refused(start, title, name):
            # The dialog itself refuses the name and stays up until cancelled.
            def run(p):
                start(p)
                expect_dialog(p, title)
                p.dialog_file(name)
                self.assertEqual(p.wait_box()[1], "error")
                p.close_box()
                expect_dialog(p, title)
                p.dialog_cancel()
            return run

        ctrl_o = lambda p: p.key("ctrl+o")
        menu_save_as = lambda p: p.key("alt+f", "a")
        cases = {
            "Open cancelled": cancel(ctrl_o, "Open"),
            "toolbar Open cancelled": cancel(lambda p: p.click_toolbar(IDM_OPEN), "Open"),
            "Save As cancelled": cancel(menu_save_as, "Save As"),
            "Open of a file that does not exist": refused(ctrl_o, "Open", p.workdir / "missing.smp"),
            "Save As into a folder that does not exist":
                refused(menu_save_as, "Save As", p.workdir / "nowhere" / "b.smp"),
        }
        for i, (name, step) in enumerate(cases.items()):
            with shared.case(name):
                slots.append((6 + i, 6))
                p.click_cell(*slots[-1])
                p.wait_tiles(set(slots))
                step(p)
                self.assert_unchanged(p, set(slots), "Tilvane - a.smp")
                # Save still writes a.smp, at once.
                p.key("ctrl+s")
                p.wait_file(target, map_bytes(*slots))
                self.assertEqual(files_in(p.workdir), ["a.smp"])

    def test_several_files_selected_in_open_change_nothing(self):
        p = Program(self.addCleanup).start()
        target = p.workdir / "a.smp"
        others = ["b.smp"] + [c * 100 + ".smp" for c in "xyz"]
        for name in others:
            (p.workdir / name).write_bytes(map_bytes((7, 7)))
        saved = []

        def reset(p):
            saved[:] = [(4, 4)]
            saved_as_a(p, *saved)

        reset(p)
        shared = SharedProgram(self, p, reset)
        cases = {
            # The dialog returns the folder, then the names: no file to load.
            "two files": '"a.smp" "b.smp"',
            # Names longer together than any path: the answer is longer
            # than `path`, its first string still the folder. (Wine 8's wide
            # dialog, given too small a buffer for them, wrote past it.)
            "names longer together than a path": " ".join(f'"{n}"' for n in others[1:]),
        }
        for i, (name, typed) in enumerate(cases.items()):
            with shared.case(name):
                saved.append((6 + i, 6))
                p.click_cell(*saved[-1])
                p.wait_tiles(set(saved))
                p.key("ctrl+o")
                expect_dialog(p, "Open")
                self.assertFalse(p.dialog_list_style() & LVS_SINGLESEL)
                p.dialog_file(typed)
                self.assertEqual(p.take_boxes(2), LOAD_FAILED)
                self.assert_unchanged(p, set(saved), "Tilvane - a.smp")
                # Save must go neither to the folder nor to any file selected.
                p.key("ctrl+s")
                p.wait_file(target, map_bytes(*saved))
                self.assertTrue(p.no_dialog())
                for other in others:
                    self.assertEqual((p.workdir / other).read_bytes(), map_bytes((7, 7)))
                self.assertEqual(files_in(p.workdir), sorted(["a.smp", *others]))


class WithoutCommonDialogs(unittest.TestCase):
    """comdlg32 is loaded only when a file dialog is first needed; where it
    cannot be loaded, each file command says so and the program goes on."""

    def test_each_file_command_tells_the_dialog_could_not_be_shown_and_the_program_goes_on(self):
        p = Program(self.addCleanup)
        # NOTE: an empty load order disables the DLL for Wine's loader.
        p.env["WINEDLLOVERRIDES"] += ";comdlg32="
        p.start()
        p.click_cell(4, 4)
        p.wait_tiles({(4, 4)})
        unavailable = ("ERROR", "warning", "unowned",
                       "The file dialog could not be shown: comdlg32.dll could not be loaded.")
        cases = {
            "Ctrl+O": (lambda p: p.key("ctrl+o"), "Error opening file"),
            "toolbar Open": (lambda p: p.click_toolbar(IDM_OPEN), "Error opening file"),
            "Ctrl+S on a new map": (lambda p: p.key("ctrl+s"), "Error saving file"),
            "toolbar Save": (lambda p: p.click_toolbar(IDM_SAVE), "Error saving file"),
            "File > Save As": (lambda p: p.key("alt+f", "a"), "Error saving file"),
        }
        for name, (start, message) in cases.items():
            with self.subTest(name):
                start(p)
                self.assertEqual(p.take_boxes(2), [unavailable, ("ERROR", "warning", "owned", message)])
                self.assertTrue(p.no_dialog())
                self.assertEqual(p.caption(), "Tilvane - Untitled")
                self.assertEqual(p.pane_image().tiles(), {(4, 4)})
        self.assertEqual(files_in(p.workdir), [])
        # The window still answers: the pointer paints, New clears.
        p.click_cell(5, 5)
        p.wait_tiles({(4, 4), (5, 5)})
        p.key("ctrl+n")
        p.wait_tiles(set())


if __name__ == "__main__":
    unittest.main()
