#!/usr/bin/env python3
"""Prints the tests' time by label: how many ran and their summed durations.

usage: test-times.py TESTS_JSON JUNIT_XML...
TESTS_JSON is ctest's --show-only=json-v1 output (the labels), each JUNIT_XML a file of ctest's
--output-junit (the durations). The sum is test time, not wall time: tests run side by side.
"""
import json
import sys
import xml.etree.ElementTree as ET
from collections import defaultdict


def labels_by_test(tests_json):
    labels = {}
    for test in json.load(open(tests_json)).get("tests", []):
        for prop in test.get("properties", []):
            if prop.get("name") == "LABELS":
                labels[test["name"]] = prop["value"]
    return labels


def main():
    labels = labels_by_test(sys.argv[1])
    count, seconds = defaultdict(int), defaultdict(float)
    for junit in sys.argv[2:]:
        for case in ET.parse(junit).getroot().iter("testcase"):
            for label in labels.get(case.get("name"), ["(none)"]):
                count[label] += 1
                seconds[label] += float(case.get("time") or 0)
    print(f"{'tests by label':<30} {'tests':>6} {'test time':>10}")
    for label in sorted(count):
        s = round(seconds[label])
        print(f"{label:<30} {count[label]:>6} {s // 60:>7}:{s % 60:02d}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
