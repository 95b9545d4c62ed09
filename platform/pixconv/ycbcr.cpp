// Frame routines between the Y'CbCr formats and between Y'CbCr and host RGB32: row loops over the kernels.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/pixconv/kernels.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/split_kernels.h"

using pixconv::Kernels;
using pixconv::PixconvKernels;

// The width is rounded up to a multiple of 48 pixels, and 48 pixels take 128 bytes: 1280 gives 27
// blocks and 3456 bytes, 1920 gives 40 blocks and 5120 bytes.
int64_t PixconvV210Pitch(int width) { return (static_cast<int64_t>(width) + 47) / 48 * 128; }
// Two pixels share one Cb and one Cr, so an odd width still pays for a whole pair: width 5 takes 3
// pairs, 12 bytes.
int64_t PixconvRowBytes422_8(int width) { return (static_cast<int64_t>(width) + 1) / 2 * 4; }
int64_t PixconvRowBytes422_16(int width) { return (static_cast<int64_t>(width) + 1) / 2 * 8; }
// One Y plane plus two chroma planes whose stride and height are both halved and rounded up.
// Stride 5 and height 3 give 15 + 2 * 3 * 2 = 27 bytes. This has to agree with the plane offsets
// Split420 computes, or a buffer sized here would not fit the planes.
int64_t PixconvPlanar420Bytes(int stride, int height) {
  return static_cast<int64_t>(stride) * height + 2 * ((static_cast<int64_t>(stride) + 1) / 2) * ((height + 1) / 2);
}
// The stride covers a row of all three planes: half of it for Y and a quarter for each chroma
// plane, the split used by cycbcr_p422_to_rgb32 and P422To422.
int64_t PixconvP422Bytes(int stride, int height) { return static_cast<int64_t>(stride / 2) * 2 * height; }
// At 36 bits a pixel, an odd width ends in the middle of a byte and is rounded up: width 1 takes 5
// bytes.
int64_t PixconvRowBytesRgb12(int width) { return (static_cast<int64_t>(width) * 36 + 7) / 8; }
// The same 36 bits a pixel, but rounded up to whole 32-bit words: width 1 takes 8 bytes here.
int64_t PixconvRowBytesRgb12LE(int width) { return (static_cast<int64_t>(width) * 36 + 31) / 32 * 4; }
// A pixel pair is four 10-bit samples, 40 bits, so rows come out as whole bytes with 5 to a pair.
int64_t PixconvRowBytesArby(int width) { return (static_cast<int64_t>(width) + 1) / 2 * 5; }

