#!/usr/bin/env python3
"""Decodes the blocks a test wrote and encodes its inputs, with python's own codecs.

For every NAME.raw in the folder: NAME.py.zlib-LEVEL-WBITS and NAME.py.bz2-LEVEL.
For every NAME.ours.zlib and NAME.ours.bz2: the same name with ".decoded" appended.
"""
import bz2
import pathlib
import sys
import zlib

folder = pathlib.Path(sys.argv[1])
for raw in folder.glob("*.raw"):
    data = raw.read_bytes()
    stem = raw.name[: -len(".raw")]
    for level in (1, 6, 9):
        for wbits in (9, 15):
            coder = zlib.compressobj(level, zlib.DEFLATED, wbits)
            (folder / f"{stem}.py.zlib-{level}-{wbits}").write_bytes(coder.compress(data) + coder.flush())
    for level in (1, 9):
        (folder / f"{stem}.py.bz2-{level}").write_bytes(bz2.compress(data, level))
for block in folder.glob("*.ours.zlib"):
    (folder / (block.name + ".decoded")).write_bytes(zlib.decompress(block.read_bytes()))
for block in folder.glob("*.ours.bz2"):
    (folder / (block.name + ".decoded")).write_bytes(bz2.decompress(block.read_bytes()))
