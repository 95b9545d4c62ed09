#include "prores/engine/coefficient_decoder.h"

#include <algorithm>

#include "prores/engine/bit_reader.h"
#include "prores/engine/codeword.h"

namespace mv::prores {
namespace {

constexpr uint32_t kMaxRun = 2015;
constexpr uint32_t kMaxLevel = 16383;

inline int16_t Saturate16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

}  // namespace

ComponentResult DecodeComponent(const uint8_t* data, size_t size, const ComponentLayout& layout, int16_t* coeffs) {
  BitReader br(data, size);
  const uint32_t blocks = 1u << layout.log2Blocks;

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
  while (true) {
    uint32_t r;
    if (!ReadCodeword(br, codebook::kRun[std::min(run, 15u)], &r)) {
      // The end: 32 zero bits (data and padding read as zero) or a code too long to be valid.
      return br.Peek32() == 0 ? ComponentResult::kOk : ComponentResult::kDamaged;
    }
    if (r > kMaxRun) return ComponentResult::kDamaged;
    p += r;
    if (p >= keptEnd) return p >= fullEnd ? ComponentResult::kDamaged : ComponentResult::kOk;
    uint32_t m;
    if (!ReadCodeword(br, codebook::kLevel[std::min(level, 9u)], &m)) return ComponentResult::kDamaged;
    m += 1;
    if (m > kMaxLevel) return ComponentResult::kDamaged;
    const bool sign = br.ReadBit() != 0;
    coeffs[(p & blockMask) * layout.blockStride + layout.scan[p >> layout.log2Blocks]] =
        static_cast<int16_t>(sign ? -static_cast<int32_t>(m) : static_cast<int32_t>(m));
    ++p;
    run = r;
    level = m;
  }
}

}  // namespace mv::prores
