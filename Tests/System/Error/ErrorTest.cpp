/*
 * Checks the per-thread error stack: what a pushed record holds, how the history text grows, and
 * what is dropped once the stack is full. The tests push through Error::Set or build chains with
 * Error::PushRecord, then walk the list from Error::GetStack and compare it with text built here.
 * The fixture empties the stack of the running thread around each test, so depths can be expected
 * to start at 0. The last test fails on several threads at once and checks that neither the stack
 * nor the last error code crosses over.
 */
#include "System/Error/Error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "System/Thread/Thread.h"

namespace {

// Builds one expected history line, newline included, so that long histories can be put together
// by appending lines from newest to oldest.
std::string Line(i32 depth, u32 code, const std::string& text) {
  return "[" + std::to_string(depth) + "] err=" + std::to_string(code) + " text=" + text + "\n";
}

// Collects the list from the top, so index 0 is the newest record. The pointers are borrowed from
// the stack and must not be used after it is changed or cleared.
std::vector<const ErrorRecord*> Records() {
  std::vector<const ErrorRecord*> records;
  for (const ErrorRecord* record = Error::GetStack(); record != nullptr; record = record->next) records.push_back(record);
  return records;
}

class ErrorStackTest : public ::testing::Test {
 protected:
  void SetUp() override { Error::SetStack(nullptr); }
  void TearDown() override { Error::SetStack(nullptr); }
};

TEST_F(ErrorStackTest, RecordsAndTheirHistories) {
  Error::Set(5, "A", Error::kCategoryFile);
  ErrorRecord* top = Error::GetStack();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->next, nullptr);
  EXPECT_EQ(top->depth, 0);
  EXPECT_EQ(top->code, 5u);
  EXPECT_EQ(top->category, Error::kCategoryFile);
  EXPECT_STREQ(top->text, "A");
  EXPECT_STREQ(top->history, "[0] err=5 text=A\n");

  Error::Set(6, "B", Error::kCategoryArchive);
  // A push keeps the address of the head and moves the older content to the next node, so top can
  // be read again after each Set below.
  EXPECT_EQ(Error::GetStack(), top) << "the newest record lives in the node that was the top";
  EXPECT_EQ(top->depth, 1);
  EXPECT_EQ(top->code, 6u);
  EXPECT_EQ(top->category, Error::kCategoryArchive);
  EXPECT_STREQ(top->text, "B");
  EXPECT_STREQ(top->history, "[1] err=6 text=B\n[0] err=5 text=A\n");
  ASSERT_NE(top->next, nullptr);
  EXPECT_EQ(top->next->next, nullptr);
  EXPECT_EQ(top->next->depth, 0);
  EXPECT_STREQ(top->next->text, "A");
  EXPECT_STREQ(top->next->history, "[0] err=5 text=A\n");

  // The history shows 128 for this code, so the base is 100. A null text is stored as an empty
  // string, not as a null pointer.
  Error::Set(Error::kFileSystemErrorBase + 28, nullptr, 21);
  EXPECT_STREQ(top->text, "");
  EXPECT_STREQ(top->history, "[2] err=128 text=\n[1] err=6 text=B\n[0] err=5 text=A\n");
  EXPECT_EQ(top->category, 21u);
}

TEST_F(ErrorStackTest, ClearingStartsAgainAtDepthZero) {
  Error::Set(1, "one", 1);
  Error::Set(2, "two", 1);
  Error::SetStack(nullptr);
  EXPECT_EQ(Error::GetStack(), nullptr);
  Error::Set(3, "three", 1);
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Error::GetStack()->depth, 0);
  EXPECT_STREQ(Error::GetStack()->history, "[0] err=3 text=three\n");
}

// The stack keeps 16 records while the depth goes on counting, and the history keeps
// the lines of the records that are kept.
TEST_F(ErrorStackTest, SixteenRecordsKeptAndTheDepthCounts) {
  struct Case {
    u32 pushes;
    i32 newestDepth;
    i32 oldestDepth;
  };
  // With 17 pushes the depths run from 0 to 16 and the record at depth 0 is dropped, so the oldest
  // kept is 1; with 40 pushes it is 39 - 15 = 24.
  const Case cases[] = {{16, 15, 0}, {17, 16, 1}, {18, 17, 2}, {40, 39, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pushes);
    Error::SetStack(nullptr);
    // The code and the text both repeat the push number, which equals the depth, so a record that
    // was shifted wrongly shows up in each field.
    for (u32 i = 0; i < c.pushes; ++i) Error::Set(i, ("text " + std::to_string(i)).c_str(), 1);

    const std::vector<const ErrorRecord*> records = Records();
    ASSERT_EQ(records.size(), Error::kMaxRecords);
    std::string history;
    for (u32 i = 0; i < records.size(); ++i) {
      const i32 depth = c.newestDepth - static_cast<i32>(i);
      EXPECT_EQ(records[i]->depth, depth);
      EXPECT_EQ(records[i]->code, static_cast<u32>(depth));
      EXPECT_EQ(records[i]->text, "text " + std::to_string(depth));
      history += Line(depth, depth, "text " + std::to_string(depth));
    }
    EXPECT_EQ(records.back()->depth, c.oldestDepth);
    EXPECT_EQ(records.front()->history, history);
  }
}

