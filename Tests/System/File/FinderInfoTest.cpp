// The Finder information of a file, kept in an extended attribute: its layout on disk,
// the paths that reach it, and the file systems and files that cannot keep it.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Support/TempDir.h"
#include "System/File/FinderInfo.h"

namespace {

// Linux lets ordinary processes keep attributes of their own only under the "user." prefix.
constexpr char kAttribute[] = "user.com.apple.FinderInfo";
// A file of a file system without extended attributes, owned by whoever runs the test so
// that only the missing support can refuse its attributes. Its content is never written.
constexpr char kProcFile[] = "/proc/self/comm";

// Reads the attribute straight from the system, so the tests see the stored bytes and not what
// File makes of them. The buffer is twice the 32 bytes expected, so a somewhat longer value shows
// in full; a missing one gives an empty string.
std::string RawAttribute(const std::string& path) {
  char bytes[64];
  const ssize_t n = getxattr(path.c_str(), kAttribute, bytes, sizeof bytes);
  return n < 0 ? std::string() : std::string(bytes, static_cast<size_t>(n));
}

class FinderInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Valid());
    ASSERT_TRUE(TestFiles::Write(file_, "data"));
    // The attribute lands where the test folder is; without support the cases are moot.
    if (setxattr(file_.c_str(), "user.probe", "1", 1, 0) != 0) GTEST_SKIP() << "no user attributes in " << dir_.Path();
  }

  TempDir dir_;
  // Built from dir_, so it has to be declared after it: members are initialised in the order of
  // their declaration.
  const std::string file_ = dir_ / "Read Me.txt";
};

TEST_F(FinderInfoTest, FieldsAreStoredBigEndianInTheClassicLayout) {
  u8 info[File::kFinderInfoSize] = {};
  File::SetFinderInfoWord(info, File::kFinderTypeOffset, 0x54455854);     // 'TEXT'
  File::SetFinderInfoWord(info, File::kFinderCreatorOffset, 0x74747874);  // 'ttxt'
  File::SetFinderInfoHalf(info, File::kFinderFlagsOffset, 0x4100);
  info[31] = 0x7F;  // bytes the fields do not cover travel too
  i32 status = 0;
  ASSERT_TRUE(File::SetFinderInfo(file_.c_str(), info, &status)) << status;

  // The length is given because the text ends in a zero byte that would otherwise be lost: 4 type,
  // 4 creator and 2 flag bytes make 10, then 21 zeros and the last byte make 32.
  std::string expected("TEXTttxt\x41\x00", 10);
  expected.append(21, '\0');
  expected.push_back('\x7F');
  EXPECT_EQ(RawAttribute(file_), expected);

  u8 back[File::kFinderInfoSize];
  ASSERT_TRUE(File::GetFinderInfo(file_.c_str(), back, &status)) << status;
  EXPECT_EQ(std::memcmp(back, info, sizeof info), 0);
  EXPECT_EQ(File::GetFinderInfoWord(back, File::kFinderTypeOffset), 0x54455854u);
  EXPECT_EQ(File::GetFinderInfoWord(back, File::kFinderCreatorOffset), 0x74747874u);
  EXPECT_EQ(File::GetFinderInfoHalf(back, File::kFinderFlagsOffset), 0x4100u);
}

TEST_F(FinderInfoTest, MissingOrShortAttributeReadsAsZeros) {
  struct Case {
    const char* what;
    std::string stored;  // empty: no attribute at all
    std::string expected;
  } cases[] = {
      {"no attribute", "", std::string(32, '\0')},
      {"a short attribute keeps zeros after its bytes", "TEXT", "TEXT" + std::string(28, '\0')},
  };
  for (const Case& c : cases) {
    // Clears what the pass before stored. On the first pass there is nothing to remove, so the
    // result is not checked.
    removexattr(file_.c_str(), kAttribute);
    if (!c.stored.empty()) {
      ASSERT_EQ(setxattr(file_.c_str(), kAttribute, c.stored.data(), c.stored.size(), 0), 0);
    }
    u8 info[File::kFinderInfoSize];
    // Filled with a non-zero pattern so that zeros found afterwards must have been written by the
    // call.
    std::memset(info, 0xAA, sizeof info);
    i32 status = 0;
    ASSERT_TRUE(File::GetFinderInfo(file_.c_str(), info, &status)) << c.what;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info), sizeof info), c.expected) << c.what;
  }
}

