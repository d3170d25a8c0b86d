"""A decoder of PKWARE DCL implode streams, for the archive checker.

The fixture reader recognises imploded sectors by their known streams; a checker of archives
it did not make cannot, so it decodes them.  The code tables are kept as code lengths and the
codes are rebuilt canonically, which is how the format defines them.
"""

RESULT_OK = 0
RESULT_OUTPUT_REFUSED = 1
RESULT_INPUT_ENDED = 2
RESULT_BAD_MODE = -1
RESULT_BAD_DICTIONARY = -2
RESULT_BAD_DISTANCE = -3

END_LENGTH = 519

LENGTH_CODE_LENGTHS = [2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 7, 7]
LENGTH_BASE = [3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264]
LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8]

DISTANCE_CODE_LENGTHS = [2] + [4] * 2 + [5] * 4 + [6] * 15 + [7] * 26 + [8] * 16

# Literal code lengths by byte value, one row of 16 per high nibble.
LITERAL_CODE_LENGTHS = [int(v) for v in """
11 12 12 12 12 12 12 12 12  8  7 12 12  7 12 12
12 12 12 12 12 12 12 12 12 12 13 12 12 12 12 12
 4 10  8 12 10 12 10  8  7  7  8  9  7  6  7  8
 7  6  7  7  7  7  8  7  7  8  8 12 11  7  9 11
12  6  7  6  6  5  7  8  8  6 11  9  6  7  6  6
 7 11  6  6  6  7  9  8  9  9 11  8 11  9 12  8
12  5  6  6  6  5  6  6  6  5 11  7  5  6  5  5
 6 10  5  5  5  5  8  7  8  8 10 11 11 12 12 12
13 13 13 13 13 13 13 13 13 13 13 13 13 13 13 13
13 13 13 13 13 13 13 13 13 13 13 13 13 13 13 13
13 13 13 13 13 13 13 13 13 13 13 13 13 13 13 13
12 12 12 12 12 12 12 12 12 12 12 12 12 12 12 12
12 12 12 12 12 12 12 12 12 12 12 12 12 12 12 12
12 12 12 12 12 12 12 12 12 12 12 12 12 12 12 12
13 12 13 13 13 12 13 13 13 12 13 13 13 13 12 13
13 13 12 12 12 13 13 13 13 13 13 13 13 13 13 13
""".split()]


def canonical_codes(lengths):
    """Maps (length, code value) to symbol.  Symbols are ordered by length, then number;
    each code is the previous one plus 1, shifted left by the growth in length."""
    order = sorted(range(len(lengths)), key=lambda s: (lengths[s], s))
    table = {}
    code, previous = -1, lengths[order[0]]
    for symbol in order:
        code = (code + 1) << (lengths[symbol] - previous)
        previous = lengths[symbol]
        table[(previous, code)] = symbol
    return table


LENGTH_CODES = canonical_codes(LENGTH_CODE_LENGTHS)
DISTANCE_CODES = canonical_codes(DISTANCE_CODE_LENGTHS)
LITERAL_CODES = canonical_codes(LITERAL_CODE_LENGTHS)


class _InputEnded(Exception):
    pass


class _Bits:
    """Bits of a byte string, least significant bit of each byte first."""

    def __init__(self, data):
        self.data = data
        self.position = 0  # in bits

    def bit(self):
        byte = self.position >> 3
        if byte >= len(self.data):
            raise _InputEnded()
        value = (self.data[byte] >> (self.position & 7)) & 1
        self.position += 1
        return value

    def field(self, width):
        value = 0
        for i in range(width):
            value |= self.bit() << i
        return value

    def code(self, table, longest):
        # Stored codes are complemented and sent leftmost bit first.
        code = 0
        for length in range(1, longest + 1):
            code = (code << 1) | (1 - self.bit())
            symbol = table.get((length, code))
            if symbol is not None:
                return symbol
        raise AssertionError("code tables are complete; unreachable")


def explode(stream, capacity):
    """Returns (result code, output).  Output beyond capacity is refused, as a caller with a
    fixed-size sector buffer would refuse it."""
    stream = bytes(stream)
    if not stream:
        return RESULT_INPUT_ENDED, b""
    mode = stream[0]
    if mode > 1:
        return RESULT_BAD_MODE, b""
    if len(stream) < 2:
        return RESULT_INPUT_ENDED, b""
    dictionary_bits = stream[1]
    if dictionary_bits not in (4, 5, 6):
        return RESULT_BAD_DICTIONARY, b""
    bits = _Bits(stream[2:])
    out = bytearray()
    try:
        while True:
            if bits.bit() == 0:
                if mode == 0:
                    out.append(bits.field(8))
                else:
                    out.append(bits.code(LITERAL_CODES, 13))
            else:
                symbol = bits.code(LENGTH_CODES, 7)
                length = LENGTH_BASE[symbol] + bits.field(LENGTH_EXTRA[symbol])
                if length == END_LENGTH:
                    break
                high = bits.code(DISTANCE_CODES, 8)
                low_bits = 2 if length == 2 else dictionary_bits
                distance = (high << low_bits) + bits.field(low_bits) + 1
                if distance > len(out):
                    return RESULT_BAD_DISTANCE, bytes(out)
                for _ in range(length):
                    out.append(out[-distance])
            if len(out) > capacity:
                return RESULT_OUTPUT_REFUSED, bytes(out[:capacity])
    except _InputEnded:
        return RESULT_INPUT_ENDED, bytes(out)
    return RESULT_OK, bytes(out)
