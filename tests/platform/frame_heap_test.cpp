/*
 * Exercises the frame allocator, which is driven through one entry point, DFrameMemTrace, with a
 * numeric operation code. In these tests 10 allocates, 11 frees, 13 and 15 move buffers between
 * records, 16 resizes, 9 checks whether the data pointer may be moved, and 20 reports available
 * memory. The fourth argument is the address of a frame pointer, which the call may change;
 * operations 13 and 15 take a second such address, cast to an integer, as the third. Ownership
 * runs through the tests: the heap replaces and frees its own buffers and leaves a host's alone.
 */
#include "platform/frame_heap.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

// Uses EXPECT because ASSERT can't be used in a function that returns a value; after a failure the
// caller gets whatever the pointer holds, null if nothing was stored.
DFRAME* Allocate(uint32_t size) {
  DFRAME* f = nullptr;
  EXPECT_EQ(DFrameMemTrace(10, size, 0x2120, &f, "test", __LINE__), 0u);
  return f;
}

TEST(FrameHeap, AllocatesAndFrees) {
  // The count is compared with its value at the start, so the test does not depend on the heap
  // being empty.
  uint32_t before = mvFrameHeapLiveCount();
  DFRAME* f = Allocate(1000);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->record_size, sizeof(DFRAME));
  EXPECT_GE(f->buffer_size, 1000u);
  EXPECT_EQ(f->data_length, 0u);
  EXPECT_EQ(mvFrameHeapLiveCount(), before + 1);
  // Freeing also clears the caller's pointer, hence the address of f and not f itself.
  DFrameMemTrace(11, 0, 0, &f, "test", __LINE__);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(mvFrameHeapLiveCount(), before);
}

TEST(FrameHeap, GrowKeepsHeaderFieldsAndData) {
  DFRAME* frame = Allocate(16);
  frame->fourcc = 0x61706368;
  frame->width = 1920;
  frame->height = 1080;
  frame->flags = 0x10004000;
  frame->header.frame_number = 1234;
  frame->header.colour.primaries = 9;
  frame->presentation_time = 77;
  std::memcpy(frame->buffer, "0123456789ABCDEF", 16);
  frame->data_length = 16;

  DFRAME* old_frame = nullptr;
  // The request is 4096 + 16 + 100 = 4212 bytes. Afterwards frame points to a new, larger record
  // and old_frame to the previous one. Success is 1 for this operation, where allocate and resize
  // return 0.
  ASSERT_EQ(DFrameMemTrace(15, 4096 + 16 + 100, reinterpret_cast<uintptr_t>(&frame), &old_frame, "gen", __LINE__), 1u);
  ASSERT_NE(old_frame, nullptr);
  ASSERT_NE(frame, old_frame);
  EXPECT_GE(frame->buffer_size, 4212u);
  EXPECT_EQ(frame->fourcc, 0x61706368u);
  EXPECT_EQ(frame->width, 1920);
  EXPECT_EQ(frame->height, 1080);
  EXPECT_EQ(frame->flags, 0x10004000u);
  EXPECT_EQ(frame->header.frame_number, 1234u);
  EXPECT_EQ(frame->header.colour.primaries, 9u);
  EXPECT_EQ(frame->presentation_time, 77u);
  EXPECT_EQ(frame->data_length, 16u);
  EXPECT_EQ(std::memcmp(frame->buffer, "0123456789ABCDEF", 16), 0);
  uint8_t* new_buffer = frame->buffer;
  uint8_t* old_buffer = old_frame->buffer;
  EXPECT_NE(new_buffer, old_buffer);
  // Growing leaves two separate records with separate buffers, so each needs its own free.
  DFrameMemTrace(11, 0, 0, &old_frame, "gen", __LINE__);
  DFrameMemTrace(11, 0, 0, &frame, "gen", __LINE__);
}

TEST(FrameHeap, ResizeOnlyItsOwnBuffers) {
  DFRAME* f = Allocate(8);
  std::memcpy(f->buffer, "abcdefgh", 8);
  f->data_length = 8;
  EXPECT_EQ(DFrameMemTrace(16, 64, 1, &f, "test", __LINE__), 0u);
  EXPECT_EQ(f->buffer_size, 64u);
  EXPECT_EQ(std::memcmp(f->buffer, "abcdefgh", 8), 0);
  EXPECT_EQ(f->data_length, 8u);
  DFrameMemTrace(11, 0, 0, &f, "test", __LINE__);

  DFRAME host{};
  uint8_t host_buffer[8];
  host.buffer = host_buffer;
  host.buffer_size = sizeof host_buffer;
  // The operation takes the address of a pointer, so a frame on the stack needs this extra
  // variable.
  DFRAME* hp = &host;
  EXPECT_NE(DFrameMemTrace(16, 64, 1, &hp, "test", __LINE__), 0u) << "a host's buffer is not ours to replace";
  uint8_t* kept = host.buffer;
  EXPECT_EQ(kept, host_buffer);
}

