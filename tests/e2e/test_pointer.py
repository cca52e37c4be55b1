"""Editing with the real X pointer over the pane: the status bar follows the
pointer, the left button paints, the right erases, held buttons repeat at
every reported move, and the pane never captures the mouse."""
import unittest

from harness import (BOARD, COLUMN_PIXELS, EMPTY_SQUARE, GROUND, ROW_PIXELS, TILE, Program, cell_at, cell_center_pixel,
                     status_text)


class PixelToCell(unittest.TestCase):
    def test_status_names_the_cell_under_the_pointer(self):
        program = Program(self.addCleanup).start()
        # (pane client pixel, status text); the last two pixels of each axis
        # are clamped onto the last column and the bottom row.
        cases = [
            ((0, 0), " X: 1 Y: 21"),
            ((23, 23), " X: 1 Y: 21"),
            ((24, 24), " X: 2 Y: 20"),
            ((44, 44), " X: 2 Y: 20"),
            ((45, 200), " X: 3 Y: 12"),
            ((423, 423), " X: 21 Y: 1"),
            ((443, 443), " X: 21 Y: 1"),
            ((444, 444), " X: 21 Y: 1"),
            ((445, 445), " X: 21 Y: 1"),
            ((445, 0), " X: 21 Y: 21"),
            ((0, 445), " X: 1 Y: 1"),
        ]
        # Every column's first and last pixel, and every row's, where an
        # off-by-one in the division shows; column c is paired with row c.
        for c in range(1, BOARD + 1):
            for px, py in ((COLUMN_PIXELS[c][0], ROW_PIXELS[c][-1]), (COLUMN_PIXELS[c][-1], ROW_PIXELS[c][0])):
                cases.append(((px, py), status_text((c, c))))
        shown = program.status()
        for (px, py), expected in cases:
            with self.subTest(pixel=(px, py)):
                if expected == shown:
                    # Only a change of the text proves the move handled.
                    program.move_to_cell(1 if cell_at(px, py)[0] > 1 else 2, 2)
                program.move_to_pixel(px, py, wait=False)
                program.wait_status(expected, f"with the pointer over pixel {(px, py)}, the status bar")
                shown = expected


class StatusBarShowsTheWholeText(unittest.TestCase):
    def test_widest_cell_text_fits_part_0(self):
        program = Program(self.addCleanup).start()
        count, part0, part1 = program.geometry["status-parts"]
        self.assertEqual((count, part1), (2, -1))
        self.assertGreaterEqual(part0, 65)
        left, _, right, _ = program.geometry["status-part0"]
        # Row 21 and row 2 differ only in the last digit: it must show, and
        # end clear of the part's edge rather than be cut by it.
        program.move_to_pixel(445, 0)
        self.assertEqual(program.status(), " X: 21 Y: 21")
        widest = program.status_ink_columns()
        program.move_to_pixel(445, 410)
        self.assertEqual(program.status(), " X: 21 Y: 2")
        shorter = program.status_ink_columns()
        self.assertTrue(widest and shorter, "no text seen in part 0")
        self.assertGreater(max(widest), max(shorter) + 1, "the last digit of ' X: 21 Y: 21' is not shown")
        edge = right - left
        self.assertFalse(widest & {edge - 4, edge - 3}, "the text runs into the edge of part 0")


