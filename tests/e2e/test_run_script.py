"""What a new user gets from the README's first command: `scripts/run` on a
display, with a Wine prefix it makes itself, shows the board on the screen and
every edit on it, keeps Wine's own errors and fixme notes off the terminal in a log, and shows
its end when Tilvane fails."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from harness import Program

ROOT = Path(__file__).resolve().parents[2]


class RunScript(unittest.TestCase):
    def test_fresh_start_shows_the_board_and_the_clicks_on_the_screen(self):
        program = Program(self.addCleanup)
        state = Path(program.env["TILVANE_E2E_STATE"])
        fresh = Path(tempfile.mkdtemp(prefix="run-prefix-", dir=state))
        prefix = fresh / "prefix"
        # As a user starts it: no renderer forced, no Wine settings of ours.
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("WINE") and k != "TILVANE_RENDERER"}
        env.update(DISPLAY=program.env["DISPLAY"], TILVANE_WINEPREFIX=str(prefix))
        # The program's Wine is the fresh prefix's, and so is the driver's;
        # the board is read from the screen whichever OpenGL scripts/run picks.
        program.env.update(WINEPREFIX=str(prefix), PANE_SOURCE="screen")
        self.addCleanup(shutil.rmtree, fresh, ignore_errors=True)
        self.addCleanup(subprocess.run, ["wineserver", "-k"], env=program.env, timeout=60,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        program.move_to_screen(1000, 700)
        log_path = program.workdir / "run.log"
        with open(log_path, "w") as log:
            run = subprocess.Popen(["bash", "scripts/run"], cwd=ROOT, env=env, stdout=log,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        self.addCleanup(self.stop, run)

        # Until scripts/run has made the prefix and says which OpenGL runs:
        # a driver started earlier would make the prefix itself.
        deadline = time.monotonic() + 600
        while "run: OpenGL: " not in log_path.read_text(errors="replace"):
            if run.poll() is not None or time.monotonic() > deadline:
                self.fail(f"scripts/run did not start Tilvane:\n{log_path.read_text(errors='replace')}")
            time.sleep(0.2)
        opengl = [line for line in log_path.read_text().splitlines() if line.startswith("run: OpenGL: ")]
        print(opengl[0], file=sys.stderr, flush=True)
        program.process = run
        # NOTE: in a fresh prefix, the first two Wine programs to reach for
        # the desktop at once (Tilvane and the driver) can both stall for
        # good; so no driver starts until X shows Tilvane's window, by which
        # time Tilvane has the desktop up.
        program.wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "^Tilvane"], env=program.env,
                                                capture_output=True, timeout=60).returncode == 0,
                         "Tilvane's window on the X display", wait="start")
        program.await_window()

        for cell in [(3, 3), (10, 17), (20, 5)]:
            program.click_cell(*cell)
        program.wait_tiles({(3, 3), (10, 17), (20, 5)})
        program.click_cell(10, 17, "right")
        program.wait_tiles({(3, 3), (20, 5)})
        exe_folder = Path(os.environ["TILVANE_EXE"]).parent
        self.assertEqual(sorted(p.name for p in exe_folder.glob("*.dll")), [],
                         "a DLL stands beside Tilvane.exe")

        # A Save As, whose dialog is where Wine speaks most; the terminal
        # shows only scripts/run's own lines.
        program.key("ctrl+s")
        program.wait_dialog()
        program.dialog_file(fresh / "saved.smp")
        program.wait_for(lambda: program.caption() == "Tilvane - saved.smp", "the caption of the saved map",
                         describe=program.caption)
        self.assertTrue((fresh / "saved.smp").exists())
        terminal = log_path.read_text(errors="replace").splitlines()
        started = terminal[[i for i, line in enumerate(terminal) if line.startswith("run: OpenGL: ")][0] + 1:]
        wine_log = prefix / "wine.log"
        self.assertEqual(started, [f"run: Wine's messages go to {wine_log}"])
        self.assertTrue(wine_log.exists())

        # Wine's errors and fixme notes reach the log: Tilvane's Wine runs with
        # neither turned off (the session's environment turns off all).
        debug = self.tilvane_environ(run).get("WINEDEBUG", "")
        for kind in ("err", "fixme"):
            self.assertFalse({"-all", f"-{kind}", f"{kind}-all"} & set(debug.split(",")),
                             f"WINEDEBUG={debug} keeps Wine's {kind} lines out of wine.log")

        # Tilvane killed, as a crash ends it: the status, and Wine's messages
        # after all.
        self.kill_tilvane(run)
        status = run.wait(timeout=60)
        self.assertNotEqual(status, 0)
        terminal = log_path.read_text(errors="replace").splitlines()
        told = f"run: Tilvane ended with status {status}; the end of Wine's messages ({wine_log}):"
        self.assertIn(told, terminal)
        # What follows is the log's end.
        logged = wine_log.read_text(errors="replace").splitlines()
        self.assertEqual(terminal[terminal.index(told) + 1:], logged[-20:])

    @staticmethod
    def tilvane_processes(run):
        """The /proc folders of the Wine processes of Tilvane.exe that
        scripts/run started."""
        found = []
        for proc in Path("/proc").iterdir():
            try:
                mine = proc.name.isdigit() and os.getpgid(int(proc.name)) == run.pid
                command = (proc / "cmdline").read_bytes() if mine else b""
            except OSError:
                continue
            if b"Tilvane.exe" in command and int(proc.name) != run.pid:
                found.append(proc)
        return found

    def tilvane_environ(self, run):
        processes = self.tilvane_processes(run)
        self.assertTrue(processes, "no process of Tilvane.exe under scripts/run")
        pairs = (processes[0] / "environ").read_bytes().split(b"\0")
        return dict(p.decode(errors="replace").partition("=")[::2] for p in pairs if b"=" in p)

    @classmethod
    def kill_tilvane(cls, run):
        """SIGKILL to the Wine process of Tilvane.exe that scripts/run started."""
        for proc in cls.tilvane_processes(run):
            os.kill(int(proc.name), signal.SIGKILL)

    @staticmethod
    def stop(process):
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait(timeout=10)


if __name__ == "__main__":
    unittest.main()
