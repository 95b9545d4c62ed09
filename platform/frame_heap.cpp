/*
 * Allocates frame records with their data buffers and keeps a table from each live frame to the
 * block allocated for it. DFrameMemTrace picks an operation by number and passes it to the
 * helpers, which look frames up in that table under one mutex. The table decides ownership: a
 * buffer is freed or resized only while the frame's pointer still lies inside the block recorded
 * for it. Frames absent from the table are the host's and are not freed here.
 */
#include "platform/frame_heap.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/log.h"
#include "platform/memory.h"

namespace {

struct Trace {
  std::string tag;
  int line = 0;
  uint8_t* owned_buffer = nullptr;  // the buffer this heap allocated for the frame
  uint64_t owned_bytes = 0;         // its size: the frame's pointer may have moved forward inside it
};

// The frame's buffer pointer lies in the buffer the heap allocated for it (at its start, or further on
// after leading bytes were dropped).
bool Owns(const Trace& t, const DFRAME* frame) {
  // The end is included because dropping all bytes leaves the pointer just past them: for 100
  // bytes at address 1000, pointers from 1000 to 1100 count as owned.
  return t.owned_buffer && frame->buffer >= t.owned_buffer && frame->buffer <= t.owned_buffer + t.owned_bytes;
}

// Guards g_frames and its entries. It is not recursive, so code that holds it must not call
// NewFrame or FreeFrame, which lock it themselves.
std::mutex g_heap_mutex;
std::unordered_map<DFRAME*, Trace>* g_frames = nullptr;  // freed by mvFrameHeapShutdown at unload

// Callers hold g_heap_mutex.
std::unordered_map<DFRAME*, Trace>& Frames() {
  if (!g_frames) g_frames = new std::unordered_map<DFRAME*, Trace>;
  return *g_frames;
}

constexpr uint64_t kMaxFrameBytes = 0xFFFFFFFFull;  // buffer_size is a 32-bit field

DFRAME* NewFrame(uint64_t size, const char* tag, int line) {
  if (size > kMaxFrameBytes) return nullptr;
  auto* frame = static_cast<DFRAME*>(KQAlloc(sizeof(DFRAME)));
  if (!frame) return nullptr;
  std::memset(frame, 0, sizeof(DFRAME));
  // A size of 0 still allocates one byte, so the buffer is non-null and Owns can recognise it;
  // buffer_size stays 0.
  auto* buffer = static_cast<uint8_t*>(KQAlloc(size ? size : 1));
  if (!buffer) {
    KQFree(frame);
    return nullptr;
  }
  frame->record_size = sizeof(DFRAME);
  frame->buffer = buffer;
  frame->buffer_size = static_cast<uint32_t>(size);
  std::lock_guard<std::mutex> lock(g_heap_mutex);
  Frames()[frame] = Trace{tag ? tag : "", line, buffer, size ? size : 1};
  return frame;
}

void FreeFrame(DFRAME* frame) {
  if (!frame) return;
  uint8_t* owned = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_heap_mutex);
    auto it = Frames().find(frame);
    if (it == Frames().end()) return;  // not ours: the host frees its own frames
    // The recorded start is what gets freed, since frame->buffer may have moved forward inside the
    // block. A frame whose own buffer went to another frame through TakeBuffer has a null start
    // here, so only its record is freed.
    if (Owns(it->second, frame)) owned = it->second.owned_buffer;
    Frames().erase(it);
  }
  if (owned) KQFree(owned);
  KQFree(frame);
}

// The returned entry may be used only while the caller holds g_heap_mutex, as another thread could
// erase it afterwards.
Trace* FindLocked(DFRAME* frame) {
  auto it = Frames().find(frame);
  return it == Frames().end() ? nullptr : &it->second;
}