TEST_F(FinderInfoTest, PathsReachTheFileAsTheFileLayerDoes) {
  // The companion file that stands for the resource fork: the "..namedfork/rsrc" path below has to
  // end up here, not at the data file.
  ASSERT_TRUE(TestFiles::Write(dir_ / ".Read Me.txt.rsrc", "fork"));
  struct Case {
    std::string path;
    std::string reaches;
  } cases[] = {
      {dir_ / "READ ME.TXT", file_},
      {dir_.Path() + "\\read me.txt", file_},
      {dir_ / "Read Me.txt/..namedfork/rsrc", dir_ / ".Read Me.txt.rsrc"},
  };
  u8 info[File::kFinderInfoSize] = {'A', 'P', 'P', 'L'};
  for (const Case& c : cases) {
    std::string located;
    i32 status = 0;
    ASSERT_TRUE(File::LocateFinderInfoFile(c.path.c_str(), &located, &status)) << c.path << " " << status;
    EXPECT_EQ(located, c.reaches);
    // Two of the cases reach the same file, so the attribute is removed first; otherwise the
    // second could pass on what the first wrote.
    removexattr(c.reaches.c_str(), kAttribute);
    ASSERT_TRUE(File::SetFinderInfo(c.path.c_str(), info, &status)) << c.path;
    EXPECT_EQ(RawAttribute(c.reaches).substr(0, 4), "APPL") << c.path;
  }
}

TEST_F(FinderInfoTest, FailuresGiveTheSystemsErrorNumber) {
  const std::string fifo = dir_ / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Linux file systems commonly limit a name to 255 bytes, far below these 1100.
  const std::string tooLong = dir_.Path() + "/" + std::string(1100, 'x');
  const std::string overlong = dir_ / "overlong";
  ASSERT_TRUE(TestFiles::Write(overlong, ""));
  // 40 bytes where the layout has 32: reading refuses them with ERANGE, while writing simply
  // replaces them.
  ASSERT_EQ(setxattr(overlong.c_str(), kAttribute, std::string(40, 'x').data(), 40, 0), 0);

  constexpr i32 kNone = 0;  // the call succeeds
  struct Case {
    std::string path;
    i32 locate, get, set;
  } cases[] = {
      {dir_ / "missing.txt", ENOENT, ENOENT, ENOENT},
      {dir_ / "Read Me.txt/inside", ENOTDIR, ENOTDIR, ENOTDIR},
      {tooLong, ENAMETOOLONG, ENAMETOOLONG, ENAMETOOLONG},
      // User attributes are for files and folders only: reading finds none, writing is refused.
      {fifo, kNone, kNone, EPERM},
      // Not the classic layout.
      {overlong, kNone, ERANGE, kNone},
  };
  const u8 info[File::kFinderInfoSize] = {};
  for (const Case& c : cases) {
    // Cut to 80 characters so that the overlong path does not flood a failure message.
    const std::string label = c.path.substr(0, 80);
    std::string located;
    i32 status = kNone;
    EXPECT_EQ(File::LocateFinderInfoFile(c.path.c_str(), &located, &status), c.locate == kNone) << label;
    EXPECT_EQ(status, c.locate) << label;
    u8 read[File::kFinderInfoSize];
    // Reset before each call, so an error number left by the last one cannot pass for this one's;
    // a call that succeeds has to leave zero.
    status = kNone;
    EXPECT_EQ(File::GetFinderInfo(c.path.c_str(), read, &status), c.get == kNone) << label;
    EXPECT_EQ(status, c.get) << label;
    status = kNone;
    // Has to come after the read: a successful write replaces the overlong attribute, and the read
    // would then no longer fail.
    EXPECT_EQ(File::SetFinderInfo(c.path.c_str(), info, &status), c.set == kNone) << label;
    EXPECT_EQ(status, c.set) << label;
  }
}

// Stands outside the fixture, whose set-up skips the test where the temporary folder has no
// attributes; this case needs only the proc file.
TEST(FinderInfoUnsupportedTest, AFileSystemWithoutAttributesReadsZerosAndDropsWrites) {
  struct stat st;
  if (stat(kProcFile, &st) != 0) GTEST_SKIP() << "no " << kProcFile;
  // A size of zero asks only for the attribute's length, so no buffer is needed. errno is checked
  // next, before another call can change it.
  ASSERT_EQ(getxattr(kProcFile, kAttribute, nullptr, 0), -1);
  ASSERT_EQ(errno, ENOTSUP) << "the case needs a file system without attributes";

  u8 info[File::kFinderInfoSize];
  std::memset(info, 0xAA, sizeof info);
  i32 status = 0;
  ASSERT_TRUE(File::GetFinderInfo(kProcFile, info, &status)) << status;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info), sizeof info), std::string(32, '\0'));
  File::SetFinderInfoWord(info, File::kFinderTypeOffset, 0x54455854);
  // The write reports success although the file system keeps nothing, so a caller cannot tell from
  // the result that the information was dropped.
  EXPECT_TRUE(File::SetFinderInfo(kProcFile, info, &status)) << status;
  EXPECT_EQ(status, 0);
}

}  // namespace
