"""tilvane-check --format=sarif held to the SARIF 2.1.0 schema
(harness/sarif.py): first that the schema check refuses what is plainly
broken, so that a log it passes means something; then the logs of maps of
every finding, under names a URI cannot hold as they are, against the
schema and against the json document of the same run.

TILVANE_CHECK, TILVANE_VERSION and TILVANE_HOMEPAGE come from ctest."""
import copy
import json
import os
import re
import subprocess
import tempfile
import unittest
import urllib.parse
from pathlib import Path

from harness import sarif

CHECK = os.environ.get("TILVANE_CHECK", "")
VERSION = os.environ.get("TILVANE_VERSION", "")
HOMEPAGE = os.environ.get("TILVANE_HOMEPAGE", "")
README = Path(__file__).resolve().parents[2] / "README.md"

# The smallest log of the kind the checker writes, which the schema takes.
GOOD_LOG = {
    "$schema": "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json",
    "version": "2.1.0",
    "runs": [{
        "tool": {"driver": {"name": "tilvane-check", "version": "1.0.0",
                            "rules": [{"id": "X1", "shortDescription": {"text": "a rule"}}]}},
        "results": [{
            "ruleId": "X1", "ruleIndex": 0, "level": "error", "message": {"text": "why"},
            "locations": [{"physicalLocation": {"artifactLocation": {"uri": "maps/a%20b.smp"},
                                                "region": {"startLine": 3, "startColumn": 1}}}],
        }],
        "invocations": [{"executionSuccessful": True, "exitCode": 1}],
    }],
}


def broken(path, value):
    """GOOD_LOG with the member at `path` (keys and indexes) set to `value`,
    or taken away when `value` is `...`."""
    log = copy.deepcopy(GOOD_LOG)
    *parents, last = path
    holder = log
    for key in parents:
        holder = holder[key]
    if value is ...:
        del holder[last]
    else:
        holder[last] = value
    return log


RESULT = ("runs", 0, "results", 0)
LOCATION = (*RESULT, "locations", 0, "physicalLocation")


class Schema(unittest.TestCase):
    def test_the_smallest_log_passes(self):
        self.assertEqual(sarif.problems(GOOD_LOG), [])

    def test_plainly_broken_logs_are_refused_where_they_break(self):
        cases = [
            ("no version", ("version",), ..., "(the log)"),
            ("another version", ("version",), "2.0.0", "version"),
            ("no runs", ("runs",), ..., "(the log)"),
            ("a member the format does not have", ("files",), [], "(the log)"),
            ("a driver without its name", ("runs", 0, "tool", "driver", "name"), ..., "runs/0/tool/driver"),
            ("a level the format does not have", (*RESULT, "level"), "fatal", "runs/0/results/0/level"),
            ("a message without text", (*RESULT, "message"), {}, "runs/0/results/0/message"),
            ("a line before the first", (*LOCATION, "region", "startLine"), 0,
             "runs/0/results/0/locations/0/physicalLocation/region/startLine"),
            # Only a check of the formats sees these two.
            ("a space in a URI", (*LOCATION, "artifactLocation", "uri"), "maps/a b.smp",
             "runs/0/results/0/locations/0/physicalLocation/artifactLocation/uri"),
            ("a backslash in a URI", (*LOCATION, "artifactLocation", "uri"), "maps\\a.smp",
             "runs/0/results/0/locations/0/physicalLocation/artifactLocation/uri"),
            ("an exit code that is no number", ("runs", 0, "invocations", 0, "exitCode"), "1",
             "runs/0/invocations/0/exitCode"),
        ]
        for name, path, value, where in cases:
            with self.subTest(name):
                found = sarif.problems(broken(path, value))
                self.assertTrue(found, "the schema passed it")
                self.assertTrue(all(line.startswith(where + ": ") for line in found), found)


