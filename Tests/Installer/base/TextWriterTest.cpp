// Writing text through the 4096-byte buffer: when the file is written, where, and what a
// failed write leaves behind.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "Support/HandleFaults.h"
#include "Support/TempDir.h"
#include "base/TextWriter.h"

namespace {

constexpr u64 k4GiB = u64{1} << 32;

// A path that cannot be read gives all ones rather than 0, so a missing file never passes for an
// empty one. The size comes from the file system, so bytes still held in a writer's buffer do not
// count.
u64 SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<u64>(st.st_size) : ~u64{0};
}

class TextWriterTest : public ::testing::Test {
 protected:
  // The fault layer is installed for each test and cleared after it, so a refusal armed in one
  // test does not reach the next.
  void SetUp() override {
    ASSERT_TRUE(dir_.Valid());
    HandleFaults::Install();
  }
  void TearDown() override { HandleFaults::Clear(); }

  TempDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  const std::string path_ = dir_ / "log.txt";
};

TEST_F(TextWriterTest, WritesOnlyInBlocksOfTheBufferSizeAndAtClose) {
  TextWriter writer;
  ASSERT_EQ(writer.Create(path_.c_str()).severity, Result::SUCCESS);
  ASSERT_EQ(writer.Write(std::string(4095, 'a')).severity, Result::SUCCESS);
  EXPECT_EQ(SizeOf(path_), 0u) << "one byte short of a block stays in the buffer";
  EXPECT_EQ(writer.BufferedBytes(), 4095u);

  // WriteLine adds CR LF, so 4095 + 1 + 2 = 4098 bytes are buffered. That passes 4096, and all
  // 4098 go out together; no remainder of 2 is kept back.
  ASSERT_EQ(writer.WriteLine("b").severity, Result::SUCCESS);
  EXPECT_EQ(SizeOf(path_), 4098u) << "the block is written with all that reached the buffer";
  EXPECT_EQ(writer.BufferedBytes(), 0u);
  EXPECT_EQ(writer.WriteOffset(), 4098u);

  // 5000 bytes exceed a block by themselves, so nothing stays behind: 4098 + 5000 = 9098.
  ASSERT_EQ(writer.Write(std::string(5000, 'c')).severity, Result::SUCCESS);
  EXPECT_EQ(writer.BufferedBytes(), 0u);
  EXPECT_EQ(writer.WriteOffset(), 9098u);

  // Six bytes with the line end, far below a block, so the file keeps its 9098 bytes until Close
  // writes the rest.
  ASSERT_EQ(writer.WriteLine("tail").severity, Result::SUCCESS);
  EXPECT_EQ(SizeOf(path_), 9098u);
  ASSERT_EQ(writer.Close().severity, Result::SUCCESS);
  EXPECT_EQ(TestFiles::Read(path_), std::string(4095, 'a') + "b\r\n" + std::string(5000, 'c') + "tail\r\n");
  EXPECT_FALSE(writer.IsOpen());
}

TEST_F(TextWriterTest, OneShortWriteGoesAtOffsetZeroWhenClosedOrDestroyed) {
  {
    TextWriter writer;
    ASSERT_EQ(writer.Create(path_.c_str()).severity, Result::SUCCESS);
    ASSERT_EQ(writer.Write(std::string(100, 'x')).severity, Result::SUCCESS);
    EXPECT_EQ(writer.WriteOffset(), 0u);
    ASSERT_EQ(writer.Close().severity, Result::SUCCESS);
  }
  EXPECT_EQ(TestFiles::Read(path_), std::string(100, 'x'));
  {
    // No Close here: the end of the scope has to write the 24 buffered bytes. Create also has to
    // drop the 100 bytes of the first block, or 76 of them would remain behind the new line.
    TextWriter writer;
    ASSERT_EQ(writer.Create(path_.c_str()).severity, Result::SUCCESS);
    writer.WriteLine("kept by the destructor");
  }
  EXPECT_EQ(TestFiles::Read(path_), "kept by the destructor\r\n");
}

TEST_F(TextWriterTest, OpenAppendWritesAfterTheEnd) {
  ASSERT_TRUE(TestFiles::Write(path_, "0123456789"));
  TextWriter writer;
  ASSERT_EQ(writer.OpenAppend(path_.c_str()).severity, Result::SUCCESS);
  // The offset starts at the size of the existing file, before anything is written.
  EXPECT_EQ(writer.WriteOffset(), 10u);
  writer.WriteLine("more");
  // Flush writes a buffer that is far from full: 10 + 6 bytes put the offset at 16.
  ASSERT_EQ(writer.Flush().severity, Result::SUCCESS);
  EXPECT_EQ(TestFiles::Read(path_), "0123456789more\r\n");
  EXPECT_EQ(writer.WriteOffset(), 16u);
  ASSERT_EQ(writer.Close().severity, Result::SUCCESS);

  // A writer used again starts its new file at the beginning.
  const std::string next = dir_ / "next.txt";
  ASSERT_EQ(writer.Create(next.c_str()).severity, Result::SUCCESS);
  writer.Write("abc");
  ASSERT_EQ(writer.Close().severity, Result::SUCCESS);
  EXPECT_EQ(TestFiles::Read(next), "abc");

  const std::string missing = dir_ / "missing.txt";
  // Appending does not create a missing file, and the failed open leaves the writer closed.
  const Result none = writer.OpenAppend(missing.c_str());
  EXPECT_EQ(none.severity, Result::ERROR);
  EXPECT_EQ(none.message, "<CouldntOpenFile" + missing + "> <ContactTechSupport> (InstallerFile::Open)");
  EXPECT_FALSE(writer.IsOpen());
}

