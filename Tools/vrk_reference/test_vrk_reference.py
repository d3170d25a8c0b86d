"""Checks of the fixture tool: the format constants against their published known answers,
the sparse coder against its worked examples, and every fixture against its manifest.

Run: python3 -m unittest discover -s Tools/vrk_reference
"""
import copy
import hashlib
import json
import os
import struct
import unittest

import coders
import make_fixtures
import reader
import vrkformat as fmt

FIXTURES = os.path.join(make_fixtures.HERE, "..", "..", "Tests", "Fixtures", "vrk")


class KnownAnswers(unittest.TestCase):
    def test_crypt_table(self):
        cases = [(0, 0, 0x510C4619), (0, 1, 0xE02E553E), (0, 255, 0xEF588093),
                 (1, 0, 0x161979F6), (2, 0, 0xDD72FE4C), (3, 0, 0x6EF90125),
                 (4, 0, 0x174F11F4), (4, 255, 0xB8F04DC3)]
        for row, column, value in cases:
            self.assertEqual(fmt.CRYPT_TABLE[row][column], value, (row, column))

    def test_name_hashes(self):
        cases = [
            ("", 0x51A3F7C9, 0x51A3F7C9, 0x51A3F7C9, 0x51A3F7C9),
            ("a", 0xB06610E3, 0x87B04EB7, 0xC3658029, 0xF193D44E),
            ("A", 0xB06610E3, 0x87B04EB7, 0xC3658029, 0xF193D44E),
            ("(listfile)", 0x7923F735, 0x2A99E8E5, 0x32CAD444, 0xD43FEB43),
            ("(attributes)", 0xD0F7FEDB, 0x7EDB260A, 0xE5860780, 0x31004DA0),
            ("(signature)", 0x880373FC, 0x63844FF5, 0x5D9F4C67, 0x3F80A0F2),
            ("Data/File.txt", 0xFBCC0A0B, 0x9FDED8F9, 0xD4DB29C3, 0xA3DBCCF5),
            ("DATA\\FILE.TXT", 0xFBCC0A0B, 0x9FDED8F9, 0xD4DB29C3, 0xA3DBCCF5),
            ("data\\file.txt", 0xFBCC0A0B, 0x9FDED8F9, 0xD4DB29C3, 0xA3DBCCF5),
            ("Interface\\Glue\\Main.lua", 0x85AC3DE4, 0x0D0D318E, 0xF6BBB70A, 0xDDE026AB),
            ("DBFilesClient\\Spell.dbc", 0x1DA4CC98, 0x0ACBBE0F, 0x9394EEBE, 0x2D11898C),
        ]
        for name, *values in cases:
            self.assertEqual([fmt.hash_name(name, t) for t in range(4)], values, name)

    def test_file_keys(self):
        cases = [("Interface\\Glue\\Main.lua", 0x45D58030, 0x45D581EC),
                 ("Readme.txt", 0xC49D95E7, 0xC49DBB93)]
        for name, plain, adjusted in cases:
            self.assertEqual(fmt.file_key(name), plain, name)
            self.assertEqual(fmt.file_key(name, 0x1234, 5000, True), adjusted, name)

    def test_cipher(self):
        counting = "000102030405060708090a0b0c0d0e0faabbcc"
        cases = [(0x6E1F0A93, counting, "9a7189d872b227e1bc852922f861e51caabbcc"),
                 (0xD42C7B15, counting, "c1baab90f27478cd0ae4316ccebf8dfaaabbcc"),
                 (0x00000000, counting, "576232ccddb41377c595ced61327616faabbcc"),
                 (0x6E1F0A93, "00" * 32, "9a708bdb76b61fe3b0061b9ee8db95f9b20db63b"
                                         "6c3cdf542688ff42e0b04541")]
        for key, plain, enciphered in cases:
            plain, enciphered = bytes.fromhex(plain), bytes.fromhex(enciphered)
            self.assertEqual(fmt.encipher(plain, key), enciphered, hex(key))
            self.assertEqual(fmt.decipher(enciphered, key), plain, hex(key))

    def test_short_blocks_pass_through_the_cipher(self):
        for data in (b"", b"\x01", b"\x01\x02\x03"):
            self.assertEqual(fmt.encipher(data, 0x12345678), data)

    def test_adler_from_zero(self):
        self.assertEqual(fmt.adler32_seed0(b""), 0)
        self.assertEqual(fmt.adler32_seed0(b"abc"), 0x024A0126)
        self.assertEqual(fmt.sector_checksum(b"\x00\x00\x00"), 0xFFFFFFFF)


