"""Sector coders: the sparse (zero run) coder, zlib and bzip2 as the archive uses them, the
multi-method front end, and the implode streams the fixtures embed.

There is no implode encoder here on purpose: imploded sectors are taken from published test
streams whose decoded output is known, so the fixtures do not depend on an encoder of ours.
"""
import bz2
import hashlib
import struct
import zlib

import vrkformat as fmt


class NoGain(Exception):
    """A method could not make its input smaller within the room it was given."""


# --- Sparse coder --------------------------------------------------------------------------

SPARSE_HEADER = 4
SPARSE_MAX_LITERAL = 128
SPARSE_MIN_ZEROS = 3
SPARSE_MAX_ZEROS = 130


def sparse_compress(src, capacity):
    """Encodes src into fewer than capacity bytes, or raises NoGain.

    The run splitting follows the reference rules exactly (129 literals become 1 + 128, 131
    to 133 zeros become 3 + the rest, a short tail becomes one over-long run that the decoder
    cuts at the stated length), so that our output matches a conforming writer byte for byte.
    """
    src = bytes(src)
    if capacity <= SPARSE_HEADER:
        raise NoGain()
    out = bytearray(struct.pack(">I", len(src)))

    def put(run):
        # A run is kept only when it ends at least one byte before the capacity.
        if len(out) + len(run) > capacity - 1:
            raise NoGain()
        out.extend(run)

    def put_literals(data):
        while len(data) > SPARSE_MAX_LITERAL + 1:
            put(bytes([0xFF]) + data[:SPARSE_MAX_LITERAL])
            data = data[SPARSE_MAX_LITERAL:]
        if len(data) == SPARSE_MAX_LITERAL + 1:
            put(bytes([0x80]) + data[:1])
            data = data[1:]
        if data:
            put(bytes([(len(data) - 1) | 0x80]) + data)

    def put_zeros(count):
        while count > SPARSE_MAX_ZEROS + 3:
            put(bytes([SPARSE_MAX_ZEROS - 3]))
            count -= SPARSE_MAX_ZEROS
        if count > SPARSE_MAX_ZEROS:
            put(bytes([0x00]))
            count -= SPARSE_MIN_ZEROS
        put(bytes([count - 3]))

    end = len(src)
    cursor = 0
    while cursor < end - 3:
        # Find the first run of 3+ zeros; shorter runs travel as literal bytes, except the
        # zeros at the very end, which are the run found whatever their number.
        i = cursor
        run_start, run_length = end, 0
        while i < end:
            if src[i] != 0:
                i += 1
                continue
            j = i
            while j < end and src[j] == 0:
                j += 1
            if j - i >= SPARSE_MIN_ZEROS or j == end:
                run_start, run_length = i, j - i
                break
            i = j
        put_literals(src[cursor:run_start])
        if run_length >= SPARSE_MIN_ZEROS:
            put_zeros(run_length)
            cursor = run_start + run_length
        else:
            cursor = run_start
    tail = src[cursor:]
    if tail:
        if not any(tail):
            put(bytes([SPARSE_MAX_ZEROS - 3]))
        else:
            put(bytes([0xFF]) + tail)
    return bytes(out)


def sparse_first_literal(block):
    """Position of the first literal byte in a coded block (mask byte first), so a fixture can
    change data without changing the run structure."""
    i = 1 + SPARSE_HEADER
    while i < len(block):
        if block[i] >= 0x80:
            return i + 1
        i += 1
    raise ValueError("no literal run in the block")


def sparse_decompress(src, capacity):
    src = bytes(src)
    if len(src) < SPARSE_HEADER + 1:
        raise ValueError("sparse block too short")
    length = struct.unpack_from(">I", src)[0]
    if length > capacity:
        raise ValueError("sparse block states more than fits")
    out = bytearray(length)
    at = 0
    i = SPARSE_HEADER
    while i < len(src):
        c = src[i]
        i += 1
        if c >= 0x80:
            count = min((c & 0x7F) + 1, length - at, len(src) - i)
            out[at:at + count] = src[i:i + count]
            i += (c & 0x7F) + 1
        else:
            count = min(c + 3, length - at)
        at += count
    return bytes(out)


# --- zlib and bzip2 ------------------------------------------------------------------------

def zlib_window_bits(length):
    # Small sectors get small windows, as the archive's own writer does.
    for bits, limit in ((8, 256), (9, 512), (10, 1024), (11, 2048), (12, 4096), (13, 8192),
                        (14, 16384)):
        if length <= limit:
            return bits
    return 15


def zlib_level(level):
    return {1: 9, 2: 1}.get(level, zlib.Z_DEFAULT_COMPRESSION)


def zlib_compress(src, capacity, level=0):
    coder = zlib.compressobj(zlib_level(level), zlib.DEFLATED, zlib_window_bits(len(src)), 8)
    out = coder.compress(bytes(src)) + coder.flush()
    if len(out) >= capacity:
        raise NoGain()
    return out


def bzip2_compress(src, capacity, level=0):
    out = bz2.compress(bytes(src), 9)
    if len(out) >= capacity:
        raise NoGain()
    return out


