/*
 * Converts between packed pictures and three separate Y, Cb, Cr planes in 4:2:2, 4:2:0 or 4:1:1,
 * and can fill an alpha channel. Splitting goes through SplitPicture, which asks a callback for
 * each packed row and has SplitRows spread it over the planes. Joining goes through JoinRows,
 * which asks a callback where to write each row. v210 and RGB32 have no plane code of their own
 * and pass through a UYVY row. Failures return -1, and rows written before a late failure stay
 * written.
 */
#include "platform/pixconv/split.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/cpu.h"
#include "platform/pixconv/kernels.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/split_kernels.h"

namespace pixconv {

void Join422Ref(uint8_t* row, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w, bool yuy2) {
  // Offsets within each two-byte half of a pair: chroma at 0 and luma at 1 for U Y V Y, the
  // reverse for Y U Y V.
  const int c_at = yuy2 ? 1 : 0, y_at = 1 - c_at;
  for (int x = 0; x < w / 2; ++x) {
    row[4 * x + c_at] = cb[x];
    row[4 * x + y_at] = y[2 * x];
    row[4 * x + 2 + c_at] = cr[x];
    row[4 * x + 2 + y_at] = y[2 * x + 1];
  }
}

void Split422Ref(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* row, int w, bool yuy2) {
  const int c_at = yuy2 ? 1 : 0, y_at = 1 - c_at;
  for (int x = 0; x < w / 2; ++x) {
    cb[x] = row[4 * x + c_at];
    y[2 * x] = row[4 * x + y_at];
    cr[x] = row[4 * x + 2 + c_at];
    y[2 * x + 1] = row[4 * x + 2 + y_at];
  }
}

// Keeps the luma of both rows and makes one chroma row from the two.
void Split420Ref(uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr, const uint8_t* r0, const uint8_t* r1, int w,
                 bool yuy2) {
  const int c_at = yuy2 ? 1 : 0, y_at = 1 - c_at;
  for (int x = 0; x < w / 2; ++x) {
    y0[2 * x] = r0[4 * x + y_at];
    y0[2 * x + 1] = r0[4 * x + 2 + y_at];
    y1[2 * x] = r1[4 * x + y_at];
    y1[2 * x + 1] = r1[4 * x + 2 + y_at];
    // The sum is made in int, so 255 + 255 + 1 does not wrap. Halves round up: 100 and 101 give
    // 101.
    cb[x] = uint8_t((r0[4 * x + c_at] + r1[4 * x + c_at] + 1) >> 1);
    cr[x] = uint8_t((r0[4 * x + 2 + c_at] + r1[4 * x + 2 + c_at] + 1) >> 1);
  }
}

// The tables are static, so the returned reference outlives the call.
const SplitKernels& SplitKernelsFor(uint32_t cpu_flags) {
  static const SplitKernels kRef{Join422Ref, Split422Ref, Split420Ref};
  static const SplitKernels kSse2{Join422Sse2, Split422Sse2, Split420Sse2};
  // Only the 4:2:0 split has an AVX2 form here; the other two entries reuse SSE2, which is why the
  // AVX2 choice also asks for the SSE2 flag.
  static const SplitKernels kAvx2{Join422Sse2, Split422Sse2, Split420Avx2};
  if ((cpu_flags & kMvCpuAVX2) && (cpu_flags & kMvCpuSSE2)) return kAvx2;
  return (cpu_flags & kMvCpuSSE2) ? kSse2 : kRef;
}

const SplitKernels& ActiveSplitKernels() {
  static const SplitKernels& k = SplitKernelsFor(mvCpuFlags());
  return k;
}

}  // namespace pixconv

