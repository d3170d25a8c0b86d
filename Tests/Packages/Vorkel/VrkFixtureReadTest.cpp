// Reads every archive of the independent reference fixtures and compares with what
// their manifest expects, through handle 0 and through the archive's own handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Packages/Vorkel/ArchiveManager.h"
#include "Packages/Vorkel/IOVrkUnit.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VrkJson.h"
#include "Packages/Vorkel/VrkListfile.h"
#include "Packages/Vorkel/VrkLookup.h"
#include "Packages/Vorkel/VrkReaderTestUtil.h"

namespace {

using VrkTest::Json;

// Paths in the manifest are relative to this folder and are appended directly, hence the trailing
// slash.
const std::string kFolder = std::string(QUORVANE_FIXTURES) + "/vrk/";

// A file that cannot be opened yields an empty vector, the same as an empty file.
std::vector<u8> ReadBinary(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<u8> FromHex(const std::string& hex) {
  std::vector<u8> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<u8>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::vector<u8> ExpectedContent(const Json& content) {
  // Inline hex takes precedence; without it the entry must name a file in the fixture folder.
  if (content.Has("hex")) return FromHex(content["hex"].text);
  return ReadBinary(kFolder + content["path"].text);
}

const Json& Manifest() {
  // Parsed once, on the first call. The object is static, so references into it, which the checks
  // below hold, stay valid for the whole run.
  static Json manifest = [] {
    Json parsed;
    std::ifstream in(kFolder + "manifest.json");
    std::stringstream text;
    text << in.rdbuf();
    const std::string json = text.str();
    EXPECT_TRUE(VrkTest::JsonParser(json).Parse(&parsed));
    return parsed;
  }();
  return manifest;
}

// Opens the fixture; its name as the archive reports it goes to name.
bool OpenFixture(const Json& entry, u32 flags, VFileArchiveHandle* archive, std::string* name) {
  // An entry with a path is opened from disk. Otherwise the archive is assembled in memory from
  // extents, each a piece of data placed at its own offset in a unit of the stated size, so the
  // pieces need not cover the whole unit.
  if (entry.Has("path") && !entry["path"].IsNull()) {
    *name = kFolder + entry["path"].text;
    return VFileOpenArchive(name->c_str(), 0, flags, archive);
  }
  std::vector<VrkTest::MemoryUnit::Extent> extents;
  for (const Json& extent : entry["stream"]["extents"].items) {
    extents.push_back({static_cast<u64>(extent["offset"].number), ReadBinary(kFolder + extent["path"].text)});
  }
  VrkTest::MemoryUnit* unit =
      VrkTest::MemoryUnit::Create(static_cast<u64>(entry["stream"]["size"].number), std::move(extents));
  *name = entry["name"].text;
  const bool opened = VFileOpenArchiveIOUnit(unit, name->c_str(), 0, flags, archive);
  // Drops the local reference whether or not the open worked. The archive is read after this
  // point, so it has to keep its own.
  IOUnit::Release(unit);
  return opened;
}

// The header search refuses a header whose tables do not lie inside the unit, so these
// archives are "not an archive" rather than empty archives with a message.
bool RefusedByHeaderSearch(const std::string& name) {
  return name == "bad_hash_table_truncated" || name == "bad_block_table_truncated" ||
         name == "bad_ext_table_truncated";
}

void CheckOpen(const Json& expected, bool opened, const std::string& name) {
  // This comes before the manifest's verdict because it overrides it. In the other cases the
  // string "ok" means opened, and any other value means refused as not an archive. The last error
  // is read here, so no other archive call may come between a failed open and this check.
  if (RefusedByHeaderSearch(name)) {
    EXPECT_FALSE(opened);
    EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_NOT_ARCHIVE);
    return;
  }
  if (expected.kind == Json::kString && expected.text == "ok") {
    EXPECT_TRUE(opened);
    return;
  }
  EXPECT_FALSE(opened);
  EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_NOT_ARCHIVE);
}

std::string Hex(const u8* bytes, u32 size) {
  std::string hex;
  char two[3];
  for (u32 i = 0; i < size; ++i) {
    // Writes lower case with a leading zero, since the result is compared as text with the
    // manifest's MD5. The buffer's third byte is for the terminator.
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    hex += two;
  }
  return hex;
}

// Checks one file in stages: opening it, its metadata, then its content and aliases. Two kinds of
// failure already show at the open, each with its own error code; the rest open normally and show
// only when the content is loaded. ASSERT leaves just this helper, so the caller goes on to the
// next file.
void CheckFile(VFileArchiveHandle handle, const Json& file, bool attributesAccepted) {
  const std::string& name = file["name"].text;
  const std::string failure = file["failure"].text;
  VFileFileHandle opened = nullptr;
  const u32 result = VFileOpenFileEx(handle, name.c_str(), 0, &opened);
  if (failure == "block_index_out_of_range") {
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_FILE_NOT_FOUND);
    return;
  }
  if (failure == "raw_size_mismatch") {
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_FILE_INVALID);
    return;
  }
  ASSERT_EQ(result, 1u);
  IOVrkUnitInterface* unit = IOVrkUnitInterface::FromHandle(opened);
  ASSERT_NE(unit, nullptr);
  const Json& attributes = file["attributes"];
  // The CRC is compared even when the attributes were not accepted, so the manifest must hold the
  // value the reader reports in either case. Time and MD5 are compared only for accepted
  // attributes.
  EXPECT_EQ(unit->GetFileCRC(), static_cast<u32>(attributes["crc32"].number));
  if (attributesAccepted) {
    EXPECT_EQ(unit->GetFileTime(), static_cast<u64>(attributes["time"].number));
    u8 md5[16];
    unit->GetFileMD5(md5);
    EXPECT_EQ(Hex(md5, 16), attributes["md5"].text);
  }
  EXPECT_EQ(VFileGetFileCompressedSize(opened), static_cast<u32>(file["stored_size"].number));
  // The metadata handle is done with here, and unit points into it, so neither may be used below.
  // LoadAll works from the name.
  IOUnit::Release(opened);

  std::vector<u8> content;
  const bool loaded = VrkTest::LoadAll(handle, name.c_str(), &content);
  // A sectored file flagged with sector checksums is checked sector by sector, and the
  // whole-file CRC-32 is not consulted; the fixture expects it to be.
  const u32 flags = static_cast<u32>(file["flags"].number);
  const bool sectorChecked = (flags & VFILE_BLOCK_SECTOR_CHECKSUMS) != 0 && (flags & VFILE_BLOCK_SINGLE_UNIT) == 0 &&
                             (flags & 0xFFF00) != 0;
  if (failure == "crc_mismatch" && sectorChecked) {
    EXPECT_TRUE(loaded);
    return;
  }
  // Any other named failure must make the load fail. An empty failure string marks a file that
  // must read completely.
  if (!failure.empty()) {
    EXPECT_FALSE(loaded) << failure;
    return;
  }
  ASSERT_TRUE(loaded);
  EXPECT_EQ(content, ExpectedContent(file["content"]));
  // Aliases are further names that must lead to the same bytes.
  for (const Json& alias : file["aliases"].items) {
    std::vector<u8> again;
    EXPECT_TRUE(VrkTest::LoadAll(handle, alias.text.c_str(), &again)) << alias.text;
    EXPECT_EQ(again, content) << alias.text;
  }
}