class Coders(unittest.TestCase):
    def test_sparse_encoder_examples(self):
        h = lambda n: struct.pack(">I", n)  # noqa: E731
        x = bytes(range(1, 131))
        cases = [
            (bytes.fromhex("410000420000000043"), h(9) + bytes.fromhex("834100004201ff43")),
            (x, h(130) + b"\xff" + x[:128] + b"\x81" + x[128:]),
            (x[:129] + bytes(5), h(134) + b"\x80" + x[:1] + b"\xff" + x[1:129] + b"\x02"),
            (bytes(3), h(3) + b"\x7f"),
            (bytes(10), h(10) + b"\x07"),
            (bytes(4096), h(4096) + b"\x7f" * 31 + b"\x3f"),
        ]
        for plain, coded in cases:
            self.assertEqual(coders.sparse_compress(plain, 10000), coded, plain[:12].hex())
            self.assertEqual(coders.sparse_decompress(coded, len(plain)), plain)

    def test_sparse_decoder_cuts_at_the_stated_length(self):
        self.assertEqual(coders.sparse_decompress(struct.pack(">I", 10) + b"\x7f", 10), bytes(10))

    def test_sparse_refuses_when_it_does_not_fit(self):
        with self.assertRaises(coders.NoGain):
            coders.sparse_compress(bytes(range(1, 40)), 39)

    def test_front_end_masks_and_checksum_need(self):
        block, needs = coders.compress(bytes(4096), ((fmt.METHOD_ZLIB, 0),))
        self.assertEqual((block[0], needs), (fmt.METHOD_ZLIB, False))
        block, needs = coders.compress(bytes(4096), ((fmt.METHOD_SPARSE, 0),))
        self.assertEqual(block, b"\x20\x00\x00\x10\x00" + b"\x7f" * 31 + b"\x3f")
        self.assertTrue(needs)
        block, needs = coders.compress(os.urandom(300), ((fmt.METHOD_ZLIB, 0),))
        self.assertEqual((len(block), needs), (300, True))
        # Implode cannot gain here, so such an entry leaves the data stored.
        block, needs = coders.compress(bytes(100), ((fmt.METHOD_IMPLODE, 0),))
        self.assertEqual((block, needs), (bytes(100), True))

    def test_implode_outputs_match_their_digests(self):
        for vector in coders.IMPLODE_VECTORS.values():
            self.assertTrue(coders.implode_output_ok(vector), vector.ident)


def planned_file(built, name):
    return next(b for b in built.fixture.builder.blocks if b.name == name)


