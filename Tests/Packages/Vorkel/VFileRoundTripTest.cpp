#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Packages/Vorkel/ArchiveEnumerator.h"
#include "Packages/Vorkel/VrkLookup.h"
#include "Packages/Vorkel/VrkConstants.h"
#include "Packages/Vorkel/VrkWriterTestUtil.h"

namespace {

using namespace VrkWriterTest;

std::vector<std::string> Listing(VFileArchiveHandle archive) {
  std::vector<std::string> names;
  VFileEnumerator enumerator = nullptr;
  if (!VFileOpenArchiveEnumerator(archive, nullptr, VFILE_ENUM_FILES | VFILE_ENUM_RECURSIVE, &enumerator)) {
    return {"<cannot list>"};
  }
  char name[VFILE_MAX_PATH];
  while (VFileReadArchiveEnumerator(enumerator, name, sizeof name) == VFILE_ENTRY_FILE) names.push_back(name);
  VFileCloseArchiveEnumerator(enumerator);
  return names;
}

// A name written in one spelling and replaced or deleted in another is one entry: after
// the write-back the listfile names it once, in the spelling that holds it, or not at all.
TEST(VFileRoundTrip, OtherSpellingsOfARemovedNameLeaveTheListfile) {
  const struct {
    const char* written;
    const char* changed;  // replaced, or deleted when replaced is false
    bool replaced;
    std::vector<std::string> listed;
  } cases[] = {
      {"Data\\a.txt", "DATA/A.TXT", true, {"DATA\\A.TXT", "keep"}},
      {"data\\a.txt", "Data\\A.txt", true, {"Data\\A.txt", "keep"}},
      {"Data\\a.txt", "data/a.TXT", false, {"keep"}},
      {"Data\\a.txt", "Data/a.txt", false, {"keep"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.written) + " then " + c.changed);
    RecordingIOUnit* unit = nullptr;
    VFileArchiveHandle archive = CreateInMemory(&unit);
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(WriteFile(archive, c.written, Text(5000, 1), VFILE_BLOCK_COMPRESSED));
    ASSERT_TRUE(WriteFile(archive, "keep", Text(10, 2), 0));
    if (c.replaced) {
      ASSERT_TRUE(WriteFile(archive, c.changed, Noise(3000, 3), VFILE_BLOCK_COMPRESSED | VFILE_CREATE_REPLACE));
    } else {
      ASSERT_EQ(VFileDeleteFile(archive, c.changed, 0), 1u);
    }
    ASSERT_TRUE(VFileCloseArchive(archive));

    testing::internal::CaptureStderr();
    archive = Reopen(unit, 0);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(Listing(archive), c.listed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::vector<u8> content;
    EXPECT_EQ(LoadFile(archive, c.written, &content), c.replaced);
    if (c.replaced) {
      EXPECT_EQ(content, Noise(3000, 3));
    }
    EXPECT_TRUE(VFileCloseArchive(archive));
    IOUnit::Release(unit);
  }
}

// A single unit is read through one buffer of its size; a size that no buffer can hold
// fails the open instead of stopping the program at the first read.
TEST(VFileRoundTrip, SingleUnitTooLargeToBufferIsRefused) {
  RecordingIOUnit* unit = nullptr;
  VFileArchiveHandle archive = CreateInMemory(&unit);
  ASSERT_NE(archive, nullptr);
  ASSERT_TRUE(WriteFile(archive, "whole", Text(5000), VFILE_BLOCK_COMPRESSED | VFILE_BLOCK_SINGLE_UNIT));
  ASSERT_TRUE(VFileCloseArchive(archive));
  archive = Reopen(unit, 0);
  ASSERT_NE(archive, nullptr);
  Archive* opened = ArchiveOf(archive);
  {
    MutexLock lock(&opened->mutex);
    const i32 index = Vrk::FindHashEntry(opened, "whole", true, nullptr);
    ASSERT_GE(index, 0);
    opened->records[opened->hashEntries[index].blockIndex].fileSize = 0xFFFFFFF0;
  }
  VFileFileHandle file = nullptr;
  EXPECT_EQ(VFileOpenFileEx(archive, "whole", 0, &file), 0u);
  EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_FILE_INVALID);
  if (file != nullptr) {
    u8 byte = 0;
    u32 got = 0;
    VFileReadFile(file, &byte, 1, &got);
    IOUnit::Release(file);
  }
  EXPECT_TRUE(VFileCloseArchive(archive));
  IOUnit::Release(unit);
}

}  // namespace