TEST_F(TextWriterTest, AFailedWriteIsReportedByTheCallThatTriggeredIt) {
  ASSERT_TRUE(TestFiles::Write(path_, "0123456789"));
  HandleFaults::RefuseWriteOpensOf("log.txt");
  const std::string refused = "<ErrorWriting" + path_ + "> <ContactTechSupport> (InstallerFile::Overwrite)";
  TextWriter writer;
  // The open succeeds although writing is refused, so the fault first shows when buffered bytes
  // have to go out.
  ASSERT_EQ(writer.OpenAppend(path_.c_str()).severity, Result::SUCCESS) << "opened read-only";

  EXPECT_EQ(writer.Write("short").severity, Result::SUCCESS) << "nothing is written yet";
  // The five bytes are dropped from the buffer, yet the offset moves from 10 to 15 as if they had
  // been written.
  const Result flushed = writer.Flush();
  EXPECT_EQ(flushed.severity, Result::ERROR);
  EXPECT_EQ(flushed.message, refused);
  EXPECT_EQ(writer.BufferedBytes(), 0u) << "the bytes are gone";
  EXPECT_EQ(writer.WriteOffset(), 15u) << "and their place is kept";

  // More than a block, so this call writes by itself and returns the error without a Flush. The
  // offset advances again, 15 + 5000.
  const Result written = writer.Write(std::string(5000, 'x'));
  EXPECT_EQ(written.message, refused);
  EXPECT_EQ(writer.WriteOffset(), 5015u);

  // This line is merely buffered, so its failure comes out of Close, which reports it and closes
  // the file all the same.
  writer.WriteLine("last");
  const Result closed = writer.Close();
  EXPECT_EQ(closed.severity, Result::ERROR);
  EXPECT_EQ(closed.message, refused);
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_EQ(TestFiles::Read(path_), "0123456789");
}

// 32-bit offsets: a file that reaches 4 GiB cannot be continued, and no write may wrap
// round to the start of the file.
TEST_F(TextWriterTest, WritesStopShortOf4GiB) {
  ASSERT_TRUE(TestFiles::Write(path_, ""));
  // Extends the empty file to 4294967286 bytes without writing them. Nine more bytes end at
  // 4294967295, which is 0xFFFFFFFF, the highest offset that fits.
  ASSERT_EQ(truncate(path_.c_str(), static_cast<off_t>(k4GiB - 10)), 0);
  TextWriter writer;
  ASSERT_EQ(writer.OpenAppend(path_.c_str()).severity, Result::SUCCESS);
  writer.Write("123456789");
  ASSERT_EQ(writer.Flush().severity, Result::SUCCESS) << "up to the last offset that 32 bits reach";
  EXPECT_EQ(SizeOf(path_), k4GiB - 1);
  // One more byte would bring the file to exactly 4 GiB, and the offset after it would wrap to 0.
  // The message names TextWriter::Flush, not the file's Overwrite as for a refused write, and
  // neither size nor offset moves.
  writer.Write("x");
  const Result full = writer.Flush();
  EXPECT_EQ(full.severity, Result::ERROR);
  EXPECT_EQ(full.message, "<ErrorWriting" + path_ + "> <ContactTechSupport> (TextWriter::Flush)");
  EXPECT_EQ(SizeOf(path_), k4GiB - 1);
  EXPECT_EQ(writer.WriteOffset(), 0xFFFFFFFFu);
  // Close has nothing left to write: the refused byte is not tried a second time.
  ASSERT_EQ(writer.Close().severity, Result::SUCCESS);

  // At exactly 4 GiB the low 32 bits of the size are 0, so an append that ignored the high part
  // would overwrite the beginning.
  ASSERT_EQ(truncate(path_.c_str(), static_cast<off_t>(k4GiB)), 0);
  const Result over = writer.OpenAppend(path_.c_str());
  EXPECT_EQ(over.severity, Result::ERROR);
  EXPECT_EQ(over.message, "<File" + path_ + "IsOver4GB> <ContactTechSupport> (TextWriter::OpenAppend)");
  EXPECT_FALSE(writer.IsOpen()) << "not left open with nowhere to write";
}

}  // namespace
