// Throughput of the main conversions at 1920 x 1080 next to libswscale doing the same conversion on the
// same frames in the same run. libswscale has no v210 format: for v210 its peer is the same conversion
// from or to planar 10-bit 4:2:2 (the samples FFmpeg's v210 decoder and encoder work on).
//
//   pixconv_bench [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/planar32.h"
#include "tests/pixconv/swscale_oracle.h"
#include "tests/support/test_support.h"

namespace {

using mvtest::SwsConverter;
using mvtest::SwsPicture;

// Both sizes are even because the 4:2:0 planes halve each of them: chroma is 960 x 540 here. An
// odd value would make the kW / 2 and kH / 2 arithmetic below drop a column or a row.
constexpr int kW = 1920, kH = 1080;
constexpr uint32_t kMatrix = kMatrixBT709;

// Wall-clock milliseconds of one call. steady_clock never steps back, so a clock adjustment during
// a run cannot distort a sample.
double Ms(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Takes the vector by value, so the sort leaves the caller's samples in order. An even count gives
// the upper of the two middle values: with 100 samples it returns index 50, the 51st smallest. The
// vector must not be empty.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Median milliseconds a frame of each conversion. The conversions run in blocks of frames, the blocks
// alternating (ours, peer, peer fast, ours, ...), so that each is timed in its steady state and a busy
// moment of the machine weighs on all of them alike.
std::vector<double> Interleaved(int frames, const std::vector<std::function<void()>>& runs) {
  // With frames = 100 each conversion gets 4 blocks of 25 timed calls, 100 samples in all, plus 4
  // untimed ones. The division rounds down, so frames = 10 gives 2 a block and 8 samples.
  constexpr int kBlocks = 4;
  std::vector<std::vector<double>> times(runs.size());
  for (int b = 0; b < kBlocks; ++b)
    for (size_t k = 0; k < runs.size(); ++k) {
      runs[k]();  // the block's first frame warms up
      // The lower bound of 1 matters when frames is below 4, or 0 from an argument atoi cannot
      // read: each conversion still gets 4 samples, and Median needs at least one.
      for (int i = 0; i < std::max(1, frames / kBlocks); ++i) times[k].push_back(Ms(runs[k]));
    }
  std::vector<double> out;
  for (auto& t : times) out.push_back(Median(t));
  return out;
}

// The target of every row: at least 1.5 times libswscale's speed (with the flags that give our
// results), or within 15% of a memcpy of the destination's bytes where both are at the memory's limit.
void Row(const char* name, double ours, double peer, double fast, double copy) {
  // Either condition is enough. With ours 2.0 ms, peer 2.4 ms and copy 1.8 ms the ratio is only
  // 1.2, but 1.15 * 1.8 = 2.07 ms is not below ours, so the row holds.
  const bool holds = peer / ours >= 1.5 || ours <= 1.15 * copy;
  // The first two ratios divide libswscale's time by ours, so above 1 means ours is faster. The
  // last one divides ours by memcpy, so there a smaller number is better.
  std::printf("%-40s %8.3f ms %8.3f ms %7.2fx %8.3f ms %7.2fx %8.3f ms %7.2fx  %s\n", name, ours, peer, peer / ours,
              fast, fast / ours, copy, ours / copy, holds ? "holds" : "MISSES");
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 100;
  const auto rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(kW, kH, 7));
  SwsPicture bgra(AV_PIX_FMT_BGRA, kW, kH);
  for (int i = 0; i < kW * kH; ++i) {
    // The source has three bytes a pixel in the order R, G, B and the picture wants B, G, R, A,
    // hence the crossed indices. Pixel i is addressed as 4 * i with no stride, which relies on the
    // rows of plane 0 following each other without padding.
    bgra.plane[0][4 * i] = rgb[3 * i + 2];
    bgra.plane[0][4 * i + 1] = rgb[3 * i + 1];
    bgra.plane[0][4 * i + 2] = rgb[3 * i];
    bgra.plane[0][4 * i + 3] = 255;
  }
  // Derives each source format from the one BGRA picture, so that every row of the table works on
  // the same scene. It captures bgra by reference and must run after the loop above has filled it.
  auto make = [&](AVPixelFormat f) {
    SwsPicture p(f, kW, kH);
    SwsConverter(AV_PIX_FMT_BGRA, f, kW, kH, kMatrix).Run(bgra, p);
    return p;
  };
  SwsPicture uyvy = make(AV_PIX_FMT_UYVY422), yuy2 = make(AV_PIX_FMT_YUYV422), p10 = make(AV_PIX_FMT_YUV422P10LE);
  SwsPicture i420 = make(AV_PIX_FMT_YUV420P), rgb48 = make(AV_PIX_FMT_RGB48LE);
  const int pitch = static_cast<int>(PixconvV210Pitch(kW));
  std::vector<uint8_t> v210(static_cast<size_t>(pitch) * kH);
  // The v210 source is packed from the UYVY picture by our own converter, so uyvy has to exist
  // first. The same pitch then serves every v210 buffer below.
  cycbcr_uyvy_to_012v(v210.data(), uyvy.data(0), kW, kH, pitch, uyvy.stride[0]);
  // Our 4:2:0 buffer holds the three planes one after the other; libswscale reads the same planes.
  std::vector<uint8_t> planar420(static_cast<size_t>(PixconvPlanar420Bytes(kW, kH)));
  {
    // p runs through the buffer without a gap while the source advances by its own stride, so any
    // padding at the row ends is dropped. Luma takes 1920 * 1080 = 2,073,600 bytes and each chroma
    // plane 960 * 540 = 518,400, which puts the third plane at 2,592,000.
    uint8_t* p = planar420.data();
    for (int plane = 0; plane < 3; ++plane) {
      const int rows = plane ? kH / 2 : kH, bytes = plane ? kW / 2 : kW;
      for (int y = 0; y < rows; ++y, p += bytes) std::memcpy(p, i420.data(plane) + y * i420.stride[plane], bytes);
    }
    // From here on the strides describe the packed rows of planar420 and no longer i420's own
    // planes. This must follow the copy loop, which still reads the old strides, and i420 may then
    // only be read through planar420_planes.
    for (int plane = 0; plane < 3; ++plane) i420.stride[plane] = plane ? kW / 2 : kW;
  }
  // Destination for our v210 output. Eight bytes a pixel is ample, as v210 packs 6 pixels into 16
  // bytes.
  std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 8);

