#include "prores/engine/slice_writer.h"

#include <emmintrin.h>

#include <algorithm>

#include "prores/engine/bit_writer.h"
#include "prores/engine/codeword.h"
#include "prores/engine/frame_format.h"

namespace mv::prores {

namespace {

// Codewords of the values below kSize for one codebook: the codeword as a number (leading zeros
// implicit) and its length.
struct CodeTable {
  static constexpr uint32_t kSize = 256;
  uint8_t codebook = 0;
  uint32_t value[kSize];
  uint8_t bits[kSize];

  uint64_t Value(uint32_t v) const { return v < kSize ? value[v] : CodewordValue(codebook, v); }
  int Bits(uint32_t v) const { return v < kSize ? bits[v] : CodewordBits(codebook, v); }
};

struct CodeTables {
  CodeTable tables[10];
  const CodeTable* run[16];    // by the previous run, 15 standing for 15 or more
  const CodeTable* level[10];  // by the previous magnitude, 9 standing for 9 or more
  const CodeTable* dcDelta[4];
  const CodeTable* firstDc;
  uint8_t levelClass[1094];    // how many of the thresholds 0, 1, 4, 13, 40, 121, 364, 1093 a magnitude exceeds
};

const CodeTables& Tables() {
  static const CodeTables t = [] {
    CodeTables c{};
    const uint8_t books[10] = {0x04, 0x05, 0x06, 0x0A, 0x28, 0x29, 0x4C, 0x4D, 0x70, 0xB8};
    for (int i = 0; i < 10; ++i) {
      CodeTable& table = c.tables[i];
      table.codebook = books[i];
      for (uint32_t v = 0; v < CodeTable::kSize; ++v) {
        table.value[v] = static_cast<uint32_t>(CodewordValue(books[i], v));
        table.bits[v] = static_cast<uint8_t>(CodewordBits(books[i], v));
      }
    }
    auto find = [&](uint8_t cb) -> const CodeTable* {
      for (const CodeTable& table : c.tables)
        if (table.codebook == cb) return &table;
      return nullptr;
    };
    for (int i = 0; i < 16; ++i) c.run[i] = find(codebook::kRun[i]);
    for (int i = 0; i < 10; ++i) c.level[i] = find(codebook::kLevel[i]);
    for (int i = 0; i < 4; ++i) c.dcDelta[i] = find(codebook::kDcDelta[i]);
    c.firstDc = find(codebook::kFirstDc);
    constexpr uint32_t kThresholds[8] = {0, 1, 4, 13, 40, 121, 364, 1093};
    for (uint32_t m = 0; m < 1094; ++m) {
      int k = 0;
      while (k < 8 && m > kThresholds[k]) ++k;
      c.levelClass[m] = static_cast<uint8_t>(k);
    }
    return c;
  }();
  return t;
}

int32_t DcValue(int16_t q) {
  const int32_t magnitude = static_cast<uint16_t>(q) >> 1;
  return (q & 1) ? -magnitude : magnitude;
}

// The non-zero values among 64 consecutive coefficients as a 64-bit mask.
uint64_t NonzeroMask(const int16_t* values) {
  const __m128i zero = _mm_setzero_si128();
  uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 16 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 16 * i + 8));
    const __m128i z = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    mask |= static_cast<uint64_t>(static_cast<uint16_t>(~_mm_movemask_epi8(z))) << (16 * i);
  }
  return mask;
}

// Counts (kWrite false) or writes the codes of one component whose `blocks` (2..32) blocks are held as a
// scan grid (encoder_slice.h), and gathers its statistics. Writing, the DC codes always go in; the first
// coefficient whose codes would take the component past `limitBits` closes it, and every later one is
// dropped. Returns the bits counted or written.
template <bool kWrite>
uint64_t CodeComponent(BitWriter* writer, int64_t limitBits, ComponentStats& st, const int16_t* grid, int blocks) {
  const CodeTables& t = Tables();
  st = ComponentStats{};
  uint64_t bits = 0;
  auto put = [&](uint64_t value, int n) {
    if constexpr (kWrite) writer->Put64(value, n);
    bits += static_cast<uint64_t>(n);
  };

  // DC: the first value, then deltas coded against the sign of the previous delta.
  int32_t previousDc = DcValue(grid[0]);
  uint32_t code = CodeFromSigned(previousDc);
  put(t.firstDc->Value(code), t.firstDc->Bits(code));
  st.nonzeroDc = previousDc != 0;
  int32_t previousDelta = 3;  // the first delta takes the codebook of magnitude 3 and counts as positive
  for (int b = 1; b < blocks; ++b) {
    const int32_t dc = DcValue(grid[b]);
    const int32_t delta = dc - previousDc;
    const CodeTable& table = *t.dcDelta[std::min<int32_t>(std::abs(previousDelta), 3)];
    code = CodeFromSigned(previousDelta < 0 ? -delta : delta);
    put(table.Value(code), table.Bits(code));
    st.nonzeroDc += dc != previousDc;
    previousDc = dc;
    previousDelta = delta;
  }
  st.dcBits = static_cast<uint32_t>(bits);

  // AC: the grid after its first row, in order; a coefficient's position is its index in the grid.
  uint32_t previousRun = 4, previousMagnitude = 2;
  int32_t last = blocks - 1;  // the DCs end at blocks - 1
  uint32_t levelHistogram[9] = {};
  uint32_t runBitsTotal = 0;
  bool closed = false;
  for (int chunk = 0; chunk < blocks; ++chunk) {
    uint64_t m = NonzeroMask(grid + 64 * chunk);
    if (chunk == 0) m &= ~((uint64_t{1} << blocks) - 1);
    for (; m; m &= m - 1) {
      const int32_t position = 64 * chunk + __builtin_ctzll(m);
      const int16_t q = grid[position];
      const uint32_t run = static_cast<uint32_t>(position - last - 1);
      const uint32_t magnitude = static_cast<uint16_t>(q) >> 1;
      const CodeTable& runTable = *t.run[std::min<uint32_t>(previousRun, 15)];
      const CodeTable& levelTable = *t.level[std::min<uint32_t>(previousMagnitude, 9)];
      const int runBits = runTable.Bits(run);
      const int levelBits = levelTable.Bits(magnitude - 1);
      runBitsTotal += static_cast<uint32_t>(runBits);
      ++levelHistogram[magnitude < 1094 ? t.levelClass[magnitude] : 8];
      const int unitBits = runBits + levelBits + 1;
      if constexpr (kWrite) {
        if (!closed && static_cast<int64_t>(bits) + unitBits > limitBits) closed = true;
        if (!closed) {
          const uint64_t levelCode = (levelTable.Value(magnitude - 1) << 1) | static_cast<uint32_t>(q & 1);
          if (unitBits <= 64) {
            put((runTable.Value(run) << (levelBits + 1)) | levelCode, unitBits);
          } else {
            put(runTable.Value(run), runBits);
            put(levelCode, levelBits + 1);
          }
        }
      } else {
        bits += static_cast<uint64_t>(unitBits);
      }
      previousRun = run;
      previousMagnitude = magnitude;
      last = position;
    }
  }
  st.runBits = runBitsTotal;
  uint32_t above = 0;
  for (int j = 7; j >= 0; --j) {
    above += levelHistogram[j + 1];
    st.levelCounts[j] = above;
  }
  st.acBits = static_cast<uint32_t>(bits - st.dcBits);
  return bits;
}