namespace {

// Requires sizes that divide into whole chroma samples: even widths, multiples of 4 for 4:1:1,
// even heights for 4:2:0. The loops below have no code for a leftover pixel or row.
bool ValidShape(PixconvChroma chroma, int w, int h) {
  if (w <= 0 || h <= 0 || (w & 1)) return false;
  if (chroma == PixconvChroma::k411 && (w & 3)) return false;
  if (chroma == PixconvChroma::k420 && (h & 1)) return false;
  return true;
}

// Plane 0 is measured against the full width, planes 1 and 2 against the chroma width: at w = 720
// in 4:1:1 that is 180. Negative plane strides fail the test, unlike those of the packed side.
bool PlanesOk(const uint8_t* const plane[3], const int stride[3], PixconvChroma chroma, int w) {
  for (int p = 0; p < 3; ++p)
    if (!plane[p] || stride[p] < (p ? PixconvChromaWidth(chroma, w) : w)) return false;
  return true;
}

// Splits one or two U Y V Y rows (Y U Y V with `yuy2`; two for 4:2:0, averaged) into the planes at luma
// row y. 4:1:1 takes U Y V Y only.
void SplitRows(const PixconvPlanes& d, PixconvChroma chroma, const uint8_t* r0, const uint8_t* r1, int w, int y,
               bool yuy2 = false) {
  // Widened before multiplying, so a large picture's offset does not overflow int.
  uint8_t* y0 = d.plane[0] + static_cast<ptrdiff_t>(y) * d.stride[0];
  if (chroma == PixconvChroma::k422) {
    pixconv::ActiveSplitKernels().split422(y0, d.plane[1] + static_cast<ptrdiff_t>(y) * d.stride[1],
                                           d.plane[2] + static_cast<ptrdiff_t>(y) * d.stride[2], r0, w, yuy2);
    return;
  }
  if (chroma == PixconvChroma::k420) {
    // y is even here, since SplitPicture steps by two. The row pair fills luma rows y and y + 1
    // and chroma row y / 2.
    pixconv::ActiveSplitKernels().split420(y0, y0 + d.stride[0], d.plane[1] + static_cast<ptrdiff_t>(y / 2) * d.stride[1],
                                           d.plane[2] + static_cast<ptrdiff_t>(y / 2) * d.stride[2], r0, r1, w, yuy2);
    return;
  }
  // 4:1:1: the mean of two neighbouring 4:2:2 samples.
  for (int x = 0; x < w; ++x) y0[x] = r0[2 * x + 1];
  uint8_t* cb = d.plane[1] + static_cast<ptrdiff_t>(y) * d.stride[1];
  uint8_t* cr = d.plane[2] + static_cast<ptrdiff_t>(y) * d.stride[2];
  // Eight bytes hold four pixels, with Cb at 0 and 4 and Cr at 2 and 6. yuy2 is not consulted on
  // this path, so the row must already be U Y V Y.
  for (int x = 0; x < w / 4; ++x) {
    cb[x] = uint8_t((r0[8 * x] + r0[8 * x + 4] + 1) >> 1);
    cr[x] = uint8_t((r0[8 * x + 2] + r0[8 * x + 6] + 1) >> 1);
  }
}

// Walks the picture a row (4:2:0: a row pair) at a time; `row(y, out)` gives row y as U Y V Y (Y U Y V
// with `yuy2`), either pointing into the source or packed into `scratch`.
template <class RowFn>
int SplitPicture(const PixconvPlanes& d, PixconvChroma chroma, int w, int h, RowFn row, bool yuy2 = false) {
  // Checked before the buffers are sized, so w is known to be positive there.
  if (!ValidShape(chroma, w, h) || !PlanesOk(d.plane, d.stride, chroma, w)) return -1;
  // Two buffers, because in 4:2:0 the first row must survive while the second is being made.
  std::vector<uint8_t> s0(static_cast<size_t>(w) * 2), s1(static_cast<size_t>(w) * 2);
  const int step = chroma == PixconvChroma::k420 ? 2 : 1;
  for (int y = 0; y < h; y += step) {
    const uint8_t* r0 = row(y, s0.data());
    const uint8_t* r1 = step == 2 ? row(y + 1, s1.data()) : nullptr;
    // A null row is how a callback reports a failed conversion.
    if (!r0 || (step == 2 && !r1)) return -1;
    SplitRows(d, chroma, r0, r1, w, y, yuy2);
  }
  return 0;
}

// Swaps the bytes of each pair. d and s must not overlap, because d[i] is written before s[i] is
// read.
void Yuy2RowToUyvy(uint8_t* d, const uint8_t* s, int w) {
  for (int i = 0; i < 2 * w; i += 2) {
    d[i] = s[i + 1];
    d[i + 1] = s[i];
  }
}

// Joins the planes a row at a time; `store(y, row)` receives row y as U Y V Y in `row`, or (with
// `direct`) `row(y)` gives the destination row to write U Y V Y into, and `order` swaps it to Y U Y V.
enum class JoinOrder { kUyvy, kYuy2 };

// row_for is called once per row, top to bottom, before anything is written to that row.
// cycbcr_planar_to_rgb32 depends on this order.
template <class RowFor>
int JoinRows(const PixconvConstPlanes& s, PixconvChroma chroma, int w, int h, JoinOrder order, RowFor row_for) {
  if (!ValidShape(chroma, w, h) || !PlanesOk(s.plane, s.stride, chroma, w)) return -1;
  // Separates 4:1:1 from the rest; 4:2:2 and 4:2:0 have equally wide chroma rows and can share the
  // 4:2:2 joins.
  const int shift = chroma == PixconvChroma::k411 ? 2 : 1;
  const int c_at = order == JoinOrder::kUyvy ? 0 : 1, y_at = 1 - c_at;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = row_for(y);
    const uint8_t* yp = s.plane[0] + static_cast<ptrdiff_t>(y) * s.stride[0];
    // 4:2:0 repeats each chroma row: picture rows 6 and 7 both use row 3.
    const int cy = chroma == PixconvChroma::k420 ? y / 2 : y;
    const uint8_t* cb = s.plane[1] + static_cast<ptrdiff_t>(cy) * s.stride[1];
    const uint8_t* cr = s.plane[2] + static_cast<ptrdiff_t>(cy) * s.stride[2];
    if (shift == 1 && order == JoinOrder::kUyvy) {
      // Even widths: the conversion table's join (its AVX2 form too) gives the same bytes.
      pixconv::PixconvKernels().planar_to_uyvy(row, yp, cb, cr, w);
    } else if (shift == 1) {
      pixconv::ActiveSplitKernels().join422(row, yp, cb, cr, w, order == JoinOrder::kYuy2);
    } else {
      for (int x = 0; x < w / 2; ++x) {
        // x counts pixel pairs and one 4:1:1 sample covers two of them, so at w = 8 the pairs 0 to
        // 3 take samples 0, 0, 1, 1.
        const int c = x >> 1;
        row[4 * x + c_at] = cb[c];
        row[4 * x + y_at] = yp[2 * x];
        row[4 * x + 2 + c_at] = cr[c];
        row[4 * x + 2 + y_at] = yp[2 * x + 1];
      }
    }
  }
  return 0;
}

}  // namespace

