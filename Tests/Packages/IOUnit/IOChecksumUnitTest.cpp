/*
 * Stacks an MD5 unit on a CRC-32 unit over a recording unit and compares the results with
 * precomputed values. Requests enter at the top, pass through both checksum units and reach the
 * recording unit, and a finished checksum comes back through a callback into an Outcome. The input
 * bytes depend only on their position, so one expected row per length serves writes, reads and any
 * mix of them. The worker pool is shared static state of the checksum units: the fixture lends its
 * own pool before a test and withdraws it afterwards.
 */
#include "Packages/IOUnit/IOChecksumUnit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "System/Error/Error.h"
#include "System/Thread/Thread.h"
#include "System/Thread/WorkerPool.h"
#include "Support/RecordingIOUnit.h"

namespace {

// The shifted term keeps the pattern from repeating every 256 bytes: index 0 gives 1, while index
// 256 gives 33536 + 7 + 1 = 33544, which is 8 after the cast.
u8 PatternByte(u64 i) { return static_cast<u8>(i * 131 + (i >> 8) * 7 + 1); }

// A shorter pattern is a prefix of a longer one, so a test can feed [0, end) from one big buffer
// and still look the digest up by end.
std::vector<u8> Pattern(u64 length) {
  std::vector<u8> bytes(length);
  for (u64 i = 0; i < length; ++i) bytes[i] = PatternByte(i);
  return bytes;
}

struct Expected {
  std::string md5;
  u32 crc;
};

// Computed by python's hashlib and zlib (Fixtures/IOUnit/make_checksums.py).
const std::map<u64, Expected>& ExpectedChecksums() {
  static const std::map<u64, Expected> table = [] {
    std::map<u64, Expected> loaded;
    // If the file cannot be opened the table stays empty, and the lookups through at() then throw
    // instead of comparing against nothing.
    std::ifstream in(std::string(QUORVANE_FIXTURES) + "/IOUnit/checksums.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      u64 length = 0;
      std::string md5, crc;
      fields >> length >> md5 >> crc;
      // The CRC is stored as hexadecimal text. stoul throws on an empty field, so a row cut short
      // stops the load and does not enter as zero.
      loaded[length] = Expected{md5, static_cast<u32>(std::stoul(crc, nullptr, 16))};
    }
    return loaded;
  }();
  return table;
}

// Collects what one checksum unit reported. The answer is handed back as the callback's result, so
// a test sets it to false beforehand to make the finishing call refuse.
struct Outcome {
  int calls = 0;
  std::string md5;
  u32 crc = 0;
  bool answer = true;
};

// For CRC-32 the value is the checksum itself, carried in the low 32 bits.
bool RecordCrc(void* argument, u64 value) {
  auto* outcome = static_cast<Outcome*>(argument);
  ++outcome->calls;
  outcome->crc = static_cast<u32>(value);
  return outcome->answer;
}

// For MD5 the value is the address of the digest bytes. They are turned into text at once, so the
// Outcome keeps no pointer into the unit.
bool RecordMd5(void* argument, u64 value) {
  auto* outcome = static_cast<Outcome*>(argument);
  ++outcome->calls;
  const auto* digest = reinterpret_cast<const u8*>(static_cast<uintptr_t>(value));
  // Two digits per byte plus a terminator. Each snprintf also writes a terminator, which the next
  // byte's digits overwrite; the last one ends the string.
  char hex[2 * kMD5DigestSize + 1];
  for (u32 i = 0; i < kMD5DigestSize; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  outcome->md5 = hex;
  return outcome->answer;
}

// An MD5 unit over a CRC-32 unit over a recording unit, each checking [0, end).
struct Chain {
  // Builds from the bottom up, because each Create needs its inner unit. The units keep pointers
  // to the crc and md5 members, so a Chain must stay where it was constructed.
  explicit Chain(u64 end, std::vector<u8> initial = {}, u8 completeOnClose = 0) {
    inner = RecordingIOUnit::Create(std::move(initial));
    IOUnit::AddRef(inner);
    IOUnitContainer container;
    // Both checksum units share one block. The container is local, but the first unit built from
    // it takes over the block's ownership, so the units can outlive it.
    container.Allocate({sizeof(IOCrc32ChecksumUnit), sizeof(IOMd5ChecksumUnit)});
    IOUnit* unit = IOChecksumUnit::CreateCRC32(&container, end, RecordCrc, completeOnClose, &crcUnit, inner);
    top = IOChecksumUnit::CreateMD5(&container, end, RecordMd5, completeOnClose, &md5Unit, unit);
    // Both arguments must be set before any data passes: the callbacks write through them without
    // a null check.
    crcUnit->SetCallbackArgument(&crc);
    md5Unit->SetCallbackArgument(&md5);
  }
  // Releasing the chain may still run the callbacks when it completes on close. The outcomes are
  // members, so they are still alive while this body runs.
  ~Chain() {
    if (top != nullptr) IOUnit::Release(top);
    IOUnit::Release(inner);
  }
  // Clears top so that the destructor does not release the chain a second time. The extra
  // reference keeps inner readable afterwards.
  bool Release() {
    const bool closed = IOUnit::Release(top);
    top = nullptr;
    return closed;
  }

  RecordingIOUnit* inner = nullptr;
  IOChecksumUnit* crcUnit = nullptr;
  IOChecksumUnit* md5Unit = nullptr;
  IOUnit* top = nullptr;
  Outcome crc, md5;
};

class IOChecksumUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Thread::InitSystem();
    IOChecksumUnit::SetWorkerPool(&pool_);
  }
  // The pool pointer is static and pool_ dies with the fixture, so it has to be withdrawn here or
  // the next user would see a dangling pool.
  void TearDown() override { IOChecksumUnit::SetWorkerPool(nullptr); }