uint64_t Resize(DFRAME* frame, uint64_t size, bool keep) {
  if (!frame || size > kMaxFrameBytes) return 1;
  std::lock_guard<std::mutex> lock(g_heap_mutex);
  Trace* t = FindLocked(frame);
  if (!t || !Owns(*t, frame)) return 1;
  // The new block is obtained before the old one is released, so a failed allocation leaves the
  // frame as it was.
  auto* buffer = static_cast<uint8_t*>(KQAlloc(size ? size : 1));
  if (!buffer) return 1;
  if (keep && frame->buffer) {
    uint64_t n = std::min<uint64_t>(frame->buffer_size, size);
    std::memcpy(buffer, frame->buffer, n);
  }
  KQFree(t->owned_buffer);
  frame->buffer = buffer;
  frame->buffer_size = static_cast<uint32_t>(size);
  // With keep, the valid data is cut to the new size: 80 bytes stay 80 in a 100-byte buffer and
  // become 50 in a 50-byte one. Without keep the length drops to 0, because nothing was copied.
  if (frame->data_length > frame->buffer_size || !keep) frame->data_length = keep ? frame->buffer_size : 0;
  t->owned_buffer = buffer;
  t->owned_bytes = size ? size : 1;
  return 0;
}

// Moves a frame's buffer (and its ownership) to another frame.
uint64_t TakeBuffer(DFRAME* to, DFRAME* from) {
  if (!to || !from || to == from) return 0;
  std::lock_guard<std::mutex> lock(g_heap_mutex);
  Trace* tt = FindLocked(to);
  Trace* ft = FindLocked(from);
  if (!tt) return 0;
  if (Owns(*tt, to)) KQFree(tt->owned_buffer);
  // If the source frame does not own its buffer, the target only borrows it: the null start
  // recorded below keeps FreeFrame from releasing the host's memory.
  const bool from_owned = ft && Owns(*ft, from);
  tt->owned_buffer = from_owned ? ft->owned_buffer : nullptr;
  tt->owned_bytes = from_owned ? ft->owned_bytes : 0;
  to->buffer = from->buffer;
  to->buffer_size = from->buffer_size;
  to->data_length = from->data_length;
  if (from_owned) {
    ft->owned_buffer = nullptr;
    ft->owned_bytes = 0;
  }
  from->buffer = nullptr;
  from->buffer_size = 0;
  from->data_length = 0;
  return 1;
}

// DFRAME is packed: its buffer pointer cannot be bound to a reference, so the fields are swapped by value.
void SwapBufferFields(DFRAME* a, DFRAME* b) {
  uint8_t* buffer = a->buffer;
  uint32_t size = a->buffer_size, length = a->data_length;
  a->buffer = b->buffer;
  a->buffer_size = b->buffer_size;
  a->data_length = b->data_length;
  b->buffer = buffer;
  b->buffer_size = size;
  b->data_length = length;
}

uint64_t SwapBuffers(DFRAME* a, DFRAME* b) {
  if (!a || !b) return 1;
  std::lock_guard<std::mutex> lock(g_heap_mutex);
  Trace* ta = FindLocked(a);
  Trace* tb = FindLocked(b);
  // Ownership is read before the fields are swapped, because Owns compares a frame's current
  // pointer with its own entry. Two untraced frames pass the check below and just exchange fields.
  const bool a_owned = ta && Owns(*ta, a), b_owned = tb && Owns(*tb, b);
  uint8_t* oa = a_owned ? ta->owned_buffer : nullptr;
  uint8_t* ob = b_owned ? tb->owned_buffer : nullptr;
  const uint64_t na = a_owned ? ta->owned_bytes : 0, nb = b_owned ? tb->owned_bytes : 0;
  // A buffer of this heap that moved into an untraced frame would leak: refuse that swap.
  if ((ob && !ta) || (oa && !tb)) return 1;
  SwapBufferFields(a, b);
  if (ta) {
    ta->owned_buffer = ob;
    ta->owned_bytes = nb;
  }
  if (tb) {
    tb->owned_buffer = oa;
    tb->owned_bytes = na;
  }
  return 0;
}

