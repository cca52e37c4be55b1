"""The Debian package of the Linux tools, as `bash scripts/package --deb`
makes it: what it holds, lintian's verdict, the same bytes from a second
build elsewhere, and an install, a run and a purge in fresh Debian 12 and 13
roots. Beside it, what debian/ says that the tree says too.

Run by ctest (tests/package/CMakeLists.txt), one class per test, with
TILVANE_SOURCE, TILVANE_VERSION and, for the package, TILVANE_DEB_DIST (the
fixture's dist folder), TILVANE_DEB_REBUILD (where the second build goes),
TILVANE_DEB_ROOTS (where the clean roots are cached) and
TILVANE_DEB_SCRATCH (where each run's copies of them go) in the
environment. The roots need root; without it that test exits 77, which
ctest shows as skipped.
"""
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

PROGRAMS = ["tilvane-check", "tilvane-render", "tilvane-merge"]
# Each program's manual page says this in its NAME line.
PAGE_NAMES = {"tilvane-check": "check Tilvane map files as the editor reads them"}
# What debhelper adds of its own: the docs Debian asks for, and the
# overrides where lintian looks for them.
DOCS = ["usr/share/doc/tilvane-tools/changelog.Debian.gz", "usr/share/doc/tilvane-tools/copyright",
        "usr/share/lintian/overrides/tilvane-tools"]
# The suites a package is installed in, oldest first.
SUITES = ["bookworm", "trixie"]
# What a root holds beyond minbase: man, to show the package's pages.
ROOT_INCLUDE = "--include=man-db"
SKIP = 77  # ctest's SKIP_RETURN_CODE for this script