  SwsPicture o_bgra(AV_PIX_FMT_BGRA, kW, kH), o_uyvy(AV_PIX_FMT_UYVY422, kW, kH), o_p10(AV_PIX_FMT_YUV422P10LE, kW, kH);
  SwsPicture o_i420(AV_PIX_FMT_YUV420P, kW, kH), o_yuy2(AV_PIX_FMT_YUYV422, kW, kH);

  std::printf("%d x %d, %d frames a conversion; median time a frame, ratio = libswscale time / ours\n", kW, kH, frames);
  std::printf("both write into the same destination picture where the formats match (v210: ours into a v210 buffer)\n");
  std::printf("libswscale runs twice: with the flags that give our results (nearest chroma, full chroma\n"
              "interpolation for Y'CbCr to RGB, box filter for RGB to 4:2:0), and with SWS_POINT alone (its fast\n"
              "table path, less accurate)\n");
  std::printf("memcpy: the destination's bytes copied from a buffer of that size (the physical limit);\n"
              "target: ratio >= 1.5x, or ours within 15%% of memcpy (ours / memcpy <= 1.15)\n");
  std::printf("%-40s %11s %11s %8s %11s %8s %11s %8s  %s\n", "conversion", "mirovane", "libswscale", "ratio",
              "sws fast", "ratio", "memcpy", "/memcpy", "target");
  const uint8_t* planar420_planes[3] = {planar420.data(), planar420.data() + kW * kH,
                                       planar420.data() + kW * kH + kW * kH / 4};
  std::vector<uint8_t> copySource, copyTarget;
  // Times one conversion four ways and prints its row. sws_flags applies only to the peer; the
  // fast variant is fixed to SWS_POINT.
  auto bench = [&](const char* name, AVPixelFormat from, SwsPicture& in, AVPixelFormat to, SwsPicture& o,
                   const std::function<void()>& ours, int sws_flags = SWS_POINT | SWS_FULL_CHR_H_INT) {
    // The test is on the object's address, not on its format: only i420 itself had its strides
    // rewritten to fit planar420, so another 4:2:0 picture would take the normal path.
    const bool shared_420 = &in == &i420;  // both read our 4:2:0 buffer
    // Both converters are built before any timing starts, so libswscale's set-up cost stays out of
    // the samples.
    SwsConverter peer(from, to, kW, kH, kMatrix, sws_flags);
    SwsConverter fast(from, to, kW, kH, kMatrix, SWS_POINT);
    uint8_t* out_planes[3] = {o.data(0), o.data(1), o.data(2)};
    auto run = [&](SwsConverter& c) {
      if (shared_420) c.Run(planar420_planes, in.stride, out_planes, o.stride);
      else c.Run(in, o);
    };
    size_t dstBytes = 0;
    for (int plane = 0; plane < 3; ++plane) dstBytes += o.plane[plane].size();
    // o_p10 stores each 10-bit sample in 16 bits, 7680 bytes a row, while v210 needs 5120.
    // Counting the picture's planes would make the memcpy limit too generous for our side.
    if (&o == &o_p10) dstBytes = static_cast<size_t>(pitch) * kH;  // ours writes v210
    // Sizing the buffers here keeps allocation and zero-filling out of the timed memcpy.
    copySource.resize(dstBytes);
    copyTarget.resize(dstBytes);
    // The order of this list fixes the meaning of t below: ours, peer, fast, memcpy.
    const auto t = Interleaved(frames, {ours, [&] { run(peer); }, [&] { run(fast); },
                                        [&] { std::memcpy(copyTarget.data(), copySource.data(), dstBytes); }});
    Row(name, t[0], t[1], t[2], t[3]);
  };
  bench("UYVY -> BGRA", AV_PIX_FMT_UYVY422, uyvy, AV_PIX_FMT_BGRA, o_bgra, [&] {
    cycbcr_uyvy_to_rgb32(o_bgra.data(0), uyvy.data(0), kW, kH, kW * 4, uyvy.stride[0], kMatrix, 0);
  });
  bench("BGRA -> UYVY", AV_PIX_FMT_BGRA, bgra, AV_PIX_FMT_UYVY422, o_uyvy, [&] {
    cycbcr_RGB32_to_uyvy(o_uyvy.data(0), bgra.data(0), kW, kH, kW * 2, bgra.stride[0], kMatrix, 0);
  });
  bench("YUY2 -> UYVY", AV_PIX_FMT_YUYV422, yuy2, AV_PIX_FMT_UYVY422, o_uyvy,
        [&] { cycbcr_yuy2_to_uyvy(o_uyvy.data(0), yuy2.data(0), kW, kH, kW * 2, yuy2.stride[0]); });
  bench("v210 -> BGRA (p210le)", AV_PIX_FMT_YUV422P10LE, p10, AV_PIX_FMT_BGRA, o_bgra, [&] {
    cycbcr_012v_to_rgb32(o_bgra.data(0), v210.data(), kW, kH, kW * 4, pitch, kMatrix, 0);
  });
  // o_p10 is the peer's destination only; ours writes v210 into out. The v210 buffer is left alone
  // because the next row reads it as its source.
  bench("BGRA -> v210 (p210le)", AV_PIX_FMT_BGRA, bgra, AV_PIX_FMT_YUV422P10LE, o_p10, [&] {
    cycbcr_RGB32_to_012v(out.data(), bgra.data(0), kW, kH, pitch, bgra.stride[0], kMatrix, 0);
  });
  bench("v210 -> UYVY (p210le)", AV_PIX_FMT_YUV422P10LE, p10, AV_PIX_FMT_UYVY422, o_uyvy,
        [&] { cycbcr_012v_to_uyvy(o_uyvy.data(0), v210.data(), kW, kH, kW * 2, pitch); });
  bench("UYVY -> v210 (p210le)", AV_PIX_FMT_UYVY422, uyvy, AV_PIX_FMT_YUV422P10LE, o_p10,
        [&] { cycbcr_uyvy_to_012v(out.data(), uyvy.data(0), kW, kH, pitch, uyvy.stride[0]); });
  bench("I420 -> BGRA", AV_PIX_FMT_YUV420P, i420, AV_PIX_FMT_BGRA, o_bgra, [&] {
    cycbcr_i420_to_rgb32(o_bgra.data(0), planar420.data(), kW, kH, kW * 4, kW, kMatrix, 0);
  });
  // SWS_AREA gives the peer the box filter that averages chroma over 2 x 2 pixels. Ours writes
  // into planar420, so the I420 -> UYVY row after it reads this result on both sides instead of
  // the picture copied in above.
  bench("BGRA -> I420", AV_PIX_FMT_BGRA, bgra, AV_PIX_FMT_YUV420P, o_i420, [&] {
    cycbcr_RGB32_to_i420(planar420.data(), bgra.data(0), kW, kH, kW, bgra.stride[0], kMatrix, 0);
  }, SWS_AREA);
  bench("I420 -> UYVY", AV_PIX_FMT_YUV420P, i420, AV_PIX_FMT_UYVY422, o_uyvy,
        [&] { cycbcr_i420_to_uyvy(o_uyvy.data(0), planar420.data(), kW, kH, kW * 2, kW); });
  bench("RGB48 -> BGRA", AV_PIX_FMT_RGB48LE, rgb48, AV_PIX_FMT_BGRA, o_bgra, [&] {
    ccnvt_rgb48_rgba32(o_bgra.data(0), kW * 4, rgb48.data(0), rgb48.stride[0], kW, kH, 16);
  });
  SwsPicture o_rgb48(AV_PIX_FMT_RGB48LE, kW, kH), o_bgr24(AV_PIX_FMT_BGR24, kW, kH);
  bench("BGRA -> RGB48", AV_PIX_FMT_BGRA, bgra, AV_PIX_FMT_RGB48LE, o_rgb48, [&] {
    ccnvt_rgba32_rgb48(o_rgb48.data(0), kW * 6, bgra.data(0), bgra.stride[0], kW, kH, 16);
  });
  SwsPicture bgr24 = make(AV_PIX_FMT_BGR24);
  bench("BGR24 -> BGRA", AV_PIX_FMT_BGR24, bgr24, AV_PIX_FMT_BGRA, o_bgra, [&] {
    ccnvt_rgb24_rgba32(o_bgra.data(0), kW * 4, bgr24.data(0), bgr24.stride[0], kW, kH);
  });
  bench("BGRA -> BGR24", AV_PIX_FMT_BGRA, bgra, AV_PIX_FMT_BGR24, o_bgr24, [&] {
    ccnvt_rgba32_rgb24(o_bgr24.data(0), kW * 3, bgra.data(0), bgra.stride[0], kW, kH);
  });
  // RGBA has the same four bytes a pixel as BGRA, so o_bgra can serve as the destination.
  // argb2abgr gets a pixel count instead of a width and pitches, and so treats both pictures as
  // one unbroken run.
  bench("BGRA -> RGBA byte swap", AV_PIX_FMT_BGRA, bgra, AV_PIX_FMT_RGBA, o_bgra,
        [&] { argb2abgr(o_bgra.data(0), bgra.data(0), static_cast<size_t>(kW) * kH); });

