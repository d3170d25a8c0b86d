#!/usr/bin/env python3
"""Checks a VRK archive against every structural rule that can be seen in its bytes.

Usage: check.py ARCHIVE [--expect-dir DIR] [--format-only] [--verify-key MODULUS EXPONENT]
                [--extra TEXT]

Prints "OK" and exits 0 when every rule holds; otherwise prints one line per violation,
"rule: where: detail", and exits 1.  Exit 2 means the checker itself could not run (usage,
unreadable file).

Two sets of rules:
- format rules: what any archive must satisfy to read back correctly (tables inside the
  stream, block indexes in range, sectors that decode to their sizes, checksums that match,
  attribute CRCs and MD5s that match the content);
- writer rules (the default, off with --format-only): the exact shapes the archive's own
  writer produces at its write-back (table placement at the data end, the hash table size for
  the record count, the sorted and complete listfile, attributes with flags 7 as the last
  block, sector checksums exactly where the sector lacks a check of its own, nothing after the
  archive end but a signature block).  Archives written by the C++ writer are checked with
  both; the hand-made reader fixtures, which deliberately use other shapes, with the format
  rules only.

--expect-dir DIR also requires the archive to hold every file under DIR (named by its
relative path with '\\' separators) with exactly its bytes, and nothing else but the special
files.  --verify-key requires a strong signature after the archive end that verifies with the
public key given as little-endian hex files.
"""
import argparse
import bz2
import hashlib
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

import coders  # noqa: E402
import explode  # noqa: E402
import reader  # noqa: E402
import signature  # noqa: E402
import vrkformat as fmt  # noqa: E402

# Where this system's writer puts the first file, whatever the header size.
WRITER_DATA_START = 44
WRITER_SECTOR_SHIFT = 3
WRITER_ATTRIBUTES_FLAGS = fmt.ATTR_CRC | fmt.ATTR_TIME | fmt.ATTR_MD5
WRITER_SPECIAL_FLAGS = fmt.FLAG_EXISTS | fmt.FLAG_COMPRESSED | fmt.FLAG_SECTOR_CHECKSUMS
WRITER_MARKER_FLAGS = fmt.FLAG_EXISTS | fmt.FLAG_DELETE_MARKER
# Every flag a file of the writer may carry; cipher bits are never written (an enciphered
# source is copied decoded), imploded ones only arrive through a raw copy.
WRITER_KNOWN_FLAGS = (fmt.FLAG_IMPLODED | fmt.FLAG_COMPRESSED | fmt.FLAG_SINGLE_UNIT
                      | fmt.FLAG_DELETE_MARKER | fmt.FLAG_SECTOR_CHECKSUMS | fmt.FLAG_EXISTS)
MAX_SECTOR_SHIFT = 16
KNOWN_METHODS = fmt.METHOD_SPARSE | fmt.METHOD_ZLIB | fmt.METHOD_IMPLODE | fmt.METHOD_BZIP2
SPECIAL_NAMES = (fmt.LISTFILE_NAME, fmt.ATTRIBUTES_NAME, fmt.SIGNATURE_NAME)


def writer_hash_size(record_count):
    """The hash table size the write-back chooses for its final record count."""
    if 32768 <= record_count <= 65535:
        return 65536
    size = 4
    while size < (4 * record_count) // 3:
        size *= 2
    return size


class FileUnit:
    """A file read on demand, so a large archive is never held whole."""

    def __init__(self, path):
        self.file = open(path, "rb")
        self.size = os.fstat(self.file.fileno()).st_size

    def read(self, position, length):
        if position < 0 or length < 0 or position + length > self.size:
            return None
        self.file.seek(position)
        data = self.file.read(length)
        return data if len(data) == length else None

    def close(self):
        self.file.close()


class Violation:
    def __init__(self, rule, where, detail):
        self.rule, self.where, self.detail = rule, where, detail

    def __str__(self):
        return "%s: %s: %s" % (self.rule, self.where, self.detail)


class DecodeFailure(Exception):
    def __init__(self, rule, detail):
        super().__init__(detail)
        self.rule, self.detail = rule, detail


def _methods_undo(block, expected):
    """Undoes a multi-method block (mask byte first) to at most expected bytes."""
    mask, data = block[0], block[1:]
    if mask == 0 or mask & ~KNOWN_METHODS:
        raise DecodeFailure("sector-method", "method mask 0x%02X" % mask)
    for method in reversed(fmt.METHOD_ORDER):
        if not mask & method:
            continue
        try:
            if method == fmt.METHOD_BZIP2:
                coder = bz2.BZ2Decompressor()
                data = coder.decompress(data, max_length=expected + 1)
                if not coder.eof:
                    raise ValueError("bzip2 stream does not end")
            elif method == fmt.METHOD_ZLIB:
                coder = zlib.decompressobj()
                data = coder.decompress(data, expected + 1)
                if not coder.eof:
                    raise ValueError("zlib stream does not end")
            elif method == fmt.METHOD_IMPLODE:
                result, data = explode.explode(data, expected)
                if result != explode.RESULT_OK:
                    raise ValueError("implode result %d" % result)
            else:
                data = coders.sparse_decompress(data, expected)
        except (ValueError, OSError, EOFError, zlib.error) as error:
            raise DecodeFailure("sector-decode", "method 0x%02X: %s" % (method, error))
        if len(data) > expected:
            raise DecodeFailure("sector-decode", "method 0x%02X gives more than %d bytes"
                                % (method, expected))
    return data


