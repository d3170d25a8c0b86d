#!/usr/bin/env python3
# Writes checksums.txt: the MD5 and CRC-32 of the first <length> bytes of the test
# pattern, byte i = (i * 131 + (i >> 8) * 7 + 1) mod 256, as python's hashlib and zlib
# compute them.
import hashlib
import zlib

LENGTHS = [0, 100, 200, 300007]


def pattern(length):
    return bytes((i * 131 + (i >> 8) * 7 + 1) & 0xFF for i in range(length))


with open("checksums.txt", "w") as out:
    out.write("# <length> <md5> <crc32> of the pattern in make_checksums.py\n")
    for length in LENGTHS:
        data = pattern(length)
        out.write("%d %s %08x\n" % (length, hashlib.md5(data).hexdigest(), zlib.crc32(data) & 0xFFFFFFFF))