class Painting(unittest.TestCase):
    def setUp(self):
        self.program = Program(self.addCleanup).start()

    def test_board_starts_empty(self):
        self.assertEqual(self.program.tiles(), set())

    def test_left_click_paints_and_right_click_erases(self):
        p = self.program
        p.click_cell(5, 5)
        p.wait_tiles({(5, 5)})
        p.click_cell(12, 20)
        p.wait_tiles({(5, 5), (12, 20)})
        p.click_cell(5, 5, "right")
        p.wait_tiles({(12, 20)})

    def test_left_drag_paints_every_reported_cell(self):
        p = self.program
        p.move_to_cell(5, 5)
        p.button("left", True)
        p.move_to_cell(6, 5)
        p.move_to_cell(7, 5)
        p.button("left", False)
        p.wait_tiles({(5, 5), (6, 5), (7, 5)})
        # Up again: moving on paints nothing more.
        p.move_to_cell(9, 9)
        p.move_to_cell(10, 9)
        p.wait_tiles({(5, 5), (6, 5), (7, 5)})

    def test_right_drag_erases_every_tile_passed(self):
        p = self.program
        for x in range(3, 9):
            p.click_cell(x, 10)
        p.wait_tiles({(x, 10) for x in range(3, 9)})
        p.move_to_cell(4, 10)
        p.button("right", True)
        for x in (5, 6, 7):
            p.move_to_cell(x, 10)
        p.button("right", False)
        p.wait_tiles({(3, 10), (8, 10)})

    def test_a_jump_between_moves_leaves_the_cells_between_untouched(self):
        p = self.program
        p.move_to_cell(5, 5)
        p.button("left", True)
        p.move_to_cell(9, 5)
        p.button("left", False)
        p.wait_tiles({(5, 5), (9, 5)})

    def test_bottom_left_cell_never_takes_a_tile(self):
        p = self.program
        p.click_cell(1, 1)
        # Dragging across the corner paints its neighbours, never the corner.
        p.move_to_cell(1, 2)
        p.button("left", True)
        p.move_to_cell(1, 1)
        p.move_to_cell(2, 1)
        p.button("left", False)
        p.wait_tiles({(1, 2), (2, 1)})

    def test_button_released_outside_the_pane_keeps_painting(self):
        p = self.program
        p.move_to_cell(5, 5)
        p.button("left", True)
        # Release over the toolbar: the pane never hears of it.
        left, top, right, bottom = p.geometry["toolbar"]
        p.move_to_screen((left + right) // 2 + 100, (top + bottom) // 2)
        p.button("left", False)
        # Back over the pane with no button down: every move still paints.
        p.move_to_cell(8, 8)
        p.move_to_cell(9, 8)
        p.wait_tiles({(5, 5), (8, 8), (9, 8)})
        # A click in the pane ends it: the press paints, the release clears it.
        p.click_cell(12, 12)
        p.move_to_cell(14, 14)
        p.move_to_cell(15, 14)
        p.wait_tiles({(5, 5), (8, 8), (9, 8), (12, 12)})


class BoardPixels(unittest.TestCase):
    def test_empty_board_squares_gaps_and_margins(self):
        program = Program(self.addCleanup).start()
        image = program.board_image()
        # The 2 x 2 corner patch, the ground around and between squares, and
        # squares from 4 to 442 on both axes (client y runs downward).
        cases = [
            ((0, 445), TILE), ((1, 444), TILE), ((2, 445), GROUND), ((0, 443), GROUND),
            ((3, 441), GROUND), ((4, 441), EMPTY_SQUARE), ((22, 423), EMPTY_SQUARE), ((23, 423), GROUND),
            ((24, 423), GROUND), ((25, 423), EMPTY_SQUARE), ((442, 3), EMPTY_SQUARE), ((443, 3), GROUND),
            ((442, 2), GROUND), ((445, 0), GROUND), ((200, 200), EMPTY_SQUARE),
        ]
        for (px, py), grey in cases:
            with self.subTest(pixel=(px, py)):
                self.assertEqual(image.grey(px, py), grey)

    def test_painted_tile_covers_its_square_exactly(self):
        program = Program(self.addCleanup).start()
        program.click_cell(21, 1)
        program.wait_tiles({(21, 1)})
        image = program.board_image()
        # Cell (21, 1) is the square whose origin is (424, 4): client x 424 to
        # 442, client y 423 to 441.
        for px, py, grey in [(424, 441, TILE), (442, 423, TILE), (423, 441, GROUND), (442, 422, GROUND),
                             (443, 430, GROUND), (424, 442, GROUND)]:
            with self.subTest(pixel=(px, py)):
                self.assertEqual(image.grey(px, py), grey)
        cx, cy = cell_center_pixel(20, 1)
        self.assertEqual(image.grey(cx, cy), EMPTY_SQUARE)


if __name__ == "__main__":
    unittest.main()
