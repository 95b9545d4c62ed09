// The frame heap: frames (DFRAME records with their buffers) that the library allocates, grows and frees,
// each traced with the tag (module word) and source line of the caller that made it.
//
// DFrameMemTrace(operation, size, third, slot, tag, line), `slot` being the address of the caller's frame
// pointer:
//   10, 0x8000000A  allocate a frame with at least `size` buffer bytes into *slot (third: a flag word, not
//                   read); result 0 on success
//   11              free the frame in *slot (and clear *slot); result 0
//   13              swap the buffers of *slot and **(DFRAME**)third; result 0 on success
//   15, size > 0    `third` is the address of the caller's frame slot: a new frame of `size` buffer bytes
//                   takes its place, carrying the old frame's header fields and data; the old frame goes
//                   to *slot for the caller to free with 11. Result 1 on success, 0 on failure
//   15, size 0      the frame in *slot takes over the buffer of the frame in **(DFRAME**)third, which is
//                   left without one; result 1 on success
//   9               asked before leading bytes are dropped from the frame in *slot: 0 when its buffer
//                   pointer may move forward over them (a buffer of this heap: the heap keeps its start and
//                   frees it), nonzero when the bytes must be moved down instead (a host's buffer)
//   16              resize the buffer of the frame in *slot to `size` bytes, keeping the contents when third
//                   is 1; result 0 on success. Only buffers this heap allocated can be resized.
//   20              the memory still available, in bytes
// Any other operation returns all ones.
#pragma once
#include <cstdint>

#include "mirovane/frame.h"

uint64_t DFrameMemTrace(uint32_t operation, uint64_t size, uintptr_t third, DFRAME** slot, const char* tag,
                        int line);

// Frames still allocated (for tests and the unload report).
uint32_t mvFrameHeapLiveCount();
// Logs each frame still allocated, with its tag and line. Called at unload in debug builds, and in every
// build when MIROVANE_FRAME_TRACE is set.
void mvFrameHeapReportLeaks();
// Frees the heap's bookkeeping at unload when no frame is left (frames still out keep it).
void mvFrameHeapShutdown();