  WorkerPool pool_;
};

struct Step {
  bool write;
  u64 offset;
  u32 count;
};

TEST_F(IOChecksumUnitTest, FinishesOnceWithTheChecksumOfTheRangeInOrder) {
  struct Case {
    const char* what;
    u64 end;
    std::vector<Step> steps;
    bool finishes;
    // Bytes counted from 0 without a gap. In "a gap" the first write feeds 50, and the second
    // starts at 60, so the count stays at 50.
    u64 fed;
  };
  const u32 big = 300007;
  // An overlap feeds only its new part: after [0, 100), the write [50, 200) adds [100, 200). In
  // the out-of-order case [100, 200) comes too early and is not remembered, so the later [0, 100)
  // leaves the count at 100.
  const Case cases[] = {
      {"one write", 200, {{true, 0, 200}}, true, 200},
      {"in-order pieces", 200, {{true, 0, 7}, {true, 7, 93}, {true, 100, 100}}, true, 200},
      {"overlapping writes", 200, {{true, 0, 100}, {true, 50, 150}}, true, 200},
      {"out-of-order writes", 200, {{true, 100, 100}, {true, 0, 100}}, false, 100},
      {"a gap", 200, {{true, 0, 50}, {true, 60, 140}}, false, 50},
      {"large in-order writes", big, {{true, 0, 65536}, {true, 65536, big - 65536}}, true, big},
      {"large overlapping writes", big, {{true, 0, 200000}, {true, 100000, big - 100000}}, true, big},
      {"in-order reads", big, {{false, 0, 1000}, {false, 500, big - 500}}, true, big},
      {"a read ahead, then a write from 0", 200, {{false, 100, 100}, {true, 0, 100}}, false, 100},
      {"a write, then an overlapping read", 200, {{true, 0, 150}, {false, 100, 100}}, true, 200},
      {"a write covering a prefix", 100, {{true, 0, 100}}, true, 100},
  };
  for (const Case& c : cases) {
    const std::vector<u8> data = Pattern(big);
    // The recording unit already holds the same bytes that the steps write, so reads and writes of
    // a range feed identical data.
    Chain chain(c.end, data);
    for (const Step& step : c.steps) {
      std::vector<u8> buffer(step.count);
      const bool ok = step.write ? chain.top->Write(data.data() + step.offset, step.offset, step.count)
                                 : chain.top->Read(buffer.data(), step.offset, step.count, nullptr);
      ASSERT_TRUE(ok) << c.what;
    }
    EXPECT_EQ(chain.md5Unit->Fed(), c.fed) << c.what;
    EXPECT_EQ(chain.crcUnit->Fed(), c.fed) << c.what;
    // Passing the whole range again never finishes a second time.
    if (c.finishes) {
      ASSERT_TRUE(chain.top->Write(data.data(), 0, static_cast<u32>(c.end))) << c.what;
    }

    const int calls = c.finishes ? 1 : 0;
    EXPECT_EQ(chain.md5.calls, calls) << c.what;
    EXPECT_EQ(chain.crc.calls, calls) << c.what;
    if (c.finishes) {
      const Expected& expected = ExpectedChecksums().at(c.end);
      EXPECT_EQ(chain.md5.md5, expected.md5) << c.what;
      EXPECT_EQ(chain.crc.crc, expected.crc) << c.what;
    }
    EXPECT_TRUE(chain.Release()) << c.what;
    // Without completeOnClose an unfinished range stays unreported, so the release must not add a
    // call.
    EXPECT_EQ(chain.md5.calls, calls) << c.what << " (after release)";
  }
}

