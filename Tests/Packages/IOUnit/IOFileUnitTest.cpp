/*
 * Tests the file unit against real files in a temporary directory, then uses it as the bottom of a
 * chain with a verify and an align unit. Data goes in through unit calls and is compared both
 * through the unit and by reading the file after the release. The fixture gives each test its own
 * path, where no file exists yet. One test pushes a file layer that stays in place for the rest of
 * the process and acts only while a global flag is set.
 */
#include "Packages/IOUnit/IOFileUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Packages/IOUnit/IOAlignUnit.h"
#include "Packages/IOUnit/IOVerifyUnit.h"
#include "Support/TempDir.h"
#include "System/File/FileStack.h"

namespace {

constexpr u32 kReadExisting = File::kOpenExisting | File::kOpenNoLock | File::kOpenRead;
// Creates a missing file, which the tests rely on. Writes still go to the offset they name.
constexpr u32 kReadWriteCreate = File::kOpenAppend | File::kOpenNoLock | File::kOpenWrite | File::kOpenRead;

// A layer that refuses the file information of open files while told to.
bool gRefuseInfo = false;

// Refuses only requests that carry an open file; the others still go down to the next layer. The
// error is set before returning, as the caller sees just a false result.
bool RefusingGetFileInfo(File::FileLayer* layer, File::FileRequest* request) {
  if (gRefuseInfo && request->file != nullptr) {
    File::SetLastError(Error::kFileBadCall);
    return false;
  }
  return FileStack::SendDown(layer, request);
}

// The layer is never taken off again, so the static flag keeps a second call from stacking another
// copy.
void InstallRefusingLayer() {
  static bool installed = false;
  if (installed) return;
  File::FileLayer image{};
  // Handler slots start at 0 while the operation is indexed by its number less one.
  image.handlers[File::kOpGetFileInfo - 1] = RefusingGetFileInfo;
  FileStack::PushLayer(image);
  installed = true;
}

class IOFileUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Valid());
    path_ = dir_ / "unit.bin";
  }
  u64 Size(IOUnit* unit) {
    // Starts at the largest value, so a size that was never filled in cannot pass for a real one.
    u64 size = ~u64{0};
    EXPECT_TRUE(unit->GetSize(&size));
    return size;
  }

  TempDir dir_;
  std::string path_;
};

TEST_F(IOFileUnitTest, OpeningAMissingFileForReadingMakesNothing) {
  EXPECT_EQ(IOFileUnit::Create(nullptr, path_.c_str(), kReadExisting), nullptr);
  EXPECT_NE(File::GetLastError(), 0u);

  // Nothing of the container was taken, so the next unit still owns its block.
  IOUnitContainer container;
  container.Allocate({sizeof(IOFileUnit)});
  // The failed Create comes first on purpose: the block's ownership goes to the first unit built,
  // and the next one must still get it.
  EXPECT_EQ(IOFileUnit::Create(&container, path_.c_str(), kReadExisting), nullptr);
  IOFileUnit* unit = IOFileUnit::Create(&container, path_.c_str(), kReadWriteCreate);
  ASSERT_NE(unit, nullptr);
  EXPECT_TRUE(unit->OwnsMemory());
  EXPECT_TRUE(IOUnit::Release(unit));
}

