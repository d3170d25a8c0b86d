#!/usr/bin/env python3
"""Writes the big-number and RSA test vectors, computed with Python's own integers.

Usage: Tools/make-bignum-vectors.py > Tests/Fixtures/keys/bignum-vectors.txt

Every number is written as little-endian hex bytes, like the key files beside the
output ("00" is zero); shift counts are decimal. The seed is fixed, so running the
script again gives the same file.
"""
import os
import random

KEYS = os.path.join(os.path.dirname(__file__), "..", "Tests", "Fixtures", "keys")
rng = random.Random(20240611)

# Digits that drive long division into its corner cases: quotient estimates that
# overflow a digit, need correcting, or are still one too large after correcting.
EDGE_DIGITS = [0, 1, 2, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF]


def le(value):
    if value == 0:
        return "00"
    return value.to_bytes((value.bit_length() + 7) // 8, "little").hex()


def from_le_file(name):
    with open(os.path.join(KEYS, name)) as f:
        return int.from_bytes(bytes.fromhex(f.read().strip()), "little")


def number(digits, edgy):
    value = 0
    for _ in range(digits):
        digit = rng.choice(EDGE_DIGITS) if edgy and rng.random() < 0.7 else rng.getrandbits(32)
        value = (value << 32) | digit
    return value


def nonzero(digits, edgy):
    value = number(digits, edgy)
    return value if value != 0 else rng.getrandbits(32) | 1


def main():
    lines = []
    emit = lambda *fields: lines.append(" ".join(fields))

    for edgy in (False, True):
        for _ in range(60):
            a, b = number(rng.randint(0, 12), edgy), number(rng.randint(0, 12), edgy)
            emit("mul", le(a), le(b), le(a * b))
            big, small = max(a, b), min(a, b)
            emit("sub", le(big), le(small), le(big - small))
            w = rng.choice([0, 1, 0xFFFFFFFF, 0x100000000, 0xFFFFFFFFFFFFFFFF, rng.getrandbits(64)])
            emit("mulword", le(a), le(w), le(a * w))
            bits = rng.choice([0, 1, 31, 32, 33, 64, rng.randint(0, 200)])
            emit("shl", le(a), str(bits), le(a << bits))
            emit("shr", le(a), str(bits), le(a >> bits))

    # Divisors of one digit, with a top digit lacking its high bit and with it set, and
    # dividends both below and far above the divisor.
    for edgy in (False, True):
        for _ in range(150):
            m_digits = rng.choice([1, 1, 2, 3, rng.randint(2, 70)])
            m = nonzero(m_digits, edgy)
            if rng.random() < 0.3:
                m >>= rng.randint(0, 31)
                m = m or 1
            a = number(rng.choice([0, m_digits, m_digits + 1, 2 * m_digits, rng.randint(0, 140)]), edgy)
            emit("mod", le(a), le(m), le(a // m), le(a % m))
            b = number(rng.randint(0, m_digits + 2), edgy)
            emit("mulmod", le(a), le(b), le(m), le(a * b % m))
    # The estimate is still one too large after correcting: the divisor is added back.
    for a, m in [(0x7FFFFFFF_80000000_00000000_00000000, 0x80000000_00000000_00000001),
                 (0x7FFFFFFF_FFFFFFFF_00000000_00000000, 0x80000000_00000000_00000001),
                 (0x00008000_00000000_FFFFFFFE_00000000, 0x00008000_00000000_00000001_00000000)]:
        emit("mod", le(a), le(m), le(a // m), le(a % m))

    for edgy in (False, True):
        for _ in range(40):
            m = nonzero(rng.randint(1, 20), edgy)
            base = number(rng.randint(0, 24), edgy)
            e = rng.choice([0, 1, 2, 3, 4, 65537, number(rng.randint(1, 3), edgy), number(rng.randint(1, 12), False)])
            emit("powmod", le(base), le(e), le(m), le(pow(base, e, m)))

    modulus = from_le_file("test-signing-key.modulus.le.hex")
    exponent = from_le_file("test-signing-key.exponent.le.hex")
    emit("powmod", le(modulus - 1), le(exponent), le(modulus), le(pow(modulus - 1, exponent, modulus)))
    emit("powmod", le(2), le(modulus - 2), le(modulus), le(pow(2, modulus - 2, modulus)))
    for x in [0, 1, 2, modulus - 1, modulus - 2] + [rng.randrange(modulus) for _ in range(20)]:
        emit("public", le(x), le(pow(x, exponent, modulus)))

    print("# op, operands, results: numbers as little-endian hex bytes; made by Tools/make-bignum-vectors.py")
    print("\n".join(lines))


main()