TEST_F(IOChecksumUnitTest, LargeWritesAreChecksummedOnAWorker) {
  const u32 length = 300007;
  const std::vector<u8> data = Pattern(length);
  // Counted after the pool is in place and before the write, so any growth comes from the write
  // itself.
  const u32 threadsBefore = Thread::CountRecords();
  Chain chain(length);
  ASSERT_TRUE(chain.top->Write(data.data(), 0, length));
  EXPECT_GT(Thread::CountRecords(), threadsBefore);
  EXPECT_EQ(chain.inner->Data(), data);
  // The digests are checked right after Write returns, with no wait: the write may not return
  // while a worker is still computing.
  EXPECT_EQ(chain.md5.md5, ExpectedChecksums().at(length).md5);
  EXPECT_EQ(chain.crc.crc, ExpectedChecksums().at(length).crc);
}

TEST_F(IOChecksumUnitTest, WithoutAPoolTheCallingThreadChecksums) {
  // Takes away the pool lent by SetUp. The length is the one that used a worker above, and the
  // digests must be the same.
  IOChecksumUnit::SetWorkerPool(nullptr);
  const u32 length = 300007;
  const std::vector<u8> data = Pattern(length);
  Chain chain(length);
  ASSERT_TRUE(chain.top->Write(data.data(), 0, 100000));
  ASSERT_TRUE(chain.top->Write(data.data() + 100000, 100000, length - 100000));
  EXPECT_EQ(chain.md5.md5, ExpectedChecksums().at(length).md5);
  EXPECT_EQ(chain.crc.crc, ExpectedChecksums().at(length).crc);
}

TEST_F(IOChecksumUnitTest, AnEmptyRangeFinishesOnTheFirstWrite) {
  Chain chain(0);
  // With an end of 0 nothing is left to feed, yet the result is delivered by a request, here an
  // empty one. The second empty write must not deliver it again.
  ASSERT_TRUE(chain.top->Write(nullptr, 0, 0));
  EXPECT_EQ(chain.crc.calls, 1);
  EXPECT_EQ(chain.crc.crc, 0u);
  EXPECT_EQ(chain.md5.md5, ExpectedChecksums().at(0).md5);
  ASSERT_TRUE(chain.top->Write(nullptr, 0, 0));
  EXPECT_EQ(chain.crc.calls, 1);
}

TEST_F(IOChecksumUnitTest, TheFinishingCallsResultIsTheWritesResult) {
  const std::vector<u8> data = Pattern(200);
  Chain chain(200);
  // The CRC unit lies below the MD5 unit, so its refusal comes back up as a failed inner write.
  // The first 100 bytes complete nothing and still succeed; the second 100 reach the end of 200
  // and trigger the callback.
  chain.crc.answer = false;
  EXPECT_TRUE(chain.top->Write(data.data(), 0, 100));
  EXPECT_FALSE(chain.top->Write(data.data() + 100, 100, 100));
  EXPECT_EQ(chain.crc.calls, 1);
  EXPECT_EQ(chain.md5.calls, 0);  // the failure passed up before the MD5 unit finished
}

TEST_F(IOChecksumUnitTest, AFailedInnerWriteFailsAndFinishesNothing) {
  const std::vector<u8> data = Pattern(200);
  Chain chain(200);
  // Bytes count only once the inner unit has accepted them. This write covers the whole range, yet
  // neither unit may report.
  chain.inner->failWrites = true;
  EXPECT_FALSE(chain.top->Write(data.data(), 0, 200));
  EXPECT_EQ(chain.crc.calls, 0);
  EXPECT_EQ(chain.md5.calls, 0);
}

