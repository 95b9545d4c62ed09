// The engine's bit writer: fields are appended most significant bit first into 32-bit words that sit in
// the output area in host order, and one pass at the end of a coded unit turns the words into stream
// (big-endian) order.
//
// The writer knows the end of its area. A word that would fall past it is not stored and raises
// `overflow`, which the owner turns into a failed picture; positions keep counting, so BitCount stays
// meaningful. Each word is stored whole (the current word is kept beside the pointer), so the stream never
// depends on the area having been cleared.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv::mpeg2 {

// mask[n] = 2^n - 1 for n = 0..32.
extern const uint32_t kQuantMaskTable[33];

struct MpgBitWriter {
  uint8_t* bitBufferStart = nullptr;  // start of the output area
  uint32_t* bitPtr = nullptr;         // the current word
  int32_t bitsFree = 32;              // free bits of the current word, 1..32 (32: nothing in it yet)
  uint32_t bytesTotal = 0;            // byte offset: 0 after a reset, increased by each flush
  uint32_t bytesOut = 0;              // byte count of the last flush
  uint32_t* bitBufferEnd = nullptr;   // one past the last whole word of the area
  uint32_t word = 0;                  // contents of the current word (also stored in the area)
  uint32_t overflow = 0;              // nonzero once a word fell past the end of the area
};

// Points the writer at an area of `bytes` bytes (whole 32-bit words of it are used) and resets it.
void SetBitArea(MpgBitWriter* w, void* start, size_t bytes);
// Empties the writer at bitBufferStart (the area is not touched); clears the overflow mark.
void ResetBitWriter(MpgBitWriter* w);
// Writes zero bits up to the next byte boundary; returns the bytes written since the reset.
uint32_t AlignBits(MpgBitWriter* w);
// Bits written since the reset.
int32_t BitCount(const MpgBitWriter* w);
// Turns the unit's words into stream order; bytesOut = its byte count. FlushBits and FinishBits are the
// same operation under the two names the encode paths use.
void FlushBits(MpgBitWriter* w);
void FinishBits(MpgBitWriter* w);
// Bytes the area can take.
inline size_t BitAreaBytes(const MpgBitWriter* w) {
  return static_cast<size_t>(reinterpret_cast<const uint8_t*>(w->bitBufferEnd) - w->bitBufferStart);
}

inline void StoreBitWord(MpgBitWriter* w, uint32_t* at, uint32_t value) {
  if (at < w->bitBufferEnd) {
    *at = value;
  } else {
    w->overflow = 1;
  }
}

// Appends the low n bits of value (n = 0..32), most significant first.
inline void PutBitsAt(MpgBitWriter* w, uint32_t value, int n) {
  if (n <= 0) return;
  const int f = w->bitsFree;
  if (n < f) {
    w->word |= (value & kQuantMaskTable[n]) << (f - n);
    w->bitsFree = f - n;
    StoreBitWord(w, w->bitPtr, w->word);
  } else if (n == f) {
    w->word |= value & kQuantMaskTable[n];
    StoreBitWord(w, w->bitPtr, w->word);
    ++w->bitPtr;
    w->word = 0;
    w->bitsFree = 32;
  } else {
    const int k = n - f;
    w->word |= (value >> k) & kQuantMaskTable[f];
    StoreBitWord(w, w->bitPtr, w->word);
    ++w->bitPtr;
    w->word = (value & kQuantMaskTable[k]) << (32 - k);
    StoreBitWord(w, w->bitPtr, w->word);
    w->bitsFree = 32 - k;
  }
}

}  // namespace mv::mpeg2
