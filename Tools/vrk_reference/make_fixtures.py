#!/usr/bin/env python3
"""Writes the VRK fixture archives and their manifest.

Usage: Tools/vrk_reference/make_fixtures.py [output folder]   (default Tests/Fixtures/vrk)

Each archive's manifest record says where the archive starts, whether it opens, which
messages loading it reports, and for each name what a reader must find: the content (hex
for up to 64 bytes, else a file under expected/), the block flags, the attribute values, or
the failure it must report.  Before anything is written, every record is read back with the
checking reader, so a fixture that contradicts its own record never reaches the tests.
"""
import hashlib
import json
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

import fixtures  # noqa: E402
import reader  # noqa: E402
import vrkformat as fmt  # noqa: E402

DEFAULT_OUTPUT = os.path.join(HERE, "..", "..", "Tests", "Fixtures", "vrk")
INLINE_LIMIT = 64
MANIFEST_VERSION = 1


class Built:
    """A fixture laid out as a unit: either whole bytes or extents of a sparse stream."""

    def __init__(self, fixture, record, unit, extents):
        self.fixture = fixture
        self.record = record
        self.unit = unit
        self.extents = extents


def content_ref(data, blobs):
    digest = hashlib.sha256(data).hexdigest()
    ref = {"size": len(data), "sha256": digest}
    if len(data) <= INLINE_LIMIT:
        ref["hex"] = data.hex()
    else:
        path = "expected/%s.bin" % digest[:16]
        blobs[path] = data
        ref["path"] = path
    return ref


def name_text(name):
    return name if isinstance(name, str) else name.decode("latin-1")


def build_fixture(fixture, blobs):
    b = fixture.builder
    extents, info = b.build(**fixture.build_options)
    start = len(fixture.prefix)
    parts = [(start + p, d) for p, d in extents.merged()]
    if fixture.prefix:
        parts.insert(0, (0, fixture.prefix))
    unit_size = start + info["archive_end"]
    if fixture.truncate:
        which, keep = fixture.truncate
        unit_size = start + info["tables"][which] + keep
        parts = [(p, d[:max(0, unit_size - p)]) for p, d in parts if p < unit_size]

    header = info["header"]
    attributes_file = info["attributes"]
    attributes_ok = False
    if attributes_file is not None and not fixture.unreadable_tables:
        aflags = struct.unpack_from("<I", attributes_file.content, 4)[0]
        attributes_ok = fmt.attributes_acceptable(len(attributes_file.content), aflags,
                                                  info["block_count"])
        attr_flags = aflags if attributes_ok else 0
    else:
        attr_flags = 0

    listfile_names = None
    for block in b.blocks:
        if block.kind == "file" and block.name == fmt.LISTFILE_NAME:
            listfile_names = reader.parse_listfile(block.content)
    listed = set(listfile_names or [])

    files, markers, written = [], [], []
    for block in b.blocks:
        if block.kind == "unused":
            continue
        written.append(name_text(block.name))
        if block.kind == "delete_marker":
            markers.append({"name": name_text(block.name), "block_index": block.block_index,
                            "flags": block.flags})
            continue
        flags = block.block_override.get("flags", block.flags)
        entry = {
            "name": name_text(block.name),
            "block_index": block.block_index,
            "flags": flags,
            "data_position": block.position,
            "stored_size": block.block_override.get("stored_size", len(block.stored)),
            "content": content_ref(block.content, blobs),
            "listed": fmt.to_name_bytes(block.name) in listed,
            "special": block.special,
            "attributes": {
                "crc32": (block.attr_crc if block.attr_crc is not None else block.crc)
                if attr_flags & fmt.ATTR_CRC and block is not attributes_file else 0,
                "time": block.time if attr_flags & fmt.ATTR_TIME and block is not attributes_file
                else 0,
                "md5": (block.md5.hex() if attr_flags & fmt.ATTR_MD5
                        and block is not attributes_file else "00" * 16),
            },
        }
        if block.key is not None:
            entry["file_key"] = block.key
        if block.layout_notes:
            entry["layout"] = block.layout_notes
        if block.aliases:
            entry["aliases"] = block.aliases
        if block.exercises:
            entry["exercises"] = block.exercises
        if block.failure:
            entry["failure"] = block.failure
        files.append(entry)

    not_found = list(fixture.not_found)
    if fixture.unreadable_tables or fixture.open_result != "ok":
        # Nothing inside can be found: every name moves to the not-found list (when the
        # archive opens at all) and is kept in names_written for the record.
        if fixture.open_result == "ok":
            not_found = written + not_found
        files, markers = [], []
    not_found += [m["name"] for m in markers]

    record = {
        "name": fixture.stem,
        "purpose": fixture.purpose,
        "archive_start": start,
        "unit_size": unit_size,
        "user_data": fixture.user_data,
        "open": fixture.open_result,
        "open_header_at_start": fixture.open_at_start or fixture.open_result,
        "header": {
            "version": header["version"],
            "header_size": header["header_size"],
            "sector_shift": header["sector_shift"],
            "hash_table_entries": header["hash_count"],
            "block_table_entries": header["block_count"],
            "hash_table_position": header["hash_pos"],
            "block_table_position": header["block_pos"],
            "extended_table_position": header["ext_pos"],
        },
        "messages": fixture.messages,
        "attributes_accepted": attributes_ok,
        "listfile": None if listfile_names is None or fixture.unreadable_tables
        else [name_text(n) for n in listfile_names],
        "names_written": written,
        "files": files,
        "delete_markers": markers,
        "not_found": not_found,
    }
    if fixture.notes:
        record["notes"] = fixture.notes
    if fixture.virtual:
        record["stream"] = {"size": unit_size, "extents": [
            {"offset": p, "path": "big/%s.%d.bin" % (fixture.stem, i)}
            for i, (p, _d) in enumerate(parts)]}
    else:
        record["path"] = fixture.stem + ".vrk"
    unit = reader.Unit(parts, unit_size)
    return Built(fixture, record, unit, parts)


