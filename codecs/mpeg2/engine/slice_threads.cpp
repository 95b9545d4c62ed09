/*
 * Codes the rows of a picture in parallel: SetupSliceThreads sizes the pool and buffers,
 * ShareStateWithWorkers copies the picture's state out, RunSlices codes, and AppendSliceBits joins
 * the results in whatever order the caller asks. Workers draw item numbers from the atomic counter
 * nextSlice, so a slow row delays only the worker that holds it. RunRowJobs sends other work
 * through the same dispatch, told apart by rowJob being set. The dispatch fields live in the
 * owning encoder, so one encoder runs one dispatch at a time, from one thread.
 */
#include "codecs/mpeg2/engine/slice_threads.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codecs/mpeg2/engine/bit_writer.h"
#include "platform/os_sync.h"
#include "platform/os_system.h"
#include "platform/os_thread.h"

namespace mv::mpeg2 {

namespace {

constexpr size_t kWorkBytes = 4096;
constexpr const char* kWorkerName = "MpgSliceWorker";

SliceWorker* Workers(MpgEncoder* e) { return static_cast<SliceWorker*>(e->workers); }
SliceBuffer* Buffers(MpgEncoder* e) { return static_cast<SliceBuffer*>(e->sliceBuffers); }

// Decimal value with optional leading blanks and sign, then the leading digits; no digits read as 0.
long ReadDecimal(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long v = 0;
  while (std::isdigit(static_cast<unsigned char>(*text))) {
    // Clamping at each digit keeps v * 10 + 9 far below the limit of a 32-bit long, however many
    // digits follow.
    v = std::min(v * 10 + (*text++ - '0'), 1000000L);
  }
  return negative ? -v : v;
}

// The worker's bit writer is aimed at the buffer of slice s, not at one of its own, so the result
// is found by row whichever worker coded it. Length, overflow and rate-control result are copied
// out at once, because the worker's state is reused for its next slice.
void CodeOneSlice(SliceWorker* w, MpgEncoder* owner, uint32_t s) {
  SliceBuffer& b = Buffers(owner)[s];
  b.length = 0;
  MpgCodingState* st = w->state;
  SetBitArea(&st->writer, b.data, b.capacity);
  reinterpret_cast<SliceCoder>(owner->sliceFunction)(w->encoder, s, owner->sliceTarget, owner->sliceArg);
  b.length = AlignBits(&st->writer);
  b.overflow = st->writer.overflow;
  b.rc = RcSliceResultOf(st);
}

void TakeSlices(SliceWorker* w) {
  MpgEncoder* owner = w->owner;
  const auto count = static_cast<uint32_t>(owner->sliceCount);
  for (;;) {
    // Relaxed order is enough, as the counter only has to hand out each number once. Every worker
    // draws one number past the end before it stops, so nextSlice finishes above count.
    const uint32_t s = owner->nextSlice.fetch_add(1, std::memory_order_relaxed);
    if (s >= count) break;
    if (owner->rowJob) {
      owner->rowJob(owner->rowJobContext, static_cast<int32_t>(s));
    } else {
      CodeOneSlice(w, owner, s);
    }
  }
}

uint32_t SliceWorkerMain(void* argument) {
  auto* w = static_cast<SliceWorker*>(argument);
  while (!w->quit.load(std::memory_order_acquire)) {
    // The timeout is no error: after 100 ms without work the loop returns to test quit again.
    if (kqOSWaitForEvent(w->startEvent, 100) != 0) continue;
    // StopSliceWorker wakes the thread through the same event as a dispatch, so quit has to be
    // tested again before any slice is taken.
    if (w->quit.load(std::memory_order_acquire)) break;
    TakeSlices(w);
    kqOSSetEvent(w->doneEvent);
  }
  return 0;
}

void StopSliceWorker(SliceWorker* w) {
  if (w->thread) {
    // quit is stored before the event is set, so the woken thread sees it. The events are closed
    // only after the join, since the thread waits on them.
    w->quit.store(1, std::memory_order_release);
    kqOSSetEvent(w->startEvent);
    kqOSWaitForThread(w->thread, kKQInfinite);
    kqOSCloseThread(w->thread, kWorkerName);
    w->thread = nullptr;
  }
  if (w->startEvent) kqOSCloseEvent(w->startEvent);
  if (w->doneEvent) kqOSCloseEvent(w->doneEvent);
  w->startEvent = w->doneEvent = nullptr;
}

// The workers and their encoders were built by placement new in MpgAlloc memory, hence the
// explicit destructor calls before MpgFree. Each thread is stopped before the state it works on is
// freed.
void FreeWorkers(MpgEncoder* e) {
  SliceWorker* workers = Workers(e);
  if (!workers) return;
  for (int32_t i = 0; i < e->workerCount; ++i) {
    SliceWorker* w = &workers[i];
    StopSliceWorker(w);
    if (w->encoder) {
      w->encoder->~MpgEncoder();
      MpgFree(w->encoder);
    }
    MpgFree(w->state);
    MpgFree(w->scratchA);
    MpgFree(w->scratchB);
    w->~SliceWorker();
  }
  MpgFree(workers);
  e->workers = nullptr;
  e->workerCount = 0;
}

void FreeBuffers(MpgEncoder* e) {
  SliceBuffer* buffers = Buffers(e);
  if (!buffers) return;
  for (int32_t i = 0; i < e->sliceBufferCount; ++i) MpgFree(buffers[i].data);
  MpgFree(buffers);
  e->sliceBuffers = nullptr;
  e->sliceBufferCount = 0;
}

void LinkWorker(SliceWorker* w) {
  MpgEncoder* c = w->encoder;
  c->states = w->state;
  c->stateIndex = 0;
  c->scratchA = w->scratchA;
  c->scratchB = w->scratchB;
}

bool BuildWorkers(MpgEncoder* e, int32_t count) {
  auto* workers = static_cast<SliceWorker*>(MpgAlloc(sizeof(SliceWorker) * static_cast<size_t>(count)));
  if (!workers) return false;
  std::memset(static_cast<void*>(workers), 0, sizeof(SliceWorker) * static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) new (&workers[i]) SliceWorker();
  // The pool is recorded before it is filled, so that after a failed allocation FreeWorkers can
  // find and release the part that was built.
  e->workers = workers;
  e->workerCount = count;
  bool ok = true;
  for (int32_t i = 0; i < count; ++i) {
    SliceWorker* w = &workers[i];
    void* record = MpgAlloc(sizeof(MpgEncoder));
    if (record) {
      std::memset(record, 0, sizeof(MpgEncoder));
      w->encoder = new (record) MpgEncoder();
    }
    w->state = static_cast<MpgCodingState*>(MpgAlloc(sizeof(MpgCodingState)));
    if (w->state) std::memset(static_cast<void*>(w->state), 0, sizeof(MpgCodingState));
    w->scratchA = static_cast<uint8_t*>(MpgAlloc(kWorkBytes));
    w->scratchB = static_cast<uint8_t*>(MpgAlloc(kWorkBytes));
    w->index = static_cast<uint32_t>(i);
    w->owner = e;
    if (!w->encoder || !w->state || !w->scratchA || !w->scratchB) {
      ok = false;
      continue;
    }
    LinkWorker(w);
    if (count >= 2) {
      w->startEvent = kqOSCreateEvent(nullptr, 0, 0, nullptr);
      w->doneEvent = kqOSCreateEvent(nullptr, 0, 0, nullptr);
      // A missing event or thread does not make the build fail. Dispatch passes over a worker
      // without a thread, and the others take its share of the rows.
      if (w->startEvent && w->doneEvent) {
        w->thread = kqOSCreateThread(nullptr, 0, SliceWorkerMain, w, 0, &w->threadId, kWorkerName);
      }
    }
  }
  return ok;
}

}  // namespace

// For example, 8 processors, 2 open encoders and 68 slices give 8 - 1 = 7, then 7 / 2 = 3 workers.
// A setting of "12" is cut to 8, while "0", "-3" or text without digits falls back to the
// automatic count.
int32_t WantedSliceWorkers(const char* environmentValue, uint32_t processors, int32_t openEncoders, int32_t slices) {
  long wanted = 0;
  if (environmentValue && *environmentValue) wanted = ReadDecimal(environmentValue);
  if (wanted < 1) {
    long p = std::max<long>(processors, 1);
    if (p >= 3) p -= 1;
    wanted = std::max<long>(p / std::max(openEncoders, 1), 1);
  }
  wanted = std::min<long>(wanted, 8);
  wanted = std::max<long>(std::min<long>(wanted, slices), 1);
  return static_cast<int32_t>(wanted);
}

bool SetupSliceThreads(MpgEncoder* e, int32_t slices) {
  // An encoder is counted once, however often it is set up, and before the count is read below, so
  // it is included in its own share.
  if (!e->countedOpen) {
    e->countedOpen = 1;
    openEncoderCount.fetch_add(1);
  }
  const int32_t wanted =
      WantedSliceWorkers(std::getenv("MPG_SLICE_THREADS"), kqOSGetNumCpu(0), openEncoderCount.load(), slices);
  // The wanted number can change between calls as encoders open, in which case the whole pool is
  // rebuilt.
  if (!e->workers || e->workerCount != wanted) {
    FreeWorkers(e);
    if (!BuildWorkers(e, wanted)) {
      FreeWorkers(e);
      return false;
    }
  }
  // Buffers only grow: a picture with fewer rows keeps the larger set.
  if (e->sliceBufferCount < slices) {
    FreeBuffers(e);
    auto* buffers = static_cast<SliceBuffer*>(MpgAlloc(sizeof(SliceBuffer) * static_cast<size_t>(slices)));
    if (!buffers) return false;
    std::memset(static_cast<void*>(buffers), 0, sizeof(SliceBuffer) * static_cast<size_t>(slices));
    e->sliceBuffers = buffers;
    e->sliceBufferCount = slices;
    for (int32_t i = 0; i < slices; ++i) {
      buffers[i].data = static_cast<uint32_t*>(MpgAlloc(kSliceBufferBytes));
      if (!buffers[i].data) {
        FreeBuffers(e);
        return false;
      }
      std::memset(buffers[i].data, 0, kSliceBufferBytes);
      buffers[i].capacity = kSliceBufferBytes;
    }
  }
  return true;
}

// Call this after the picture's state is ready and before RunSlices, while the workers are idle,
// because it overwrites the state they code with.
void ShareStateWithWorkers(MpgEncoder* e) {
  const MpgCodingState* picture = CurrentState(e);
  SliceWorker* workers = Workers(e);
  for (int32_t i = 0; i < e->workerCount; ++i) {
    SliceWorker* w = &workers[i];
    std::memcpy(static_cast<void*>(w->state), picture, sizeof(MpgCodingState));
    w->encoder->mbInfo = e->mbInfo;
    w->encoder->codeTableA = e->codeTableA;
    w->encoder->codeTableB = e->codeTableB;
    LinkWorker(w);
  }
}

namespace {

// The dispatch shared by slices and row jobs: every worker takes items until none is left.
void Dispatch(MpgEncoder* e, int32_t count) {
  SliceWorker* workers = Workers(e);
  e->sliceCount = count;
  // The counter must be reset before any start event is set, or a woken worker could find the old,
  // exhausted value and take nothing.
  e->nextSlice.store(0, std::memory_order_relaxed);
  if (e->workerCount > 1 && workers[0].thread) {
    // The events order the dispatch fields before the workers' reads and the slices before ours.
    for (int32_t i = 0; i < e->workerCount; ++i) {
      if (workers[i].thread) kqOSSetEvent(workers[i].startEvent);
    }
    for (int32_t i = 0; i < e->workerCount; ++i) {
      if (!workers[i].thread) continue;
      // A timeout just waits again. Returning early would let the caller change the dispatch
      // fields or read buffers while a worker still uses them.
      while (kqOSWaitForEvent(workers[i].doneEvent, 1000) != 0) {
      }
    }
    return;
  }
  TakeSlices(&workers[0]);
}

}  // namespace

void RunSlices(MpgEncoder* e, SliceCoder coder, int32_t count, double sliceTarget, uint32_t argument) {
  // TakeSlices prefers a row job to the slice coder, so the pointer has to be null here.
  e->rowJob = nullptr;
  e->sliceFunction = reinterpret_cast<void*>(coder);
  e->sliceTarget = sliceTarget;
  e->sliceArg = argument;
  Dispatch(e, count);
}

void RunRowJobs(MpgEncoder* e, RowJob job, void* context, int32_t count) {
  if (!e->workers) {
    for (int32_t b = 0; b < count; ++b) job(context, b);
    return;
  }
  e->rowJob = job;
  e->rowJobContext = context;
  Dispatch(e, count);
  e->rowJob = nullptr;
}

const SliceBuffer* SliceBufferAt(const MpgEncoder* e, int32_t s) {
  return &static_cast<const SliceBuffer*>(e->sliceBuffers)[s];
}

// With n = 10 bytes, two whole words go in, then the top 16 bits of the third, shifted down by 32
// - 16. When rest is 0 the last step is skipped, which avoids a shift by 32 and a read of one word
// too many.
void AppendSliceBits(MpgEncoder* e, int32_t s) {
  const SliceBuffer& b = Buffers(e)[s];
  const uint32_t n = std::min(b.length, b.capacity);
  const uint32_t words = n / 4;
  // The slice's bytes are its words' bytes from the most significant down: whole words go in whole.
  for (uint32_t k = 0; k < words; ++k) PutBits(e, b.data[k], 32);
  const uint32_t rest = n % 4;
  if (rest) PutBits(e, b.data[words] >> (32 - 8 * rest), static_cast<int>(8 * rest));
}

// Workers go first, as their threads write into the slice buffers.
void DestroySliceThreads(MpgEncoder* e) {
  FreeWorkers(e);
  FreeBuffers(e);
}

}  // namespace mv::mpeg2
