// The threaded conversion service against libswscale doing the same conversions.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "framework/threaded_convert.h"
#include "mirovane/mirovane.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/rgb64_order.h"
#include "tests/support/test_support.h"

namespace {

TEST(ThreadedConvert, WorkerCountRule) {
  // Each pair is a CPU count and the expected number of workers. A count of 1 gives 2, the counts
  // 4 to 6 are doubled, the other small ones are kept, and 64 is held to 12. The drop from 12 at
  // six to 7 at seven is part of the rule.
  const uint32_t cases[][2] = {{1, 2}, {2, 2}, {3, 3}, {4, 8}, {5, 10}, {6, 12}, {7, 7}, {8, 8}, {12, 12}, {64, 12}};
  for (const auto& c : cases) EXPECT_EQ(mvThreadedWorkerCount(c[0]), c[1]) << c[0];
}

// A natural-looking planar picture of the given depth and chroma subsampling.
struct Planar {
  std::vector<uint16_t> plane[3];
  int w, h, cw, ch, depth;
  // The subsampling arguments are shifts, 0 for full and 1 for half resolution. Chroma sizes round
  // up, so a width of 1281 with a shift of 1 gives 641 samples. The x & sx test below relies on
  // the shifts being 0 or 1.
  Planar(int width, int height, int depth_bits, int sx, int sy) : w(width), h(height), depth(depth_bits) {
    cw = (w + sx) >> sx;
    ch = (h + sy) >> sy;
    auto rgb = mvtest::NaturalPictureRgb16(w, h, 11);
    const int max = (1 << depth) - 1;
    plane[0].resize(size_t(w) * h);
    plane[1].resize(size_t(cw) * ch);
    plane[2].resize(size_t(cw) * ch);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint16_t* p = &rgb[(size_t(y) * w + x) * 3];
        double r = p[0] / 65535.0, g = p[1] / 65535.0, b = p[2] / 65535.0;
        // These are the BT.709 luma weights, which must match the matrix chosen in Swscale and
        // Convert for the comparison to mean anything.
        double yy = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        // Limited-range luma scaled to the depth: at 10 bits black becomes 16 * 1024 / 256 = 64
        // and white 235 * 1024 / 256 = 940.
        plane[0][size_t(y) * w + x] = uint16_t((16 + 219 * yy) * (max + 1) / 256);
        // Chroma comes from the pixel at the top left of each subsampled group and is not averaged
        // over the group.
        if ((x >> sx) < cw && (y >> sy) < ch && !(x & sx) && !(y & sy)) {
          // The divisors are 2 * (1 - 0.0722) and 2 * (1 - 0.2126), which bring both differences
          // into -0.5 to 0.5. Grey gives 0 and is stored as the midpoint, 512 at 10 bits.
          double cb = (b - yy) / 1.8556, cr = (r - yy) / 1.5748;
          plane[1][size_t(y >> sy) * cw + (x >> sx)] = uint16_t((128 + 224 * cb) * (max + 1) / 256);
          plane[2][size_t(y >> sy) * cw + (x >> sx)] = uint16_t((128 + 224 * cr) * (max + 1) / 256);
        }
      }
  }
  std::vector<uint8_t> Bytes(int i) const {  // 8-bit planes as bytes, deeper ones as 16-bit words
    std::vector<uint8_t> out;
    for (uint16_t v : plane[i]) {
      if (depth == 8) {
        out.push_back(uint8_t(v));
      } else {
        // The low byte goes first, as the LE pixel formats expect: 940, or 0x03AC, is stored as AC
        // 03.
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
      }
    }
    return out;
  }
};