namespace {

const Kernels& K() { return PixconvKernels(); }

// Bytes the 16-byte groups themselves occupy, without the padding that PixconvV210Pitch adds.
// Stride checks use this smaller figure, so tightly packed v210 rows are accepted.
int64_t V210RowBytes(int w) { return static_cast<int64_t>(pixconv::V210Groups(w)) * 16; }
int Pairs(int w) { return (w + 1) / 2; }

// Run before any size arithmetic or cast to size_t, which rely on width and height being positive.
bool BadPicture(const void* dst, const void* src, int w, int h) { return !dst || !src || w <= 0 || h <= 0; }
// Compares the magnitude, so a negative stride (rows laid out upwards from the given pointer)
// passes. Widening to 64 bits first keeps the absolute value of the smallest int from overflowing.
bool Short(int stride, int64_t row_bytes) { return std::abs(static_cast<int64_t>(stride)) < row_bytes; }

// Runs f(dst_row, src_row) over h rows, the destination rows reversed when flip is set.
template <class F>
void ForRows(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, bool flip, F f) {
  for (int y = 0; y < h; ++y) {
    // Only the destination index is reversed; source rows are still read in order. With h = 4,
    // source row 0 lands in row 3.
    const int out = flip ? h - 1 - y : y;
    // The index is widened before the multiplication, since row times stride can pass the int
    // range on large pictures. It is signed so that negative strides step backwards.
    f(dst + static_cast<ptrdiff_t>(out) * ds, src + static_cast<ptrdiff_t>(y) * ss);
  }
}

// Scratch rows for one conversion: 16-bit samples and 8-bit 4:2:2 bytes of one row.
struct Scratch {
  // Sized once from the width and reused for every row, so a row finds the previous row's contents
  // in it and must write whatever it later reads. Both sizes carry some slack past the row.
  explicit Scratch(int w)
      : s16(static_cast<size_t>(pixconv::Row16Samples(w)) + 16),
        b8(static_cast<size_t>(PixconvRowBytes422_8(w)) + 64),
        b8b(static_cast<size_t>(PixconvRowBytes422_8(w)) + 64) {}
  std::vector<uint16_t> s16;
  // Two byte rows are needed because UyvyRowsTo420 holds both lines of a pair at the same time.
  std::vector<uint8_t> b8, b8b;
};

// Zeroes a v210 row's bytes past the groups, up to the standard pitch (or the stride when shorter).
void PadV210Row(uint8_t* row, int w, int stride) {
  const int64_t used = V210RowBytes(w);
  // A caller may pass a stride below the standard pitch, so the smaller of the two bounds the fill
  // and keeps it out of the next row. The absolute value covers negative strides. For 1280 pixels,
  // 214 groups take 3424 bytes and the pitch is 3456, so up to 32 bytes are cleared.
  const int64_t end = std::min<int64_t>(PixconvV210Pitch(w), std::abs(static_cast<int64_t>(stride)));
  if (end > used) std::memset(row + used, 0, static_cast<size_t>(end - used));
}

using Repack = void (*)(uint8_t*, const uint8_t*, size_t);

// Row repacks between the 8-bit 4:2:2 byte orders (their own inverses pair up: YUY2 <-> UYVY is one
// byte swap; YVYU -> UYVY and UYVY -> YVYU rotate each pixel pair's word).
void Yuy2RowToUyvy(uint8_t* d, const uint8_t* s, size_t pairs) { K().bswap16(d, s, 2 * pairs); }
// Read as a little-endian word, the bytes Y0 Cr Y1 Cb rotated left by 8 become Cb Y0 Cr Y1. The
// count is in 32-bit words, one to a pixel pair, whereas the byte swap above counts 16-bit words.
void YvyuRowToUyvy(uint8_t* d, const uint8_t* s, size_t pairs) { K().rotl8_32(d, s, pairs); }
// The opposite rotation moves the leading Cb to the end, giving Y0 Cr Y1 Cb.
void UyvyRowToYvyu(uint8_t* d, const uint8_t* s, size_t pairs) { K().rotr8_32(d, s, pairs); }

// Shared by the conversions that only reorder bytes; a null op means the order already matches and
// rows are copied. Sample values are not touched.
int Repack422(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, Repack op) {
  if (BadPicture(dst, src, w, h) || Short(ds, PixconvRowBytes422_8(w)) || Short(ss, PixconvRowBytes422_8(w)))
    return -1;
  ForRows(dst, ds, src, ss, h, false, [&](uint8_t* d, const uint8_t* s) {
    // The count is in whole pairs, so for an odd width the unused second luma of the last pair is
    // carried along too. That is why both strides are checked against the rounded-up row size.
    if (op) op(d, s, static_cast<size_t>(Pairs(w)));
    else std::memmove(d, s, static_cast<size_t>(PixconvRowBytes422_8(w)));
  });
  return 0;
}

// 8-bit 4:2:2 of any byte order (to_uyvy turns a row into UYVY; null when it is UYVY) into v210.
int Packed8ToV210(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, Repack to_uyvy) {
  if (BadPicture(dst, src, w, h) || Short(ds, V210RowBytes(w)) || Short(ss, PixconvRowBytes422_8(w))) return -1;
  Scratch t(w);
  ForRows(dst, ds, src, ss, h, false, [&](uint8_t* d, const uint8_t* s) {
    // The repacked row goes to scratch and s is redirected to it, so the steps below see UYVY
    // whatever the input order and the source stays unmodified.
    if (to_uyvy) {
      to_uyvy(t.b8.data(), s, static_cast<size_t>(Pairs(w)));
      s = t.b8.data();
    }
    // Four samples to a pair (Cb Y Cr Y); the 2 is the difference between 8-bit and 10-bit codes
    // that v210_pack expects.
    K().widen8(t.s16.data(), s, 4 * Pairs(w), 2);
    K().v210_pack(d, t.s16.data(), w);
    // Follows the packing in each routine that writes v210, so the bytes between the last group
    // and the pitch are defined rather than left over.
    PadV210Row(d, w, ds);
  });
  return 0;
}

// The reverse of Packed8ToV210: unpack to 10-bit samples, narrow to 8 bits as UYVY, then reorder
// if from_uyvy is given.
int V210ToPacked8(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, Repack from_uyvy) {
  if (BadPicture(dst, src, w, h) || Short(ds, PixconvRowBytes422_8(w)) || Short(ss, V210RowBytes(w))) return -1;
  Scratch t(w);
  ForRows(dst, ds, src, ss, h, false, [&](uint8_t* d, const uint8_t* s) {
    K().v210_unpack(t.s16.data(), s, w);
    // With no reordering to do, the row is narrowed straight into the destination; otherwise it is
    // built in scratch and from_uyvy writes the destination from there.
    uint8_t* out = from_uyvy ? t.b8.data() : d;
    K().narrow16(out, t.s16.data(), 4 * Pairs(w), 2);
    if (from_uyvy) from_uyvy(d, out, static_cast<size_t>(Pairs(w)));
  });
  return 0;
}

// Brings a row to UYVY as Packed8ToV210 does and then applies the matrix, so one kernel serves the
// three byte orders. The RGB side needs 4 bytes a pixel with no rounding to pairs.
int Packed8ToRgb(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, uint32_t matrix, uint32_t flags,
                 Repack to_uyvy) {
  if (BadPicture(dst, src, w, h) || Short(ds, int64_t{4} * w) || Short(ss, PixconvRowBytes422_8(w))) return -1;
  // The coefficients depend on the matrix and the bit depth alone, so they are worked out once for
  // the frame, outside the row loop.
  const pixconv::YuvToRgb k = pixconv::MakeYuvToRgb(matrix, 8);
  Scratch t(w);
  ForRows(dst, ds, src, ss, h, flags & kPixconvFlipVertical, [&](uint8_t* d, const uint8_t* s) {
    if (to_uyvy) {
      to_uyvy(t.b8.data(), s, static_cast<size_t>(Pairs(w)));
      s = t.b8.data();
    }
    K().uyvy_to_bgra(d, s, w, k);
  });
  return 0;
}

// The reverse of Packed8ToRgb. The flip again reverses destination rows, here the Y'CbCr ones, so
// a bottom-up RGB picture comes out top-down.
int RgbToPacked8(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, uint32_t matrix, uint32_t flags,
                 Repack from_uyvy) {
  if (BadPicture(dst, src, w, h) || Short(ds, PixconvRowBytes422_8(w)) || Short(ss, int64_t{4} * w)) return -1;
  const pixconv::RgbToYuv k = pixconv::MakeRgbToYuv(matrix, 8);
  Scratch t(w);
  ForRows(dst, ds, src, ss, h, flags & kPixconvFlipVertical, [&](uint8_t* d, const uint8_t* s) {
    uint8_t* out = from_uyvy ? t.b8.data() : d;
    K().bgra_to_uyvy(out, s, w, k);
    if (from_uyvy) from_uyvy(d, out, static_cast<size_t>(Pairs(w)));
  });
  return 0;
}

// Planar 4:2:0 pictures as one buffer: plane pointers for a Y stride.
struct Planes420 {
  uint8_t* y;
  uint8_t* cb;
  uint8_t* cr;
  // Shared by cb and cr, in bytes.
  int c_stride;
};
// Planes follow one another without gaps: Y, then two chroma planes, with cr_first choosing which
// of them is Cr. Stride 1920 and height 1080 put the first chroma plane at 2073600 and the second
// 960 * 540 = 518400 bytes later. The layout is meant for a positive stride, which callers check.
Planes420 Split420(uint8_t* base, int stride, int h, bool cr_first) {
  Planes420 p{};
  p.c_stride = static_cast<int>((static_cast<int64_t>(stride) + 1) / 2);  // an odd width rounds its chroma up
  p.y = base;
  uint8_t* first = base + static_cast<ptrdiff_t>(stride) * h;
  // An odd height keeps a chroma line for its unpaired last row, so the count is rounded up: 3
  // rows have 2 chroma lines.
  uint8_t* second = first + static_cast<ptrdiff_t>(p.c_stride) * ((h + 1) / 2);
  p.cb = cr_first ? second : first;
  p.cr = cr_first ? first : second;
  return p;
}

// UYVY rows (produced one at a time by row(y, buffer)) to planar 4:2:0: chroma of each line pair averaged.
template <class RowFn>
int UyvyRowsTo420(uint8_t* dst, int w, int h, int ds, bool cr_first, RowFn row) {
  // Unlike Short, this compares the signed stride, so a negative one is refused: the chroma planes
  // are located from stride times height and need it positive.
  if (!dst || w <= 0 || h <= 0 || ds < w || (int64_t{ds} + 1) / 2 < Pairs(w)) return -1;
  const Planes420 p = Split420(dst, ds, h, cr_first);
  Scratch t(w);
  for (int y = 0; y < h; y += 2) {
    // The callback may fill the buffer and return it, or return a pointer into its own source. The
    // result must be used through a and b, not through the scratch rows.
    const uint8_t* a = row(y, t.b8.data());
    // The second line gets its own buffer because a is still in use. On an odd last row b is a
    // itself, and the rounded mean of two equal values is that value, so the chroma passes
    // unchanged.
    const uint8_t* b = y + 1 < h ? row(y + 1, t.b8b.data()) : a;
    uint8_t* y0 = p.y + static_cast<ptrdiff_t>(y) * ds;
    // On an odd last row this points past the luma plane, into chroma, so writes through it are
    // guarded by y + 1 < h.
    uint8_t* y1 = y0 + ds;
    uint8_t* cb = p.cb + static_cast<ptrdiff_t>(y / 2) * p.c_stride;
    uint8_t* cr = p.cr + static_cast<ptrdiff_t>(y / 2) * p.c_stride;
    // Whole pixel pairs of a whole row pair through the split kernel (the same rounded mean); an odd last
    // pixel and an odd last row below.
    int x = 0, i = 0;
    if (y + 1 < h && w >= 2) {
      // The kernel gets a width cut down to whole pairs, which leaves the single last column of an
      // odd width to the loop below.
      const int even = w & ~1;
      pixconv::ActiveSplitKernels().split420(y0, y1, cb, cr, a, b, even, false);
      x = even, i = even / 2;
    }
    // Continues from wherever the kernel stopped. For a 5 x 3 picture, rows 0 and 1 need just x =
    // 4 here, while row 2 has no partner and runs in full from x = 0.
    for (; x < w; x += 2, ++i) {
      const uint8_t* pa = a + 4 * i;
      const uint8_t* pb = b + 4 * i;
      // The added 1 rounds halves up: 100 and 101 give 202 >> 1 = 101. Bytes 0 and 2 of a UYVY
      // pair are Cb and Cr.
      cb[i] = static_cast<uint8_t>((pa[0] + pb[0] + 1) >> 1);
      cr[i] = static_cast<uint8_t>((pa[2] + pb[2] + 1) >> 1);
      y0[x] = pa[1];
      // The second luma of the last pair does not exist for an odd width. With a stride equal to
      // the width, writing it would overwrite the next row or the first chroma plane.
      if (x + 1 < w) y0[x + 1] = pa[3];
      if (y + 1 < h) {
        y1[x] = pb[1];
        if (x + 1 < w) y1[x + 1] = pb[3];
      }
    }
  }
  return 0;
}

}  // namespace

