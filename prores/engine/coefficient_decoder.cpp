#include "prores/engine/coefficient_decoder.h"

#include <algorithm>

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

}  // namespace

ComponentResult DecodeComponent(const uint8_t* data, size_t size, const ComponentLayout& layout, int16_t* coeffs,
                                uint32_t* blocksWithAc) {
  BitReader br(data, size);
  const uint32_t blocks = 1u << layout.log2Blocks;
  uint32_t acMask = 0;
  if (blocksWithAc) *blocksWithAc = 0;

  // DC: the first block's value, then deltas whose codebook and sign follow the previous delta.
  uint32_t code;
  if (!ReadCodeword(br, codebook::kFirstDc, &code)) return ComponentResult::kDamaged;
  int32_t dc = SignedFromCode(code);
  coeffs[0] = Saturate16(dc);
  uint32_t previousCode = 5;  // the first delta uses the codebook of a delta of 3 or more
  bool negative = false;
  for (uint32_t b = 1; b < blocks; ++b) {
    const uint32_t magnitudeClass = (std::min(previousCode, 6u) + 1) >> 1;  // |previous delta|, capped at 3
    if (!ReadCodeword(br, codebook::kDcDelta[magnitudeClass], &code)) return ComponentResult::kDamaged;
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

  // AC: runs of zero coefficients and levels; the codebooks adapt to the previous run and magnitude.
  // The hot loop of the decoder: each codeword is read without branching on its kind, and a level is
  // read together with its sign bit.
  const uint32_t keptEnd = static_cast<uint32_t>(layout.keptPerBlock) << layout.log2Blocks;
  const uint32_t fullEnd = 64u << layout.log2Blocks;
  const uint32_t blockMask = blocks - 1;
  const int blockShift = __builtin_ctz(static_cast<unsigned>(layout.blockStride));
  const uint8_t* scan = layout.scan;
  uint32_t p = blocks;
  uint32_t run = 4, level = 2;
  ComponentResult result;
  while (true) {
    if (br.available() < kMaxCodewordBits + 1) br.Refill();
    uint32_t top = br.Peek32();
    if (top == 0) {
      result = ComponentResult::kOk;  // 32 zero bits (data and padding read as zero): the end
      break;
    }
    const CodebookParams& rb = kRunBooks.params[std::min(run, 15u)];
    int q = __builtin_clz(top);
    bool exponential = q > rb.switchBits;
    int bits = exponential ? rb.expOrder - rb.switchBits + 2 * q : q + 1 + rb.riceOrder;
    if (bits > kMaxCodewordBits) {
      result = ComponentResult::kDamaged;
      break;
    }
    uint32_t field = top >> (32 - bits);
    const uint32_t r = exponential ? field + rb.expOffset
                                   : (static_cast<uint32_t>(q) << rb.riceOrder) + (field & ((1u << rb.riceOrder) - 1));
    br.Skip(bits);
    if (r > kMaxRun) {
      result = ComponentResult::kDamaged;
      break;
    }
    p += r;
    if (p >= keptEnd) {
      result = p >= fullEnd ? ComponentResult::kDamaged : ComponentResult::kOk;
      break;
    }
    // The level (magnitude - 1) and the sign bit after it.
    if (br.available() < kMaxCodewordBits + 2) br.Refill();
    const uint64_t cache = br.Peek64();
    top = static_cast<uint32_t>(cache >> 32);
    if (top == 0) {
      result = ComponentResult::kDamaged;
      break;
    }
    const CodebookParams& lb = kLevelBooks.params[std::min(level, 9u)];
    q = __builtin_clz(top);
    exponential = q > lb.switchBits;
    bits = exponential ? lb.expOrder - lb.switchBits + 2 * q : q + 1 + lb.riceOrder;
    if (bits > kMaxCodewordBits) {
      result = ComponentResult::kDamaged;
      break;
    }
    const uint64_t withSign = cache >> (63 - bits);
    field = static_cast<uint32_t>(withSign >> 1);
    const uint32_t m = 1 + (exponential ? field + lb.expOffset
                                        : (static_cast<uint32_t>(q) << lb.riceOrder) +
                                              (field & ((1u << lb.riceOrder) - 1)));
    br.Skip(bits + 1);
    if (m > kMaxLevel) {
      result = ComponentResult::kDamaged;
      break;
    }
    const uint32_t block = p & blockMask;
    const int32_t signedLevel = (withSign & 1) ? -static_cast<int32_t>(m) : static_cast<int32_t>(m);
    coeffs[(block << blockShift) + scan[p >> layout.log2Blocks]] = static_cast<int16_t>(signedLevel);
    acMask |= 1u << (block & 31);
    ++p;
    run = r;
    level = m;
  }
  if (blocksWithAc) *blocksWithAc = acMask;
  return result;
}

}  // namespace mv::prores
