"""The fixed values and small algorithms of the VRK archive format: the crypt table, the
name hash, the table cipher, file keys, the flags and the on-disk record layouts.

Everything here is written from the format's description alone, so that archives made with
it can check the C++ reader from the outside: a value shared by mistake between the two
would hide exactly the faults these fixtures exist to find.
"""
import struct
import zlib

MASK32 = 0xFFFFFFFF

# --- Magic numbers and record sizes --------------------------------------------------------

HEADER_MAGIC = b"VRK\x1a"
USER_DATA_MAGIC = b"VRK\x1b"
HEADER_SIZE_V0 = 32
HEADER_SIZE_V1 = 44
USER_DATA_HEADER_SIZE = 12
HASH_ENTRY_SIZE = 16
BLOCK_ENTRY_SIZE = 16
# The reader looks for a header only on this grid (unless a user data header points elsewhere).
HEADER_SEARCH_STEP = 512
BASE_SECTOR_SIZE = 512
DEFAULT_SECTOR_SHIFT = 3

HASH_FREE = 0xFFFFFFFF
HASH_DELETED = 0xFFFFFFFE

HASH_TABLE_KEY = 0x6E1F0A93
BLOCK_TABLE_KEY = 0xD42C7B15

# --- Block flags ---------------------------------------------------------------------------

FLAG_IMPLODED = 0x00000100
FLAG_COMPRESSED = 0x00000200
FLAG_ENCRYPTED = 0x00010000
FLAG_KEY_ADJUSTED = 0x00020000
FLAG_SINGLE_UNIT = 0x01000000
FLAG_DELETE_MARKER = 0x02000000
FLAG_SECTOR_CHECKSUMS = 0x04000000
FLAG_EXISTS = 0x80000000

# A file with none of these bits is stored raw and needs no sector reader.
MASK_NEEDS_SECTOR_READER = 0x000FFF00
MASK_COMPRESSION = 0x0000FF00
# Any of these bits means the data is enciphered, not only the named one.
MASK_ENCIPHERED = 0x000F0000

# --- Compression method mask bits, in the order the coder applies them -----------------------

METHOD_SPARSE = 0x20
METHOD_ZLIB = 0x02
METHOD_IMPLODE = 0x08
METHOD_BZIP2 = 0x10
METHOD_ORDER = (METHOD_SPARSE, METHOD_ZLIB, METHOD_IMPLODE, METHOD_BZIP2)
# Only these two carry an integrity check of their own; every other result gets an Adler-32.
SELF_CHECKED_MASKS = (METHOD_ZLIB, METHOD_BZIP2, METHOD_ZLIB | METHOD_BZIP2)

# --- Special file names --------------------------------------------------------------------

LISTFILE_NAME = "(listfile)"
ATTRIBUTES_NAME = "(attributes)"
SIGNATURE_NAME = "(signature)"
ATTRIBUTES_VERSION = 100
ATTR_CRC = 1
ATTR_TIME = 2
ATTR_MD5 = 4

# --- Crypt table -----------------------------------------------------------------------------

CRYPT_SEED = 0x9E3779B9
CRYPT_ROWS = 5
ROW_INDEX, ROW_CHECK_A, ROW_CHECK_B, ROW_KEY, ROW_CIPHER = range(CRYPT_ROWS)


def _make_crypt_table():
    # The table is generated, never typed, so a single wrong digit cannot hide in it.
    table = []
    x = CRYPT_SEED
    for _row in range(CRYPT_ROWS):
        row = []
        for _column in range(256):
            x ^= (x << 13) & MASK32
            x ^= x >> 17
            x ^= (x << 5) & MASK32
            row.append(x)
        table.append(row)
    return table


CRYPT_TABLE = _make_crypt_table()

# --- Name hash -------------------------------------------------------------------------------

HASH_SEED_1 = 0x51A3F7C9
HASH_SEED_2 = 0xB7E15163
HASH_SHIFT = 7
HASH_ADDEND = 0x2D

HASH_INDEX, HASH_CHECK_A, HASH_CHECK_B, HASH_KEY = ROW_INDEX, ROW_CHECK_A, ROW_CHECK_B, ROW_KEY


def to_name_bytes(name):
    """Names travel as bytes; str names are taken as UTF-8 so fixtures may hold any byte."""
    return name.encode("utf-8") if isinstance(name, str) else bytes(name)


def fold_byte(c):
    # Lookups ignore ASCII case and the kind of slash, and nothing else.
    if 0x61 <= c <= 0x7A:
        return c - 0x20
    if c == 0x2F:
        return 0x5C
    return c