int cycbcr_uyvy_to_uyvy(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  return Repack422(dst, src, w, h, ds, ss, nullptr);
}
int cycbcr_yvyu_to_uyvy(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  return Repack422(dst, src, w, h, ds, ss, YvyuRowToUyvy);
}
int cycbcr_uyvy_to_yvyu(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  return Repack422(dst, src, w, h, ds, ss, UyvyRowToYvyu);
}
int cycbcr_yuy2_to_uyvy(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  return Repack422(dst, src, w, h, ds, ss, Yuy2RowToUyvy);
}
// Swapping the bytes of 16-bit words undoes itself, so both directions share one routine.
int cycbcr_uyvy_to_yuy2(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  return cycbcr_yuy2_to_uyvy(dst, src, w, h, ds, ss);
}

int cycbcr_uyvy_to_012v(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  return Packed8ToV210(dst, src, w, h, ds, ss, nullptr);
}
int cycbcr_yvyu_to_012v(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  return Packed8ToV210(dst, src, w, h, ds, ss, YvyuRowToUyvy);
}
int cycbcr_yuy2_to_012v(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  return Packed8ToV210(dst, src, w, h, ds, ss, Yuy2RowToUyvy);
}
int cycbcr_012v_to_uyvy(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  return V210ToPacked8(dst, src, w, h, ds, ss, nullptr);
}
int cycbcr_012v_to_yuy2(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  return V210ToPacked8(dst, src, w, h, ds, ss, Yuy2RowToUyvy);
}
int cycbcr_012v_to_yvyu(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  return V210ToPacked8(dst, src, w, h, ds, ss, UyvyRowToYvyu);
}

