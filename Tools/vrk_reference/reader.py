"""A small VRK reader used only to check the fixtures before they are committed.

It shares the format constants with the writer but none of its layout code: it finds the
header, deciphers the tables, follows the hash probe and decodes sectors on its own, so a
fixture whose declared content it cannot read back is a fault of the writer, caught here
rather than blamed on the C++ reader.  Imploded sectors are recognised by their stream
(there is no decoder here) and replaced by the known output of that stream.
"""
import struct

import coders
import vrkformat as fmt

WINDOW = 4096
MAX_LISTFILE_NAME = 1024


class ReadError(Exception):
    def __init__(self, reason):
        super().__init__(reason)
        self.reason = reason


class Unit:
    """A byte stream made of extents with zeros between them."""

    def __init__(self, extents, size):
        self.extents = sorted(extents)
        self.size = size

    @classmethod
    def of_bytes(cls, data):
        return cls([(0, bytes(data))], len(data))

    def read(self, position, length):
        """Returns exactly length bytes, or None when the stream ends first."""
        if position < 0 or position + length > self.size:
            return None
        out = bytearray(length)
        for start, data in self.extents:
            lo, hi = max(start, position), min(start + len(data), position + length)
            if lo < hi:
                out[lo - position:hi - position] = data[lo - start:hi - start]
        return bytes(out)


def find_header(unit, at_start_only=False):
    """Returns (archive start, header fields, user data) or raises ReadError('not_archive')."""
    candidate = 0
    user_data = None
    while True:
        if candidate + fmt.HEADER_SIZE_V1 >= unit.size:
            raise ReadError("not_archive")
        probe = unit.read(candidate, fmt.HEADER_SIZE_V1)
        magic = probe[:4]
        if magic == fmt.USER_DATA_MAGIC:
            size, distance = struct.unpack_from("<II", probe, 4)
            user_data = {"position": candidate + fmt.USER_DATA_HEADER_SIZE, "size": size}
            candidate += distance
            continue
        if magic == fmt.HEADER_MAGIC:
            fields = parse_header(probe)
            if fields is not None:
                end = candidate + min(unit.size, max(
                    fields["hash_pos"] + 16 * fields["hash_count"],
                    fields["block_pos"] + 16 * fields["block_count"],
                    fields["ext_pos"] + 2 * fields["block_count"]))
                if fields["hash_pos"] < end and fields["block_pos"] < end:
                    return candidate, fields, user_data
        if at_start_only:
            raise ReadError("not_archive")
        candidate += fmt.HEADER_SEARCH_STEP


def parse_header(raw):
    header_size, _size, version, shift, hash_lo, block_lo, hash_count, block_count = \
        struct.unpack_from("<IIHHIIII", raw, 4)
    if version == 0:
        if header_size != fmt.HEADER_SIZE_V0:
            return None
        ext_pos = hash_hi = block_hi = 0
    else:
        if (version == 1 and header_size != fmt.HEADER_SIZE_V1) or header_size < fmt.HEADER_SIZE_V1:
            return None
        ext_pos, hash_hi, block_hi = struct.unpack_from("<QHH", raw, 32)
    return {"version": version, "sector_shift": shift, "hash_pos": hash_lo | (hash_hi << 32),
            "block_pos": block_lo | (block_hi << 32), "hash_count": hash_count,
            "block_count": block_count, "ext_pos": ext_pos}


