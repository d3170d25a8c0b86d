/*
 * Launches real programs, bundles, documents and links through Process, then checks what they
 * received and that their end is reported. A launched program writes its arguments to a record
 * file whose path it finds in an inherited environment variable, and the test reads that file back
 * once the end callback has run. The callback arrives while the main thread is pumped, so a test
 * has to pump before it looks at the count. Process state is read from /proc, which ties these
 * tests to Linux. The fixture gives each test its own temporary folder.
 */
#include "System/Process/Process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Support/MainThreadPump.h"
#include "System/Path/Path.h"
#include "System/Process/MainThreadQueue.h"

namespace {

namespace fs = std::filesystem;

// Set by the fixture for launched programs to inherit; it holds the path of the file they write.
constexpr const char* kRecordVariable = "QUORVANE_TEST_RECORD";
// Tells a launched copy of this test program that it is the child, so that ProcessChild does its
// work there instead of skipping.
constexpr const char* kChildVariable = "QUORVANE_TEST_PROCESS_CHILD";

std::vector<std::string> Collect(ArgumentList& list) {
  std::vector<std::string> out;
  for (u32 i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

// The recorder's file: the argument count, then one argument per line.
std::vector<std::string> ReadRecord(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  // A missing or empty file gives a marker instead of an empty list, so it can't pass for a
  // program that ran without arguments.
  if (lines.empty()) return {"<no record>"};
  // An argument that itself held a line break would give more lines than the count says.
  EXPECT_EQ(std::to_string(lines.size() - 1), lines[0]) << "argument count";
  return std::vector<std::string>(lines.begin() + 1, lines.end());
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& file, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  std::ofstream(file) << text;
  // The permissions are replaced, not added to, so a script needs owner_all to be runnable.
  fs::permissions(file, perms);
}

// The name goes into the XML without escaping, so it must not contain markup characters such as
// '&' or '<'.
std::string InfoPlist(const std::string& executable) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleExecutable</key><string>" + executable + "</string></dict></plist>\n";
}

// Children of this process that ended and were never collected.
std::vector<int> Zombies() {
  std::vector<int> zombies;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Process folders are named by their number; this passes over the other entries of /proc, such
    // as "self".
    if (name.empty() || name[0] < '1' || name[0] > '9') continue;
    const std::string stat = ReadFile(entry.path() / "stat");
    // The stat line reads "pid (name) state parent". The name may contain spaces and brackets, so
    // parsing starts after the last ')'. A process that has gone since the listing gives empty
    // text and is skipped here.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && state == 'Z' && parent == getpid())
      zombies.push_back(std::stoi(name));
  }
  return zombies;
}

// Processes whose executable is the given file.
std::vector<int> ProcessesRunning(const fs::path& executable) {
  std::vector<int> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || name[0] < '1' || name[0] > '9') continue;
    // The link can't be read for every process, for instance one of another user. The error
    // overload then returns an empty path, which matches nothing, instead of throwing.
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) == executable) found.push_back(std::stoi(name));
  }
  return found;
}

// Passed as the callback's context. It counts calls instead of setting a flag, so that a second
// call for the same launch is noticed.
struct Ended {
  int calls = 0;
};

void CountEnd(void* context) { ++static_cast<Ended*>(context)->calls; }

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[Path::kMaxPath];
    ASSERT_TRUE(Path::CreateTempDirectory("ProcessTest", folder, sizeof folder));
    // Links in the temporary path are resolved, because /proc reports executables by their
    // resolved path and the tests compare the two.
    root_ = fs::canonical(folder);
    record_ = root_ / "record.txt";
    setenv(kRecordVariable, record_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv(kRecordVariable);
    fs::remove_all(root_);
  }

  // Launches and waits until the program has ended and its callback has run.
  void LaunchAndWait(const std::string& path, const char* arguments) {
    Ended ended;
    ASSERT_TRUE(Process::LaunchApplication(path.c_str(), arguments, CountEnd, &ended));
    // The callback writes to the local above, so the wait must come before this function returns.
    ASSERT_TRUE(PumpMainThreadUntil([&] { return ended.calls > 0; }));
    // Whatever was still on its way would arrive within this time.
    PumpMainThreadUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(1, ended.calls);
    // The launched child must have been collected by the time its end is reported, or it would
    // still be listed here.
    EXPECT_EQ(std::vector<int>{}, Zombies());
  }

  fs::path root_;
  fs::path record_;
};

TEST(ArgumentListTest, LinesBecomeArguments) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a\n\nb", {"a", "b"}}, {"\n\n\n", {}},      {"", {}},
      {"one", {"one"}},       {"\nx\n", {"x"}},    {"with space\n\"quoted\"", {"with space", "\"quoted\""}},
  };
  for (const Case& c : cases) {
    ArgumentList list;
    list.AppendLines(c.text);
    EXPECT_EQ(c.expected, Collect(list)) << c.text;
    // The list must end with a null pointer, the form the exec functions expect. For "a\n\nb" that
    // is index 2, since the empty line adds no argument.
    char* const* vector = list.Vector();
    EXPECT_EQ(nullptr, vector[c.expected.size()]) << c.text;
  }
}

