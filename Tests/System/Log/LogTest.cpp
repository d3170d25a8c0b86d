/*
 * Writes through the log's public calls and reads the files back from a temporary directory. The
 * log's state belongs to the whole process, so the fixture restarts it before and after each test.
 * Lines stay in memory until their file is closed, so a test ends the run, shuts the log down or
 * waits for the log thread before it expects content. Headers and lines carry times and the
 * machine name, so most contents are matched with regular expressions built by the helpers.
 */
#include "System/Log/Log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Support/TempDir.h"
#include "System/Log/LogFileName.h"
#include "System/Log/LogTesting.h"
#include "System/Thread/Thread.h"
#include "System/Time/SystemInfo.h"
#include "System/Time/Time.h"

namespace {

// TearDown puts both intervals back, because a test may shorten them for the whole process.
constexpr u32 kDefaultTick = 100;
constexpr u32 kDefaultClosePass = 5000;
// Type 1 lets a file stay open for 1 ms, so a close pass shuts it at once.
constexpr u32 kBriefType = 1;

// Puts a backslash before each character that is special in a regular expression; in the
// replacement, $& stands for the matched character. A name such as "host.local" becomes
// "host\.local" and matches only itself.
std::string EscapeRegex(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

std::string MachineName() {
  char name[256];
  System::GetMachineName(name, sizeof name);
  return name;
}

// "YYYY-MM-DD" of the time.
std::string DateText(NanoTime time) {
  Time::Date date;
  Time::ToDate(time, &date);
  char text[16];
  snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

// Has no characters special to a regular expression, so the patterns use it unescaped.
const std::string kRule = "#-----------------------------------------------------------\n";

std::string StartHeaderPattern() {
  // The leading newline is part of the header, so one appended to an existing file follows an
  // empty line.
  return "\n" + kRule + R"(# System started at \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{4}\n# system: )" +
         EscapeRegex(MachineName()) + "\n" + kRule;
}

std::string DailyHeaderPattern(const std::string& date) {
  // The date is digits and hyphens and needs no escaping. This header has no time of day and no
  // "System started", which is how the tests tell it from the start header.
  return "\n" + kRule + "# " + date + "\n# system: " + EscapeRegex(MachineName()) + "\n" + kRule;
}

// Takes the formatted text without its newline and escapes it, so callers pass plain text and not
// a pattern.
std::string LinePattern(const std::string& text) { return R"(\d\d:\d\d:\d\d\.\d{4} )" + EscapeRegex(text) + "\n"; }

// Polls every 2 ms for about 5 s. The condition is tested before the deadline, so one that already
// holds succeeds without a sleep.
bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Reads the whole file again on each poll. Short lines stay buffered while a file is open, so
// finding the needle also shows that the log thread has closed it.
bool WaitForContent(const std::string& path, const std::string& needle) {
  return WaitFor([&] { return TestFiles::Read(path).find(needle) != std::string::npos; });
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Valid());
    Log::RestartForTesting();
  }

  void TearDown() override {
    // The restart comes first, so files still open are closed while the directory overrides and
    // dir_ are still in place.
    Log::RestartForTesting();
    Log::SetIntervalsForTesting(kDefaultTick, kDefaultClosePass);
    Log::SetDirectoryForTesting(nullptr);
    Log::SetApplicationDirectoryForTesting(nullptr);
  }

  // Every open file reaches the disk.
  static void EndRun() { Log::RestartForTesting(); }

  std::string Path(const std::string& name) const { return dir_ / name; }

  // gtest builds a new fixture for each test, so this directory lasts for one test and is removed
  // only after TearDown has closed the files in it.
  TempDir dir_;
};

TEST_F(LogTest, StartHeaderOncePerRunAndNoneWhenAnExistingFileIsReopened) {
  // With close passes this frequent, the brief type's file is closed between the two writes, so
  // the second write has to reopen it.
  Log::SetIntervalsForTesting(1, 10);
  const std::string path = Path("brief.log");
  Log::Write(kBriefType, path.c_str(), "first %d\n", 1);
  ASSERT_TRUE(WaitForContent(path, "first 1\n")) << "the log thread never closed the file";
  Log::Write(kBriefType, path.c_str(), "second %s\n", "line");
  ASSERT_TRUE(WaitForContent(path, "second line\n"));
  // regex_match has to cover the whole file, so a second header between the two lines would fail
  // the test.
  EXPECT_TRUE(std::regex_match(TestFiles::Read(path),
                               std::regex(StartHeaderPattern() + LinePattern("first 1") + LinePattern("second line"))))
      << TestFiles::Read(path);

  // A new run appends its own start header to the file it finds.
  EndRun();
  Log::Write(kBriefType, path.c_str(), "third\n");
  EndRun();
  EXPECT_TRUE(std::regex_match(TestFiles::Read(path),
                               std::regex(StartHeaderPattern() + LinePattern("first 1") + LinePattern("second line") +
                                          StartHeaderPattern() + LinePattern("third"))))
      << TestFiles::Read(path);
}

TEST_F(LogTest, ReopeningAFileThatWasRemovedWritesTheDailyHeader) {
  Log::SetIntervalsForTesting(1, 10);
  const std::string path = Path("daily.log");
  Log::Write(kBriefType, path.c_str(), "before\n");
  ASSERT_TRUE(WaitForContent(path, "before\n"));
  // The wait above proves that the file is closed. Were it still open, the next line would go to
  // the unlinked file and never appear under this path.
  ASSERT_EQ(unlink(path.c_str()), 0);

  // The date is taken on both sides of the write, so a test that runs across midnight still
  // matches one of the two.
  const std::string dayBefore = DateText(Time::GetCurrentTime());
  Log::Write(kBriefType, path.c_str(), "after\n");
  ASSERT_TRUE(WaitForContent(path, "after\n"));
  const std::string dayAfter = DateText(Time::GetCurrentTime());
  const std::string content = TestFiles::Read(path);
  EXPECT_TRUE(std::regex_match(content, std::regex(DailyHeaderPattern(dayBefore) + LinePattern("after"))) ||
              std::regex_match(content, std::regex(DailyHeaderPattern(dayAfter) + LinePattern("after"))))
      << content;
}

TEST_F(LogTest, FilesStayOpenUntilTheirLimitsPass) {
  // Type 0 keeps a file open for 30 s, so frequent close passes leave it alone while the
  // brief type's file is closed by the first of them.
  Log::SetIntervalsForTesting(1, 10);
  const std::string kept = Path("kept.log");
  const std::string brief = Path("brief.log");
  // Written before the brief file, so the pass that closes the brief one finds this one open as
  // well.
  Log::Write(0, kept.c_str(), "kept\n");
  Log::Write(kBriefType, brief.c_str(), "brief\n");
  ASSERT_TRUE(WaitForContent(brief, "brief\n"));
  // Leaves time for further close passes, so the empty file below shows that they passed it over.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(TestFiles::Read(kept), "") << "lines are not flushed before the file is closed";
  EndRun();
  EXPECT_NE(TestFiles::Read(kept).find("kept\n"), std::string::npos);
}

TEST_F(LogTest, SeventeenthFileClosesTheOneWrittenLongestAgo) {
  std::vector<std::string> paths;
  for (int i = 0; i < 17; ++i) paths.push_back(Path("file" + std::to_string(i) + ".log"));
  // Type 0 outlasts this test, so a file can only be closed here for want of a free slot.
  for (int i = 0; i < 16; ++i) Log::Write(0, paths[i].c_str(), "line %d\n", i);
  // file0 is written again later, so file1 is now the one written longest ago.
  Thread::Sleep(3);
  Log::Write(0, paths[0].c_str(), "again\n");
  // Sixteen empty files show that all of them are still open, so the seventeenth write is the
  // first that needs a slot taken from another.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(TestFiles::Read(paths[i]), "") << paths[i];

  Log::Write(0, paths[16].c_str(), "line 16\n");
  EXPECT_TRUE(std::regex_match(TestFiles::Read(paths[1]), std::regex(StartHeaderPattern() + LinePattern("line 1"))))
      << "the evicted file is closed and complete";
  for (int i = 0; i < 16; ++i) {
    if (i != 1) {
      EXPECT_EQ(TestFiles::Read(paths[i]), "") << paths[i] << " should still be open";
    }
  }

  const std::string day = DateText(Time::GetCurrentTime());
  EndRun();
  // Starts at 2 because file1 was checked after its eviction and file0 holds two lines.
  for (int i = 2; i < 16; ++i)
    EXPECT_TRUE(std::regex_match(TestFiles::Read(paths[i]),
                                 std::regex(StartHeaderPattern() + LinePattern("line " + std::to_string(i)))))
        << paths[i];
  EXPECT_TRUE(std::regex_match(TestFiles::Read(paths[0]),
                               std::regex(StartHeaderPattern() + LinePattern("line 0") + LinePattern("again"))));
  // The slot already gave a start header in this run; the new file gets the daily one.
  EXPECT_TRUE(std::regex_match(TestFiles::Read(paths[16]), std::regex(DailyHeaderPattern(day) + LinePattern("line 16"))))
      << TestFiles::Read(paths[16]);
}

TEST_F(LogTest, DisabledTypesWriteNothing) {
  // Nothing in this test turns off the profiling type or type 2, so both have to be off in the
  // default table. Type 0 is on until the call below disables it.
  Log::Write(Log::kTypeProfiling, Path("Logs/Profiling_VRKSplit.log").c_str(), "Got split %s, %d-d\n", "x", 1);
  Log::SetDisabledForTesting(0, true);
  Log::Write(0, Path("zero.log").c_str(), "line\n");
  Log::Write(2, Path("two.log").c_str(), "line\n");
  EndRun();
  EXPECT_EQ(TestFiles::ListNames(dir_.Path()), "") << "neither a file nor its folder is made";

  // A new run starts from the default table, in which type 0 writes again.
  Log::Write(0, Path("zero.log").c_str(), "line\n");
  EndRun();
  EXPECT_EQ(TestFiles::ListNames(dir_.Path()), "zero.log");
}

TEST_F(LogTest, FileNameSequencesUseTheStartTime) {
  const Time::Date start = {2009, 3, 5, 14, 7, 9, 123456789, 0, 0};
  const NanoTime time = Time::FromDate(&start);
  struct Case {
    const char* name;
    const char* expanded;
  };
  // %T gives the date and the time, %Y the date alone, both with a two-digit year, and %% gives
  // one percent sign. An unknown sequence such as %d and a lone % at the end are copied unchanged.
  const Case cases[] = {
      {"run-%T.log", "run-090305-140709.log"},
      {"day-%Y.log", "day-090305.log"},
      {"%Y%T", "090305090305-140709"},
      {"100%%.log", "100%.log"},
      {"odd%d%", "odd%d%"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char out[256];
    EXPECT_TRUE(Log::ExpandFileName(c.name, time, out, sizeof out)) << c.name;
    EXPECT_STREQ(out, c.expanded) << c.name;
  }

  // The expansion keeps 20 bytes free and refuses a name that does not fit.
  char small[40];
  EXPECT_TRUE(Log::ExpandFileName("0123456789-%Y", time, small, sizeof small));
  EXPECT_STREQ(small, "0123456789-090305");
  // With 20 of the 40 bytes kept free, the %Y name fits with 11 + 6 = 17 characters, while %T
  // needs 11 + 13 = 24 and is refused.
  EXPECT_FALSE(Log::ExpandFileName("0123456789-%T", time, small, sizeof small));
}

TEST_F(LogTest, FileNamesExpandOnlyInTheFileNamePart) {
  const std::string dayBefore = DateText(Time::GetCurrentTime());
  Log::Write(0, Path("%Y/day-%Y.log").c_str(), "line\n");
  EndRun();
  const std::string dayAfter = DateText(Time::GetCurrentTime());
  // Turns "2009-03-05" into "090305" by taking two characters at each of the positions 2, 5 and 8.
  auto shortDate = [](const std::string& date) { return date.substr(2, 2) + date.substr(5, 2) + date.substr(8, 2); };
  // The folder is looked up under its literal name "%Y", so expanding the directory part as well
  // would fail the check below.
  const std::string names = TestFiles::ListNames(Path("%Y"));
  EXPECT_TRUE(names == "day-" + shortDate(dayBefore) + ".log" || names == "day-" + shortDate(dayAfter) + ".log")
      << names;
}

TEST_F(LogTest, RelativeNamesGoUnderTheLogDirectoryWithSlashes) {
  Log::SetDirectoryForTesting(dir_.Path().c_str());
  Log::RestartForTesting();
  // The backslash has to become a folder separator, or the file would land in the log directory
  // itself with a backslash in its name.
  Log::Write(0, "Logs\\StreamedData_MD5.log", "%50s %lld %lld %20s\n", "name", 1LL, 2LL, "digest");
  EndRun();
  const std::string content = TestFiles::Read(Path("Logs/StreamedData_MD5.log"));
  // %50s pads "name" with 46 spaces. %20s pads the six letters of "digest" with 14, which together
  // with the space in the format makes the 15 after the 2.
  EXPECT_NE(content.find(std::string(46, ' ') + "name 1 2               digest\n"), std::string::npos) << content;
}

TEST_F(LogTest, RepairLinesGoToLogsBesideTheApplication) {
  Log::SetApplicationDirectoryForTesting(dir_.Path().c_str());
  // WriteRepair takes no path and picks Logs/Repair.log under the application directory itself,
  // which is why that directory is redirected above.
  Log::WriteRepair("Repairing streamed data by forcing it to re-download.  Offset=%lld length=%u.\n", 4096LL, 512u);
  EndRun();
  EXPECT_TRUE(std::regex_match(
      TestFiles::Read(Path("Logs/Repair.log")),
      std::regex(StartHeaderPattern() +
                 LinePattern("Repairing streamed data by forcing it to re-download.  Offset=4096 length=512."))))
      << TestFiles::Read(Path("Logs/Repair.log"));
}

TEST_F(LogTest, LongNamesNeverMakeLinesVanish) {
  // Relative names under the log directory: the 4096-byte name pool holds the name and
  // the longer path of each slot, which for 16 slots of these names is more than it can
  // take, and 60 names fill it many times over.
  Log::SetDirectoryForTesting(dir_.Path().c_str());
  Log::RestartForTesting();
  // A name comes to 125 or 126 characters, so name and path together need more than 250 bytes of
  // the pool for each slot.
  const std::string padding(120, 'n');
  std::vector<std::string> names;
  std::vector<std::string> paths;
  for (int i = 0; i < 60; ++i) {
    names.push_back(padding + std::to_string(i) + ".log");
    paths.push_back(Path(names.back()));
  }
  for (int i = 0; i < 60; ++i) Log::Write(0, names[i].c_str(), "line %d\n", i);
  // The names still known must still lead to their own files.
  for (int i = 44; i < 60; ++i) Log::Write(0, names[i].c_str(), "again %d\n", i);
  EndRun();
  for (int i = 0; i < 60; ++i) {
    const std::string content = TestFiles::Read(paths[i]);
    EXPECT_NE(content.find("line " + std::to_string(i) + "\n"), std::string::npos) << paths[i];
    // Numbers 44 to 59 are the last sixteen files, one for each slot. An "again" in an older file
    // would mean that a name had led to the wrong slot.
    if (i >= 44)
      EXPECT_NE(content.find("again " + std::to_string(i) + "\n"), std::string::npos) << paths[i];
    else
      EXPECT_EQ(content.find("again"), std::string::npos) << paths[i];
  }
}

TEST_F(LogTest, ConcurrentWritersNeverInterleaveLines) {
  const std::string path = Path("shared.log");
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  std::vector<std::thread> writers;
  // t is captured by value, because the loop goes on changing it while the threads run.
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) Log::Write(0, path.c_str(), "writer %d line %d of %s\n", t, i, "many");
    });
  // The writers have to finish before the run ends, or a late line would open the file again and
  // add a header in the middle.
  for (std::thread& writer : writers) writer.join();
  EndRun();

  const std::string content = TestFiles::Read(path);
  std::smatch header;
  // match_continuous ties the header to the first byte, so its suffix is exactly what the writers
  // wrote.
  ASSERT_TRUE(std::regex_search(content, header, std::regex(StartHeaderPattern()),
                                std::regex_constants::match_continuous));
  const std::string lines = header.suffix();
  const std::regex line(R"(\d\d:\d\d:\d\d\.\d{4} writer (\d) line (\d+) of many)");
  // The line number expected next from each writer. Lines of different writers may alternate in
  // any order, but those of one writer have to come as 0, 1, 2 and so on.
  std::vector<int> next(kThreads, 0);
  int count = 0;
  size_t begin = 0;
  // begin moves to just after each newline. It ends at the size of the text only if no partial
  // line follows the last newline.
  for (size_t end; (end = lines.find('\n', begin)) != std::string::npos; begin = end + 1) {
    std::smatch match;
    const std::string text = lines.substr(begin, end - begin);
    ASSERT_TRUE(std::regex_match(text, match, line)) << text;
    const int writer = std::stoi(match[1]);
    EXPECT_EQ(std::stoi(match[2]), next[writer]++);
    ++count;
  }
  EXPECT_EQ(begin, lines.size()) << "the file ends with a complete line";
  EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(LogTest, NothingIsWrittenAfterShutdown) {
  Log::Write(0, Path("before.log").c_str(), "line\n");
  // The log stays shut until the next restart, which TearDown makes for the tests that follow.
  Log::Shutdown();
  ASSERT_NE(TestFiles::Read(Path("before.log")).find("line\n"), std::string::npos) << "shutdown closes the files";

  // Counted after the shutdown, so a write that started a new log thread would raise the number.
  const u32 threads = Thread::CountRecords();
  Log::Write(0, Path("after.log").c_str(), "line\n");
  Log::WriteRepair("line\n");
  // A refused lock is not held, so there is no unlock to match it.
  EXPECT_FALSE(Log::Lock(0));
  EXPECT_EQ(Thread::CountRecords(), threads) << "no new log thread";
  EXPECT_FALSE(TestFiles::Exists(Path("after.log")));
  Log::Shutdown();  // a second shutdown does nothing
}

}  // namespace
