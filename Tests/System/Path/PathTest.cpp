/*
 * Runs the path helpers on tables of inputs and compares the exact text or pointer that comes
 * back. Slash and backslash both count as separators, and where a result needs one style the
 * helpers take it from the path itself. Several tests pass a size smaller than the result needs,
 * to pin down where the text is cut and that it still ends in a terminator. The tests share no
 * state, so they can run in any order.
 */
#include "System/Path/Path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Path, FileNameAndExtension) {
  struct Case {
    const char* path;
    const char* name;
    const char* extension;
  } cases[] = {
      {"dir/name.txt", "name.txt", "txt"},
      {"a\\b/c", "c", ""},
      {"dir/", "", ""},
      {"dir.d/name", "name", ""},
      {"archive.tar.gz", "archive.tar.gz", "gz"},
      {".profile", ".profile", "profile"},
      {"name.", "name.", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(Path::GetFileName(c.path), c.name) << c.path;
    EXPECT_STREQ(Path::GetExtension(c.path), c.extension) << c.path;
  }
  EXPECT_STREQ(Path::GetFileName(nullptr), "");
  EXPECT_STREQ(Path::GetExtension(nullptr), "");

  // The last dot sits in the directory part, so there is no extension. "dir.d/name" has 10
  // characters, so bare + 10 is its terminator.
  const char* bare = "dir.d/name";
  EXPECT_EQ(Path::GetExtension(bare), bare + 10) << "the end of the string, not a static empty text";
}

TEST(Path, FindLastSeparatorHonoursTheBound) {
  const char* path = "a/b\\c";
  // The second argument is a count of characters to look at. A bound of 3 covers "a/b" and finds
  // the slash at 1, while a bound of 1 sees just the 'a'.
  EXPECT_EQ(Path::FindLastSeparator(path, 100), path + 3);
  EXPECT_EQ(Path::FindLastSeparator(path, 3), path + 1);
  EXPECT_EQ(Path::FindLastSeparator(path, 1), nullptr);
  EXPECT_EQ(Path::FindLastSeparator(nullptr, 10), nullptr);
}

TEST(Path, AppendSeparator) {
  struct Case {
    const char* before;
    u32 size;
    char style;
    const char* after;
  } cases[] = {
      {"a/b", 16, 0, "a/b/"},
      {"a\\b", 16, 0, "a\\b\\"},
      {"ab", 16, 0, "ab/"},
      {"a/b\\", 16, 0, "a/b/"},  // the other separator at the end is replaced
      {"a/b/", 16, 0, "a/b/"},
      {"", 16, '\\', "\\"},
      {"abc", 4, '/', "ab/"},  // full buffer: the separator takes the last character's place
      {"abc", 1, '/', "abc"},  // too small to do anything
  };
  for (const Case& c : cases) {
    char buffer[16] = {};
    // std::string::copy writes no terminator; the zeroed buffer supplies it.
    std::string(c.before).copy(buffer, sizeof buffer - 1);
    Path::AppendSeparator(buffer, c.size, c.style);
    EXPECT_STREQ(buffer, c.after) << c.before << " size " << c.size;
  }
  Path::AppendSeparator(nullptr, 10, '/');

  // With no terminator within the size, the last two bytes are given up: index 2 takes the
  // separator and index 3 the terminator.
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  Path::AppendSeparator(unterminated, sizeof unterminated, '/');
  EXPECT_EQ(std::string(unterminated, 3), "ab/");
  EXPECT_EQ(unterminated[3], '\0');
}

TEST(Path, JoinTakesTheDirectorysStyle) {
  struct Case {
    const char* directory;
    const char* name;
    const char* joined;
  } cases[] = {
      {"C:\\Games\\Duskhaven", "/Data/common.VRK", "C:\\Games\\Duskhaven\\Data\\common.VRK"},
      {"", "x/y", "x/y"},
      {nullptr, "x/y", "x/y"},
      {"/usr/", "lib", "/usr/lib"},
      {"dir", nullptr, "dir/"},
  };
  for (const Case& c : cases) {
    char buffer[64];
    Path::Join(buffer, sizeof buffer, c.directory, c.name);
    EXPECT_STREQ(buffer, c.joined) << (c.directory ? c.directory : "(null)");
  }
  // Six bytes leave room for five characters: "abc", the added slash and the first letter of
  // "defgh".
  char small[6];
  Path::Join(small, sizeof small, "abc", "defgh");
  EXPECT_STREQ(small, "abc/d");
}

TEST(Path, SplitKeepsTheTrailingSeparatorOnTheDirectory) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
  } cases[] = {
      {"/Applications/App.app", "/Applications/", "App.app"},
      {"name", "", "name"},
      {"a\\b/", "a\\b/", ""},
      {nullptr, "", ""},
  };
  for (const Case& c : cases) {
    // The old text shows up if an empty half is left unwritten instead of being set to "".
    char dir[32] = "junk", name[32] = "junk";
    Path::Split(c.path, dir, sizeof dir, name, sizeof name);
    EXPECT_STREQ(dir, c.dir);
    EXPECT_STREQ(name, c.name);
  }
  // Each half is cut to its own buffer: four characters of "/abcdef/" and three of "ghijk".
  char dir[5], name[4];
  Path::Split("/abcdef/ghijk", dir, sizeof dir, name, sizeof name);
  EXPECT_STREQ(dir, "/abc");
  EXPECT_STREQ(name, "ghi");
  // A caller may leave out the directory and still get the name.
  Path::Split("a/b", nullptr, 0, name, sizeof name);
  EXPECT_STREQ(name, "b");
}

TEST(Path, SeparatorConversionsAreBounded) {
  char buffer[4];
  EXPECT_EQ(Path::ToPosix("a\\b\\c", buffer, sizeof buffer), buffer);
  EXPECT_STREQ(buffer, "a/b");
  Path::ToPosix(nullptr, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "");

  // The first separator in the text decides the style for the rest, here a backslash.
  char uniform[32];
  EXPECT_STREQ(Path::CopyWithUniformSeparators("a\\b/c\\d", uniform, sizeof uniform), "a\\b\\c\\d");
  EXPECT_STREQ(Path::CopyWithUniformSeparators("a/b\\c", uniform, 4), "a/b");
  EXPECT_STREQ(Path::CopyWithUniformSeparators("abc", uniform, 1), "");
  EXPECT_EQ(Path::CopyWithUniformSeparators("abc", uniform, 0), nullptr);
  EXPECT_EQ(Path::CopyWithUniformSeparators("abc", nullptr, 10), nullptr);

  // Source and destination may be the same buffer, since the length does not change.
  char inPlace[] = "x\\y/z";
  EXPECT_STREQ(Path::CopyWithUniformSeparators(inPlace, inPlace, sizeof inPlace), "x\\y\\z");
}

}  // namespace
