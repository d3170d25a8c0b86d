"""Checks of the archive checker: it passes every intact fixture, names the fault of every
damaged one, and catches each rule broken on purpose in an archive shaped like the writer's.

Run: python3 -m unittest discover -s Tools/vrk_reference
"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import check
import coders
import explode
import reader
import vrkformat as fmt
from writer import STORED, ArchiveBuilder

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Tests",
                        "Fixtures", "vrk")
CHECKED = fmt.FLAG_COMPRESSED | fmt.FLAG_SECTOR_CHECKSUMS
SECTOR = 4096


def rules_of(data, **options):
    violations, _notes = check.check_unit(reader.Unit.of_bytes(data), **options)
    return {v.rule for v in violations}, violations


def noise(n, seed=1):
    # Deterministic bytes that zlib cannot shrink.
    out, x = bytearray(), seed
    while len(out) < n:
        x = (x * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        out += struct.pack("<Q", x)
    return bytes(out[:n])


def text(n):
    words = b"lantern glade tower river ember frost quest realm "
    return (words * (n // len(words) + 1))[:n]


# --- An archive shaped as the write-back leaves it ---------------------------------------

FILES = [
    ("Interface\\Glue\\Main.lua", text(2 * SECTOR + 100), CHECKED),   # zlib sectors
    ("Sound\\Noise.raw", noise(SECTOR + 1), CHECKED),                # stored, checksummed
    ("Readme.txt", text(700), fmt.FLAG_COMPRESSED | fmt.FLAG_SINGLE_UNIT),
    ("Raw\\Plain.bin", noise(333, 7), 0),
    ("Empty.txt", b"", CHECKED),
]


def writer_shaped(*, files=FILES, hash_count=None, listfile=None, attributes=7, options=None,
                  build=None, marker=None, removed=None, unused=False, reserved=0, shift=3):
    """Bytes of an archive as the write-back writes it, with one thing changed on request."""
    options = options or {}
    records = len(files) + 2 + (marker is not None) + unused
    b = ArchiveBuilder(hash_count=hash_count or check.writer_hash_size(records),
                       reserved_byte=reserved, sector_shift=shift)
    if removed:
        b.add_removed_name(removed)
    for name, content, flags in files:
        b.add(name, content, flags, **options.get(name, {}))
    if marker:
        b.add_delete_marker(marker)
    if unused:
        b.add_unused_block()
    b.set_listfile(listfile if listfile is not None else "auto", attr_md5=bytes(16))
    b.set_attributes(attributes)
    extents, info = b.build(**(build or {}))
    return extents.flat(), info


def patch_tables(data, hash_change=None, block_change=None):
    """Deciphers a table, lets the caller change its rows, enciphers it again in place."""
    unit = reader.Unit.of_bytes(data)
    start, h, _ = reader.find_header(unit)
    data = bytearray(data)
    for change, pos, count, key, shape in (
            (hash_change, h["hash_pos"], h["hash_count"], fmt.HASH_TABLE_KEY, "<IIHBBI"),
            (block_change, h["block_pos"], h["block_count"], fmt.BLOCK_TABLE_KEY, "<IIII")):
        if change is None:
            continue
        at = start + pos
        plain = fmt.decipher(bytes(data[at:at + 16 * count]), key)
        rows = [list(struct.unpack_from(shape, plain, 16 * i)) for i in range(count)]
        change(rows)
        plain = b"".join(struct.pack(shape, *r) for r in rows)
        data[at:at + 16 * count] = fmt.encipher(plain, key)
    return bytes(data)


def slot_of(data, name):
    unit = reader.Unit.of_bytes(data)
    archive = reader.Archive(unit)
    a, b = fmt.name_checks(name)
    return next(i for i, e in enumerate(archive.hash_entries) if e[:2] == (a, b))


class IntactAndDamagedFixtures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(FIXTURES, "manifest.json")) as f:
            cls.manifest = json.load(f)["archives"]

    def unit_of(self, rec):
        if "path" in rec:
            with open(os.path.join(FIXTURES, rec["path"]), "rb") as f:
                return reader.Unit.of_bytes(f.read())
        extents = []
        for extent in rec["stream"]["extents"]:
            with open(os.path.join(FIXTURES, extent["path"]), "rb") as f:
                extents.append((extent["offset"], f.read()))
        return reader.Unit(extents, rec["stream"]["size"])

    def test_intact_fixtures_pass_the_format_rules(self):
        intact = [r for r in self.manifest if not r["name"].startswith("bad_")]
        self.assertGreater(len(intact), 10)
        for rec in intact:
            with self.subTest(rec["name"]):
                violations, _ = check.check_unit(self.unit_of(rec), writer_rules=False)
                self.assertEqual([str(v) for v in violations], [])

    def test_each_damaged_fixture_is_named_by_its_rule(self):
        cases = {
            "bad_sector_checksum": {"sector-checksum"},
            "bad_attributes_crc": {"attributes-crc"},
            "bad_hash_block_index": {"block-index"},
            "bad_offsets_not_increasing": {"offset-table"},
            "bad_sector_shift17": {"sector-shift"},
            "bad_hash_table_truncated": {"table-bounds"},
            "bad_block_table_truncated": {"table-bounds"},
            "bad_ext_table_truncated": {"table-bounds"},
            "bad_tables_beyond_end": {"header"},
            "bad_header_misaligned": {"magic"},
            "bad_header_size": {"header"},
            "bad_compression_flags": {"compression-flags"},
            "bad_implode_truncated": {"sector-decode"},
            "bad_raw_size": {"raw-size"},
        }
        damaged = {r["name"] for r in self.manifest if r["name"].startswith("bad_")}
        self.assertEqual(set(cases), damaged, "every damaged fixture needs a case")
        for rec in self.manifest:
            if rec["name"] in cases:
                with self.subTest(rec["name"]):
                    violations, _ = check.check_unit(self.unit_of(rec), writer_rules=False)
                    self.assertEqual({v.rule for v in violations}, cases[rec["name"]],
                                     [str(v) for v in violations])

    def test_fixture_shapes_the_writer_never_makes_break_writer_rules(self):
        cases = {"small_sectors": "sector-shift", "enciphered": "enciphered",
                 "hash_probing": "hash-rebuild", "listfile_partial": "listfile-missing",
                 "attributes_flags3": "attributes", "header_version2": "header",
                 "user_data_header": "user-data", "attributes_refused_size": "attributes"}
        for rec in self.manifest:
            if rec["name"] in cases:
                with self.subTest(rec["name"]):
                    violations, _ = check.check_unit(self.unit_of(rec))
                    self.assertIn(cases[rec["name"]], {v.rule for v in violations})


class WriterRules(unittest.TestCase):
    def test_the_writer_shape_passes(self):
        data, _ = writer_shaped()
        rules, violations = rules_of(data)
        self.assertEqual([str(v) for v in violations], [])
        # A delete marker may stay out of the listfile, and the table counts it.
        data, _ = writer_shaped(marker="Old\\Gone.txt")
        self.assertEqual(rules_of(data)[0], set())

    def test_each_broken_rule_is_reported(self):
        main, noise_name = FILES[0][0], FILES[1][0]
        zlib_sector = coders.compress(FILES[0][1][:SECTOR])[0]
        many = [("Many.bin", text(10 * SECTOR) + noise(SECTOR), CHECKED)]

        def first_built():
            return writer_shaped()[1]["tables"]["hash"]

        cases = [
            ("hash-size", dict(hash_count=64)),
            ("listfile-order", dict(listfile=b"Readme.txt\r\nEmpty.txt\r\n")),
            ("listfile-missing", dict(listfile=b"Empty.txt\r\n")),
            ("listfile-stale", dict(listfile=b"Empty.txt\r\nInterface\\Glue\\Main.lua\r\n"
                                    b"Raw\\Plain.bin\r\nReadme.txt\r\nSound\\Noise.raw\r\n"
                                    b"Stale.txt\r\n")),
            ("listfile", dict(files=FILES + [("Data/Slash.txt", b"x", 0)])),
            ("attributes", dict(attributes=3)),
            ("checksum-flag", dict(files=[(main, FILES[0][1], fmt.FLAG_COMPRESSED)],
                                   options={main: {"checksums": "none"}})),
            ("sector-checksum", dict(options={noise_name: {"checksums": "none"}})),
            ("sector-checksum", dict(options={main: {"checksums": [
                fmt.sector_checksum(zlib_sector), 0, fmt.sector_checksum(
                    coders.compress(FILES[0][1][2 * SECTOR:])[0])]}})),
            ("checksum-table", dict(files=many, options={"Many.bin": {"checksum_table": STORED}})),
            ("offset-table", dict(options={main: {"offset_entries": "count+1",
                                                  "checksums": "none"}})),
            ("placement", dict(build={"table_order": ("block", "hash")})),
            ("placement", dict(build={"table_position": first_built() + 16})),
            ("archive-size", dict(build={"header_overrides": {"archive_size": 12}})),
            ("hash-rebuild", dict(removed="Removed.txt")),
            ("hash-entry", dict(reserved=1)),
            ("unreferenced-block", dict(unused=True)),
            ("enciphered", dict(files=FILES + [("Secret.bin", noise(100), fmt.FLAG_ENCRYPTED)])),
            ("writer-flags", dict(files=FILES + [("Odd.bin", noise(50), 0x00100000)])),
            ("sector-shift", dict(shift=0)),
        ]
        for rule, change in cases:
            with self.subTest(rule=rule, change=sorted(change)):
                data, _ = writer_shaped(**change)
                rules, violations = rules_of(data)
                self.assertIn(rule, rules, [str(v) for v in violations])
                # Writer rules only: the same archive reads back correctly.
                if rule not in ("archive-size",):
                    self.assertEqual(rules_of(data, writer_rules=False)[0], set())

    def test_bytes_after_the_end(self):
        data, _ = writer_shaped()
        self.assertIn("tail", rules_of(data + b"junk")[0])
        self.assertEqual(rules_of(data + b"junk", writer_rules=False)[0], set())
        # A signature block of the wrong length is wrong under either rule set.
        self.assertIn("signature", rules_of(data + b"NGIS" + bytes(100), writer_rules=False)[0])
        self.assertEqual(rules_of(data + b"NGIS" + bytes(256))[0], set())

    def test_a_removed_magic_is_no_archive(self):
        # A write-back that never ran leaves the magic zeroed.
        data, _ = writer_shaped()
        self.assertEqual(rules_of(bytes(4) + data[4:])[0], {"magic"})


class FormatRules(unittest.TestCase):
    """Damage a reader would trip over, made in the test so each rule is seen failing."""

    def test_each_broken_rule_is_reported(self):
        main, noise_name = FILES[0][0], FILES[1][0]
        plain = FILES[0][1]

        def bump_first(offsets):
            return [offsets[0] + 4] + offsets[1:]

        def past_end(offsets):
            return offsets[:-1] + [offsets[-1] + 100]

        def block(name, **fields):
            return dict(options={name: {"block_override": fields}})

        cases = [
            ("sector-method", dict(options={main: {"stored_blocks": [b"\x40abc", None, None]}})),
            ("sector-decode", dict(options={main: {"stored_blocks": [b"\x02" + noise(40),
                                                                     None, None]}})),
            ("sector-decode", dict(options={main: {"stored_blocks": [
                b"\x02" + coders.zlib_compress(plain[:SECTOR - 1], SECTOR), None, None]}})),
            ("sector-size", dict(options={main: {"stored_blocks": [plain[:SECTOR] + b"!",
                                                                   None, None]}})),
            ("offset-table", dict(options={main: {"offsets_hook": bump_first}})),
            ("offset-table", dict(options={main: {"offsets_hook": past_end}})),
            ("attributes-md5", dict(options={main: {"attr_md5": b"\x01" * 16}})),
            ("attributes-crc", dict(options={noise_name: {"attr_crc": 1}})),
            ("block-bounds", block(noise_name, position=0x7FFFFFFF)),
            ("block-bounds", block(noise_name, position=8)),
            ("block-exists", block(noise_name, flags=fmt.FLAG_COMPRESSED)),
            ("empty-file", block("Empty.txt", stored_size=16)),
            ("hash-size", dict(build={"header_overrides": {"hash_count": 12}})),
            ("table-bounds", dict(build={"header_overrides": {"hash_pos": 16}})),
        ]
        for rule, change in cases:
            with self.subTest(rule=rule, change=repr(change)[:60]):
                data, _ = writer_shaped(**change)
                rules, violations = rules_of(data, writer_rules=False)
                self.assertIn(rule, rules, [str(v) for v in violations])

    def test_hash_entries(self):
        data, _ = writer_shaped()
        home = slot_of(data, FILES[0][0])
        n = check.writer_hash_size(len(FILES) + 2)

        def duplicate(rows):
            free = next(i for i in range(n) if rows[(home + 1 + i) % n][5] == fmt.HASH_FREE)
            rows[(home + 1 + free) % n] = list(rows[home])

        def cut_probe(rows):
            # Move the entry one slot on past a free slot it would need to cross.
            target = next((home + k) % n for k in range(2, n)
                          if rows[(home + k) % n][5] == fmt.HASH_FREE
                          and rows[(home + k - 1) % n][5] == fmt.HASH_FREE)
            rows[target] = list(rows[home])
            rows[home] = [0xFFFFFFFF] * 2 + [0xFFFF, 0xFF, 0xFF, fmt.HASH_FREE]

        def out_of_range(rows):
            rows[home][5] = 99

        cases = [("duplicate-name", duplicate), ("hash-probe", cut_probe),
                 ("block-index", out_of_range)]
        for rule, change in cases:
            with self.subTest(rule):
                rules, violations = rules_of(patch_tables(data, hash_change=change),
                                             writer_rules=False)
                self.assertIn(rule, rules, [str(v) for v in violations])

    def test_imploded_sectors_are_decoded_not_recognised(self):
        # A stream the fixture reader has never seen: two copies of one implode vector.
        vector = coders.IMPLODE_VECTORS["T8"]
        files = [("Imploded.bin", vector.output, fmt.FLAG_IMPLODED | fmt.FLAG_SECTOR_CHECKSUMS)]
        data, _ = writer_shaped(files=files, options={"Imploded.bin": {
            "stored_blocks": [vector.stream]}})
        self.assertEqual(rules_of(data, writer_rules=False)[0], set())
        bad = vector.stream[:-2] + bytes([vector.stream[-2] ^ 0x10]) + vector.stream[-1:]
        data, _ = writer_shaped(files=files, options={"Imploded.bin": {"stored_blocks": [bad]}})
        self.assertIn("sector-decode", rules_of(data, writer_rules=False)[0])


class Explode(unittest.TestCase):
    def test_vectors_and_results(self):
        for vector in coders.IMPLODE_VECTORS.values():
            result, output = explode.explode(vector.stream, 1 << 16)
            if vector.output is None:
                self.assertEqual(result, explode.RESULT_INPUT_ENDED, vector.ident)
            else:
                self.assertEqual((result, output), (explode.RESULT_OK, vector.output), vector.ident)
        cases = [("02048224258f807f", -1, b""), ("02", -1, b""), ("00078224258f807f", -2, b""),
                 ("0004827e04fc03", -3, b"A"), ("01060e93d10b8991807f", -3, b"abcabcab"),
                 ("0004909461c3e60d", 2, b"Hello"), ("", 2, b""), ("0004", 2, b"")]
        for stream, result, output in cases:
            self.assertEqual(explode.explode(bytes.fromhex(stream), 100), (result, output), stream)
        self.assertEqual(explode.explode(coders.IMPLODE_VECTORS["T1"].stream, 12)[0],
                         explode.RESULT_OUTPUT_REFUSED)


class ExpectedFolderAndCommandLine(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.root = self.folder.name
        self.expect = os.path.join(self.root, "expect")
        for name, content, _flags in FILES:
            path = os.path.join(self.expect, *name.split("\\"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        self.archive = os.path.join(self.root, "a.vrk")
        with open(self.archive, "wb") as f:
            f.write(writer_shaped()[0])

    def run_check(self, *args):
        command = [sys.executable, os.path.join(os.path.dirname(check.__file__), "check.py"),
                   self.archive] + list(args)
        done = subprocess.run(command, capture_output=True, text=True)
        return done.returncode, done.stdout

    def test_matching_folder(self):
        self.assertEqual(self.run_check("--expect-dir", self.expect), (0, "OK\n"))

    def test_folder_differences(self):
        def changed():
            with open(os.path.join(self.expect, "Readme.txt"), "ab") as f:
                f.write(b"!")

        def added():
            with open(os.path.join(self.expect, "New.txt"), "wb") as f:
                f.write(b"new")

        def removed():
            os.remove(os.path.join(self.expect, "Raw", "Plain.bin"))

        for change, rule, where in ((changed, "expected-content", "Readme.txt"),
                                    (added, "expected-missing", "New.txt"),
                                    (removed, "expected-extra", "Raw\\Plain.bin")):
            with self.subTest(rule):
                self.setUp()
                change()
                code, out = self.run_check("--expect-dir", self.expect)
                self.assertEqual(code, 1)
                lines = out.splitlines()
                self.assertEqual(len(lines), 1, out)
                self.assertTrue(lines[0].startswith(rule + ":") and where in lines[0], out)

    def test_one_line_per_violation(self):
        with open(self.archive, "ab") as f:
            f.write(b"junk")
        code, out = self.run_check()
        self.assertEqual((code, out.splitlines()[0].split(":")[0]), (1, "tail"))


if __name__ == "__main__":
    unittest.main()