TEST(FrameHeap, TakeAndSwapBuffers) {
  DFRAME* a = Allocate(10);
  DFRAME* b = Allocate(20);
  uint8_t* b_buffer = b->buffer;
  // a takes over b's buffer along with its size, 20 in place of 10. The record b stays valid and
  // receives the buffer in the next step.
  EXPECT_EQ(DFrameMemTrace(13, 0, reinterpret_cast<uintptr_t>(&b), &a, "test", __LINE__), 0u);
  uint8_t* now = a->buffer;
  EXPECT_EQ(now, b_buffer);
  EXPECT_EQ(a->buffer_size, 20u);
  // With a size of 0 operation 15 hands the existing buffer over: b gets it and a is left with a
  // null pointer. Had both kept it, the two frees below would release it twice.
  EXPECT_EQ(DFrameMemTrace(15, 0, reinterpret_cast<uintptr_t>(&a), &b, "test", __LINE__), 1u);
  now = b->buffer;
  EXPECT_EQ(now, b_buffer);
  now = a->buffer;
  EXPECT_EQ(now, nullptr);
  DFrameMemTrace(11, 0, 0, &a, "test", __LINE__);
  DFrameMemTrace(11, 0, 0, &b, "test", __LINE__);
}

// Leading bytes dropped by moving the pointer: only over a buffer of the heap, which it still resizes and
// frees (a leak here shows under the sanitizer builds); a host's pointer is never to be moved.
TEST(FrameHeap, BufferPointerMayMoveOnlyOverItsOwnBuffers) {
  DFRAME* f = Allocate(16);
  std::memcpy(f->buffer, "0123456789abcdef", 16);
  f->data_length = 16;
  EXPECT_EQ(DFrameMemTrace(9, 0, 0, &f, "test", __LINE__), 0u);
  // Pointer, size and length change together so that the end of the buffer stays put: 16 bytes
  // become 12, starting at '4'.
  f->buffer += 4;
  f->buffer_size -= 4;
  f->data_length -= 4;
  EXPECT_EQ(DFrameMemTrace(9, 0, 0, &f, "test", __LINE__), 0u) << "still inside the heap's buffer";
  // Resizing has to copy from the moved pointer, so the 12 remaining bytes survive and the 4
  // dropped ones do not come back.
  EXPECT_EQ(DFrameMemTrace(16, 64, 1, &f, "test", __LINE__), 0u);
  EXPECT_EQ(std::memcmp(f->buffer, "456789abcdef", 12), 0);
  EXPECT_EQ(f->data_length, 12u);
  // Moved again so that the take below replaces a buffer whose pointer no longer marks the start
  // of its allocation.
  f->buffer += 2;
  f->buffer_size -= 2;
  DFRAME* g = Allocate(8);
  EXPECT_EQ(DFrameMemTrace(13, 0, reinterpret_cast<uintptr_t>(&g), &f, "test", __LINE__), 0u);
  DFrameMemTrace(11, 0, 0, &f, "test", __LINE__);
  DFrameMemTrace(11, 0, 0, &g, "test", __LINE__);

  DFRAME host{};
  uint8_t host_buffer[8];
  host.buffer = host_buffer;
  host.buffer_size = sizeof host_buffer;
  DFRAME* hp = &host;
  EXPECT_NE(DFrameMemTrace(9, 0, 0, &hp, "test", __LINE__), 0u);
  DFRAME* none = nullptr;
  EXPECT_NE(DFrameMemTrace(9, 0, 0, &none, "test", __LINE__), 0u);
}

TEST(FrameHeap, ReportsAvailableMemoryAndRefusesUnknownOperations) {
  EXPECT_GT(DFrameMemTrace(20, 0, 0, nullptr, "test", __LINE__), 0u);
  EXPECT_EQ(DFrameMemTrace(99, 0, 0, nullptr, "test", __LINE__), ~uint64_t(0));
  DFRAME* f = nullptr;
  // 2^33 has no bits in its low 32, so a size cut to 32 bits would turn into a request for 0 bytes
  // and seem to succeed.
  EXPECT_NE(DFrameMemTrace(10, uint64_t(1) << 33, 0, &f, "test", __LINE__), 0u) << "beyond a 32-bit buffer size";
  EXPECT_EQ(f, nullptr);
}

}  // namespace