uint64_t Grow(DFRAME** caller_slot, DFRAME** old_slot, uint64_t size, const char* tag, int line) {
  if (!caller_slot || !old_slot) return 0;
  DFRAME* old_frame = *caller_slot;
  DFRAME* grown = NewFrame(size, tag, line);
  if (!grown) return 0;
  if (old_frame) {
    uint8_t* buffer = grown->buffer;
    // The whole header is copied, then the fields that describe the new allocation are put back.
    // With the old buffer pointer left in place, Owns would reject the new frame.
    std::memcpy(grown, old_frame, sizeof(DFRAME));
    grown->record_size = sizeof(DFRAME);
    grown->buffer = buffer;
    grown->buffer_size = static_cast<uint32_t>(size);
    // Data that does not fit is cut off: 300 valid bytes copied into a 200-byte buffer leave a
    // data_length of 200.
    uint64_t keep = old_frame->buffer ? std::min<uint64_t>(old_frame->data_length, size) : 0;
    if (keep) std::memcpy(grown->buffer, old_frame->buffer, keep);
    grown->data_length = static_cast<uint32_t>(keep);
  }
  *old_slot = old_frame;
  *caller_slot = grown;
  return 1;
}

// sysconf reports failure as -1, which gives 0 here; 1000 available pages of 4096 bytes give
// 4096000.
uint64_t AvailableBytes() {
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long page = sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
}

}  // namespace

uint64_t DFrameMemTrace(uint32_t operation, uint64_t size, uintptr_t third, DFRAME** slot, const char* tag,
                        int line) {
  switch (operation) {
    case 10:
    case 0x8000000Au: {
      if (!slot) return 1;
      DFRAME* frame = NewFrame(size, tag, line);
      if (!frame) return 1;
      *slot = frame;
      return 0;
    }
    case 11:
      if (slot) {
        FreeFrame(*slot);
        *slot = nullptr;
      }
      return 0;
    case 13: {
      auto** other = reinterpret_cast<DFRAME**>(third);
      if (!slot || !other) return 1;
      return SwapBuffers(*slot, *other);
    }
    case 15: {
      auto** caller = reinterpret_cast<DFRAME**>(third);
      if (size == 0) return slot && caller && *slot && *caller ? TakeBuffer(*slot, *caller) : 0;
      return Grow(caller, slot, size, tag, line);
    }
    case 16: {
      if (!slot || !*slot) return 1;
      uint64_t failed = Resize(*slot, size, third == 1);
      if (failed)
        ErrFmtOut(kKQLevelWarning, 0, 0, "WARNING(%s): %s\n", tag ? tag : "frameHeap",
                  "Unable to resize output compression buffer");
      return failed;
    }
    case 9: {
      // Whether the frame's buffer pointer may move forward over leading bytes: only a buffer of this
      // heap, whose start the heap keeps; a host's own pointer never changes.
      if (!slot || !*slot) return 1;
      std::lock_guard<std::mutex> lock(g_heap_mutex);
      Trace* t = FindLocked(*slot);
      return t && Owns(*t, *slot) ? 0 : 1;
    }
    case 20:
      return AvailableBytes();
    default:
      return ~uint64_t(0);
  }
}

uint32_t mvFrameHeapLiveCount() {
  std::lock_guard<std::mutex> lock(g_heap_mutex);
  return static_cast<uint32_t>(Frames().size());
}

void mvFrameHeapReportLeaks() {
  std::lock_guard<std::mutex> lock(g_heap_mutex);
  // The lock stays held while logging. FreeFrame removes an entry before it frees the record, so
  // each frame read here has not yet been freed by it.
  for (const auto& [frame, trace] : Frames())
    ErrFmtOut(kKQLevelWarning, 0, 0, "WARNING(frameHeap): frame %p (%u bytes) from %s line %d was not freed\n",
              static_cast<void*>(frame), frame->buffer_size, trace.tag.c_str(), trace.line);
}

void mvFrameHeapShutdown() {
  std::lock_guard<std::mutex> lock(g_heap_mutex);
  // Frames() is avoided here because it would create the table when there is none. A later call to
  // it builds a new one.
  if (g_frames && g_frames->empty()) {
    delete g_frames;
    g_frames = nullptr;
  }
}
