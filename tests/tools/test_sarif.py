"""tilvane-check --format=sarif held to the SARIF 2.1.0 schema
(harness/sarif.py): first that the schema check refuses what is plainly
broken, so that a log it passes means something.

TILVANE_CHECK comes from ctest."""
import copy
import unittest

from harness import sarif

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


if __name__ == "__main__":
    unittest.main()