int cycbcr_012v_to_012v(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  if (BadPicture(dst, src, w, h) || Short(ds, V210RowBytes(w)) || Short(ss, V210RowBytes(w))) return -1;
  ForRows(dst, ds, src, ss, h, false, [&](uint8_t* d, const uint8_t* s) {
    // Copies the groups and leaves the source's padding behind; PadV210Row then writes fresh
    // zeros. Source and destination strides may differ.
    std::memmove(d, s, static_cast<size_t>(V210RowBytes(w)));
    PadV210Row(d, w, ds);
  });
  return 0;
}

int cycbcr_012v_to_v216(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  if (BadPicture(dst, src, w, h) || Short(ds, PixconvRowBytes422_16(w)) || Short(ss, V210RowBytes(w))) return -1;
  Scratch t(w);
  ForRows(dst, ds, src, ss, h, false, [&](uint8_t* d, const uint8_t* s) {
    K().v210_unpack(t.s16.data(), s, w);
    for (int i = 0; i < 4 * Pairs(w); ++i) {
      // Moves the 10-bit code to the top of the 16-bit word, leaving the low 6 bits zero: 940
      // becomes 60160.
      const uint16_t v = static_cast<uint16_t>(t.s16[static_cast<size_t>(i)] << 6);
      // Copied bytewise because the destination is a plain byte pointer with no promise of 16-bit
      // alignment.
      std::memcpy(d + 2 * i, &v, 2);
    }
  });
  return 0;
}

int cycbcr_v216_to_012v(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  if (BadPicture(dst, src, w, h) || Short(ds, V210RowBytes(w)) || Short(ss, PixconvRowBytes422_16(w))) return -1;
  Scratch t(w);
  // A second 16-bit row, so that the input words and their 10-bit results stay apart. Copying the
  // source into it also gives the kernel properly aligned words.
  std::vector<uint16_t> in(t.s16.size());
  ForRows(dst, ds, src, ss, h, false, [&](uint8_t* d, const uint8_t* s) {
    std::memcpy(in.data(), s, static_cast<size_t>(PixconvRowBytes422_16(w)));
    K().v216_to_10(t.s16.data(), in.data(), 4 * Pairs(w));
    K().v210_pack(d, t.s16.data(), w);
    PadV210Row(d, w, ds);
  });
  return 0;
}

int cycbcr_uyvy_to_v216(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  if (BadPicture(dst, src, w, h) || Short(ds, PixconvRowBytes422_16(w)) || Short(ss, PixconvRowBytes422_8(w)))
    return -1;
  Scratch t(w);
  ForRows(dst, ds, src, ss, h, false, [&](uint8_t* d, const uint8_t* s) {
    // The 8 is the gap between 8-bit and 16-bit codes; compare the 2 used on the way to 10 bits.
    K().widen8(t.s16.data(), s, 4 * Pairs(w), 8);
    std::memcpy(d, t.s16.data(), static_cast<size_t>(PixconvRowBytes422_16(w)));
  });
  return 0;
}

int cycbcr_v216_to_uyvy(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  if (BadPicture(dst, src, w, h) || Short(ds, PixconvRowBytes422_8(w)) || Short(ss, PixconvRowBytes422_16(w)))
    return -1;
  Scratch t(w);
  ForRows(dst, ds, src, ss, h, false, [&](uint8_t* d, const uint8_t* s) {
    // The source bytes go through 16-bit scratch first, since the row pointer need not be aligned
    // for uint16_t.
    std::memcpy(t.s16.data(), s, static_cast<size_t>(PixconvRowBytes422_16(w)));
    K().narrow16(d, t.s16.data(), 4 * Pairs(w), 8);
  });
  return 0;
}

// The planes are uint16_t but their strides are in bytes, hence the casts to byte pointers when a
// row is located. The strides should be even, so that each row stays aligned for 16-bit access.
int cycbcr_yuv422p10_to_012v(uint8_t* dst, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int w, int h,
                             int ds, int y_stride, int c_stride) {
  if (BadPicture(dst, y, w, h) || !cb || !cr || Short(ds, V210RowBytes(w)) || Short(y_stride, int64_t{2} * w) ||
      Short(c_stride, int64_t{2} * Pairs(w)))
    return -1;
  Scratch t(w);
  for (int row = 0; row < h; ++row) {
    const uint16_t* yr = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(y) +
                                                           static_cast<ptrdiff_t>(row) * y_stride);
    const uint16_t* br = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(cb) +
                                                           static_cast<ptrdiff_t>(row) * c_stride);
    const uint16_t* rr = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(cr) +
                                                           static_cast<ptrdiff_t>(row) * c_stride);
    // Interleaves the three planes into the Cb Y Cr Y order that v210_pack takes, with the 10-bit
    // values as they are.
    K().planar16_to_cbycry(t.s16.data(), yr, br, rr, w);
    uint8_t* d = dst + static_cast<ptrdiff_t>(row) * ds;
    K().v210_pack(d, t.s16.data(), w);
    PadV210Row(d, w, ds);
  }
  return 0;
}

// Splits unpacked Cb Y Cr Y samples back into planes. Values stay at 10 bits in the low end of
// each word, and plane strides are in bytes as in cycbcr_yuv422p10_to_012v.
int cycbcr_012v_to_yuv422p10(uint16_t* y, uint16_t* cb, uint16_t* cr, const uint8_t* src, int w, int h, int y_stride,
                             int c_stride, int ss) {
  if (BadPicture(y, src, w, h) || !cb || !cr || Short(ss, V210RowBytes(w)) || Short(y_stride, int64_t{2} * w) ||
      Short(c_stride, int64_t{2} * Pairs(w)))
    return -1;
  Scratch t(w);
  for (int row = 0; row < h; ++row) {
    K().v210_unpack(t.s16.data(), src + static_cast<ptrdiff_t>(row) * ss, w);
    uint16_t* yr = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(y) + static_cast<ptrdiff_t>(row) * y_stride);
    uint16_t* br = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(cb) + static_cast<ptrdiff_t>(row) * c_stride);
    uint16_t* rr = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(cr) + static_cast<ptrdiff_t>(row) * c_stride);
    for (int i = 0; i < Pairs(w); ++i) {
      const uint16_t* s = t.s16.data() + 4 * i;
      br[i] = s[0];
      yr[2 * i] = s[1];
      rr[i] = s[2];
      // An odd width has no second luma in its last pair, and the stride check allows for w
      // samples only, so that sample is dropped.
      if (2 * i + 1 < w) yr[2 * i + 1] = s[3];
    }
  }
  return 0;
}

