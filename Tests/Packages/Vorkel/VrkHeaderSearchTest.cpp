/*
 * Runs the archive header search over images built in memory and checks both its verdict and the
 * positions it reports. Each image is a byte vector into which helpers write headers and small
 * archives at chosen offsets; it is then wrapped in a recording unit and passed to LocateHeader.
 * The cases cover the 512-byte search grid, user data headers that redirect the search, version
 * differences, damaged headers and failing units. Every search gets a fresh unit except in the
 * failure test, which switches the faults of a single unit.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Packages/Vorkel/VrkHeaderSearch.h"
#include "Packages/Vorkel/VrkTestImage.h"
#include "Support/RecordingIOUnit.h"

namespace {

using Vrk::SearchResult;
using VrkTest::Put;
using VrkTest::PutHeader;
using VrkTest::PutSmallArchive;
using VrkTest::PutUserDataHeader;

struct Outcome {
  SearchResult result;
  Vrk::LocatedArchive located;
};

// Takes the image by value and moves it into the unit. The unit is released before the outcome is
// read, so the checks use only what LocateHeader stored in located.
Outcome Search(std::vector<u8> image, bool atStartOnly = false) {
  RecordingIOUnit* unit = RecordingIOUnit::Create(std::move(image));
  Outcome outcome;
  outcome.result = Vrk::LocateHeader(unit, 0, atStartOnly, &outcome.located);
  IOUnit::Release(unit);
  return outcome;
}

std::vector<u8> Junk(size_t size) {
  std::vector<u8> bytes(size);
  // The pattern is fixed and repeats every 256 bytes, so every 512-byte grid point in plain junk
  // starts with the same bytes: 0x0B, 0x30, 0x55, 0x7A.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<u8>(i * 37 + 11);
  return bytes;
}

struct SearchCase {
  const char* what;
  // The image is built only when its case runs, so each case starts from its own bytes.
  std::function<std::vector<u8>()> build;
  bool atStartOnly;
  SearchResult expected;
  u64 start;  // of a found archive
};

TEST(VrkHeaderSearch, Cases) {
  const SearchCase cases[] = {
      {"header at 0",
       [] {
         std::vector<u8> image;
         PutSmallArchive(image, 0);
         return image;
       },
       false, SearchResult::kFound, 0},
      {"junk before a header on the grid, beyond the first window",
       [] {
         std::vector<u8> image = Junk(5 * 512);
         // 2560 is the sixth grid point, counting from 0.
         PutSmallArchive(image, 5 * 512);
         return image;
       },
       false, SearchResult::kFound, 5 * 512},
      {"a header off the grid is not found",
       [] {
         std::vector<u8> image = Junk(700);
         // 700 lies between the grid points 512 and 1024.
         PutSmallArchive(image, 700);
         return image;
       },
       false, SearchResult::kNotArchive, 0},
      {"a user data header leads to a header off the grid",
       [] {
         std::vector<u8> image = Junk(700);
         // The last two arguments are the user data size, 20, and the distance to the archive
         // header, 700. The distance is followed as it stands, so the target need not be on the
         // grid.
         PutUserDataHeader(image, 0, 20, 700);
         PutSmallArchive(image, 700);
         return image;
       },
       false, SearchResult::kFound, 700},
      {"header only at the start: a header at 512 is not looked for",
       [] {
         std::vector<u8> image = Junk(512);
         PutSmallArchive(image, 512);
         return image;
       },
       true, SearchResult::kNotArchive, 0},
      {"header only at the start: a user data header is still followed",
       [] {
         std::vector<u8> image = Junk(512);
         PutUserDataHeader(image, 0, 100, 512);
         PutSmallArchive(image, 512);
         return image;
       },
       true, SearchResult::kFound, 512},
      {"a size field that does not fit the version is skipped for the next grid header",
       [] {
         std::vector<u8> image;
         VRKHeader bad = PutSmallArchive(image, 0);
         bad.headerSize = 32;  // version 1 needs 44
         PutHeader(image, 0, bad);
         // Makes the image exactly two grid steps long, so the good header lands on 1024. The
         // rejected header at 0 must not end the search.
         image.resize(1024);
         PutSmallArchive(image, 1024);
         return image;
       },
       false, SearchResult::kFound, 1024},
      {"a user data header of distance 0 ends the search",
       [] {
         std::vector<u8> image = Junk(2048);
         // Distance 0 leads back to this same header. The search has to stop there and not carry
         // on along the grid, or it would find the archive at 1024.
         PutUserDataHeader(image, 0, 0, 0);
         PutSmallArchive(image, 1024);
         return image;
       },
       false, SearchResult::kNotArchive, 0},
      {"a long chain of user data headers ends the search",
       [] {
         std::vector<u8> image = Junk(4096);
         // Distances count from each user data header's own position, so the six at 0, 512, up to
         // 2560 link to one another and the last leads to the real archive at 3072. The search
         // must give up before following all six, and must not reach that archive by the grid
         // either.
         for (u32 i = 0; i < 6; ++i) PutUserDataHeader(image, i * 512, 0, 512);
         PutSmallArchive(image, 6 * 512);
         return image;
       },
       false, SearchResult::kNotArchive, 0},
      {"a unit shorter than a header",
       [] { return Junk(40); }, false, SearchResult::kNotArchive, 0},
      {"junk only, several windows",
       [] { return Junk(3 * 4096 + 100); }, false, SearchResult::kNotArchive, 0},
  };
  for (const SearchCase& c : cases) {
    const Outcome outcome = Search(c.build(), c.atStartOnly);
    EXPECT_EQ(outcome.result, c.expected) << c.what;
    // The start is compared only for found archives; in the other rows it is a placeholder 0.
    if (c.expected == SearchResult::kFound) {
      EXPECT_EQ(outcome.located.archiveStart, c.start) << c.what;
    }
  }
}

TEST(VrkHeaderSearch, UserDataAndArchiveEnd) {
  std::vector<u8> image = Junk(512);
  PutUserDataHeader(image, 0, 100, 512);
  const VRKHeader h = PutSmallArchive(image, 512);
  image.resize(image.size() + 300);  // trailing bytes (a signature, say) lie beyond the end
  const Outcome outcome = Search(image);
  ASSERT_EQ(outcome.result, SearchResult::kFound);
  // The user data begins 12 bytes after the start of its header, which is at 0 here.
  EXPECT_EQ(outcome.located.userDataPosition, 12u);
  EXPECT_EQ(outcome.located.userDataSize, 100u);
  // Absolute: the start plus the end of the last table.
  EXPECT_EQ(outcome.located.archiveEnd, 512u + h.blockTablePos + 16 * h.blockTableSize);
}

TEST(VrkHeaderSearch, VersionZeroIgnoresTheExtendedFields) {
  std::vector<u8> image;
  VRKHeader h = PutSmallArchive(image, 0);
  h.formatVersion = 0;
  h.headerSize = 32;
  // Under version 1 this position and the high part set below would get the header refused.
  // Version 0 must report the extended table as 0 and take the hash table position from the low
  // field alone.
  h.extBlockTablePos = 0xFFFFFFFFFFFFull;  // would lie far outside the unit
  h.hashTablePosHi = 0x7777;
  PutHeader(image, 0, h);
  const Outcome outcome = Search(image);
  ASSERT_EQ(outcome.result, SearchResult::kFound);
  EXPECT_EQ(outcome.located.header.extBlockTablePos, 0u);
  EXPECT_EQ(outcome.located.header.HashTablePosition(), h.hashTablePos);
}

// Hostile headers: each one would make the reader allocate or read from counts and
// positions that the unit cannot back.
TEST(VrkHeaderSearch, HostileHeadersAreRefused) {
  struct Damage {
    const char* what;
    std::function<void(VRKHeader&)> apply;
  };
  // Each entry spoils one field of an otherwise valid header, so a refusal can be traced to that
  // field. The overflow rows need 64-bit arithmetic: 0x10000000 entries of 16 bytes are
  // 0x100000000 bytes, which 32 bits would cut to 0 and so pass off as an empty table. Likewise,
  // adding a table's length to 0xFFFFFFFFFFFFFFF0 can wrap round to a small end position.
  const Damage damages[] = {
      {"sector shift 17", [](VRKHeader& h) { h.sectorShift = 17; }},
      {"hash table end beyond the unit", [](VRKHeader& h) { h.hashTableSize = 64; }},
      {"block table end beyond the unit", [](VRKHeader& h) { h.blockTableSize = 100; }},
      {"hash table byte count overflows 32 bits", [](VRKHeader& h) { h.hashTableSize = 0x10000000; }},
      {"block table byte count overflows 32 bits", [](VRKHeader& h) { h.blockTableSize = 0xFFFFFFFF; }},
      {"hash table position beyond the unit (high bits)", [](VRKHeader& h) { h.hashTablePosHi = 1; }},
      {"extended table beyond the unit", [](VRKHeader& h) { h.extBlockTablePos = 0xFFFFFFFFFFFFFFF0ull; }},
      {"block table position at the very end with entries", [](VRKHeader& h) { h.blockTablePos = 0xFFFFFFF0; }},
  };
  for (const Damage& d : damages) {
    // Rebuilt for every row, so no damage carries over to the next.
    std::vector<u8> image;
    VRKHeader h = PutSmallArchive(image, 0);
    d.apply(h);
    PutHeader(image, 0, h);
    EXPECT_EQ(Search(image).result, SearchResult::kNotArchive) << d.what;
  }
  // The same header with sector shift 16 is still an archive.
  std::vector<u8> image;
  VRKHeader h = PutSmallArchive(image, 0);
  // 16 is the largest shift accepted, giving sectors of 512 << 16 bytes, or 32 MiB.
  h.sectorShift = 16;
  PutHeader(image, 0, h);
  EXPECT_EQ(Search(image).result, SearchResult::kFound);
}

// Failures of the unit must stay distinct from kNotArchive, so that a caller can tell an
// unreadable unit from one without an archive.
TEST(VrkHeaderSearch, UnitFailures) {
  std::vector<u8> image;
  PutSmallArchive(image, 0);
  RecordingIOUnit* unit = RecordingIOUnit::Create(image);
  Vrk::LocatedArchive located;
  unit->failGetSize = true;
  EXPECT_EQ(Vrk::LocateHeader(unit, 0, false, &located), SearchResult::kSizeFailed);
  // Cleared so that the read failure is the only fault left; otherwise the size failure could be
  // reported again.
  unit->failGetSize = false;
  unit->failReads = true;
  EXPECT_EQ(Vrk::LocateHeader(unit, 0, false, &located), SearchResult::kReadFailed);
  IOUnit::Release(unit);
}

}  // namespace
