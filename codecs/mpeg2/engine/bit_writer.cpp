/*
 * Attaches a writer to an output area, counts and aligns its bits, and swaps the finished
 * host-order words to stream order in place. Positions come from bytesTotal, bitPtr and bitsFree
 * together, so no separate bit counter has to be kept in step.
 */
#include "codecs/mpeg2/engine/bit_writer.h"

#include "platform/memory.h"

namespace mv::mpeg2 {

const uint32_t kQuantMaskTable[33] = {
    0x00000000, 0x00000001, 0x00000003, 0x00000007, 0x0000000F, 0x0000001F, 0x0000003F, 0x0000007F, 0x000000FF,
    0x000001FF, 0x000003FF, 0x000007FF, 0x00000FFF, 0x00001FFF, 0x00003FFF, 0x00007FFF, 0x0000FFFF, 0x0001FFFF,
    0x0003FFFF, 0x0007FFFF, 0x000FFFFF, 0x001FFFFF, 0x003FFFFF, 0x007FFFFF, 0x00FFFFFF, 0x01FFFFFF, 0x03FFFFFF,
    0x07FFFFFF, 0x0FFFFFFF, 0x1FFFFFFF, 0x3FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF};

void SetBitArea(MpgBitWriter* w, void* start, size_t bytes) {
  w->bitBufferStart = static_cast<uint8_t*>(start);
  // Only whole words count: 10 bytes give 2 words. A null start gives an empty area, where the
  // first stored word raises overflow.
  w->bitBufferEnd = reinterpret_cast<uint32_t*>(w->bitBufferStart + (start ? bytes / 4 * 4 : 0));
  w->bytesOut = 0;
  ResetBitWriter(w);
}

void ResetBitWriter(MpgBitWriter* w) {
  w->bitsFree = 32;
  w->bytesTotal = 0;
  w->bitPtr = reinterpret_cast<uint32_t*>(w->bitBufferStart);
  w->word = 0;
  w->overflow = 0;
}

int32_t BitCount(const MpgBitWriter* w) {
  const uint32_t distance =
      static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(w->bitPtr) - w->bitBufferStart);
  return static_cast<int32_t>((w->bytesTotal + distance) * 8u + 32u - static_cast<uint32_t>(w->bitsFree));
}

uint32_t AlignBits(MpgBitWriter* w) {
  // With 13 bits free this writes 5 zeros; with 32 free it writes none.
  PutBitsAt(w, 0, w->bitsFree % 8);
  return static_cast<uint32_t>(BitCount(w)) / 8u;
}

void FlushBits(MpgBitWriter* w) {
  const uint32_t bits = static_cast<uint32_t>(BitCount(w));
  const uint32_t count = (bits + 7) / 8;
  // A partly filled last word is converted too: 33 bits make 5 bytes, hence 2 words.
  size_t words = (count + 3) / 4;
  const size_t areaWords = BitAreaBytes(w) / 4;
  if (words > areaWords) {
    words = areaWords;
    w->overflow = 1;
  }
  if (words) EndianConvertDword(w->bitBufferStart, w->bitBufferStart, words);
  w->bytesOut = count;
  w->bytesTotal += count;
  w->bitPtr = reinterpret_cast<uint32_t*>(w->bitBufferStart);
}

void FinishBits(MpgBitWriter* w) { FlushBits(w); }

}  // namespace mv::mpeg2