def sparse_method(src, capacity, level=0):
    return sparse_compress(src, capacity)


ENCODERS = {
    fmt.METHOD_SPARSE: sparse_method,
    fmt.METHOD_ZLIB: zlib_compress,
    fmt.METHOD_BZIP2: bzip2_compress,
}


def compress_mask(src, mask, level=0):
    """Runs one method chain; returns mask byte + data, or raises NoGain.

    The first method must leave room for the mask byte and gain at least one byte more;
    each later one must beat its input by two bytes, the same thresholds a conforming
    writer uses, so that a block never reaches the length that means 'stored'.
    """
    data = bytes(src)
    used = 0
    for method in fmt.METHOD_ORDER:
        if not mask & method:
            continue
        if method not in ENCODERS:
            raise NoGain()  # implode has no encoder: it never gains
        data = ENCODERS[method](data, len(data) - 1, level)
        used |= method
    if not used:
        raise NoGain()
    return bytes([used]) + data


def compress(src, entries=((fmt.METHOD_ZLIB, 0),)):
    """Chooses the smallest of the alternatives (the later one on a tie) or the stored form.
    Returns (block, needs_checksum)."""
    src = bytes(src)
    best = src
    for mask, level in entries:
        try:
            result = compress_mask(src, mask, level)
        except NoGain:
            continue
        if len(result) <= len(best):
            best = result
    needs_checksum = len(best) == len(src) or best[0] not in fmt.SELF_CHECKED_MASKS
    return best, needs_checksum


def needs_checksum(block, expected_length):
    if len(block) == expected_length:
        return True
    return block[0] not in fmt.SELF_CHECKED_MASKS


def decompress(block, expected_length):
    """Undoes compress() for every method but implode (the checks here never need it)."""
    block = bytes(block)
    if len(block) == expected_length:
        return block
    if not block or len(block) > expected_length:
        raise ValueError("block longer than its content")
    mask, data = block[0], block[1:]
    for method in reversed(fmt.METHOD_ORDER):
        if not mask & method:
            continue
        if method == fmt.METHOD_BZIP2:
            data = bz2.decompress(data)
        elif method == fmt.METHOD_ZLIB:
            data = zlib.decompress(data)
        elif method == fmt.METHOD_SPARSE:
            data = sparse_decompress(data, expected_length)
        else:
            raise ValueError("method 0x%02X not decoded here" % method)
    return data


# --- Implode streams -----------------------------------------------------------------------

class ImplodeVector:
    def __init__(self, ident, stream_hex, output, sha256=None):
        self.ident = ident
        self.stream = bytes.fromhex(stream_hex)
        self.output = output
        # Where the decoded output is long, its published digest guards our rebuild of it.
        self.sha256 = sha256


IMPLODE_VECTORS = {v.ident: v for v in [
    ImplodeVector("T1", "00048224258f807f", b"AIAIAIAIAIAIA"),
    ImplodeVector(
        "T2", "010548b6626b1ec922fd42b2180836dd3b5bd85b789dd643f3c7cd93fe57815158d6ab15a50e5ec03f",
        b"Peter Piper picked a peck of pickled peppers; a peck of pickled peppers "
        b"Peter Piper picked."),
    ImplodeVector(
        "T3", "000660c4903183460d1b3770e46809f01f08f01f08f01f08f01f08f01f08f01f08f01f08181e4800fc01ff",
        b"0123456789" + b"-" * 4086 + b"0123456789",
        "c6eb4bd983e17d34d20ba780104dcf789d362ade3dec24af5be56f1df638fc71"),
    ImplodeVector(
        "T4", "010462549134c07f08701f0ef001ff", b"ABC" + b"-" * 1021 + b"ABC",
        "c4964247347c712a6d1fb26fe305219213bee20cdb7d6feab53882169f90dc4a"),
    ImplodeVector(
        "T5", "0005f0e4d1d312e03f08f01f04f80f02c40707f801ff", b"xyz" + b"-" * 2045 + b"xyz",
        "406488ef2ec87053db215f5f7e886cf5b83af9726b10c68fc1757a7c549369ae"),
    ImplodeVector("T6", "0006c2881943b62f642fe01f", b"abcdab!b!"),
    ImplodeVector(
        "T7", "0106c00494d2c0fac0021cf00f", b"#!" + b"-" * 254 + b"#!",
        "d59e6e1d5c6dc07d776d79d3f26d2b7bce601dd009761d56eb725bb4622eee25"),
    ImplodeVector(
        "T8", "0004f402fc0761c48c455c02fe01", b"z" * 519 + b"abc" + b"abcabcabcabcabcabcab",
        "5dc387463262c4ee4f9b63e829f925cdbe96062ce0da452c3c9bc23e86d7b583"),
    ImplodeVector("T9", "010462d41f01ff", b"ABABA"),
    ImplodeVector("T10", "00048224258f807fdeadbeef", b"AIAIAIAIAIAIA"),
    # Truncated before its end code: a decoder must fail on it.
    ImplodeVector("E4", "00048224258f80", None),
]}


def implode_output_ok(vector):
    if vector.sha256 is None:
        return True
    return hashlib.sha256(vector.output).hexdigest() == vector.sha256
