#include "prores/engine/coefficient_decoder.h"

#include <algorithm>
#include <memory>

#include "prores/engine/bit_reader.h"
#include "prores/engine/codeword.h"

namespace mv::prores {
namespace {

constexpr uint32_t kMaxRun = 2015;
constexpr uint32_t kMaxLevel = 16383;

inline int16_t Saturate16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

template <size_t N>
struct CodebookTable {
  CodebookParams params[N];
  explicit constexpr CodebookTable(const uint8_t (&books)[N]) : params{} {
    for (size_t i = 0; i < N; ++i) params[i] = ParamsOf(books[i]);
  }
};
constexpr CodebookTable kRunBooks(codebook::kRun);
constexpr CodebookTable kLevelBooks(codebook::kLevel);

// DC: the first block's value, then deltas whose codebook and sign follow the previous delta. False when
// a block's DC cannot be read.
inline bool DecodeDc(BitReader& br, const ComponentLayout& layout, int16_t* coeffs) {
  const uint32_t blocks = 1u << layout.log2Blocks;
  uint32_t code;
  if (!ReadCodeword(br, codebook::kFirstDc, &code)) return false;
  int32_t dc = SignedFromCode(code);
  coeffs[0] = Saturate16(dc);
  uint32_t previousCode = 5;  // the first delta uses the codebook of a delta of 3 or more
  bool negative = false;
  for (uint32_t b = 1; b < blocks; ++b) {
    const uint32_t magnitudeClass = (std::min(previousCode, 6u) + 1) >> 1;  // |previous delta|, capped at 3
    if (!ReadCodeword(br, codebook::kDcDelta[magnitudeClass], &code)) return false;
    // An odd code flips the sign of the previous delta, a zero delta counts as positive.
    if (code == 0) {
      negative = false;
    } else if (code & 1) {
      negative = !negative;
    }
    const int32_t magnitude = static_cast<int32_t>((code + 1) >> 1);
    dc = static_cast<int32_t>(static_cast<uint32_t>(dc) + static_cast<uint32_t>(negative ? -magnitude : magnitude));
    coeffs[b * layout.blockStride] = Saturate16(dc);
    previousCode = code;
  }
  return true;
}

// Where AC coefficients go, and how far the component's positions reach.
struct AcGeometry {
  uint32_t keptEnd, fullEnd, blockMask;
  int log2Blocks, blockShift;
  const uint8_t* scan;
  explicit AcGeometry(const ComponentLayout& layout)
      : keptEnd(static_cast<uint32_t>(layout.keptPerBlock) << layout.log2Blocks),
        fullEnd(64u << layout.log2Blocks),
        blockMask((1u << layout.log2Blocks) - 1),
        log2Blocks(layout.log2Blocks),
        blockShift(__builtin_ctz(static_cast<unsigned>(layout.blockStride))),
        scan(layout.scan) {}
};

// The AC decoding position: the next coefficient position p and the previous run and magnitude, which
// choose the next codebooks.
struct AcState {
  uint32_t p, run, level, acMask;
};

inline void StoreLevel(const AcGeometry& g, AcState& s, int16_t* coeffs, int32_t signedLevel) {
  const uint32_t block = s.p & g.blockMask;
  coeffs[(block << g.blockShift) + g.scan[s.p >> g.log2Blocks]] = static_cast<int16_t>(signedLevel);
  s.acMask |= 1u << (block & 31);
}

// One run, level and sign, each codeword read without branching on its kind, the level together with
// its sign bit. False when the component ends here, with *result saying how.
__attribute__((always_inline)) inline bool ReadPair(BitReader& br, const AcGeometry& g, AcState& s, int16_t* coeffs,
                                                    ComponentResult* result) {
  if (br.available() < kMaxCodewordBits + 1) br.Refill();
  uint32_t top = br.Peek32();
  if (top == 0) {
    *result = ComponentResult::kOk;  // 32 zero bits (data and padding read as zero): the end
    return false;
  }
  const CodebookParams& rb = kRunBooks.params[std::min(s.run, 15u)];
  int q = __builtin_clz(top);
  bool exponential = q > rb.switchBits;
  int bits = exponential ? rb.expOrder - rb.switchBits + 2 * q : q + 1 + rb.riceOrder;
  if (bits > kMaxCodewordBits) {
    *result = ComponentResult::kDamaged;
    return false;
  }
  uint32_t field = top >> (32 - bits);
  const uint32_t r = exponential ? field + rb.expOffset
                                 : (static_cast<uint32_t>(q) << rb.riceOrder) + (field & ((1u << rb.riceOrder) - 1));
  br.Skip(bits);
  if (r > kMaxRun) {
    *result = ComponentResult::kDamaged;
    return false;
  }
  s.p += r;
  if (s.p >= g.keptEnd) {
    *result = s.p >= g.fullEnd ? ComponentResult::kDamaged : ComponentResult::kOk;
    return false;
  }
  // The level (magnitude - 1) and the sign bit after it.
  if (br.available() < kMaxCodewordBits + 2) br.Refill();
  const uint64_t cache = br.Peek64();
  top = static_cast<uint32_t>(cache >> 32);
  if (top == 0) {
    *result = ComponentResult::kDamaged;
    return false;
  }
  const CodebookParams& lb = kLevelBooks.params[std::min(s.level, 9u)];
  q = __builtin_clz(top);
  exponential = q > lb.switchBits;
  bits = exponential ? lb.expOrder - lb.switchBits + 2 * q : q + 1 + lb.riceOrder;
  if (bits > kMaxCodewordBits) {
    *result = ComponentResult::kDamaged;
    return false;
  }
  const uint64_t withSign = cache >> (63 - bits);
  field = static_cast<uint32_t>(withSign >> 1);
  const uint32_t m = 1 + (exponential ? field + lb.expOffset
                                      : (static_cast<uint32_t>(q) << lb.riceOrder) +
                                            (field & ((1u << lb.riceOrder) - 1)));
  br.Skip(bits + 1);
  if (m > kMaxLevel) {
    *result = ComponentResult::kDamaged;
    return false;
  }
  StoreLevel(g, s, coeffs, (withSign & 1) ? -static_cast<int32_t>(m) : static_cast<int32_t>(m));
  ++s.p;
  s.run = r;
  s.level = m;
  return true;
}

// Table-driven pairs. The codebook of a run follows the previous run (capped at 15) and that of a level
// the previous magnitude (capped at 9); those pick six run codebooks and six level codebooks, 36 states
// in all. For each state, a table indexed by the next kPairBits bits of the stream holds the run, the
// magnitude, the sign, the bits they take and the next state, wherever all three fit in those bits
// (most pairs do); an empty entry (0) sends the pair to ReadPair.
constexpr int kPairBits = 10;
constexpr int kRunClasses = 6, kLevelClasses = 6;
constexpr uint8_t kRunClassOf[16] = {0, 0, 1, 1, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5};
constexpr uint8_t kLevelClassOf[10] = {0, 0, 1, 2, 3, 4, 4, 4, 4, 5};  // index 0 unused
constexpr uint8_t kRunClassPrevious[kRunClasses] = {0, 2, 4, 5, 9, 15};  // a previous run of each class
constexpr uint8_t kLevelClassPrevious[kLevelClasses] = {1, 2, 3, 4, 5, 9};

// Entry: bits 0-4 the bits taken, 5 the sign, 6-13 the run, 14-21 the magnitude, 22-27 the next state.
constexpr uint32_t kEntryRunShift = 6, kEntryLevelShift = 14, kEntryStateShift = 22;

inline uint32_t StateOf(uint32_t run, uint32_t level) {
  return kRunClassOf[std::min(run, 15u)] * kLevelClasses + kLevelClassOf[std::min(level, 9u)];
}

// Reads one codeword from the top `avail` bits of `window` (left-aligned); false if it does not fit.
bool CodewordInWindow(uint32_t window, int avail, const CodebookParams& cb, uint32_t* value, int* bits) {
  if (window == 0) return false;
  const int q = __builtin_clz(window);
  const bool exponential = q > cb.switchBits;
  const int n = exponential ? cb.expOrder - cb.switchBits + 2 * q : q + 1 + cb.riceOrder;
  if (n > avail) return false;
  const uint32_t field = window >> (32 - n);
  *value = exponential ? field + cb.expOffset
                       : (static_cast<uint32_t>(q) << cb.riceOrder) + (field & ((1u << cb.riceOrder) - 1));
  *bits = n;
  return true;
}

struct PairTables {
  uint32_t entries[kRunClasses * kLevelClasses << kPairBits];
  PairTables() {
    for (int rc = 0; rc < kRunClasses; ++rc) {
      for (int lc = 0; lc < kLevelClasses; ++lc) {
        const CodebookParams& rb = kRunBooks.params[kRunClassPrevious[rc]];
        const CodebookParams& lb = kLevelBooks.params[kLevelClassPrevious[lc]];
        uint32_t* table = entries + ((rc * kLevelClasses + lc) << kPairBits);
        for (uint32_t index = 0; index < (1u << kPairBits); ++index) {
          table[index] = 0;
          const uint32_t window = index << (32 - kPairBits);
          uint32_t r, level;
          int runBits, levelBits;
          if (!CodewordInWindow(window, kPairBits, rb, &r, &runBits)) continue;
          if (!CodewordInWindow(window << runBits, kPairBits - runBits - 1, lb, &level, &levelBits)) continue;
          const uint32_t m = level + 1;
          if (r > 255 || m > 255) continue;
          const int used = runBits + levelBits + 1;
          const uint32_t sign = (window >> (31 - runBits - levelBits)) & 1;
          table[index] = static_cast<uint32_t>(used) | sign << 5 | r << kEntryRunShift | m << kEntryLevelShift |
                         StateOf(r, m) << kEntryStateShift;
        }
      }
    }
  }
};

const uint32_t* PairTable() {
  static const std::unique_ptr<PairTables> tables = std::make_unique<PairTables>();
  return tables->entries;
}

}  // namespace

ComponentResult DecodeComponentReference(const uint8_t* data, size_t size, const ComponentLayout& layout,
                                         int16_t* coeffs, uint32_t* blocksWithAc) {
  BitReader br(data, size);
  if (blocksWithAc) *blocksWithAc = 0;
  if (!DecodeDc(br, layout, coeffs)) return ComponentResult::kDamaged;

  // AC: runs of zero coefficients and levels; the codebooks adapt to the previous run and magnitude.
  const AcGeometry g(layout);
  AcState s{1u << layout.log2Blocks, 4, 2, 0};
  ComponentResult result;
  while (ReadPair(br, g, s, coeffs, &result)) {
  }
  if (blocksWithAc) *blocksWithAc = s.acMask;
  return result;
}

// The hot loop of the decoder. One refill serves several table pairs (each takes at most kPairBits of
// the 56 or more bits a refill leaves); the bits read, the coefficients and the result are the
// reference's.
ComponentResult DecodeComponent(const uint8_t* data, size_t size, const ComponentLayout& layout, int16_t* coeffs,
                                uint32_t* blocksWithAc) {
  BitReader br(data, size);
  if (blocksWithAc) *blocksWithAc = 0;
  if (!DecodeDc(br, layout, coeffs)) return ComponentResult::kDamaged;

  const AcGeometry g(layout);
  AcState s{1u << layout.log2Blocks, 4, 2, 0};
  const uint32_t* const tables = PairTable();
  const uint32_t* table = tables + (StateOf(s.run, s.level) << kPairBits);
  constexpr int kPairsPerRefill = 56 / kPairBits;
  ComponentResult result;
  while (true) {
    br.Refill();
    for (int i = 0; i < kPairsPerRefill; ++i) {
      const uint32_t e = table[br.Peek64() >> (64 - kPairBits)];
      if (e == 0) {
        if (!ReadPair(br, g, s, coeffs, &result)) goto done;
        table = tables + (StateOf(s.run, s.level) << kPairBits);
        break;  // ReadPair may leave less than a full cache
      }
      br.Skip(static_cast<int>(e & 31));
      const uint32_t r = (e >> kEntryRunShift) & 0xFF;
      s.p += r;
      if (s.p >= g.keptEnd) {
        result = s.p >= g.fullEnd ? ComponentResult::kDamaged : ComponentResult::kOk;
        goto done;
      }
      const int32_t m = static_cast<int32_t>((e >> kEntryLevelShift) & 0xFF);
      const int32_t negative = -static_cast<int32_t>((e >> 5) & 1);
      StoreLevel(g, s, coeffs, (m ^ negative) - negative);
      ++s.p;
      s.run = r;
      s.level = static_cast<uint32_t>(m);
      table = tables + ((e >> kEntryStateShift) << kPairBits);
    }
  }
done:
  if (blocksWithAc) *blocksWithAc = s.acMask;
  return result;
}

}  // namespace mv::prores
