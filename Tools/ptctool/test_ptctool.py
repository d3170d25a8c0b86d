#!/usr/bin/env python3
"""Runs ptctool end to end: standard BSDIFF40 patches made by bsdiff and checked by bspatch,
converted to patch blocks by make-patch-block.py, applied by ptctool.

Usage: test_ptctool.py PTCTOOL
"""
import glob
import importlib.util
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest
import zlib

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MAKE_BLOCK = os.path.join(TOOLS, "make-patch-block.py")
_spec = importlib.util.spec_from_file_location("make_patch_block", MAKE_BLOCK)
blocks = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(blocks)
PTCTOOL = None

WORDS = [b"realm", b"tower", b"ember", b"dusk", b"haven", b"gate", b"stone", b"river", b"ash", b"crown",
         b"shield", b"\x00\x00\x00\x01", b"\xff\xfe", b"\n"]


def make_source(rng, size):
    """Text-like runs with binary stretches, so that bsdiff finds matches and mismatches."""
    parts = []
    total = 0
    while total < size:
        if rng.random() < 0.1:
            part = rng.randbytes(rng.randrange(16, 512))
        else:
            part = b" ".join(rng.choice(WORDS) for _ in range(rng.randrange(4, 40)))
        parts.append(part)
        total += len(part)
    return b"".join(parts)[:size]


def scattered_edits(data, rng):
    data = bytearray(data)
    for _ in range(200):
        position = rng.randrange(len(data))
        data[position] = (data[position] + rng.randrange(1, 256)) & 0xFF
    return bytes(data)


def inserts(data, rng):
    for _ in range(20):
        position = rng.randrange(len(data))
        data = data[:position] + rng.randbytes(rng.randrange(1, 3000)) + data[position:]
    return data


def deletions(data, rng):
    for _ in range(20):
        position = rng.randrange(len(data) - 4000)
        data = data[:position] + data[position + rng.randrange(1, 4000):]
    return data


def moved_blocks(data, rng):
    for _ in range(10):
        length = rng.randrange(1000, 20000)
        start = rng.randrange(len(data) - length)
        block, rest = data[start:start + length], data[:start] + data[start + length:]
        position = rng.randrange(len(rest))
        data = rest[:position] + block + rest[position:]
    return data


CHANGES = [("edits", scattered_edits), ("inserts", inserts), ("deletions", deletions), ("moves", moved_blocks)]


class PtctoolTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("bsdiff", "bspatch"):
            if shutil.which(tool) is None:
                raise RuntimeError("%s is not installed (Debian package bsdiff)" % tool)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ptctool-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_tool(self, *args, status=0):
        result = subprocess.run([PTCTOOL, *args], capture_output=True)
        self.assertEqual(result.returncode, status, (args, result.stdout, result.stderr))
        if status != 0:
            own = [line for line in result.stderr.decode().splitlines() if line.startswith("ptctool: ")]
            self.assertEqual(len(own), 1, result.stderr)
        return result

    def standard_patch(self, old, new):
        """A bsdiff patch from old to new that bspatch has been seen to apply."""
        self.write("old", old)
        self.write("new", new)
        subprocess.run(["bsdiff", self.path("old"), self.path("new"), self.path("std.patch")], check=True)
        subprocess.run(["bspatch", self.path("old"), self.path("check"), self.path("std.patch")], check=True)
        self.assertEqual(self.read("check"), new, "bspatch does not reproduce the target")
        return self.path("std.patch")

    def convert(self, name, packed):
        args = [sys.executable, MAKE_BLOCK, "convert", self.path("old"), self.path("std.patch"), self.path(name)]
        subprocess.run(args + (["--packed"] if packed else []), check=True)
        return self.path(name)

    def assert_no_working_files(self):
        self.assertEqual(glob.glob(os.path.join(self.dir, "*.temp")), [])

    def test_converted_bsdiff_patches_reproduce_the_target(self):
        rng = random.Random(15)
        for name, change in CHANGES:
            old = make_source(rng, 200000)
            new = change(old, rng)
            self.standard_patch(old, new)
            for packed in (False, True):
                with self.subTest(change=name, packed=packed):
                    block = self.convert("block", packed)
                    self.run_tool("apply", self.path("old"), block, self.path("out"))
                    self.assertEqual(self.read("out"), new)
                    crc = "%08x" % zlib.crc32(old)
                    self.run_tool("apply", self.path("old"), block, self.path("out2"), "--crc", crc)
                    self.assertEqual(self.read("out2"), new)
                    self.assert_no_working_files()

    def test_info_describes_both_forms(self):
        rng = random.Random(3)
        old = make_source(rng, 50000)
        new = inserts(old, rng)
        patch = self.standard_patch(old, new)
        controls, difference, extra, _ = blocks.read_standard_patch(self.read("std.patch"))
        plain_size = len(blocks.convert(old, self.read("std.patch")))
        for packed, type_line in ((False, "type: 2 (BSDIFF40)"), (True, "type: 4 (packed BSDIFF40)")):
            lines = self.run_tool("info", self.convert("block", packed)).stdout.decode().splitlines()
            expected = ["header size: 24", "version: 4", type_line, "source CRC: 0x%08x" % zlib.crc32(old),
                        "source size: %d" % len(old), "target size: %d" % len(new)]
            if packed:
                expected.append("expanded size: %d" % plain_size)
            expected += ["control length: %d" % (12 * len(controls)), "difference length: %d" % len(difference),
                         "extra length: %d" % len(extra)]
            self.assertEqual(lines, expected)

    def test_copy_block_needs_no_matching_source(self):
        self.write("target", b"abcde")
        self.write("unrelated", b"something else")
        subprocess.run([sys.executable, MAKE_BLOCK, "copy", self.path("target"), self.path("block")], check=True)
        self.run_tool("apply", self.path("unrelated"), self.path("block"), self.path("out"))
        self.assertEqual(self.read("out"), b"abcde")
        self.assertIn("type: 1 (copy)", self.run_tool("info", self.path("block")).stdout.decode())

    def test_failures_leave_no_output(self):
        rng = random.Random(7)
        old = make_source(rng, 30000)
        new = scattered_edits(old, rng)
        self.standard_patch(old, new)
        block = self.convert("block", True)
        changed = bytearray(old)
        changed[100] ^= 1
        self.write("changed", bytes(changed))
        self.write("short", old[:-1])
        self.write("cut", self.read("block")[:40])
        cases = [
            (("changed", block), "(CRC mismatch: expected 0x%08x, actual 0x%08x.)"
             % (zlib.crc32(old), zlib.crc32(bytes(changed)))),
            (("short", block), "(Invalid source file size: expected %d, actual %d.)" % (len(old), len(old) - 1)),
            (("old", block, "--crc", "1234abcd"), "(CRC mismatch: expected 0x%08x, actual 0x1234abcd.)"
             % zlib.crc32(old)),
            (("old", self.path("cut")), "(PTCApply_BSDiff flunked.)"),
            (("missing", block), "cannot open"),
        ]
        for (source, patch, *options), text in cases:
            with self.subTest(text=text):
                result = self.run_tool("apply", self.path(source), patch, self.path("out"), *options, status=1)
                self.assertIn(text, result.stderr.decode())
                self.assertFalse(os.path.exists(self.path("out")))
                self.assert_no_working_files()
        # An output that was there before a failure is left as it was.
        self.write("out", b"earlier")
        self.run_tool("apply", self.path("changed"), block, self.path("out"), status=1)
        self.assertEqual(self.read("out"), b"earlier")

    def test_info_refuses_what_it_cannot_read(self):
        self.write("tiny", b"0123456789")
        self.write("badheader", b"\x19\x00\x04\x01" + bytes(20))
        self.write("badlayout", blocks.header(blocks.TYPE_BSDIFF, b"", 5) + b"BSDIFF40" + bytes(30))
        for name in ("tiny", "badheader", "badlayout", "missing"):
            with self.subTest(name=name):
                self.run_tool("info", self.path(name), status=1)

    def test_usage(self):
        self.assertIn("usage: ptctool apply", self.run_tool("--help").stdout.decode())
        source = self.write("source", b"x")
        for args in ([], ["frob"], ["apply", source, source], ["apply", source, source, "out", "--crc"],
                     ["apply", source, source, "out", "--crc", "xyz"], ["apply", source, source, "out", "--crc",
                                                                         "123456789"],
                     ["apply", source, source, "out", "--fast"], ["info"], ["info", source, source]):
            with self.subTest(args=args):
                result = subprocess.run([PTCTOOL, *args], capture_output=True, cwd=self.dir)
                self.assertEqual(result.returncode, 2, (args, result.stderr))
                self.assertTrue(result.stderr.startswith(b"ptctool: "), result.stderr)
        self.assertFalse(os.path.exists(self.path("out")))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    PTCTOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
