/*
 * Pins the archive format's table, name hashes, file keys and block cipher to fixed answers. The
 * expected values are literals, not the result of a second routine, so an error shared by hashing
 * and its callers still shows. Rows are checked with EXPECT and a streamed label, so one bad row
 * does not hide the later ones. The tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Packages/Vorkel/VrkCrypt.h"

namespace {

// The format's published known answers.
static_assert(Vrk::kCryptTable.rows[0][0] == 0x510C4619);
// As static_asserts, these also require the table to be a constant expression, and a wrong entry
// stops the build before a test runs.
static_assert(Vrk::kCryptTable.rows[4][255] == 0xB8F04DC3);

TEST(VrkCryptTable, KnownEntries) {
  struct Entry {
    u32 row, column, value;
  };
  const Entry entries[] = {
      {0, 0, 0x510C4619}, {0, 1, 0xE02E553E}, {0, 255, 0xEF588093}, {1, 0, 0x161979F6},
      {2, 0, 0xDD72FE4C}, {3, 0, 0x6EF90125}, {4, 0, 0x174F11F4},   {4, 255, 0xB8F04DC3},
  };
  for (const Entry& e : entries) EXPECT_EQ(Vrk::kCryptTable.rows[e.row][e.column], e.value) << e.row << "," << e.column;
}

TEST(VrkNameHash, KnownAnswers) {
  struct Case {
    const char* name;
    u32 hashes[4];
  };
  const Case cases[] = {
      {"", {0x51A3F7C9, 0x51A3F7C9, 0x51A3F7C9, 0x51A3F7C9}},
      {"a", {0xB06610E3, 0x87B04EB7, 0xC3658029, 0xF193D44E}},
      {"A", {0xB06610E3, 0x87B04EB7, 0xC3658029, 0xF193D44E}},
      {"(listfile)", {0x7923F735, 0x2A99E8E5, 0x32CAD444, 0xD43FEB43}},
      {"(attributes)", {0xD0F7FEDB, 0x7EDB260A, 0xE5860780, 0x31004DA0}},
      {"(signature)", {0x880373FC, 0x63844FF5, 0x5D9F4C67, 0x3F80A0F2}},
      {"Data/File.txt", {0xFBCC0A0B, 0x9FDED8F9, 0xD4DB29C3, 0xA3DBCCF5}},
      {"DATA\\FILE.TXT", {0xFBCC0A0B, 0x9FDED8F9, 0xD4DB29C3, 0xA3DBCCF5}},
      {"data\\file.txt", {0xFBCC0A0B, 0x9FDED8F9, 0xD4DB29C3, 0xA3DBCCF5}},
      {"Interface\\Glue\\Main.lua", {0x85AC3DE4, 0x0D0D318E, 0xF6BBB70A, 0xDDE026AB}},
      {"DBFilesClient\\Spell.dbc", {0x1DA4CC98, 0x0ACBBE0F, 0x9394EEBE, 0x2D11898C}},
  };
  for (const Case& c : cases) {
    for (u32 type = 0; type < 4; ++type) EXPECT_EQ(Vrk::HashName(c.name, type), c.hashes[type]) << c.name << " type " << type;
    // The 64-bit check value holds the type 1 hash in its low half and type 2 in its high half:
    // "a" gives 0xC365802987B04EB7. Widening to u64 comes first, because shifting a 32-bit value
    // by 32 is undefined.
    EXPECT_EQ(Vrk::HashNameChecks(c.name), c.hashes[1] | (u64{c.hashes[2]} << 32)) << c.name;
  }
}

TEST(VrkFileKey, KnownAnswersPlainAndAdjusted) {
  struct Case {
    const char* name;
    u32 plain, adjusted;
  };
  const Case cases[] = {
      {"Interface\\Glue\\Main.lua", 0x45D58030, 0x45D581EC},
      {"Readme.txt", 0xC49D95E7, 0xC49DBB93},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Vrk::FileKey(c.name, VFILE_BLOCK_ENCRYPTED, 0x1234, 5000), c.plain) << c.name;
    // The adjusted keys equal (plain + position) ^ size. For Readme.txt, 0xC49D95E7 + 0x1234 =
    // 0xC49DA81B, and XOR with 5000 (0x1388) gives 0xC49DBB93. Without the flag, position and size
    // must leave the key alone.
    EXPECT_EQ(Vrk::FileKey(c.name, VFILE_BLOCK_ENCRYPTED | VFILE_BLOCK_KEY_ADJUSTED, 0x1234, 5000), c.adjusted)
        << c.name;
  }
  // Only the last component keys the file, whichever separator precedes it.
  EXPECT_EQ(Vrk::FileKey("Interface/Glue/Main.lua", 0, 0, 0), 0x45D58030u);
  EXPECT_EQ(Vrk::FileKey("Main.lua", 0, 0, 0), 0x45D58030u);
  // The adjustment takes the low 32 bits of the position.
  EXPECT_EQ(Vrk::FileKey("Readme.txt", VFILE_BLOCK_KEY_ADJUSTED, 0x500001234ull, 5000), 0xC49DBB93u);
}

std::vector<u8> FromHex(const std::string& hex) {
  std::vector<u8> bytes;
  // Two digits make one byte. The bound i + 1 < size drops an odd last digit, so "1a2" gives the
  // single byte 0x1a.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<u8>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

TEST(VrkCipher, KnownAnswersBothWays) {
  struct Case {
    u32 key;
    const char* plain;
    const char* cipher;
  };
  // The 19-byte rows end in aabbcc on both sides: 16 bytes are four whole words, and the 3 left
  // over pass through unchanged.
  const Case cases[] = {
      {0x6E1F0A93, "000102030405060708090a0b0c0d0e0faabbcc", "9a7189d872b227e1bc852922f861e51caabbcc"},
      {0xD42C7B15, "000102030405060708090a0b0c0d0e0faabbcc", "c1baab90f27478cd0ae4316ccebf8dfaaabbcc"},
      {0x00000000, "000102030405060708090a0b0c0d0e0faabbcc", "576232ccddb41377c595ced61327616faabbcc"},
      {0x6E1F0A93, "0000000000000000000000000000000000000000000000000000000000000000",
       "9a708bdb76b61fe3b0061b9ee8db95f9b20db63b6c3cdf542688ff42e0b04541"},
  };
  for (const Case& c : cases) {
    std::vector<u8> data = FromHex(c.plain);
    Vrk::EncryptBlock(data.data(), static_cast<u32>(data.size()), c.key);
    EXPECT_EQ(data, FromHex(c.cipher)) << std::hex << c.key;
    // Deciphers in place what EncryptBlock has just produced, so the round trip is tested along
    // with the known answer.
    Vrk::DecryptBlock(data.data(), static_cast<u32>(data.size()), c.key);
    EXPECT_EQ(data, FromHex(c.plain)) << std::hex << c.key;
  }
}

TEST(VrkCipher, PartialWordsStayPlain) {
  // Sizes 1 to 3 hold no whole 32-bit word, so nothing may change. All three bytes are compared at
  // every size, which also catches a write past size.
  for (u32 size = 1; size <= 3; ++size) {
    u8 data[3] = {0x11, 0x22, 0x33};
    Vrk::EncryptBlock(data, size, Vrk::kHashTableKey);
    EXPECT_EQ(data[0], 0x11);
    EXPECT_EQ(data[1], 0x22);
    EXPECT_EQ(data[2], 0x33);
  }
}

}  // namespace
