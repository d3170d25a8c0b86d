/*
 * Fills buffers with a known pattern, resizes them between inline and heap storage and checks that
 * the elements common to both sizes survive. Elements added by growing have no known value until
 * they are filled, so they are left out of the comparisons.
 */
#include "System/Memory/Buffers.h"

#include <gtest/gtest.h>

namespace {

template <typename Buffer>
void FillAscending(Buffer& buffer, u32 count) {
  // Neighbours differ and element 0 is not zero, so shifted or cleared contents show up. Values
  // wrap at 256: element 39 gives 274, stored as 18.
  for (u32 i = 0; i < count; ++i) buffer[i] = static_cast<u8>(i * 7 + 1);
}

template <typename Buffer>
void ExpectAscending(const Buffer& buffer, u32 count) {
  for (u32 i = 0; i < count; ++i) ASSERT_EQ(buffer[i], static_cast<u8>(i * 7 + 1)) << "element " << i;
}

TEST(StackBuffer, InlineUpToItsCapacity) {
  StackBuffer<u8, 20479> atCapacity(20479);
  EXPECT_TRUE(atCapacity.IsInline());
  StackBuffer<u8, 20479> aboveCapacity(20480);
  EXPECT_FALSE(aboveCapacity.IsInline());
  EXPECT_EQ(aboveCapacity.Count(), 20480u);
}

TEST(StackBuffer, ResizeMovesBetweenInlineAndHeap) {
  constexpr u32 N = 16;
  StackBuffer<u8, N> buffer(N);
  FillAscending(buffer, N);

  buffer.Resize(40);  // out to the heap, the inline contents carried along
  EXPECT_FALSE(buffer.IsInline());
  ExpectAscending(buffer, N);
  FillAscending(buffer, 40);

  buffer.Resize(40);  // same size: nothing moves
  ExpectAscending(buffer, 40);

  buffer.Resize(N - 6);  // back inline: the first n elements are kept
  EXPECT_TRUE(buffer.IsInline());
  ExpectAscending(buffer, N - 6);

  buffer.Resize(N + 1);  // out again to a fresh heap array
  EXPECT_FALSE(buffer.IsInline());
  // Only the first 10 elements lived through the shrink, so the check stops there although the
  // buffer now holds 17.
  ExpectAscending(buffer, N - 6);
  EXPECT_EQ(buffer.Count(), N + 1);

  buffer.Resize(N + 100);  // heap to a larger heap array
  ExpectAscending(buffer, N - 6);
}

TEST(StackBuffer, WiderElements) {
  StackBuffer<u32, 8> offsets(10);
  // The index sits in the highest and the lowest byte, as in 0x02000002, so a move that counted
  // bytes instead of elements would show.
  for (u32 i = 0; i < 10; ++i) offsets[i] = 0x01000000u * i + i;
  offsets.Resize(3);
  ASSERT_TRUE(offsets.IsInline());
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(offsets[i], 0x01000000u * i + i);
}

TEST(InlineBuffer, HeapInstanceAboveFourMegabytes) {
  // The inline storage is part of the object and would take up a large part of a thread's stack.
  auto* buffer = new InlineBuffer(kInlineBufferSize);
  EXPECT_TRUE(buffer->IsInline());
  buffer->Resize(kInlineBufferSize + 1);
  EXPECT_FALSE(buffer->IsInline());
  DeleteInlineBuffer(buffer);
}

TEST(ByteBuffer, ResizeToZeroAndBack) {
  ByteBuffer buffer(10);
  FillAscending(buffer, 10);
  buffer.Resize(4);
  ExpectAscending(buffer, 4);
  buffer.Resize(12);
  ExpectAscending(buffer, 4);
  buffer.Resize(0);
  EXPECT_EQ(buffer.Size(), 0u);
  EXPECT_EQ(buffer.Data(), nullptr);
  // The buffer holds no block at this point, so growing has to get one with nothing to carry over.
  buffer.Resize(10);
  EXPECT_EQ(buffer.Size(), 10u);
  EXPECT_NE(buffer.Data(), nullptr);

  ByteBuffer empty(0);
  EXPECT_EQ(empty.Data(), nullptr);
}

}  // namespace
