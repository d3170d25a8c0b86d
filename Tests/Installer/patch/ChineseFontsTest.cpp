// Blanking the Chinese font files of the installed font archives: only the stored bytes
// of the named files change, and nothing at all without a verified signature or in
// non-destructive mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VrkConstants.h"
#include "Packages/Vorkel/VrkCrypt.h"
#include "Packages/Vorkel/VrkLayout.h"
#include "Support/PatchSupportFixture.h"
#include "app/StartupState.h"
#include "app/StartupStateForTesting.h"
#include "patch/ChineseFonts.h"
#include "patch/GameArchives.h"
#include "patch/PatchCommands.h"

namespace {

using Files = std::vector<GameTree::ArchiveFile>;

// The offset counts from the start of the archive file, and the size is that of the compressed
// bytes, not of the font once read.
struct Range {
  std::string name;
  u64 offset = 0;
  u32 size = 0;
};

// Font-like bytes that do not shrink to nothing.
std::string FontBytes(u32 size, u32 seed) {
  std::string bytes(size, '\0');
  // The seed only changes the starting value, so the same size and seed give the same bytes again
  // and a test can compare a file with a fresh call.
  u32 x = 0x9E3779B9u ^ seed;
  for (char& c : bytes) {
    x = x * 1664525u + 1013904223u;
    // The top byte is taken because the lowest 8 bits of such a generator repeat after at most 256
    // steps, which would compress well.
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

// The five fonts (except those left out) among other files.
Files FontArchive(const std::vector<std::string>& leftOut = {}) {
  Files files = {{"Fonts\\ARIALN.TTF", FontBytes(5000, 1)}, {"Interface\\Frame.xml", "<frame/>"}};
  u32 seed = 2;
  for (const char* font : gChineseFontFiles) {
    if (std::find(leftOut.begin(), leftOut.end(), font) == leftOut.end()) {
      files.emplace_back(font, FontBytes(40000 + 1000 * seed, seed));
    }
    // Counts on for a font left out too, so the other fonts keep their sizes and bytes: the first
    // has 42000 bytes, the second 43000, and so on.
    ++seed;
  }
  files.emplace_back("Fonts\\MORPHEUS.TTF", FontBytes(3000, 99));
  return files;
}

// Where the stored bytes of the archive's files lie.
std::vector<Range> StoredRanges(const std::string& archivePath, const std::vector<std::string>& names) {
  std::vector<Range> ranges;
  VFileArchiveHandle archive = nullptr;
  EXPECT_TRUE(VFileOpenArchive(archivePath.c_str(), 0, 0, &archive));
  for (const std::string& name : names) {
    VFileFileHandle file = nullptr;
    EXPECT_NE(VFileOpenFileEx(archive, name.c_str(), 0, &file), 0u) << name;
    // A file that cannot be opened fails the test but is skipped here, so the result can be
    // shorter than the names.
    if (file == nullptr) continue;
    ranges.push_back({name, VFileGetFileOffset(file), VFileGetFileCompressedSize(file)});
    IOUnit::Release(file);
  }
  VFileCloseArchive(archive);
  return ranges;
}

// Takes the first count names in table order, the order in which the fonts are blanked; count must
// not exceed the table's length.
std::vector<std::string> FontNames(size_t count = std::size(gChineseFontFiles)) {
  return std::vector<std::string>(std::begin(gChineseFontFiles), std::begin(gChineseFontFiles) + count);
}

// Whether after differs from before exactly by zeros over the ranges.
::testing::AssertionResult OnlyRangesZeroed(const std::string& before, const std::string& after,
                                            const std::vector<Range>& ranges) {
  // Checked first, since the last loop reads both texts at the same positions.
  if (after.size() != before.size()) return ::testing::AssertionFailure() << "the archive's size changed";
  std::string expected = before;
  for (const Range& range : ranges) {
    // An empty range would let a call that wrote nothing pass, and one past the end would be cut
    // short by compare and replace.
    if (range.size == 0 || range.offset + range.size > before.size())
      return ::testing::AssertionFailure() << "no stored bytes for " << range.name;
    if (before.compare(range.offset, range.size, std::string(range.size, '\0')) == 0)
      return ::testing::AssertionFailure() << range.name << " was zero before";
    expected.replace(range.offset, range.size, std::string(range.size, '\0'));
  }
  // Compared byte by byte so that a failure names the first position instead of printing two whole
  // archives.
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] != expected[i]) return ::testing::AssertionFailure() << "byte " << i << " differs";
  }
  return ::testing::AssertionSuccess();
}