def build_all():
    blobs = {}
    built = [build_fixture(make(), blobs) for make in fixtures.ALL]
    return built, blobs


# --- Read-back check -----------------------------------------------------------------------

class Mismatch(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise Mismatch(what)


def content_of(ref, blobs):
    if "hex" in ref:
        return bytes.fromhex(ref["hex"])
    return blobs[ref["path"]]


def check(built, blobs):
    """Reads one built fixture back and compares it with its record; raises Mismatch."""
    rec = built.record
    where = rec["name"]
    for at_start, wanted in ((False, rec["open"]), (True, rec["open_header_at_start"])):
        try:
            archive = reader.Archive(built.unit, at_start_only=at_start)
            result = "ok"
        except reader.ReadError as error:
            result = error.reason if error.reason == "not_archive" else {"error": error.reason}
        expect(result == wanted, "%s: open (at start only: %s) gave %r, not %r"
               % (where, at_start, result, wanted))
    if rec["open"] != "ok":
        return
    archive = reader.Archive(built.unit)
    expect(archive.start == rec["archive_start"], where + ": archive start")
    expect(archive.user_data == (None if rec["user_data"] is None else
                                 {k: rec["user_data"][k] for k in ("position", "size")}),
           where + ": user data")
    for message in rec["messages"]:
        expect(message in archive.messages, "%s: message %r missing" % (where, message))
    for f in rec["files"]:
        name = f["name"]
        label = "%s: %s" % (where, name)
        try:
            data = archive.read_file(name)
            failure = None
        except reader.ReadError as error:
            data, failure = None, error.reason
        index = archive.lookup(name) if failure != "block_index_out_of_range" else None
        if index is not None:
            block = archive.blocks[index]
            expect(block["flags"] == f["flags"], label + ": flags")
            expect(block["crc32"] == f["attributes"]["crc32"], label + ": attribute CRC")
            expect(block["time"] == f["attributes"]["time"], label + ": attribute time")
            expect(block["md5"].hex() == f["attributes"]["md5"], label + ": attribute MD5")
        wanted = f.get("failure")
        if wanted == "crc_mismatch":
            expect(failure is None and fmt.crc32(data) != f["attributes"]["crc32"],
                   label + ": CRC should differ")
            wanted = None
        expect(failure == wanted, "%s: failure %r, not %r" % (label, failure, wanted))
        if failure is None:
            expect(data == content_of(f["content"], blobs), label + ": content")
        for alias in f.get("aliases", []):
            expect(archive.lookup(alias) == index, "%s: alias %s" % (label, alias))
    for name in rec["not_found"]:
        try:
            archive.lookup(name)
            raise Mismatch("%s: %s should not be found" % (where, name))
        except reader.ReadError as error:
            expect(error.reason == "not_found", "%s: %s gave %s" % (where, name, error.reason))
    if rec["listfile"] is not None:
        got = reader.parse_listfile(archive.read_file(fmt.LISTFILE_NAME))
        expect([n.decode("latin-1") for n in got] == rec["listfile"], where + ": listfile")


# --- Output --------------------------------------------------------------------------------

def write(folder, built, blobs):
    if os.path.isdir(folder):
        shutil.rmtree(folder)
    os.makedirs(os.path.join(folder, "expected"))
    os.makedirs(os.path.join(folder, "big"))
    for item in built:
        if "path" in item.record:
            data = item.unit.read(0, item.unit.size)
            with open(os.path.join(folder, item.record["path"]), "wb") as out:
                out.write(data)
        else:
            for extent, (_p, data) in zip(item.record["stream"]["extents"], item.extents):
                with open(os.path.join(folder, extent["path"]), "wb") as out:
                    out.write(data)
    for path, data in blobs.items():
        with open(os.path.join(folder, path), "wb") as out:
            out.write(data)
    manifest = {
        "version": MANIFEST_VERSION,
        "about": "VRK reader fixtures written by Tools/vrk_reference/make_fixtures.py; paths "
                 "are relative to this folder.",
        "archives": [item.record for item in built],
    }
    with open(os.path.join(folder, "manifest.json"), "w") as out:
        out.write(to_json(manifest) + "\n")


def to_json(value, indent=0):
    """JSON with one line per record field: leaf lists and flat objects stay on one line,
    which keeps the manifest short enough to read and to diff."""
    def scalar(v):
        return not isinstance(v, (list, dict))

    def flat(v):
        if isinstance(v, list):
            return all(scalar(x) for x in v)
        if isinstance(v, dict):
            return all(scalar(x) or (isinstance(x, list) and all(map(scalar, x)))
                       for x in v.values())
        return True
    if flat(value):
        return json.dumps(value)
    pad = " " * (indent + 1)
    if isinstance(value, list):
        items = [pad + to_json(v, indent + 1) for v in value]
        return "[\n" + ",\n".join(items) + "\n" + " " * indent + "]"
    items = ["%s%s: %s" % (pad, json.dumps(k), to_json(v, indent + 1)) for k, v in value.items()]
    return "{\n" + ",\n".join(items) + "\n" + " " * indent + "}"


def main():
    folder = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUTPUT)
    built, blobs = build_all()
    for item in built:
        check(item, blobs)
    write(folder, built, blobs)
    total = sum(os.path.getsize(os.path.join(d, f)) for d, _s, fs in os.walk(folder) for f in fs)
    print("%d archives, %d expected files, %d bytes in %s"
          % (len(built), len(blobs), total, folder))


if __name__ == "__main__":
    main()