TEST(ArgumentListTest, NullTextAddsNothing) {
  ArgumentList list;
  list.AppendLines(nullptr);
  EXPECT_EQ(0u, list.Count());
}

// Run as a launched copy of this program: writes its own command line for the parent.
TEST(ProcessChild, WritesCommandLine) {
  const char* record = getenv(kRecordVariable);
  // In an ordinary run of the whole suite the variable is unset and the test skips. Without this
  // it would write a record nobody asked for.
  if (getenv(kChildVariable) == nullptr || record == nullptr) GTEST_SKIP() << "only run when launched by CommandLineDropsPsnArguments";
  ArgumentList commandLine;
  Process::GetCommandLine(&commandLine);
  std::ofstream out(record);
  out << commandLine.Count() << "\n";
  for (u32 i = 0; i < commandLine.Count(); ++i) out << commandLine[i] << "\n";
}

TEST_F(ProcessTest, CommandLineDropsPsnArguments) {
  const std::string self = fs::read_symlink("/proc/self/exe");
  // Set before the launch so that the child inherits it, and removed afterwards so that later
  // launches don't.
  setenv(kChildVariable, "1", 1);
  LaunchAndWait(self, "--gtest_filter=ProcessChild.WritesCommandLine\n-psn_0_4242\nkept argument");
  unsetenv(kChildVariable);
  // The -psn_ argument is gone, while the program's own path comes first and the argument with a
  // space stays in one piece.
  EXPECT_EQ((std::vector<std::string>{self, "--gtest_filter=ProcessChild.WritesCommandLine", "kept argument"}),
            ReadRecord(record_));
}

TEST_F(ProcessTest, BundleGetsArgumentsAsGiven) {
  // This file would appear if a shell got to interpret the arguments. The cases hold command
  // substitutions and a semicolon, which have to reach the program as plain text.
  const std::string pwned = (root_ / "pwned").string();
  const std::string substitution = "$(touch " + pwned + ")";
  struct Case {
    std::string arguments;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a\n\nb", {"a", "b"}},
      {substitution + "\n`touch " + pwned + "`; touch " + pwned,
       {substitution, "`touch " + pwned + "`; touch " + pwned}},
      {"", {}},
  };
  // The same fixture bundle with an XML and with a binary Info.plist.
  for (const char* form : {"Xml", "Binary"}) {
    const std::string bundle = std::string(QUORVANE_FIXTURES) + "/Process/" + form + "/X.app";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(form) + ": " + c.arguments);
      // A record left by the previous case must not be taken for this one's.
      fs::remove(record_);
      LaunchAndWait(bundle, c.arguments.c_str());
      EXPECT_EQ(c.expected, ReadRecord(record_));
      EXPECT_FALSE(fs::exists(pwned));
    }
  }
}

TEST_F(ProcessTest, BundlePathWithBackslashesAndTrailingSlash) {
  std::string bundle = std::string(QUORVANE_FIXTURES) + "/Process/Xml/X.app/";
  for (char& c : bundle)
    if (c == '/') c = '\\';
  // The path still starts with '/' but has backslashes everywhere else, the last character
  // included.
  bundle[0] = '/';
  LaunchAndWait(bundle, "x");
  EXPECT_EQ(std::vector<std::string>{"x"}, ReadRecord(record_));
}

TEST_F(ProcessTest, NothingToStartIsRefused) {
  const fs::path noPlist = root_ / "NoPlist.app";
  fs::create_directories(noPlist / "Contents/MacOS");
  const fs::path escaping = root_ / "Escaping.app";
  fs::create_directories(escaping / "Contents/MacOS");
  // From Contents/MacOS, three steps up lead to the test folder, so this names the script written
  // below. That script exists and is executable, so the refusal can't come from a missing file. If
  // it did run, it would create the record file.
  WriteFile(escaping / "Contents/Info.plist", InfoPlist("../../../outside"));
  WriteFile(root_ / "outside", "#!/bin/sh\ntouch \"$QUORVANE_TEST_RECORD\"\n", fs::perms::owner_all);
  const fs::path missingProgram = root_ / "Missing.app";
  fs::create_directories(missingProgram / "Contents/MacOS");
  WriteFile(missingProgram / "Contents/Info.plist", InfoPlist("absent"));

  Ended ended;
  // Besides the broken bundles, this covers a path that doesn't exist, two link schemes that are
  // not accepted and an empty path.
  for (const std::string& path : {(root_ / "nothing-here").string(), noPlist.string(), escaping.string(),
                                 missingProgram.string(), std::string("ftp://127.0.0.1/x"),
                                 std::string("javascript:alert(1)"), std::string("")}) {
    EXPECT_FALSE(Process::LaunchApplication(path.c_str(), "a", CountEnd, &ended)) << path;
  }
  EXPECT_FALSE(Process::Launch(nullptr, CountEnd, &ended));
  // Time for a callback to arrive, since a refused launch must not report an end.
  PumpMainThreadUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(0, ended.calls);
  EXPECT_FALSE(fs::exists(record_));
}