// Moves the record of the stored bytes at offset so that they start at newOffset, as a
// damaged archive's table might say.
bool MoveStoredBytes(const std::string& path, u64 offset, u32 newOffset) {
  std::string bytes = TestFiles::Read(path);
  u8* data = reinterpret_cast<u8*>(bytes.data());
  const u32 tablePosition = Vrk::LoadU32(data + 20);
  const u32 tableBytes = Vrk::LoadU32(data + 28) * Vrk::kBlockEntrySize;
  if (bytes.size() < 32 || tablePosition + tableBytes > bytes.size()) return false;
  // The table is stored encrypted: its entries can be compared only after this, and have to be
  // encrypted again before writing or a reader of the archive would find garbage.
  Vrk::DecryptBlock(data + tablePosition, tableBytes, Vrk::kBlockTableKey);
  bool moved = false;
  for (u32 at = tablePosition; at < tablePosition + tableBytes; at += Vrk::kBlockEntrySize) {
    // An entry starts with the offset of the file's stored bytes; only that field changes, so the
    // entry keeps its size.
    if (Vrk::LoadU32(data + at) != offset) continue;
    Vrk::StoreU32(data + at, newOffset);
    moved = true;
  }
  Vrk::EncryptBlock(data + tablePosition, tableBytes, Vrk::kBlockTableKey);
  // With no entry at offset the file is left unwritten and the caller gets false.
  return moved && TestFiles::Write(path, bytes);
}

using ChineseFonts = PatchSupportTest;

TEST_F(ChineseFonts, OnlyTheStoredBytesOfTheFontsBecomeZeros) {
  ASSERT_TRUE(tree_.AddArchive("Data/fonts.VRK", FontArchive()));
  const std::string path = tree_.Path("Data/fonts.VRK");
  const std::string before = TestFiles::Read(path);
  // Taken before the blanking, so that the expectation does not lean on an archive the call has
  // already changed.
  const std::vector<Range> ranges = StoredRanges(path, FontNames());

  Result result;
  EXPECT_TRUE(ZeroChineseFonts(result, (tree_.InstallPath("Data") + "fonts.VRK").c_str(), PatchSignature::kVerified));
  EXPECT_EQ(result.severity, Result::SUCCESS);
  EXPECT_TRUE(OnlyRangesZeroed(before, TestFiles::Read(path), ranges));

  // The archive's tables are untouched: the other files read as before, the fonts keep
  // their entries.
  VFileArchiveHandle archive = nullptr;
  ASSERT_TRUE(VFileOpenArchive(path.c_str(), 0, 0, &archive));
  void* data = nullptr;
  u32 size = 0;
  ASSERT_TRUE(VFileLoadFile(archive, "Fonts\\MORPHEUS.TTF", &data, &size, 0, 0));
  EXPECT_EQ(std::string(static_cast<char*>(data), size), FontBytes(3000, 99));
  // The loaded buffer belongs to the caller and is released with free.
  std::free(data);
  EXPECT_EQ(VFileFindFile(archive, "Fonts\\FZXHLJW.ttf", 0, nullptr), VFILE_FOUND_IN_ARCHIVE);
  VFileCloseArchive(archive);
}

TEST_F(ChineseFonts, StopsAtTheFirstFontThatCannotBeBlanked) {
  ASSERT_TRUE(tree_.AddArchive("Data/fonts.VRK", FontArchive({"Fonts\\FZLBJW.TTF"})));
  const std::string path = tree_.Path("Data/fonts.VRK");
  const std::string before = TestFiles::Read(path);
  // FZLBJW.TTF comes third in the table: the two fonts before it are blanked, and OnlyRangesZeroed
  // also fails if one of those after it is.
  const std::vector<Range> ranges = StoredRanges(path, FontNames(2));

  Result result;
  EXPECT_FALSE(ZeroChineseFonts(result, path.c_str(), PatchSignature::kVerified));
  // A font that is not in the archive ends the work with false but is no error, and neither is the
  // missing archive below.
  EXPECT_EQ(result.severity, Result::SUCCESS);
  EXPECT_TRUE(OnlyRangesZeroed(before, TestFiles::Read(path), ranges));

  EXPECT_FALSE(ZeroChineseFonts(result, tree_.Path("Data/missing.VRK").c_str(), PatchSignature::kVerified));
  EXPECT_EQ(result.severity, Result::SUCCESS);
}

TEST_F(ChineseFonts, StoredBytesOutsideTheArchiveFileAreNotWritten) {
  ASSERT_TRUE(tree_.AddArchive("Data/fonts.VRK", FontArchive()));
  const std::string path = tree_.Path("Data/fonts.VRK");
  const Range first = StoredRanges(path, FontNames(1))[0];
  // The moved range begins inside the file and ends outside it: with 42000 stored bytes it would
  // start 21000 before the end and run 21000 past it.
  const u32 nearTheEnd = static_cast<u32>(TestFiles::Read(path).size()) - first.size / 2;
  ASSERT_TRUE(MoveStoredBytes(path, first.offset, nearTheEnd));
  // Read again after the table was changed, so the comparison covers the call alone.
  const std::string before = TestFiles::Read(path);

  Result result;
  EXPECT_FALSE(ZeroChineseFonts(result, path.c_str(), PatchSignature::kVerified));
  // Neither the half of the range that lies inside the file nor a later font may be written.
  EXPECT_EQ(TestFiles::Read(path), before);
}

