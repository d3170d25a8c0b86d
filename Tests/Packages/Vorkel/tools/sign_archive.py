#!/usr/bin/env python3
"""Appends a strong signature block to a test archive, with the private test key.

Usage: sign_archive.py ARCHIVE --key PEM [--extra TEXT]

The archive's header must be at the start of the file. The block ("NGIS" and the
signature) replaces everything after the archive end. Standard library only: the key
is read from its PKCS#8 PEM with a minimal DER walk.
"""
import argparse
import base64
import hashlib
import struct

FILL_BYTE = 0xA7
FINAL_BYTE = 0x2E
TAG = b"NGIS"


def der_item(data, pos):
    tag = data[pos]
    length = data[pos + 1]
    pos += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[pos:pos + count], "big")
        pos += count
    return tag, data[pos:pos + length], pos + length


def der_sequence(data):
    items, pos = [], 0
    while pos < len(data):
        tag, value, pos = der_item(data, pos)
        items.append((tag, value))
    return items


def private_key(path):
    with open(path) as f:
        lines = [line.strip() for line in f if line.strip() and not line.startswith("-----")]
    der = base64.b64decode("".join(lines))
    _, outer, _ = der_item(der, 0)
    fields = der_sequence(outer)
    if fields[1][0] == 0x30:  # PKCS#8: the RSA key sits in an octet string
        _, inner, _ = der_item(fields[2][1], 0)
        fields = der_sequence(inner)
    numbers = [int.from_bytes(value, "big") for tag, value in fields if tag == 0x02]
    return numbers[1], numbers[3]  # modulus, private exponent


def archive_end(image):
    if image[:4] != b"VRK\x1a":
        raise SystemExit("no archive header at the start")
    header_size, _, version, _, hash_pos, block_pos, hash_count, block_count = struct.unpack_from("<IIHHIIII", image, 4)
    ext_pos = hash_high = block_high = 0
    if version >= 1 and header_size >= 44:
        ext_pos, hash_high, block_high = struct.unpack_from("<QHH", image, 32)
    hash_pos |= hash_high << 32
    block_pos |= block_high << 32
    end = max(hash_pos + 16 * hash_count, block_pos + 16 * block_count, ext_pos + 2 * block_count if ext_pos else 0)
    return min(end, len(image))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("archive")
    parser.add_argument("--key", required=True)
    parser.add_argument("--extra", default="")
    args = parser.parse_args()

    modulus, exponent = private_key(args.key)
    n = (modulus.bit_length() + 7) // 8
    with open(args.archive, "rb") as f:
        image = f.read()
    end = archive_end(image)
    digest = hashlib.sha1(image[:end] + args.extra.encode()).digest()
    expected = digest + bytes([FILL_BYTE]) * (n - len(digest) - 1) + bytes([FINAL_BYTE])
    signature = pow(int.from_bytes(expected, "little"), exponent, modulus).to_bytes(n, "little")
    with open(args.archive, "wb") as f:
        f.write(image[:end] + TAG + signature)


if __name__ == "__main__":
    main()
