/*
 * Opens, creates, views and closes archives through the public calls, then looks at the archive
 * objects behind the handles to check their state. The first tests cover the registry of open
 * archives, which orders them by priority, and the counts of handles and references that decide
 * when an archive goes away. The middle ones cover failed opens, new archives, views, folders and
 * paths, and the last ones the loading of the archive's tables. Registry, base path and error
 * state outlive a single test, so the tests close what they open and put back what they change.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "Packages/Vorkel/ArchiveManager.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VrkTables.h"
#include "Packages/Vorkel/VrkTestImage.h"
#include "Support/FifoRelease.h"
#include "Support/RecordingIOUnit.h"
#include "Support/TempDir.h"
#include "System/Error/Error.h"
#include "System/File/File.h"

namespace {

// A handle is the address of its Archive, so the tests can read its fields directly. The pointer
// may be used as long as the archive is still registered.
Archive* ArchiveOf(VFileArchiveHandle handle) { return reinterpret_cast<Archive*>(handle); }

// Gives an empty string when there is no error record or its text is null, so a test can compare
// without checking first.
std::string TopErrorText() {
  const ErrorRecord* top = Error::GetStack();
  return top != nullptr && top->text != nullptr ? top->text : "";
}

std::vector<u8> SmallImage() {
  std::vector<u8> image;
  VrkTest::PutSmallArchive(image, 0);
  return image;
}

// The archive takes its own reference to the unit, so the one from Create is released whether or
// not the open succeeded. A failed open gives null.
VFileArchiveHandle OpenImage(std::vector<u8> image, i32 priority, const char* name = "mem.vrk") {
  RecordingIOUnit* unit = RecordingIOUnit::Create(std::move(image));
  VFileArchiveHandle handle = nullptr;
  const bool opened = VFileOpenArchiveIOUnit(unit, name, priority, 0, &handle);
  IOUnit::Release(unit);
  return opened ? handle : nullptr;
}

// Null starts the walk at the first archive, and each handle leads to the next until null comes
// back. The result is the registry's order from first to last.
std::vector<VFileArchiveHandle> RegistryOrder() {
  std::vector<VFileArchiveHandle> order;
  for (VFileArchiveHandle h = VFileGetNextArchive(nullptr); h != nullptr; h = VFileGetNextArchive(h)) order.push_back(h);
  return order;
}

TEST(VFileRegistry, OrderedByPriorityThenLaterFirst) {
  VFileArchiveHandle low1 = OpenImage(SmallImage(), 0);
  VFileArchiveHandle high1 = OpenImage(SmallImage(), 5);
  VFileArchiveHandle low2 = OpenImage(SmallImage(), 0);
  VFileArchiveHandle high2 = OpenImage(SmallImage(), 5);
  VFileArchiveHandle negative = OpenImage(SmallImage(), -3);
  ASSERT_TRUE(low1 && high1 && low2 && high2 && negative);
  // Higher priority comes first, and among equals the one opened later: the two of priority 5, the
  // two of priority 0, then -3. The order in which they were opened is mixed so that neither rule
  // alone would give this result.
  EXPECT_EQ(RegistryOrder(), (std::vector<VFileArchiveHandle>{high2, high1, low2, low1, negative}));

  // After the last one, and for a handle that is not open: 0.
  EXPECT_EQ(VFileGetNextArchive(negative), nullptr);
  int local = 0;
  EXPECT_EQ(VFileGetNextArchive(reinterpret_cast<VFileArchiveHandle>(&local)), nullptr);

  for (VFileArchiveHandle h : {low1, high1, low2, high2, negative}) EXPECT_TRUE(VFileCloseArchive(h));
  EXPECT_TRUE(RegistryOrder().empty());
}

TEST(VFileHandles, UnknownHandleIsRefusedWithItsText) {
  int local = 0;
  VFileArchiveHandle bogus = reinterpret_cast<VFileArchiveHandle>(&local);
  // The outputs start with values the calls should replace, so the 0 below shows that a refused
  // call still writes its output.
  i32 priority = 99;
  EXPECT_FALSE(VFileGetArchivePriority(bogus, &priority));
  EXPECT_EQ(priority, 0);
  EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_INVALID_HANDLE);
  // The text starts with GetArchivePtr, not with the name of the function that was called.
  EXPECT_EQ(TopErrorText(), "GetArchivePtr - VFILE_ERROR_INVALID_HANDLE");
  EXPECT_EQ(Error::GetStack()->category, Error::kCategoryArchive);

  char name[8] = "junk";
  EXPECT_FALSE(VFileGetArchiveName(bogus, name, sizeof name));
  EXPECT_STREQ(name, "");
  EXPECT_EQ(VFileGetArchiveUserData(bogus), nullptr);
  bool packed = true;
  // Unlike the calls above, this one succeeds for an unknown handle and answers that there is no
  // unit.
  EXPECT_TRUE(VFileHasArchiveIOUnit(bogus, &packed));
  EXPECT_FALSE(packed);
  EXPECT_FALSE(VFileCloseArchive(bogus));
}

TEST(VFileHandles, PropertiesOfAnOpenArchive) {
  VFileArchiveHandle h = OpenImage(SmallImage(), 7, "some/archive.vrk");
  ASSERT_NE(h, nullptr);
  i32 priority = 0;
  EXPECT_TRUE(VFileGetArchivePriority(h, &priority));
  EXPECT_EQ(priority, 7);

  char name[260];
  EXPECT_TRUE(VFileGetArchiveName(h, name, sizeof name));
  EXPECT_STREQ(name, "some/archive.vrk");
  // One byte leaves room for the terminating zero alone. A name that is cut short still counts as
  // success, as with "som" in four bytes below.
  char one[1] = {'x'};
  EXPECT_TRUE(VFileGetArchiveName(h, one, sizeof one));
  EXPECT_EQ(one[0], '\0');
  char four[4];
  EXPECT_TRUE(VFileGetArchiveName(h, four, sizeof four));
  EXPECT_STREQ(four, "som");

  int marker = 0;
  EXPECT_TRUE(VFileSetArchiveUserData(h, &marker));
  EXPECT_EQ(VFileGetArchiveUserData(h), &marker);

  u32 flags = 0;
  EXPECT_TRUE(VFileGetChecksumFlags(h, &flags));
  EXPECT_EQ(flags, VFILE_CHECKSUM_CRC32);
  EXPECT_TRUE(VFileSetChecksumFlags(h, VFILE_CHECKSUM_CRC32 | VFILE_CHECKSUM_MD5));
  EXPECT_TRUE(VFileGetChecksumFlags(h, &flags));
  EXPECT_EQ(flags, VFILE_CHECKSUM_CRC32 | VFILE_CHECKSUM_MD5);

  Archive* archive = ArchiveOf(h);
  // A newly opened archive starts with one compression entry; setting a list replaces it whole and
  // keeps the given order.
  ASSERT_EQ(archive->compression.size(), 1u);
  EXPECT_EQ(archive->compression[0].methodMask, 0x02);
  const VFileCompressionEntry methods[] = {{0x10, 0}, {0x02, 1}};
  EXPECT_TRUE(VFileSetCompressionMethods(h, 2, methods));
  ASSERT_EQ(archive->compression.size(), 2u);
  EXPECT_EQ(archive->compression[1].level, 1);
  // A count of 0 with a null list is accepted and empties the list.
  EXPECT_TRUE(VFileSetCompressionMethods(h, 0, nullptr));
  EXPECT_TRUE(archive->compression.empty());
  EXPECT_EQ(archive->sectorSize, 4096u);

  bool packed = false;
  EXPECT_TRUE(VFileHasArchiveIOUnit(h, &packed));
  EXPECT_TRUE(packed);
  IOUnit* unit = nullptr;
  EXPECT_TRUE(VFileGetArchiveIOUnit(h, &unit));
  EXPECT_EQ(unit, archive->unit);
  EXPECT_TRUE(VFileFlushArchive(h));
  EXPECT_TRUE(VFileCloseArchive(h));
}

// What an open file does: it holds one archive reference of its own.
TEST(VFileHandles, ClosedArchiveLingersForItsFilesAndRefusesASecondClose) {
  RecordingIOUnit* unit = RecordingIOUnit::Create(SmallImage());
  VFileArchiveHandle h = nullptr;
  ASSERT_TRUE(VFileOpenArchiveIOUnit(unit, "mem.vrk", 0, 0, &h));
  // One reference is the test's and the other the archive's.
  EXPECT_EQ(unit->ReferenceCount(), 2);

  // Passing true adds a reference, which stands in for the one an open file would hold; the
  // Release below gives it back.
  Archive* file = ArchiveManager::Get().Validate(h, true);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(VFileCloseArchive(h));
  // Closing drops the last handle, but the remaining reference keeps the archive in the registry.
  EXPECT_EQ(RegistryOrder(), std::vector<VFileArchiveHandle>{h});
  EXPECT_EQ(file->handles.load(), 0);

  EXPECT_FALSE(VFileCloseArchive(h));
  EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_INVALID_HANDLE);
  // The refused second close must not take a reference, or the archive would be freed while the
  // file still uses it.
  EXPECT_EQ(file->references.load(), 1);

  // The last reference takes the archive out of the registry and releases its unit, which leaves
  // the test's own reference.
  EXPECT_TRUE(file->Release());
  EXPECT_TRUE(RegistryOrder().empty());
  EXPECT_EQ(unit->ReferenceCount(), 1);
  IOUnit::Release(unit);
}

bool FailingHook(Archive*) { return false; }

TEST(VFileHandles, AFailingCloseHookFailsTheCloseAndStillFreesTheArchive) {
  VFileArchiveHandle h = OpenImage(SmallImage(), 0);
  ASSERT_NE(h, nullptr);
  // The hook runs as part of the close. Its failure becomes the result of the close, but the
  // archive is still taken out of the registry.
  ArchiveOf(h)->closeHook = FailingHook;
  EXPECT_FALSE(VFileCloseArchive(h));
  EXPECT_TRUE(RegistryOrder().empty());
}

TEST(VFileOpen, NotAnArchiveLeavesNothingBehind) {
  std::vector<u8> junk(3000, 0x5A);
  RecordingIOUnit* unit = RecordingIOUnit::Create(junk);
  // Starts as a non-null value, so the null below shows that the failed open cleared it.
  VFileArchiveHandle h = reinterpret_cast<VFileArchiveHandle>(&junk);
  EXPECT_FALSE(VFileOpenArchiveIOUnit(unit, "junk.vrk", 0, 0, &h));
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_NOT_ARCHIVE);
  EXPECT_EQ(TopErrorText(), "OpenArchive - VFILE_ERROR_NOT_ARCHIVE - junk.vrk");
  EXPECT_EQ(Error::GetStack()->code, VFILE_ERROR_NOT_ARCHIVE);
  EXPECT_TRUE(RegistryOrder().empty());
  // The failed open gave back its reference to the unit, so the same unit can be used for the next
  // attempts.
  EXPECT_EQ(unit->ReferenceCount(), 1);

  // A read that fails after an HTTP failure on this thread says so.
  Error::Set(404, "download failed", Error::kCategoryHttp);
  // With an HTTP error already recorded, a failed read changes the text to name HTTP, while the
  // code stays VFILE_ERROR_NOT_ARCHIVE.
  unit->failReads = true;
  EXPECT_FALSE(VFileOpenArchiveIOUnit(unit, "remote.vrk", 0, 0, &h));
  EXPECT_EQ(TopErrorText(), "OpenArchive - HTTP error - remote.vrk");
  EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_NOT_ARCHIVE);
  // Empties the error stack, so the check further down that it is null speaks for the next open
  // alone.
  Error::SetStack(nullptr);

  // A unit whose size cannot be read fails without a code.
  unit->failReads = false;
  unit->failGetSize = true;
  // Sets the last error to 0 beforehand, so the check below can tell that the failed open set no
  // code of its own.
  VFileError::SetLast(0);
  EXPECT_FALSE(VFileOpenArchiveIOUnit(unit, "nosize.vrk", 0, 0, &h));
  EXPECT_EQ(VFileGetLastError(), 0u);
  EXPECT_EQ(Error::GetStack(), nullptr);
  EXPECT_EQ(unit->ReferenceCount(), 1);
  IOUnit::Release(unit);
}

TEST(VFileOpen, HeaderAtStartFlag) {
  std::vector<u8> image(512, 0x20);
  VrkTest::PutSmallArchive(image, 512);
  RecordingIOUnit* unit = RecordingIOUnit::Create(image);
  VFileArchiveHandle h = nullptr;
  // With the flag the header has to be at position 0, where this image has filler. Without it the
  // open searches on and finds the archive at 512.
  EXPECT_FALSE(VFileOpenArchiveIOUnit(unit, "late.vrk", 0, VFILE_OPEN_HEADER_AT_START, &h));
  ASSERT_TRUE(VFileOpenArchiveIOUnit(unit, "late.vrk", 0, 0, &h));
  EXPECT_EQ(ArchiveOf(h)->archiveStart, 512u);
  EXPECT_TRUE(VFileCloseArchive(h));
  IOUnit::Release(unit);
}

TEST(VFileCreate, EmptyArchiveWithAndWithoutUserData) {
  struct Case {
    u32 userDataSize;
    u64 start;
  };
  // The 12 bytes of the user data header and the data are rounded up to a multiple of 512 to find
  // the archive's start: 100 + 12 gives 512, 500 + 12 fits 512 exactly, and 501 + 12 = 513 moves
  // it to 1024. Without user data there is no such header and the archive starts at 0.
  for (const Case c : {Case{0, 0}, Case{100, 512}, Case{500, 512}, Case{501, 1024}}) {
    RecordingIOUnit* unit = RecordingIOUnit::Create();
    VFileArchiveHandle h = nullptr;
    ASSERT_TRUE(VFileCreateArchiveIOUnit(unit, "new.vrk", 3, c.userDataSize, &h)) << c.userDataSize;
    Archive* archive = ArchiveOf(h);
    EXPECT_EQ(archive->archiveStart, c.start) << c.userDataSize;
    EXPECT_EQ(archive->archiveEnd, c.start + 44) << c.userDataSize;
    EXPECT_EQ(archive->openFlags, VFILE_OPEN_WRITABLE);
    EXPECT_EQ(archive->header.formatVersion, 1);
    EXPECT_EQ(archive->sectorSize, 4096u);
    EXPECT_EQ(archive->hashEntries.size(), 65536u);
    EXPECT_EQ(archive->hashEntries[123].blockIndex, Vrk::kHashEntryFree);
    EXPECT_TRUE(archive->records.empty());
    EXPECT_TRUE(archive->listfileComplete);
    EXPECT_EQ(archive->listfileUsers, 1);
    EXPECT_EQ(archive->dataEnd, ~u64{0});
    if (c.userDataSize == 0) {
      // Creating an archive without user data writes nothing to the unit at first; with user data
      // the header goes out at once.
      EXPECT_TRUE(unit->Data().empty());
    } else {
      ASSERT_GE(unit->Data().size(), 12u);
      const u8* bytes = unit->Data().data();
      EXPECT_TRUE(Vrk::IsUserDataMagic(bytes));
      // After the magic come the size of the user data at byte 4 and the archive's start at byte
      // 8; the data itself begins at byte 12.
      EXPECT_EQ(Vrk::LoadU32(bytes + 4), c.userDataSize);
      EXPECT_EQ(Vrk::LoadU32(bytes + 8), c.start);
      EXPECT_EQ(archive->userDataPosition, 12u);
    }
    EXPECT_EQ(RegistryOrder(), std::vector<VFileArchiveHandle>{h});
    EXPECT_TRUE(VFileCloseArchive(h));
    IOUnit::Release(unit);
  }

  // A user data header that cannot be written discards the new archive.
  RecordingIOUnit* unit = RecordingIOUnit::Create();
  // The user data size of 10 matters here: without user data creation writes nothing, and there
  // would be no write to fail.
  unit->failWrites = true;
  VFileArchiveHandle h = nullptr;
  EXPECT_FALSE(VFileCreateArchiveIOUnit(unit, "new.vrk", 0, 10, &h));
  EXPECT_EQ(h, nullptr);
  EXPECT_TRUE(RegistryOrder().empty());
  EXPECT_EQ(unit->ReferenceCount(), 1);
  IOUnit::Release(unit);
}

TEST(VFileViews, ViewsOfPackedArchivesAndOfViews) {
  VFileArchiveHandle parent = OpenImage(SmallImage(), 0);
  ASSERT_NE(parent, nullptr);
  VFileArchiveHandle view = nullptr;
  ASSERT_TRUE(VFileOpenArchiveView(parent, "Interface/Glue", 4, &view));
  Archive* v = ArchiveOf(view);
  // The prefix is stored with backslashes and one at the end, so a name can be appended to it
  // directly.
  EXPECT_EQ(v->prefix, "Interface\\Glue\\");
  EXPECT_EQ(v->parent, parent);
  EXPECT_EQ(v->unit, ArchiveOf(parent)->unit);
  // A view shares the parent's unit and holds a reference to the parent, which adds to the
  // reference of the parent's own handle.
  EXPECT_EQ(ArchiveOf(parent)->references.load(), 2);

  VFileArchiveHandle inner = nullptr;
  ASSERT_TRUE(VFileOpenArchiveView(view, "Frames", 6, &inner));
  EXPECT_EQ(ArchiveOf(inner)->prefix, "Interface\\Glue\\Frames\\");
  // A view of a view joins both prefixes but attaches to the packed archive itself, not to the
  // view it was opened from.
  EXPECT_EQ(ArchiveOf(inner)->parent, parent);
  EXPECT_EQ(RegistryOrder(), (std::vector<VFileArchiveHandle>{inner, view, parent}));

  VFileArchiveHandle root = nullptr;
  ASSERT_TRUE(VFileOpenArchiveView(parent, "", 0, &root));
  EXPECT_EQ(ArchiveOf(root)->prefix, "");

  EXPECT_TRUE(VFileCloseArchive(inner));
  EXPECT_TRUE(VFileCloseArchive(view));
  EXPECT_TRUE(VFileCloseArchive(root));
  // Each of the three views gave back its reference when it closed, and the parent's own handle
  // remains.
  EXPECT_EQ(ArchiveOf(parent)->references.load(), 1);
  EXPECT_TRUE(VFileCloseArchive(parent));
  EXPECT_TRUE(RegistryOrder().empty());

  int local = 0;
  EXPECT_FALSE(VFileOpenArchiveView(reinterpret_cast<VFileArchiveHandle>(&local), "x", 0, &view));
  EXPECT_EQ(view, nullptr);
}

TEST(VFileFolders, FolderArchivesAndTheirViews) {
  TempDir dir;
  ASSERT_TRUE(dir.Valid());
  ASSERT_TRUE(File::CreateDirectory((dir / "Data/Sub").c_str(), true));
  VFileArchiveHandle folder = nullptr;
  ASSERT_TRUE(VFileOpenArchive((dir / "Data").c_str(), 2, 0, &folder));
  Archive* f = ArchiveOf(folder);
  std::string expected = dir / "Data\\";
  // The whole path of the folder becomes the prefix, with each '/' turned into '\', so the
  // expected text is converted the same way.
  for (char& c : expected) {
    if (c == '/') c = '\\';
  }
  EXPECT_EQ(f->prefix, expected);
  EXPECT_STREQ(f->name, "");
  bool packed = true;
  EXPECT_TRUE(VFileHasArchiveIOUnit(folder, &packed));
  EXPECT_FALSE(packed);
  // A folder has no unit to flush, and the call still succeeds.
  EXPECT_TRUE(VFileFlushArchive(folder));

  VFileArchiveHandle sub = nullptr;
  ASSERT_TRUE(VFileOpenArchiveView(folder, "Sub", 1, &sub));
  EXPECT_EQ(ArchiveOf(sub)->prefix, expected + "Sub\\");
  // A view of a folder is a folder archive with a longer prefix. It records no parent, unlike a
  // view of a packed archive.
  EXPECT_EQ(ArchiveOf(sub)->parent, nullptr);
  EXPECT_TRUE(VFileCloseArchive(sub));
  EXPECT_TRUE(VFileCloseArchive(folder));
}

// Opening a FIFO for reading waits for a writer; an archive open must not.
TEST(VFileOpen, AFifoIsNoArchive) {
  TempDir dir;
  ASSERT_TRUE(dir.Valid());
  const std::string fifo = dir / "named.vrk";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Both ways of opening are tried, for reading and with the writable flag, since either could
  // wait on a FIFO.
  for (const u32 flags : {0u, VFILE_OPEN_WRITABLE}) {
    VFileArchiveHandle h = nullptr;
    bool opened = true;
    u32 error = 0;
    EXPECT_TRUE(ReturnsWithoutWaitingOn(fifo, [&] {
      opened = VFileOpenArchive(fifo.c_str(), 0, flags, &h);
      // Read inside the callable, straight after the open, so nothing that runs later can replace
      // the code.
      error = VFileGetLastError();
    })) << "flags " << flags;
    EXPECT_FALSE(opened);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(error, VFILE_ERROR_NOT_ARCHIVE);
  }
}

TEST(VFileOpen, PathsAndTheBasePath) {
  TempDir dir;
  ASSERT_TRUE(dir.Valid());
  const std::vector<u8> image = SmallImage();
  ASSERT_TRUE(TestFiles::Write(dir / "base.vrk", std::string(image.begin(), image.end())));

  VFileArchiveHandle h = reinterpret_cast<VFileArchiveHandle>(&dir);
  const std::string missing = dir / "missing.vrk";
  EXPECT_FALSE(VFileOpenArchive(missing.c_str(), 0, 0, &h));
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(TopErrorText(), "VFileOpenArchive - VFILE_ERROR_FILE_NOT_FOUND - " + missing);

  // From here on a relative name is looked up under this folder; the archive's name and the error
  // text below carry the joined path.
  ASSERT_TRUE(VFileSetBasePath(dir.Path().c_str()));
  ASSERT_TRUE(VFileOpenArchive("base.vrk", 0, 0, &h));
  char name[260];
  EXPECT_TRUE(VFileGetArchiveName(h, name, sizeof name));
  EXPECT_EQ(std::string(name), dir / "base.vrk");
  EXPECT_TRUE(VFileCloseArchive(h));

  EXPECT_FALSE(VFileOpenArchive("nothing.vrk", 0, 0, &h));
  EXPECT_EQ(TopErrorText(), "VFileOpenArchive - VFILE_ERROR_FILE_NOT_FOUND - " + (dir / "nothing.vrk"));

  // 258 characters leave room for the separator; 259 do not, and the old path stays.
  char base[260];
  ArchiveManager::Get().GetBasePath(base, sizeof base);
  EXPECT_EQ(std::string(base), dir.Path() + "/");
  // One slash and 257 letters make 258 characters; the separator and the terminating zero bring
  // that to 260, the size of the buffer.
  const std::string fits = "/" + std::string(257, 'a');
  EXPECT_TRUE(VFileSetBasePath(fits.c_str()));
  ArchiveManager::Get().GetBasePath(base, sizeof base);
  EXPECT_EQ(std::string(base), fits + "/");
  const std::string tooLong = "/" + std::string(258, 'b');
  EXPECT_FALSE(VFileSetBasePath(tooLong.c_str()));
  EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_BAD_PATHNAME);
  EXPECT_EQ(TopErrorText(), "VFileSetBasePath - VFILE_ERROR_BAD_PATHNAME");
  ArchiveManager::Get().GetBasePath(base, sizeof base);
  EXPECT_EQ(std::string(base), fits + "/");
  // A path written with backslashes gets a backslash as its separator instead of a slash.
  EXPECT_TRUE(VFileSetBasePath("C:\\Games\\Duskhaven"));
  ArchiveManager::Get().GetBasePath(base, sizeof base);
  EXPECT_STREQ(base, "C:\\Games\\Duskhaven\\");
  // The base path belongs to the shared archive manager, so it is set back to empty for the tests
  // that follow.
  EXPECT_TRUE(VFileSetBasePath(""));
}

TEST(VrkTables, LoadsEncipheredTablesAndTheExtendedTable) {
  std::vector<u8> image(512, 0);
  VRKHeader h = VrkTest::PutArchive(image, 512, 8,
                                    {{"Data\\One.txt", {1000, 10, 10, VFILE_BLOCK_EXISTS}},
                                     {"Two.txt", {2000, 20, 30, VFILE_BLOCK_EXISTS | VFILE_BLOCK_COMPRESSED}}});
  // Extended positions: block 1 at bit 32 and up.
  const u8 extended[4] = {0, 0, 3, 0};
  // The extended table goes straight after the two block entries of 16 bytes each. It holds one
  // 16-bit value for each block, here 0 and 3.
  h.extBlockTablePos = h.blockTablePos + 2 * 16;
  VrkTest::Put(image, 512 + h.extBlockTablePos, extended, sizeof extended);
  // The header was already in the image, so it is written again to carry the new table position.
  VrkTest::PutHeader(image, 512, h);

  VFileArchiveHandle handle = OpenImage(image, 0);
  ASSERT_NE(handle, nullptr);
  Archive* archive = ArchiveOf(handle);
  EXPECT_EQ(archive->archiveEnd, 512 + h.extBlockTablePos + 4);
  // Opening reads the header but not the tables, so the test loads them itself before it looks at
  // the entries.
  archive->LoadTables();
  ASSERT_EQ(archive->hashEntries.size(), 8u);
  ASSERT_EQ(archive->records.size(), 2u);
  EXPECT_EQ(archive->records[0].dataPosition, 512u + 1000);
  // Stored positions count from the archive's start at 512. The extended value 3 supplies the bits
  // above the lower 32, so block 1 lies at 512 + 2000 + 3 * 2^32.
  EXPECT_EQ(archive->records[1].dataPosition, 512u + 2000 + (u64{3} << 32));
  EXPECT_EQ(archive->records[1].fileSize, 30u);
  EXPECT_EQ(archive->records[1].flags, VFILE_BLOCK_EXISTS | VFILE_BLOCK_COMPRESSED);
  // The table has 8 slots, so the low three bits of the hash pick the first slot to try. The name
  // is spelled in lower case with '/' here and in upper case with '\' below: hashing treats the
  // two as the same name.
  const u32 home = Vrk::HashName("data/one.txt", Vrk::kHashIndex) & 7;
  EXPECT_EQ(archive->hashEntries[home].nameA, Vrk::HashName("DATA\\ONE.TXT", Vrk::kHashNameA));
  EXPECT_EQ(archive->hashEntries[home].blockIndex, 0u);
  EXPECT_TRUE(VFileCloseArchive(handle));
}

TEST(VrkTables, UnreadableTablesLeaveAnEmptyArchive) {
  std::vector<u8> zeroHash;
  VRKHeader h = VrkTest::PutSmallArchive(zeroHash, 0);
  h.hashTableSize = 0;
  VrkTest::PutHeader(zeroHash, 0, h);

  // The first round has a header that gives the hash table a size of 0, the second a sound image
  // whose reads fail.
  for (int failure = 0; failure < 2; ++failure) {
    RecordingIOUnit* unit = RecordingIOUnit::Create(failure == 0 ? zeroHash : SmallImage());
    VFileArchiveHandle handle = nullptr;
    ASSERT_TRUE(VFileOpenArchiveIOUnit(unit, "broken.vrk", 0, 0, &handle));
    // Set after the open, which has to read the header, so the failure hits the loading of the
    // tables.
    unit->failReads = failure == 1;
    Archive* archive = ArchiveOf(handle);
    testing::internal::CaptureStderr();
    archive->LoadTables();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to read archive hash table: \"broken.vrk\"\n");
    // One free slot takes the place of the table, and the archive counts as loaded although
    // reading failed. It stays open as an archive without files and can be closed as usual.
    ASSERT_EQ(archive->hashEntries.size(), 1u);
    EXPECT_EQ(archive->hashEntries[0].blockIndex, Vrk::kHashEntryFree);
    EXPECT_TRUE(archive->records.empty());
    EXPECT_TRUE(archive->tablesLoaded);
    EXPECT_TRUE(VFileCloseArchive(handle));
    IOUnit::Release(unit);
  }
}

TEST(VrkTables, AttributesMustFitTheirFlags) {
  const u32 blocks = 3;
  struct Case {
    u32 flags;
    u32 size;
    bool accepted;
  };
  // The data has 8 bytes in front, then for each block 4 bytes under flag 1, 8 under flag 2 and 16
  // under flag 4. With 3 blocks, flags 3 need exactly 8 + 36 = 44 bytes and 45 are refused. The
  // further bit in 0x13 allows extra bytes, so 49 pass, but 43 are still too few. Seven bytes do
  // not even hold the front part.
  const Case cases[] = {
      {3, 8 + 12 * blocks, true},       {3, 8 + 12 * blocks + 1, false}, {0x13, 8 + 12 * blocks + 5, true},
      {0x13, 8 + 12 * blocks - 1, false}, {7, 8 + 28 * blocks, true},     {1, 7, false},
      {0x80, 8 + 512 * blocks + 1, false},
  };
  for (const Case& c : cases) {
    std::vector<u8> data(c.size, 0);
    if (c.size >= 8) {
      Vrk::StoreU32(data.data(), 100);
      Vrk::StoreU32(data.data() + 4, c.flags);
      // The arrays lie one after the other: three checksums from byte 8, then three 8-byte times
      // from byte 20.
      if (c.size >= 8 + 12 * blocks) {
        for (u32 i = 0; i < blocks; ++i) {
          Vrk::StoreU32(data.data() + 8 + 4 * i, 0xC0 + i);
          Vrk::StoreU64(data.data() + 8 + 4 * blocks + 8 * i, 0x1000000000ull + i);
        }
      }
    }
    std::vector<ArchiveFileRecord> records(blocks, ArchiveFileRecord{});
    EXPECT_EQ(Vrk::ApplyAttributes(data.data(), c.size, &records), c.accepted) << c.flags << " " << c.size;
    if (c.accepted && (c.flags & 3) == 3 && c.flags != 7) {
      EXPECT_EQ(records[2].crc, 0xC2u);
      EXPECT_EQ(records[1].fileTime, 0x1000000001ull);
    }
    // Refused data must leave the records as they were, so the checksum keeps its initial 0.
    if (!c.accepted) {
      EXPECT_EQ(records[0].crc, 0u);
    }
  }
}

}  // namespace
