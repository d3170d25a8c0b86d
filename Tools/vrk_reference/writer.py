"""Builds VRK archives byte by byte, with every layout choice open to the caller.

A normal writer decides sector methods, table sizes and placement itself.  This one lets a
fixture choose each of them (a raw sector here, a sparse one there, a short offset table, a
wrong checksum) so that the reader meets every form it must accept, and the damaged forms it
must refuse.  Unless told otherwise it makes the choices of the archive's own writer.
"""
import hashlib
import struct

import coders
import vrkformat as fmt

DEFAULT_ENTRIES = ((fmt.METHOD_ZLIB, 0),)
CHECKSUM_TABLE_ENTRIES = ((fmt.METHOD_SPARSE, 0),)

# Sector methods a fixture may ask for: "auto" compresses as the archive's writer does,
# "stored" keeps the plain bytes, an int forces that method mask (it must gain).
AUTO = "auto"
STORED = "stored"


class PlannedFile:
    """One block: its name, content, flags and how its bytes are laid out.

    sector_methods: one method for every sector or a list with one per sector.
    stored_blocks: explicit coded sectors (before the cipher), None entries fall back to
        sector_methods; this is how imploded sectors get in.
    offset_entries: "count+2" (room for a checksum table) or "count+1" (none).
    checksums: "auto" (only sectors that lack a check of their own, table only when one is
        set), "none", or an explicit list of stored values.
    """

    def __init__(self, name, content, flags, *, sector_methods=AUTO, stored_blocks=None,
                 offset_entries="count+2", checksums="auto", checksum_table=AUTO,
                 position=None, listed=True, time=0, attr_crc=None, attr_md5=None,
                 aliases=(), exercises=(), failure=None, offsets_hook=None,
                 corrupt_sector=None, block_override=None, special=False):
        self.name = name
        self.content = bytes(content) if content is not None else b""
        self.flags = flags
        self.sector_methods = sector_methods
        self.stored_blocks = stored_blocks
        self.offset_entries = offset_entries
        self.checksums = checksums
        self.checksum_table = checksum_table
        self.position = position
        self.listed = listed
        self.time = time
        self.attr_crc = attr_crc
        self.attr_md5 = attr_md5
        self.aliases = list(aliases)
        self.exercises = list(exercises)
        self.failure = failure
        self.offsets_hook = offsets_hook
        self.corrupt_sector = corrupt_sector
        self.block_override = block_override or {}
        self.special = special
        self.kind = "file"
        # Filled in by the build.
        self.block_index = None
        self.stored = b""
        self.key = None
        self.layout_notes = {}

    @property
    def crc(self):
        return fmt.crc32(self.content) if self.content else 0

    @property
    def md5(self):
        return hashlib.md5(self.content).digest() if self.content else bytes(16)


class DeleteMarker:
    def __init__(self, name, flags=fmt.FLAG_EXISTS | fmt.FLAG_DELETE_MARKER):
        self.name = name
        self.flags = flags
        self.kind = "delete_marker"
        self.block_index = None
        self.position = None
        self.content = b""
        self.time = 0
        self.block_override = {}


class UnusedBlock:
    """A block-table row that no hash entry points at and whose flags say it is free."""

    def __init__(self):
        self.name = None
        self.flags = 0
        self.kind = "unused"
        self.block_index = None
        self.position = None
        self.content = b""
        self.time = 0
        self.block_override = {}


def _method_for(planned, index):
    methods = planned.sector_methods
    if isinstance(methods, list):
        return methods[index]
    return methods


def _code_unit(planned, index, plain):
    """The stored (coded, not yet enciphered) form of one sector or of a single unit."""
    if planned.stored_blocks is not None and planned.stored_blocks[index] is not None:
        return planned.stored_blocks[index]
    method = _method_for(planned, index)
    if method == STORED or not planned.flags & fmt.FLAG_COMPRESSED:
        return plain
    if method == AUTO:
        return coders.compress(plain, DEFAULT_ENTRIES)[0]
    if isinstance(method, tuple):
        return coders.compress(plain, method)[0]
    # A forced method must really gain, or the fixture would not show what it claims.
    return coders.compress_mask(plain, method)