// 4:2:0 chroma is the mean of each row pair (rounded); an odd last row keeps its own chroma.
int cycbcr_012v_to_yuv420p10(uint16_t* y, uint16_t* cb, uint16_t* cr, const uint8_t* src, int w, int h, int y_stride,
                             int c_stride, int ss) {
  if (BadPicture(y, src, w, h) || !cb || !cr || Short(ss, V210RowBytes(w)) || Short(y_stride, int64_t{2} * w) ||
      Short(c_stride, int64_t{2} * Pairs(w)))
    return -1;
  // Both lines of a pair must be unpacked at once for the chroma mean, hence two sets of scratch
  // rows.
  Scratch t0(w), t1(w);
  // Writes the luma of one unpacked line; called separately for both lines of a pair, because luma
  // keeps full vertical resolution.
  auto luma = [&](const uint16_t* s, int row) {
    uint16_t* yr = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(y) + static_cast<ptrdiff_t>(row) * y_stride);
    for (int i = 0; i < Pairs(w); ++i) {
      yr[2 * i] = s[4 * i + 1];
      if (2 * i + 1 < w) yr[2 * i + 1] = s[4 * i + 3];
    }
  };
  for (int row = 0; row < h; row += 2) {
    const bool pair = row + 1 < h;
    K().v210_unpack(t0.s16.data(), src + static_cast<ptrdiff_t>(row) * ss, w);
    luma(t0.s16.data(), row);
    const uint16_t* a = t0.s16.data();
    // Starting with b equal to a lets the averaging loop run unchanged on an odd last row: the
    // mean of a value with itself is that value.
    const uint16_t* b = a;
    if (pair) {
      K().v210_unpack(t1.s16.data(), src + static_cast<ptrdiff_t>(row + 1) * ss, w);
      luma(t1.s16.data(), row + 1);
      b = t1.s16.data();
    }
    const ptrdiff_t c_at = static_cast<ptrdiff_t>(row / 2) * c_stride;
    uint16_t* br = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(cb) + c_at);
    uint16_t* rr = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(cr) + c_at);
    for (int i = 0; i < Pairs(w); ++i) {
      // The sum is formed as int, so two 10-bit values cannot overflow: 1023 + 1023 + 1 = 2047,
      // which shifts back to 1023.
      br[i] = static_cast<uint16_t>((a[4 * i] + b[4 * i] + 1) >> 1);
      rr[i] = static_cast<uint16_t>((a[4 * i + 2] + b[4 * i + 2] + 1) >> 1);
    }
  }
  return 0;
}

int cycbcr_uyvy_to_rgb32(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, uint32_t matrix,
                         uint32_t flags) {
  return Packed8ToRgb(dst, src, w, h, ds, ss, matrix, flags, nullptr);
}
int cycbcr_yvyu_to_rgb32(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, uint32_t matrix,
                         uint32_t flags) {
  return Packed8ToRgb(dst, src, w, h, ds, ss, matrix, flags, YvyuRowToUyvy);
}
int cycbcr_yuy2_to_rgb32(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, uint32_t matrix,
                         uint32_t flags) {
  return Packed8ToRgb(dst, src, w, h, ds, ss, matrix, flags, Yuy2RowToUyvy);
}

int cycbcr_012v_to_rgb32(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, uint32_t matrix,
                         uint32_t flags) {
  if (BadPicture(dst, src, w, h) || Short(ds, int64_t{4} * w) || Short(ss, V210RowBytes(w))) return -1;
  // The coefficients are made for 10-bit input, and the samples go to the matrix kernel directly,
  // without a detour through 8-bit UYVY that would drop the low two bits.
  const pixconv::YuvToRgb k = pixconv::MakeYuvToRgb(matrix, 10);
  Scratch t(w);
  ForRows(dst, ds, src, ss, h, flags & kPixconvFlipVertical, [&](uint8_t* d, const uint8_t* s) {
    K().v210_unpack(t.s16.data(), s, w);
    K().cbycry16_to_bgra(d, t.s16.data(), w, k);
  });
  return 0;
}

namespace {

// Planar 4:2:0 or 4:2:2 (one buffer) to RGB32, through a UYVY row.
int PlanarToRgb(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int y_stride, int c_stride, bool c420,
                bool cr_first, const uint8_t* cb_plane, const uint8_t* cr_plane, uint32_t matrix, uint32_t flags) {
  // The plane strides are compared signed, so negative ones fail here, while the RGB stride may be
  // negative.
  if (BadPicture(dst, src, w, h) || Short(ds, int64_t{4} * w) || y_stride < w || c_stride < Pairs(w)) return -1;
  (void)cr_first;
  const pixconv::YuvToRgb k = pixconv::MakeYuvToRgb(matrix, 8);
  Scratch t(w);
  for (int y = 0; y < h; ++y) {
    const int cy = c420 ? y / 2 : y;
    K().planar_to_uyvy(t.b8.data(), src + static_cast<ptrdiff_t>(y) * y_stride,
                       cb_plane + static_cast<ptrdiff_t>(cy) * c_stride, cr_plane + static_cast<ptrdiff_t>(cy) * c_stride,
                       w);
    const int out = (flags & kPixconvFlipVertical) ? h - 1 - y : y;
    K().uyvy_to_bgra(dst + static_cast<ptrdiff_t>(out) * ds, t.b8.data(), w, k);
  }
  return 0;
}

int I420ToRgb(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, uint32_t matrix, uint32_t flags,
              bool cr_first) {
  // Checked ahead of PlanarToRgb's own tests because Split420 already does pointer arithmetic with
  // src and the stride.
  if (!src || ss <= 0) return -1;
  // The const_cast exists because Planes420 holds writable pointers; the planes are only read on
  // this path.
  const Planes420 p = Split420(const_cast<uint8_t*>(src), ss, h, cr_first);
  return PlanarToRgb(dst, src, w, h, ds, ss, p.c_stride, true, cr_first, p.cb, p.cr, matrix, flags);
}

}  // namespace

