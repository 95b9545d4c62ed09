/*
 * Decodes a slice's alpha codes straight into the sample form a destination format needs. Each
 * form struct supplies a sample type, conversions from 8- and 16-bit codes and an opaque value,
 * and the two plane templates are built on it. AlphaOutputForFourcc maps a FOURCC to one form and
 * hands back its functions, so callers need no knowledge of the sample type.
 */
#include "prores/engine/alpha_output.h"

#include <cstring>

#include "prores/engine/alpha_code.h"
#include "prores/pixel/pixel_format.h"

namespace mv::prores {
namespace {

struct FullRange8 {
  using Sample = uint8_t;
  static Sample From8(uint32_t a) { return static_cast<Sample>(a); }
  // Rounded scaling by a multiply and a shift. The largest code gives 65535 * 65281 + 2^23, which
  // still fits in 32 bits and shifts down to 255.
  static Sample From16(uint32_t a) { return static_cast<Sample>((a * 65281u + (1u << 23)) >> 24); }
  static Sample Opaque() { return 255; }
};

struct VideoRange8 {
  using Sample = uint8_t;
  // Adding 127 rounds the division: 128 gives 28159 / 255 = 110, so 126 is stored, and 255 gives
  // 235.
  static Sample From8(uint32_t a) { return static_cast<Sample>(16 + (219 * a + 127) / 255); }
  static Sample From16(uint32_t a) {
    return static_cast<Sample>(16 + ((static_cast<uint64_t>(a) * 56065u + (1u << 23)) >> 24));
  }
  static Sample Opaque() { return 235; }
};

struct Wide16 {
  using Sample = uint16_t;
  // Multiplying by 257 repeats the byte in both halves, so 0x80 becomes 0x8080 and 255 reaches
  // 65535 exactly.
  static Sample From8(uint32_t a) { return static_cast<Sample>(a * 257); }
  static Sample From16(uint32_t a) { return static_cast<Sample>(a); }
  static Sample Opaque() { return 65535; }
};

struct Float32 {
  using Sample = float;
  static Sample From8(uint32_t a) { return static_cast<float>(a) / 255.0f; }
  static Sample From16(uint32_t a) { return static_cast<float>(a) / 65535.0f; }
  static Sample Opaque() { return 1.0f; }
};

template <typename Form>
void FillOpaque(uint8_t* plane, int32_t stride, uint32_t width, uint32_t rows) {
  using Sample = typename Form::Sample;
  const Sample opaque = Form::Opaque();
  for (uint32_t r = 0; r < rows; ++r) {
    uint8_t* row = plane + static_cast<intptr_t>(r) * stride;
    // Copying bytes lets a row start at an address that is not aligned for Sample.
    for (uint32_t x = 0; x < width; ++x) std::memcpy(row + x * sizeof(Sample), &opaque, sizeof(Sample));
  }
}

template <typename Form>
bool WritePlane(const uint8_t* data, size_t size, int alphaBits, uint8_t* plane, int32_t stride, uint32_t width,
                uint32_t rows) {
  using Sample = typename Form::Sample;
  BitReader br(data, size);
  AlphaRunReader reader(br, alphaBits);
  const uint32_t maxCode = (1u << alphaBits) - 1;
  // With no columns there is nothing to decode, and the plane counts as opaque.
  if (width == 0) return true;
  bool opaque = true;
  uint32_t x = 0, r = 0;
  Sample* row = reinterpret_cast<Sample*>(plane);
  // A pair covers at least one sample, so the loop ends even on data cut short, where the bit
  // reader supplies zeros.
  while (r < rows) {
    uint32_t value, count;
    reader.Next(&value, &count);
    opaque = opaque && value == maxCode;
    const Sample s = alphaBits == 8 ? Form::From8(value) : Form::From16(value);
    // A run may cross rows: at x = 10 of 16, a count of 20 fills 6 samples, then 14 in the next
    // row. What remains after the last row is dropped.
    while (count > 0 && r < rows) {
      const uint32_t n = count < width - x ? count : width - x;
      for (uint32_t i = 0; i < n; ++i) std::memcpy(row + x + i, &s, sizeof(Sample));
      x += n;
      count -= n;
      if (x == width) {
        x = 0;
        ++r;
        row = reinterpret_cast<Sample*>(plane + static_cast<intptr_t>(r) * stride);
      }
    }
  }
  return opaque;
}

template <typename Form>
AlphaOutput Output() {
  // Both functions and the sample size come from the same Form, so a buffer sized by sampleBytes
  // matches what they write.
  return {WritePlane<Form>, FillOpaque<Form>, static_cast<uint32_t>(sizeof(typename Form::Sample))};
}

}  // namespace

AlphaOutput AlphaOutputForFourcc(uint32_t dstFourcc) {
  switch (dstFourcc) {
    case fourcc::kArgb32:
    case fourcc::kBgra:
    case fourcc::kR408:
    case fourcc::kY408:
      return Output<FullRange8>();
    case fourcc::kV408:
      return Output<VideoRange8>();
    case fourcc::kY416:
    case fourcc::kB64a:
    case fourcc::kB64v:
      return Output<Wide16>();
    case fourcc::kR4fl:
      return Output<Float32>();
    default:
      // Callers must test write before calling it, since here both pointers are null and
      // sampleBytes is 0.
      return {};
  }
}

}  // namespace mv::prores
