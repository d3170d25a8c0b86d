// The engine's handle of a plain file: its open fallbacks, sizes at the 32-bit edge,
// whole-file reads, Finder information, resource forks, and every message it gives.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Support/HandleFaults.h"
#include "Support/TempDir.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerFile.h"

namespace {

constexpr u64 k4GiB = u64{1} << 32;
constexpr char kFinderInfo[] = "user.com.apple.FinderInfo";
// Refuses writers even to root: kernfs has no write for it.
constexpr char kReadOnlySystemFile[] = "/sys/kernel/uevent_seqnum";
// A file of a file system without extended attributes, owned by whoever runs the test so
// that only the missing support can refuse its attributes. Its content is never written.
constexpr char kNoAttributesFile[] = "/proc/self/comm";

bool MakeSparse(const std::string& path, u64 size) {
  return TestFiles::Write(path, "") && truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

bool HasUserAttributes(const std::string& path) { return setxattr(path.c_str(), "user.probe", "1", 1, 0) == 0; }

std::string FinderBytes(const std::string& path) {
  char bytes[32];
  const ssize_t n = getxattr(path.c_str(), kFinderInfo, bytes, sizeof bytes);
  return n < 0 ? std::string() : std::string(bytes, static_cast<size_t>(n));
}

std::string Contents(const ByteBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Size());
}

class InstallerFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Valid());
    HandleFaults::Install();
  }
  void TearDown() override {
    HandleFaults::Clear();
    gLocalizedStrings.Clear();
  }
  std::string Put(const std::string& name, const std::string& content) {
    const std::string path = dir_ / name;
    EXPECT_TRUE(TestFiles::Write(path, content));
    return path;
  }

  TempDir dir_;
};

TEST_F(InstallerFileTest, AFileThatRefusesWritingOpensReadOnlyAndOverwriteFails) {
  struct Source {
    const char* what;
    std::string path;
    std::string skip;  // why the case cannot run here, else empty
  };
  const std::string refused = Put("refused.txt", "original");
  const std::string modeOnly = Put("mode0444.txt", "original");
  ASSERT_EQ(chmod(modeOnly.c_str(), 0444), 0);
  HandleFaults::RefuseWriteOpensOf("refused.txt");
  const Source sources[] = {
      {"a write open refused by the file layer", refused, ""},
      {"mode 0444", modeOnly, geteuid() == 0 ? "root writes through mode 0444" : ""},
      {"a kernel file without a writer", kReadOnlySystemFile, access(kReadOnlySystemFile, R_OK) == 0 ? "" : "missing"},
  };
  for (const Source& source : sources) {
    SCOPED_TRACE(source.what);
    if (!source.skip.empty()) {
      std::printf("skipped (%s): %s\n", source.what, source.skip.c_str());
      continue;
    }
    InstallerFile file;
    const Result opened = file.Open(source.path.c_str());
    ASSERT_EQ(opened.severity, Result::SUCCESS) << opened.message;
    char first = 0;
    EXPECT_EQ(file.Read(0, 1, &first).severity, Result::SUCCESS);
    const Result written = file.Overwrite(0, 3, "new");
    EXPECT_EQ(written.severity, Result::ERROR);
    EXPECT_EQ(written.message, "<ErrorWriting" + source.path + "> <ContactTechSupport> (InstallerFile::Overwrite)");
  }
  EXPECT_EQ(TestFiles::Read(refused), "original");
  EXPECT_EQ(TestFiles::Read(modeOnly), "original");

  const std::string writable = Put("writable.txt", "original");
  InstallerFile file;
  ASSERT_EQ(file.Open(writable.c_str()).severity, Result::SUCCESS);
  EXPECT_EQ(file.Overwrite(0, 3, "new").severity, Result::SUCCESS) << "a file that allows writing is opened for it";
  EXPECT_EQ(TestFiles::Read(writable), "newginal");
}