// The division truncates; ValidShape turns away the widths where that would drop a pixel.
int PixconvChromaWidth(PixconvChroma chroma, int width) {
  return chroma == PixconvChroma::k411 ? width / 4 : width / 2;
}
int PixconvChromaHeight(PixconvChroma chroma, int height) {
  return chroma == PixconvChroma::k420 ? height / 2 : height;
}

int cycbcr_uyvy_to_planar(const PixconvPlanes& dst, PixconvChroma chroma, const uint8_t* src, int w, int h,
                          int src_stride) {
  // The absolute value admits bottom-up sources, whose src is the first picture row. A zero or
  // negative w may pass here and is then refused by ValidShape.
  if (!src || std::abs(src_stride) < 2 * w) return -1;
  return SplitPicture(dst, chroma, w, h,
                      [&](int y, uint8_t*) { return src + static_cast<ptrdiff_t>(y) * src_stride; });
}

int cycbcr_yuy2_to_planar(const PixconvPlanes& dst, PixconvChroma chroma, const uint8_t* src, int w, int h,
                          int src_stride) {
  if (!src || std::abs(src_stride) < 2 * w) return -1;
  // The 4:2:2 and 4:2:0 kernels read Y U Y V rows in place; 4:1:1 goes through U Y V Y.
  if (chroma != PixconvChroma::k411)
    return SplitPicture(
        dst, chroma, w, h, [&](int y, uint8_t*) { return src + static_cast<ptrdiff_t>(y) * src_stride; }, true);
  // Reached for 4:1:1 alone, whose code in SplitRows expects chroma on the even bytes.
  return SplitPicture(dst, chroma, w, h, [&](int y, uint8_t* scratch) {
    Yuy2RowToUyvy(scratch, src + static_cast<ptrdiff_t>(y) * src_stride, w);
    return static_cast<const uint8_t*>(scratch);
  });
}

