#!/usr/bin/env python3
"""Writes the application bundles under Tests/Fixtures/Version/: one Info.plist per
bundle, in XML or binary form, written by Python's plistlib so that the C++ reader is
checked against an independent writer. Run from the repository root after changing
the cases."""

import os
import plistlib

ROOT = os.path.join("Tests", "Fixtures", "Version")

# (bundle name, property-list format, top-level value)
BUNDLES = [
    ("Both-xml.app", plistlib.FMT_XML,
     {"CFBundleExecutable": "Installer", "QuorvaneFileVersion": "3.3.0.11159", "CFBundleVersion": "3.3"}),
    ("Both-binary.app", plistlib.FMT_BINARY,
     {"CFBundleExecutable": "Installer", "QuorvaneFileVersion": "3.3.0.11159", "CFBundleVersion": "3.3"}),
    ("BundleOnly-xml.app", plistlib.FMT_XML, {"CFBundleExecutable": "Installer", "CFBundleVersion": "3.3"}),
    ("BundleOnly-binary.app", plistlib.FMT_BINARY, {"CFBundleExecutable": "Installer", "CFBundleVersion": "3.3"}),
    ("Neither-xml.app", plistlib.FMT_XML, {"CFBundleExecutable": "Installer"}),
    ("Neither-binary.app", plistlib.FMT_BINARY, {"CFBundleExecutable": "Installer"}),
    # A file version of three fields is not used; the bundle version stands in.
    ("ShortFileVersion.app", plistlib.FMT_XML, {"QuorvaneFileVersion": "3.3.0", "CFBundleVersion": "3.4.1"}),
    # Trailing text and numbers beyond the int range make a version unusable.
    ("JunkFileVersion.app", plistlib.FMT_XML, {"QuorvaneFileVersion": "3.3.0.11159beta", "CFBundleVersion": "7"}),
    ("OverflowFileVersion.app", plistlib.FMT_BINARY,
     {"QuorvaneFileVersion": "3.3.0.4294967296", "CFBundleVersion": "2147483648"}),
    ("NegativeFileVersion.app", plistlib.FMT_XML, {"QuorvaneFileVersion": "1.2.3.-4"}),
    # Only string values are versions.
    ("NumberVersion.app", plistlib.FMT_BINARY, {"CFBundleVersion": 33}),
    ("ArrayRoot.app", plistlib.FMT_XML, ["QuorvaneFileVersion", "3.3.0.11159"]),
]

# Bundles whose Info.plist is not a property list at all.
RAW = [
    ("Garbage.app", b"QuorvaneFileVersion = 3.3.0.11159\n"),
]


def write(bundle, data):
    contents = os.path.join(ROOT, bundle, "Contents")
    os.makedirs(contents, exist_ok=True)
    with open(os.path.join(contents, "Info.plist"), "wb") as out:
        out.write(data)


def main():
    for bundle, form, value in BUNDLES:
        write(bundle, plistlib.dumps(value, fmt=form))
    for bundle, data in RAW:
        write(bundle, data)


if __name__ == "__main__":
    main()
