#!/usr/bin/env python3
"""Appends a strong signature block to a VRK archive, for test archives only.

Usage: Tools/vrk_sign.py ARCHIVE --key PEM [--extra TEXT]

The signature covers the archive's bytes from its header to its end (the end a reader
computes from the tables), followed by TEXT when given.  The block goes directly after the
archive end; a signature block already there is replaced, any other bytes there make the tool
refuse, since they would be lost.  The private key is read from an unencrypted PEM file and is
never printed.
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "vrk_reference"))

import reader  # noqa: E402
import signature  # noqa: E402


def archive_range(data):
    """(archive start, archive end) as a reader finds them in the unit's bytes."""
    unit = reader.Unit.of_bytes(data)
    start, h, _user_data = reader.find_header(unit)
    ends = [h["hash_pos"] + 16 * h["hash_count"], h["block_pos"] + 16 * h["block_count"]]
    if h["ext_pos"]:
        ends.append(h["ext_pos"] + 2 * h["block_count"])
    return start, start + min(len(data) - start, max(ends))


def sign_bytes(data, key, extra=b""):
    """Returns the unit's bytes cut at the archive end with the signature block appended."""
    start, end = archive_range(data)
    tail = data[end:]
    if tail and not (tail.startswith(signature.SIGNATURE_TAG)
                     and len(tail) == len(signature.SIGNATURE_TAG) + key.size):
        raise ValueError("%d bytes after the archive end are no signature block" % len(tail))
    return data[:end] + key.sign_block(data[start:end], extra)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Sign a test VRK archive.")
    parser.add_argument("archive")
    parser.add_argument("--key", required=True, help="PEM file of the RSA private test key")
    parser.add_argument("--extra", default="", help="text the signature covers after the archive")
    args = parser.parse_args(argv)
    try:
        with open(args.key) as f:
            key = signature.PrivateKey.from_pem(f.read())
        with open(args.archive, "rb") as f:
            data = f.read()
        signed = sign_bytes(data, key, args.extra.encode("utf-8"))
    except (OSError, ValueError, reader.ReadError) as error:
        # Only the reason: a key parsing error must not echo key material.
        print("vrk_sign: %s: %s" % (args.archive, getattr(error, "reason", error)),
              file=sys.stderr)
        return 1
    with open(args.archive, "wb") as f:
        f.write(signed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