// A long run of failures, as a retried read makes, costs the same per failure at the
// end as at the start.
TEST_F(ErrorStackTest, HistoryStaysBoundedOverLongRuns) {
  const std::string text(300, 'x');
  for (u32 i = 0; i < 5000; ++i) Error::Set(Error::kFileEndOfFile, text.c_str(), 1);
  const ErrorRecord* top = Error::GetStack();
  EXPECT_EQ(top->depth, 4999);
  std::string history;
  // Rebuilds the lines for depths 4999 down to 4984, the 16 that are kept out of 5000.
  for (i32 depth = 4999; depth > 4999 - static_cast<i32>(Error::kMaxRecords); --depth)
    history += Line(depth, Error::kFileEndOfFile, text);
  EXPECT_EQ(top->history, history);
  for (const ErrorRecord* record : Records()) EXPECT_LE(std::strlen(record->history), history.size());
}

TEST_F(ErrorStackTest, ChainsBuiltByHandReplaceTheStack) {
  Error::Set(1, "old", 1);
  // A null head starts a chain of its own at depth 0; a push onto an existing chain hands back the
  // same head, now holding the newer record.
  ErrorRecord* chain = Error::PushRecord(nullptr, 2, "first", 4);
  EXPECT_EQ(Error::PushRecord(chain, 3, "second", 4), chain);
  // The stack takes the chain over, so the test does not free it; TearDown clears it with the
  // rest.
  Error::SetStack(chain);
  const std::vector<const ErrorRecord*> records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_STREQ(records[0]->history, "[1] err=3 text=second\n[0] err=2 text=first\n");
  Error::SetStack(chain);  // the same chain again frees nothing
  EXPECT_STREQ(Error::GetStack()->text, "second");

  // This chain is never made the stack, so it has to be freed by hand.
  ErrorRecord* loose = Error::PushRecord(nullptr, 9, "loose", 1);
  Error::FreeStack(loose);
}

struct ThreadView {
  // Starts at a value other than the expected 0, so the check fails if the thread never stores
  // what it read.
  u32 lastErrorAtStart = 99;
  bool stackEmptyAtStart = false;
  u32 lastErrorAtEnd = 0;
  std::string history;
};

// Reads the thread's state before causing any failure, then again after it, so the view shows both
// a clean start and the thread's own error.
u32 FailOnAnotherThread(void* argument) {
  auto* view = static_cast<ThreadView*>(argument);
  view->lastErrorAtStart = File::GetLastError();
  view->stackEmptyAtStart = Error::GetStack() == nullptr;
  File::SetLastError(Error::kFileOpenFailed);
  Error::Set(Error::kFileOpenFailed, "theirs", 1);
  view->lastErrorAtEnd = File::GetLastError();
  view->history = Error::GetStack()->history;
  return 0;
}

TEST_F(ErrorStackTest, EveryThreadHasItsOwnState) {
  File::SetLastError(Error::kFileEndOfFile);
  Error::Set(Error::kFileEndOfFile, "ours", 1);

  // Sized in full before any thread starts, because each thread keeps a pointer to its own element
  // and a later growth would move them.
  std::vector<ThreadView> views(4);
  std::vector<ThreadHandle> threads(views.size(), nullptr);
  for (u32 i = 0; i < views.size(); ++i)
    ASSERT_TRUE(Thread::Create(FailOnAnotherThread, &views[i], &threads[i], "failing", 0, 0));
  // Joining first makes the views complete before they are read below.
  for (ThreadHandle thread : threads) {
    ASSERT_TRUE(Thread::Join(thread));
    Thread::Release(thread);
  }
  for (const ThreadView& view : views) {
    EXPECT_EQ(view.lastErrorAtStart, 0u) << "a thread that never failed";
    EXPECT_TRUE(view.stackEmptyAtStart);
    EXPECT_EQ(view.lastErrorAtEnd, Error::kFileOpenFailed);
    EXPECT_EQ(view.history, "[0] err=4 text=theirs\n");
  }
  // The four threads set other codes and records meanwhile; this thread still sees just its own.
  EXPECT_EQ(File::GetLastError(), Error::kFileEndOfFile);
  EXPECT_STREQ(Error::GetStack()->history, "[0] err=7 text=ours\n");
}

}  // namespace