int cycbcr_i420_to_rgb32(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, uint32_t matrix,
                         uint32_t flags) {
  return I420ToRgb(dst, src, w, h, ds, ss, matrix, flags, false);
}
int cycbcr_yv12_to_rgb32(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, uint32_t matrix,
                         uint32_t flags) {
  return I420ToRgb(dst, src, w, h, ds, ss, matrix, flags, true);
}
int cycbcr_p422_to_rgb32(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, uint32_t matrix,
                         uint32_t flags) {
  if (!src || ss <= 0) return -1;
  // The stride spans all three planes: 3840 means 1920 bytes of Y and 960 of each chroma.
  // PlanarToRgb then checks the parts, so width 5 needs at least 12, as its 3 chroma bytes call
  // for a quarter of the stride.
  const int y_stride = ss / 2, c_stride = ss / 4;
  const uint8_t* cb = src + static_cast<ptrdiff_t>(y_stride) * h;
  const uint8_t* cr = cb + static_cast<ptrdiff_t>(c_stride) * h;
  return PlanarToRgb(dst, src, w, h, ds, y_stride, c_stride, false, false, cb, cr, matrix, flags);
}

int cycbcr_RGB32_to_uyvy(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, uint32_t matrix,
                         uint32_t flags) {
  return RgbToPacked8(dst, src, w, h, ds, ss, matrix, flags, nullptr);
}
int cycbcr_RGB32_to_yuy2(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, uint32_t matrix,
                         uint32_t flags) {
  return RgbToPacked8(dst, src, w, h, ds, ss, matrix, flags, Yuy2RowToUyvy);
}
int cycbcr_RGB32_to_yvyu(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, uint32_t matrix,
                         uint32_t flags) {
  return RgbToPacked8(dst, src, w, h, ds, ss, matrix, flags, UyvyRowToYvyu);
}

int cycbcr_RGB32_to_012v(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, uint32_t matrix,
                         uint32_t flags) {
  if (BadPicture(dst, src, w, h) || Short(ds, V210RowBytes(w)) || Short(ss, int64_t{4} * w)) return -1;
  // Coefficients for 10-bit output, so bgra_to_cbycry16 yields samples ready for v210_pack with no
  // widening step.
  const pixconv::RgbToYuv k = pixconv::MakeRgbToYuv(matrix, 10);
  Scratch t(w);
  ForRows(dst, ds, src, ss, h, flags & kPixconvFlipVertical, [&](uint8_t* d, const uint8_t* s) {
    K().bgra_to_cbycry16(t.s16.data(), s, w, k);
    K().v210_pack(d, t.s16.data(), w);
    PadV210Row(d, w, ds);
  });
  return 0;
}

namespace {

// Checks just the source side; the destination stride is judged in UyvyRowsTo420, which also does
// the chroma averaging.
int RgbTo420(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, uint32_t matrix, uint32_t flags,
             bool cr_first) {
  if (BadPicture(dst, src, w, h) || Short(ss, int64_t{4} * w)) return -1;
  const pixconv::RgbToYuv k = pixconv::MakeRgbToYuv(matrix, 8);
  const bool flip = flags & kPixconvFlipVertical;
  return UyvyRowsTo420(dst, w, h, ds, cr_first, [&](int y, uint8_t* buf) {
    // UyvyRowsTo420 asks for rows by output index, so the flip is done by choosing the source row
    // instead. With h = 4, output row 0 reads source row 3, the same picture as reversing the
    // destination.
    const int in = flip ? h - 1 - y : y;
    K().bgra_to_uyvy(buf, src + static_cast<ptrdiff_t>(in) * ss, w, k);
    return static_cast<const uint8_t*>(buf);
  });
}

int UyvyTo420(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, bool cr_first) {
  if (BadPicture(dst, src, w, h) || Short(ss, PixconvRowBytes422_8(w))) return -1;
  // The source is already UYVY, so a pointer into it is returned and the offered buffer goes
  // unused.
  return UyvyRowsTo420(dst, w, h, ds, cr_first, [&](int y, uint8_t*) { return src + static_cast<ptrdiff_t>(y) * ss; });
}

int V210To420(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, bool cr_first) {
  if (BadPicture(dst, src, w, h) || Short(ss, V210RowBytes(w))) return -1;
  // One 16-bit row is enough for both lines of a pair, because each is narrowed into its own byte
  // buffer before the next is unpacked. The chroma mean is therefore taken on 8-bit values.
  std::vector<uint16_t> s16(static_cast<size_t>(pixconv::Row16Samples(w)) + 16);
  return UyvyRowsTo420(dst, w, h, ds, cr_first, [&](int y, uint8_t* buf) {
    K().v210_unpack(s16.data(), src + static_cast<ptrdiff_t>(y) * ss, w);
    K().narrow16(buf, s16.data(), 4 * Pairs(w), 2);
    return static_cast<const uint8_t*>(buf);
  });
}

}  // namespace

int cycbcr_RGB32_to_i420(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, uint32_t matrix,
                         uint32_t flags) {
  return RgbTo420(dst, src, w, h, ds, ss, matrix, flags, false);
}
int cycbcr_RGB32_to_yv12(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, uint32_t matrix,
                         uint32_t flags) {
  return RgbTo420(dst, src, w, h, ds, ss, matrix, flags, true);
}
int cycbcr_uyvy_to_i420(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  return UyvyTo420(dst, src, w, h, ds, ss, false);
}
int cycbcr_uyvy_to_yv12(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  return UyvyTo420(dst, src, w, h, ds, ss, true);
}
int cycbcr_012v_to_i420(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  return V210To420(dst, src, w, h, ds, ss, false);
}
int cycbcr_012v_to_yv12(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  return V210To420(dst, src, w, h, ds, ss, true);
}