def hash_name(name, hash_type):
    row = CRYPT_TABLE[hash_type]
    s1, s2 = HASH_SEED_1, HASH_SEED_2
    for byte in to_name_bytes(name):
        c = fold_byte(byte)
        s1 = row[c] ^ ((s1 + s2) & MASK32)
        s2 = (c + s1 + s2 + ((s2 << HASH_SHIFT) & MASK32) + HASH_ADDEND) & MASK32
    return s1


def name_checks(name):
    return hash_name(name, HASH_CHECK_A), hash_name(name, HASH_CHECK_B)


# --- Table cipher ----------------------------------------------------------------------------

KEY_SHIFT_RIGHT = 13
KEY_SHIFT_LEFT = 32 - KEY_SHIFT_RIGHT
KEY_ADDEND = 0x5B2D9E47


def _next_key(k):
    # The addend joins the shifted complement before the OR, not after it.
    return (k >> KEY_SHIFT_RIGHT) | ((((~k & MASK32) << KEY_SHIFT_LEFT) + KEY_ADDEND) & MASK32)


def _cipher(data, key, enciphering):
    data = bytes(data)
    whole = len(data) // 4
    words = struct.unpack_from("<%dI" % whole, data)
    row = CRYPT_TABLE[ROW_CIPHER]
    out = []
    k = key & MASK32
    s = HASH_SEED_2
    for w in words:
        s = (s + row[k & 0xFF]) & MASK32
        o = w ^ ((k + s) & MASK32)
        k = _next_key(k)
        plain = w if enciphering else o
        s = (plain + s + ((s << HASH_SHIFT) & MASK32) + HASH_ADDEND) & MASK32
        out.append(o)
    # Bytes after the last whole word are never touched.
    return struct.pack("<%dI" % whole, *out) + data[whole * 4:]


def encipher(data, key):
    return _cipher(data, key, True)


def decipher(data, key):
    return _cipher(data, key, False)


# --- File keys -------------------------------------------------------------------------------

def last_component(name):
    raw = to_name_bytes(name)
    cut = max(raw.rfind(b"/"), raw.rfind(b"\\"))
    return raw[cut + 1:]


def file_key(name, data_position=0, file_size=0, adjusted=False):
    """The key of a file's data.  data_position is the position stored in the block table
    (relative to the archive start); only its low 32 bits count."""
    key = hash_name(last_component(name), HASH_KEY)
    if adjusted:
        key = ((key + (data_position & MASK32)) & MASK32) ^ (file_size & MASK32)
    return key


# --- Checksums -------------------------------------------------------------------------------

def adler32_seed0(data):
    # Both sums start at 0 (not the usual 1), and stored checksums depend on that.
    return zlib.adler32(bytes(data), 0) & MASK32


def sector_checksum(stored):
    """The value a checksum table holds for a sector: 0 is reserved for 'not verified', so
    a computed 0 is written as all ones."""
    value = adler32_seed0(stored)
    return MASK32 if value == 0 else value


def crc32(data):
    return zlib.crc32(bytes(data)) & MASK32


def attributes_acceptable(size, flags, block_count):
    """Whether a reader takes an attributes file of this size and these flags."""
    if size < 8 or size > 8 + 512 * block_count:
        return False
    need = 8
    if flags & ATTR_CRC:
        need += 4 * block_count
    if flags & ATTR_TIME:
        need += 8 * block_count
    if flags & ATTR_MD5:
        need += 16 * block_count
    if flags & ~(ATTR_CRC | ATTR_TIME | ATTR_MD5):
        return need <= size
    return need == size


# --- Records ---------------------------------------------------------------------------------

def pack_user_data_header(user_data_size, header_distance):
    return USER_DATA_MAGIC + struct.pack("<II", user_data_size, header_distance)


def pack_header(*, header_size, archive_size, version, sector_shift, hash_pos, block_pos,
                hash_count, block_count, ext_pos=0, extra=b""):
    """Packs a header.  header_size is written as given (the fixtures also need wrong ones);
    the fields after the block count exist only from version 1 on."""
    head = HEADER_MAGIC + struct.pack(
        "<IIHHIIII", header_size, archive_size & MASK32, version, sector_shift,
        hash_pos & MASK32, block_pos & MASK32, hash_count, block_count)
    if version == 0:
        return head + extra
    return head + struct.pack("<QHH", ext_pos, (hash_pos >> 32) & 0xFFFF,
                              (block_pos >> 32) & 0xFFFF) + extra


def pack_hash_entry(check_a, check_b, locale, platform, reserved, block_index):
    return struct.pack("<IIHBBI", check_a, check_b, locale, platform, reserved, block_index)


def pack_block_entry(position, stored_size, file_size, flags):
    return struct.pack("<IIII", position & MASK32, stored_size, file_size, flags)