TEST_F(IOFileUnitTest, ReadsWritesAndSizes) {
  IOFileUnit* unit = IOFileUnit::Create(nullptr, path_.c_str(), kReadWriteCreate);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->GetType(), kIOFileUnitType);
  EXPECT_NE(unit->GetFileHandle(), nullptr);
  EXPECT_EQ(Size(unit), 0u);
  ASSERT_TRUE(unit->Write("0123456789", 0, 10));
  // Leaves a hole at 10 and 11. The size becomes 12 + 2 = 14, and the hole reads back as zeros.
  ASSERT_TRUE(unit->Write("ab", 12, 2));
  EXPECT_EQ(Size(unit), 14u);

  char buffer[16] = {};
  EXPECT_TRUE(unit->Read(buffer, 2, 4, nullptr));
  EXPECT_EQ(std::string(buffer, 4), "2345");
  EXPECT_FALSE(unit->Read(buffer, 10, 8, nullptr));  // runs past the end
  u32 got = 0;
  // With bytesRead a short read succeeds: 8 bytes at 10 would end at 18, so only 14 - 10 = 4
  // arrive. At offset 14 nothing is left, and the same kind of read fails.
  EXPECT_TRUE(unit->Read(buffer, 10, 8, &got));
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(buffer, 4), std::string("\0\0ab", 4));
  EXPECT_FALSE(unit->Read(buffer, 14, 8, &got));  // nothing left
  EXPECT_EQ(got, 0u);

  // The size follows a cut and an extension at once.
  ASSERT_TRUE(unit->SetSize(5));
  EXPECT_EQ(Size(unit), 5u);
  EXPECT_FALSE(unit->Read(buffer, 4, 2, nullptr));
  // Growing again must bring zeros, not the "567" that the cut removed.
  ASSERT_TRUE(unit->SetSize(8));
  EXPECT_EQ(Size(unit), 8u);
  EXPECT_TRUE(unit->Flush());
  EXPECT_TRUE(IOUnit::Release(unit));
  EXPECT_EQ(TestFiles::Read(path_), std::string("01234\0\0\0", 8));
}

TEST_F(IOFileUnitTest, GetSizeFailsWhenTheFileInformationCannotBeRead) {
  InstallRefusingLayer();
  IOFileUnit* unit = IOFileUnit::Create(nullptr, path_.c_str(), kReadWriteCreate);
  ASSERT_NE(unit, nullptr);
  ASSERT_TRUE(unit->Write("abc", 0, 3));
  gRefuseInfo = true;
  // A recognisable value, to show that a failed GetSize leaves the caller's variable alone.
  u64 size = 77;
  EXPECT_FALSE(unit->GetSize(&size));
  EXPECT_EQ(size, 77u);
  // So a unit that needs the size is not built on a wrong one.
  IOUnit::AddRef(unit);
  // A failing Create releases the inner unit it was given. The reference added above keeps unit
  // alive for the checks that follow.
  EXPECT_EQ(IOVerifyUnit::Create(nullptr, 0, 512, unit), nullptr);
  gRefuseInfo = false;
  EXPECT_EQ(Size(unit), 3u);
  EXPECT_TRUE(IOUnit::Release(unit));
}

// The installer's archive-target chain: four 1 MiB lines over a verify unit.
TEST_F(IOFileUnitTest, TheArchiveTargetChainWritesAndVerifiesAFile) {
  IOUnitContainer container;
  // The sizes are listed in the order in which the units are built, bottom first.
  container.Allocate({sizeof(IOFileUnit), sizeof(IOVerifyUnit), sizeof(IOAlignUnit)});
  IOUnit* unit = IOFileUnit::Create(&container, path_.c_str(), kReadWriteCreate);
  IOVerifyUnit* verify = IOVerifyUnit::Create(&container, 0, 1048576, unit);
  IOAlignUnit* top = IOAlignUnit::Create(&container, 0, 1048576, 4, 1, 1, 65536, 1, verify);
  ASSERT_NE(top, nullptr);

  std::string expected;
  // The piece size does not divide a line, so appends straddle line borders: the fourth runs from
  // 900021 to 1200028, across 1048576. Twelve pieces make 3600084 bytes, which ends inside the
  // fourth line.
  std::vector<u8> piece(300007);
  for (u32 round = 0; round < 12; ++round) {
    // The round shifts the contents, so a piece written in the wrong place shows up in the final
    // comparison.
    for (u32 i = 0; i < piece.size(); ++i) piece[i] = static_cast<u8>(i * 7 + round);
    ASSERT_TRUE(IOUnit::Append(top, piece.data(), static_cast<u32>(piece.size())));
    expected.append(piece.begin(), piece.end());
  }
  EXPECT_TRUE(top->Flush());
  EXPECT_TRUE(IOUnit::Release(top));
  // Compared after the release, when the chain has closed the file and can hold nothing back.
  EXPECT_EQ(TestFiles::Read(path_), expected);
}

}  // namespace