def env(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set (run through ctest)")
    return value


def run(*args, **kwargs):
    kwargs.setdefault("timeout", 600)
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def the_package(dist):
    found = sorted(Path(dist).glob("tilvane-tools_*.deb"))
    if len(found) != 1:
        raise AssertionError(f"{dist} holds {[p.name for p in found]}, not one tilvane-tools .deb")
    return found[0]


def member_names(deb):
    listing = run("sh", "-c", 'dpkg-deb --fsys-tarfile "$1" | tar -t', "sh", str(deb))
    if listing.returncode != 0:
        raise AssertionError(f"cannot list {deb}: {listing.stderr}")
    return [name.removeprefix("./") for name in listing.stdout.splitlines() if name != "./"]


class Metadata(unittest.TestCase):
    """debian/ against the tree: the version, the licence, the overrides."""

    @classmethod
    def setUpClass(cls):
        cls.source = Path(env("TILVANE_SOURCE"))
        cls.debian = cls.source / "debian"

    def test_the_changelog_names_the_projects_version(self):
        version = run("dpkg-parsechangelog", "-l", str(self.debian / "changelog"), "-S", "Version")
        self.assertEqual(version.returncode, 0, version.stderr)
        upstream, _, revision = version.stdout.strip().rpartition("-")
        self.assertEqual(upstream, env("TILVANE_VERSION"),
                         "debian/changelog's newest entry is not the version of project() in CMakeLists.txt")
        self.assertRegex(revision, r"^\d+$")

    def test_the_copyright_file_holds_the_licence_word_for_word(self):
        licence = (self.source / "LICENSE").read_text()
        body = licence.split("\n\n", 2)[2]  # past the title and the copyright line
        copyright = (self.debian / "copyright").read_text()
        holder = re.search(r"^Copyright (\(c\) )?(.*)$", licence, re.M).group(2)
        self.assertIn(f"\nCopyright: {holder}\n", copyright)
        paragraph = copyright[copyright.rindex("\nLicense: Expat\n") + len("\nLicense: Expat\n"):]
        text = "\n".join("" if line == " ." else line.removeprefix(" ") for line in paragraph.splitlines())
        self.assertEqual(" ".join(text.split()), " ".join(body.split()))

    def test_every_lintian_override_says_why(self):
        for path in sorted(self.debian.glob("*lintian-overrides")):
            lines = path.read_text().splitlines()
            for number, line in enumerate(lines):
                if line.strip() and not line.startswith("#"):
                    with self.subTest(file=path.name, line=number + 1):
                        self.assertTrue(number > 0 and lines[number - 1].startswith("#"),
                                        f"{line!r} has no comment above it")


class Package(unittest.TestCase):
    """The .deb as scripts/package --deb made it in the fixture."""

    @classmethod
    def setUpClass(cls):
        cls.dist = Path(env("TILVANE_DEB_DIST"))
        cls.deb = the_package(cls.dist)
        cls.version = env("TILVANE_VERSION")

    def test_it_holds_the_programs_their_pages_and_its_docs_and_nothing_else(self):
        files = {name for name in member_names(self.deb) if not name.endswith("/")}
        wanted = {f"usr/bin/{p}" for p in PROGRAMS} | {f"usr/share/man/man1/{p}.1.gz" for p in PROGRAMS}
        wanted |= set(DOCS)
        for name in sorted(wanted):
            with self.subTest(name):
                self.assertIn(name, files)
        self.assertEqual(sorted(files - wanted), [], "files no one asked for")

    def test_its_name_version_and_dependencies(self):
        self.assertRegex(self.deb.name, rf"^tilvane-tools_{re.escape(self.version)}-\d+_[a-z0-9]+\.deb$")
        fields = {}
        for field in ("Package", "Version", "Depends", "Architecture"):
            fields[field] = run("dpkg-deb", "-f", str(self.deb), field).stdout.strip()
        self.assertEqual(fields["Package"], "tilvane-tools")
        self.assertTrue(fields["Version"].startswith(f"{self.version}-"), fields["Version"])
        depends = [d.strip() for d in fields["Depends"].split(",")]
        # libc from dpkg-shlibdeps; EGL's dispatcher, libOpenGL and zlib from
        # the renderer's links; Mesa's EGL driver and llvmpipe by hand.
        for wanted in ("libc6", "libegl1", "libopengl0", "zlib1g", "libegl-mesa0"):
            with self.subTest(wanted):
                self.assertTrue(any(d.split()[0] == wanted for d in depends), depends)
        self.assertIn("mesa-libgallium | libgl1-mesa-dri", depends)

    def test_every_file_is_dated_by_the_commit(self):
        commit = run("git", "-C", env("TILVANE_SOURCE"), "log", "-1", "--format=%ct")
        if commit.returncode != 0:
            self.skipTest("the tree is no git checkout")
        listing = run("sh", "-c", 'dpkg-deb --fsys-tarfile "$1" | tar -tv --full-time', "sh", str(self.deb),
                      env=dict(os.environ, TZ="UTC"))
        stamp = run("date", "-u", "-d", f"@{commit.stdout.strip()}", "+%Y-%m-%d %H:%M:%S").stdout.strip()
        dates = {" ".join(line.split()[3:5]) for line in listing.stdout.splitlines()}
        self.assertEqual(dates, {stamp}, "members dated otherwise than the commit (SOURCE_DATE_EPOCH)")

    def test_the_programs_are_stripped_and_hardened(self):
        with tempfile.TemporaryDirectory() as folder:
            result = run("dpkg-deb", "-x", str(self.deb), folder)
            self.assertEqual(result.returncode, 0, result.stderr)
            for program in PROGRAMS:
                binary = Path(folder) / "usr/bin" / program
                if not binary.exists():
                    continue  # the contents test names it
                with self.subTest(program):
                    sections = run("readelf", "--sections", "-W", str(binary)).stdout
                    self.assertNotIn(".symtab", sections)
                    self.assertNotIn(".debug_info", sections)
                    dynamic = run("readelf", "--dynamic", "-W", str(binary)).stdout
                    self.assertRegex(dynamic, r"\(FLAGS\).*BIND_NOW")
                    self.assertNotRegex(dynamic, r"lib(a|ub|l|t)san")
                    program_headers = run("readelf", "--program-headers", "-W", str(binary)).stdout
                    self.assertIn("GNU_RELRO", program_headers)
                    self.assertIn("DYN (Position-Independent Executable", run(
                        "readelf", "--file-header", "-W", str(binary)).stdout)

    def test_lintian_finds_no_error_and_no_warning(self):
        # NOTE: with --show-overrides lintian counts the overridden tags
        # toward --fail-on, so the overrides are not shown here.
        result = run("lintian", "--fail-on", "error,warning", "--display-level", ">=warning", str(self.deb))
        findings = [line for line in result.stdout.splitlines() if re.match(r"^[EW]: ", line)]
        self.assertEqual(findings, [], result.stdout + result.stderr)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_its_checksum_lies_beside_it_and_holds(self):
        published = Path(f"{self.deb}.sha256")
        self.assertEqual(published.read_text(),
                         f"{hashlib.sha256(self.deb.read_bytes()).hexdigest()}  {self.deb.name}\n")
        result = run("sha256sum", "--check", "--strict", published.name, cwd=self.dist)
        self.assertEqual((result.returncode, result.stdout), (0, f"{self.deb.name}: OK\n"), result.stderr)


class Rebuild(unittest.TestCase):
    """A second build of the same tree in another folder gives the same bytes."""

    def test_a_second_build_elsewhere_gives_the_same_bytes(self):
        first = the_package(env("TILVANE_DEB_DIST"))
        again = Path(env("TILVANE_DEB_REBUILD"))
        shutil.rmtree(again, ignore_errors=True)
        result = run("bash", str(Path(env("TILVANE_SOURCE")) / "scripts/package"), "--deb",
                     "--build", str(again / "another-build-folder"), "--dist", str(again / "dist"))
        self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr[-3000:])
        second = the_package(again / "dist")
        if first.read_bytes() == second.read_bytes():
            return
        # Name the members that differ, which the bytes alone do not.
        with tempfile.TemporaryDirectory() as folder:
            for deb, name in ((first, "first"), (second, "second")):
                subprocess.run(["dpkg-deb", "-R", str(deb), f"{folder}/{name}"], check=True)
            diff = run("diff", "-rq", f"{folder}/first", f"{folder}/second")
        self.fail(f"{first} and {second} differ:\n{diff.stdout or 'only in the archive itself (dates, order)'}")


