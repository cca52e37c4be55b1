"""What the end-to-end tests use to run the real Tilvane.exe under Wine and
act on it as a user would: X pointer input, keys through the driver's
SendInput, and reading captions, status text, message boxes, dialogs and
pixels. See ../README.md for how the parts fit together.

TILVANE_EXE and TILVANE_DRIVER name the two programs; the session's state
directory is in TILVANE_E2E_STATE; TILVANE_E2E_TIMEOUT_SCALE multiplies every
wait (waits.WAITS)."""
from .driver import DriverServer
from .files import (LOAD_FAILED, SAVE_FAILED, SOURCE, FolderWatch, copyright_line, expect_dialog, files_in, homepage,
                    map_bytes, open_file, save_as, saved_as_a, saved_in_a_folder, to_windows_path, wait_caption)
from .program import BUTTONS, Program, SharedProgram
from .screen import ScreenImage
from .scratch_git import ISOLATED, git_env, run_git
from .tool_folder import ToolFolder
from .session import renderer_line, session_env, wine_major
from .board import (BOARD, COLUMN_PIXELS, COMMAND_IDS, EMPTY_SQUARE, GROUND, IDM_ABOUT, IDM_EXIT, IDM_NEW,
                   IDM_OPEN, IDM_SAVE, IDM_SAVE_AS, PANE_CLIENT, PITCH, ROW_PIXELS, TILE, cell_at,
                   cell_center_pixel, status_text)
from .waits import TIMEOUT_SCALE, WAITS, limit, limit_ms, ran_out, wait_for

__all__ = [
    "DriverServer",
    "LOAD_FAILED", "SAVE_FAILED", "SOURCE", "FolderWatch", "copyright_line", "expect_dialog", "files_in", "homepage",
    "map_bytes", "open_file", "save_as", "saved_as_a", "saved_in_a_folder", "to_windows_path", "wait_caption",
    "BUTTONS", "Program", "SharedProgram",
    "ScreenImage",
    "ISOLATED", "git_env", "run_git",
    "ToolFolder",
    "renderer_line", "session_env", "wine_major",
    "BOARD", "COLUMN_PIXELS", "COMMAND_IDS", "EMPTY_SQUARE", "GROUND", "IDM_ABOUT", "IDM_EXIT", "IDM_NEW",
    "IDM_OPEN", "IDM_SAVE", "IDM_SAVE_AS", "PANE_CLIENT", "PITCH", "ROW_PIXELS", "TILE", "cell_at",
    "cell_center_pixel", "status_text",
    "TIMEOUT_SCALE", "WAITS", "limit", "limit_ms", "ran_out", "wait_for",
]
