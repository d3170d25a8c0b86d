"""Checks of the test signer: a signed archive verifies with the public half of the test key
(read from its little-endian hex files, not from the PEM), and any change breaks it.

Run: python3 -m unittest discover -s Tools/vrk_reference
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import check
import reader
import signature

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
KEYS = os.path.join(ROOT, "Tests", "Fixtures", "keys")
PEM = os.path.join(KEYS, "test-signing-key.pem")
MODULUS = os.path.join(KEYS, "test-signing-key.modulus.le.hex")
EXPONENT = os.path.join(KEYS, "test-signing-key.exponent.le.hex")
SIGNER = os.path.join(ROOT, "Tools", "vrk_sign.py")
ARCHIVE = os.path.join(ROOT, "Tests", "Fixtures", "vrk", "junk_before_header.vrk")


def public_check(data, start, end, extra=b""):
    """The public operation done here by hand, so a fault shared by the signer and the
    library's verify cannot cancel out."""
    with open(MODULUS) as f:
        n_bytes = bytes.fromhex(f.read().strip())
    with open(EXPONENT) as f:
        e = int.from_bytes(bytes.fromhex(f.read().strip()), "little")
    n = int.from_bytes(n_bytes, "little")
    tail = data[end:]
    if tail[:4] != b"NGIS" or len(tail) != 4 + len(n_bytes):
        return False
    value = pow(int.from_bytes(tail[4:], "little"), e, n).to_bytes(len(n_bytes), "little")
    digest = hashlib.sha1(data[start:end] + extra).digest()
    return value == digest + b"\xa7" * (len(n_bytes) - 21) + b"\x2e"


class Signer(unittest.TestCase):
    def setUp(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        self.path = os.path.join(folder, "signed.vrk")
        shutil.copyfile(ARCHIVE, self.path)
        with open(ARCHIVE, "rb") as f:
            self.original = f.read()
        # An archive that does not start at 0, so the signed range is not the whole unit.
        self.start = reader.find_header(reader.Unit.of_bytes(self.original))[0]
        self.assertGreater(self.start, 0)
        self.end = len(self.original)

    def sign(self, *extra):
        done = subprocess.run([sys.executable, SIGNER, self.path, "--key", PEM] + list(extra),
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        # The private key must never show up in anything the tool prints.
        self.assertEqual(done.stdout + done.stderr, "")
        with open(self.path, "rb") as f:
            return f.read()

    def test_signed_archive_verifies_and_any_change_fails(self):
        signed = self.sign()
        self.assertEqual(signed[:self.end], self.original)
        self.assertEqual(len(signed), self.end + 4 + 256)
        self.assertTrue(public_check(signed, self.start, self.end))
        for at in (self.start, self.start + 100, self.end - 1, self.end + 4, len(signed) - 1):
            with self.subTest(flipped=at):
                damaged = bytearray(signed)
                damaged[at] ^= 0x01
                self.assertFalse(public_check(bytes(damaged), self.start, self.end))
        # Bytes before the archive start are not covered.
        outside = b"\x00" + signed[1:]
        self.assertTrue(public_check(outside, self.start, self.end))

    def test_extra_text_and_re_signing(self):
        signed = self.sign("--extra", "DUSKPAT")
        self.assertTrue(public_check(signed, self.start, self.end, b"DUSKPAT"))
        self.assertFalse(public_check(signed, self.start, self.end))
        # Signing again replaces the block rather than stacking a second one.
        again = self.sign()
        self.assertEqual(len(again), len(signed))
        self.assertTrue(public_check(again, self.start, self.end))

    def test_checker_verifies_the_same_block(self):
        signed = self.sign("--extra", "DUSKPAT")
        key = signature.PublicKey.from_le_hex(MODULUS, EXPONENT)
        unit = reader.Unit.of_bytes(signed)
        ok, _ = check.check_unit(unit, writer_rules=False, public_key=key, extra=b"DUSKPAT")
        self.assertEqual([str(v) for v in ok], [])
        wrong, _ = check.check_unit(unit, writer_rules=False, public_key=key)
        self.assertEqual([v.rule for v in wrong], ["signature"])
        cut, _ = check.check_unit(reader.Unit.of_bytes(signed[:self.end]), writer_rules=False,
                                  public_key=key)
        self.assertEqual([v.rule for v in cut], ["signature"])

    def test_other_bytes_after_the_end_are_refused(self):
        with open(self.path, "ab") as f:
            f.write(b"trailing data")
        done = subprocess.run([sys.executable, SIGNER, self.path, "--key", PEM],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 1)
        with open(self.path, "rb") as f:
            self.assertEqual(f.read(), self.original + b"trailing data")

    def test_pem_and_public_files_hold_one_key(self):
        with open(PEM) as f:
            private = signature.PrivateKey.from_pem(f.read())
        public = signature.PublicKey.from_le_hex(MODULUS, EXPONENT)
        self.assertEqual((private.modulus, private.exponent, private.size),
                         (public.modulus, public.exponent, public.size))


if __name__ == "__main__":
    unittest.main()