namespace {

// Planar 4:2:0 or 4:2:2 rows to 8-bit 4:2:2 (v210 when `v210`): chroma line y / 2 for 4:2:0.
int PlanarTo422(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int y_stride, int c_stride,
                const uint8_t* cb, const uint8_t* cr, bool c420, bool v210) {
  // The destination row size depends on the output format, while plane strides must be positive
  // and cover the width and its pair count.
  if (BadPicture(dst, src, w, h) || Short(ds, v210 ? V210RowBytes(w) : PixconvRowBytes422_8(w)) || y_stride < w ||
      c_stride < Pairs(w))
    return -1;
  Scratch t(w);
  for (int y = 0; y < h; ++y) {
    const int cy = c420 ? y / 2 : y;
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * ds;
    // UYVY output is built in place; for v210 the UYVY row is an intermediate in scratch, widened
    // and packed below.
    uint8_t* row = v210 ? t.b8.data() : d;
    K().planar_to_uyvy(row, src + static_cast<ptrdiff_t>(y) * y_stride, cb + static_cast<ptrdiff_t>(cy) * c_stride,
                       cr + static_cast<ptrdiff_t>(cy) * c_stride, w);
    if (v210) {
      K().widen8(t.s16.data(), row, 4 * Pairs(w), 2);
      K().v210_pack(d, t.s16.data(), w);
      PadV210Row(d, w, ds);
    }
  }
  return 0;
}

int Planar420To422(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, bool cr_first, bool v210) {
  if (!src || ss <= 0) return -1;
  const Planes420 p = Split420(const_cast<uint8_t*>(src), ss, h, cr_first);
  return PlanarTo422(dst, src, w, h, ds, ss, p.c_stride, p.cb, p.cr, true, v210);
}

int P422To422(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss, bool v210) {
  if (!src || ss <= 0) return -1;
  // The same division of the stride as in cycbcr_p422_to_rgb32; the two must stay in step, along
  // with PixconvP422Bytes.
  const int y_stride = ss / 2, c_stride = ss / 4;
  const uint8_t* cb = src + static_cast<ptrdiff_t>(y_stride) * h;
  return PlanarTo422(dst, src, w, h, ds, y_stride, c_stride, cb, cb + static_cast<ptrdiff_t>(c_stride) * h, false, v210);
}

}  // namespace

int cycbcr_i420_to_uyvy(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  return Planar420To422(dst, src, w, h, ds, ss, false, false);
}
int cycbcr_i420_to_012v(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  return Planar420To422(dst, src, w, h, ds, ss, false, true);
}
int cycbcr_yv12_to_uyvy(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  return Planar420To422(dst, src, w, h, ds, ss, true, false);
}
int cycbcr_yv12_to_012v(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  return Planar420To422(dst, src, w, h, ds, ss, true, true);
}
int cycbcr_p422_to_uyvy(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  return P422To422(dst, src, w, h, ds, ss, false);
}
int cycbcr_p422_to_012v(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  return P422To422(dst, src, w, h, ds, ss, true);
}