def _describe(block, expected, flags):
    """A short note of how a unit was stored, for the manifest's readers."""
    if len(block) == expected:
        return "stored"
    if flags & fmt.FLAG_IMPLODED:
        return "implode"
    return "0x%02X" % block[0]


def encode_file(planned, position, sector_size):
    """Returns the stored bytes of planned placed at the given relative data position."""
    content = planned.content
    flags = planned.flags
    enciphered = bool(flags & fmt.MASK_ENCIPHERED)
    if enciphered:
        planned.key = fmt.file_key(planned.name, position, len(content),
                                bool(flags & fmt.FLAG_KEY_ADJUSTED))
    if not content:
        # An empty file has no stored bytes at all, whatever its flags.
        return b""
    if not flags & fmt.MASK_NEEDS_SECTOR_READER:
        return content
    if flags & fmt.FLAG_SINGLE_UNIT:
        unit = _code_unit(planned, 0, content)
        planned.layout_notes = {"layout": "single_unit", "unit": _describe(unit, len(content), flags)}
        return fmt.encipher(unit, planned.key) if enciphered else unit

    count = (len(content) + sector_size - 1) // sector_size
    plains = [content[i * sector_size:(i + 1) * sector_size] for i in range(count)]
    blocks = [_code_unit(planned, i, plain) for i, plain in enumerate(plains)]
    described = [_describe(b, len(p), flags) for b, p in zip(blocks, plains)]

    if planned.checksums == "auto" and not flags & fmt.FLAG_SECTOR_CHECKSUMS:
        sums, has_table = [0] * count, False
    elif planned.checksums == "auto":
        sums = [fmt.sector_checksum(b) if coders.needs_checksum(b, len(p)) else 0
                for b, p in zip(blocks, plains)]
        has_table = any(sums)
    elif planned.checksums == "none":
        sums, has_table = [0] * count, False
    else:
        sums, has_table = list(planned.checksums), True
    if has_table and not flags & fmt.FLAG_SECTOR_CHECKSUMS:
        # Whether a reader looks for a table without the flag is not settled; never rely on it.
        raise ValueError("%s: a checksum table needs the checksum flag" % planned.name)
    if has_table and planned.offset_entries != "count+2":
        raise ValueError("%s: a short offset table leaves no room for checksums" % planned.name)

    table = b""
    if has_table:
        raw_table = struct.pack("<%dI" % count, *sums)
        if planned.checksum_table == STORED:
            table = raw_table
        else:
            table = coders.compress(raw_table, CHECKSUM_TABLE_ENTRIES)[0]

    entries = count + 2 if planned.offset_entries == "count+2" else count + 1
    offsets = [entries * 4]
    for block in blocks:
        offsets.append(offsets[-1] + len(block))
    if entries == count + 2:
        offsets.append(offsets[-1] + len(table))
    if planned.offsets_hook:
        offsets = planned.offsets_hook(offsets)

    if planned.corrupt_sector is not None:
        # Damage after the checksum was taken: only the checksum can tell.
        which, at = planned.corrupt_sector
        if at == "literal":
            at = coders.sparse_first_literal(blocks[which])
        damaged = bytearray(blocks[which])
        damaged[at] ^= 0x5A
        blocks[which] = bytes(damaged)
        described[which] += ", corrupted"

    offset_table = struct.pack("<%dI" % len(offsets), *offsets)
    if enciphered:
        offset_table = fmt.encipher(offset_table, (planned.key - 1) & fmt.MASK32)
        blocks = [fmt.encipher(b, (planned.key + i) & fmt.MASK32) for i, b in enumerate(blocks)]

    planned.layout_notes = {
        "layout": "sectored",
        "sector_count": count,
        "offset_entries": len(offsets),
        "sectors": described,
        "checksums": sums if has_table else None,
        "checksum_table": None if not has_table else _describe(table, count * 4, 0),
    }
    return offset_table + b"".join(blocks) + table


