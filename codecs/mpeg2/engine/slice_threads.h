// The slice-thread pool of the long-GOP paths: 1 to 8 workers per encoder, each with private copies of the
// encoder context and coding state, taking macroblock rows of one picture as they come and coding each
// into its own slice buffer; the picture then joins the buffers in row order. Every row starts from the
// same copied state and writes only its own buffer (and its own rows of `current`), so the stream does not
// depend on the number of workers or on which worker coded which row.
#pragma once
#include <atomic>
#include <cstdint>

#include "codecs/mpeg2/engine/long_gop_rate_control.h"
#include "codecs/mpeg2/engine/mpg_encoder.h"
#include "platform/kq_types.h"

namespace mv::mpeg2 {

using SliceCoder = void (*)(MpgEncoder* e, uint32_t row, double sliceTarget, uint32_t argument);

struct SliceWorker {
  MpgEncoder* encoder;   // private copy of the context, linked to the private state and work areas
  MpgCodingState* state;
  uint8_t* scratchA;
  uint8_t* scratchB;
  KQHandle thread;       // null when the pool has one worker (slices run on the caller's thread)
  KQHandle startEvent;
  KQHandle doneEvent;
  uint32_t threadId;
  uint32_t index;
  MpgEncoder* owner;
  std::atomic<uint32_t> quit;
};

inline constexpr uint32_t kSliceBufferBytes = 0x80000;

struct SliceBuffer {
  uint32_t* data;  // the row's bits as the bit writer's words
  uint32_t capacity;
  uint32_t length;    // bytes of the row last coded into it
  uint32_t overflow;  // the row did not fit
  RcSliceResult rc;   // what the row left for the picture's rate control
};

// Worker count for `slices` rows: "MPG_SLICE_THREADS" when it reads as 1 or more, else the processors
// (less one from 3 up) shared among the open encoders; at most 8 and at most the row count.
int32_t WantedSliceWorkers(const char* environmentValue, uint32_t processors, int32_t openEncoders, int32_t slices);

// Sizes the pool and the slice buffers for a picture of `slices` rows; false when they cannot be had.
bool SetupSliceThreads(MpgEncoder* e, int32_t slices);
void ShareStateWithWorkers(MpgEncoder* e);
// Codes rows 0..count-1 with the coder, on the workers or in turn; returns when all are done.
void RunSlices(MpgEncoder* e, SliceCoder coder, int32_t count, double sliceTarget, uint32_t argument);
// Runs job(context, band) for bands 0..count-1 on the workers (or in turn on a pool of one) and returns
// when all are done: work on a picture's lines beside the slices, such as loading it. The pool must be
// set up (SetupSliceThreads); a job must not depend on the order of the bands.
using RowJob = void (*)(void* context, int32_t band);
void RunRowJobs(MpgEncoder* e, RowJob job, void* context, int32_t count);
// Appends row s's bytes to the picture's bit writer.
void AppendSliceBits(MpgEncoder* e, int32_t s);
const SliceBuffer* SliceBufferAt(const MpgEncoder* e, int32_t s);
// Stops every worker and frees the pool and the slice buffers (the context's destruction calls it).
void DestroySliceThreads(MpgEncoder* e);

}  // namespace mv::mpeg2
