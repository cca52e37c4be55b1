#!/usr/bin/env python3
"""Writes the release zip: the three executables, README.txt and example.smp
(from this folder), LICENSE.txt (the project's LICENSE), all three with
Windows line ends, and SHA256SUMS over the six; then OUT.zip.sha256 beside
it, the zip's own SHA-256 as `sha256sum -c` reads it, to publish with it.

    make_zip.py OUT.zip VERSION HOMEPAGE TILVANE_EXE TILVANE_CHECK_EXE TILVANE_RENDER_EXE

It refuses, writing nothing, when HOMEPAGE is empty (README.txt must say
where faults are reported), and while any member carries a reserved example
domain (example.com, .net, .org, or a name under .example): an address
that leads nowhere must not reach a user.

The same inputs give the same bytes: the members go in a fixed order, all
with one timestamp (SOURCE_DATE_EPOCH, the commit's time when
scripts/package runs this) and fixed attributes.
"""
import hashlib
import os
import re
import sys
import time
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
# Zip timestamps cannot go back beyond 1980.
EARLIEST = 315532800
# The names RFC 2606 reserves for examples, as a placeholder address uses them.
EXAMPLE_DOMAIN = re.compile(rb"(?<![\w.-])(?:[\w-]+\.)*(?:example\.(?:com|net|org)|[\w-]+\.example)(?![\w-])",
                            re.IGNORECASE)


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("ascii")


def members(version, homepage, tilvane_exe, check_exe, render_exe, merge_exe):
    licence = (HERE.parent / "LICENSE").read_text()
    holder = next(line for line in licence.splitlines() if line.startswith("Copyright "))
    readme = (HERE / "README.txt").read_text()
    for name, value in (("VERSION", version), ("HOMEPAGE", homepage), ("COPYRIGHT", holder)):
        readme = readme.replace(f"@{name}@", value)
    files = [
        ("Tilvane.exe", Path(tilvane_exe).read_bytes()),
        ("tilvane-check.exe", Path(check_exe).read_bytes()),
        ("tilvane-render.exe", Path(render_exe).read_bytes()),
        ("tilvane-merge.exe", Path(merge_exe).read_bytes()),
        ("README.txt", crlf(readme)),
        ("LICENSE.txt", crlf(licence)),
        ("example.smp", crlf((HERE / "example.smp").read_text())),
    ]
    # The layout sha256sum -c reads; LF line ends, as that tool writes them.
    sums = "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n" for name, data in files)
    return files + [("SHA256SUMS", sums.encode("ascii"))]


def placeholders(files):
    """(member, domain) for each example domain a member carries."""
    return [(name, match.decode("ascii", "replace")) for name, data in files
            for match in sorted(set(EXAMPLE_DOMAIN.findall(data)))]


def main():
    if len(sys.argv) != 8:
        sys.exit(__doc__.strip())
    out, version, homepage, tilvane_exe, check_exe, render_exe, merge_exe = sys.argv[1:]
    if not homepage:
        sys.exit("make_zip.py: refusing to make the release zip: it names no address for fault reports, "
                 "which README.txt must give; name the project's address: "
                 "bash scripts/package --homepage URL (cmake -DTILVANE_HOMEPAGE=URL)")
    files = members(version, homepage, tilvane_exe, check_exe, render_exe, merge_exe)
    found = placeholders(files)
    if found:
        sys.exit("make_zip.py: refusing to make the release zip: "
                 + ", ".join(f"{name} carries {domain}" for name, domain in found)
                 + f", a reserved example domain (the address is {homepage!r}); name the project's "
                 "real address: bash scripts/package --homepage URL (cmake -DTILVANE_HOMEPAGE=URL)")
    epoch = max(int(os.environ.get("SOURCE_DATE_EPOCH", EARLIEST)), EARLIEST)
    stamp = time.gmtime(epoch)[:6]
    partial = Path(out + ".partial")
    with zipfile.ZipFile(partial, "w") as archive:
        for name, data in files:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 0  # MS-DOS attributes, as Windows' own zips
            info.external_attr = 0x20  # FILE_ATTRIBUTE_ARCHIVE
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)
    partial.replace(out)
    # Written after the zip, from its final bytes; in the zip's folder, so
    # `sha256sum -c` run there finds the zip by its bare name.
    digest = hashlib.sha256(Path(out).read_bytes()).hexdigest()
    sums = Path(out + ".sha256.partial")
    sums.write_text(f"{digest}  {Path(out).name}\n")
    sums.replace(out + ".sha256")


if __name__ == "__main__":
    main()