TEST_F(InstallerFileTest, BackslashPathsAreKeptInSlashFormAndASecondOpenIsRefused) {
  ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "Data"));
  const std::string first = Put("Data/first.txt", "first");
  const std::string second = Put("Data/second.txt", "second");
  InstallerFile file;
  EXPECT_STREQ(file.GetName(), "<unknown>");
  EXPECT_FALSE(file.IsOpen());

  ASSERT_EQ(file.Open((dir_.Path() + "\\Data\\first.txt").c_str()).severity, Result::SUCCESS);
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.GetName(), first);

  const Result again = file.Open((dir_.Path() + "\\Data\\second.txt").c_str());
  EXPECT_EQ(again.severity, Result::ERROR);
  EXPECT_EQ(again.message,
            "<File" + second + "AlreadyOpenedAs" + first + "> <ContactTechSupport> (InstallerFile::Open)");
  EXPECT_EQ(file.GetName(), first) << "the first file stays open";
  char text[5];
  ASSERT_EQ(file.Read(0, 5, text).severity, Result::SUCCESS);
  EXPECT_EQ(std::string(text, 5), "first");

  EXPECT_EQ(file.Close().severity, Result::SUCCESS);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Close().severity, Result::SUCCESS) << "closing a closed file";
  EXPECT_STREQ(file.GetName(), "<unknown>");
}

TEST_F(InstallerFileTest, CreateEmptiesOrMakesAFileForReadingAndWriting) {
  const std::string existing = Put("existing.bin", "old content");
  const std::string fresh = dir_ / "fresh.bin";
  for (const std::string& path : {existing, fresh}) {
    SCOPED_TRACE(path);
    InstallerFile file;
    ASSERT_EQ(file.Create(path.c_str()).severity, Result::SUCCESS);
    u32 size = 99;
    ASSERT_EQ(file.GetFileSize(size).severity, Result::SUCCESS);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(file.Overwrite(4, 3, "abc").severity, Result::SUCCESS);
    ASSERT_EQ(file.Resize(10).severity, Result::SUCCESS);
    char back[10];
    ASSERT_EQ(file.Read(0, 10, back).severity, Result::SUCCESS);
    EXPECT_EQ(std::string(back, 10), std::string("\0\0\0\0abc\0\0\0", 10));
    ASSERT_EQ(file.Resize(5).severity, Result::SUCCESS);
    EXPECT_EQ(file.Close().severity, Result::SUCCESS);
    EXPECT_EQ(TestFiles::Read(path), std::string("\0\0\0\0a", 5));
  }
}

TEST_F(InstallerFileTest, SizesAtThe32BitEdge) {
  struct Case {
    u64 size;
    u32 reported;
    int severity;
  } cases[] = {
      {0, 0, Result::SUCCESS},
      {k4GiB - 1, 0xFFFFFFFF, Result::SUCCESS},
      {k4GiB, 0xFFFFFFFF, Result::WARNING},
      {k4GiB + 10, 0xFFFFFFFF, Result::WARNING},
  };
  const std::string path = dir_ / "sparse.bin";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ASSERT_TRUE(MakeSparse(path, c.size));
    InstallerFile file;
    ASSERT_EQ(file.Open(path.c_str()).severity, Result::SUCCESS);
    u32 size = 12345;
    const Result sized = file.GetFileSize(size);
    EXPECT_EQ(sized.severity, c.severity);
    EXPECT_EQ(size, c.reported);
    if (c.severity == Result::WARNING) {
      EXPECT_EQ(sized.message, "<File" + path + "IsOver4GB> <ContactTechSupport> (InstallerFile::GetFileSize)");
    }
  }
}

