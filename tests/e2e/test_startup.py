"""Start-up, the window's fixed layout, its resources, and the ways out."""
import os
import subprocess
import unittest

from harness import (IDM_ABOUT, IDM_EXIT, IDM_NEW, IDM_OPEN, IDM_SAVE, IDM_SAVE_AS, PANE_CLIENT, Program, map_bytes,
                     to_windows_path)

WS_THICKFRAME = 0x00040000
WS_MAXIMIZEBOX = 0x00010000
WS_MINIMIZEBOX = 0x00020000
WS_EX_CLIENTEDGE = 0x00000200



class StartState(unittest.TestCase):
    def setUp(self):
        self.program = Program(self.addCleanup).start()

    def test_caption_and_status_before_any_move(self):
        self.assertEqual(self.program.caption(), "Tilvane - Untitled")
        self.assertEqual(self.program.status(), "X: 0  Y: 0")

    def test_window_has_a_fixed_frame_without_maximise(self):
        # Its size is test_layout's.
        g = self.program.geometry
        style = g["style"][0]
        self.assertFalse(style & WS_THICKFRAME)
        self.assertFalse(style & WS_MAXIMIZEBOX)
        self.assertTrue(style & WS_MINIMIZEBOX)
        self.assertEqual(g["menu"], ["yes"])

    def test_pane_sits_under_the_toolbar_flush_with_the_client_area(self):
        g = self.program.geometry
        left, top, right, bottom = g["pane-window"]
        self.assertEqual((right - left, bottom - top), (450, 450))
        self.assertEqual(g["pane-client"], [0, 0, PANE_CLIENT, PANE_CLIENT])
        self.assertTrue(g["pane-style"][1] & WS_EX_CLIENTEDGE)
        client_x, client_y = g["client-origin"]
        _, toolbar_top, _, toolbar_bottom = g["toolbar"]
        # The pane's client area starts at the main client's left edge, right
        # under the toolbar (its 2-pixel sunken edge lies above and left).
        self.assertEqual(g["pane-origin"], [client_x, client_y + (toolbar_bottom - toolbar_top) + 2])

    def test_toolbar_buttons_and_their_commands(self):
        buttons = [(b["image"], b["command"], b["style"]) for b in self.program.toolbar()]
        self.assertEqual(buttons, [(0, IDM_NEW, 0), (1, IDM_OPEN, 0), (2, IDM_SAVE, 0),
                                   (0, 0, 1), (3, IDM_ABOUT, 0)])
        self.assertTrue(all(b["state"] & 4 for b in self.program.toolbar()))  # enabled

    def test_minimise_and_restore_keep_the_pane_under_the_toolbar(self):
        before = self.program.read_geometry()
        self.program.minimize()
        self.program.wait_for(lambda: self.program.read_geometry()["iconic"] == ["yes"], "minimised")
        self.program.restore()
        self.program.wait_for(lambda: self.program.read_geometry()["iconic"] == ["no"], "restored")
        after = self.program.read_geometry()
        self.assertEqual(after["pane-origin"], before["pane-origin"])
        self.assertEqual(after["pane-window"], before["pane-window"])


def display_without_glx(test):
    """A display of its own whose X server has no GLX, stopped at the end."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
                             "tcp", "-extension", "GLX"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            pass_fds=(write_end,))
    os.close(write_end)
    test.addCleanup(xvfb.wait, timeout=30)
    test.addCleanup(xvfb.terminate)
    with os.fdopen(read_end) as reply:
        number = reply.readline().strip()
    if not number.isdigit():
        raise AssertionError("Xvfb without GLX did not start")
    return f":{number}"


class StartUpFailures(unittest.TestCase):
    def test_an_opengl_that_cannot_be_had_is_told_and_the_program_ends(self):
        # Wine's own opengl32 on an X server with no GLX: no pixel format,
        # and a board that would never draw.
        program = Program(self.addCleanup)
        program.env["DISPLAY"] = display_without_glx(self)
        program.env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;" + program.env["OVERRIDE_builtin"]
        program.launch()
        # The box comes before the window shows.
        program.wait_for(lambda: "#32770|ERROR" in program.popups().splitlines(), "a start-up box", wait="start",
                         describe=program.popups)
        self.assertEqual(program.take_boxes(1),
                         [("ERROR", "error", "unowned", "Failed to set up OpenGL for child window.")])
        self.assertEqual(program.wait_exit(), 0)


class Resources(unittest.TestCase):
    def test_menu_and_accelerators(self):
        program = Program(self.addCleanup)
        lines = program.resources(program.exe)
        self.assertEqual(lines[:12], [
            "popup &File",
            f"menu 1 {IDM_NEW} &New\\tCtrl+N",
            f"menu 1 {IDM_OPEN} &Open\\tCtrl+O",
            "menu 1 separator",
            f"menu 1 {IDM_SAVE} &Save\\tCtrl+S",
            f"menu 1 {IDM_SAVE_AS} Save &As...",
            "menu 1 separator",
            f"menu 1 {IDM_EXIT} E&xit\\tAlt+F4",
            "popup &Help",
            f"menu 1 {IDM_ABOUT} &About\\tF1",
            # FVIRTKEY | FCONTROL | FNOINVERT = 11, FVIRTKEY | FNOINVERT = 3
            f"accel 11 {ord('N')} {IDM_NEW}",
            f"accel 11 {ord('O')} {IDM_OPEN}",
        ])
        self.assertEqual(lines[12:14], [f"accel 11 {ord('S')} {IDM_SAVE}", f"accel 3 112 {IDM_ABOUT}"])


class CommandLine(unittest.TestCase):
    def test_a_map_named_on_the_command_line_is_not_opened(self):
        # As "Open with" and a drop on the exe start it, the map's path the
        # one argument: the program ignores its command line, as README.txt
        # tells Windows users, and starts on an empty, untitled board.
        program = Program(self.addCleanup)
        path = program.workdir / "named map.smp"
        path.write_bytes(map_bytes((5, 5), (12, 20)))
        program.start(to_windows_path(path))
        self.assertTrue(program.no_box())
        self.assertEqual(program.caption(), "Tilvane - Untitled")
        self.assertEqual(program.tiles(), set())
        self.assertEqual(path.read_bytes(), map_bytes((5, 5), (12, 20)))


class Exit(unittest.TestCase):
    def test_exit_paths_end_with_status_zero(self):
        cases = {
            "Alt+F4 closes the window": lambda p: p.key("alt+f4"),
            "File > Exit from the keyboard": lambda p: p.key("alt+f", "x"),
        }
        for name, close in cases.items():
            with self.subTest(name):
                program = Program(self.addCleanup).start()
                close(program)
                self.assertEqual(program.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