class Fixtures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.built, cls.blobs = make_fixtures.build_all()
        cls.by_name = {b.record["name"]: b for b in cls.built}

    def test_every_fixture_reads_back_as_declared(self):
        for item in self.built:
            with self.subTest(item.record["name"]):
                make_fixtures.check(item, self.blobs)

    def test_the_build_is_deterministic(self):
        again, blobs = make_fixtures.build_all()
        self.assertEqual(blobs, self.blobs)
        for first, second in zip(self.built, again):
            self.assertEqual(first.record, second.record)
            self.assertEqual(first.extents, second.extents)

    def test_the_check_catches_a_wrong_record(self):
        # Each change of a record must be reported, or the read-back check proves nothing.
        def content(rec):
            f = next(f for f in rec["files"] if f["content"]["size"] > 64)
            f["content"]["path"] = next(p for p in self.blobs if p != f["content"]["path"])

        def flags(rec):
            rec["files"][0]["flags"] ^= fmt.FLAG_SECTOR_CHECKSUMS

        def crc(rec):
            rec["files"][0]["attributes"]["crc32"] ^= 1

        def failure(rec):
            rec["files"][0]["failure"] = "sector_checksum"

        def found(rec):
            rec["not_found"].append(rec["files"][0]["name"])

        def start(rec):
            rec["archive_start"] += 512

        def listfile(rec):
            rec["listfile"] = rec["listfile"][1:]

        for change in (content, flags, crc, failure, found, start, listfile):
            for stem in ("basic", "junk_before_header"):
                item = copy.copy(self.by_name[stem])
                item.record = copy.deepcopy(item.record)
                change(item.record)
                with self.subTest(change=change.__name__, archive=stem):
                    with self.assertRaises(make_fixtures.Mismatch):
                        make_fixtures.check(item, self.blobs)

    def test_a_changed_sparse_literal_still_decodes(self):
        # Only the checksum can reveal this damage; a reader that skips it returns wrong data.
        item = self.by_name["bad_sector_checksum"]
        archive = reader.Archive(item.unit)
        index = archive.lookup("damaged/sparse.bin")
        block = archive.blocks[index]
        stored = item.unit.read(block["position"], block["stored_size"])
        first, second = struct.unpack_from("<II", stored)
        sector = stored[first:second]
        plain = planned_file(item, "damaged/sparse.bin").content[:512]
        decoded = coders.decompress(sector, 512)
        self.assertEqual(len(decoded), 512)
        self.assertNotEqual(decoded, plain)

    def test_enciphered_sectors_cover_every_tail_length(self):
        tails = set()
        for item in self.built:
            for f in item.record["files"]:
                if f["flags"] & fmt.MASK_ENCIPHERED and f.get("layout", {}).get("layout") == "sectored":
                    count = f["layout"]["sector_count"]
                    shift = item.record["header"]["sector_shift"]
                    last = f["content"]["size"] - (count - 1) * (512 << shift)
                    if f["layout"]["sectors"][-1] == "stored":
                        tails.add(last % 4)
        self.assertTrue({1, 2, 3} <= tails, tails)

    def test_big_archive_needs_64_bit_positions(self):
        rec = self.by_name["big_positions"].record
        self.assertGreater(rec["header"]["hash_table_position"], 1 << 32)
        self.assertGreater(rec["header"]["extended_table_position"], 1 << 32)
        crossing = next(f for f in rec["files"] if f["name"] == "edge/Crossing.bin")
        self.assertLess(crossing["data_position"], 1 << 32)
        self.assertGreater(crossing["data_position"] + crossing["stored_size"], 1 << 32)
        self.assertLess(sum(len(d) for _p, d in self.by_name["big_positions"].extents), 1 << 16)


@unittest.skipUnless(os.path.exists(os.path.join(FIXTURES, "manifest.json")),
                     "fixtures not generated")
class CommittedFixtures(unittest.TestCase):
    def test_committed_files_match_the_manifest(self):
        with open(os.path.join(FIXTURES, "manifest.json")) as f:
            manifest = json.load(f)

        class Blobs(dict):
            def __missing__(self, path):
                with open(os.path.join(FIXTURES, path), "rb") as data:
                    return data.read()

        blobs = Blobs()
        for rec in manifest["archives"]:
            if "path" in rec:
                data = blobs[rec["path"]]
                self.assertEqual(len(data), rec["unit_size"])
                unit = reader.Unit.of_bytes(data)
            else:
                extents = [(e["offset"], blobs[e["path"]]) for e in rec["stream"]["extents"]]
                unit = reader.Unit(extents, rec["stream"]["size"])
            for f in rec["files"]:
                content = make_fixtures.content_of(f["content"], blobs)
                self.assertEqual(hashlib.sha256(content).hexdigest(), f["content"]["sha256"])
            with self.subTest(rec["name"]):
                make_fixtures.check(make_fixtures.Built(None, rec, unit, None), blobs)


if __name__ == "__main__":
    unittest.main()