# A map for each code a map can earn, with the codes of its results in order.
CORNER = b"ROWS 1\n1 1\n"
MAPS = [
    ("comment-alone.smp", b"# nothing but this\n", ["TV101"]),
    ("pair-first.smp", b"5 6\n", ["TV102"]),
    ("lower.smp", b"rows 1\n5 6\n", ["TV103"]),
    ("blank-first.smp", b" ROWS 1\n5 6\n", ["TV104"]),
    ("bom.smp", b"\xef\xbb\xbfROWS 1\n5 6\n", ["TV105"]),
    ("no-number.smp", b"ROWS\n", ["TV106"]),
    ("negative.smp", b"ROWS -1\n", ["TV107"]),
    ("above.smp", b"ROWS 401\n", ["TV108"]),
    ("short.smp", b"ROWS 2\n5 6\n", ["TV109"]),
    ("not-a-pair.smp", b"ROWS 1\nx y\n", ["TV110"]),
    ("wide.smp", b"ROWS 1\n5 99999999999\n", ["TV111"]),
    ("after.smp", b"ROWS 1\n5 6\n7 8\n", ["TV201"]),
    ("long.smp", b"ROWS 1\n#" + b" " * 98 + b"7 8\n", ["TV202"]),
    ("later-read.smp", b"ROWS 2\n5 6" + b" " * 96 + b"1 1 x\n", ["TV205", "TV203", "TV202"]),
    ("text.smp", b"ROWS 1\n5 6 tree \"x\"\n", ["TV203"]),
    ("same.smp", b"ROWS 2\n5 6\n5 6\n", ["TV204"]),
    ("corner.smp", CORNER, ["TV205"]),
    ("wraps-onto.smp", b"ROWS 1\n1840700276 11\n", ["TV206"]),
    ("wraps-off.smp", b"ROWS 1\n5 2000000000\n", ["TV207"]),
    ("several.smp", b"ROWS 3\n1 1 x\n5 6\n5 6\nmore\n", ["TV205", "TV203", "TV204", "TV201"]),
    ("clean.smp", b"ROWS 2\n5 6\n-1 -1\n", []),
]
# Names a URI path cannot hold as they are; on Linux a \\ is a character of
# a name, and a name need not be UTF-8. Each holds CORNER.
ODD_NAMES = [b"sp ace.smp", b"100%.smp", b"hash#.smp", b"what?.smp", b"back\\slash.smp", b"colon:first.smp",
             b"caf\xe9.smp", "ünï.smp".encode(), b"sub/dir/deep.smp", b"./dot.smp", b"[x]{y}<z>.smp"]


def from_uri(uri):
    """The name a result's URI stands for, as bytes."""
    parts = urllib.parse.urlsplit(uri)
    if parts.scheme == "file":
        return urllib.parse.unquote_to_bytes(parts.path)
    return urllib.parse.unquote_to_bytes(uri)


def json_findings(document):
    """Each finding of a json document, in order, as [code, line, column,
    message], line and column 0 for trouble."""
    for entry in document["files"]:
        if entry["verdict"] == "refused":
            yield [entry["code"], entry["line"], entry["column"], entry["message"]]
        elif entry["verdict"] == "trouble":
            yield [entry["code"], 0, 0, entry["message"]]
        else:
            yield from ([w["code"], w["line"], w["column"], w["message"]] for w in entry["warnings"])
            if "trouble" in entry:
                yield [entry["troubleCode"], 0, 0, entry["trouble"]]


