#include "prores/engine/slice_writer.h"

#include <emmintrin.h>

#include <algorithm>

#include "prores/engine/bit_writer.h"
#include "prores/engine/codeword.h"
#include "prores/engine/frame_format.h"
#include "prores/engine/scan_tables.h"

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

// Raster positions of a block's non-zero coefficients as a 64-bit mask.
uint64_t NonzeroMask(const int16_t* block) {
  const __m128i zero = _mm_setzero_si128();
  uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i + 8));
    const __m128i z = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    mask |= static_cast<uint64_t>(static_cast<uint16_t>(~_mm_movemask_epi8(z))) << (16 * i);
  }
  return mask;
}

// Counts (kWrite false) or writes the codes of one component of `blocks` (at most 32) blocks `stride`
// coefficients apart, and gathers its statistics. Writing, the DC codes always go in; the first
// coefficient whose codes would take the component past `limitBits` closes it, and every later one is
// dropped. Returns the bits counted or written.
template <bool kWrite>
uint64_t CodeComponent(BitWriter* writer, int64_t limitBits, ComponentStats& st, const int16_t* coefficients,
                       int stride, int blocks, const uint8_t* scan, const uint8_t* inverseScan) {
  const CodeTables& t = Tables();
  st = ComponentStats{};
  uint64_t bits = 0;
  auto put = [&](uint64_t value, int n) {
    if constexpr (kWrite) writer->Put64(value, n);
    bits += static_cast<uint64_t>(n);
  };

  // DC: the first value, then deltas coded against the sign of the previous delta. Meanwhile note, for
  // every scan position, which blocks have a non-zero coefficient there.
  uint32_t columns[64] = {};
  int32_t previousDc = DcValue(coefficients[0]);
  uint32_t code = CodeFromSigned(previousDc);
  put(t.firstDc->Value(code), t.firstDc->Bits(code));
  st.nonzeroDc = previousDc != 0;
  int32_t previousDelta = 3;  // the first delta takes the codebook of magnitude 3 and counts as positive
  for (int b = 0; b < blocks; ++b) {
    const int16_t* block = coefficients + b * stride;
    for (uint64_t m = NonzeroMask(block) & ~uint64_t{1}; m; m &= m - 1) {
      columns[inverseScan[__builtin_ctzll(m)]] |= 1u << b;
    }
    if (b == 0) continue;
    const int32_t dc = DcValue(block[0]);
    const int32_t delta = dc - previousDc;
    const CodeTable& table = *t.dcDelta[std::min<int32_t>(std::abs(previousDelta), 3)];
    code = CodeFromSigned(previousDelta < 0 ? -delta : delta);
    put(table.Value(code), table.Bits(code));
    st.nonzeroDc += dc != previousDc;
    previousDc = dc;
    previousDelta = delta;
  }
  st.dcBits = static_cast<uint32_t>(bits);

  // AC: positions run scan index by scan index, block by block within each.
  uint32_t previousRun = 4, previousMagnitude = 2;
  int64_t last = blocks - 1;  // position of the previous coefficient (the DCs end at blocks - 1)
  uint32_t levelHistogram[9] = {};
  bool closed = false;
  for (int i = 1; i < 64; ++i) {
    const int16_t* column = coefficients + scan[i];
    for (uint32_t m = columns[i]; m; m &= m - 1) {
      const int b = __builtin_ctz(m);
      const int16_t q = column[b * stride];
      const int64_t position = int64_t{i} * blocks + b;
      const uint32_t run = static_cast<uint32_t>(position - last - 1);
      const uint32_t magnitude = static_cast<uint16_t>(q) >> 1;
      const CodeTable& runTable = *t.run[std::min<uint32_t>(previousRun, 15)];
      const CodeTable& levelTable = *t.level[std::min<uint32_t>(previousMagnitude, 9)];
      const int runBits = runTable.Bits(run);
      const int levelBits = levelTable.Bits(magnitude - 1);
      st.runBits += static_cast<uint32_t>(runBits);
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
  uint32_t above = 0;
  for (int j = 7; j >= 0; --j) {
    above += levelHistogram[j + 1];
    st.levelCounts[j] = above;
  }
  st.acBits = static_cast<uint32_t>(bits - st.dcBits);
  return bits;
}

const uint8_t* InverseScanOf(const uint8_t* scan) {
  struct Inverse {
    uint8_t progressive[64], interlaced[64];
  };
  static const Inverse inverse = [] {
    Inverse v{};
    for (int i = 0; i < 64; ++i) {
      v.progressive[kProgressiveScan[i]] = static_cast<uint8_t>(i);
      v.interlaced[kInterlacedScan[i]] = static_cast<uint8_t>(i);
    }
    return v;
  }();
  return scan == kInterlacedScan ? inverse.interlaced : inverse.progressive;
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
  const uint8_t* inverse = InverseScanOf(shape.scan);
  for (int c = 0; c < 3; ++c) {
    const uint64_t bits = CodeComponent<false>(nullptr, 0, slice.stats[c], layout[c].first, layout[c].stride,
                                               layout[c].blocks, shape.scan, inverse);
    bytes[c] = Bytes(bits);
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
  const uint8_t* inverse = InverseScanOf(shape.scan);
  for (int c = 0; c < 3; ++c) {
    const int64_t componentLimit = std::max<int64_t>(0, limit[c] + carried);
    BitWriter writer(out + used, static_cast<size_t>(std::max(capacity - used, 0)));
    CodeComponent<true>(&writer, std::min<int64_t>(componentLimit, capacity - used) * 8, slice.stats[c],
                        layout[c].first, layout[c].stride, layout[c].blocks, shape.scan, inverse);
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

}  // namespace mv::prores
