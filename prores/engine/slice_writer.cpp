#include "prores/engine/slice_writer.h"

#include <emmintrin.h>

#include <algorithm>

#include "prores/engine/bit_writer.h"
#include "prores/engine/codeword.h"
#include "prores/engine/frame_format.h"

namespace mv::prores {

namespace {

constexpr uint32_t kLevelThresholds[8] = {0, 1, 4, 13, 40, 121, 364, 1093};

int32_t DcValue(int16_t q) {
  const int32_t magnitude = static_cast<uint16_t>(q) >> 1;
  return (q & 1) ? -magnitude : magnitude;
}

// Counts the bits of every code.
class CountSink {
 public:
  void Dc(uint8_t cb, uint32_t v) { bits_ += CodewordBits(cb, v); }
  // One coefficient: its run code, level code and sign bit, as one unit.
  void Coefficient(int runBits, uint8_t levelCb, uint32_t level) { bits_ += runBits + CodewordBits(levelCb, level) + 1; }
  void FinishDc() { dcBits_ = bits_; }
  uint64_t bits() const { return bits_; }
  uint64_t dcBits() const { return dcBits_; }

 private:
  uint64_t bits_ = 0;
  uint64_t dcBits_ = 0;
};

// Writes the codes into a bounded buffer. The DC codes always go in; a coefficient whose codes would take
// the component past its limit closes the component, and every later coefficient is dropped.
class WriteSink {
 public:
  WriteSink(uint8_t* data, int32_t capacity, int64_t limitBytes)
      : writer_(data, static_cast<size_t>(std::max(capacity, 0))), limitBits_(std::max<int64_t>(limitBytes, 0) * 8) {}
  void Dc(uint8_t cb, uint32_t v) { WriteCodeword(writer_, cb, v); }
  void Coefficient(int runBits, uint8_t runCb, uint32_t run, uint8_t levelCb, uint32_t level, uint32_t sign) {
    if (closed_) return;
    const int levelBits = CodewordBits(levelCb, level);
    if (static_cast<int64_t>(writer_.bitsWritten()) + runBits + levelBits + 1 > limitBits_) {
      closed_ = true;
      return;
    }
    WriteCodeword(writer_, runCb, run);
    WriteCodeword(writer_, levelCb, level);
    writer_.Put(sign, 1);
  }
  void FinishDc() { dcBits_ = writer_.bitsWritten(); }
  uint64_t bits() const { return writer_.bitsWritten(); }
  uint64_t dcBits() const { return dcBits_; }
  int32_t Finish() {
    writer_.Flush();
    return static_cast<int32_t>(writer_.bytesWritten());
  }

