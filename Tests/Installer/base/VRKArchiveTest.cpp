/*
 * Checks the wrappers for archives, the files in them and their listings against real archives in
 * a temporary folder. MakeArchive writes a packed archive and closes it; the tests then open it,
 * or a plain folder, through VRKArchive and hand its handle to VRKFile or VRKEnumerator. Files
 * opened without a handle are looked up in the archives open at that moment, so which archives a
 * test has open is part of its setup. Failures are compared by their whole message: where no
 * message table is loaded, a text appears as its key in angle brackets with the arguments filled
 * in.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VFileWrite.h"
#include "Packages/Vorkel/VrkWriterTestUtil.h"
#include "Support/LocalizedStringsScope.h"
#include "Support/TempDir.h"
#include "System/Error/Error.h"
#include "base/VRKArchive.h"
#include "base/VRKEnumerator.h"
#include "base/VRKFile.h"

namespace {

enum class Kind { kCompressed, kStored, kDeleteMarker };

// The kind defaults to compressed, so a plain {name, content} pair is enough. The content of a
// delete marker is ignored.
struct Entry {
  const char* name;
  std::string content;
  Kind kind = Kind::kCompressed;
};

// A packed archive on disk, written by the library's own writer and closed again.
std::string MakeArchive(const TempDir& dir, const char* fileName, const std::vector<Entry>& entries) {
  // The checks in here are EXPECT, not ASSERT: a failing ASSERT returns without a value, which a
  // function returning the path cannot do.
  const std::string path = dir / fileName;
  VFileArchiveHandle archive = VrkWriterTest::CreateOnDisk(path);
  EXPECT_NE(archive, nullptr) << path;
  for (const Entry& entry : entries) {
    if (entry.kind == Kind::kDeleteMarker) {
      EXPECT_TRUE(VFileCreateDeleteMarker(archive, entry.name)) << entry.name;
    } else {
      const std::vector<u8> bytes(entry.content.begin(), entry.content.end());
      // Without the compression flag the content stands in the archive byte for byte, which
      // ReadFailures relies on to find and damage it.
      const u32 flags = entry.kind == Kind::kCompressed ? VFILE_BLOCK_COMPRESSED : 0;
      EXPECT_TRUE(VrkWriterTest::WriteFile(archive, entry.name, bytes, flags)) << entry.name;
    }
  }
  EXPECT_TRUE(VFileCloseArchive(archive));
  return path;
}

// Takes the length from the buffer, so zero bytes in the content would not cut the text short.
std::string Text(const ByteBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Size());
}

// Failures come back as marker texts, so a comparison with the expected content fails visibly
// instead of the test going on with half a result.
std::string ReadWhole(VRKFile& file) {
  u32 size = 0;
  if (file.GetFileSize(&size).IsError()) return "<no size>";
  std::string text(size, '\0');
  if (file.Read(0, size, text.data()).IsError()) return "<unreadable>";
  return text;
}

TEST(VRKFile, NameInTwoArchivesOpensFromTheHigherPriority) {
  TempDir dir;
  const std::string highPath = MakeArchive(dir, "high.vrk", {{"Data\\shared.txt", "from high"}});
  const std::string lowPath =
      MakeArchive(dir, "low.vrk", {{"Data\\shared.txt", "from low"}, {"Data\\low-only.txt", "low only"}});
  // The lower priority is opened later, so that only priority can put the other first.
  VRKArchive high, low;
  ASSERT_FALSE(high.Open(highPath.c_str(), 2000).IsError());
  ASSERT_FALSE(low.Open(lowPath.c_str(), 1000).IsError());

  VRKFile file;
  // Opened by name alone, so the open archives are searched by priority: 2000 comes before 1000.
  ASSERT_FALSE(file.Open("Data\\shared.txt").IsError());
  EXPECT_EQ(ReadWhole(file), "from high");
  EXPECT_STREQ(file.GetName(), "Data\\shared.txt");
  // The file does not tell which archive it was found in; a lookup without a handle is reported as
  // any archive.
  EXPECT_EQ(file.GetArchiveName(), "<any>");

  // A read past the end names the archive as it was asked for.
  char byte = 0;
  // "from high" has 9 bytes, at offsets 0 to 8, so one byte at offset 9 is already past the end.
  const Result pastEnd = file.Read(9, 1, &byte);
  EXPECT_EQ(pastEnd.severity, Result::ERROR);
  // The file name is shown with forward slashes, although it was asked for with backslashes and
  // GetName returns it that way.
  EXPECT_EQ(pastEnd.message, "<MediaError" + std::to_string(File::GetLastError()) +
                                 "ReadingData/shared.txtin<any>onDisk<unknown>> <ContactTechSupport> (VRKFile::Read)");

  // The file is still open from above. A failed Open does not keep the earlier one: afterwards
  // nothing is open.
  const Result missing = file.Open("Data\\missing.txt");
  EXPECT_EQ(missing.message,
            "<Error2OpeningData/missing.txtInArchive<any>> <ContactTechSupport> (VRKFile::OpenFromArchive)");
  EXPECT_FALSE(file.IsOpen());

  // With a handle, priority plays no part: the copy in the lower archive is read, and the archive
  // name is now its path.
  ASSERT_FALSE(file.OpenFromArchive("Data\\shared.txt", low.GetHandle()).IsError());
  EXPECT_EQ(ReadWhole(file), "from low");
  EXPECT_EQ(file.GetArchiveName(), lowPath);
  ByteBuffer buffer;
  // Without a handle ReadFile searches the open archives too, and falls through to the lower one
  // for a name that the higher one lacks.
  EXPECT_FALSE(VRKFile::ReadFile("Data\\low-only.txt", buffer).IsError());
  EXPECT_EQ(Text(buffer), "low only");
}

TEST(VRKFile, ReadFileAndReadsOfNothing) {
  TempDir dir;
  const std::string path = MakeArchive(
      dir, "a.vrk", {{"empty.bin", ""}, {"ten.bin", "0123456789"}, {"stored.bin", "0123456789", Kind::kStored}});
  ASSERT_TRUE(TestFiles::MakeDirectories(dir / "Folder"));
  ASSERT_TRUE(TestFiles::Write(dir / "Folder/empty.bin", ""));
  ASSERT_TRUE(TestFiles::Write(dir / "Folder/loose.bin", "0123456789"));
  VRKArchive packed, folder;
  ASSERT_FALSE(packed.Open(path.c_str(), 0).IsError());
  ASSERT_FALSE(folder.Open((dir / "Folder").c_str(), 0).IsError());

  for (VFileArchiveHandle archive : {packed.GetHandle(), folder.GetHandle()}) {
    // Starts with five bytes, so that a size of 0 afterwards shows that reading an empty file
    // really resized the buffer.
    ByteBuffer buffer(5);
    const Result empty = VRKFile::ReadFile("empty.bin", archive, buffer);
    EXPECT_EQ(empty.severity, Result::SUCCESS);
    EXPECT_EQ(buffer.Size(), 0u);
  }

  struct Case {
    VFileArchiveHandle archive;
    const char* name;
  };
  for (const Case& c : {Case{packed.GetHandle(), "ten.bin"}, Case{packed.GetHandle(), "stored.bin"},
                        Case{folder.GetHandle(), "loose.bin"}}) {
    VRKFile file;
    ASSERT_FALSE(file.OpenFromArchive(c.name, c.archive).IsError());
    char sink = 'x';
    // The start, the middle, the end and one past the end of ten bytes. A read of no bytes
    // succeeds at each of them, even at 11, and must not touch the destination.
    for (u32 offset : {0u, 4u, 10u, 11u}) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << offset);
      EXPECT_EQ(file.Read(offset, 0, &sink).severity, Result::SUCCESS);
    }
    EXPECT_EQ(sink, 'x');
    ByteBuffer buffer;
    EXPECT_FALSE(VRKFile::ReadFile(c.name, c.archive, buffer).IsError());
    EXPECT_EQ(Text(buffer), "0123456789");
  }

  ByteBuffer buffer(3);
  // The open fails before the buffer is resized, so its three bytes stay. Compare ReadFailures,
  // where a failed read empties it.
  const Result missing = VRKFile::ReadFile("nine.bin", packed.GetHandle(), buffer);
  EXPECT_EQ(missing.message,
            "<Error2Openingnine.binInArchive" + path + "> <ContactTechSupport> (VRKFile::OpenFromArchive)");
  EXPECT_EQ(buffer.Size(), 3u) << "a file that cannot be opened leaves the buffer alone";
}

TEST(VRKFile, ReadFailures) {
  TempDir dir;
  const std::string stored = "stored as it is, checked by its CRC";
  const std::string path = MakeArchive(dir, "a.vrk", {{"Sub\\ten.bin", "0123456789"}});
  const std::string rawPath = MakeArchive(dir, "raw.vrk", {{"Sub\\stored.bin", stored, Kind::kStored}});
  // One byte of the stored content changed on disk.
  std::string image = TestFiles::Read(rawPath);
  // Finds the content in the raw archive image, which works because this entry is stored
  // uncompressed.
  const size_t at = image.find(stored);
  ASSERT_NE(at, std::string::npos);
  // Turns the 'r' of "stored" into 'R'. The length and everything else in the archive stay the
  // same, so opening the archive and the file still works and the damage shows when the content is
  // read.
  image[at + 3] ^= 0x20;
  ASSERT_TRUE(TestFiles::Write(rawPath, image));

  ASSERT_TRUE(TestFiles::MakeDirectories(dir / "Folder"));
  ASSERT_TRUE(TestFiles::Write(dir / "Folder/loose.bin", "abcde"));

  VRKArchive archive, damaged, folder;
  ASSERT_FALSE(archive.Open(path.c_str(), 0).IsError());
  ASSERT_FALSE(damaged.Open(rawPath.c_str(), 0).IsError());
  ASSERT_FALSE(folder.Open((dir / "Folder").c_str(), 0).IsError());
  VRKFile file;
  ASSERT_FALSE(file.OpenFromArchive("Sub\\ten.bin", archive.GetHandle()).IsError());
  char bytes[11];
  // One byte more than the file holds. The array has room for 11, so the failure is about the file
  // and not the destination.
  const Result pastEnd = file.Read(0, 11, bytes);
  EXPECT_EQ(pastEnd.severity, Result::ERROR);
  EXPECT_EQ(pastEnd.message, "<MediaError" + std::to_string(File::GetLastError()) + "ReadingSub/ten.binin" + path +
                                 "onDisk/> <ContactTechSupport> (VRKFile::Read)");

  // The number is the file layer's last error: a loose file read past its end sets 7.
  ASSERT_FALSE(file.OpenFromArchive("loose.bin", folder.GetHandle()).IsError());
  // Cleared first, so that the 7 in the message must come from this read and not from an earlier
  // failure.
  File::SetLastError(0);
  // Offset 4 plus 2 bytes is 6, one past the five bytes of the file. A folder archive has no name,
  // hence nothing between "in" and "onDisk".
  EXPECT_EQ(file.Read(4, 2, bytes).message,
            "<MediaError7Readingloose.bininonDisk<unknown>> <ContactTechSupport> (VRKFile::Read)");

  // A read that fails empties the buffer rather than handing out a damaged file.
  ByteBuffer buffer(4);
  // By the time the read fails the file was already opened and sized, so the four old bytes are
  // gone as well and the caller gets an empty buffer.
  const Result result = VRKFile::ReadFile("Sub\\stored.bin", damaged.GetHandle(), buffer);
  EXPECT_EQ(result.severity, Result::ERROR);
  EXPECT_EQ(result.message, "<MediaError" + std::to_string(File::GetLastError()) + "ReadingSub/stored.binin" + rawPath +
                                "onDisk/> <ContactTechSupport> (VRKFile::Read)");
  EXPECT_EQ(buffer.Size(), 0u);
}

TEST(VRKFile, FolderArchiveFilesHaveNoCrcAndSizesFrom4GiBFail) {
  TempDir dir;
  ASSERT_TRUE(TestFiles::MakeDirectories(dir / "Folder/Sub"));
  ASSERT_TRUE(TestFiles::Write(dir / "Folder/Sub/loose.txt", "loose"));
  // Sparse: takes no room on the disk.
  ASSERT_TRUE(TestFiles::Write(dir / "Folder/huge.bin", ""));
  // The low 32 bits of this size are 1, so code that dropped the high part would report a file of
  // one byte.
  std::filesystem::resize_file(dir / "Folder/huge.bin", (u64{1} << 32) + 1);
  ASSERT_TRUE(TestFiles::Write(dir / "Folder/edge.bin", ""));
  // The exact limit: the low 32 bits are 0, and a dropped high part would make the file look
  // empty.
  std::filesystem::resize_file(dir / "Folder/edge.bin", u64{1} << 32);

  const std::string packedPath = MakeArchive(dir, "p.vrk", {{"packed.txt", "packed content"}});
  VRKArchive folder, packed;
  ASSERT_FALSE(folder.Open((dir / "Folder").c_str(), 0).IsError());
  ASSERT_FALSE(packed.Open(packedPath.c_str(), 0).IsError());

  VRKFile file;
  ASSERT_FALSE(file.OpenFromArchive("packed.txt", packed.GetHandle()).IsError());
  // The CRC is that of the 14 unpacked bytes, even though the entry is compressed in the archive.
  EXPECT_EQ(file.GetFileCRC(), crc32(0, reinterpret_cast<const Bytef*>("packed content"), 14));
  ASSERT_FALSE(file.OpenFromArchive("Sub\\loose.txt", folder.GetHandle()).IsError());
  EXPECT_EQ(ReadWhole(file), "loose");
  // Files in a folder archive report 0, so a caller cannot take 0 for the checksum of the content.
  EXPECT_EQ(file.GetFileCRC(), 0u);

  for (const char* name : {"huge.bin", "edge.bin"}) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(file.OpenFromArchive(name, folder.GetHandle()).IsError());
    // An arbitrary start value: a failed GetFileSize must leave the caller's variable as it was.
    u32 size = 77;
    const Result result = file.GetFileSize(&size);
    EXPECT_EQ(result.severity, Result::ERROR);
    EXPECT_EQ(result.message, std::string("<File") + name + "IsOver4GB> (VRKFile::GetCompressedFileSize)");
    EXPECT_EQ(size, 77u);

    ByteBuffer buffer(3);
    // ReadFile passes on the size error unchanged and before it resizes the buffer, so the three
    // bytes survive.
    EXPECT_EQ(VRKFile::ReadFile(name, folder.GetHandle(), buffer).message, result.message);
    EXPECT_EQ(buffer.Size(), 3u);
  }
}

TEST(VRKArchive, OpenCloseAndTheirFailures) {
  TempDir dir;
  const std::string first = MakeArchive(dir, "first.vrk", {{"a.txt", "a"}});
  const std::string second = MakeArchive(dir, "second.vrk", {{"b.txt", "b"}});
  ASSERT_TRUE(TestFiles::Write(dir / "plain.txt", std::string(2048, 'p')));

  VRKArchive archive;
  // Closing an archive that was never opened counts as success, so callers may close without
  // asking first.
  EXPECT_EQ(archive.Close().severity, Result::SUCCESS);
  EXPECT_EQ(archive.GetName(), "<any>");

  struct Case {
    std::string path;
    std::string message;
  };
  // The number tells the two failures apart: 2 for a path that does not exist, 108 for a file that
  // is there but is no archive.
  const Case failures[] = {
      {dir / "missing.vrk", "<Error2Opening" + (dir / "missing.vrk") + "> <ContactTechSupport> (VRKArchive::Open)"},
      {dir / "plain.txt", "<Error108Opening" + (dir / "plain.txt") + "> <ContactTechSupport> (VRKArchive::Open)"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.path);
    const Result result = archive.Open(c.path.c_str(), 0);
    EXPECT_EQ(result.severity, Result::ERROR);
    EXPECT_EQ(result.message, c.message);
    EXPECT_FALSE(archive.IsOpen());
  }

  ASSERT_FALSE(archive.Open(first.c_str(), 0).IsError());
  EXPECT_EQ(archive.GetName(), first);
  // An open wrapper refuses a second archive rather than swapping it in, since that would drop the
  // handle of the first. The message names both, the new one first.
  const Result again = archive.Open(second.c_str(), 0);
  EXPECT_EQ(again.message, "<File" + second + "AlreadyOpenedAs" + first + "> <ContactTechSupport> (VRKArchive::Open)");
  EXPECT_EQ(archive.GetName(), first) << "the open archive stays";

  EXPECT_EQ(archive.Close().severity, Result::SUCCESS);
  EXPECT_FALSE(archive.IsOpen());
  EXPECT_EQ(archive.Close().severity, Result::SUCCESS);

  // A handle that someone else closed already: the library refuses it, and the wrapper
  // forgets it anyway. The open file keeps the archive alive, so it still has its name.
  ASSERT_FALSE(archive.Open(first.c_str(), 0).IsError());
  VRKFile file;
  ASSERT_FALSE(file.OpenFromArchive("a.txt", archive.GetHandle()).IsError());
  // Closes the handle behind the wrapper's back; the wrapper still believes that it is open.
  ASSERT_TRUE(VFileCloseArchive(archive.GetHandle()));
  const Result closed = archive.Close();
  EXPECT_EQ(closed.severity, Result::ERROR);
  EXPECT_EQ(closed.message, "<Error6Closing" + first + "> <ContactTechSupport> (VRKArchive::Close/VFileCloseArchive)");
  EXPECT_FALSE(archive.IsOpen());
}

TEST(VRKArchive, MessagesGoThroughTheMessageTable) {
  // The keys are written without angle brackets, and their %d and %s are filled in the translated
  // text. The place in parentheses at the end of the message does not come from the table.
  LocalizedStringsScope table(
      {{"Error%dOpening%s", "Error %d while opening \"%s\"."}, {"ContactTechSupport", "Please contact support."}});
  TempDir dir;
  VRKArchive archive;
  EXPECT_EQ(archive.Open((dir / "none.vrk").c_str(), 0).message,
            "Error 2 while opening \"" + (dir / "none.vrk") + "\". Please contact support. (VRKArchive::Open)");
}

// Every result of a listing up to its end, names as "F name" or "M name".
std::vector<std::string> List(VRKEnumerator& enumerator) {
  std::vector<std::string> listing;
  // Bounds the loop, so that an enumerator that never reports its end makes the comparison fail
  // instead of hanging the test.
  for (int guard = 0; guard < 50; ++guard) {
    // Set anew in each round: an Enumerate that succeeded without setting the name would show up
    // as "unchanged" and not pass for the end, which is an empty name.
    std::string name = "unchanged";
    bool isDeleteMarker = false;
    const Result result = enumerator.Enumerate(&name, &isDeleteMarker);
    // An error ends the listing with its message as the last entry, so expected lists can contain
    // errors too.
    if (result.IsError()) {
      listing.push_back(result.message);
      break;
    }
    if (name.empty()) break;
    listing.push_back((isDeleteMarker ? "M " : "F ") + name);
  }
  return listing;
}

TEST(VRKEnumerator, FilesAndDeleteMarkers) {
  TempDir dir;
  const std::string path = MakeArchive(
      dir, "list.vrk",
      {{"a.txt", "a"}, {"Sub\\b.txt", "b"}, {"Sub\\Deep\\c.txt", "c"}, {"Sub\\gone.txt", "", Kind::kDeleteMarker}});
  ASSERT_TRUE(TestFiles::MakeDirectories(dir / "Folder/Sub/Deep"));
  for (const char* name : {"a.txt", "Sub/b.txt", "Sub/Deep/c.txt"}) {
    ASSERT_TRUE(TestFiles::Write(dir / (std::string("Folder/") + name), "x"));
  }
  VRKArchive packed, folder;
  ASSERT_FALSE(packed.Open(path.c_str(), 0).IsError());
  ASSERT_FALSE(folder.Open((dir / "Folder").c_str(), 0).IsError());

  using Listing = std::vector<std::string>;
  struct Case {
    VFileArchiveHandle archive;
    const char* subPath;
    u32 flags;
    Listing expected;
  };
  // The order is part of what is checked: the packed archive gives the deepest files first, the
  // folder gives its own files before those of its subfolders. Names are relative to the sub path,
  // so "Sub\b.txt" becomes "b.txt" below "Sub". Flags 11 list the delete marker that flags 3 leave
  // out.
  const Case cases[] = {
      {packed.GetHandle(), "", 3, {"F Sub\\Deep\\c.txt", "F Sub\\b.txt", "F a.txt"}},
      {packed.GetHandle(), "", 11, {"F Sub\\Deep\\c.txt", "F Sub\\b.txt", "M Sub\\gone.txt", "F a.txt"}},
      {packed.GetHandle(), "Sub", 11, {"F Deep\\c.txt", "F b.txt", "M gone.txt"}},
      {packed.GetHandle(), "Sub\\Deep", 3, {"F c.txt"}},
      {folder.GetHandle(), "", 3, {"F a.txt", "F Sub\\b.txt", "F Sub\\Deep\\c.txt"}},
      {folder.GetHandle(), "Sub", 11, {"F b.txt", "F Deep\\c.txt"}},
      // A folder is never a name the callers can use.
      {packed.GetHandle(), "", 7, {"<Error3Reading" + path + "> <ContactTechSupport> (VRKEnumerator::Enumerate)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.subPath << " flags " << c.flags);
    // A new enumerator for each case, because one that is open refuses another Open.
    VRKEnumerator enumerator;
    ASSERT_FALSE(enumerator.Open(c.archive, c.subPath, c.flags).IsError());
    EXPECT_EQ(List(enumerator), c.expected);
  }

  // The end is an empty name with success, again and again; the flag is left alone.
  VRKEnumerator enumerator;
  ASSERT_FALSE(enumerator.Open(packed.GetHandle(), "Sub\\Deep", 3).IsError());
  std::string name;
  // Starts as true, so that the false below proves that Enumerate sets the flag for an ordinary
  // file.
  bool isDeleteMarker = true;
  ASSERT_FALSE(enumerator.Enumerate(&name, &isDeleteMarker).IsError());
  EXPECT_EQ(name, "c.txt");
  EXPECT_FALSE(isDeleteMarker);
  // Set to true again: at the end of the listing the flag must keep this value while the name is
  // emptied.
  isDeleteMarker = true;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(enumerator.Enumerate(&name, &isDeleteMarker).severity, Result::SUCCESS);
    EXPECT_EQ(name, "");
    EXPECT_TRUE(isDeleteMarker);
  }
}

TEST(VRKEnumerator, OpenFailuresAndClose) {
  TempDir dir;
  const std::string first = MakeArchive(dir, "first.vrk", {{"a.txt", "a"}});
  const std::string second = MakeArchive(dir, "second.vrk", {{"b.txt", "b"}});
  VRKArchive one, two;
  ASSERT_FALSE(one.Open(first.c_str(), 0).IsError());
  ASSERT_FALSE(two.Open(second.c_str(), 0).IsError());

  VRKEnumerator enumerator;
  EXPECT_EQ(enumerator.Close().severity, Result::SUCCESS);
  // Neither files nor folders asked for.
  EXPECT_EQ(enumerator.Open(one.GetHandle(), "", VFILE_ENUM_RECURSIVE).message,
            "<ErrorReading" + first + "> <ContactTechSupport> (VRKEnumerator::Open)");
  // The failed Open before this left the enumerator closed, so it can be used here. This one
  // succeeds with nothing to list, and the enumerator now counts as open.
  EXPECT_EQ(enumerator.Open(one.GetHandle(), "NoSuchFolder", 3).severity, Result::SUCCESS)
      << "a packed archive lists nothing below a missing folder";
  EXPECT_EQ(enumerator.Open(two.GetHandle(), "", 3).message,
            "<File" + second + "AlreadyOpenedAs" + first + "> <ContactTechSupport> (VRKEnumerator::Open)");
  // Had the refused Open taken over, "F b.txt" of the second archive would be listed here.
  EXPECT_EQ(List(enumerator), std::vector<std::string>{}) << "still the first listing";

  EXPECT_EQ(enumerator.Close().severity, Result::SUCCESS);
  EXPECT_FALSE(enumerator.IsOpen());
  // Close is what frees the enumerator for another archive; the same call was refused above.
  ASSERT_FALSE(enumerator.Open(two.GetHandle(), "", 3).IsError());
  EXPECT_EQ(List(enumerator), std::vector<std::string>{"F b.txt"});

  VRKArchive folder;
  ASSERT_TRUE(TestFiles::MakeDirectories(dir / "Folder"));
  ASSERT_FALSE(folder.Open((dir / "Folder").c_str(), 0).IsError());
  VRKEnumerator inFolder;
  // The library gives folder archives no name.
  EXPECT_EQ(inFolder.Open(folder.GetHandle(), "Missing", 3).message,
            "<ErrorReading> <ContactTechSupport> (VRKEnumerator::Open)");
  EXPECT_FALSE(inFolder.IsOpen());
}

}  // namespace
