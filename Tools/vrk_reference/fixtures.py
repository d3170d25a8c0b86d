"""The fixture archives: what each one holds and why.

Every archive is small and answers one question about a reader (or a few related ones), so
that a failing test names the feature at fault.  Contents come from a fixed-seed generator,
so the same archives come out on every run.
"""
import struct

import coders
import vrkformat as fmt
from writer import AUTO, STORED, ArchiveBuilder

F = fmt  # short alias for the flag names below

COMPRESSED_CHECKED = F.FLAG_COMPRESSED | F.FLAG_SECTOR_CHECKSUMS
ALL_ATTRIBUTES = F.ATTR_CRC | F.ATTR_TIME | F.ATTR_MD5
# A plausible file time; each file gets its own so a reader that shifts the rows shows it.
BASE_TIME = 0x01DA3C5E7F801234

MSG_HASH = 'Unable to read archive hash table: "%s"\n'
MSG_BLOCK = 'Unable to read archive block table: "%s"\n'
MSG_EXT = 'Unable to read extended block table: "%s"\n'
MSG_ATTRIBUTES = 'Unable to read extra attributes: "%s"\n'


class Rng:
    """xorshift64: our own generator, so no library change can alter the fixtures."""

    def __init__(self, seed):
        self.x = seed & 0xFFFFFFFFFFFFFFFF or 1

    def next(self):
        x = self.x
        x ^= (x << 13) & 0xFFFFFFFFFFFFFFFF
        x ^= x >> 7
        x ^= (x << 17) & 0xFFFFFFFFFFFFFFFF
        self.x = x
        return x

    def bytes(self, n):
        return bytes(self.next() & 0xFF for _ in range(n))

    def below(self, n):
        return self.next() % n


WORDS = (b"archive sector table hash block cipher key listfile attributes stream header "
         b"offset checksum zlib bzip2 sparse implode patch realm duskhaven lantern quest "
         b"glade tower river ember frost").split()


def text(rng, n):
    out = bytearray()
    while len(out) < n:
        out += WORDS[rng.below(len(WORDS))]
        out += b"\r\n" if rng.below(9) == 0 else b" "
    return bytes(out[:n])