  // The JPEG XS layer's 32-bit planes; libswscale's nearest are its 16-bit planar formats.
  std::vector<int32_t> planes32[4];
  // The rows below share these planes and depend on their order: each unpacking row fills the
  // first three, and the packing row after it reads them back with the same number, 12 for the
  // UYVY pair and 10 for the v210 pair. Nothing writes the fourth, which stays zero.
  for (auto& p : planes32) p.assign(static_cast<size_t>(kW) * kH, 0);
  // A stride in bytes, not in elements: 1920 samples of 4 bytes make 7680.
  const int stride32 = kW * 4;
  SwsPicture p16 = make(AV_PIX_FMT_YUV422P16LE), g16 = make(AV_PIX_FMT_GBRP16LE);
  SwsPicture o_p16(AV_PIX_FMT_YUV422P16LE, kW, kH);
  bench("UYVY -> 32-bit planes (yuv422p16le)", AV_PIX_FMT_UYVY422, uyvy, AV_PIX_FMT_YUV422P16LE, o_p16, [&] {
    kq_ycbcr32_uyvy_to_planar(uyvy.data(0), uyvy.stride[0], kW, 0, kH, 12, planes32[0].data(), planes32[1].data(),
                              planes32[2].data(), stride32);
  });
  bench("32-bit planes -> UYVY (yuv422p16le)", AV_PIX_FMT_YUV422P16LE, p16, AV_PIX_FMT_UYVY422, o_uyvy, [&] {
    kq_ycbcr32_planar_to_uyvy(planes32[0].data(), planes32[1].data(), planes32[2].data(), stride32, kW, 0, kH,
                              o_uyvy.data(0), kW * 2, 12);
  });
  bench("v210 -> 32-bit planes (p210le -> p216le)", AV_PIX_FMT_YUV422P10LE, p10, AV_PIX_FMT_YUV422P16LE, o_p16, [&] {
    kq_ycbcr32_v210_to_planar(v210.data(), pitch, kW, 0, kH, 10, planes32[0].data(), planes32[1].data(),
                              planes32[2].data(), stride32);
  });
  // Ours writes over the v210 source buffer here. That is possible only because no later row reads
  // it; a new row that needs the v210 source belongs above this one.
  bench("32-bit planes -> v210 (p216le -> p210le)", AV_PIX_FMT_YUV422P16LE, p16, AV_PIX_FMT_YUV422P10LE, o_p10, [&] {
    kq_ycbcr32_planar_to_v210(planes32[0].data(), planes32[1].data(), planes32[2].data(), stride32, kW, 0, kH,
                              v210.data(), pitch, 10);
  });
  bench("4 planes -> BGRA (gbrp16le)", AV_PIX_FMT_GBRP16LE, g16, AV_PIX_FMT_BGRA, o_bgra, [&] {
    kq_rgba4444_planar_to_rgba8(planes32[0].data(), planes32[1].data(), planes32[2].data(), planes32[3].data(),
                                stride32, kW, 0, kH, o_bgra.data(0), kW * 4, 12);
  });
  return 0;
}
