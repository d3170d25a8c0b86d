/*
 * Checks a unit that shows the part [start, end) of its inner unit as if it began at 0. Requests
 * are made with offsets inside the window, and the recording unit's journal shows the shifted
 * offsets that come out below, or that nothing was forwarded. Make and Drop pair up around a test:
 * the first keeps an extra reference to the inner unit, the second gives back both.
 */
#include "Packages/IOUnit/IORangeUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/RecordingIOUnit.h"

namespace {

using Calls = std::vector<std::string>;

// The values would wrap at 256, but the sizes used here stay at 200 or below, so each byte equals
// its offset in the inner unit.
std::vector<u8> Bytes(u32 count) {
  std::vector<u8> bytes(count);
  for (u32 i = 0; i < count; ++i) bytes[i] = static_cast<u8>(i);
  return bytes;
}

struct Window {
  RecordingIOUnit* inner;
  IORangeUnit* unit;
};

Window Make(u64 start, u64 end, u32 innerSize) {
  RecordingIOUnit* inner = RecordingIOUnit::Create(Bytes(innerSize));
  IOUnit::AddRef(inner);  // kept to look at its calls
  IORangeUnit* unit = IORangeUnit::Create(nullptr, start, end, inner);
  // Clears what creation may have journalled, so tests compare only their own calls.
  inner->TakeCalls();
  return {inner, unit};
}

// The window goes first and drops its share of the inner unit; the second release then gives up
// the reference added by Make.
void Drop(Window window) {
  EXPECT_TRUE(IOUnit::Release(window.unit));
  EXPECT_TRUE(IOUnit::Release(window.inner));
}

TEST(IORangeUnit, SizeIsTheInnerSizeSeenThroughTheWindow) {
  struct Case {
    u64 start, end;
    u32 innerSize;
    u64 expected;
  };
  // The size is the smaller of inner size and end, less start, and never below 0: 15 - 10 = 5, 20
  // - 10 = 10 for an inner size of 30, and 0 for 8, where an unsigned 8 - 10 would wrap.
  const Case cases[] = {
      {10, 20, 15, 5}, {10, 20, 30, 10}, {10, 20, 8, 0}, {10, 20, 10, 0}, {10, 20, 20, 10}, {0, 0, 5, 0},
  };
  for (const Case& c : cases) {
    Window window = Make(c.start, c.end, c.innerSize);
    u64 size = 99;
    EXPECT_TRUE(window.unit->GetSize(&size));
    EXPECT_EQ(size, c.expected) << "[" << c.start << ", " << c.end << ") over " << c.innerSize;
    Drop(window);
  }
}

TEST(IORangeUnit, ReadsAndWritesStayInsideTheWindow) {
  struct Case {
    const char* what;
    bool write;
    u64 offset;
    u32 count;
    bool withBytesRead;
    bool ok;
    Calls forwarded;  // to the inner unit, which shows [0, 10) at 100
    u32 delivered;
  };
  // Four bytes at 8 would end at 12, past the window's 10, so a read with bytesRead is cut to 2 at
  // 108 and the other requests fail whole. The negative offsets must be refused before the start
  // is added: 2^64 - 2 plus 100 wraps to 98, which the inner unit would accept although it lies
  // before the window.
  const Case cases[] = {
      {"read inside", false, 2, 4, false, true, {"R 102 4"}, 4},
      {"read to the end", false, 6, 4, false, true, {"R 106 4"}, 4},
      {"read across the end, exact", false, 8, 4, false, false, {}, 0},
      {"read across the end, with bytesRead", false, 8, 4, true, true, {"r 108 2"}, 2},
      {"read at the end, with bytesRead", false, 10, 4, true, false, {}, 0},
      {"read at a negative offset", false, ~u64{0} - 1, 1, true, false, {}, 0},
      {"write inside", true, 0, 10, false, true, {"W 100 10"}, 0},
      {"write across the end", true, 8, 4, false, false, {}, 0},
      {"write at a negative offset", true, ~u64{0}, 1, false, false, {}, 0},
  };
  for (const Case& c : cases) {
    Window window = Make(100, 110, 200);
    u8 buffer[16] = {};
    u32 delivered = 0;
    const bool ok = c.write ? window.unit->Write(buffer, c.offset, c.count)
                            : window.unit->Read(buffer, c.offset, c.count, c.withBytesRead ? &delivered : nullptr);
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(window.inner->TakeCalls(), c.forwarded) << c.what;
    if (c.ok && !c.write) {
      // An exact read has no count to report, so success has to mean that all the requested bytes
      // arrived.
      const u32 expected = c.withBytesRead ? c.delivered : c.count;
      if (c.withBytesRead) {
        EXPECT_EQ(delivered, c.delivered) << c.what;
      }
      for (u32 i = 0; i < expected; ++i) EXPECT_EQ(buffer[i], static_cast<u8>(100 + c.offset + i)) << c.what;
    }
    Drop(window);
  }
}

TEST(IORangeUnit, SetSizeAcceptsOnlyTheWindowsLengthAndForwardsNothing) {
  Window window = Make(10, 20, 30);
  // The window's length is fixed at 20 - 10 = 10. Even a smaller size is refused, unlike with the
  // checksum unit, which lets its inner unit shrink.
  EXPECT_TRUE(window.unit->SetSize(10));
  EXPECT_FALSE(window.unit->SetSize(9));
  EXPECT_FALSE(window.unit->SetSize(11));
  EXPECT_TRUE(window.inner->TakeCalls().empty());
  Drop(window);
}

TEST(IORangeUnit, StartBeyondEndReleasesTheInnerUnit) {
  std::vector<std::string> journal;
  RecordingIOUnit* inner = RecordingIOUnit::Create(nullptr, &journal, "inner");
  // A start equal to the end is a valid empty window; only 21 over 20 is refused. No extra
  // reference is held here, so the release inside Create is the last one and destroys the inner
  // unit.
  EXPECT_EQ(IORangeUnit::Create(nullptr, 21, 20, inner), nullptr);
  EXPECT_EQ(journal, (Calls{"inner:close", "inner:destroy"}));
}

}  // namespace