def sparse_data(rng, n, density=40):
    """Mostly zeros with scattered bytes: what the zero-run coder is for."""
    out = bytearray(n)
    for _ in range(n // density):
        out[rng.below(n)] = 1 + rng.below(255)
    return bytes(out)


def sparse_text(rng, n):
    """Zero runs between text pieces: sparse shrinks it and zlib shrinks the result again."""
    out = bytearray()
    while len(out) < n:
        out += bytes(20 + rng.below(200))
        out += text(rng, 30 + rng.below(60))
    return bytes(out[:n])


class Fixture:
    """One archive file (or virtual stream) and what a reader must find in it."""

    def __init__(self, stem, purpose, builder, *, prefix=b"", suffix=b"", build_options=None,
                 open_result="ok", open_at_start=None, messages=(), not_found=(),
                 unreadable_tables=False, user_data=None, truncate=None, virtual=False,
                 notes=()):
        self.stem = stem
        self.purpose = purpose
        self.builder = builder
        self.prefix = prefix
        self.suffix = suffix
        self.build_options = build_options or {}
        self.open_result = open_result
        # None: the same as open_result (an archive at 0 opens either way).
        self.open_at_start = open_at_start
        self.messages = list(messages)
        self.not_found = list(not_found)
        self.unreadable_tables = unreadable_tables
        self.user_data = user_data
        self.truncate = truncate
        self.virtual = virtual
        self.notes = list(notes)


def new(**options):
    options.setdefault("hash_count", 16)
    return ArchiveBuilder(**options)


def timed(builder):
    # Give every block its own file time after the fact, so times are never all equal.
    for i, block in enumerate(builder.blocks):
        block.time = BASE_TIME + 10_000_000 * (i + 1)


# --- Archives that must open and read ----------------------------------------------------

def basic():
    rng = Rng(0x1001)
    b = new()
    b.add("Readme.txt", text(rng, 700), COMPRESSED_CHECKED,
          exercises=["zlib sector", "checksum table absent (zlib only)"])
    b.add("Data/File.txt", text(rng, 300), COMPRESSED_CHECKED,
          aliases=["DATA\\FILE.TXT", "data\\file.txt", "data/FILE.txt"],
          exercises=["case and slash folding"])
    b.add("Interface/Glue/Main.lua", text(rng, 2 * 4096), COMPRESSED_CHECKED,
          exercises=["exactly 2 full sectors"])
    b.add("Sound/Noise.raw", rng.bytes(4096 + 1), COMPRESSED_CHECKED,
          exercises=["incompressible sectors stored raw with checksums",
                     "last sector of 1 byte"])
    b.add("Empty.txt", b"", COMPRESSED_CHECKED, exercises=["size 0: no stored bytes"])
    b.add("Empty.raw", b"", 0, exercises=["size 0 raw file"])
    b.add("Tiny.bin", b"\x01\x02\x03", COMPRESSED_CHECKED,
          exercises=["3-byte sector that cannot shrink"])
    b.add("Raw/Plain.bin", rng.bytes(333), 0, exercises=["raw file (no sector reader)"])
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    timed(b)
    return Fixture("basic", "The archive writer's own shapes: version 1 header at 0, 4096-byte "
                   "sectors, zlib and stored sectors, listfile and attributes with flags 7.",
                   b, not_found=["Missing.txt", "Data/File.tx"])


def sector_methods():
    rng = Rng(0x2002)
    b = new()
    b.add("methods/zlib.txt", text(rng, 4096 + 100), COMPRESSED_CHECKED,
          sector_methods=F.METHOD_ZLIB, exercises=["0x02 sectors", "checksum 0 only: no table"])
    b.add("methods/bzip2.txt", text(rng, 4096 + 900), COMPRESSED_CHECKED,
          sector_methods=F.METHOD_BZIP2, exercises=["0x10 sectors"])
    b.add("methods/sparse.bin", sparse_data(rng, 4096 + 2000), COMPRESSED_CHECKED,
          sector_methods=F.METHOD_SPARSE, exercises=["0x20 sectors with checksums"])
    b.add("methods/sparse_zlib.bin", sparse_text(rng, 4096 + 3000), COMPRESSED_CHECKED,
          sector_methods=F.METHOD_SPARSE | F.METHOD_ZLIB,
          exercises=["0x22 sectors (sparse, then zlib)", "checksums"])
    mixed = (text(rng, 4096) + rng.bytes(4096) + text(rng, 4096) + sparse_data(rng, 4096)
             + sparse_text(rng, 4096) + b"\x00\x00\x00")
    b.add("methods/mixed.bin", mixed, COMPRESSED_CHECKED,
          sector_methods=[F.METHOD_ZLIB, STORED, F.METHOD_BZIP2, F.METHOD_SPARSE,
                          F.METHOD_SPARSE | F.METHOD_ZLIB, STORED],
          exercises=["one file, every method", "checksums 0 and set in one table",
                     "stored checksum 0xFFFFFFFF for a computed 0 (last sector: 3 zero bytes)",
                     "checksum table stored raw"])
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("sector_methods", "Every sector method of a compressed file, and sector "
                   "checksums of each kind.", b)


def small_sectors():
    rng = Rng(0x3003)
    b = new(sector_shift=0)
    content = b"".join(text(rng, 512) if i != 4 else rng.bytes(512) for i in range(10))
    b.add("sectors/sparse_table.txt", content, COMPRESSED_CHECKED,
          exercises=["10 sectors, one stored raw", "checksum table coded with 0x20"])
    b.add("sectors/short_table.txt", text(rng, 3 * 512 - 17), F.FLAG_COMPRESSED,
          offset_entries="count+1", checksums="none",
          exercises=["offset table of count+1 entries"])
    b.add("sectors/short_table_stored.bin", rng.bytes(2 * 512), F.FLAG_COMPRESSED,
          offset_entries="count+1", checksums="none",
          exercises=["count+1 offset table with raw sectors: no checksums"])
    b.add("sectors/exact.txt", text(rng, 4 * 512), COMPRESSED_CHECKED,
          exercises=["exactly 4 sectors, the last full"])
    b.add("sectors/exact_plus_one.txt", text(rng, 4 * 512 + 1), COMPRESSED_CHECKED,
          exercises=["4 sectors and a 1-byte fifth"])
    b.add("sectors/unverified.bin", rng.bytes(2 * 512), COMPRESSED_CHECKED, checksums=[0, 0],
          exercises=["checksum table present, every value 0 (nothing verified)"])
    b.add("sectors/single_unit.txt", text(rng, 3000), F.FLAG_COMPRESSED | F.FLAG_SINGLE_UNIT,
          exercises=["single unit larger than a sector, zlib"])
    b.add("sectors/single_unit_stored.bin", rng.bytes(700),
          F.FLAG_COMPRESSED | F.FLAG_SINGLE_UNIT,
          exercises=["single unit that did not shrink, stored as is"])
    b.add("sectors/single_unit_flag_only.bin", rng.bytes(600), F.FLAG_SINGLE_UNIT,
          exercises=["single-unit flag without compression or cipher bits: a raw file"])
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("small_sectors", "Sector shift 0 (512-byte sectors): sector counts at the "
                   "edges, both offset table lengths, single-unit files.", b)


def enciphered():
    rng = Rng(0x4004)
    b = new(sector_shift=0)
    enc = F.FLAG_ENCRYPTED
    adj = F.FLAG_ENCRYPTED | F.FLAG_KEY_ADJUSTED
    b.add("crypt/tail1.bin", rng.bytes(512 + 5), enc,
          exercises=["enciphered raw sectors", "1 trailing byte after the last word"])
    b.add("crypt/tail2.bin", rng.bytes(2 * 512 + 6), adj,
          exercises=["key adjusted", "2 trailing bytes"])
    b.add("crypt/tail3.bin", rng.bytes(512 + 7), enc | COMPRESSED_CHECKED,
          exercises=["3 trailing bytes", "checksums over deciphered bytes"])
    b.add("crypt/adjusted.txt", text(rng, 512) + rng.bytes(512) + text(rng, 300),
          adj | COMPRESSED_CHECKED,
          exercises=["key adjusted, compressed", "checksum table never enciphered"])
    b.add("crypt/one_byte.bin", b"\x7f", enc, exercises=["1-byte sector the cipher leaves as is"])
    b.add("crypt/single_unit.txt", text(rng, 2000), adj | F.FLAG_COMPRESSED | F.FLAG_SINGLE_UNIT,
          exercises=["single unit, compressed, enciphered with the adjusted key"])
    b.add("crypt/single_unit_stored.bin", rng.bytes(1027), enc | F.FLAG_SINGLE_UNIT,
          exercises=["single unit enciphered only, 3 trailing bytes"])
    b.add("crypt/short_table.txt", text(rng, 3 * 512 + 2), enc | F.FLAG_COMPRESSED,
          offset_entries="count+1", checksums="none",
          exercises=["enciphered count+1 offset table"])
    b.add("crypt\\back\\Slashed.txt", text(rng, 600), enc | COMPRESSED_CHECKED,
          aliases=["CRYPT/BACK/SLASHED.TXT"],
          exercises=["key from the name after the last backslash"])
    b.add("crypt/other_bit.bin", rng.bytes(515), 0x00040000,
          exercises=["another bit of 0xF0000 also means enciphered (not key adjusted)"])
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("enciphered", "Enciphered files: sectored, single-unit, key-adjusted, with "
                   "1 to 3 trailing bytes; 512-byte sectors so several sectors stay small.", b)


def junk_before_header():
    rng = Rng(0x5005)
    start = 9 * 512  # past the reader's first 4096-byte window
    b = new()
    b.add("Readme.txt", text(rng, 1500), COMPRESSED_CHECKED)
    b.add("crypt/Adjusted.bin", text(rng, 4096 + 50), F.FLAG_ENCRYPTED | F.FLAG_KEY_ADJUSTED
          | COMPRESSED_CHECKED, exercises=["key adjusted by the position stored in the block "
                                           "table (relative to the archive start)"])
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    junk = bytearray(b"MZ" + rng.bytes(start - 2))
    # A header with the wrong size for its version, on the grid: it must be passed over.
    bad = fmt.pack_header(header_size=fmt.HEADER_SIZE_V0, archive_size=0x100, version=1,
                          sector_shift=3, hash_pos=0x40, block_pos=0x80, hash_count=4,
                          block_count=2)
    junk[1024:1024 + len(bad)] = bad
    # A good-looking header off the grid: it must never be seen.
    off = fmt.pack_header(header_size=fmt.HEADER_SIZE_V1, archive_size=0x100, version=1,
                          sector_shift=3, hash_pos=0x40, block_pos=0x80, hash_count=4,
                          block_count=2)
    junk[700:700 + len(off)] = off
    return Fixture("junk_before_header", "Other data (an executable stub) before the archive, "
                   "whose header lies at 4608; a wrong-size header at 1024 and a header off "
                   "the 512-byte grid at 700 must both be passed over.", b, prefix=bytes(junk),
                   open_at_start="not_archive")


def user_data_header():
    rng = Rng(0x6006)
    start = 612  # not on the 512-byte grid: only the user data header leads there
    user = text(rng, 200)
    prefix = fmt.pack_user_data_header(len(user), start) + user
    prefix += bytes(start - len(prefix))
    b = new()
    b.add("Readme.txt", text(rng, 900), COMPRESSED_CHECKED)
    b.add("crypt/Keyed.txt", text(rng, 800), F.FLAG_ENCRYPTED | F.FLAG_KEY_ADJUSTED
          | COMPRESSED_CHECKED)
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("user_data_header", "A user data header at 0 (200 bytes of user data) that "
                   "points to an archive header at 612, off the grid.", b, prefix=prefix,
                   user_data={"position": 12, "size": len(user), "header_distance": start},
                   open_at_start="ok")


def header_version0():
    rng = Rng(0x7007)
    b = new(version=0)
    # Non-zero bytes right after the 32-byte header: a reader that takes the version 1
    # fields from there sees garbage.
    b.add("v0/Raw.bin", b"\xee" * 16 + rng.bytes(100), 0,
          exercises=["data right after a 32-byte header"])
    b.add("v0/Text.txt", text(rng, 5000), COMPRESSED_CHECKED)
    b.set_listfile()
    return Fixture("header_version0", "Format version 0 (32-byte header, no 64-bit fields) and "
                   "no attributes file: the archive stays usable.", b,
                   messages=[MSG_ATTRIBUTES])


def header_version2():
    rng = Rng(0x8008)
    b = new(version=2, header_size=48, data_start=48)
    b.add("v2/Text.txt", text(rng, 1200), COMPRESSED_CHECKED)
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("header_version2", "A later format version with a longer header (48 "
                   "bytes): accepted, read like version 1.", b,
                   build_options={"header_overrides": {"extra": b"\xee" * 4}})


def sector_shift16():
    rng = Rng(0x9009)
    b = new(sector_shift=16)
    b.add("big_sector.txt", text(rng, 9000), COMPRESSED_CHECKED,
          exercises=["sector shift 16, the largest accepted"])
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("sector_shift16", "Sector shift 16 (32 MiB sectors): still valid.", b)


def attributes_flags3():
    rng = Rng(0xA00A)
    b = new()
    b.add("one.txt", text(rng, 200), COMPRESSED_CHECKED)
    b.add("two.bin", rng.bytes(90), 0)
    b.set_listfile()
    b.set_attributes(F.ATTR_CRC | F.ATTR_TIME)
    timed(b)
    return Fixture("attributes_flags3", "(attributes) with flags 3 and 8 + 12 x M bytes: CRCs "
                   "and times, no MD5.", b)


def attributes_extra_bits():
    rng = Rng(0xB00B)
    b = new()
    b.add("one.txt", text(rng, 200), COMPRESSED_CHECKED)
    b.add("two.bin", rng.bytes(90), 0)
    b.set_listfile()
    b.set_attributes(0x13, extra=b"\x01\x02\x03\x04\x05\x06")
    timed(b)
    return Fixture("attributes_extra_bits", "(attributes) with flags 0x13 and 6 bytes more than "
                   "its blocks: accepted because of the unknown bit.", b)


def attributes_refused_size():
    rng = Rng(0xC00C)
    b = new()
    b.add("one.txt", text(rng, 200), COMPRESSED_CHECKED)
    b.add("two.bin", rng.bytes(90), 0)
    b.set_listfile()
    b.set_attributes(F.ATTR_CRC | F.ATTR_TIME, extra=b"\x00")
    timed(b)
    return Fixture("attributes_refused_size", "(attributes) with flags 3 and one byte too many: "
                   "refused, every CRC and time stays 0, the files still read.", b,
                   messages=[MSG_ATTRIBUTES])


def listfile_partial():
    rng = Rng(0xD00D)
    b = new()
    for name in ("alpha.txt", "beta.txt", "gamma.txt", "zeta.txt"):
        b.add(name, text(rng, 150), COMPRESSED_CHECKED)
    # gamma.txt is left out, stale.txt is not in the archive, and zeta.txt is the last
    # line with no line end, so a reader drops it.
    b.set_listfile(b"alpha.txt\r\nbeta.txt\r\nstale.txt\r\nzeta.txt")
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("listfile_partial", "An incomplete (listfile): a file left out, a stale name, "
                   "and a last name without line end (lost).", b, not_found=["stale.txt"])


def listfile_parsing():
    rng = Rng(0xE00E)
    b = new()
    b.add("a.txt", text(rng, 100), COMPRESSED_CHECKED)
    b.add("b.txt", text(rng, 100), COMPRESSED_CHECKED)
    b.add("c.txt", text(rng, 100), COMPRESSED_CHECKED)
    b.add("after_long.txt", text(rng, 100), COMPRESSED_CHECKED)
    name1023 = b"L" * 1023
    name1024 = b"M" * 1024
    listing = (b"b.txt\n\r\n\na.txt\rc.txt\r\n" + name1023 + b"\r\n" + name1024
               + b"\r\nafter_long.txt\r\n")
    # Stored raw, so the bytes above are exactly what the reader parses.
    b.set_listfile(listing, flags=0)
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("listfile_parsing", "(listfile) separators: LF, CR, CR LF and empty lines, "
                   "unsorted; a 1023-byte name is read, a 1024-byte one ends the reading "
                   "(after_long.txt exists but is not listed).", b)


def _pick(names, n, want, taken=()):
    """The first candidate name (in a fixed order) whose home slot is want."""
    for name in names:
        if name not in taken and fmt.hash_name(name, fmt.HASH_INDEX) & (n - 1) == want:
            return name
    raise ValueError("no candidate name for slot %d" % want)


def hash_probing():
    rng = Rng(0xF00F)
    n = 16
    candidates = ["probe/file%03d.txt" % i for i in range(2000)]
    specials = {fmt.hash_name(s, fmt.HASH_INDEX) & (n - 1)
                for s in (fmt.LISTFILE_NAME, fmt.ATTRIBUTES_NAME)}
    # A chain at some slot h whose first entry was removed, and one that wraps from the
    # last slot to the first; both must stay clear of the special files' slots.
    h = next(s for s in range(1, n - 3) if not {s, s + 1, s + 2} & specials)
    if {n - 1, 0, 1} & specials:
        raise ValueError("special names collide with the wrap test")
    removed = _pick(candidates, n, h)
    behind = _pick(candidates, n, h, {removed})
    last = _pick(candidates, n, n - 1)
    wrapped = _pick(candidates, n, n - 1, {last})
    absent = _pick(candidates, n, n - 1, {last, wrapped})
    absent_behind = _pick(candidates, n, h, {removed, behind})
    b = new(hash_count=n, reserved_byte=0xA5)
    b.add_removed_name(removed)
    b.add(behind, text(rng, 120), COMPRESSED_CHECKED,
          exercises=["found past a deleted hash entry"])
    b.add(last, text(rng, 120), COMPRESSED_CHECKED, exercises=["home slot is the last one"])
    b.add(wrapped, text(rng, 120), COMPRESSED_CHECKED,
          exercises=["probe wraps from the last slot to slot 0"])
    b.add_unused_block()
    b.add("probe/Solo.txt", text(rng, 120), COMPRESSED_CHECKED, aliases=["PROBE\\SOLO.TXT"])
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("hash_probing", "Hash probing: a deleted entry (0xFFFFFFFE) that the probe "
                   "passes, a chain that wraps to slot 0, names absent from occupied chains, "
                   "a free block-table row, and a non-zero reserved byte in every entry.", b,
                   not_found=[removed, absent, absent_behind],
                   notes=["linear probing: slot + 1, wrapping at the table size",
                          "chain slots: %s at %d (deleted), %s at %d; %s at %d, %s at 0"
                          % (removed, h, behind, h + 1, last, n - 1, wrapped)])


def delete_markers():
    rng = Rng(0x1111)
    b = new()
    b.add("kept.txt", text(rng, 300), COMPRESSED_CHECKED)
    b.add_delete_marker("markers/Hidden.txt")
    b.add("other.bin", rng.bytes(64), 0)
    b.add_delete_marker("markers/Gone.bin")
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("delete_markers", "Delete markers: blocks that hide a name in archives of "
                   "lower priority; a lookup in this archive reports them not found.", b)


def imploded():
    v = coders.IMPLODE_VECTORS
    rng = Rng(0x2222)
    imp = F.FLAG_IMPLODED
    b = new()
    b.add("implode/t1.txt", v["T1"].output, imp | F.FLAG_SECTOR_CHECKSUMS,
          stored_blocks=[v["T1"].stream], exercises=["imploded sector, mode 0", "checksum"])
    b.add("implode/t2.txt", v["T2"].output, imp, stored_blocks=[v["T2"].stream],
          offset_entries="count+1", checksums="none",
          exercises=["coded literals (mode 1)", "count+1 offsets"])
    b.add("implode/t3.bin", v["T3"].output, imp | F.FLAG_SINGLE_UNIT,
          stored_blocks=[v["T3"].stream],
          exercises=["single unit larger than a 4096-byte sector", "distance 4096"])
    b.add("implode/t4.bin", v["T4"].output, COMPRESSED_CHECKED,
          stored_blocks=[bytes([F.METHOD_IMPLODE]) + v["T4"].stream],
          exercises=["method mask 0x08 in a compressed file", "checksum"])
    b.add("implode/t5.bin", v["T5"].output, F.FLAG_COMPRESSED,
          stored_blocks=[bytes([F.METHOD_IMPLODE]) + v["T5"].stream],
          offset_entries="count+1", checksums="none")
    b.add("implode/t7.bin", v["T7"].output, imp | F.FLAG_ENCRYPTED | F.FLAG_SECTOR_CHECKSUMS,
          stored_blocks=[v["T7"].stream],
          exercises=["enciphered imploded sector (13 bytes: 1 trailing byte)"])
    b.add("implode/t8.bin", v["T8"].output, COMPRESSED_CHECKED,
          stored_blocks=[bytes([F.METHOD_IMPLODE]) + v["T8"].stream],
          exercises=["overlapping copies of length 518"])
    b.add("implode/t10.txt", v["T10"].output, imp | F.FLAG_SECTOR_CHECKSUMS,
          stored_blocks=[v["T10"].stream], exercises=["bytes after the end code ignored"])
    first = text(rng, 4096)
    b.add("implode/two_sectors.txt", first + v["T2"].output, imp | F.FLAG_SECTOR_CHECKSUMS,
          stored_blocks=[None, v["T2"].stream],
          exercises=["full sector stored raw in an imploded file, then an imploded one"])
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("imploded", "Imploded sectors, built from known implode streams: flag 0x100 "
                   "files (bare streams) and 0x200 files with method mask 0x08.", b)


FOUR_GIB = 1 << 32


def big_positions():
    rng = Rng(0x3333)
    b = new(hash_count=8)
    b.add("low/Readme.txt", text(rng, 300), COMPRESSED_CHECKED)
    # Starts 256 bytes below 4 GiB, so its bytes cross the boundary.
    b.add("edge/Crossing.bin", rng.bytes(600), COMPRESSED_CHECKED, position=FOUR_GIB - 0x100,
          exercises=["data crossing the 4 GiB boundary"])
    b.add("high/Adjusted.txt", text(rng, 4096 + 500), F.FLAG_ENCRYPTED | F.FLAG_KEY_ADJUSTED
          | COMPRESSED_CHECKED, exercises=["position above 4 GiB (extended table)",
                                           "key adjusted by the low 32 bits of the position"])
    b.add("high/Raw.bin", rng.bytes(100), 0)
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("big_positions", "A 4 GiB archive served as a sparse stream: files and all "
                   "three tables above 4 GiB (extended block table, high header words).", b,
                   virtual=True)


# --- Damaged archives ----------------------------------------------------------------------

def _good(b, rng):
    b.add("good.txt", text(rng, 400), COMPRESSED_CHECKED,
          exercises=["an intact file beside the damaged one"])


def bad_sector_checksum():
    rng = Rng(0x4444)
    b = new(sector_shift=0)
    _good(b, rng)
    b.add("damaged/stored.bin", rng.bytes(3 * 512), COMPRESSED_CHECKED, corrupt_sector=(1, 100),
          failure="sector_checksum", exercises=["raw sector changed after its checksum"])
    b.add("damaged/sparse.bin", sparse_data(rng, 2 * 512), COMPRESSED_CHECKED,
          sector_methods=F.METHOD_SPARSE, corrupt_sector=(0, "literal"), failure="sector_checksum",
          exercises=["0x20 sector whose literal changed: it decodes, the checksum fails"])
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("bad_sector_checksum", "Sectors that no longer match their stored checksum.",
                   b)


def bad_attributes_crc():
    rng = Rng(0x5555)
    b = new()
    _good(b, rng)
    content = text(rng, 700)
    b.add("damaged/crc.txt", content, COMPRESSED_CHECKED,
          attr_crc=fmt.crc32(content) ^ 0x00010000, failure="crc_mismatch",
          exercises=["content reads, but its CRC-32 is not the one in (attributes)"])
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("bad_attributes_crc", "A file whose CRC-32 in (attributes) is wrong.", b)


def bad_hash_block_index():
    rng = Rng(0x6666)
    b = new()
    _good(b, rng)
    b.add("damaged/index.txt", text(rng, 200), COMPRESSED_CHECKED,
          failure="block_index_out_of_range",
          exercises=["hash entry that names block 0x00001000, past the block table"])
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("bad_hash_block_index", "A hash entry whose block index is out of range.", b,
                   build_options={"hash_overrides": {"damaged/index.txt": 0x1000}})


def bad_offsets_not_increasing():
    rng = Rng(0x7777)
    b = new(sector_shift=0)
    _good(b, rng)

    def swap(offsets):
        offsets = list(offsets)
        offsets[1], offsets[2] = offsets[2], offsets[1]
        return offsets

    b.add("damaged/offsets.bin", rng.bytes(3 * 512 + 10), COMPRESSED_CHECKED,
          offsets_hook=swap, failure="offsets_not_increasing",
          exercises=["sector offsets 1 and 2 swapped"])
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("bad_offsets_not_increasing", "A sector offset table that goes backwards.", b)


def bad_sector_shift17():
    rng = Rng(0x8888)
    b = new()
    b.add("small.txt", text(rng, 300), COMPRESSED_CHECKED,
          exercises=["one sector, readable with any sector size"])
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("bad_sector_shift17", "A header with sector shift 17 (above 16); otherwise "
                   "sound.", b, build_options={"header_overrides": {"sector_shift": 17}},
                   open_result={"error": "sector_shift_above_16"})


def bad_hash_table_truncated():
    rng = Rng(0x9999)
    b = new()
    _good(b, rng)
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("bad_hash_table_truncated", "The hash table (placed last) runs past the end "
                   "of the stream: the archive opens empty.", b,
                   build_options={"table_order": ("block", "hash")},
                   truncate=("hash", 8), unreadable_tables=True, messages=[MSG_HASH])


def bad_block_table_truncated():
    rng = Rng(0xAAAA)
    b = new()
    _good(b, rng)
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("bad_block_table_truncated", "The block table runs past the end of the "
                   "stream: the archive opens empty.", b, truncate=("block", 20),
                   unreadable_tables=True, messages=[MSG_BLOCK])


def bad_ext_table_truncated():
    rng = Rng(0xBBBB)
    b = new()
    _good(b, rng)
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("bad_ext_table_truncated", "The extended block table runs past the end of "
                   "the stream: the archive opens empty.", b,
                   build_options={"force_ext": True}, truncate=("ext", 1),
                   unreadable_tables=True, messages=[MSG_EXT])


def bad_tables_beyond_end():
    rng = Rng(0xCCCC)
    b = new()
    _good(b, rng)
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("bad_tables_beyond_end", "Both table positions lie past the end of the "
                   "stream: the header is not accepted and no other is found.", b,
                   build_options={"header_overrides": {"hash_pos": 0x100000,
                                                       "block_pos": 0x100100}},
                   open_result="not_archive")


def bad_header_misaligned():
    rng = Rng(0xDDDD)
    b = new()
    _good(b, rng)
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("bad_header_misaligned", "A sound archive at 100, off the 512-byte grid, "
                   "with no user data header: not an archive.", b, prefix=bytes(100),
                   open_result="not_archive")


def bad_header_size():
    rng = Rng(0xEEEE)
    b = new()
    _good(b, rng)
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("bad_header_size", "The only header says version 1 with size 32: skipped, "
                   "so not an archive.", b,
                   build_options={"header_overrides": {"header_size": 32}},
                   open_result="not_archive")


def bad_compression_flags():
    rng = Rng(0xF0F0)
    b = new()
    _good(b, rng)
    b.add("damaged/flags.txt", text(rng, 300), COMPRESSED_CHECKED | F.FLAG_IMPLODED,
          failure="compression_flags",
          exercises=["both 0x100 and 0x200 set: not one accepted compression flag"])
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("bad_compression_flags", "A file whose compression bits are 0x300.", b)


def bad_implode_truncated():
    rng = Rng(0x0F0F)
    b = new()
    _good(b, rng)
    b.add("damaged/implode.txt", b"AIAIAIAIAIAIA", F.FLAG_IMPLODED,
          stored_blocks=[coders.IMPLODE_VECTORS["E4"].stream], offset_entries="count+1",
          checksums="none", failure="decode",
          exercises=["implode stream without its end code: all 13 bytes come out, yet the "
                     "decoder reports the input ended"])
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("bad_implode_truncated", "An imploded sector cut before its end code.", b)


def bad_raw_size():
    rng = Rng(0x1234)
    b = new()
    _good(b, rng)
    b.add("damaged/raw.bin", rng.bytes(200), 0, block_override={"stored_size": 216},
          failure="raw_size_mismatch",
          exercises=["raw file whose stored size (216) is not its file size (200)"])
    b.set_listfile()
    b.set_attributes(ALL_ATTRIBUTES)
    return Fixture("bad_raw_size", "A raw file whose stored size differs from its size.", b)


ALL = [basic, sector_methods, small_sectors, enciphered, junk_before_header, user_data_header,
       header_version0, header_version2, sector_shift16, attributes_flags3,
       attributes_extra_bits, attributes_refused_size, listfile_partial, listfile_parsing,
       hash_probing, delete_markers, imploded, big_positions,
       bad_sector_checksum, bad_attributes_crc, bad_hash_block_index,
       bad_offsets_not_increasing, bad_sector_shift17, bad_hash_table_truncated,
       bad_block_table_truncated, bad_ext_table_truncated, bad_tables_beyond_end,
       bad_header_misaligned, bad_header_size, bad_compression_flags, bad_implode_truncated,
       bad_raw_size]
