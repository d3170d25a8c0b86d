// Random reads, writes, size changes and flushes through a block cache, compared at
// every step with a plain byte vector. Writes never start past the end, as in every use
// of the cache: whole-block reads of a hole below a pending block are not its business.
#include "Packages/IOUnit/IOAlignUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "System/Error/Error.h"
#include "Support/RecordingIOUnit.h"

namespace {

// One set of arguments for IOAlignUnit::Create, with the size of the random starting content and
// the number of random steps to run.
struct Configuration {
  const char* name;
  u32 blockSize;
  u32 lines;
  u8 largeTransfers;
  u8 exactSize;
  u32 bufferAlignment;
  u8 outOfOrderWrites;
  u32 initialSize;
  u32 operations;
};

// gtest finds this by argument lookup and prints the name in failures instead of the raw bytes of
// the struct.
void PrintTo(const Configuration& c, std::ostream* out) { *out << c.name; }

class IOAlignUnitModelTest : public ::testing::TestWithParam<Configuration> {};

TEST_P(IOAlignUnitModelTest, AgreesWithAByteVector) {
  const Configuration& c = GetParam();
  // The fixed seed gives the same steps on each run, so the op number in a failure message leads
  // back to the same state.
  std::mt19937_64 random(20240611);
  // Yields 0 to bound - 1, and 0 for a bound of 0, where the remainder would divide by zero.
  auto below = [&random](u64 bound) { return bound == 0 ? 0 : random() % bound; };

  std::vector<u8> model(c.initialSize);
  for (u8& b : model) b = static_cast<u8>(random());
  RecordingIOUnit* inner = RecordingIOUnit::Create(model);
  // The cache takes over one reference; this second one keeps the inner unit alive so its bytes
  // can be compared after the cache is gone.
  IOUnit::AddRef(inner);
  IOAlignUnit* unit = IOAlignUnit::Create(nullptr, 0, c.blockSize, c.lines, c.largeTransfers, c.exactSize,
                                          c.bufferAlignment, c.outOfOrderWrites, inner);
  ASSERT_NE(unit, nullptr);

  // Lengths from a byte to three blocks, often near whole blocks.
  auto length = [&]() -> u32 {
    // With blocks of 512 the four kinds are 1 to 16 bytes, 1 to 512, exactly 512, 1024 or 1536,
    // and 1 to 1536.
    switch (below(4)) {
      case 0: return static_cast<u32>(1 + below(16));
      case 1: return static_cast<u32>(1 + below(c.blockSize));
      case 2: return static_cast<u32>(c.blockSize * (1 + below(3)));
      default: return static_cast<u32>(1 + below(3ull * c.blockSize));
    }
  };
  auto blockAligned = [&](u64 bound) {
    // Half of the offsets are rounded down to a block start: 1300 with blocks of 512 becomes 1024.
    // Rounding down never passes bound, which keeps writes from starting past the end.
    const u64 offset = below(bound + 1);
    return below(2) == 0 ? offset - offset % c.blockSize : offset;
  };

  std::vector<u8> buffer;
  u32 stamp = 0;
  for (u32 op = 0; op < c.operations; ++op) {
    const u64 size = model.size();
    // Of 20 values, 8 write, 8 read, 2 change the size and 2 flush.
    const u64 choice = below(20);
    std::string what;
    if (choice < 8) {
      const u64 offset = blockAligned(size);
      const u32 count = length();
      buffer.resize(count);
      // The counter runs on across writes, and since 97 is odd, 256 bytes in a row all differ;
      // stale or shifted data therefore shows.
      for (u8& b : buffer) b = static_cast<u8>(++stamp * 97 + 13);
      what = "write " + std::to_string(offset) + " " + std::to_string(count);
      ASSERT_TRUE(unit->Write(buffer.data(), offset, count)) << what << " at op " << op;
      if (offset + count > model.size()) model.resize(offset + count, 0);
      std::memcpy(model.data() + offset, buffer.data(), count);
    } else if (choice < 16) {
      // A read may start up to half a block past the end, so refusals are tried too.
      const u64 offset = blockAligned(size + c.blockSize / 2);
      const u32 count = length();
      const bool withCount = below(4) != 0;
      what = "read " + std::to_string(offset) + " " + std::to_string(count) + (withCount ? " counted" : "");
      buffer.assign(count, 0xEE);
      u32 delivered = 0;
      const bool ok = unit->Read(buffer.data(), offset, count, withCount ? &delivered : nullptr);
      // The first test guards the second: size - offset would wrap for an offset past the end.
      const bool fits = offset <= size && count <= size - offset;
      // With a size of 3000, reading 200 bytes at 2900 succeeds with a count of 100 if a count is
      // asked for, and fails if not.
      const bool expectOk = withCount ? offset <= size : fits;
      ASSERT_EQ(ok, expectOk) << what << " at op " << op;
      if (ok) {
        const u32 expected = withCount ? static_cast<u32>(std::min<u64>(count, size - offset)) : count;
        if (withCount) {
          ASSERT_EQ(delivered, expected) << what << " at op " << op;
        }
        ASSERT_EQ(0, std::memcmp(buffer.data(), model.data() + offset, expected)) << what << " at op " << op;
      }
    } else if (choice < 18) {
      // Anything from 0 to one block more than the current size; growth must read as zeros, as in
      // the model.
      const u64 newSize = below(size + c.blockSize + 1);
      what = "set size " + std::to_string(newSize);
      ASSERT_TRUE(unit->SetSize(newSize)) << what << " at op " << op;
      model.resize(newSize, 0);
    } else {
      what = "flush";
      ASSERT_TRUE(unit->Flush()) << what << " at op " << op;
    }
    u64 unitSize = 0;
    ASSERT_TRUE(unit->GetSize(&unitSize));
    ASSERT_EQ(unitSize, model.size()) << "after " << what << " at op " << op;
    // Drops the recorded calls, which would otherwise pile up over thousands of steps.
    inner->TakeCalls();
  }

  // The release writes back what is still cached, so it has to come before the comparison.
  ASSERT_TRUE(IOUnit::Release(unit));
  // Everything reached the inner unit; what lies past the size is padding.
  const std::vector<u8>& stored = inner->Data();
  ASSERT_GE(stored.size(), model.size());
  EXPECT_TRUE(std::equal(model.begin(), model.end(), stored.begin()));
  EXPECT_TRUE(std::all_of(stored.begin() + static_cast<std::ptrdiff_t>(model.size()), stored.end(),
                          [](u8 b) { return b == 0; }));
  // Only an exact size forbids padding; otherwise the last block may have been written whole.
  if (c.exactSize) {
    EXPECT_EQ(stored.size(), model.size());
  }
  EXPECT_TRUE(IOUnit::Release(inner));
  // Refused reads leave error records behind; they are cleared for the next test.
  Error::SetStack(nullptr);
}

// The settings the archive library and the installer use, with small files where the
// block is the file or an archive sector.
INSTANTIATE_TEST_SUITE_P(Configurations, IOAlignUnitModelTest,
                         ::testing::Values(Configuration{"SingleUnitRead", 3000, 1, 0, 0, 1, 1, 3000, 3000},
                                           Configuration{"SingleUnitWrite", 3000, 1, 0, 0, 1, 0, 0, 3000},
                                           Configuration{"SectorRead", 512, 1, 1, 1, 1, 1, 5000, 4000},
                                           Configuration{"SectorWrite", 512, 1, 1, 1, 1, 0, 0, 4000},
                                           Configuration{"ArchiveTarget", 1048576, 4, 1, 1, 65536, 1, 0, 2000},
                                           Configuration{"RepackRetry", 131072, 1, 1, 1, 65536, 1, 300000, 3000}),
                         [](const ::testing::TestParamInfo<Configuration>& info) { return info.param.name; });

}  // namespace