int cycbcr_012v_to_planar(const PixconvPlanes& dst, PixconvChroma chroma, const uint8_t* src, int w, int h,
                          int src_stride) {
  // w is tested here already because the group count and the buffer size below use it before
  // SplitPicture runs. The stride has to cover the whole 16-byte groups.
  if (!src || w <= 0 || std::abs(src_stride) < int64_t(pixconv::V210Groups(w)) * 16) return -1;
  // Each row unpacked and narrowed (rounded) into U Y V Y with the row kernels, one scratch for the picture.
  const pixconv::Kernels& k = pixconv::PixconvKernels();
  // Sharing this between both rows of a 4:2:0 pair is fine, as each row is narrowed into its own
  // scratch before the next is unpacked.
  std::vector<uint16_t> wide(static_cast<size_t>(pixconv::Row16Samples(w)) + 16);
  return SplitPicture(dst, chroma, w, h, [&](int y, uint8_t* scratch) -> const uint8_t* {
    k.v210_unpack(wide.data(), src + static_cast<ptrdiff_t>(y) * src_stride, w);
    // Each pixel has one luma and one chroma sample, hence 2 * w. Dropping two bits takes 10-bit
    // 940 to 235.
    k.narrow16(scratch, wide.data(), 2 * w, 2);
    return scratch;
  });
}

int cycbcr_RGB32_to_planar(const PixconvPlanes& dst, PixconvChroma chroma, const uint8_t* src, int w, int h,
                           int src_stride, uint32_t matrix) {
  if (!src) return -1;
  return SplitPicture(dst, chroma, w, h, [&](int y, uint8_t* scratch) -> const uint8_t* {
    // Converts a single row at a time, and an error code becomes a null row so that SplitPicture
    // returns -1.
    if (cycbcr_RGB32_to_uyvy(scratch, src + static_cast<ptrdiff_t>(y) * src_stride, w, 1, 2 * w, src_stride, matrix,
                             0) != 0)
      return nullptr;
    return scratch;
  });
}

int cycbcr_planar_to_uyvy(uint8_t* dst, int dst_stride, const PixconvConstPlanes& src, PixconvChroma chroma, int w,
                          int h) {
  if (!dst || std::abs(dst_stride) < 2 * w) return -1;
  return JoinRows(src, chroma, w, h, JoinOrder::kUyvy,
                  [&](int y) { return dst + static_cast<ptrdiff_t>(y) * dst_stride; });
}

int cycbcr_planar_to_yuy2(uint8_t* dst, int dst_stride, const PixconvConstPlanes& src, PixconvChroma chroma, int w,
                          int h) {
  if (!dst || std::abs(dst_stride) < 2 * w) return -1;
  return JoinRows(src, chroma, w, h, JoinOrder::kYuy2,
                  [&](int y) { return dst + static_cast<ptrdiff_t>(y) * dst_stride; });
}

int cycbcr_planar_to_rgb32(uint8_t* dst, int dst_stride, const PixconvConstPlanes& src, PixconvChroma chroma, int w,
                           int h, uint32_t matrix) {
  if (!dst || std::abs(dst_stride) < 4 * w) return -1;
  // Row by row through U Y V Y, converted as each row is done.
  std::vector<uint8_t> row(static_cast<size_t>(w) * 2);
  // pending is the row now held in the buffer but not yet converted; -1 means none.
  int result = 0, pending = -1;
  auto flush = [&] {
    if (pending >= 0 &&
        cycbcr_uyvy_to_rgb32(dst + static_cast<ptrdiff_t>(pending) * dst_stride, row.data(), w, 1, dst_stride, 2 * w,
                             matrix, 0) != 0)
      result = -1;
  };
  // The callback runs before a row is filled, so at that moment the buffer still holds the
  // previous, finished row. With h = 3, the call for row 1 converts row 0, the call for row 2
  // converts row 1, and row 2 is left over.
  const int r = JoinRows(src, chroma, w, h, JoinOrder::kUyvy, [&](int y) {
    flush();
    pending = y;
    return row.data();
  });
  // Converts the last row, which no further callback would do. If JoinRows refused its arguments,
  // pending is still -1 and nothing is written.
  flush();
  // A failed row does not stop the loop; it is remembered in result and reported here.
  return r ? r : result;
}

int ccnvt_rgba_setalpha(uint8_t* dst, int w, int h, int stride) {
  if (!dst || w <= 0 || h <= 0 || std::abs(stride) < 4 * w) return -1;
  for (int y = 0; y < h; ++y) {
    uint8_t* p = dst + static_cast<ptrdiff_t>(y) * stride;
    // Touches the fourth byte of each pixel and leaves colour bytes and stride padding as they
    // were.
    for (int x = 0; x < w; ++x) p[4 * x + 3] = 0xFF;
  }
  return 0;
}