def decode_unit(stored, expected, flags):
    """The content of one sector (or single unit) from its stored, deciphered bytes."""
    if len(stored) == expected:
        return stored  # a unit that did not shrink is kept as it is
    if len(stored) > expected:
        raise DecodeFailure("sector-size", "stored %d bytes for %d" % (len(stored), expected))
    if not stored:
        raise DecodeFailure("sector-size", "empty sector for %d bytes" % expected)
    if flags & fmt.FLAG_IMPLODED:
        result, data = explode.explode(stored, expected)
        if result != explode.RESULT_OK:
            raise DecodeFailure("sector-decode", "implode result %d" % result)
    elif flags & fmt.FLAG_COMPRESSED:
        data = _methods_undo(stored, expected)
    else:
        raise DecodeFailure("sector-size", "stored %d bytes for %d in a file without "
                            "compression" % (len(stored), expected))
    if len(data) != expected:
        raise DecodeFailure("sector-decode", "decodes to %d bytes, not %d"
                            % (len(data), expected))
    return data


class Checker:
    def __init__(self, unit, *, writer_rules=True, expect_dir=None, public_key=None,
                 extra=b""):
        self.unit = unit
        self.writer_rules = writer_rules
        self.expect_dir = expect_dir
        self.public_key = public_key
        self.extra = extra
        self.violations = []
        self.notes = []
        self.contents = {}      # block index -> decoded content
        self.names = {}         # (check A, check B) -> name bytes
        self.entry_of = {}      # block index -> hash slot
        self.listfile_names = None

    # --- reporting -------------------------------------------------------------------------

    def fail(self, rule, where, detail):
        self.violations.append(Violation(rule, where, detail))

    def writer(self, rule, where, detail):
        if self.writer_rules:
            self.fail(rule, where, detail)

    def block_label(self, index):
        name = self.name_of_block(index)
        return "block %d (%s)" % (index, name.decode("latin-1") if name else "name unknown")

    def name_of_block(self, index):
        slot = self.entry_of.get(index)
        if slot is None:
            return None
        a, b = self.hash_entries[slot][:2]
        return self.names.get((a, b))

    # --- the whole check -------------------------------------------------------------------

    def run(self):
        if not self.locate():
            return self.violations
        self.check_header()
        if not self.load_tables():
            return self.violations
        self.learn_names()
        self.check_hash_entries()
        self.check_blocks()
        self.check_listfile()
        self.check_attributes()
        self.check_placement()
        self.check_tail()
        if self.expect_dir is not None:
            self.check_expected_files()
        return self.violations

    # --- header ----------------------------------------------------------------------------

    def locate(self):
        try:
            self.start, self.header, self.user_data = reader.find_header(self.unit)
            return True
        except reader.ReadError:
            pass
        # Say why the nearest candidate was refused, not only that none was found.
        for candidate in range(0, max(self.unit.size - fmt.HEADER_SIZE_V0, 0) + 1,
                               fmt.HEADER_SEARCH_STEP):
            raw = self.unit.read(candidate, fmt.HEADER_SIZE_V1) or \
                self.unit.read(candidate, fmt.HEADER_SIZE_V0)
            if raw and raw[:4] == fmt.HEADER_MAGIC:
                size, _a, version = struct.unpack_from("<IIH", raw, 4)
                fields = reader.parse_header(raw) if len(raw) >= fmt.HEADER_SIZE_V1 else None
                if fields is None:
                    detail = "header size %d does not fit version %d" % (size, version)
                else:
                    detail = ("table positions 0x%X and 0x%X are not both below the archive "
                              "end" % (fields["hash_pos"], fields["block_pos"]))
                self.fail("header", "offset 0x%X" % candidate, detail)
                return False
        self.fail("magic", "unit", "no archive header magic on the 512-byte grid and no user "
                  "data header leading to one")
        return False

    def check_header(self):
        h = self.header
        where = "header at 0x%X" % self.start
        raw = self.unit.read(self.start, fmt.HEADER_SIZE_V0)
        self.header_size, self.archive_size_field = struct.unpack_from("<II", raw, 4)
        n, m = h["hash_count"], h["block_count"]
        ends = [h["hash_pos"] + 16 * n, h["block_pos"] + 16 * m]
        if h["ext_pos"]:
            ends.append(h["ext_pos"] + 2 * m)
        self.tables_end = max(ends)  # relative
        self.archive_end = self.start + min(self.unit.size - self.start, self.tables_end)
        if h["sector_shift"] > MAX_SECTOR_SHIFT:
            self.fail("sector-shift", where, "shift %d is above %d"
                      % (h["sector_shift"], MAX_SECTOR_SHIFT))
        self.sector_size = fmt.BASE_SECTOR_SIZE << min(h["sector_shift"], MAX_SECTOR_SHIFT)
        if n == 0 or n & (n - 1):
            self.fail("hash-size", where, "hash table entry count %d is not a power of two" % n)
        if self.archive_size_field != self.tables_end & fmt.MASK32:
            self.fail("archive-size", where, "archive size field 0x%X, tables end at 0x%X"
                      % (self.archive_size_field, self.tables_end))
        for label, position, length in (("hash table", h["hash_pos"], 16 * n),
                                        ("block table", h["block_pos"], 16 * m),
                                        ("extended table", h["ext_pos"], 2 * m)):
            if label == "extended table" and not position:
                continue
            if self.start + position + length > self.unit.size:
                self.fail("table-bounds", where, "%s [0x%X, 0x%X) runs past the end of the "
                          "stream (0x%X)" % (label, position, position + length,
                                             self.unit.size - self.start))
            elif position < self.header_size:
                self.fail("table-bounds", where, "%s at 0x%X overlaps the header"
                          % (label, position))
        if h["version"] == 0 and self.header_size != fmt.HEADER_SIZE_V0:
            self.fail("header", where, "version 0 with header size %d" % self.header_size)
        if self.writer_rules:
            if h["version"] not in (0, 1):
                self.fail("header", where, "version %d is not one the writer writes"
                          % h["version"])
            if h["sector_shift"] != WRITER_SECTOR_SHIFT:
                self.fail("sector-shift", where, "shift %d, the writer uses %d"
                          % (h["sector_shift"], WRITER_SECTOR_SHIFT))
            if self.user_data is not None:
                self.fail("user-data", where, "a user data header leads to the archive")

    # --- tables ----------------------------------------------------------------------------

    def load_tables(self):
        h = self.header
        n, m = h["hash_count"], h["block_count"]
        raw = self.unit.read(self.start + h["hash_pos"], 16 * n)
        blocks = self.unit.read(self.start + h["block_pos"], 16 * m)
        ext = self.unit.read(self.start + h["ext_pos"], 2 * m) if h["ext_pos"] else b""
        if not n or raw is None or blocks is None or ext is None:
            return False  # already reported as a bounds violation
        plain = fmt.decipher(raw, fmt.HASH_TABLE_KEY)
        self.hash_plain = plain
        self.hash_entries = [struct.unpack_from("<IIHBBI", plain, 16 * i) for i in range(n)]
        plain = fmt.decipher(blocks, fmt.BLOCK_TABLE_KEY)
        rows = [list(struct.unpack_from("<IIII", plain, 16 * i)) for i in range(m)]
        highs = struct.unpack("<%dH" % m, ext) if ext else [0] * m
        self.blocks = [{"position": r[0] | (hi << 32), "stored_size": r[1], "file_size": r[2],
                        "flags": r[3]} for r, hi in zip(rows, highs)]
        if h["ext_pos"]:
            if h["version"] == 0:
                self.fail("extended-table", "header", "a version 0 header has no extended "
                          "table")
            elif not any(highs):
                self.writer("extended-table", "header", "extended table written though no "
                            "position needs more than 32 bits")
        return True

    def learn_names(self):
        """Names come from the specials, the listfile and the expected files; the hash
        table itself holds only their checks."""
        candidates = [fmt.to_name_bytes(s) for s in SPECIAL_NAMES]
        for name in candidates:
            self.names[fmt.name_checks(name)] = name
        self.special_checks = {fmt.name_checks(s): s for s in SPECIAL_NAMES}
        for slot, entry in enumerate(self.hash_entries):
            if entry[5] < len(self.blocks):
                self.entry_of.setdefault(entry[5], slot)
        listfile_index = self.lookup(fmt.LISTFILE_NAME)
        if listfile_index is not None:
            content = self.content_of(listfile_index, quiet=True)
            if content is not None:
                self.listfile_content = content
                self.listfile_names = reader.parse_listfile(content)
                for name in self.listfile_names:
                    self.names.setdefault(fmt.name_checks(name), name)
        if self.expect_dir is not None:
            self.expected_files = expected_files(self.expect_dir)
            for name in self.expected_files:
                self.names.setdefault(fmt.name_checks(name), name)

    def lookup(self, name):
        """The block index a reader finds for name, or None."""
        n = len(self.hash_entries)
        a, b = fmt.name_checks(name)
        slot = fmt.hash_name(name, fmt.HASH_INDEX) & (n - 1)
        for _ in range(n):
            ea, eb, _locale, _platform, _reserved, index = self.hash_entries[slot]
            if index == fmt.HASH_FREE:
                return None
            if index != fmt.HASH_DELETED and (ea, eb) == (a, b):
                return index if index < len(self.blocks) else None
            slot = (slot + 1) % n
        return None

    def check_hash_entries(self):
        n, m = len(self.hash_entries), len(self.blocks)
        seen_names, seen_blocks = {}, {}
        for slot, (a, b, locale, platform, reserved, index) in enumerate(self.hash_entries):
            where = "hash slot %d" % slot
            if index == fmt.HASH_FREE:
                if self.hash_plain[16 * slot:16 * slot + 16] != b"\xff" * 16:
                    self.writer("hash-rebuild", where, "free entry is not all 0xFF bytes")
                continue
            if index == fmt.HASH_DELETED:
                self.writer("hash-rebuild", where, "deleted entry left in a rebuilt table")
                continue
            if index >= m:
                self.fail("block-index", where, "block index %d, the block table has %d"
                          % (index, m))
                continue
            if not self.blocks[index]["flags"] & fmt.FLAG_EXISTS:
                self.fail("block-exists", where, "block %d lacks the exists flag" % index)
            if (a, b) in seen_names:
                self.fail("duplicate-name", where, "same name checks as hash slot %d"
                          % seen_names[(a, b)])
            seen_names.setdefault((a, b), slot)
            if index in seen_blocks:
                self.writer("shared-block", where, "block %d is also named by hash slot %d"
                            % (index, seen_blocks[index]))
            seen_blocks.setdefault(index, slot)
            if locale or platform or reserved:
                self.writer("hash-entry", where, "locale %d, platform %d, reserved %d (the "
                            "writer writes 0)" % (locale, platform, reserved))
            name = self.names.get((a, b))
            # Home slots mean nothing in a table whose size is no power of two.
            if name is not None and not n & (n - 1):
                home = fmt.hash_name(name, fmt.HASH_INDEX) & (n - 1)
                probe = home
                while probe != slot and self.hash_entries[probe][5] != fmt.HASH_FREE:
                    probe = (probe + 1) % n
                if probe != slot:
                    self.fail("hash-probe", where, "%s: a free slot at %d cuts the probe "
                              "from its home slot %d" % (name.decode("latin-1"), probe, home))
        for index, block in enumerate(self.blocks):
            if index not in seen_blocks:
                self.writer("unreferenced-block", "block %d" % index, "no hash entry names "
                            "it (flags 0x%08X)" % block["flags"])

    # --- blocks ----------------------------------------------------------------------------

    def check_blocks(self):
        data_floor = max(self.header_size, fmt.HEADER_SIZE_V0)
        ranges = []
        for index, block in enumerate(self.blocks):
            flags = block["flags"]
            if not flags & fmt.FLAG_EXISTS:
                self.writer("block-exists", "block %d" % index, "block without the exists "
                            "flag left after compaction")
                continue
            where = self.block_label(index)
            position, stored, size = block["position"], block["stored_size"], block["file_size"]
            if stored:
                end = self.start + position + stored
                if position < data_floor:
                    self.fail("block-bounds", where, "data at 0x%X overlaps the header"
                              % position)
                elif end > self.archive_end:
                    self.fail("block-bounds", where, "data [0x%X, 0x%X) passes the archive end "
                              "0x%X" % (position, position + stored, self.archive_end - self.start))
                ranges.append((position, position + stored, index))
            if flags & fmt.MASK_COMPRESSION not in (0, fmt.FLAG_IMPLODED, fmt.FLAG_COMPRESSED):
                self.fail("compression-flags", where, "compression bits 0x%04X"
                          % (flags & fmt.MASK_COMPRESSION))
            if size == 0 and stored:
                self.fail("empty-file", where, "size 0 with %d stored bytes" % stored)
            if not flags & fmt.MASK_NEEDS_SECTOR_READER and stored != size:
                self.fail("raw-size", where, "raw file of %d bytes stored in %d" % (size, stored))
            self.check_writer_flags(where, block)
            self.content_of(index)
        if self.writer_rules:
            ranges.sort()
            for (lo1, hi1, i1), (lo2, _hi2, i2) in zip(ranges, ranges[1:]):
                if lo2 < hi1:
                    self.fail("block-overlap", "block %d" % i2, "data at 0x%X overlaps block %d "
                              "[0x%X, 0x%X)" % (lo2, i1, lo1, hi1))

    def check_writer_flags(self, where, block):
        if not self.writer_rules:
            return
        flags = block["flags"]
        if flags & ~WRITER_KNOWN_FLAGS:
            self.fail("writer-flags", where, "flags 0x%08X hold bits the writer never sets"
                      % flags)
        if flags & fmt.FLAG_DELETE_MARKER and (flags != WRITER_MARKER_FLAGS or
                                               block["file_size"] or block["stored_size"]):
            self.fail("delete-marker", where, "marker with flags 0x%08X, size %d, stored %d"
                      % (flags, block["file_size"], block["stored_size"]))
        if (flags & fmt.FLAG_COMPRESSED and not flags & fmt.FLAG_SINGLE_UNIT
                and not flags & fmt.FLAG_SECTOR_CHECKSUMS):
            self.fail("checksum-flag", where, "compressed sectored file without the sector "
                      "checksum flag")

    def content_of(self, index, quiet=False):
        """Decodes a block once; reports what is wrong with it unless quiet (the listfile is
        read early for its names and checked again in order)."""
        if index in self.contents:
            return self.contents[index]
        saved = self.violations
        if quiet:
            self.violations = []
        try:
            content = self._decode_block(index)
        finally:
            if quiet:
                self.violations = saved
            else:
                self.contents[index] = None
        if content is not None and not quiet:
            self.contents[index] = content
        return content

    def _read(self, where, position, length):
        data = self.unit.read(self.start + position, length)
        if data is None:
            self.fail("block-bounds", where, "data [0x%X, 0x%X) runs past the stream"
                      % (position, position + length))
        return data

    def _decode_block(self, index):
        block = self.blocks[index]
        flags, size, stored = block["flags"], block["file_size"], block["stored_size"]
        where = self.block_label(index)
        if size == 0 or flags & fmt.FLAG_DELETE_MARKER:
            return b"" if size == 0 else None
        if not flags & fmt.MASK_NEEDS_SECTOR_READER:
            return self._read(where, block["position"], min(size, stored))
        if flags & fmt.MASK_COMPRESSION not in (0, fmt.FLAG_IMPLODED, fmt.FLAG_COMPRESSED):
            return None
        key = None
        if flags & fmt.MASK_ENCIPHERED:
            self.writer("enciphered", where, "the writer never enciphers")
            name = self.name_of_block(index)
            if name is None:
                self.notes.append("%s: enciphered and its name is unknown: not decoded" % where)
                return None
            key = fmt.file_key(name, block["position"], size, bool(flags & fmt.FLAG_KEY_ADJUSTED))
        data = self._read(where, block["position"], stored)
        if data is None:
            return None
        try:
            if flags & fmt.FLAG_SINGLE_UNIT:
                unit = fmt.decipher(data, key) if key is not None else data
                return decode_unit(unit, size, flags)
            return self._decode_sectors(where, data, size, flags, key)
        except DecodeFailure as failure:
            self.fail(failure.rule, where, failure.detail)
            return None

    def _decode_sectors(self, where, data, size, flags, key):
        count = (size + self.sector_size - 1) // self.sector_size
        if len(data) < 4:
            raise DecodeFailure("offset-table", "stored size %d holds no offset table"
                                % len(data))
        first = data[:4] if key is None else fmt.decipher(data[:4], (key - 1) & fmt.MASK32)
        entries = count + 2 if struct.unpack("<I", first)[0] >= (count + 2) * 4 else count + 1
        if len(data) < entries * 4:
            raise DecodeFailure("offset-table", "%d offsets do not fit %d stored bytes"
                                % (entries, len(data)))
        table = data[:entries * 4]
        if key is not None:
            table = fmt.decipher(table, (key - 1) & fmt.MASK32)
        offsets = struct.unpack("<%dI" % entries, table)
        if offsets[0] != entries * 4:
            raise DecodeFailure("offset-table", "first offset %d, the table of %d offsets ends "
                                "at %d" % (offsets[0], entries, entries * 4))
        for i in range(count):
            if offsets[i + 1] <= offsets[i]:
                raise DecodeFailure("offset-table", "offset %d (%d) does not increase past "
                                    "offset %d (%d)" % (i + 1, offsets[i + 1], i, offsets[i]))
        if entries == count + 2 and offsets[count + 1] < offsets[count]:
            raise DecodeFailure("offset-table", "checksum table end %d before the sectors' end "
                                "%d" % (offsets[count + 1], offsets[count]))
        if offsets[-1] > len(data):
            raise DecodeFailure("offset-table", "last offset %d passes the stored size %d"
                                % (offsets[-1], len(data)))
        if self.writer_rules:
            if entries != count + 2:
                self.fail("offset-table", where, "%d offsets, the writer writes %d"
                          % (entries, count + 2))
            elif offsets[-1] != len(data):
                self.fail("offset-table", where, "stored size %d, the offsets end at %d"
                          % (len(data), offsets[-1]))

        sectors = []
        for i in range(count):
            sector = data[offsets[i]:offsets[i + 1]]
            if key is not None:
                sector = fmt.decipher(sector, (key + i) & fmt.MASK32)
            sectors.append(sector)
        sums = None
        if entries == count + 2 and offsets[count + 1] > offsets[count]:
            sums = self._checksum_table(where, data[offsets[count]:offsets[count + 1]], count,
                                        flags)
        out = bytearray()
        damaged = False
        for i, sector in enumerate(sectors):
            expected = min(self.sector_size, size - i * self.sector_size)
            value = sums[i] if sums else 0
            if value and fmt.sector_checksum(sector) != value:
                # A reader refuses the file here, so its content is not taken further.
                damaged = True
                self.fail("sector-checksum", where, "sector %d: stored 0x%08X, computed 0x%08X"
                          % (i, value, fmt.sector_checksum(sector)))
            if self.writer_rules and flags & fmt.FLAG_COMPRESSED:
                # A checksum exactly where the stored form has no check of its own.
                needed = coders.needs_checksum(sector, expected)
                if needed and not value:
                    self.fail("sector-checksum", where, "sector %d (%s) has no checksum"
                              % (i, "stored" if len(sector) == expected else
                                 "mask 0x%02X" % sector[0]))
                elif value and not needed:
                    self.fail("sector-checksum", where, "sector %d (mask 0x%02X) carries a "
                              "checksum the writer does not set" % (i, sector[0]))
            try:
                out += decode_unit(sector, expected, flags)
            except DecodeFailure as failure:
                raise DecodeFailure(failure.rule, "sector %d: %s" % (i, failure.detail))
        return None if damaged else bytes(out)

    def _checksum_table(self, where, raw, count, flags):
        if self.writer_rules and not flags & fmt.FLAG_SECTOR_CHECKSUMS:
            self.fail("checksum-flag", where, "checksum table without the checksum flag")
        try:
            table = raw if len(raw) == count * 4 else _methods_undo(raw, count * 4)
        except DecodeFailure as failure:
            self.fail("checksum-table", where, failure.detail)
            return None
        if len(table) != count * 4:
            self.fail("checksum-table", where, "decodes to %d bytes, not %d"
                      % (len(table), count * 4))
            return None
        sums = struct.unpack("<%dI" % count, table)
        if self.writer_rules:
            # The table is sparse coded, or raw exactly when that coder does not gain.
            best = coders.compress(table, ((fmt.METHOD_SPARSE, 0),))[0]
            if raw != best:
                self.fail("checksum-table", where, "stored as %s, the writer stores %s"
                          % (describe(raw, count * 4), describe(best, count * 4)))
            if not any(sums):
                self.fail("checksum-table", where, "table written with every value 0")
        return sums

    # --- special files ---------------------------------------------------------------------

    def live_entries(self):
        """(slot, block index) of every hash entry that names a block in range."""
        return [(slot, e[5]) for slot, e in enumerate(self.hash_entries)
                if e[5] < len(self.blocks)]

    def check_listfile(self):
        index = self.lookup(fmt.LISTFILE_NAME)
        if index is None:
            self.writer("listfile", "(listfile)", "missing")
            return
        content = self.contents.get(index)
        if content is None or not self.writer_rules:
            return
        where = "(listfile)"
        self.check_special_flags(where, index)
        lines = content.split(b"\r\n")
        if lines[-1] != b"":
            self.fail("listfile", where, "does not end with CR LF")
        names = lines[:-1] if lines[-1] == b"" else lines
        named = {}
        for number, name in enumerate(names, 1):
            label = "%s line %d" % (where, number)
            if not name or b"\r" in name or b"\n" in name:
                self.fail("listfile", label, "empty line or a lone CR or LF")
                continue
            if number > 1 and not names[number - 2] < name:
                self.fail("listfile-order", label, "%r does not sort after %r"
                          % (name, names[number - 2]))
            if b"/" in name:
                self.fail("listfile", label, "%r holds '/' (the writer stores '\\')" % name)
            if fmt.name_checks(name) in self.special_checks:
                self.fail("listfile", label, "names the special file %r" % name)
                continue
            found = self.lookup(name)
            if found is None:
                self.fail("listfile-stale", label, "%r is not in the archive" % name)
            elif found in named:
                self.fail("listfile", label, "%r names the same entry as %r"
                          % (name, named[found]))
            else:
                named[found] = name
        self.listfile_complete = True
        for slot, block_index in self.live_entries():
            a, b = self.hash_entries[slot][:2]
            # A delete marker may be listed or not: the rule names only the files.
            marker = self.blocks[block_index]["flags"] & fmt.FLAG_DELETE_MARKER
            if (a, b) not in self.special_checks and block_index not in named and not marker:
                self.listfile_complete = False
                self.fail("listfile-missing", "hash slot %d" % slot, "%s is not listed"
                          % self.block_label(block_index))

    def check_special_flags(self, where, index):
        block = self.blocks[index]
        if block["flags"] != WRITER_SPECIAL_FLAGS:
            self.fail("special-flags", where, "flags 0x%08X, the writer uses 0x%08X"
                      % (block["flags"], WRITER_SPECIAL_FLAGS))

    def check_attributes(self):
        index = self.lookup(fmt.ATTRIBUTES_NAME)
        where = "(attributes)"
        m = len(self.blocks)
        if index is None:
            self.writer("attributes", where, "missing")
            return
        data = self.contents.get(index)
        if data is None:
            return
        flags = struct.unpack_from("<I", data, 4)[0] if len(data) >= 8 else 0
        if not fmt.attributes_acceptable(len(data), flags, m):
            detail = "%d bytes with flags 0x%X for %d blocks: a reader refuses it" % (
                len(data), flags, m)
            if self.writer_rules:
                self.fail("attributes", where, detail)
            else:
                self.notes.append("%s: %s" % (where, detail))
            return
        if self.writer_rules:
            self.check_special_flags(where, index)
            version = struct.unpack_from("<I", data)[0]
            if (version, flags) != (fmt.ATTRIBUTES_VERSION, WRITER_ATTRIBUTES_FLAGS):
                self.fail("attributes", where, "version %d, flags 0x%X; the writer writes %d, "
                          "0x%X" % (version, flags, fmt.ATTRIBUTES_VERSION,
                                    WRITER_ATTRIBUTES_FLAGS))
            if index != m - 1:
                self.fail("attributes", where, "block %d, not the last block (%d)"
                          % (index, m - 1))
        at = 8
        crcs = times = md5s = None
        if flags & fmt.ATTR_CRC:
            crcs = struct.unpack_from("<%dI" % m, data, at)
            at += 4 * m
        if flags & fmt.ATTR_TIME:
            times = struct.unpack_from("<%dQ" % m, data, at)
            at += 8 * m
        if flags & fmt.ATTR_MD5:
            md5s = [data[at + 16 * i:at + 16 * i + 16] for i in range(m)]
        for i in range(m):
            label = "%s row %d, %s" % (where, i, self.block_label(i))
            crc = crcs[i] if crcs else 0
            md5 = md5s[i] if md5s else bytes(16)
            content = self.contents.get(i)
            if i == index:
                if crc or md5 != bytes(16) or (times and times[i]):
                    self.fail("attributes", label, "its own row is not all zero")
                continue
            if crc and content is not None and fmt.crc32(content) != crc:
                self.fail("attributes-crc", label, "CRC-32 0x%08X, the content has 0x%08X"
                          % (crc, fmt.crc32(content)))
            if md5 != bytes(16) and content is not None and hashlib.md5(content).digest() != md5:
                self.fail("attributes-md5", label, "MD5 %s, the content has %s"
                          % (md5.hex(), hashlib.md5(content).hexdigest()))
            if (crc or md5 != bytes(16)) and self.blocks[i]["flags"] & fmt.FLAG_DELETE_MARKER:
                self.fail("attributes", label, "a delete marker with a checksum")
        listfile = self.lookup(fmt.LISTFILE_NAME)
        if self.writer_rules and listfile is not None:
            # The write-back creates the listfile with the CRC-32 unit only.
            content = self.contents.get(listfile)
            if listfile != m - 2:
                self.fail("listfile", "(listfile)", "block %d, not the one before "
                          "(attributes) (%d)" % (listfile, m - 2))
            if content is not None and crcs and crcs[listfile] != fmt.crc32(content):
                self.fail("attributes-crc", "%s row %d (listfile)" % (where, listfile),
                          "CRC-32 0x%08X, the writer stores 0x%08X"
                          % (crcs[listfile], fmt.crc32(content)))
            if md5s and md5s[listfile] != bytes(16) or times and times[listfile]:
                self.fail("attributes", "%s row %d (listfile)" % (where, listfile),
                          "MD5 or time set; the listfile gets a CRC-32 only")

    # --- placement of the tables and the end of the archive ---------------------------------

    def check_placement(self):
        if not self.writer_rules:
            return
        h = self.header
        n, m = h["hash_count"], h["block_count"]
        data_end = max([WRITER_DATA_START] + [b["position"] + b["stored_size"]
                                              for b in self.blocks
                                              if b["flags"] & fmt.FLAG_EXISTS])
        for b in self.blocks:
            if b["flags"] & fmt.FLAG_EXISTS and b["position"] < WRITER_DATA_START:
                self.fail("placement", "data", "a file at 0x%X, before 0x%X"
                          % (b["position"], WRITER_DATA_START))
                break
        if h["hash_pos"] != data_end:
            self.fail("placement", "hash table", "at 0x%X, the data end is 0x%X"
                      % (h["hash_pos"], data_end))
        if h["block_pos"] != h["hash_pos"] + 16 * n:
            self.fail("placement", "block table", "at 0x%X, the hash table ends at 0x%X"
                      % (h["block_pos"], h["hash_pos"] + 16 * n))
        if h["ext_pos"] and h["ext_pos"] != h["block_pos"] + 16 * m:
            self.fail("placement", "extended table", "at 0x%X, the block table ends at 0x%X"
                      % (h["ext_pos"], h["block_pos"] + 16 * m))
        needs_ext = any(b["position"] >> 32 for b in self.blocks)
        if needs_ext and not h["ext_pos"]:
            self.fail("extended-table", "header", "positions above 4 GiB without an extended "
                      "table")
        if getattr(self, "listfile_complete", False) and n != writer_hash_size(m):
            self.fail("hash-size", "header", "%d hash entries for %d blocks, the write-back "
                      "uses %d" % (n, m, writer_hash_size(m)))

    def check_tail(self):
        tail_size = self.unit.size - self.archive_end
        where = "after the archive end 0x%X" % self.archive_end
        tag = self.unit.read(self.archive_end, 4) if tail_size >= 4 else None
        size = self.public_key.size if self.public_key else signature.DEFAULT_MODULUS_SIZE
        if tag == signature.SIGNATURE_TAG:
            if tail_size != 4 + size:
                self.fail("signature", where, "signature block of %d bytes, not %d"
                          % (tail_size, 4 + size))
                return
        elif tail_size:
            if self.writer_rules or self.public_key:
                self.fail("tail", where, "%d bytes that are no signature block" % tail_size)
            return
        if self.public_key is None:
            return
        if not tail_size:
            self.fail("signature", where, "no signature block")
            return
        signed = self.unit.read(self.start, self.archive_end - self.start)
        block = self.unit.read(self.archive_end, tail_size)
        if not signature.verify(signed, block, self.public_key, self.extra):
            self.fail("signature", where, "does not verify with the given key")

    # --- expected files --------------------------------------------------------------------

    def check_expected_files(self):
        matched = set()
        for name, path in sorted(self.expected_files.items()):
            label = name.decode("latin-1")
            index = self.lookup(name)
            if index is None or self.blocks[index]["flags"] & fmt.FLAG_DELETE_MARKER:
                self.fail("expected-missing", label, "not in the archive")
                continue
            matched.add(index)
            with open(path, "rb") as f:
                wanted = f.read()
            got = self.contents.get(index)
            if got is None:
                self.fail("expected-content", label, "its content cannot be read (see above)")
            elif got != wanted:
                self.fail("expected-content", label, "%d bytes, expected %d bytes%s"
                          % (len(got), len(wanted), first_difference(got, wanted)))
        for slot, index in self.live_entries():
            a, b = self.hash_entries[slot][:2]
            if (a, b) not in self.special_checks and index not in matched:
                self.fail("expected-extra", "hash slot %d" % slot, "%s is not under the "
                          "expected folder" % self.block_label(index))