class Archive:
    def __init__(self, unit, at_start_only=False):
        self.unit = unit
        self.start, self.header, self.user_data = find_header(unit, at_start_only)
        if self.header["sector_shift"] > 16:
            raise ReadError("sector_shift_above_16")
        self.sector_size = fmt.BASE_SECTOR_SIZE << self.header["sector_shift"]
        self.messages = []
        self.hash_entries = []
        self.blocks = []
        self._load_tables()
        self._load_attributes()

    def _load_tables(self):
        h = self.header
        raw = self.unit.read(self.start + h["hash_pos"], 16 * h["hash_count"])
        if not h["hash_count"] or raw is None:
            self.messages.append('Unable to read archive hash table: "%s"\n')
            return
        plain = fmt.decipher(raw, fmt.HASH_TABLE_KEY)
        for i in range(h["hash_count"]):
            a, b, locale, platform, _reserved, index = struct.unpack_from("<IIHBBI", plain, 16 * i)
            self.hash_entries.append((a, b, locale, platform, index))
        raw = self.unit.read(self.start + h["block_pos"], 16 * h["block_count"])
        if raw is None:
            self.messages.append('Unable to read archive block table: "%s"\n')
            self.hash_entries = []
            return
        plain = fmt.decipher(raw, fmt.BLOCK_TABLE_KEY)
        rows = [list(struct.unpack_from("<IIII", plain, 16 * i)) for i in range(h["block_count"])]
        if h["ext_pos"]:
            ext = self.unit.read(self.start + h["ext_pos"], 2 * h["block_count"])
            if ext is None:
                self.messages.append('Unable to read extended block table: "%s"\n')
                self.hash_entries = []
                return
            for i, high in enumerate(struct.unpack("<%dH" % h["block_count"], ext)):
                rows[i][0] |= high << 32
        self.blocks = [{"position": r[0], "stored_size": r[1], "file_size": r[2], "flags": r[3],
                        "crc32": 0, "time": 0, "md5": bytes(16)} for r in rows]

    def _load_attributes(self):
        try:
            index = self.lookup(fmt.ATTRIBUTES_NAME)
            data = self.read_block(fmt.ATTRIBUTES_NAME, index)
        except ReadError:
            data = None
        m = len(self.blocks)
        flags = struct.unpack_from("<I", data, 4)[0] if data is not None and len(data) >= 8 else 0
        if data is None or not fmt.attributes_acceptable(len(data), flags, m):
            if self.blocks or self.hash_entries:
                self.messages.append('Unable to read extra attributes: "%s"\n')
            return
        at = 8
        if flags & fmt.ATTR_CRC:
            for i in range(m):
                self.blocks[i]["crc32"] = struct.unpack_from("<I", data, at + 4 * i)[0]
            at += 4 * m
        if flags & fmt.ATTR_TIME:
            for i in range(m):
                self.blocks[i]["time"] = struct.unpack_from("<Q", data, at + 8 * i)[0]
            at += 8 * m
        if flags & fmt.ATTR_MD5:
            for i in range(m):
                self.blocks[i]["md5"] = data[at + 16 * i:at + 16 * i + 16]

    def lookup(self, name):
        """Returns the block index of name, or raises ReadError('not_found')."""
        n = len(self.hash_entries)
        if not n:
            raise ReadError("not_found")
        a, b = fmt.name_checks(name)
        slot = fmt.hash_name(name, fmt.HASH_INDEX) & (n - 1)
        for _ in range(n):
            ea, eb, _locale, _platform, index = self.hash_entries[slot]
            if index == fmt.HASH_FREE:
                break
            if index != fmt.HASH_DELETED and ea == a and eb == b:
                if index >= len(self.blocks):
                    raise ReadError("block_index_out_of_range")
                if self.blocks[index]["flags"] & fmt.FLAG_DELETE_MARKER:
                    raise ReadError("not_found")
                return index
            slot = (slot + 1) % n
        raise ReadError("not_found")

    def read_file(self, name):
        return self.read_block(name, self.lookup(name))

    def read_block(self, name, index):
        block = self.blocks[index]
        flags, size, stored_size = block["flags"], block["file_size"], block["stored_size"]
        position = self.start + block["position"]
        if size == 0:
            return b""
        if not flags & fmt.MASK_NEEDS_SECTOR_READER:
            if stored_size != size:
                raise ReadError("raw_size_mismatch")
            return self._read(position, size)
        compression = flags & fmt.MASK_COMPRESSION
        if compression not in (0, fmt.FLAG_IMPLODED, fmt.FLAG_COMPRESSED):
            raise ReadError("compression_flags")
        key = None
        if flags & fmt.MASK_ENCIPHERED:
            key = fmt.file_key(name, block["position"], size, bool(flags & fmt.FLAG_KEY_ADJUSTED))
        if flags & fmt.FLAG_SINGLE_UNIT:
            unit = self._read(position, stored_size)
            if key is not None:
                unit = fmt.decipher(unit, key)
            return self._decode(unit, size, flags)

        count = (size + self.sector_size - 1) // self.sector_size
        stored = self._read(position, stored_size)
        first = struct.unpack_from("<I", stored)[0]
        if key is not None:
            first = struct.unpack_from("<I", fmt.decipher(stored[:4], (key - 1) & fmt.MASK32))[0]
        entries = count + 2 if first >= (count + 2) * 4 else count + 1
        table = stored[:entries * 4]
        if key is not None:
            table = fmt.decipher(table, (key - 1) & fmt.MASK32)
        offsets = struct.unpack("<%dI" % entries, table)
        if any(b < a for a, b in zip(offsets, offsets[1:])) or offsets[-1] > stored_size:
            raise ReadError("offsets_not_increasing")
        sums = None
        if entries == count + 2 and offsets[count + 1] > offsets[count]:
            raw = stored[offsets[count]:offsets[count + 1]]
            sums = struct.unpack("<%dI" % count, coders.decompress(raw, count * 4))
        out = bytearray()
        for i in range(count):
            expected = min(self.sector_size, size - i * self.sector_size)
            sector = stored[offsets[i]:offsets[i + 1]]
            if key is not None:
                sector = fmt.decipher(sector, (key + i) & fmt.MASK32)
            if sums is not None and sums[i] and fmt.sector_checksum(sector) != sums[i]:
                raise ReadError("sector_checksum")
            out += self._decode(sector, expected, flags)
        return bytes(out)

    def _read(self, position, length):
        data = self.unit.read(position, length)
        if data is None:
            raise ReadError("read_past_end")
        return data

    @staticmethod
    def _decode(unit, expected, flags):
        if len(unit) == expected:
            return unit
        if flags & fmt.FLAG_IMPLODED:
            return _explode_known(unit, expected)
        if unit and unit[0] == fmt.METHOD_IMPLODE:
            return _explode_known(unit[1:], expected)
        try:
            data = coders.decompress(unit, expected)
        except Exception as error:  # any coder failure is one kind of read failure here
            raise ReadError("decode") from error
        if len(data) != expected:
            raise ReadError("decode")
        return data


def _explode_known(stream, expected):
    for vector in coders.IMPLODE_VECTORS.values():
        if vector.stream == stream and vector.output is not None and len(vector.output) == expected:
            return vector.output
    raise ReadError("decode")


def parse_listfile(data):
    """The names a reader takes from a listfile: CR and LF both end a name, empty lines are
    skipped, a name without an ending is dropped and a 1024-byte name stops the reading."""
    names = []
    current = bytearray()
    for byte in data:
        if byte in (0x0D, 0x0A):
            if current:
                if len(current) >= MAX_LISTFILE_NAME:
                    return names
                names.append(bytes(current))
            current = bytearray()
        else:
            current.append(byte)
    return names
