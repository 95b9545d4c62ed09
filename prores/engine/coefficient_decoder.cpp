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
  const uint32_t keptEnd = static_cast<uint32_t>(layout.keptPerBlock) << layout.log2Blocks;
  const uint32_t fullEnd = 64u << layout.log2Blocks;
  const uint32_t blockMask = blocks - 1;
  uint32_t p = blocks;
  uint32_t run = 4, level = 2;
  ComponentResult result;
  while (true) {
    uint32_t r;
    if (!ReadCodeword(br, kRunBooks.params[std::min(run, 15u)], &r)) {
      // The end: 32 zero bits (data and padding read as zero) or a code too long to be valid.
      result = br.Peek32() == 0 ? ComponentResult::kOk : ComponentResult::kDamaged;
      break;
    }
    if (r > kMaxRun) {
      result = ComponentResult::kDamaged;
      break;
    }
    p += r;
    if (p >= keptEnd) {
      result = p >= fullEnd ? ComponentResult::kDamaged : ComponentResult::kOk;
      break;
    }
    uint32_t m;
    if (!ReadCodeword(br, kLevelBooks.params[std::min(level, 9u)], &m) || m + 1 > kMaxLevel) {
      result = ComponentResult::kDamaged;
      break;
    }
    m += 1;
    if (br.available() < 1) br.Refill();
    const uint32_t sign = br.Peek(1);
    br.Skip(1);
    const uint32_t block = p & blockMask;
    coeffs[block * layout.blockStride + layout.scan[p >> layout.log2Blocks]] =
        static_cast<int16_t>(sign ? -static_cast<int32_t>(m) : static_cast<int32_t>(m));
    acMask |= 1u << (block & 31);
    ++p;
    run = r;
    level = m;
  }
  if (blocksWithAc) *blocksWithAc = acMask;
  return result;
}

}  // namespace mv::prores
