/*
 * Turns 8-bit U Y V Y and v210 pictures into P010 by walking the source two rows at a time. Each
 * entry point checks its arguments, then hands ForRowPairs a callback that runs a row kernel on
 * two source rows, giving two luma rows and one chroma row. v210 rows are first unpacked to 16-bit
 * samples. The kernel table is chosen once from the processor flags and shared by later calls.
 */
#include "platform/pixconv/p010.h"

#include <cstddef>
#include <vector>

#include "platform/cpu.h"
#include "platform/pixconv/kernels.h"
#include "platform/pixconv/pixconv.h"

namespace pixconv {

// Each 16-bit lane of a U Y V Y row is (Y << 8 | C): luma lanes in pixel order, chroma lanes in Cb Cr
// pair order, which is P010's chroma order. 8 bits to 10 exactly: Y << 2 << 6; the mean of two chroma
// samples at 10 bits is their sum << 1, then << 6.
void UyvyToP010RowsRef(uint16_t* y0, uint16_t* y1, uint16_t* cbcr, const uint8_t* r0, const uint8_t* r1, int w) {
  // Rounded up to a whole pair: w = 5 gives 6 lanes, so the chroma row gets 3 pairs while luma
  // stops at 5 samples.
  const int lanes = 2 * ((w + 1) / 2);
  for (int j = 0; j < lanes; ++j) {
    // Chroma 100 and 101 give 201 << 7 = 25728, which is 402 in the top 10 bits, so the half is
    // kept exactly. The largest sum, 510, still fits 16 bits.
    cbcr[j] = static_cast<uint16_t>((r0[2 * j] + r1[2 * j]) << 7);
    if (j < w) {
      y0[j] = static_cast<uint16_t>(r0[2 * j + 1] << 8);
      y1[j] = static_cast<uint16_t>(r1[2 * j + 1] << 8);
    }
  }
}

void Cycy16ToP010RowsRef(uint16_t* y0, uint16_t* y1, uint16_t* cbcr, const uint16_t* r0, const uint16_t* r1, int w) {
  const int lanes = 2 * ((w + 1) / 2);
  for (int j = 0; j < lanes; ++j) {
    cbcr[j] = static_cast<uint16_t>(((r0[2 * j] + r1[2 * j] + 1) >> 1) << 6);
    // The + 1 rounds halves up, as _mm_avg_epu16 does in the SSE2 form; the two must give
    // identical output.
    if (j < w) {
      y0[j] = static_cast<uint16_t>(r0[2 * j + 1] << 6);
      y1[j] = static_cast<uint16_t>(r1[2 * j + 1] << 6);
    }
  }
}

const P010Kernels& P010KernelsFor(uint32_t cpu_flags) {
  static const P010Kernels kRef{UyvyToP010RowsRef, Cycy16ToP010RowsRef};
  static const P010Kernels kSse2{UyvyToP010RowsSse2, Cycy16ToP010RowsSse2};
  return (cpu_flags & kMvCpuSSE2) ? kSse2 : kRef;
}

}  // namespace pixconv

namespace {

const pixconv::P010Kernels& K() {
  static const pixconv::P010Kernels& k = pixconv::P010KernelsFor(mvCpuFlags());
  return k;
}

// A chroma row can be longer than a luma row: w = 5 needs 10 bytes of luma but 12 of chroma.
// Negative strides fail these tests too.
bool Bad(const uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, int64_t row) {
  return !dst || !src || w <= 0 || h <= 0 || ds < int64_t{2} * w || ds < int64_t{4} * ((w + 1) / 2) || ss < row;
}

// Rows y and y + 1 (the last row twice for an odd height) into the two planes.
template <typename RowPair>
void ForRowPairs(uint8_t* dst, int w, int h, int ds, RowPair pair) {
  uint8_t* chroma = dst + static_cast<ptrdiff_t>(ds) * h;
  // Takes the second luma row of the last pair when h is odd, since the picture has no such row
  // and the chroma plane begins there.
  std::vector<uint16_t> spare(static_cast<size_t>(w) + 16);
  for (int y = 0; y < h; y += 2) {
    uint16_t* y0 = reinterpret_cast<uint16_t*>(dst + static_cast<ptrdiff_t>(y) * ds);
    uint16_t* y1 = y + 1 < h ? reinterpret_cast<uint16_t*>(dst + static_cast<ptrdiff_t>(y + 1) * ds) : spare.data();
    uint16_t* c = reinterpret_cast<uint16_t*>(chroma + static_cast<ptrdiff_t>(y / 2) * ds);
    // For h = 5 the pairs are (0, 1), (2, 3) and (4, 4); averaging a row with itself leaves its
    // chroma unchanged.
    pair(y, y + 1 < h ? y + 1 : y, y0, y1, c);
  }
}

}  // namespace

int64_t PixconvP010Bytes(int stride, int height) {
  return int64_t{stride} * height + int64_t{stride} * ((height + 1) / 2);
}

int cycbcr_uyvy_to_p010(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  if (Bad(dst, src, w, h, ds, ss, PixconvRowBytes422_8(w))) return -1;
  ForRowPairs(dst, w, h, ds, [&](int a, int b, uint16_t* y0, uint16_t* y1, uint16_t* c) {
    K().uyvy(y0, y1, c, src + static_cast<ptrdiff_t>(a) * ss, src + static_cast<ptrdiff_t>(b) * ss, w);
  });
  return 0;
}

int cycbcr_012v_to_p010(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  if (Bad(dst, src, w, h, ds, ss, PixconvV210Pitch(w))) return -1;
  // The two row buffers are allocated once and reused for every pair.
  const size_t n = static_cast<size_t>(pixconv::Row16Samples(w)) + 16;
  std::vector<uint16_t> s0(n), s1(n);
  const pixconv::Kernels& unpack = pixconv::PixconvKernels();
  ForRowPairs(dst, w, h, ds, [&](int a, int b, uint16_t* y0, uint16_t* y1, uint16_t* c) {
    unpack.v210_unpack(s0.data(), src + static_cast<ptrdiff_t>(a) * ss, w);
    unpack.v210_unpack(s1.data(), src + static_cast<ptrdiff_t>(b) * ss, w);
    K().cycy16(y0, y1, c, s0.data(), s1.data(), w);
  });
  return 0;
}
