"""The strong signature that may follow an archive: its block layout, the value the RSA
operation must yield, verification with a public key and, for test archives only, signing
with a private key read from a PEM file.

Numbers travel as little-endian bytes throughout, the byte order of the archive library's big
number code, so the public key files (*.le.hex) are used exactly as that code uses them.
"""
import base64
import hashlib

SIGNATURE_TAG = b"NGIS"
DIGEST_SIZE = 20
FILL_BYTE = 0xA7
FINAL_BYTE = 0x2E
DEFAULT_MODULUS_SIZE = 256


def expected_block(digest, modulus_size):
    """The value the public operation must give: the digest in the low bytes, the fill byte
    up to the most significant byte, which is the final byte."""
    if len(digest) != DIGEST_SIZE or modulus_size < DIGEST_SIZE + 2:
        raise ValueError("modulus too short for the signature block")
    return (bytes(digest) + bytes([FILL_BYTE]) * (modulus_size - DIGEST_SIZE - 1)
            + bytes([FINAL_BYTE]))


def signed_digest(archive_bytes, extra=b""):
    sha = hashlib.sha1()
    sha.update(archive_bytes)
    sha.update(extra)
    return sha.digest()


def from_le(data):
    return int.from_bytes(bytes(data), "little")


def to_le(value, size):
    return value.to_bytes(size, "little")


class PublicKey:
    def __init__(self, modulus, exponent, modulus_size):
        self.modulus = modulus
        self.exponent = exponent
        self.size = modulus_size

    @classmethod
    def from_le_hex(cls, modulus_path, exponent_path):
        with open(modulus_path) as f:
            modulus = bytes.fromhex(f.read().strip())
        with open(exponent_path) as f:
            exponent = bytes.fromhex(f.read().strip())
        return cls(from_le(modulus), from_le(exponent), len(modulus))


def verify(archive_bytes, block, key, extra=b""):
    """Whether block (tag and signature, as found after the archive end) signs archive_bytes
    followed by extra under key."""
    if len(block) != len(SIGNATURE_TAG) + key.size or not block.startswith(SIGNATURE_TAG):
        return False
    signature = from_le(block[len(SIGNATURE_TAG):])
    # The verifier reduces whatever number it is given, so a value above the modulus is not
    # refused here either; it simply cannot match.
    result = to_le(pow(signature, key.exponent, key.modulus), key.size)
    return result == expected_block(signed_digest(archive_bytes, extra), key.size)


# --- Private key (test signing only) -------------------------------------------------------

RSA_ENCRYPTION_OID = bytes.fromhex("2a864886f70d010101")


class DerError(ValueError):
    pass


def _der_item(data, at):
    """Returns (tag, content start, content end) of the DER item at data[at]."""
    if at + 2 > len(data):
        raise DerError("truncated DER item")
    tag, length = data[at], data[at + 1]
    at += 2
    if length & 0x80:
        count = length & 0x7F
        if count == 0 or count > 4 or at + count > len(data):
            raise DerError("bad DER length")
        length = int.from_bytes(data[at:at + count], "big")
        at += count
    if at + length > len(data):
        raise DerError("DER item runs past its container")
    return tag, at, at + length


def _der_children(data, start, end):
    items = []
    at = start
    while at < end:
        tag, lo, hi = _der_item(data, at)
        items.append((tag, lo, hi))
        at = hi
    return items


TAG_INTEGER, TAG_OCTET_STRING, TAG_OID, TAG_SEQUENCE = 0x02, 0x04, 0x06, 0x30


def _rsa_private_key(der):
    """Reads the modulus, public and private exponents of a PKCS#1 RSAPrivateKey."""
    tag, lo, hi = _der_item(der, 0)
    if tag != TAG_SEQUENCE:
        raise DerError("RSA key is not a sequence")
    fields = _der_children(der, lo, hi)
    if len(fields) < 4 or any(t != TAG_INTEGER for t, _l, _h in fields[:4]):
        raise DerError("RSA key lacks its integers")
    n, e, d = (int.from_bytes(der[l:h], "big") for _t, l, h in fields[1:4])
    return n, e, d


def _unwrap_pkcs8(der):
    # PrivateKeyInfo: version, algorithm identifier, then the PKCS#1 key as an octet string.
    tag, lo, hi = _der_item(der, 0)
    if tag != TAG_SEQUENCE:
        raise DerError("private key info is not a sequence")
    fields = _der_children(der, lo, hi)
    if len(fields) < 3 or fields[1][0] != TAG_SEQUENCE or fields[2][0] != TAG_OCTET_STRING:
        raise DerError("private key info has an unexpected shape")
    algorithm = _der_children(der, fields[1][1], fields[1][2])
    if not algorithm or algorithm[0][0] != TAG_OID or \
            der[algorithm[0][1]:algorithm[0][2]] != RSA_ENCRYPTION_OID:
        raise DerError("private key is not an RSA key")
    return der[fields[2][1]:fields[2][2]]


class PrivateKey:
    """Never printed or logged: repr shows only the modulus size."""

    def __init__(self, modulus, exponent, private_exponent):
        self.modulus = modulus
        self.exponent = exponent
        self._d = private_exponent
        self.size = (modulus.bit_length() + 7) // 8

    def __repr__(self):
        return "<PrivateKey %d bits>" % self.modulus.bit_length()

    def public(self):
        return PublicKey(self.modulus, self.exponent, self.size)

    @classmethod
    def from_pem(cls, text):
        lines = [line.strip() for line in text.splitlines()]
        for label in ("PRIVATE KEY", "RSA PRIVATE KEY"):
            begin, end = "-----BEGIN %s-----" % label, "-----END %s-----" % label
            if begin in lines and end in lines:
                body = "".join(lines[lines.index(begin) + 1:lines.index(end)])
                der = base64.b64decode(body)
                if label == "PRIVATE KEY":
                    der = _unwrap_pkcs8(der)
                return cls(*_rsa_private_key(der))
        raise DerError("no unencrypted RSA private key in the PEM text")

    def sign_block(self, archive_bytes, extra=b""):
        """The block to append after the archive end: the tag, then the signature."""
        value = from_le(expected_block(signed_digest(archive_bytes, extra), self.size))
        return SIGNATURE_TAG + to_le(pow(value, self._d, self.modulus), self.size)
