#!/usr/bin/env python3
"""Lists the tests that were skipped although their label says a skip means a missing part.

usage: ci-skips.py JUNIT_XML TESTS_JSON LABEL_REGEX
JUNIT_XML is ctest's --output-junit file, TESTS_JSON ctest's --show-only=json-v1 output.
Prints one name per line; exits 1 when there is any.
"""
import json
import re
import sys
import xml.etree.ElementTree as ET


def labelled(tests_json, pattern):
    names = set()
    for test in json.load(open(tests_json)).get("tests", []):
        for prop in test.get("properties", []):
            if prop.get("name") == "LABELS" and any(re.search(pattern, l) for l in prop["value"]):
                names.add(test["name"])
    return names


def skipped(junit_xml):
    return {case.get("name") for case in ET.parse(junit_xml).getroot().iter("testcase")
            if case.get("status") == "notrun"}


def main():
    junit_xml, tests_json, pattern = sys.argv[1:4]
    found = sorted(skipped(junit_xml) & labelled(tests_json, pattern))
    for name in found:
        print(name)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
