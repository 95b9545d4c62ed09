// Scalar references of the one-pass 10-bit planar 4:2:2 packers, and the picture loops over them.
#include "platform/pixconv/yuv422p10_pack.h"

#include <algorithm>
#include <cstring>

#include "platform/cpu.h"
#include "platform/pixconv/pixconv.h"

namespace pixconv {

namespace {

inline uint32_t Clip10(uint16_t v) { return std::clamp<uint32_t>(v, 4, 1019); }

// Goes through memcpy because dst need not be aligned to four bytes.
void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

void V210Row(uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int w) {
  Yuv422p10ToV210RowRef(dst, y, cb, cr, 0, w);
}
void UyvyRow(uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int w) {
  Yuv422p10ToUyvyRowRef(dst, y, cb, cr, 0, w);
}

}  // namespace

void Yuv422p10ToV210RowRef(uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int x0, int w) {
  const int pairs = (w + 1) / 2;
  // For w = 5: 3 pairs, 11 valid samples, 1 group whose twelfth sample is 0.
  const int valid = pairs * 4 - (w & 1);  // Cb Y Cr Y samples of the w pixels: an odd last pair has no Y1
  const int groups = (w + 5) / 6;
  // Sample k of the row in Cb Y0 Cr Y1 order.
  auto sample = [&](int k) -> uint32_t {
    // Returns before indexing, so a partial last group never reads the planes past the picture.
    if (k >= valid) return 0;
    const int p = k / 4;
    switch (k % 4) {
      case 0: return Clip10(cb[p]);
      case 1: return Clip10(y[2 * p]);
      case 2: return Clip10(cr[p]);
      default: return Clip10(y[2 * p + 1]);
    }
  };
  for (int g = x0 / 6; g < groups; ++g) {
    for (int word = 0; word < 4; ++word) {
      // A group is 12 samples, three to a word with the first in the low bits: group 0, word 1
      // starts at sample 3 and holds Y1, Cb1, Y2.
      const int k = 12 * g + 3 * word;
      Store32(dst + 16 * g + 4 * word, sample(k) | sample(k + 1) << 10 | sample(k + 2) << 20);
    }
  }
}

void Yuv422p10ToUyvyRowRef(uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int x0, int w) {
  // Clipping first makes a cap needless: 1019 gives 1021 >> 2 = 255, and 4 gives 1.
  auto narrow = [](uint16_t v) { return uint8_t((Clip10(v) + 2) >> 2); };
  for (int p = x0 / 2; p < (w + 1) / 2; ++p) {
    dst[4 * p] = narrow(cb[p]);
    dst[4 * p + 1] = narrow(y[2 * p]);
    dst[4 * p + 2] = narrow(cr[p]);
    dst[4 * p + 3] = 2 * p + 1 < w ? narrow(y[2 * p + 1]) : 0;
  }
}

// Both tables are static, so the returned reference stays valid for the life of the process.
const Yuv422p10PackKernels& Yuv422p10PackKernelsFor(uint32_t cpu_flags) {
  static const Yuv422p10PackKernels kRef{V210Row, UyvyRow};
  static const Yuv422p10PackKernels kAvx2{Yuv422p10ToV210RowAvx2, Yuv422p10ToUyvyRowAvx2};
  return (cpu_flags & kMvCpuAVX2) ? kAvx2 : kRef;
}

}  // namespace pixconv

namespace {

// The choice is made on the first call and kept, so later pictures don't query the flags again.
const pixconv::Yuv422p10PackKernels& Active() {
  static const pixconv::Yuv422p10PackKernels& k = pixconv::Yuv422p10PackKernelsFor(mvCpuFlags());
  return k;
}

// Strides are judged by magnitude, which admits bottom-up pictures; a chroma row needs (w + 1) / 2
// two-byte samples, so w = 5 needs 6 bytes.
bool Usable(const uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int w, int h, int ds,
            int64_t row, int ys, int cs) {
  return dst && y && cb && cr && w > 0 && h > 0 && std::abs(int64_t{ds}) >= row &&
         std::abs(int64_t{ys}) >= int64_t{2} * w && std::abs(int64_t{cs}) >= int64_t{2} * ((w + 1) / 2);
}

template <typename T>
const T* At(const T* p, int stride, int row) {
  return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(p) + ptrdiff_t(row) * stride);
}

// Runs the chosen row function over each row, then zeroes from the row's end to pad_to, or to the
// stride if that is shorter, so padding can't run into the next row. Bytes past pad_to are left as
// they were.
int Pack(pixconv::Yuv422p10RowFn fn, int64_t row_bytes, int64_t pad_to, uint8_t* dst, const uint16_t* y,
         const uint16_t* cb, const uint16_t* cr, int w, int h, int ds, int ys, int cs) {
  if (!Usable(dst, y, cb, cr, w, h, ds, row_bytes, ys, cs)) return -1;
  const int64_t end = std::min<int64_t>(pad_to, std::abs(int64_t{ds}));
  for (int r = 0; r < h; ++r) {
    uint8_t* d = dst + ptrdiff_t(r) * ds;
    fn(d, At(y, ys, r), At(cb, cs, r), At(cr, cs, r), w);
    if (end > row_bytes) std::memset(d + row_bytes, 0, size_t(end - row_bytes));
  }
  return 0;
}

}  // namespace

int PixconvYuv422p10ToV210(uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int w, int h,
                           int ds, int ys, int cs) {
  return Pack(Active().to_v210, int64_t{(w + 5) / 6} * 16, PixconvV210Pitch(w), dst, y, cb, cr, w, h, ds, ys, cs);
}

int PixconvYuv422p10ToUyvy(uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int w, int h,
                           int ds, int ys, int cs) {
  const int64_t row = PixconvRowBytes422_8(w);
  // Passing row for both sizes turns the padding off.
  return Pack(Active().to_uyvy, row, row, dst, y, cb, cr, w, h, ds, ys, cs);
}