TEST_F(IOChecksumUnitTest, RequestsPastTheEndAreCutFailedOrRangeErrors) {
  struct Case {
    const char* what;
    bool write;
    u64 offset;
    u32 count;
    bool withBytesRead;
    bool ok;
    bool rangeError;
    std::vector<std::string> forwarded;
  };
  // The inner unit holds 400 bytes, so the limit of 200 can only come from the checksum unit. A
  // request for 100 at 150 crosses it: a read with bytesRead is cut to 200 - 150 = 50, while an
  // exact read or a write fails whole. Starting at or past the end is a range error, except for
  // the empty read at 200.
  const Case cases[] = {
      {"read to the end", false, 150, 50, false, true, false, {"R 150 50"}},
      {"exact read across the end", false, 150, 100, false, false, false, {}},
      {"read across the end with bytesRead", false, 150, 100, true, true, false, {"r 150 50"}},
      {"read at the end", false, 200, 1, true, false, true, {}},
      {"empty read at the end", false, 200, 0, true, true, false, {"r 200 0"}},
      {"write across the end", true, 150, 100, false, false, false, {}},
      {"write beyond the end", true, 300, 10, false, false, true, {}},
  };
  for (const Case& c : cases) {
    Chain chain(200, Pattern(400));
    // Drops whatever was journalled during construction, so the comparison below sees only this
    // request.
    chain.inner->TakeCalls();
    // Both error channels are reset for each case, or an error from an earlier case would show up
    // in one that expects none.
    Error::SetStack(nullptr);
    File::SetLastError(0);
    // The extra byte gives the empty read a real address to pass.
    std::vector<u8> buffer(c.count + 1);
    u32 delivered = 0;
    // The request goes straight to the CRC unit, so the clamping seen is that of a single unit.
    const bool ok = c.write ? chain.crcUnit->Write(buffer.data(), c.offset, c.count)
                            : chain.crcUnit->Read(buffer.data(), c.offset, c.count, c.withBytesRead ? &delivered : nullptr);
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(chain.inner->TakeCalls(), c.forwarded) << c.what;
    ErrorRecord* record = Error::GetStack();
    if (c.rangeError) {
      ASSERT_NE(record, nullptr) << c.what;
      EXPECT_STREQ(record->text, "IOChecksumUnit::Clamp - Range Error");
      EXPECT_EQ(record->code, Error::kFileRangeError);
      EXPECT_EQ(record->category, Error::kCategoryFile);
      EXPECT_EQ(File::GetLastError(), Error::kFileRangeError);
    } else {
      EXPECT_EQ(record, nullptr) << c.what;
      EXPECT_EQ(File::GetLastError(), 0u) << c.what;
    }
  }
  Error::SetStack(nullptr);
}

TEST_F(IOChecksumUnitTest, SetSizeCannotGrowTheCheckedRange) {
  Chain chain(200);
  chain.inner->TakeCalls();
  // The refused size must not reach the inner unit: the journal below holds only the two accepted
  // calls.
  EXPECT_FALSE(chain.crcUnit->SetSize(201));
  EXPECT_TRUE(chain.crcUnit->SetSize(200));
  EXPECT_TRUE(chain.crcUnit->SetSize(10));
  EXPECT_EQ(chain.inner->TakeCalls(), (std::vector<std::string>{"S 200", "S 10"}));
}

TEST_F(IOChecksumUnitTest, CompleteOnCloseReadsTheRestOfTheRange) {
  const u32 length = 300007;
  const std::vector<u8> data = Pattern(length);
  // The inner unit is preloaded because the release has to read the missing 300007 - 1000 = 299007
  // bytes back from it.
  Chain chain(length, data, 1);
  ASSERT_TRUE(chain.top->Write(data.data(), 0, 1000));
  EXPECT_TRUE(chain.Release());
  EXPECT_EQ(chain.md5.calls, 1);
  EXPECT_EQ(chain.crc.calls, 1);
  EXPECT_EQ(chain.md5.md5, ExpectedChecksums().at(length).md5);
  EXPECT_EQ(chain.crc.crc, ExpectedChecksums().at(length).crc);
}

TEST(IOChecksumUnitCreate, ANullCallbackInsertsNothing) {
  RecordingIOUnit* inner = RecordingIOUnit::Create();
  // A non-null start value shows that Create really writes null. With no callback the inner unit
  // itself is returned, so a caller can go on using the result as its top unit.
  IOChecksumUnit* made = reinterpret_cast<IOChecksumUnit*>(1);
  EXPECT_EQ(IOChecksumUnit::CreateCRC32(nullptr, 10, nullptr, 0, &made, inner), inner);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(IOChecksumUnit::CreateMD5(nullptr, 10, nullptr, 0, &made, inner), inner);
  EXPECT_EQ(inner->GetType(), IOUnitTypeCode("mem "));
  EXPECT_TRUE(IOUnit::Release(inner));
}

}  // namespace
