/*
 * Tests how the names in an archive's listfile become its set of names, and how long that set
 * lives. Each case builds an image with two files and a listfile of its own, loads the list under
 * the archive's lock, and compares the return value, the error output and the names. A second load
 * and two releases then show that the set is counted by its users.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Packages/Vorkel/ArchiveManager.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VrkListfile.h"
#include "Packages/Vorkel/VrkReaderTestUtil.h"

namespace {

using VrkTest::TextBytes;

struct Case {
  const char* what;
  std::string listfile;
  // What LoadListfile must return; a case with an unknown name or an overlong line expects false.
  bool complete;
  std::vector<std::string> listed;
  const char* report;  // a line expected on standard error, or null
};

TEST(VFileListfile, NameSetFromTheListfile) {
  const std::string longName(1024, 'L');
  const std::vector<Case> cases = {
      {"every name", "b.txt\r\na.txt\r\n", true, {"a.txt", "b.txt"}, nullptr},
      {"empty lines, an unknown name, a last line without its end", "a.txt\r\n\r\nunknown.txt\nb.txt", false,
       {"a.txt"}, "Listfile references unknown file \"unknown.txt\"!\n"},
      {"a name of 1024 bytes ends the reading", "a.txt\n" + longName + "\nb.txt\n", false, {"a.txt"},
       "Archive \"list.vrk\" has an incomplete listfile!\n"},
      {"two spellings of one name", "A.TXT\r\na.txt\nb.txt\n", true, {"A.TXT", "a.txt", "b.txt"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VrkTest::ImageOptions options;
    // The builder's own listfile is turned off because the case supplies "(listfile)" as an
    // ordinary file.
    options.listfile = false;
    VFileArchiveHandle handle = VrkTest::OpenBytes(
        VrkTest::BuildImage({{"a.txt", TextBytes("a")}, {"b.txt", TextBytes("b")}, {"(listfile)", TextBytes(c.listfile)}},
                            options)
            .bytes,
        0, "list.vrk");
    ArchiveLock archive(handle);
    ASSERT_TRUE(archive);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Vrk::LoadListfile(archive.Get()), c.complete);
    const std::string reported = testing::internal::GetCapturedStderr();
    if (c.report != nullptr) {
      EXPECT_NE(reported.find(c.report), std::string::npos) << reported;
    }

    std::vector<std::string> listed;
    std::vector<std::string> unlisted;
    // Split by flag but kept in the set's order: the first case lists b.txt first and still
    // expects a.txt before it.
    for (const ArchiveName& name : archive->names) (name.listed ? listed : unlisted).push_back(name.name);
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(unlisted, (std::vector<std::string>{"(attributes)", "(listfile)"}));

    // A second user shares the set; the last release clears it.
    EXPECT_EQ(Vrk::LoadListfile(archive.Get()), c.complete);
    Vrk::ReleaseListfile(archive.Get());
    EXPECT_FALSE(archive->names.empty());
    Vrk::ReleaseListfile(archive.Get());
    EXPECT_TRUE(archive->names.empty());
    EXPECT_FALSE(archive->listfileComplete);
    // Lets go of the archive before its handle is closed.
    archive.Retarget(nullptr);
    EXPECT_TRUE(VFileCloseArchive(handle));
  }
}

}  // namespace
