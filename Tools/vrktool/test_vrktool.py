#!/usr/bin/env python3
"""Runs vrktool end to end: every command, on archives that the independent checker and
signer in Tools/ read and sign.

Usage: test_vrktool.py VRKTOOL
"""
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KEYS = os.path.join(TOOLS, "..", "Tests", "Fixtures", "keys")
CHECK = os.path.join(TOOLS, "vrk_reference", "check.py")
SIGN = os.path.join(TOOLS, "vrk_sign.py")
PEM = os.path.join(KEYS, "test-signing-key.pem")
VRKTOOL = None


def read_key(name):
    with open(os.path.join(KEYS, name)) as f:
        return f.read().strip()


class VrktoolTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vrktool-")
        self.tree = os.path.join(self.dir, "tree")
        rng = random.Random(5)
        self.files = {
            "Readme.txt": b"Welcome to the archive.\n" * 40,
            "Empty.txt": b"",
            "Data/File.txt": b"".join(b"line %d\n" % i for i in range(2000)),
            "Data/Sub/Noise.bin": bytes(rng.getrandbits(8) for _ in range(70000)),
            "Data/Sub/Zeros.bin": bytes(20000) + b"\x01" + bytes(9000),
        }
        for name, content in self.files.items():
            path = os.path.join(self.tree, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        os.makedirs(os.path.join(self.tree, "Nothing"))
        self.archive = os.path.join(self.dir, "test.vrk")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_tool(self, *args, ok=True):
        result = subprocess.run([VRKTOOL, *args], capture_output=True)
        if ok:
            self.assertEqual(result.returncode, 0, (args, result.stderr))
        else:
            self.assertEqual(result.returncode, 1, (args, result.stdout))
            own = [line for line in result.stderr.decode().splitlines() if line.startswith("vrktool: ")]
            self.assertEqual(len(own), 1, result.stderr)
        return result

    def check(self, *args):
        result = subprocess.run([sys.executable, CHECK, self.archive, *args], capture_output=True, text=True)
        self.assertEqual(result.stdout.strip(), "OK", result.stdout + result.stderr)

    def listing(self):
        return self.run_tool("list", self.archive).stdout.decode().splitlines()

    def names(self):
        return sorted(name.replace("/", "\\") for name in self.files)

    def test_create_with_each_option_reads_back(self):
        options = [
            [],
            ["--compress", "none"],
            ["--compress", "zlib", "--level", "1"],
            ["--compress", "bzip2"],
            ["--compress", "sparse"],
            ["--compress", "0x22"],
            ["--single-unit"],
            ["--checksums", "both"],
            ["--checksums", "md5"],
            ["--checksums", "none"],
            ["--user-data", "1000"],
        ]
        for option in options:
            with self.subTest(option=option):
                self.run_tool("create", self.archive, self.tree, *option)
                # The checker's writer rules expect no user data; the format rules still hold.
                extra = ["--format-only"] if "--user-data" in option else []
                self.check("--expect-dir", self.tree, *extra)
                self.assertEqual(self.listing(), self.names())
                for name, content in self.files.items():
                    self.assertEqual(self.run_tool("cat", self.archive, name).stdout, content, name)
                out = os.path.join(self.dir, "out")
                shutil.rmtree(out, ignore_errors=True)
                self.run_tool("extract", self.archive, out)
                for name, content in self.files.items():
                    with open(os.path.join(out, name), "rb") as f:
                        self.assertEqual(f.read(), content, name)

    def test_add_and_delete(self):
        self.run_tool("create", self.archive, self.tree)
        replacement = os.path.join(self.dir, "replacement.txt")
        with open(replacement, "wb") as f:
            f.write(b"replaced\n")
        self.run_tool("add", self.archive, "Readme.txt", replacement)
        self.run_tool("add", self.archive, "Data/New.txt", replacement)
        self.check()
        self.assertEqual(self.run_tool("cat", self.archive, "Readme.txt").stdout, b"replaced\n")
        self.assertEqual(self.run_tool("cat", self.archive, "Data\\New.txt").stdout, b"replaced\n")
        self.assertEqual(self.listing(), sorted(self.names() + ["Data\\New.txt"]))

        self.run_tool("delete", self.archive, "Data/File.txt")
        self.check()
        self.assertNotIn("Data\\File.txt", self.listing())
        self.run_tool("cat", self.archive, "Data/File.txt", ok=False)

    def test_extract_refuses_names_that_leave_the_folder(self):
        payload = os.path.join(self.dir, "payload.txt")
        with open(payload, "wb") as f:
            f.write(b"x")
        for name in ["..\\escape.txt", "Data\\..\\..\\escape.txt", "\\rooted.txt", "C:\\drive.txt"]:
            with self.subTest(name=name):
                self.run_tool("create", self.archive, self.tree)
                self.run_tool("add", self.archive, name, payload)
                out = os.path.join(self.dir, "nested", "out")
                shutil.rmtree(os.path.join(self.dir, "nested"), ignore_errors=True)
                self.run_tool("extract", self.archive, out, ok=False)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "nested")))
                self.assertFalse(os.path.exists(os.path.join(self.dir, "escape.txt")))

    def test_verify(self):
        modulus = read_key("test-signing-key.modulus.le.hex")
        exponent = read_key("test-signing-key.exponent.le.hex")
        self.run_tool("create", self.archive, self.tree)
        self.assertEqual(self.run_tool("verify", self.archive, ok=False).stdout, b"UNCHECKED\n")

        subprocess.run([sys.executable, SIGN, self.archive, "--key", PEM], check=True)
        self.check()
        self.assertEqual(self.run_tool("verify", self.archive).stdout, b"STRONG\n")
        self.assertEqual(self.run_tool("verify", self.archive, "--key", modulus, exponent).stdout, b"STRONG\n")
        self.assertEqual(self.run_tool("verify", self.archive, "--extra", "DUSKPAT", ok=False).stdout, b"FAILED\n")
        short = self.run_tool("verify", self.archive, "--key", modulus[:126], exponent, ok=False)
        self.assertEqual(short.stdout, b"FAILED\n")
        self.run_tool("verify", self.archive, "--key", "xyz", exponent, ok=False)

        subprocess.run([sys.executable, SIGN, self.archive, "--key", PEM, "--extra", "DUSKPAT"], check=True)
        self.assertEqual(self.run_tool("verify", self.archive, "--extra", "DUSKPAT").stdout, b"STRONG\n")
        self.assertEqual(self.run_tool("verify", self.archive, ok=False).stdout, b"FAILED\n")

        with open(self.archive, "r+b") as f:
            f.seek(200)
            byte = f.read(1)
            f.seek(200)
            f.write(bytes([byte[0] ^ 0x40]))
        self.assertEqual(self.run_tool("verify", self.archive, "--extra", "DUSKPAT", ok=False).stdout, b"FAILED\n")

    def entries(self):
        return sorted(os.listdir(self.dir))

    def test_failed_create_leaves_nothing(self):
        # A full disk: writes past a few kilobytes fail as they would with ENOSPC.
        def small_disk():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (8192, 8192))

        before = self.entries()
        result = subprocess.run([VRKTOOL, "create", self.archive, self.tree, "--compress", "none"],
                                capture_output=True, preexec_fn=small_disk)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(b"vrktool: ", result.stderr)
        self.assertEqual(self.entries(), before)

        # An input that cannot be read, over an archive that exists: the archive stays.
        self.run_tool("create", self.archive, self.tree)
        with open(self.archive, "rb") as f:
            archive = f.read()
        before = self.entries()
        os.symlink(os.path.join(self.dir, "missing"), os.path.join(self.tree, "Data", "Broken.txt"))
        self.run_tool("create", self.archive, self.tree, ok=False)
        self.assertEqual(self.entries(), before)
        with open(self.archive, "rb") as f:
            self.assertEqual(f.read(), archive)

    def test_failed_add_leaves_the_archive(self):
        self.run_tool("create", self.archive, self.tree)
        with open(self.archive, "rb") as f:
            archive = f.read()
        before = self.entries()
        self.run_tool("add", self.archive, "New.txt", os.path.join(self.dir, "missing.txt"), ok=False)
        self.assertEqual(self.entries(), before)
        with open(self.archive, "rb") as f:
            self.assertEqual(f.read(), archive)

    def test_failures_are_one_line(self):
        missing = os.path.join(self.dir, "missing.vrk")
        self.run_tool(ok=False)
        self.run_tool("frobnicate", ok=False)
        self.run_tool("list", missing, ok=False)
        self.run_tool("cat", missing, "Readme.txt", ok=False)
        self.run_tool("add", missing, "a", os.path.join(self.tree, "Readme.txt"), ok=False)
        self.run_tool("create", self.archive, os.path.join(self.dir, "no-such-dir"), ok=False)
        self.run_tool("create", self.archive, self.tree, "--compress", "lzma", ok=False)
        self.run_tool("create", self.archive, self.tree, "--checksums", "sha", ok=False)
        # zlib takes levels 0 to 2, the other methods none.
        self.run_tool("create", self.archive, self.tree, "--level", "3", ok=False)
        self.run_tool("create", self.archive, self.tree, "--compress", "bzip2", "--level", "1", ok=False)
        self.run_tool("create", self.archive, self.tree, "--compress", "none", "--level", "2", ok=False)
        self.run_tool("create", self.archive, self.tree, "--compress", "0x22", "--level", "2")


if __name__ == "__main__":
    VRKTOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
