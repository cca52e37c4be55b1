#!/usr/bin/env python3
"""Reads this machine's own apt sources, one-line (sources.list, *.list) and
deb822 (*.sources) alike, for the scripts that need its mirror.

  apt_sources.py deb-src SUITE   a deb-src line for each archive of SUITE (and
                                 SUITE-updates, SUITE-security, ...) that apt
                                 installs from, with its keyring
  apt_sources.py mirror          the first Debian archive apt installs from,
                                 not a security one: its URI alone
"""
import glob
import re
import sys

# NOTE: read by hand, not with python3-apt: its aptsources (2.6, Debian 12)
# marks a one-line source with any option but arch= or trusted= (signed-by=,
# the usual one) invalid, and apt_pkg.SourceList gives neither a source's
# components nor its keyring. apt_pkg is also only in Debian's own python3,
# which need not be the first python3 on PATH.


def one_line_sources():
    for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
        try:
            lines = open(path).read().splitlines()
        except OSError:
            continue
        for line in lines:
            m = re.match(r"\s*deb\s+(\[[^]]*\]\s+)?(\S+)\s+(\S+)\s+(.*)", line.split("#")[0])
            if m:
                # (options as written, URI, suite, components)
                yield (m.group(1) or "", m.group(2), m.group(3), m.group(4).strip())


def deb822_sources():
    for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        for stanza in re.split(r"\n\s*\n", open(path).read()):
            fields = {}
            for line in stanza.splitlines():
                if line.startswith("#") or ":" not in line or line[0].isspace():
                    continue
                key, _, value = line.partition(":")
                fields[key.strip().lower()] = value.strip()
            if "deb" not in fields.get("types", "").split() or fields.get("enabled", "yes") == "no":
                continue
            signed = f"[signed-by={fields['signed-by']}] " if fields.get("signed-by", "").startswith("/") else ""
            for uri in fields.get("uris", "").split():
                for suite in fields.get("suites", "").split():
                    yield (signed, uri, suite, fields.get("components", "main"))


def main(argv):
    if len(argv) == 3 and argv[1] == "deb-src":
        suite = argv[2]
        for options, uri, s, components in [*one_line_sources(), *deb822_sources()]:
            if s == suite or s.startswith(suite + "-"):
                print(f"deb-src {options}{uri} {s} {components}")
        return 0
    if len(argv) == 2 and argv[1] == "mirror":
        for _, uri, suite, _ in [*deb822_sources(), *one_line_sources()]:
            if not suite.endswith("-security"):
                print(uri)
                return 0
        return 1
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