int32_t Bytes(uint64_t bits) { return static_cast<int32_t>((bits + 7) / 8); }

}  // namespace

void CountSliceGrid(SliceEncoder& slice, const SliceCodingShape& shape, const int16_t* quantised, int32_t) {
  const SliceGridLayout layout = GridLayout(slice.macroblocks, shape.blocksPerMacroblock);
  int32_t bytes[3];
  for (int c = 0; c < 3; ++c) {
    const uint64_t bits =
        CodeComponent<false>(nullptr, 0, slice.stats[c], quantised + layout.offset[c], layout.blocks[c]);
    bytes[c] = Bytes(bits);
  }
  slice.yBytes = bytes[0];
  slice.cbBytes = bytes[1];
  slice.crBytes = bytes[2];
  slice.codedSize = shape.sliceHeaderBytes + bytes[0] + bytes[1] + bytes[2];
}

int32_t CodeSliceGrid(SliceEncoder& slice, const SliceCodingShape& shape, const int16_t* quantised, int32_t quantIndex,
                      const SliceByteLimits* limits, uint8_t* out, int32_t capacity) {
  const int32_t header = shape.sliceHeaderBytes;
  SliceByteLimits lim;
  if (limits) {
    lim = *limits;
  } else {
    const int32_t shared = 65541 - slice.alphaBytes - header;
    lim = {shared / 2 - 6, shared / 4, shared / 4};
  }
  const SliceGridLayout layout = GridLayout(slice.macroblocks, shape.blocksPerMacroblock);
  const int64_t limit[3] = {lim.y, lim.cb, lim.cr};
  int32_t bytes[3];
  int64_t carried = 0;  // what the previous component left of its limit
  int32_t used = header;
  for (int c = 0; c < 3; ++c) {
    const int64_t componentLimit = std::max<int64_t>(0, limit[c] + carried);
    BitWriter writer(out + used, static_cast<size_t>(std::max(capacity - used, 0)));
    CodeComponent<true>(&writer, std::min<int64_t>(componentLimit, capacity - used) * 8, slice.stats[c],
                        quantised + layout.offset[c], layout.blocks[c]);
    writer.Flush();
    bytes[c] = static_cast<int32_t>(writer.bytesWritten());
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

namespace {

// The raster-block layout of CountSlice and CodeSlice as scan grids.
void RasterToGrids(const SliceEncoder& slice, const SliceCodingShape& shape, const int16_t* raster, int16_t* grids) {
  const SliceGridLayout layout = GridLayout(slice.macroblocks, shape.blocksPerMacroblock);
  const int16_t* chroma = raster + 64 * layout.blocks[0];
  for (int c = 0; c < 3; ++c) {
    const int32_t blocks = layout.blocks[c];
    for (int32_t b = 0; b < blocks; ++b) {
      const int16_t* block = c == 0 ? raster + 64 * b : chroma + 128 * b + 64 * (c - 1);
      int16_t* grid = grids + layout.offset[c] + b;
      for (int i = 0; i < 64; ++i) grid[i * blocks] = block[shape.scan[i]];
    }
  }
}

}  // namespace

void CountSlice(SliceEncoder& slice, const SliceCodingShape& shape, const int16_t* quantised, int32_t quantIndex) {
  alignas(16) int16_t grids[kMaxSliceCoefficients];
  RasterToGrids(slice, shape, quantised, grids);
  CountSliceGrid(slice, shape, grids, quantIndex);
}

int32_t CodeSlice(SliceEncoder& slice, const SliceCodingShape& shape, const int16_t* quantised, int32_t quantIndex,
                  const SliceByteLimits* limits, uint8_t* out, int32_t capacity) {
  alignas(16) int16_t grids[kMaxSliceCoefficients];
  RasterToGrids(slice, shape, quantised, grids);
  return CodeSliceGrid(slice, shape, grids, quantIndex, limits, out, capacity);
}

}  // namespace mv::prores