 private:
  BitWriter writer_;
  int64_t limitBits_;
  bool closed_ = false;
  uint64_t dcBits_ = 0;
};

uint8_t RunCodebook(uint32_t previousRun) { return codebook::kRun[std::min<uint32_t>(previousRun, 15)]; }
uint8_t LevelCodebook(uint32_t previousMagnitude) { return codebook::kLevel[std::min<uint32_t>(previousMagnitude, 9)]; }

// Codes one component of `blocks` blocks, `stride` coefficients apart, and gathers its statistics.
template <class Sink>
void CodeComponent(Sink& sink, ComponentStats& st, const int16_t* coefficients, int stride, int blocks,
                   const uint8_t* scan) {
  st = ComponentStats{};
  // DC: the first value, then deltas coded against the sign of the previous delta.
  int32_t previousDc = DcValue(coefficients[0]);
  sink.Dc(codebook::kFirstDc, CodeFromSigned(previousDc));
  st.nonzeroDc = previousDc != 0;
  int32_t previousDelta = 3;  // the first delta takes the codebook of magnitude 3 and counts as positive
  for (int b = 1; b < blocks; ++b) {
    const int32_t dc = DcValue(coefficients[b * stride]);
    const int32_t delta = dc - previousDc;
    const uint8_t cb = codebook::kDcDelta[std::min<int32_t>(std::abs(previousDelta), 3)];
    sink.Dc(cb, CodeFromSigned(previousDelta < 0 ? -delta : delta));
    st.nonzeroDc += dc != previousDc;
    previousDc = dc;
    previousDelta = delta;
  }
  sink.FinishDc();
  st.dcBits = static_cast<uint32_t>(sink.dcBits());

  // AC: positions run scan index by scan index, block by block within each.
  uint32_t previousRun = 4, previousMagnitude = 2, run = 0;
  for (int i = 1; i < 64; ++i) {
    const int16_t* column = coefficients + scan[i];
    for (int b = 0; b < blocks; ++b) {
      const int16_t q = column[b * stride];
      if (q == 0) {
        ++run;
        continue;
      }
      const uint32_t magnitude = static_cast<uint16_t>(q) >> 1;
      const uint8_t runCb = RunCodebook(previousRun);
      const uint8_t levelCb = LevelCodebook(previousMagnitude);
      const int runBits = CodewordBits(runCb, run);
      st.runBits += static_cast<uint32_t>(runBits);
      for (int j = 0; j < 8; ++j) st.levelCounts[j] += magnitude > kLevelThresholds[j];
      if constexpr (std::is_same_v<Sink, CountSink>) {
        sink.Coefficient(runBits, levelCb, magnitude - 1);
      } else {
        sink.Coefficient(runBits, runCb, run, levelCb, magnitude - 1, static_cast<uint32_t>(q & 1));
      }
      previousRun = run;
      previousMagnitude = magnitude;
      run = 0;
    }
  }
  st.acBits = static_cast<uint32_t>(sink.bits() - sink.dcBits());
}

struct ComponentLayout {
  const int16_t* first;
  int stride;
  int blocks;
};

void Layouts(const SliceEncoder& slice, const SliceCodingShape& shape, const int16_t* q, ComponentLayout out[3]) {
  const int mbs = slice.macroblocks;
  const int chromaBlocks = (shape.blocksPerMacroblock - 4) / 2 * mbs;
  const int16_t* chroma = q + mbs * 4 * 64;
  out[0] = {q, 64, 4 * mbs};
  out[1] = {chroma, 128, chromaBlocks};
  out[2] = {chroma + 64, 128, chromaBlocks};
}

int32_t Bytes(uint64_t bits) { return static_cast<int32_t>((bits + 7) / 8); }

}  // namespace

void CountSlice(SliceEncoder& slice, const SliceCodingShape& shape, const int16_t* quantised, int32_t) {
  ComponentLayout layout[3];
  Layouts(slice, shape, quantised, layout);
  int32_t bytes[3];
  for (int c = 0; c < 3; ++c) {
    CountSink sink;
    CodeComponent(sink, slice.stats[c], layout[c].first, layout[c].stride, layout[c].blocks, shape.scan);
    bytes[c] = Bytes(sink.bits());
  }
  slice.yBytes = bytes[0];
  slice.cbBytes = bytes[1];
  slice.crBytes = bytes[2];
  slice.codedSize = shape.sliceHeaderBytes + bytes[0] + bytes[1] + bytes[2];
}

int32_t CodeSlice(SliceEncoder& slice, const SliceCodingShape& shape, const int16_t* quantised, int32_t quantIndex,
                  const SliceByteLimits* limits, uint8_t* out, int32_t capacity) {
  const int32_t header = shape.sliceHeaderBytes;
  SliceByteLimits lim;
  if (limits) {
    lim = *limits;
  } else {
    const int32_t shared = 65541 - slice.alphaBytes - header;
    lim = {shared / 2 - 6, shared / 4, shared / 4};
  }
  ComponentLayout layout[3];
  Layouts(slice, shape, quantised, layout);
  const int64_t limit[3] = {lim.y, lim.cb, lim.cr};
  int32_t bytes[3];
  int64_t carried = 0;  // what the previous component left of its limit
  int32_t used = header;
  for (int c = 0; c < 3; ++c) {
    const int64_t componentLimit = std::max<int64_t>(0, limit[c] + carried);
    WriteSink sink(out + used, capacity - used, std::min<int64_t>(componentLimit, capacity - used));
    CodeComponent(sink, slice.stats[c], layout[c].first, layout[c].stride, layout[c].blocks, shape.scan);
    bytes[c] = sink.Finish();
    carried = componentLimit - bytes[c];
    used += bytes[c];
  }
  WriteSliceHeader(out, static_cast<uint32_t>(header), static_cast<uint32_t>(quantIndex), static_cast<uint32_t>(bytes[0]),
                   static_cast<uint32_t>(bytes[1]), static_cast<uint32_t>(bytes[2]));
  slice.yBytes = bytes[0];
  slice.cbBytes = bytes[1];
  slice.crBytes = bytes[2];
  slice.codedSize = used;
  return used;
}

}  // namespace mv::prores