// Produces the reference picture with libswscale. The planes must be tightly packed, as Bytes
// returns them, because the strides are worked out from the widths alone. The result has no row
// padding either.
std::vector<uint8_t> Swscale(const Planar& p, AVPixelFormat in, AVPixelFormat out, int out_bpp,
                             const std::vector<uint8_t>* planes) {
  // Input and output have the same size, so only colour conversion and chroma upsampling take
  // place. The flags ask for accurate rounding and full horizontal chroma resolution, to keep the
  // reference close to exact arithmetic.
  SwsContext* s = sws_getContext(p.w, p.h, in, p.w, p.h, out, SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP, nullptr,
                                 nullptr, nullptr);
  const int* coeffs = sws_getCoefficients(SWS_CS_ITU709);
  int* inv = nullptr;
  int* table = nullptr;
  int src_range, dst_range, brightness, contrast, saturation;
  // The current settings are read first so that brightness, contrast and saturation can be passed
  // back unchanged.
  sws_getColorspaceDetails(s, &inv, &src_range, &table, &dst_range, &brightness, &contrast, &saturation);
  // Selects BT.709 with limited-range input (0) and full-range output (1). Without this call
  // libswscale would use its default matrix, and the colours would differ by more than the
  // tolerances.
  sws_setColorspaceDetails(s, coeffs, 0, coeffs, 1, brightness, contrast, saturation);
  const int bytes = p.depth == 8 ? 1 : 2;
  const uint8_t* src[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
  int src_stride[3] = {p.w * bytes, p.cw * bytes, p.cw * bytes};
  std::vector<uint8_t> dst(size_t(p.w) * p.h * out_bpp);
  uint8_t* d[1] = {dst.data()};
  int ds[1] = {p.w * out_bpp};
  sws_scale(s, src, src_stride, 0, p.h, d, ds);
  sws_freeContext(s);
  return dst;
}

// Runs the service on the same planes as Swscale, with tightly packed output rows, and returns its
// byte count. plane_order says which plane goes into each table slot, so chroma can be swapped
// without touching the data.
uint32_t Convert(MvThreadedConverter* c, uint32_t code, const Planar& p, const std::vector<uint8_t>* planes,
                 std::vector<uint8_t>& out, int bpp, uint32_t order, uint32_t bits, int plane_order[3]) {
  const int bytes = p.depth == 8 ? 1 : 2;
  uint64_t table[6];
  const int strides[3] = {p.w * bytes, p.cw * bytes, p.cw * bytes};
  // For planar sources the table holds three plane addresses followed by their three strides in
  // bytes. Address and stride are permuted together, so each plane keeps its own stride.
  for (int i = 0; i < 3; ++i) {
    table[i] = reinterpret_cast<uintptr_t>(planes[plane_order[i]].data());
    table[3 + i] = uint64_t(strides[plane_order[i]]);
  }
  // Filling with 0xEE makes bytes that the conversion failed to write likely to show up as large
  // differences.
  out.assign(size_t(p.w) * p.h * bpp, 0xEE);
  return ThreadedCodecConvert(c, code, 1, out.data(), p.w * bpp, table, p.w * bytes, p.w, p.h, kMatrixBT709, order, bits);
}

TEST(ThreadedConvert, PlanarToRgbAgreesWithSwscale) {
  MvThreadedConverter* c = ThreadedCodecOpen();
  ASSERT_NE(c, nullptr);
  struct Case {
    uint32_t code;
    int depth, sx, sy;
    AVPixelFormat in;
    uint32_t order, bits;
    AVPixelFormat out;
    int bpp;
    bool swap_chroma;
    int tolerance;
  };
  // Tolerances: one code at 8 bits; for 16-bit outputs 256 (libswscale's 16-bit RGB differs from exact
  // scaling by up to one 8-bit step near the top of the range).
  const Case cases[] = {
      {0x50504159, 10, 1, 0, AV_PIX_FMT_YUV422P10LE, 0, 32, AV_PIX_FMT_BGRA, 4, false, 1},
      {0x50504159, 10, 1, 0, AV_PIX_FMT_YUV422P10LE, 2, 48, AV_PIX_FMT_RGB48LE, 6, false, 256},
      {0x50504159, 10, 1, 0, AV_PIX_FMT_YUV422P10LE, 2, 64, AV_PIX_FMT_RGBA64LE, 8, false, 256},
      {0x50504359, 12, 0, 0, AV_PIX_FMT_YUV444P12LE, 0, 32, AV_PIX_FMT_BGRA, 4, false, 1},
      {0x50504359, 12, 0, 0, AV_PIX_FMT_YUV444P12LE, 2, 64, AV_PIX_FMT_RGBA64LE, 8, false, 256},
      {0x50503859, 8, 1, 1, AV_PIX_FMT_YUV420P, 2, 48, AV_PIX_FMT_RGB48LE, 6, false, 256},
      {0x50503859, 8, 1, 1, AV_PIX_FMT_YUV420P, 0, 32, AV_PIX_FMT_BGRA, 4, false, 1},
  };
  for (const Case& k : cases) {
    Planar p(1920, 270, k.depth, k.sx, k.sy);
    std::vector<uint8_t> planes[3] = {p.Bytes(0), p.Bytes(1), p.Bytes(2)};
    std::vector<uint8_t> want = Swscale(p, k.in, k.out, k.bpp, planes);
    std::vector<uint8_t> got;
    int order[3] = {0, 1, 2};
    if (k.swap_chroma) order[1] = 2, order[2] = 1;
    // Success is reported as the size of the whole output: 1920 * 4 * 270 = 2073600 bytes for a
    // 32-bit case.
    ASSERT_EQ(Convert(c, k.code, p, planes, got, k.bpp, k.order, k.bits, order), uint32_t(p.w * k.bpp * p.h));
    // Four bytes per pixel means 8-bit channels, compared byte by byte. The 48 and 64-bit outputs
    // are compared as 16-bit words, because a difference of one in a word could look like 255 in
    // its low byte.
    if (k.bpp == 4) {
      EXPECT_LE(mvtest::MaxAbsDiff(got.data(), want.data(), got.size()), k.tolerance) << std::hex << k.code;
    } else {
      EXPECT_LE(mvtest::MaxAbsDiff16(reinterpret_cast<uint16_t*>(got.data()), reinterpret_cast<uint16_t*>(want.data()),
                                     got.size() / 2),
                k.tolerance)
          << std::hex << k.code << " bits " << std::dec << k.bits;
    }
  }
  ThreadedCodecClose(c);
}

TEST(ThreadedConvert, PackedOutputsEqualOneThreadAndRefuseWhatTheyCannotDo) {
  MvThreadedConverter* c = ThreadedCodecOpen();
  // The odd width gives 641 chroma samples for 1281 pixels, so the last pixel pair of each row is
  // incomplete.
  Planar p(1281, 77, 10, 1, 0);
  std::vector<uint8_t> planes[3] = {p.Bytes(0), p.Bytes(1), p.Bytes(2)};
  const int pitch = static_cast<int>(PixconvV210Pitch(p.w));
  std::vector<uint8_t> got(size_t(pitch) * p.h), want(size_t(pitch) * p.h);
  uint64_t table[6] = {reinterpret_cast<uintptr_t>(planes[0].data()), reinterpret_cast<uintptr_t>(planes[1].data()),
                       reinterpret_cast<uintptr_t>(planes[2].data()), uint64_t(p.w * 2), uint64_t(p.cw * 2),
                       uint64_t(p.cw * 2)};
  // The return value counts full rows including their padding, so it is pitch times height and not
  // the size of the visible pixels.
  EXPECT_EQ(ThreadedCodecConvert(c, 0x76323130, 1, got.data(), pitch, table, p.w * 2, p.w, p.h, 0, 0, 0),
            uint32_t(pitch * p.h));
  cycbcr_yuv422p10_to_012v(want.data(), reinterpret_cast<uint16_t*>(planes[0].data()),
                           reinterpret_cast<uint16_t*>(planes[1].data()), reinterpret_cast<uint16_t*>(planes[2].data()),
                           p.w, p.h, pitch, p.w * 2, p.cw * 2);
  // Both buffers start as zeros and are compared whole, so the padding at the row ends must agree
  // as well.
  EXPECT_EQ(got, want);

  Planar q(33, 5, 8, 1, 0);
  std::vector<uint8_t> qp[3] = {q.Bytes(0), q.Bytes(1), q.Bytes(2)};
  uint64_t qt[6] = {reinterpret_cast<uintptr_t>(qp[0].data()), reinterpret_cast<uintptr_t>(qp[1].data()),
                    reinterpret_cast<uintptr_t>(qp[2].data()), uint64_t(q.w), uint64_t(q.cw), uint64_t(q.cw)};
  // A row of 33 pixels is rounded up to 34, and at two bytes per pixel that makes 68 bytes.
  std::vector<uint8_t> uyvy(size_t(68) * q.h);
  EXPECT_EQ(ThreadedCodecConvert(c, 0x32767579, 1, uyvy.data(), 68, qt, q.w, q.w, q.h, 0, 0, 0), 68u * 5);
  // Each four-byte group holds the sample from plane 1, the first luma, the sample from plane 2
  // and the second luma.
  EXPECT_EQ(uyvy[0], qp[1][0]);
  EXPECT_EQ(uyvy[1], qp[0][0]);
  EXPECT_EQ(uyvy[2], qp[2][0]);
  EXPECT_EQ(uyvy[3], qp[0][1]);
  // Group 16 covers pixels 32 and 33, but pixel 32 is the last one. Byte 4 * 16 + 3 = 67 ends the
  // row and must repeat its luma.
  EXPECT_EQ(uyvy[4 * 16 + 3], qp[0][32]) << "the odd last pixel repeats itself";

  // Refusals return 0, which no successful conversion in these tests does. Here the converter is
  // null; the next call uses an unknown format code.
  EXPECT_EQ(ThreadedCodecConvert(nullptr, 0x76323130, 1, got.data(), pitch, table, p.w * 2, p.w, p.h, 0, 0, 0), 0u);
  EXPECT_EQ(ThreadedCodecConvert(c, 0x12345678, 1, got.data(), pitch, table, p.w * 2, p.w, p.h, 0, 0, 0), 0u);
  EXPECT_EQ(ThreadedCodecConvert(c, 0x76323130, 1, got.data(), pitch - 16, table, p.w * 2, p.w, p.h, 0, 0, 0), 0u)
      << "a destination row too short for the picture";
  EXPECT_EQ(ThreadedCodecClose(c), 0u);
  EXPECT_EQ(ThreadedCodecClose(nullptr), 0u);
}

// 'Arby' both ways equals the one-thread packers byte for byte, at even and odd widths, in both packings,
// and with rows farther apart than the formats' own.
TEST(ThreadedConvert, ArbyEqualsOneThread) {
  MvThreadedConverter* c = ThreadedCodecOpen();
  ASSERT_NE(c, nullptr);
  constexpr uint32_t kArby = 0x79627241;
  uint32_t seed = 12345;
  // The seed is captured by reference, so successive calls continue one fixed sequence: the cases
  // get different data, yet each run repeats it. Bits 16 to 23 are used because the low bits of
  // such a generator repeat after a short period.
  auto random_bytes = [&](size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    return v;
  };
  struct Case {
    int w, h, extra;  // extra: bytes added to each source and destination row
  };
  for (const Case& k : {Case{1920, 1080, 0}, Case{721, 487, 0}, Case{1279, 33, 24}, Case{6, 3, 0}}) {
    for (uint32_t packing : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " extra " << k.extra << " packing " << packing);
      const int pitch = int(PixconvV210Pitch(k.w)), arby = int(PixconvRowBytesArby(k.w));
      const int arby_stride = arby + k.extra, v210_stride = pitch + k.extra;
      // Unpack: 'Arby' rows into v210.
      const std::vector<uint8_t> packed = random_bytes(size_t(arby_stride) * k.h);
      std::vector<uint8_t> got(size_t(v210_stride) * k.h, 0xEE), want(size_t(pitch) * k.h);
      // For 'Arby' the table parameter carries the address of the packed image itself, not a list
      // of planes. The 1 selects unpacking into v210.
      EXPECT_EQ(ThreadedCodecConvert(c, kArby, 1, got.data(), v210_stride, reinterpret_cast<const uint64_t*>(packed.data()),
                                     arby_stride, uint32_t(k.w), uint32_t(k.h), 0, packing, 0),
                uint32_t(v210_stride) * uint32_t(k.h));
      // The one-thread unpacker takes no row strides, so the padded source rows are first copied
      // together.
      std::vector<uint8_t> tight(size_t(arby) * k.h);
      for (int y = 0; y < k.h; ++y) std::memcpy(&tight[size_t(y) * arby], &packed[size_t(y) * arby_stride], size_t(arby));
      ASSERT_EQ(ccnvt_YCbCr10Packed_to_v210(want.data(), tight.data(), k.w, k.h, int(packing)), 0);
      // Only the pitch bytes of each row are compared, since the reference has no counterpart for
      // the extra bytes.
      for (int y = 0; y < k.h; ++y)
        ASSERT_EQ(std::memcmp(&got[size_t(y) * v210_stride], &want[size_t(y) * pitch], size_t(pitch)), 0) << "row " << y;
      // Pack: the v210 rows back into 'Arby'.
      std::vector<uint8_t> repacked(size_t(arby_stride) * k.h, 0xEE), one(size_t(arby) * k.h);
      // With 0 the direction is reversed. The source is the v210 image just checked, still with
      // its padded rows, so both packers read the same input through v210_stride.
      EXPECT_EQ(ThreadedCodecConvert(c, kArby, 0, repacked.data(), arby_stride, reinterpret_cast<const uint64_t*>(got.data()),
                                     v210_stride, uint32_t(k.w), uint32_t(k.h), 0, packing, 0),
                uint32_t(arby_stride) * uint32_t(k.h));
      // This packer returns the number of bytes written, while the unpacker above returns 0 on
      // success.
      ASSERT_EQ(ccnvt_v210_to_YCbCr10Packed(one.data(), got.data(), k.w, k.h, v210_stride, int(packing)), int64_t(arby) * k.h);
      for (int y = 0; y < k.h; ++y)
        ASSERT_EQ(std::memcmp(&repacked[size_t(y) * arby_stride], &one[size_t(y) * arby], size_t(arby)), 0) << "row " << y;
    }
  }
  std::vector<uint8_t> small(64);
  EXPECT_EQ(ThreadedCodecConvert(c, kArby, 1, small.data(), 16, reinterpret_cast<const uint64_t*>(small.data()), 10, 6, 1,
                                 0, 0, 0),
            0u)
      << "destination rows shorter than a v210 row";
  ThreadedCodecClose(c);
}

}  // namespace

