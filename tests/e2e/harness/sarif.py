"""SARIF 2.1.0 logs held to the format's JSON schema, a copy kept in the tree
(tests/tools/sarif/, with where it came from), so no test needs the network.

Debian's python3-jsonschema reads the schema's draft (2020-12) on Debian 12
(4.10) and 13 (4.19); python3-rfc3987 gives it the `uri` and
`uri-reference` formats, without which a URI the schema asks for would pass
unchecked."""
import json
from functools import lru_cache
from pathlib import Path

SCHEMA_FILE = Path(__file__).resolve().parents[2] / "tools" / "sarif" / "sarif-schema-2.1.0.json"
# The formats a log of the checker's uses; each must be checked, not passed.
_FORMATS = ("uri", "uri-reference")


@lru_cache(maxsize=None)
def _validator():
    import jsonschema
    checker = jsonschema.FormatChecker()
    missing = [f for f in _FORMATS if f not in checker.checkers]
    if missing:
        raise AssertionError(f"jsonschema cannot check the formats {missing}: python3-rfc3987 is missing? "
                             "bash scripts/setup test installs it")
    schema = json.loads(SCHEMA_FILE.read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema, format_checker=checker)


def problems(log):
    """What in `log` (parsed JSON) the schema refuses, one line each, by
    where it is; empty for a valid log."""
    found = []
    for error in _validator().iter_errors(log):
        where = "/".join(str(p) for p in error.absolute_path) or "(the log)"
        found.append(f"{where}: {error.message}")
    return sorted(found)


def findings(test, text, status):
    """The results of the one run of the log `text` as compact rows
    [level, ruleId, uri, startLine, startColumn, message] (0 for a line or
    column the result has not), after holding the log to the schema and to what
    the schema cannot say: one run, a rule for each result's ruleId (at its
    ruleIndex), and `status` as the run's exit code."""
    log = json.loads(text)
    test.assertEqual(problems(log), [], f"the log against the SARIF 2.1.0 schema:\n{text}")
    test.assertEqual(len(log["runs"]), 1, "one run")
    run = log["runs"][0]
    rules = [rule["id"] for rule in run["tool"]["driver"].get("rules", [])]
    test.assertEqual(len(rules), len(set(rules)), f"each rule once: {rules}")
    invocation = run["invocations"][0]
    test.assertEqual((invocation["exitCode"], invocation["executionSuccessful"]), (status, status != 2),
                     "the run's exit code, and success but for trouble")
    rows = []
    for result in run["results"]:
        test.assertIn(result["ruleId"], rules, "a result's rule among the driver's")
        test.assertEqual(rules[result["ruleIndex"]], result["ruleId"], "a result's ruleIndex")
        location = result["locations"][0]["physicalLocation"]
        region = location.get("region", {})
        rows.append([result["level"], result["ruleId"], location["artifactLocation"]["uri"],
                     region.get("startLine", 0), region.get("startColumn", 0), result["message"]["text"]])
    return rows
