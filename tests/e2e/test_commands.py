"""New and About from every place a user reaches them; New asks nothing."""
import os
import unittest

from harness import IDM_ABOUT, IDM_NEW, Program, SharedProgram, copyright_line, homepage


def new_map(program):
    """Where each case starts: an empty, untitled map."""
    program.key("ctrl+n")
    program.wait_tiles(set())
    program.wait_for(lambda: program.caption() == "Tilvane - Untitled", "the caption 'Tilvane - Untitled'")


class New(unittest.TestCase):
    def test_new_empties_the_board_at_once(self):
        program = Program(self.addCleanup).start()
        shared = SharedProgram(self, program, new_map, every_case=True)
        ways = {
            "Ctrl+N": lambda: program.key("ctrl+n"),
            "the toolbar's blank page": lambda: program.click_toolbar(IDM_NEW),
            "File > New from the keyboard": lambda: program.key("alt+f", "n"),
        }
        for name, new in ways.items():
            with shared.case(name):
                program.click_cell(4, 4)
                program.click_cell(5, 9)
                program.wait_tiles({(4, 4), (5, 9)})
                new()
                program.wait_tiles(set())
                self.assertTrue(program.no_box(), "New asked something")
                self.assertEqual(program.caption(), "Tilvane - Untitled")


class Toolbar(unittest.TestCase):
    def test_each_button_by_its_place_runs_its_command(self):
        """Clicked where a user sees it, so two buttons swapped fail here."""
        program = Program(self.addCleanup).start()
        shared = SharedProgram(self, program, new_map, every_case=True)

        def new():
            program.wait_tiles(set())
            self.assertEqual(program.caption(), "Tilvane - Untitled")

        def dialog(title):
            def expect():
                self.assertEqual(program.wait_dialog(), title)
                program.dialog_cancel()
            return expect

        def about():
            self.assertEqual(program.wait_box()[0], "About Tilvane")
            program.close_box()

        # Left to right: the blank page, the folder, the disk, a gap, the
        # question mark. The map is new and untitled, so Save asks for a name.
        effects = [("New", new), ("Open", dialog("Open")), ("Save", dialog("Save As")), ("About", about)]
        buttons = program.toolbar_buttons_in_place_order()
        self.assertEqual(len(buttons), len(effects), buttons)
        for button, (name, effect) in zip(buttons, effects):
            with shared.case(f"button {name} at x {button['rect'][0]}"):
                program.click_cell(4, 4)
                program.wait_tiles({(4, 4)})
                program.click_button(button)
                effect()
                self.assertTrue(program.no_box() and program.no_dialog(), "something else came up too")


class About(unittest.TestCase):
    def test_about_box_names_the_program_and_its_version(self):
        program = Program(self.addCleanup).start()
        shared = SharedProgram(self, program, new_map, every_case=True)
        ways = {
            "F1": lambda: program.key("f1"),
            "the toolbar's question mark": lambda: program.click_toolbar(IDM_ABOUT),
            "Help > About from the keyboard": lambda: program.key("alt+h", "a"),
        }
        for name, about in ways.items():
            with shared.case(name):
                about()
                caption, icon, owner, text = program.wait_box()
                self.assertEqual(caption, "About Tilvane")
                self.assertEqual(owner, "owned")
                self.assertEqual(icon, "information")
                self.assertTrue(text.startswith("Tilvane"), text)
                self.assertIn(f"Version {os.environ['TILVANE_VERSION']}", text.splitlines())
                self.assertIn(copyright_line(), text.splitlines())
                if homepage():
                    self.assertIn(f"Report faults at {homepage()}", text.splitlines())
                else:
                    self.assertNotIn("Report faults", text)
                program.close_box()
                self.assertTrue(program.no_box())
                # Modal while it was up; the board goes on working after.
                program.click_cell(6, 6)
                program.wait_tiles({(6, 6)})
                program.key("ctrl+n")
                program.wait_tiles(set())


if __name__ == "__main__":
    unittest.main()