class Extents:
    """Archive bytes by relative position; gaps read as zeros (the big fixtures need them)."""

    def __init__(self):
        self.parts = []

    def put(self, position, data):
        if data:
            self.parts.append((position, bytes(data)))

    def end(self):
        return max((p + len(d) for p, d in self.parts), default=0)

    def merged(self):
        merged = []
        for position, data in sorted(self.parts):
            if merged and merged[-1][0] + len(merged[-1][1]) == position:
                merged[-1] = (merged[-1][0], merged[-1][1] + data)
            elif merged and merged[-1][0] + len(merged[-1][1]) > position:
                raise ValueError("overlapping data at 0x%X" % position)
            else:
                merged.append((position, data))
        return merged

    def flat(self):
        out = bytearray(self.end())
        for position, data in self.parts:
            out[position:position + len(data)] = data
        return bytes(out)


class ArchiveBuilder:
    def __init__(self, *, version=1, sector_shift=fmt.DEFAULT_SECTOR_SHIFT, hash_count=16,
                 header_size=None, data_start=None, reserved_byte=0):
        self.version = version
        self.sector_shift = sector_shift
        self.hash_count = hash_count
        if header_size is None:
            header_size = fmt.HEADER_SIZE_V0 if version == 0 else fmt.HEADER_SIZE_V1
        self.header_size = header_size
        self.data_start = header_size if data_start is None else data_start
        self.reserved_byte = reserved_byte
        self.blocks = []
        # (name, block index or None for a removed entry) in insertion order.
        self.hash_inserts = []
        self.listfile = None
        self.attributes = None

    @property
    def sector_size(self):
        return fmt.BASE_SECTOR_SIZE << self.sector_shift

    def add(self, name, content, flags, **options):
        planned = PlannedFile(name, content, flags | fmt.FLAG_EXISTS, **options)
        self._add_block(planned, name)
        return planned

    def add_delete_marker(self, name):
        marker = DeleteMarker(name)
        self._add_block(marker, name)
        return marker

    def add_unused_block(self):
        self._add_block(UnusedBlock(), None)

    def add_removed_name(self, name):
        """A hash slot that once held name and now only says 'deleted': lookups go on past it."""
        self.hash_inserts.append((name, None))

    def _add_block(self, block, name):
        block.block_index = len(self.blocks)
        self.blocks.append(block)
        if name is not None:
            self.hash_inserts.append((name, block.block_index))

    def set_listfile(self, content=AUTO, flags=fmt.FLAG_COMPRESSED | fmt.FLAG_SECTOR_CHECKSUMS,
                     **options):
        self.listfile = (content, flags, options)

    def set_attributes(self, flags=fmt.ATTR_CRC | fmt.ATTR_TIME | fmt.ATTR_MD5, extra=b"",
                       file_flags=fmt.FLAG_COMPRESSED | fmt.FLAG_SECTOR_CHECKSUMS, **options):
        self.attributes = (flags, extra, file_flags, options)

    # --- build -----------------------------------------------------------------------------

    def _listfile_content(self):
        names = sorted(fmt.to_name_bytes(b.name) for b in self.blocks
                       if b.kind == "file" and b.listed and not b.special)
        return b"".join(n + b"\r\n" for n in names)

    def _attributes_content(self, flags, extra):
        files = self.blocks
        body = struct.pack("<II", fmt.ATTRIBUTES_VERSION, flags)
        if flags & fmt.ATTR_CRC:
            body += b"".join(struct.pack("<I", self._attr_crc(b)) for b in files)
        if flags & fmt.ATTR_TIME:
            body += b"".join(struct.pack("<Q", b.time) for b in files)
        if flags & fmt.ATTR_MD5:
            body += b"".join(self._attr_md5(b) for b in files)
        return body + extra

    @staticmethod
    def _attr_crc(block):
        if block.kind != "file" or block.name == fmt.ATTRIBUTES_NAME:
            return 0
        return block.attr_crc if block.attr_crc is not None else block.crc

    @staticmethod
    def _attr_md5(block):
        if block.kind != "file" or block.name == fmt.ATTRIBUTES_NAME:
            return bytes(16)
        return block.attr_md5 if block.attr_md5 is not None else block.md5

    def build(self, *, header_overrides=None, table_order=("hash", "block", "ext"),
              table_position=None, force_ext=False, hash_overrides=None):
        """Lays the archive out and returns (Extents, info) with positions relative to the
        archive start.  header_overrides replaces header fields after layout (for damaged
        headers); hash_overrides maps a name to the block index its entry should claim."""
        if self.listfile is not None:
            content, flags, options = self.listfile
            if content == AUTO:
                content = self._listfile_content()
            self.add(fmt.LISTFILE_NAME, content, flags, listed=False, special=True, **options)
        attributes_file = None
        if self.attributes is not None:
            aflags, extra, file_flags, options = self.attributes
            # Its own row must exist before its content (one row per block) is made.
            attributes_file = self.add(fmt.ATTRIBUTES_NAME, b"", file_flags, listed=False,
                                       special=True, **options)
            attributes_file.content = self._attributes_content(aflags, extra)

        extents = Extents()
        cursor = self.data_start
        for block in self.blocks:
            position = block.position if block.position is not None else cursor
            block.position = position
            if block.kind == "file":
                block.stored = encode_file(block, position, self.sector_size)
                extents.put(position, block.stored)
                cursor = max(cursor, position + len(block.stored))
        data_end = max(cursor, extents.end())

        block_count = len(self.blocks)
        hash_table = self._hash_table(hash_overrides or {})
        block_rows = []
        for block in self.blocks:
            stored = len(block.stored) if block.kind == "file" else 0
            size = len(block.content) if block.kind == "file" else 0
            row = {"position": block.position, "stored_size": stored, "file_size": size,
                   "flags": block.flags}
            row.update(block.block_override)
            block_rows.append(row)
        block_table = b"".join(fmt.pack_block_entry(r["position"], r["stored_size"],
                                                    r["file_size"], r["flags"])
                               for r in block_rows)
        need_ext = force_ext or any(b.position >> 32 for b in self.blocks)
        if need_ext and self.version == 0:
            raise ValueError("a version 0 header cannot point past 4 GiB")
        ext_table = b"".join(struct.pack("<H", (b.position >> 32) & 0xFFFF)
                             for b in self.blocks) if need_ext else b""

        tables = {"hash": fmt.encipher(hash_table, fmt.HASH_TABLE_KEY),
                  "block": fmt.encipher(block_table, fmt.BLOCK_TABLE_KEY),
                  "ext": ext_table}
        positions = {}
        cursor = data_end if table_position is None else table_position
        for which in table_order:
            if which == "ext" and not need_ext:
                positions["ext"] = 0
                continue
            positions[which] = cursor
            extents.put(cursor, tables[which])
            cursor += len(tables[which])
        positions.setdefault("ext", 0)
        archive_end = extents.end()

        fields = dict(header_size=self.header_size, archive_size=archive_end,
                      version=self.version, sector_shift=self.sector_shift,
                      hash_pos=positions["hash"], block_pos=positions["block"],
                      hash_count=self.hash_count, block_count=block_count,
                      ext_pos=positions["ext"])
        fields.update(header_overrides or {})
        header = fmt.pack_header(**fields)
        if len(header) > self.data_start:
            raise ValueError("header overlaps the file data")
        extents.put(0, header)

        info = {"header": fields, "tables": positions, "archive_end": archive_end,
                "attributes": attributes_file, "block_count": block_count}
        return extents, info

    def _hash_table(self, overrides):
        n = self.hash_count
        if n & (n - 1):
            raise ValueError("hash table size must be a power of two")
        slots = [None] * n
        self.home_slots = {}
        for name, block_index in self.hash_inserts:
            home = fmt.hash_name(name, fmt.HASH_INDEX) & (n - 1)
            for step in range(n):
                slot = (home + step) % n
                if slots[slot] is None:
                    break
            else:
                raise ValueError("hash table full")
            a, b = fmt.name_checks(name)
            index = fmt.HASH_DELETED if block_index is None else block_index
            index = overrides.get(name, index)
            slots[slot] = fmt.pack_hash_entry(a, b, 0, 0, self.reserved_byte, index)
            self.home_slots[name] = (home, slot)
        # A table built from scratch starts with every byte 0xFF.
        return b"".join(s if s is not None else b"\xff" * fmt.HASH_ENTRY_SIZE for s in slots)
