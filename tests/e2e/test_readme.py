"""The README's table of commands matches the program: its menu, its
accelerators and its toolbar, read from the real executable."""
import re
import unittest
from pathlib import Path

from harness import COMMAND_IDS, Program

README = Path(__file__).resolve().parents[2] / "README.md"
# The pictures of the toolbar images, by image index.
IMAGES = {"blank page": 0, "open folder": 1, "floppy disk": 2, "question mark": 3}
VIRTUAL_KEYS = {"F1": 112}


def readme_commands():
    text = README.read_text()
    table = text[text.index("| command | menu | key | toolbar |"):].split("\n\n")[0]
    rows = []
    for line in table.splitlines()[2:]:
        command, menu, key, toolbar = [cell.strip() for cell in line.strip("|").split("|")]
        rows.append((command, menu, key, toolbar))
    return rows


class ReadmeCommands(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rows = readme_commands()

    def setUp(self):
        self.program = Program(self.addCleanup)
        dump = self.program.resources(self.program.exe)
        self.menu = {}  # id -> (popup, label, hint)
        popup = None
        for line in dump:
            if line.startswith("popup "):
                popup = line[len("popup "):].replace("&", "")
            elif line.startswith("menu 1 ") and "separator" not in line:
                _, _, ident, text = line.split(" ", 3)
                label, _, hint = text.replace("&", "").partition("\\t")
                self.menu[int(ident)] = (popup, label, hint)
        self.accelerators = {}
        for line in dump:
            if line.startswith("accel "):
                _, flags, key, ident = line.split()
                self.accelerators[int(ident)] = (int(flags), int(key))

    def test_every_command_is_in_the_readme(self):
        self.assertEqual(sorted(r[0] for r in self.rows), sorted(COMMAND_IDS))

    def test_menu_entries_and_keys_match_the_program(self):
        for command, menu, key, _ in self.rows:
            with self.subTest(command):
                popup, label, hint = self.menu[COMMAND_IDS[command]]
                self.assertEqual(menu, f"{popup} > {label}")
                self.assertEqual(key, hint)
                accelerator = self.accelerators.get(COMMAND_IDS[command])
                match = re.fullmatch(r"Ctrl\+([A-Z])", key)
                if match:
                    self.assertEqual(accelerator, (11, ord(match.group(1))))
                elif key in VIRTUAL_KEYS:
                    self.assertEqual(accelerator, (3, VIRTUAL_KEYS[key]))
                else:
                    # Alt+F4 is the system's close, not an accelerator.
                    self.assertIsNone(accelerator)

    def test_toolbar_column_matches_the_buttons(self):
        self.program.start()
        by_command = {b["command"]: b["image"] for b in self.program.toolbar() if not b["style"] & 1}
        for command, _, _, toolbar in self.rows:
            with self.subTest(command):
                if toolbar:
                    self.assertEqual(by_command.get(COMMAND_IDS[command]), IMAGES[toolbar])
                else:
                    self.assertNotIn(COMMAND_IDS[command], by_command)

    def test_the_two_commands_at_the_top_exist(self):
        top = README.read_text().split("## ")[0]
        scripts = re.findall(r"^bash (\S+)", top, re.MULTILINE)
        self.assertEqual(scripts, ["scripts/run", "scripts/test"])
        for script in scripts:
            self.assertTrue((README.parent / script).is_file(), script)


if __name__ == "__main__":
    unittest.main()