// Documents and links go to the desktop's opener, found on PATH: here a stand-in that
// records what it is given.
TEST_F(ProcessTest, DocumentsAndLinksGoToTheOpener) {
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  fs::copy_file(std::string(QUORVANE_FIXTURES) + "/Process/Xml/X.app/Contents/MacOS/record", bin / "xdg-open");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string savedPath = getenv("PATH");
  setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);
  const fs::path document = root_ / "read me.txt";
  WriteFile(document, "text");

  const std::string cases[] = {"https://127.0.0.1/page?a=1&b=2", "http://127.0.0.1/", "mailto:someone@127.0.0.1",
                               document.string()};
  for (const std::string& target : cases) {
    SCOPED_TRACE(target);
    fs::remove(record_);
    // The arguments are for programs; a document opens on its own.
    LaunchAndWait(target, "ignored");
    EXPECT_EQ(std::vector<std::string>{target}, ReadRecord(record_));
  }
  setenv("PATH", savedPath.c_str(), 1);
}

TEST_F(ProcessTest, RunningApplicationsByBundlePath) {
  // A real program inside the bundle, so that the running process's executable lies in it.
  const fs::path bundle = root_ / "X.app";
  fs::create_directories(bundle / "Contents/MacOS");
  fs::copy_file(std::string(QUORVANE_FIXTURES) + "/Process/Binary/X.app/Contents/Info.plist",
                bundle / "Contents/Info.plist");
  // The file must have the name the copied Info.plist gives as its executable, space included. A
  // script would not do, since /proc would show its interpreter as the running file.
  const fs::path program = bundle / "Contents/MacOS/record arguments";
  fs::copy_file("/bin/sleep", program);
  fs::permissions(program, fs::perms::owner_all);

  EXPECT_FALSE(Process::IsApplicationRunning(bundle.c_str()));
  Ended ended;
  ASSERT_TRUE(Process::LaunchApplication(bundle.c_str(), "30", CountEnd, &ended));
  // Right after the launch the child may still show this test's executable, so the test waits
  // until the link points into the bundle.
  ASSERT_TRUE(PumpMainThreadUntil([&] { return ProcessesRunning(program).size() == 1; }));

  // Replaces the five characters "X.app", to check that the bundle's name is matched without
  // regard to case.
  std::string upper = bundle.string();
  upper.replace(upper.size() - 5, 5, "X.APP");
  struct Case {
    std::string path;
    bool running;
  };
  // A path inside the bundle counts as the bundle, even if nothing exists there. Matching goes by
  // whole path components: "X.appx" starts with the bundle's path and "X.ap" is the beginning of
  // it, yet neither matches, nor does the parent folder.
  const Case cases[] = {
      {bundle.string(), true},
      {bundle.string() + "/Contents/Resources/anything", true},
      {upper + "/Contents", true},
      {bundle.string() + "x", false},
      {(root_ / "X.ap").string(), false},
      {root_.string(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.running, Process::IsApplicationRunning(c.path.c_str())) << c.path;
  EXPECT_FALSE(Process::IsApplicationRunning(nullptr));

  // Another program that ends meanwhile does not end this one's wait.
  LaunchAndWait(std::string(QUORVANE_FIXTURES) + "/Process/Xml/X.app", "quick");
  EXPECT_EQ(0, ended.calls);

  // Ends the sleep early instead of waiting out its 30 seconds; the callback must come for this
  // kind of end too.
  for (int pid : ProcessesRunning(program)) kill(pid, SIGTERM);
  ASSERT_TRUE(PumpMainThreadUntil([&] { return ended.calls > 0; }));
  EXPECT_EQ(1, ended.calls);
  EXPECT_FALSE(Process::IsApplicationRunning(bundle.c_str()));
  EXPECT_EQ(std::vector<int>{}, Zombies());
}

TEST(ProcessRunningTest, ThisProgramIsRunning) {
  // A plain executable outside a bundle is matched by its own path.
  const std::string self = fs::read_symlink("/proc/self/exe");
  EXPECT_TRUE(Process::IsApplicationRunning(self.c_str()));
  EXPECT_FALSE(Process::IsApplicationRunning((self + "x").c_str()));
}

}  // namespace