class ManyMaps(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        if not CHECK or not VERSION:
            self.skipTest("TILVANE_CHECK or TILVANE_VERSION is not set (run through ctest)")
        tmp = tempfile.TemporaryDirectory(prefix="tilvane-sarif-")
        self.addCleanup(tmp.cleanup)
        self.folder = Path(tmp.name)
        self.names, self.codes = [], []
        for name, data, codes in MAPS:
            (self.folder / name).write_bytes(data)
            self.names.append(name.encode())
            self.codes += codes
        for name in ODD_NAMES:
            path = self.folder / os.fsdecode(name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(CORNER)
            self.names.append(name)
            self.codes.append("TV205")
        (self.folder / "a-folder.smp").mkdir()
        self.names += [bytes(self.folder / "corner.smp"), b"absent.smp", b"a-folder.smp", b"-"]
        self.codes += ["TV205", "TV301", "TV302", "TV205"]

    def run_check(self, *options):
        result = subprocess.run([CHECK, *options, *self.names], cwd=self.folder, input=CORNER,
                                capture_output=True, timeout=120)
        return result.returncode, result.stdout.decode("utf-8")

    def test_every_finding_valid_and_as_the_json_of_the_same_run(self):
        for strict in ([], ["--strict"]):
            with self.subTest(strict=strict):
                status, document = self.run_check("--format=json", *strict)
                self.assertEqual(status, 2, document)
                status, log = self.run_check("--format=sarif", *strict)
                rows = sarif.findings(self, log, status)
                self.assertEqual([row[1] for row in rows], self.codes, "each result's rule")
                levels = {"TV2": "error" if strict else "warning", "TV1": "error", "TV3": "error"}
                self.assertEqual([row[0] for row in rows], [levels[row[1][:3]] for row in rows], "levels")
                self.assertEqual([[row[1], *row[3:]] for row in rows], list(json_findings(json.loads(document))),
                                 "each result's rule, line, column and message, as json gives them")

    def file_of_each(self):
        """The index in self.names of the file each code in self.codes is of."""
        counts = [len(codes) for _, _, codes in MAPS] + [1] * (len(self.names) - len(MAPS))
        return [i for i, n in enumerate(counts) for _ in range(n)]

    def test_each_uri_is_its_name_as_given_relative_unless_absolute(self):
        _, log = self.run_check("--format=sarif")
        rows = sarif.findings(self, log, 2)
        shown = [b"<stdin>" if n == b"-" else n for n in self.names]
        for row, index in zip(rows, self.file_of_each(), strict=True):
            name, uri = shown[index], row[2]
            with self.subTest(name=name, uri=uri):
                self.assertEqual(from_uri(uri), name)
                scheme = urllib.parse.urlsplit(uri).scheme
                self.assertEqual(scheme, "file" if name.startswith(b"/") else "", "a relative name stays relative")

    def test_the_driver_names_the_tool_its_version_and_its_address_where_the_build_sets_one(self):
        _, log = self.run_check("--format=sarif")
        driver = json.loads(log)["runs"][0]["tool"]["driver"]
        self.assertEqual((driver["name"], driver["version"]), ("tilvane-check", VERSION))
        self.assertEqual(driver.get("informationUri"), HOMEPAGE or None)


class Readme(unittest.TestCase):
    def test_the_readmes_workflow_writes_the_log_it_uploads(self):
        if not CHECK:
            self.skipTest("TILVANE_CHECK is not set (run through ctest)")
        blocks = [part.split("```")[0] for part in README.read_text().split("```yaml\n")[1:]]
        block = next((b for b in blocks if "upload-sarif" in b), None)
        self.assertIsNotNone(block, "the README's upload workflow")
        command = re.search(r"^ *- run: (tilvane-check .*)$", block, re.M).group(1)
        uploaded = re.search(r"^ *sarif_file: (\S+)$", block, re.M).group(1)
        with tempfile.TemporaryDirectory(prefix="tilvane-sarif-") as folder:
            (Path(folder) / "maps").mkdir()
            (Path(folder) / "maps" / "clean.smp").write_bytes(b"ROWS 1\n5 6\n")
            (Path(folder) / "maps" / "corner.smp").write_bytes(CORNER)
            env = dict(os.environ, PATH=f"{Path(CHECK).parent}:{os.environ['PATH']}")
            status = subprocess.run(["sh", "-c", command], cwd=folder, env=env, timeout=60).returncode
            rows = sarif.findings(self, (Path(folder) / uploaded).read_text(), status)
        self.assertEqual([row[:4] for row in rows], [["warning", "TV205", "maps/corner.smp", 2]])


if __name__ == "__main__":
    unittest.main()
