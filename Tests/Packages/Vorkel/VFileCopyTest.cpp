/*
 * Tests copying a file from one archive to another, with both archives held in memory units so
 * that records and stored bytes can be compared directly. A source image is opened, an empty
 * destination is created, and VFileCopyFile runs between the two handles. The results are then
 * looked at on three levels: the block record, the raw bytes it points to and the decoded content.
 * Closing the destination yields the finished image, which goes to a separate Python checker and
 * in some tests is opened again. The source unit can also be told to fail its reads, which drives
 * the error cases.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Packages/Vorkel/ArchiveEnumerator.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VFileCopy.h"
#include "Packages/Vorkel/VFileWrite.h"
#include "Packages/Vorkel/VrkLookup.h"
#include "Support/RecordingIOUnit.h"
#include "Support/TempDir.h"
#include "System/Error/Error.h"

namespace {

const std::string kFixtures = QUORVANE_FIXTURES "/vrk/";

// A missing or empty fixture fails the test here with its name, but the expectation is not fatal,
// so the empty vector is still returned.
std::vector<u8> FixtureBytes(const char* name) {
  const std::string bytes = TestFiles::Read(kFixtures + name);
  EXPECT_FALSE(bytes.empty()) << name;
  return std::vector<u8>(bytes.begin(), bytes.end());
}

// An archive over a memory unit that the test keeps a reference to.
struct MemoryArchive {
  // This reference outlives the archive handle. Close depends on that to read the unit after the
  // archive has been closed, and gives the reference up itself.
  RecordingIOUnit* unit = nullptr;
  VFileArchiveHandle handle = nullptr;

  static MemoryArchive Open(std::vector<u8> image) {
    MemoryArchive archive{RecordingIOUnit::Create(std::move(image)), nullptr};
    EXPECT_TRUE(VFileOpenArchiveIOUnit(archive.unit, "source.vrk", 0, 0, &archive.handle));
    return archive;
  }
  static MemoryArchive Create() {
    MemoryArchive archive{RecordingIOUnit::Create(), nullptr};
    EXPECT_TRUE(VFileCreateArchiveIOUnit(archive.unit, "destination.vrk", 0, 0, &archive.handle));
    return archive;
  }
  // Closes the handle (a changed archive is written back) and keeps the bytes.
  std::vector<u8> Close() {
    EXPECT_TRUE(VFileCloseArchive(handle));
    handle = nullptr;
    // Copied after the close, so that whatever the archive wrote back is included, and before the
    // release, after which the unit must not be touched.
    std::vector<u8> bytes = unit->Data();
    IOUnit::Release(unit);
    unit = nullptr;
    return bytes;
  }
};

// Gives false for a name that is found anywhere but in a packed archive. The lookup hands over a
// reference to the archive, which is released below, so the record is copied out while the archive
// is still held and its mutex locked.
bool RecordOf(VFileArchiveHandle handle, const char* name, ArchiveFileRecord* out) {
  Archive* archive = nullptr;
  u32 blockIndex = 0;
  const u32 found = Vrk::FindFile(handle, name, 0, nullptr, &archive, &blockIndex, nullptr, nullptr);
  if (found != VFILE_FOUND_IN_ARCHIVE || archive == nullptr) return false;
  {
    MutexLock lock(&archive->mutex);
    *out = archive->records[blockIndex];
  }
  archive->Release();
  return true;
}

// The record's position is taken as an offset from the first byte of the unit. A range that runs
// past the end gives an empty vector instead of iterators outside the data: position 32 with 10
// stored bytes does not fit in a unit of 40.
std::vector<u8> StoredBytes(RecordingIOUnit* unit, const ArchiveFileRecord& record) {
  const std::vector<u8>& data = unit->Data();
  if (record.dataPosition + record.storedSize > data.size()) return {};
  return std::vector<u8>(data.begin() + record.dataPosition, data.begin() + record.dataPosition + record.storedSize);
}

// A failed load becomes a marker text, so a caller can compare results without a separate status.
// The string is built with its size because binary content may hold zero bytes.
std::string Content(VFileArchiveHandle archive, const char* name) {
  void* buffer = nullptr;
  u32 size = 0;
  if (!VFileLoadFile(archive, name, &buffer, &size, 0, 0)) return "<unreadable>";
  std::string content(static_cast<const char*>(buffer), size);
  std::free(buffer);
  return content;
}

// Only an open result of 1, a file out of a packed archive, goes on to the copy. The file is
// released whether or not the copy succeeds.
bool Copy(VFileArchiveHandle source, const char* name, VFileArchiveHandle destination, u32 createFlags) {
  VFileFileHandle file = nullptr;
  if (VFileOpenFileEx(source, name, 0, &file) != 1) return false;
  const bool copied = VFileCopyFile(file, destination, name, createFlags);
  IOUnit::Release(file);
  return copied;
}

// The independent checker's verdict on a written archive: "OK" or its violations.
std::string Checked(const std::vector<u8>& image) {
  TempDir dir;
  const std::string path = dir / "written.vrk";
  EXPECT_TRUE(TestFiles::Write(path, std::string(image.begin(), image.end())));
  const std::string report = dir / "report.txt";
  // Standard error goes into the same report, so a Python failure shows up in the compared text
  // instead of passing unnoticed.
  const std::string command = "python3 '" QUORVANE_SOURCE_DIR "/Tools/vrk_reference/check.py' '" + path + "' > '" +
                              report + "' 2>&1";
  // The exit status is not used; the verdict is the report's text alone.
  std::system(command.c_str());
  // The line ends are taken off so that a report of "OK" and a newline equals "OK".
  std::string text = TestFiles::Read(report);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// An empty stack and a record without text both give an empty string, since a std::string must not
// be built from a null pointer.
std::string TopErrorText() {
  const ErrorRecord* top = Error::GetStack();
  return top != nullptr && top->text != nullptr ? top->text : "";
}

const char* const kSectoredNames[] = {"methods/zlib.txt", "methods/bzip2.txt", "methods/sparse.bin",
                                      "methods/sparse_zlib.bin", "methods/mixed.bin"};

// Equal records and equal stored bytes show that the blocks were carried over as they are. The
// data position is not compared, because the destination lays out its own blocks.
TEST(VFileCopy, FastCopyKeepsTheStoredBytes) {
  MemoryArchive source = MemoryArchive::Open(FixtureBytes("sector_methods.vrk"));
  MemoryArchive destination = MemoryArchive::Create();
  std::vector<std::string> contents;
  for (const char* name : kSectoredNames) {
    SCOPED_TRACE(name);
    // Kept in the order of kSectoredNames, because the loop after reopening pairs the two by
    // index.
    contents.push_back(Content(source.handle, name));
    // No create flags: a copy that went through the encoder would come out raw.
    ASSERT_TRUE(Copy(source.handle, name, destination.handle, 0));
    ArchiveFileRecord from{};
    ArchiveFileRecord to{};
    ASSERT_TRUE(RecordOf(source.handle, name, &from));
    ASSERT_TRUE(RecordOf(destination.handle, name, &to));
    EXPECT_EQ(to.flags, from.flags);
    EXPECT_EQ(to.fileSize, from.fileSize);
    EXPECT_EQ(to.storedSize, from.storedSize);
    EXPECT_EQ(to.crc, from.crc);
    EXPECT_EQ(std::memcmp(to.md5, from.md5, 16), 0);
    EXPECT_EQ(to.fileTime, from.fileTime);
    EXPECT_EQ(to.recordFlag, from.recordFlag);
    EXPECT_EQ(StoredBytes(destination.unit, to), StoredBytes(source.unit, from));
    EXPECT_EQ(Content(destination.handle, name), contents.back());
  }
  u32 flags = 0;
  EXPECT_TRUE(VFileGetChecksumFlags(destination.handle, &flags));
  EXPECT_EQ(flags, VFILE_CHECKSUM_CRC32);

  const std::vector<u8> written = destination.Close();
  source.Close();
  EXPECT_EQ(Checked(written), "OK");
  // Reading from the written image tests the tables as they were saved, not the records the
  // destination held in memory.
  MemoryArchive reopened = MemoryArchive::Open(written);
  for (size_t i = 0; i < std::size(kSectoredNames); ++i) {
    EXPECT_EQ(Content(reopened.handle, kSectoredNames[i]), contents[i]) << kSectoredNames[i];
  }
  reopened.Close();
}

// An enciphered file's key depends on its position, and another sector size would misread
// the offset table: both are decoded and encoded again as the create flags say.
TEST(VFileCopy, EncipheredOrOtherSectorSizeIsCopiedDecoded) {
  struct Case {
    const char* fixture;
    const char* name;
  };
  const Case cases[] = {
      {"junk_before_header.vrk", "crypt/Adjusted.bin"},
      {"small_sectors.vrk", "sectors/exact.txt"},
      {"enciphered.vrk", "crypt/adjusted.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryArchive source = MemoryArchive::Open(FixtureBytes(c.fixture));
    MemoryArchive destination = MemoryArchive::Create();
    const std::string content = Content(source.handle, c.name);
    // Without this stop, a source and a copy that both fail to load would compare as equal.
    ASSERT_NE(content, "<unreadable>");
    ASSERT_TRUE(Copy(source.handle, c.name, destination.handle, 0));
    ArchiveFileRecord to{};
    ASSERT_TRUE(RecordOf(destination.handle, c.name, &to));
    // Create flags of 0 ask for neither cipher nor compression, so the stored bytes must be the
    // content itself, with the same length.
    EXPECT_EQ(to.flags & (Vrk::kBlockCipherMask | VFILE_BLOCK_COMPRESSED), 0u);
    EXPECT_EQ(to.storedSize, content.size());
    const std::vector<u8> stored = StoredBytes(destination.unit, to);
    EXPECT_EQ(std::string(stored.begin(), stored.end()), content);

    // With compression asked for, the copy is compressed with the destination's methods.
    ASSERT_TRUE(Copy(source.handle, c.name, destination.handle, VFILE_CREATE_REPLACE | VFILE_BLOCK_COMPRESSED));
    // The name already existed, so the second copy needed VFILE_CREATE_REPLACE, and the record
    // fetched for the first copy no longer describes it.
    ASSERT_TRUE(RecordOf(destination.handle, c.name, &to));
    EXPECT_EQ(to.flags & Vrk::kBlockCipherMask, 0u);
    EXPECT_NE(to.flags & VFILE_BLOCK_COMPRESSED, 0u);
    EXPECT_EQ(Content(destination.handle, c.name), content);

    const std::vector<u8> written = destination.Close();
    source.Close();
    EXPECT_EQ(Checked(written), "OK");
  }
}

// A copy whose source cannot be read leaves no entry, and the fast copy gives the
// destination its checksum flags back.
TEST(VFileCopy, FailedCopyLeavesNothingBehind) {
  struct Case {
    const char* fixture;
    const char* name;
    // The expected text on top of the error stack; its prefix tells which of the two copy paths
    // ran.
    const char* error;
  };
  const Case cases[] = {
      {"sector_methods.vrk", "methods/mixed.bin", "InternalCopyFileFast - VFILE_ERROR_COPY_READ_FAILED"},
      {"junk_before_header.vrk", "crypt/Adjusted.bin", "InternalCopyFileSlow - VFILE_ERROR_COPY_READ_FAILED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryArchive source = MemoryArchive::Open(FixtureBytes(c.fixture));
    MemoryArchive destination = MemoryArchive::Create();
    // Differs from the plain CRC32 that the first test reads from its destination, so a copy that
    // left that value behind would be noticed.
    ASSERT_TRUE(VFileSetChecksumFlags(destination.handle, VFILE_CHECKSUM_CRC32 | VFILE_CHECKSUM_MD5));
    VFileFileHandle file = nullptr;
    ASSERT_EQ(VFileOpenFileEx(source.handle, c.name, 0, &file), 1u);
    // Set only after the file is open, so that the failure falls in the copy and not in the open.
    source.unit->failReads = true;
    EXPECT_FALSE(VFileCopyFile(file, destination.handle, c.name, VFILE_BLOCK_COMPRESSED));
    EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_COPY_READ_FAILED);
    EXPECT_EQ(TopErrorText(), c.error);
    IOUnit::Release(file);
    source.unit->failReads = false;

    EXPECT_EQ(VFileFindFile(destination.handle, c.name, 0, nullptr), VFILE_FOUND_NONE);
    u32 flags = 0;
    EXPECT_TRUE(VFileGetChecksumFlags(destination.handle, &flags));
    EXPECT_EQ(flags, VFILE_CHECKSUM_CRC32 | VFILE_CHECKSUM_MD5);

    // The written archive neither holds nor lists the name.
    const std::vector<u8> written = destination.Close();
    source.Close();
    EXPECT_EQ(Checked(written), "OK");
    MemoryArchive reopened = MemoryArchive::Open(written);
    VFileEnumerator enumerator = nullptr;
    // The copied names lie below a folder, so the enumeration has to be recursive to catch a
    // leftover entry. The very first read must then report the end.
    ASSERT_TRUE(VFileOpenArchiveEnumerator(reopened.handle, nullptr, VFILE_ENUM_RECURSIVE | VFILE_ENUM_FILES,
                                           &enumerator));
    char entry[VFILE_MAX_PATH];
    EXPECT_EQ(VFileReadArchiveEnumerator(enumerator, entry, sizeof entry), VFILE_ENTRY_END);
    VFileCloseArchiveEnumerator(enumerator);
    reopened.Close();
  }
}

}  // namespace
