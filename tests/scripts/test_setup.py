"""scripts/setup installs what the command that calls it needs: run with
stand-ins for dpkg and apt-get that find nothing installed and record what
apt-get is asked to install."""
import os
import subprocess
import tempfile
import unittest
from pathlib import Path

SETUP = Path(__file__).resolve().parents[2] / "scripts" / "setup"

STUBS = {
    "dpkg-query": "exit 1\n",  # nothing is installed
    # No foreign architecture yet; enabling one is recorded.
    "dpkg": 'if [ "$1" = --add-architecture ]; then echo "add-architecture:$2" >> "$APT_RECORD"; fi\n',

    # A build-dep is recorded by name: it installs what debian/control asks.
    "apt-get": 'if [ "$1" = install ]; then shift; echo "$@" >> "$APT_RECORD"; '
               'elif [ "$1" = build-dep ]; then echo build-dep >> "$APT_RECORD"; fi\n',
    "dpkg-checkbuilddeps": "exit 1\n",  # no Build-Depends met
    "sudo": '"$@"\n',
    "id": "echo 0\n",
}


def installed(command, **env):
    with tempfile.TemporaryDirectory() as folder:
        bin_dir = Path(folder)
        for name, body in STUBS.items():
            (bin_dir / name).write_text("#!/bin/sh\n" + body)
            (bin_dir / name).chmod(0o755)
        record = bin_dir / "apt.txt"
        base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "TILVANE_RENDERER")}
        base.update(PATH=f"{bin_dir}:{os.environ['PATH']}", APT_RECORD=str(record), **env)
        result = subprocess.run(["bash", str(SETUP), *command], env=base, capture_output=True, text=True,
                                timeout=60)
        if result.returncode != 0:
            raise AssertionError(f"setup {command} failed: {result.stderr}")
        return set(record.read_text().split()) - {"-y", "-q", "--no-install-recommends"}


class Setup(unittest.TestCase):
    def test_each_command_gets_its_own_packages(self):
        mesa = {"meson", "gcc-mingw-w64-i686-win32"}
        tests = {"libgtest-dev", "libbenchmark-dev", "clang", "xdotool", "imagemagick"}
        wine = {"wine", "wine32:i386", "libgl1-mesa-dri:i386", "add-architecture:i386"}
        checker = {"cmake", "ninja-build", "g++", "help2man", "zlib1g-dev", "libegl-dev", "libegl-mesa0"}
        cross = {"g++-mingw-w64-i686", "binutils-mingw-w64-i686"}
        deb = {"dpkg-dev", "debhelper", "build-dep"}
        # (arguments, environment, packages it must install, packages it must not)
        cases = [
            ((), dict(DISPLAY=":0", TILVANE_RENDERER="builtin"), tests | wine | deb | {"xvfb", "lintian"}, mesa),
            (("test",), dict(DISPLAY=":0", TILVANE_RENDERER="mesa"), tests | wine | mesa | {"xvfb"}, set()),
            (("run",), dict(DISPLAY=":0", TILVANE_RENDERER="builtin"), wine | {"g++-mingw-w64-i686"},
             tests | mesa | {"xvfb"}),
            (("run",), dict(DISPLAY=":0", TILVANE_RENDERER="mesa"), wine | mesa, tests | {"xvfb"}),
            (("run",), dict(TILVANE_RENDERER="builtin"), wine | {"xvfb"}, tests | mesa),
            (("build",), dict(TILVANE_RENDERER="mesa"), {"g++-mingw-w64-i686", "cmake"}, tests | wine | mesa | deb),
            # What the README's CI recipe needs and nothing else: no cross
            # compiler, no Wine, no i386 archive, no Python.
            (("checker",), dict(TILVANE_RENDERER="mesa"), checker, tests | wine | mesa | cross | {"python3"}),
            # The package's build: its tools and debian/control's Build-Depends,
            # no cross compiler, no Wine, nothing of the tests.
            (("deb",), dict(TILVANE_RENDERER="mesa"), deb, tests | wine | mesa | cross | {"lintian"}),
        ]
        for command, env, wanted, unwanted in cases:
            with self.subTest(command=command, env=env):
                got = installed(command, **env)
                self.assertLessEqual(wanted, got)
                self.assertFalse(got & unwanted, got & unwanted)

    def test_an_unknown_command_is_a_usage_error(self):
        result = subprocess.run(["bash", str(SETUP), "everything"], capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 2)
        self.assertIn("usage: bash scripts/setup", result.stderr)


if __name__ == "__main__":
    unittest.main()
