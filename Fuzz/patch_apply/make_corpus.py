#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_patch_apply: small valid blocks of every type, against
the source that the fuzzer makes (byte i is (i * 131 + (i >> 8)) mod 256, as long as the
header's source size). BSDIFF40 seeds come from bsdiff, checked with bspatch; the Ogg seed
from sox and oggenc.

Usage: make_corpus.py [CORPUS_DIR]
"""
import importlib.util
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_BLOCK = os.path.join(HERE, "..", "..", "Tools", "make-patch-block.py")
_spec = importlib.util.spec_from_file_location("make_patch_block", MAKE_BLOCK)
blocks = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(blocks)


def source(size):
    return bytes((i * 131 + (i >> 8)) & 0xFF for i in range(size))


def standard_patch(work, old, new):
    paths = [os.path.join(work, name) for name in ("old", "new", "patch", "check")]
    for path, data in zip(paths, (old, new)):
        with open(path, "wb") as f:
            f.write(data)
    subprocess.run(["bsdiff", paths[0], paths[1], paths[2]], check=True)
    subprocess.run(["bspatch", paths[0], paths[3], paths[2]], check=True)
    with open(paths[3], "rb") as f:
        if f.read() != new:
            raise SystemExit("bspatch does not reproduce the target")
    with open(paths[2], "rb") as f:
        return f.read()


def ogg(work):
    wav, out = os.path.join(work, "tone.wav"), os.path.join(work, "tone.ogg")
    subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "-b", "16", wav, "synth", "0.02", "sine", "440"], check=True)
    subprocess.run(["oggenc", "-Q", "-o", out, wav], check=True)
    with open(out, "rb") as f:
        return f.read()


def main(argv):
    corpus = argv[0] if argv else os.path.join(HERE, "corpus")
    os.makedirs(corpus, exist_ok=True)
    old = source(3000)
    edited = bytearray(old)
    for position in range(7, len(edited), 397):
        edited[position] ^= 0x5A
    changes = {
        "edits": bytes(edited),
        "insert": old[:1000] + b"inserted bytes " * 20 + old[1000:],
        "delete": old[:500] + old[900:],
        "move": old[2000:] + old[:2000],
    }
    seeds = {"copy": blocks.copy_block(b"copied target", old), "header-only": blocks.header(2, old, 0)}
    with tempfile.TemporaryDirectory() as work:
        for name, new in changes.items():
            patch = standard_patch(work, old, new)
            seeds["plain-" + name] = blocks.convert(old, patch)
            seeds["packed-" + name] = blocks.convert(old, patch, packed=True)
        seeds["ogg"] = blocks.ogg_block(ogg(work))
    for name, data in seeds.items():
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