TEST_F(ChineseFonts, NothingWrittenUnverifiedOrInNonDestructiveMode) {
  ASSERT_TRUE(tree_.AddArchive("Data/fonts.VRK", FontArchive({"Fonts\\FZXHJW.TTF"})));
  const std::string path = tree_.Path("Data/fonts.VRK");
  const std::string before = TestFiles::Read(path);

  Result unverified;
  EXPECT_FALSE(ZeroChineseFonts(unverified, path.c_str(), PatchSignature::kUnverified));
  EXPECT_EQ(unverified.severity, Result::MESSAGE);
  EXPECT_EQ(unverified.message, "The fonts in " + path +
                                    " are left as they are: the signature of the patch that asks for their blanking "
                                    "has not been verified.");
  EXPECT_EQ(TestFiles::Read(path), before);

  // Set only now, so that the unverified call above ran in normal mode.
  ScopedStartupOption nondestructive(StartupOption::kNondestructive, "1");
  Result described;
  EXPECT_FALSE(ZeroChineseFonts(described, path.c_str(), PatchSignature::kVerified));
  EXPECT_EQ(TestFiles::Read(path), before);
  EXPECT_EQ(described.severity, Result::MESSAGE);
  std::string expected =
      "Non-destructive mode: the fonts in " + path + " are left as they are. Blanking them would zero ";
  // The three fonts before the missing FZXHJW.TTF are described with their real sizes and offsets,
  // which can still be read here because no byte has changed.
  for (const Range& range : StoredRanges(path, FontNames(3))) {
    std::string name = range.name;
    // Names in the archive use backslashes, the message uses slashes.
    std::replace(name.begin(), name.end(), '\\', '/');
    expected +=
        std::to_string(range.size) + " stored bytes of " + name + " at offset " + std::to_string(range.offset) + ", ";
  }
  // The fifth font does not appear, as the real blanking would stop at the fourth.
  expected += "then stop at Fonts/FZXHJW.TTF, which cannot be blanked.";
  EXPECT_EQ(described.message, expected);
}

TEST_F(ChineseFonts, FixFontsBlanksTheFontArchivesOfTheCall) {
  ASSERT_TRUE(tree_.AddArchive("Data/common.VRK", FontArchive()));
  ASSERT_TRUE(tree_.AddArchive("Data/enUS/locale-enUS.VRK", FontArchive()));
  ASSERT_TRUE(tree_.AddArchive("Data/enUS/speech-enUS.VRK", FontArchive()));
  const std::string locale = tree_.Path("Data/enUS/locale-enUS.VRK");
  // Both hold the same fonts as the locale archive: an enUS call does not open the base archive
  // common.VRK, and it opens speech-enUS.VRK but has to leave its fonts alone.
  const std::vector<std::string> untouched = {tree_.Path("Data/common.VRK"), tree_.Path("Data/enUS/speech-enUS.VRK")};
  std::vector<std::string> before;
  for (const std::string& path : untouched) before.push_back(TestFiles::Read(path));
  const std::string localeBefore = TestFiles::Read(locale);
  const std::vector<Range> ranges = StoredRanges(locale, FontNames());

  PatchFileMap files;
  bool ownDataFolder = true;
  Result result;
  // Without the command nothing is blanked; unverified, the call says so.
  OpenGameArchives(result, "enUS", tree_.InstallPath(), files, 0, false, ownDataFolder, PatchSignature::kVerified);
  EXPECT_EQ(result.severity, Result::SUCCESS);
  // The command reaches OpenGameArchives through this global, not through an argument.
  gFixFonts = true;
  OpenGameArchives(result, "enUS", tree_.InstallPath(), files, 0, false, ownDataFolder, PatchSignature::kUnverified);
  EXPECT_EQ(result.severity, Result::MESSAGE);
  EXPECT_EQ(TestFiles::Read(locale), localeBefore);

  // A new result, as the earlier one already holds the message and would hide whether this call
  // succeeded.
  Result fixed;
  OpenGameArchives(fixed, "enUS", tree_.InstallPath(), files, 0, false, ownDataFolder, PatchSignature::kVerified);
  EXPECT_EQ(fixed.severity, Result::SUCCESS) << fixed.message;
  EXPECT_TRUE(OnlyRangesZeroed(localeBefore, TestFiles::Read(locale), ranges));
  for (size_t i = 0; i < untouched.size(); ++i) EXPECT_EQ(TestFiles::Read(untouched[i]), before[i]) << untouched[i];
}

}  // namespace
