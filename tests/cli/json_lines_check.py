#!/usr/bin/env python3
"""Checks that a file of JSON lines is what a command's --json output must be.

Usage: json_lines_check.py SCHEMA FILE PATTERN...

Each PATTERN names a definition of SCHEMA's $defs that the next line must meet;
"NAME*" takes any number of lines (none included), "NAME+" at least one. Every
line must be used up. Prints what is wrong (the line and the first schema
error) and exits 1; exits 0 without output when the file matches.
"""
import json
import sys

import jsonschema


def deepest(error):
    """The error furthest inside the line: a padded string rather than its object."""
    found = error
    for inner in error.context or []:
        candidate = deepest(inner)
        if len(candidate.absolute_path) > len(found.absolute_path):
            found = candidate
    return found


def main():
    schema_path, lines_path, patterns = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    with open(lines_path, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f]

    def validator(name):
        if name not in schema["$defs"]:
            sys.exit(f"json_lines_check: the schema has no definition {name}")
        return jsonschema.Draft202012Validator({"$defs": schema["$defs"], "$ref": f"#/$defs/{name}"})

    def fail(number, text, why):
        print(f"line {number}: {why}\n  {text}")
        sys.exit(1)

    at = 0
    for pattern in patterns:
        name, repeat = pattern.rstrip("*+"), pattern[len(pattern.rstrip("*+")):]
        check = validator(name)
        taken = 0
        while at < len(lines):
            number, text = at + 1, lines[at]
            try:
                value = json.loads(text)
            except ValueError as error:
                fail(number, text, f"not JSON: {error}")
            if not isinstance(value, dict):
                fail(number, text, "not a JSON object")
            errors = sorted(check.iter_errors(value), key=lambda e: list(e.absolute_path))
            if errors:
                if repeat and (repeat == "*" or taken > 0):
                    break  # the next pattern's line
                best = max((deepest(e) for e in errors), key=lambda e: len(e.absolute_path))
                where = "/".join(str(p) for p in best.absolute_path) or "(the object)"
                fail(number, text, f"not a {name}: at {where}: {best.message}")
            at += 1
            taken += 1
            if not repeat:
                break
        if taken == 0 and repeat != "*":
            print(f"line {at + 1}: a {name} is missing (the output has {len(lines)} line(s))")
            sys.exit(1)
    if at < len(lines):
        fail(at + 1, lines[at], f"more lines than {' '.join(patterns)}")


if __name__ == "__main__":
    main()