// 'b64a' repacks a "b64a" image into the host's 16-bit RGB order and size, equal to the one-thread repack,
// at every order, at 48 and 64 bits, with rows farther apart than the formats' own; other orders and
// sizes are refused.
TEST(ThreadedConvert, B64aEqualsOneThreadInEveryOrder) {
  MvThreadedConverter* c = ThreadedCodecOpen();
  const int w = 321, h = 45;
  mvtest::Rng rng(3);
  // Source rows are 321 * 8 + 24 = 2592 bytes apart. Output rows get 10 extra bytes, 1936 in all
  // at 48 bits and 2578 at 64, so stepping by the pixel width alone would shift the rows.
  const int in_stride = w * 8 + 24;
  std::vector<uint8_t> b64a(size_t(in_stride) * h);
  for (auto& b : b64a) b = uint8_t(rng.Next());
  for (uint32_t bits : {48u, 64u}) {
    for (uint32_t order = 0; order < 4; ++order) {
      SCOPED_TRACE(std::to_string(order) + "/" + std::to_string(bits));
      const int out_stride = w * int(bits / 8) + 10;
      // The reference starts as a copy of the 0xEE fill, so comparing whole buffers also checks
      // that both versions treat the bytes after each row alike.
      std::vector<uint8_t> got(size_t(out_stride) * h, 0xEE), want(got);
      EXPECT_EQ(uint32_t(out_stride * h),
                ThreadedCodecConvert(c, 0x62363461, 0, got.data(), out_stride,
                                     reinterpret_cast<const uint64_t*>(b64a.data()), in_stride, w, h, 0, order, bits));
      ASSERT_EQ(0, ccnvt_b64a_rgb16(want.data(), out_stride, b64a.data(), in_stride, w, h, order, bits));
      EXPECT_EQ(got, want);
    }
  }
  std::vector<uint8_t> out(size_t(w) * 8 * h);
  const auto* src = reinterpret_cast<const uint64_t*>(b64a.data());
  // The valid orders end at 3, so 4 must be refused. The next call keeps a valid order but asks
  // for 32 bits.
  EXPECT_EQ(0u, ThreadedCodecConvert(c, 0x62363461, 0, out.data(), w * 8, src, in_stride, w, h, 0, 4, 64));
  EXPECT_EQ(0u, ThreadedCodecConvert(c, 0x62363461, 0, out.data(), w * 8, src, in_stride, w, h, 0, 0, 32));
  // The destination row is two bytes short of the 2568 that 321 pixels need. In the last call the
  // source row is one pixel short, at 2560 bytes.
  EXPECT_EQ(0u, ThreadedCodecConvert(c, 0x62363461, 0, out.data(), w * 8 - 2, src, in_stride, w, h, 0, 0, 64));
  EXPECT_EQ(0u, ThreadedCodecConvert(c, 0x62363461, 0, out.data(), w * 8, src, w * 8 - 8, w, h, 0, 0, 64));
  ThreadedCodecClose(c);
}
