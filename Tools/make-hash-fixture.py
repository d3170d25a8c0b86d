#!/usr/bin/env python3
"""Writes the hash test fixture: a buffer of seeded random bytes and, computed here with
hashlib and zlib, the expected MD5, SHA-1, CRC-32 and Adler-32 (from 0) of prefixes of it,
plus FNV-1a of a few strings, so the tests never compare the code against itself.

Usage: Tools/make-hash-fixture.py [output folder]  (default Tests/Fixtures/hashes)
"""
import hashlib
import os
import random
import sys
import zlib

BUFFER_SIZE = 4500
# Around every padding and block boundary of the 64-byte block hashes, then longer runs.
PREFIX_LENGTHS = [0, 1, 2, 3, 55, 56, 57, 63, 64, 65, 119, 120, 121, 127, 128, 129,
                  191, 192, 193, 1000, 4096, BUFFER_SIZE]
FNV_STRINGS = [b"", b"a", b"foobar", b"string key", b"\x80\xff\xfe", bytes(range(1, 256))]


def fnv1a(data):
    value = 0x811C9DC5
    for byte in data:
        value = ((value ^ byte) * 0x01000193) % (1 << 32)
    return value


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "Tests", "Fixtures", "hashes")
    os.makedirs(folder, exist_ok=True)
    generator = random.Random(20240521)
    data = bytes(generator.randrange(256) for _ in range(BUFFER_SIZE))
    with open(os.path.join(folder, "random.bin"), "wb") as out:
        out.write(data)
    with open(os.path.join(folder, "expected.txt"), "w") as out:
        out.write("# prefix <length> <md5> <sha1> <crc32> <adler32 from 0> of random.bin\n")
        out.write("# fnv1a <string as hex, - when empty> <hash>\n")
        for length in PREFIX_LENGTHS:
            prefix = data[:length]
            out.write("prefix %d %s %s %08x %08x\n" % (
                length, hashlib.md5(prefix).hexdigest(), hashlib.sha1(prefix).hexdigest(),
                zlib.crc32(prefix), zlib.adler32(prefix, 0)))
        for text in FNV_STRINGS:
            out.write("fnv1a %s %08x\n" % (text.hex() or "-", fnv1a(text)))


if __name__ == "__main__":
    main()