def chroot(root, *command, check=True, user=None):
    clean = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
             "HOME": "/tmp" if user else "/root", "LANG": "C.UTF-8", "DEBIAN_FRONTEND": "noninteractive",
             "MANPAGER": "cat", "PAGER": "cat", "MANWIDTH": "80"}
    options = [f"--userspec={user}"] if user else []
    result = subprocess.run(["chroot", *options, str(root), *command], env=clean, capture_output=True,
                            timeout=900)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} in {root} ended with {result.returncode}:\n"
                             f"{result.stdout.decode(errors='replace')[-3000:]}\n"
                             f"{result.stderr.decode(errors='replace')[-3000:]}")
    return result


def mounts_under(root):
    prefix = f"{Path(root).resolve()}/"
    with open("/proc/self/mountinfo") as table:
        points = [line.split()[4] for line in table]
    return sorted((point for point in points if point.startswith(prefix)), reverse=True)


def remove_root(root):
    """Removes a root copy, never through a mount: a /dev still bound in
    would take the machine's device nodes with it."""
    for point in mounts_under(root):
        subprocess.run(["umount", "-l", point])
    left = mounts_under(root)
    if left:
        raise AssertionError(f"{root} not removed: still mounted there: {left}")
    shutil.rmtree(root, ignore_errors=True)


def installed_packages(root):
    listing = chroot(root, "dpkg-query", "-W", "-f", "${Package}:${Architecture} ${db:Status-Status}\n")
    return sorted(line for line in listing.stdout.decode().splitlines() if line.endswith(" installed"))


def named_tilvane(root):
    found = []
    for folder, folders, files in os.walk(root):
        # Not into what is mounted there (the machine's /proc and /dev).
        folders[:] = [name for name in folders if not os.path.ismount(os.path.join(folder, name))]
        found += [os.path.join(folder, name) for name in folders + files if "tilvane" in name]
    return [str(Path(path).relative_to(root)) for path in found]


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


# Three maps of one board for the merge: each side adds a tile of its own.
BASE = b"ROWS 1\r\n\r\n3 4\r\n"
OURS = b"ROWS 2\r\n\r\n3 4\r\n2 8\r\n"
THEIRS = b"ROWS 2\r\n\r\n3 4\r\n9 9\r\n"