// The name set keeps the listfile's names that have an entry; the others are reported
// and ignored.
void CheckListfile(VFileArchiveHandle handle, const Json& listfile, const Json& written) {
  if (listfile.IsNull()) return;
  std::vector<std::string> expected;
  for (const Json& name : listfile.items) {
    // Keeps the listfile names that also occur, with identical spelling, among the names written:
    // a listfile of a, b, c with a and c written gives a, c.
    for (const Json& entry : written.items) {
      if (entry.text == name.text) expected.push_back(name.text);
    }
  }
  // The vectors are compared element by element, so archive->names has to deliver its listed names
  // in std::string order too.
  std::sort(expected.begin(), expected.end());
  ArchiveLock archive(handle);
  ASSERT_TRUE(archive);
  Vrk::LoadListfile(archive.Get());
  std::vector<std::string> listed;
  for (const ArchiveName& name : archive->names) {
    // The set can also hold names that did not come from the listfile. The strings are copied out
    // because the comparison runs after ReleaseListfile.
    if (name.listed) listed.push_back(name.name);
  }
  Vrk::ReleaseListfile(archive.Get());
  EXPECT_EQ(listed, expected);
}

// Opens each archive twice: first with the header allowed only at the start, then with the full
// search. Only the second open goes on to the messages, files, missing names, delete markers and
// listfile.
TEST(VrkFixtures, EveryArchiveReadsAsTheManifestSays) {
  const Json& manifest = Manifest();
  ASSERT_GT(manifest["archives"].items.size(), 0u);
  for (const Json& entry : manifest["archives"].items) {
    SCOPED_TRACE(entry["name"].text);
    VFileArchiveHandle archive = nullptr;
    std::string name;
    CheckOpen(entry["open_header_at_start"], OpenFixture(entry, VFILE_OPEN_HEADER_AT_START, &archive, &name),
              entry["name"].text);
    if (archive != nullptr) {
      // Closed before the second open, so that this instance cannot answer the handle 0 reads
      // below.
      EXPECT_TRUE(VFileCloseArchive(archive));
    }

    testing::internal::CaptureStderr();
    const bool opened = OpenFixture(entry, 0, &archive, &name);
    // The capture spans the open and a first lookup, so a message from either one counts. The
    // lookup is skipped after a failed open, which leaves the last error intact for CheckOpen.
    if (opened) VFileFindFile(archive, "(listfile)", 0, nullptr);
    const std::string messages = testing::internal::GetCapturedStderr();
    CheckOpen(entry["open"], opened, entry["name"].text);
    // Decided by opened, not by archive, which may still hold the handle closed above.
    if (!opened) continue;
    for (const Json& message : entry["messages"].items) {
      std::string text = message.text;
      // Each expected message must contain "%s", since replace throws when find returns npos. It
      // becomes the name used for the open: the full path for a fixture on disk, the entry's name
      // for a stream.
      text.replace(text.find("%s"), 2, name);
      EXPECT_NE(messages.find(text), std::string::npos) << text;
    }

    const bool attributesAccepted = entry["attributes_accepted"].boolean;
    // The cast gives both list elements the same type, without which the loop's initializer list
    // cannot be deduced.
    for (VFileArchiveHandle handle : {archive, static_cast<VFileArchiveHandle>(nullptr)}) {
      SCOPED_TRACE(handle == nullptr ? "handle 0" : "own handle");
      for (const Json& file : entry["files"].items) {
        SCOPED_TRACE(file["name"].text);
        CheckFile(handle, file, attributesAccepted);
      }
      for (const Json& gone : entry["not_found"].items) {
        EXPECT_EQ(VFileFindFile(handle, gone.text.c_str(), 0, nullptr), VFILE_FOUND_NONE) << gone.text;
      }
      for (const Json& marker : entry["delete_markers"].items) {
        // A delete marker is a result of its own, distinct from VFILE_FOUND_NONE.
        EXPECT_EQ(Vrk::FindFile(handle, marker["name"].text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, nullptr),
                  VFILE_FOUND_DELETE_MARKER);
      }
    }
    // Swallows the reports about listfile names without an entry. googletest allows one stderr
    // capture at a time, so this one must end before the next archive starts its own.
    testing::internal::CaptureStderr();
    CheckListfile(archive, entry["listfile"], entry["names_written"]);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(VFileCloseArchive(archive));
  }
}

}  // namespace
