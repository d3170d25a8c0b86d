#!/usr/bin/env python3
"""Makes patch blocks for tests, fuzz seeds and benchmarks.

A patch block is a 24-byte header (u16 header size 24, u8 version 4, u8 type, u32 CRC-32 of
the source, u32 source size, u32 target size, 8 unused bytes, all little-endian) and a
payload: the target itself (type 1), a BSDIFF40 difference without compression (type 2),
the same difference with its runs of bytes folded (type 4), or Ogg Vorbis data (type 16).

A standard BSDIFF40 patch (as made by bsdiff) holds its control, difference and extra blocks
bzip2-compressed, with 64-bit sign-magnitude numbers. A type-2 block holds them raw, its
lengths as 32-bit sign-magnitude words in 8-byte slots, and each control entry as three
32-bit sign-magnitude words (12 bytes). A type-4 block is the header, a u32 expanded size
(of the whole type-2 block), then runs: a control byte b starts (b & 0x7F) + 1 bytes, copied
from the data when bit 7 is set, zeros otherwise.

Usage:
  make-patch-block.py convert SOURCE STANDARD_PATCH OUT [--packed]
  make-patch-block.py copy TARGET OUT [--source SOURCE]
  make-patch-block.py ogg OGG OUT [--source SOURCE] [--target-size N]

Also imported as a module by the tests (header, bsdiff_block, packed_block, convert, ...).
"""
import argparse
import bz2
import re
import struct
import sys
import zlib

HEADER_SIZE = 24
VERSION = 4
TYPE_COPY = 1
TYPE_BSDIFF = 2
TYPE_PACKED = 4
TYPE_OGG = 16

STANDARD_MAGIC = b"BSDIFF40"
STANDARD_HEADER_SIZE = 32
SIGN_BIT_32 = 0x80000000
SIGN_BIT_64 = 0x8000000000000000
LITERAL_BIT = 0x80
MAX_RUN = 128
# A zero run shorter than this costs as much as leaving the zeros in a literal run.
MIN_ZERO_RUN = 2
ZERO_RUN = re.compile(rb"\x00{%d,}" % MIN_ZERO_RUN)


class BlockError(Exception):
    pass


def sign_magnitude32(value):
    magnitude = abs(value)
    if magnitude >= SIGN_BIT_32:
        raise BlockError("%d does not fit a 32-bit sign-magnitude word" % value)
    return struct.pack("<I", magnitude | (SIGN_BIT_32 if value < 0 else 0))


def header(block_type, source, target_size):
    if len(source) >= 1 << 32 or not 0 <= target_size < 1 << 32:
        raise BlockError("sizes must be below 4 GiB")
    return struct.pack("<HBBIII8x", HEADER_SIZE, VERSION, block_type, zlib.crc32(source), len(source), target_size)


def length_slot(value):
    return sign_magnitude32(value) + bytes(4)


def bsdiff_block(source, target_size, controls, difference, extra):
    """A type-2 block from control triples (x, y, z) and raw difference and extra bytes."""
    control = b"".join(b"".join(sign_magnitude32(v) for v in triple) for triple in controls)
    return (header(TYPE_BSDIFF, source, target_size) + STANDARD_MAGIC + length_slot(len(control)) +
            length_slot(len(difference)) + length_slot(target_size) + control + difference + extra)


def literal_runs(data):
    return b"".join(bytes([LITERAL_BIT | (len(piece) - 1)]) + piece
                    for piece in (data[i:i + MAX_RUN] for i in range(0, len(data), MAX_RUN)))


def zero_runs(count):
    full, rest = divmod(count, MAX_RUN)
    return bytes([MAX_RUN - 1]) * full + (bytes([rest - 1]) if rest else b"")


def pack_runs(data):
    parts = []
    position = 0
    for match in ZERO_RUN.finditer(data):
        parts.append(literal_runs(data[position:match.start()]))
        parts.append(zero_runs(match.end() - match.start()))
        position = match.end()
    parts.append(literal_runs(data[position:]))
    return b"".join(parts)


def packed_block(plain):
    """The type-4 form of a type-2 block."""
    if len(plain) < HEADER_SIZE or plain[3] != TYPE_BSDIFF:
        raise BlockError("not a type-2 block")
    head = plain[:3] + bytes([TYPE_PACKED]) + plain[4:HEADER_SIZE]
    return head + struct.pack("<I", len(plain)) + pack_runs(plain[HEADER_SIZE:])


def standard_number(data):
    value = int.from_bytes(data, "little")
    return -(value & ~SIGN_BIT_64) if value & SIGN_BIT_64 else value


def read_standard_patch(patch):
    """(control triples, difference, extra, new size) of a standard BSDIFF40 patch."""
    if len(patch) < STANDARD_HEADER_SIZE or patch[:8] != STANDARD_MAGIC:
        raise BlockError("not a standard BSDIFF40 patch")
    control_length, difference_length, new_size = (standard_number(patch[i:i + 8]) for i in (8, 16, 24))
    if control_length < 0 or difference_length < 0 or new_size < 0:
        raise BlockError("negative length in the patch header")
    start = STANDARD_HEADER_SIZE
    control = bz2.decompress(patch[start:start + control_length])
    difference = bz2.decompress(patch[start + control_length:start + control_length + difference_length])
    extra = bz2.decompress(patch[start + control_length + difference_length:])
    if len(control) % 24:
        raise BlockError("the control block is not whole entries")
    controls = [tuple(standard_number(control[i + j:i + j + 8]) for j in (0, 8, 16))
                for i in range(0, len(control), 24)]
    return controls, difference, extra, new_size


def convert(source, standard_patch, packed=False):
    controls, difference, extra, new_size = read_standard_patch(standard_patch)
    plain = bsdiff_block(source, new_size, controls, difference, extra)
    return packed_block(plain) if packed else plain


def copy_block(target, source=b""):
    return header(TYPE_COPY, source, len(target)) + target


def ogg_block(ogg, source=b"", target_size=0):
    return header(TYPE_OGG, source, target_size) + ogg


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main(argv):
    parser = argparse.ArgumentParser(description="Makes patch blocks.")
    commands = parser.add_subparsers(dest="command", required=True)
    p = commands.add_parser("convert", help="a standard BSDIFF40 patch as a type-2 or type-4 block")
    p.add_argument("source")
    p.add_argument("patch")
    p.add_argument("out")
    p.add_argument("--packed", action="store_true")
    p = commands.add_parser("copy", help="a type-1 block holding the target")
    p.add_argument("target")
    p.add_argument("out")
    p.add_argument("--source")
    p = commands.add_parser("ogg", help="a type-16 block holding Ogg Vorbis data")
    p.add_argument("ogg")
    p.add_argument("out")
    p.add_argument("--source")
    p.add_argument("--target-size", type=int, default=0)
    args = parser.parse_args(argv)

    try:
        source = read(args.source) if args.source else b""
        if args.command == "convert":
            block = convert(source, read(args.patch), args.packed)
        elif args.command == "copy":
            block = copy_block(read(args.target), source)
        else:
            block = ogg_block(read(args.ogg), source, args.target_size)
        with open(args.out, "wb") as f:
            f.write(block)
    except (OSError, ValueError, BlockError) as error:
        print("make-patch-block.py: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
