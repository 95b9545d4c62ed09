// The RAW codecs' output conversions at 4096 x 2160 (16-bit RGBA from the development libraries into v210,
// yuv2, ACS2 and BGRA) next to libswscale doing the nearest conversion on the same frames in the same run:
// rgba64le to yuv422p10 (the samples FFmpeg's v210 encoder packs), to uyvy422, to gbrpf32le (half floats
// are no libswscale output) and to bgra.
//
//   raw_outputs_bench [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "colour/sonyraw/raw_outputs.h"
#include "platform/pixconv/pixconv.h"
#include "tests/pixconv/swscale_oracle.h"
#include "tests/support/test_support.h"

namespace {

using mvtest::SwsConverter;
using mvtest::SwsPicture;

constexpr int kW = 4096, kH = 2160;

double Ms(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Median milliseconds a frame, ours and the peer alternating in blocks so that both see the same machine.
void Compare(const char* name, int frames, const std::function<void()>& ours, const std::function<void()>& peer) {
  std::vector<double> a, b;
  for (int block = 0; block < 4; ++block) {
    ours();
    for (int i = 0; i < std::max(1, frames / 4); ++i) a.push_back(Ms(ours));
    peer();
    for (int i = 0; i < std::max(1, frames / 4); ++i) b.push_back(Ms(peer));
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  const double o = a[a.size() / 2], p = b[b.size() / 2];
  std::printf("%-34s ours %8.2f ms  libswscale %8.2f ms  ratio %5.2fx  %s\n", name, o, p, p / o,
              p / o >= 2.0 ? "holds (>= 2x)" : "MISSES (< 2x)");
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 12;
  const std::vector<uint16_t> rgba = mvtest::NaturalPictureRgb16(kW, kH, 21, 0, true);
  const auto* src = reinterpret_cast<const uint8_t*>(rgba.data());
  const size_t pitch = size_t(kW) * 8;
  const uint32_t matrix = GetMatrixBySize(kW, kH, 0);
  SwsPicture in(AV_PIX_FMT_RGBA64LE, kW, kH);
  for (int y = 0; y < kH; ++y) std::memcpy(in.data(0) + y * in.stride[0], src + y * pitch, pitch);

  std::vector<uint8_t> out(size_t(PixconvV210Pitch(kW)) * kH + size_t(kW) * kH * 8);
  std::vector<uint8_t> luts(4 * 65536);
  for (int c = 0; c < 4; ++c)
    for (int v = 0; v < 65536; ++v) luts[size_t(c) * 65536 + v] = uint8_t((v * 255 + 32767) / 65535);
  const uint8_t* const tables[4] = {&luts[0], &luts[65536], &luts[2 * 65536], &luts[3 * 65536]};

  std::printf("raw_outputs: %d x %d, median of %d frames each\n", kW, kH, std::max(4, frames / 4 * 4));
  {
    SwsPicture p(AV_PIX_FMT_YUV422P10LE, kW, kH);
    SwsConverter sws(AV_PIX_FMT_RGBA64LE, AV_PIX_FMT_YUV422P10LE, kW, kH, matrix, SWS_POINT);
    Compare("16-bit RGBA -> v210 / yuv422p10", frames, [&] { rawout::Rgba64ToV210(out.data(), src, kW, kH, pitch); },
            [&] { sws.Run(in, p); });
  }
  {
    SwsPicture p(AV_PIX_FMT_UYVY422, kW, kH);
    SwsConverter sws(AV_PIX_FMT_RGBA64LE, AV_PIX_FMT_UYVY422, kW, kH, matrix, SWS_POINT);
    Compare("16-bit RGBA -> yuv2 / uyvy422", frames, [&] { rawout::Rgba64ToYuv2(out.data(), src, kW, kH, pitch); },
            [&] { sws.Run(in, p); });
  }
  {
    SwsPicture p(AV_PIX_FMT_GBRPF32LE, kW, kH);
    SwsConverter sws(AV_PIX_FMT_RGBA64LE, AV_PIX_FMT_GBRPF32LE, kW, kH, matrix, SWS_POINT);
    Compare("16-bit RGBA -> ACS2 / gbrpf32le", frames,
            [&] { rawout::Rgba64ToAces(out.data(), src, kW, kH, pitch, 1); }, [&] { sws.Run(in, p); });
  }
  {
    SwsPicture p(AV_PIX_FMT_BGRA, kW, kH);
    SwsConverter sws(AV_PIX_FMT_RGBA64LE, AV_PIX_FMT_BGRA, kW, kH, matrix, SWS_POINT);
    Compare("16-bit RGBA -> BGRA (tables) / bgra", frames,
            [&] { rawout::Rgba64ThroughLuts(out.data(), size_t(kW) * 4, src, kW, kH, pitch, tables); },
            [&] { sws.Run(in, p); });
  }
  return 0;
}