namespace {

// Loads a pixel through memcpy, so the address needs no alignment. The bytes are taken in host
// order, and the field shifts in the callers apply to the resulting word.
uint32_t Word32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

int cycbcr_y444_to_rgb32(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  if (BadPicture(dst, src, w, h) || Short(ds, int64_t{4} * w) || Short(ss, int64_t{4} * w)) return -1;
  ForRows(dst, ds, src, ss, h, false, [&](uint8_t* d, const uint8_t* s) {
    for (int x = 0; x < w; ++x, s += 4, d += 4) {
      const uint32_t v = Word32(s);
      // Fields from the low end: 2 unused bits, then 10 bits each of Cb, Y and Cr. Cr sits at the
      // top, so its shift needs no mask. Chroma is centred on 512, so subtracting that makes
      // neutral zero.
      const double y = (v >> 12) & 0x3FF, cb = double((v >> 2) & 0x3FF) - 512, cr = double(v >> 22) - 512;
      // The cast drops the fraction before clamping, so results are cut towards zero and
      // out-of-range colours saturate at 0 or 255.
      auto byte = [](double c) { return static_cast<uint8_t>(std::clamp(static_cast<int>(c), 0, 255)); };
      // The factor 0.25 takes the 10-bit scale to 8 bits. With neutral chroma the three channels
      // are equal: Y = 940 gives 235 in each.
      d[0] = byte((y + 1.816 * cb) * 0.25);
      d[1] = byte((y - (0.183 * cb + 0.459 * cr)) * 0.25);
      d[2] = byte((y + 1.54 * cr) * 0.25);
      // The source word has no alpha, so the pixel is made opaque.
      d[3] = 255;
    }
  });
  return 0;
}

int cycbcr_y444_to_uyvy(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  if (BadPicture(dst, src, w, h) || Short(ds, PixconvRowBytes422_8(w)) || Short(ss, int64_t{4} * w)) return -1;
  ForRows(dst, ds, src, ss, h, false, [&](uint8_t* d, const uint8_t* s) {
    for (int x = 0; x < w; x += 2, s += 8, d += 4) {
      // Chroma for the pair comes from its first pixel alone, with no averaging; the second
      // supplies just luma. When an odd width leaves no second pixel, the first is repeated, which
      // avoids reading past the row.
      const uint32_t a = Word32(s), b = x + 1 < w ? Word32(s + 4) : a;
      // The inner shift and mask extract the 10-bit field and the outer shift keeps its top 8
      // bits, without rounding: 943 and 940 both give 235.
      d[0] = static_cast<uint8_t>(((a >> 2) & 0x3FF) >> 2);
      d[1] = static_cast<uint8_t>(((a >> 12) & 0x3FF) >> 2);
      d[2] = static_cast<uint8_t>((a >> 22) >> 2);
      d[3] = static_cast<uint8_t>(((b >> 12) & 0x3FF) >> 2);
    }
  });
  return 0;
}

int cycbcr_y444_to_012v(uint8_t* dst, const uint8_t* src, int w, int h, int ds, int ss) {
  if (BadPicture(dst, src, w, h) || Short(ds, V210RowBytes(w)) || Short(ss, int64_t{4} * w)) return -1;
  Scratch t(w);
  ForRows(dst, ds, src, ss, h, false, [&](uint8_t* d, const uint8_t* s) {
    for (int x = 0, i = 0; x < w; x += 2, ++i) {
      // As in cycbcr_y444_to_uyvy, the second pixel adds luma only. A missing one reads as zero
      // here, so the last pair of an odd width is packed with a luma of 0.
      const uint32_t a = Word32(s + 4 * x), b = x + 1 < w ? Word32(s + 4 * x + 4) : 0;
      uint16_t* o = t.s16.data() + 4 * i;
      o[0] = static_cast<uint16_t>((a >> 2) & 0x3FF);
      o[1] = static_cast<uint16_t>((a >> 12) & 0x3FF);
      o[2] = static_cast<uint16_t>(a >> 22);
      o[3] = static_cast<uint16_t>((b >> 12) & 0x3FF);
    }
    K().v210_pack(d, t.s16.data(), w);
    PadV210Row(d, w, ds);
  });
  return 0;
}

namespace {

// 10-bit fields in a bit stream, most significant bit first (packing 0) or least significant first (1).
struct BitWriter {
  uint8_t* p;
  int packing;
  // Holds bits not yet written out. In packing 0 the valid ones are the lowest `bits` bits, with
  // stale bits above them; in the other order all bits above the valid ones are zero.
  uint64_t acc = 0;
  int bits = 0;
  // Appends a sample and writes out each full byte. Up to 6 bits stay pending, and there is no
  // flush: the pending count runs 2, 4, 6, 0, so a multiple of four samples ends on a byte
  // boundary. Callers must keep to that.
  void Put(uint32_t v) {
    if (packing == 0) {
      // Earlier bits move up and the sample enters below them. For a first sample of 0x3AC the
      // byte written is its top 8 bits, 0xEB, and the low 2 bits wait for the next sample.
      acc = (acc << 10) | (v & 0x3FF);
      bits += 10;
      while (bits >= 8) *p++ = static_cast<uint8_t>(acc >> (bits -= 8));
    } else {
      // The sample is placed above the pending bits. For a first sample of 0x3AC the byte written
      // is its low 8 bits, 0xAC, and the top 2 bits stay behind.
      acc |= static_cast<uint64_t>(v & 0x3FF) << bits;
      bits += 10;
      for (; bits >= 8; bits -= 8, acc >>= 8) *p++ = static_cast<uint8_t>(acc);
    }
  }
};

struct BitReader {
  const uint8_t* p;
  int packing;
  uint64_t acc = 0;
  int bits = 0;
  uint32_t Get() {
    // Bytes are fetched only when fewer than 10 bits are left, so four samples consume exactly 5
    // bytes (2, 1, 1, 1) and a row of whole pairs is not read past its end.
    while (bits < 10) {
      if (packing == 0) acc = (acc << 8) | *p++;
      else acc |= static_cast<uint64_t>(*p++) << bits;
      bits += 8;
    }
    uint32_t v;
    if (packing == 0) {
      // The oldest bits are the highest valid ones; the mask removes bits of earlier samples that
      // still sit above them.
      v = static_cast<uint32_t>(acc >> (bits - 10)) & 0x3FF;
    } else {
      v = static_cast<uint32_t>(acc) & 0x3FF;
      // In this order the consumed bits have to be shifted out, because the next byte is placed at
      // position `bits`.
      acc >>= 10;
    }
    bits -= 10;
    return v;
  }
};

}  // namespace

// Takes no strides: source rows are packed at 5 bytes a pair and destination rows use the standard
// v210 pitch, so both buffers must follow those sizes. A packing of 0 means most significant bit
// first; other values select the opposite order.
int ccnvt_YCbCr10Packed_to_v210(uint8_t* dst, const uint8_t* src, int w, int h, int packing) {
  if (BadPicture(dst, src, w, h)) return -1;
  const int64_t pitch = PixconvV210Pitch(w), in_row = PixconvRowBytesArby(w);
  Scratch t(w);
  for (int y = 0; y < h; ++y) {
    // Rows fill whole bytes, so a fresh reader for each row starts at the right place and carries
    // no bits over.
    BitReader r{src + y * in_row, packing};
    for (int i = 0; i < 4 * Pairs(w); ++i) t.s16[static_cast<size_t>(i)] = static_cast<uint16_t>(r.Get());
    uint8_t* d = dst + y * pitch;
    K().v210_pack(d, t.s16.data(), w);
    PadV210Row(d, w, static_cast<int>(pitch));
  }
  return 0;
}

// Returns the number of bytes written, or -1 for unusable arguments. Output rows follow one
// another without padding: 1920 x 1080 gives 4800 * 1080 = 5184000.
int64_t ccnvt_v210_to_YCbCr10Packed(uint8_t* dst, const uint8_t* src, int w, int h, int ss, int packing) {
  if (BadPicture(dst, src, w, h) || Short(ss, V210RowBytes(w))) return -1;
  const int64_t out_row = PixconvRowBytesArby(w);
  Scratch t(w);
  for (int y = 0; y < h; ++y) {
    K().v210_unpack(t.s16.data(), src + static_cast<ptrdiff_t>(y) * ss, w);
    BitWriter bw{dst + y * out_row, packing};
    // Four samples to a pair, even for an odd width, which is what leaves the writer with no
    // pending bits at the end of the row.
    for (int i = 0; i < 4 * Pairs(w); ++i) bw.Put(t.s16[static_cast<size_t>(i)]);
  }
  return out_row * h;
}