TEST_F(InstallerFileTest, ReadWholeFileTouchesTheBufferOnlyAsFarAsItGot) {
  const std::string text = Put("text.txt", "whole file\r\n");
  const std::string empty = Put("empty.txt", "");
  const std::string shrinking = Put("shrinking.txt", "ten bytes!");
  HandleFaults::ShrinkBeforeReadOf("shrinking.txt");
  const std::string huge = dir_ / "huge.bin";
  ASSERT_TRUE(MakeSparse(huge, k4GiB));
  const std::string missing = dir_ / "missing.txt";

  struct Case {
    std::string path;
    int severity;
    std::string message;
    std::string buffer;  // afterwards; it holds "keep" before
  } cases[] = {
      {text, Result::SUCCESS, "", "whole file\r\n"},
      {empty, Result::SUCCESS, "", ""},
      {missing, Result::ERROR, "<CouldntOpenFile" + missing + "> <ContactTechSupport> (InstallerFile::Open)", "keep"},
      {shrinking, Result::ERROR,
       "<MediaError7Reading" + shrinking + "onDisk/> <ContactTechSupport> (InstallerFile::Read)", ""},
      // No buffer of 32-bit size can hold it: the size's warning becomes an error.
      {huge, Result::ERROR, "<File" + huge + "IsOver4GB> <ContactTechSupport> (ReadWholeFile)", "keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ByteBuffer buffer(4);
    std::memcpy(buffer.Data(), "keep", 4);
    const Result result = ReadWholeFile(c.path.c_str(), buffer);
    EXPECT_EQ(result.severity, c.severity);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(Contents(buffer), c.buffer);
  }
}

TEST_F(InstallerFileTest, TypeCreatorAndFlagsGoToTheFinderAttribute) {
  const std::string path = Put("Read Me", "text");
  if (!HasUserAttributes(path)) GTEST_SKIP() << "no user attributes in " << dir_.Path();
  InstallerFile file;
  ASSERT_EQ(file.Open(path.c_str()).severity, Result::SUCCESS);

  ASSERT_EQ(file.SetTypeAndCreator({0x54455854, 0x74747874}).severity, Result::SUCCESS);  // 'TEXT' 'ttxt'
  EXPECT_EQ(FinderBytes(path), "TEXTttxt" + std::string(24, '\0'));
  ASSERT_EQ(file.SetFinderFlags(0x4100).severity, Result::SUCCESS);
  EXPECT_EQ(FinderBytes(path), "TEXTttxt\x41" + std::string(23, '\0')) << "the flags leave type and creator";
  ASSERT_EQ(file.SetFinderFlags(0x0001).severity, Result::SUCCESS);
  ASSERT_EQ(file.SetTypeAndCreator({0x41504C20, 0x3F3F3F3F}).severity, Result::SUCCESS);  // 'APL ' '????'
  EXPECT_EQ(FinderBytes(path), "APL ????" + std::string("\0\x01", 2) + std::string(22, '\0'))
      << "the flags are replaced whole, and type and creator leave them";
}

TEST_F(InstallerFileTest, FinderInformationIsDroppedWhereTheFileSystemCannotKeepIt) {
  if (getxattr(kNoAttributesFile, kFinderInfo, nullptr, 0) >= 0 || errno != ENOTSUP) {
    GTEST_SKIP() << kNoAttributesFile << " is not on a file system without attributes";
  }
  InstallerFile file;
  ASSERT_EQ(file.Open(kNoAttributesFile).severity, Result::SUCCESS);
  const Result typed = file.SetTypeAndCreator({0x54455854, 0x74747874});
  EXPECT_EQ(typed.severity, Result::SUCCESS) << typed.message;
  const Result flagged = file.SetFinderFlags(0x4100);
  EXPECT_EQ(flagged.severity, Result::SUCCESS) << flagged.message;
}

TEST_F(InstallerFileTest, TheResourceForkIsTheHiddenSidecar) {
  const std::string data = Put("Icon", "data fork");
  const std::string fork = data + "/..namedfork/rsrc";
  {
    InstallerFile file;
    const Result missing = file.OpenRF(data.c_str());
    EXPECT_EQ(missing.severity, Result::ERROR) << "no fork yet";
    EXPECT_EQ(missing.message, "<CouldntOpenFile" + fork + "> <ContactTechSupport> (InstallerFile::Open)");
    ASSERT_EQ(file.Create(fork.c_str()).severity, Result::SUCCESS);
    ASSERT_EQ(file.Overwrite(0, 4, "rsrc").severity, Result::SUCCESS);
  }
  EXPECT_EQ(TestFiles::Read(dir_ / ".Icon.rsrc"), "rsrc");
  EXPECT_EQ(TestFiles::Read(data), "data fork");

  InstallerFile file;
  ASSERT_EQ(file.OpenRF((dir_.Path() + "\\Icon").c_str()).severity, Result::SUCCESS);
  EXPECT_EQ(file.GetName(), fork);
  char back[4];
  ASSERT_EQ(file.Read(0, 4, back).severity, Result::SUCCESS);
  EXPECT_EQ(std::string(back, 4), "rsrc");
}

TEST_F(InstallerFileTest, MessagesExpandThroughTheMessageTable) {
  gLocalizedStrings.AddSymbol("CouldntOpenFile%s", "Could not open \"%s\".");
  gLocalizedStrings.AddSymbol("ContactTechSupport", "Please contact support.");
  const std::string missing = dir_ / "missing.txt";
  InstallerFile file;
  EXPECT_EQ(file.Open(missing.c_str()).message,
            "Could not open \"" + missing + "\". Please contact support. (InstallerFile::Open)");
}

// Every failure the handle reports, with the message table empty, so that each symbol
// shows as "<Name>" with its arguments filled in.
TEST_F(InstallerFileTest, EveryMessage) {
  const bool attributes = HasUserAttributes(Put("probe", ""));
  const std::string plain = Put("plain.txt", "0123456789");
  const std::string other = Put("other.txt", "");
  const std::string readOnly = Put("readonly.txt", "0123456789");
  HandleFaults::RefuseWriteOpensOf("readonly.txt");
  const std::string big = dir_ / "big.bin";
  ASSERT_TRUE(MakeSparse(big, k4GiB));
  const std::string nowhere = dir_ / "no/such/folder/new.txt";
  auto e = [](int number) { return std::to_string(number); };

  // Opens path, then runs the step, if any.
  using Step = std::function<Result(InstallerFile&)>;
  auto on = [](const std::string& path, Step step) {
    return [path, step]() {
      InstallerFile file;
      const Result opened = file.Open(path.c_str());
      return opened.IsError() || !step ? opened : step(file);
    };
  };
  // Opens path, breaks it as the case says, then runs the step.
  using Breaker = std::function<bool(const std::string&)>;
  auto broken = [](const std::string& path, Breaker breakPath, Step step) {
    return [path, breakPath, step]() {
      InstallerFile file;
      const Result opened = file.Open(path.c_str());
      if (opened.IsError()) return opened;
      if (!breakPath(path)) return Result(Result::CANCEL, "the case could not be set up");
      return step(file);
    };
  };
  Breaker removed = [](const std::string& path) { return unlink(path.c_str()) == 0; };
  Breaker overlongAttribute = [](const std::string& path) {
    return setxattr(path.c_str(), kFinderInfo, std::string(40, 'x').data(), 40, 0) == 0;
  };
  const std::string pipe = dir_ / "pipe";
  Breaker replacedByPipe = [pipe](const std::string& path) {
    return mkfifo(pipe.c_str(), 0600) == 0 && rename(pipe.c_str(), path.c_str()) == 0;
  };
  const TypeAndCreator codes{0x54455854, 0x74747874};
  Step typeAndCreator = [codes](InstallerFile& f) { return f.SetTypeAndCreator(codes); };
  Step flags = [](InstallerFile& f) { return f.SetFinderFlags(0x4100); };
  // One file per case that breaks its file.
  std::string p[6];
  for (int i = 0; i < 6; ++i) p[i] = Put("broken" + std::to_string(i) + ".txt", "0123456789");

  struct Case {
    const char* what;
    std::function<Result()> run;
    int severity;
    std::string message;
    bool needsAttributes = false;
  };
  const std::string tech = " <ContactTechSupport> ";
  Case cases[] = {
      {"open an open object", on(plain, [&](InstallerFile& f) { return f.Open(other.c_str()); }), Result::ERROR,
       "<File" + other + "AlreadyOpenedAs" + plain + ">" + tech + "(InstallerFile::Open)"},
      {"open a missing file", on(dir_ / "missing.txt", Step()), Result::ERROR,
       "<CouldntOpenFile" + dir_ / "missing.txt" + ">" + tech + "(InstallerFile::Open)"},
      {"open a fork of an open object",
       on(plain, [&](InstallerFile& f) { return f.OpenRF((dir_.Path() + "\\other.txt").c_str()); }), Result::ERROR,
       "<File" + dir_.Path() + "\\other.txtAlreadyOpenedAs" + plain + ">" + tech + "(InstallerFile::OpenRF)"},
      {"create in a missing folder",
       [&]() {
         InstallerFile file;
         return file.Create(nowhere.c_str());
       },
       Result::ERROR, "<CouldntCreateFile" + nowhere + ">" + tech + "(InstallerFile::Create)"},
      {"create on an open object", on(plain, [&](InstallerFile& f) { return f.Create(other.c_str()); }), Result::ERROR,
       "<File" + other + "AlreadyOpenedAs" + plain + ">" + tech + "(InstallerFile::Create)"},
      {"close that fails",
       on(plain,
          [&](InstallerFile& f) {
            HandleFaults::FailClosesOf("plain.txt");
            const Result closed = f.Close();
            HandleFaults::FailClosesOf("");
            return f.IsOpen() ? Result(Result::CANCEL, "still open") : closed;
          }),
       Result::ERROR, "<Error8Closing" + plain + ">" + tech + "(InstallerFile::Close)"},
      {"resize a closed object", [] { return InstallerFile().Resize(1); }, Result::ERROR,
       "<CouldntOpenFile>" + tech + "(InstallerFile::Resize)"},
      {"resize a read-only file", on(readOnly, [](InstallerFile& f) { return f.Resize(12); }), Result::ERROR,
       "<Error8Creating" + readOnly + "With12Bytes>" + tech + "(InstallerFile::Resize)"},
      {"size of a closed object",
       [] {
         u32 size = 0;
         return InstallerFile().GetFileSize(size);
       },
       Result::ERROR, "<CouldntOpenFile>" + tech + "(InstallerFile::GetFileSize)"},
      {"size that cannot be read",
       on(plain,
          [](InstallerFile& f) {
            u32 size = 77;
            HandleFaults::FailInfoOf("plain.txt");
            Result sized = f.GetFileSize(size);
            HandleFaults::FailInfoOf("");
            return size == 77 ? sized : Result(Result::CANCEL, "the size was written");
          }),
       Result::ERROR, "<Error8GettingSizeOf" + plain + ">" + tech + "(InstallerFile::GetFileSize)"},
      {"size of 4 GiB",
       on(big,
          [](InstallerFile& f) {
            u32 size = 0;
            return f.GetFileSize(size);
          }),
       Result::WARNING, "<File" + big + "IsOver4GB>" + tech + "(InstallerFile::GetFileSize)"},
      {"read a closed object",
       [] {
         char byte;
         return InstallerFile().Read(0, 1, &byte);
       },
       Result::ERROR, "<CouldntOpenFile>" + tech + "(InstallerFile::Read)"},
      {"read past the end",
       on(plain,
          [](InstallerFile& f) {
            char bytes[4];
            return f.Read(8, 4, bytes);
          }),
       Result::ERROR, "<MediaError7Reading" + plain + "onDisk/>" + tech + "(InstallerFile::Read)"},
      {"overwrite a closed object", [] { return InstallerFile().Overwrite(0, 1, "x"); }, Result::ERROR,
       "<CouldntOpenFile>" + tech + "(InstallerFile::Overwrite)"},
      {"overwrite a read-only file", on(readOnly, [](InstallerFile& f) { return f.Overwrite(0, 1, "x"); }),
       Result::ERROR, "<ErrorWriting" + readOnly + ">" + tech + "(InstallerFile::Overwrite)"},
      {"type and creator of a closed object", [&] { return InstallerFile().SetTypeAndCreator(codes); }, Result::ERROR,
       "<CouldntOpenFile>" + tech + "(InstallerFile::SetTypeAndCreator)"},
      {"type and creator of a file gone from its path", broken(p[0], removed, typeAndCreator), Result::WARNING,
       "<Error" + e(ENOENT) + "Reading" + p[0] + ">" + tech + "(InstallerFile::SetTypeAndCreator/FSPathMakeRef)"},
      {"type and creator over unreadable information", broken(p[1], overlongAttribute, typeAndCreator), Result::WARNING,
       "<Error" + e(ERANGE) + "Reading" + p[1] + ">" + tech + "(InstallerFile::SetTypeAndCreator)", true},
      {"type and creator that cannot be written", broken(p[2], replacedByPipe, typeAndCreator), Result::WARNING,
       "<Error" + e(EPERM) + "Writing" + p[2] + ">" + tech + "(InstallerFile::SetTypeAndCreator)", true},
      {"flags of a closed object", [] { return InstallerFile().SetFinderFlags(1); }, Result::ERROR,
       "<CouldntOpenFile>" + tech + "(InstallerFile::SetFinderFlags)"},
      {"flags of a file gone from its path", broken(p[3], removed, flags), Result::ERROR,
       "<Error" + e(ENOENT) + "Reading" + p[3] + ">" + tech + "(InstallerFile::SetFinderFlags/FSPathMakeRef)"},
      {"flags over unreadable information", broken(p[4], overlongAttribute, flags), Result::ERROR,
       "<Error" + e(ERANGE) + "Reading" + p[4] + ">" + tech + "(InstallerFile::SetFinderFlags)", true},
      {"flags that cannot be written", broken(p[5], replacedByPipe, flags), Result::ERROR,
       "<Error" + e(EPERM) + "Writing" + p[5] + ">" + tech + "(InstallerFile::SetFinderFlags)", true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsAttributes && !attributes) {
      std::printf("skipped (%s): no user attributes here\n", c.what);
      continue;
    }
    const Result result = c.run();
    EXPECT_EQ(result.severity, c.severity) << result.message;
    EXPECT_EQ(result.message, c.message);
  }
}

}  // namespace