def describe(block, expected):
    return "raw" if len(block) == expected else "mask 0x%02X (%d bytes)" % (block[0], len(block))


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return ", first difference at %d" % i
    return ""


def expected_files(folder):
    """Archive name (bytes, '\\' separators) -> path of every file under folder."""
    files = {}
    for root, _dirs, names in os.walk(folder):
        for file_name in names:
            path = os.path.join(root, file_name)
            relative = os.path.relpath(path, folder).replace(os.sep, "\\")
            files[os.fsencode(relative)] = path
    return files


def check_unit(unit, **options):
    """Runs every check; returns (violations, notes)."""
    checker = Checker(unit, **options)
    violations = checker.run()
    return violations, checker.notes


def main(argv=None):
    parser = argparse.ArgumentParser(description="Check a VRK archive's structure.")
    parser.add_argument("archive")
    parser.add_argument("--expect-dir", help="folder whose files the archive must hold exactly")
    parser.add_argument("--format-only", action="store_true",
                        help="check only what any readable archive needs, not the writer's shapes")
    parser.add_argument("--verify-key", nargs=2, metavar=("MODULUS_HEX", "EXPONENT_HEX"),
                        help="require a strong signature that verifies with this public key")
    parser.add_argument("--extra", default="", help="text the signature covers after the archive")
    args = parser.parse_args(argv)
    key = signature.PublicKey.from_le_hex(*args.verify_key) if args.verify_key else None
    try:
        unit = FileUnit(args.archive)
    except OSError as error:
        print("cannot open %s: %s" % (args.archive, error), file=sys.stderr)
        return 2
    try:
        violations, notes = check_unit(unit, writer_rules=not args.format_only,
                                       expect_dir=args.expect_dir, public_key=key,
                                       extra=args.extra.encode("utf-8"))
    finally:
        unit.close()
    for note in notes:
        print("note: " + note, file=sys.stderr)
    if violations:
        for violation in violations:
            print(violation)
        return 1
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
