#!/usr/bin/env python3
"""Writes the launch fixtures: two bundles X.app, one with an XML Info.plist and one
with a binary one, whose executable records the arguments it receives.

The recorder writes the argument count and then each argument on its own line to the
file named by QUORVANE_TEST_RECORD, through a temporary name so that a reader never
sees half a record."""
import os
import plistlib
import sys

RECORDER = """#!/bin/sh
out="$QUORVANE_TEST_RECORD"
{
  echo "$#"
  for argument in "$@"; do
    printf '%s\\n' "$argument"
  done
} > "$out.tmp"
mv "$out.tmp" "$out"
"""

# The binary bundle's executable name has a space, which only an argument vector keeps whole.
BUNDLES = [
    ("Xml", "record", plistlib.FMT_XML),
    ("Binary", "record arguments", plistlib.FMT_BINARY),
]


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Tests", "Fixtures", "Process")
    for folder, executable, form in BUNDLES:
        contents = os.path.join(root, folder, "X.app", "Contents")
        os.makedirs(os.path.join(contents, "MacOS"), exist_ok=True)
        info = {"CFBundleExecutable": executable, "CFBundleIdentifier": "com.quorvane.test.x"}
        with open(os.path.join(contents, "Info.plist"), "wb") as f:
            plistlib.dump(info, f, fmt=form)
        program = os.path.join(contents, "MacOS", executable)
        with open(program, "w") as f:
            f.write(RECORDER)
        os.chmod(program, 0o755)
    return 0


if __name__ == "__main__":
    sys.exit(main())