class Roots(unittest.TestCase):
    """The package in fresh roots of each suite: installed with apt as a user
    installs a downloaded .deb, its programs run from /usr/bin, its manual
    pages shown by man, and purged without a trace."""

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            print("the roots need root (mmdebstrap, chroot, mounts): run as root, as CI does", file=sys.stderr)
            sys.exit(SKIP)
        cls.deb = the_package(env("TILVANE_DEB_DIST"))
        cls.cache = Path(env("TILVANE_DEB_ROOTS"))
        cls.scratch = Path(env("TILVANE_DEB_SCRATCH"))
        cls.version = env("TILVANE_VERSION")
        cls.source = Path(env("TILVANE_SOURCE"))
        here = run("sh", "-c", ". /etc/os-release && echo $VERSION_CODENAME").stdout.strip()
        # A package built on one release is for it and those after it: one
        # built against Debian 13's C library cannot install on Debian 12.
        cls.suites = SUITES[SUITES.index(here):] if here in SUITES else SUITES
        if cls.suites != SUITES:
            print(f"built on {here}: tried in {', '.join(cls.suites)} only", file=sys.stderr)

    def test_installs_runs_and_purges_in_each_suite(self):
        for suite in self.suites:
            with self.subTest(suite):
                self.try_in(suite)

    def try_in(self, suite):
        made = run("bash", str(self.source / "scripts/lib/debian-root"), suite, str(self.cache / suite),
                   ROOT_INCLUDE, timeout=1800)
        self.assertEqual(made.returncode, 0, made.stderr[-3000:])
        # A copy for each run, so every run starts from the root as
        # mmdebstrap made it; the downloaded packages are kept beside it.
        root = self.scratch / suite
        archives = self.cache / suite / "archives"
        archives.mkdir(exist_ok=True)
        remove_root(root)
        root.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["cp", "-a", "--reflink=auto", made.stdout.strip(), str(root)], check=True)
        mounts = []
        try:
            for source, target in (("/proc", "proc"), ("/dev", "dev"), (archives, "var/cache/apt/archives")):
                subprocess.run(["mount", "--bind", str(source), str(root / target)], check=True)
                mounts.append(root / target)
            self.install_run_purge(root, mounts)
        finally:
            for mount in reversed(mounts):
                subprocess.run(["umount", str(mount)])
        remove_root(root)

    def install_run_purge(self, root, mounts):
        before = installed_packages(root)
        self.assertEqual(named_tilvane(root), [])
        work = root / "tmp/work"
        work.mkdir()
        shutil.copy(self.deb, work)
        for name, data in (("base.smp", BASE), ("ours.smp", OURS), ("theirs.smp", THEIRS)):
            (work / name).write_bytes(data)

        chroot(root, "apt-get", "update", "-q")
        chroot(root, "apt-get", "install", "-y", "-q", f"/tmp/work/{self.deb.name}")

        for program in PROGRAMS:
            with self.subTest(program=program):
                self.assertTrue((root / "usr/bin" / program).is_file())
                version = chroot(root, program, "--version", check=False)
                self.assertEqual(version.returncode, 0, version.stderr)
                self.assertEqual(version.stdout.decode().splitlines()[0], f"{program} {self.version}")
                # As a user reads it: man run by root would also keep a
                # formatted copy in /var/cache/man, which is man-db's, not
                # the package's, and outlives the purge.
                page = chroot(root, "man", program, check=False, user="nobody:nogroup")
                self.assertEqual(page.returncode, 0, page.stderr)
                text = page.stdout.decode()
                self.assertRegex(text, rf"NAME\n\s+{re.escape(program)}\s+-\s+\S")
                if program in PAGE_NAMES:
                    self.assertIn(PAGE_NAMES[program], text)

        check = chroot(root, "tilvane-check", "/tmp/work/ours.smp", check=False)
        self.assertEqual((check.returncode, check.stdout.decode()),
                         (0, "/tmp/work/ours.smp: ok: 2 slots, 2 tiles on the board, 0 freed\n"))
        with self.subTest("tilvane-render"):
            render = chroot(root, "tilvane-render", "/tmp/work/ours.smp", check=False)
            self.assertEqual(render.returncode, 0, render.stderr)
            picture = work / "ours.png"
            self.assertEqual(png_size(picture.read_bytes() if picture.exists() else b""), (446, 446))
        with self.subTest("tilvane-merge"):
            merge = chroot(root, "tilvane-merge", "/tmp/work/base.smp", "/tmp/work/ours.smp",
                           "/tmp/work/theirs.smp", check=False)
            self.assertEqual(merge.returncode, 0, merge.stderr)
            merged = chroot(root, "tilvane-check", "/tmp/work/ours.smp", check=False)
            self.assertEqual(merged.stdout.decode(),
                             "/tmp/work/ours.smp: ok: 3 slots, 3 tiles on the board, 0 freed\n")

        shutil.rmtree(work)
        chroot(root, "apt-get", "purge", "-y", "-q", "--autoremove", "tilvane-tools")
        # Nothing of it is left: no file or folder of its name (dpkg's own
        # records included), and what it pulled in went with it.
        for mount in mounts[2:]:
            subprocess.run(["umount", str(mount)], check=True)
            mounts.remove(mount)
        self.assertEqual(named_tilvane(root), [])
        with self.subTest("its files"):
            for name in member_names(self.deb):
                path = root / name
                if not name.endswith("/"):
                    self.assertFalse(path.exists() or path.is_symlink(), name)
        self.assertEqual(installed_packages(root), before)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
