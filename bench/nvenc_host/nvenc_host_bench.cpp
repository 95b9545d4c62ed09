// The host-side work of the NVENC codec for one 1920x1080 frame, single-threaded: the host picture converted
// to the encoder's input layout (YV12 from UYVY, v210 and RGB32; P010 from UYVY and v210), the copy of that
// picture to the device (a copy into a separate buffer of its size: the driver's own time is left out),
// and the output handling of an access unit (start codes to 4-byte lengths and the copy into the host's
// frame). Beside it libswscale converting the same pictures into the same layouts (yuv420p / p010le; its
// v210 stand-in is yuv422p10le, which v210 unpacks to), with the same copy and output work, in the same
// run. Prints ms a frame and the ratio (libswscale / ours; above 1 is faster). Target: under 2 ms a frame
// and faster than libswscale.
//
//   nvenc_host_bench [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/paramsets/nal_scan.h"
#include "platform/pixconv/p010.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/split.h"
#include "tests/pixconv/swscale_oracle.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kW = 1920, kH = 1080;

double MedianMs(int frames, const std::function<void()>& f) {
  std::vector<double> t;
  for (int i = 0; i < frames; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const uint32_t matrix = GetMatrixBySize(kW, kH, 0);
  // The host pictures.
  const auto rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(kW, kH, 3, 0));
  mvtest::SwsPicture bgra(AV_PIX_FMT_BGRA, kW, kH), uyvy(AV_PIX_FMT_UYVY422, kW, kH), p422(AV_PIX_FMT_YUV422P10LE, kW, kH);
  for (size_t k = 0; k < size_t(kW) * kH; ++k) {
    uint8_t* p = bgra.data(0) + 4 * k;
    p[0] = rgb[3 * k + 2], p[1] = rgb[3 * k + 1], p[2] = rgb[3 * k], p[3] = 255;
  }
  cycbcr_RGB32_to_uyvy(uyvy.data(0), bgra.data(0), kW, kH, uyvy.stride[0], bgra.stride[0], matrix, 0);
  const int vp = int(PixconvV210Pitch(kW));
  std::vector<uint8_t> v210(size_t(vp) * kH);
  cycbcr_uyvy_to_012v(v210.data(), uyvy.data(0), kW, kH, vp, uyvy.stride[0]);
  cycbcr_012v_to_yuv422p10(reinterpret_cast<uint16_t*>(p422.data(0)), reinterpret_cast<uint16_t*>(p422.data(1)),
                           reinterpret_cast<uint16_t*>(p422.data(2)), v210.data(), kW, kH, p422.stride[0],
                           p422.stride[1], vp);
  // An access unit of a typical size (200 kB of slices in start-code form) and the host's frame.
  std::vector<uint8_t> unit;
  mvtest::Rng rng(1);
  for (int n = 0; n < 8; ++n) {
    unit.insert(unit.end(), {0, 0, 0, 1, 0x26, 0x01});
    for (int i = 0; i < 25000; ++i) unit.push_back(uint8_t(rng.Next() | 1));
  }
  std::vector<uint8_t> host(unit.size() + 4096);
  auto output = [&] {
    const std::vector<uint8_t> prefixed = mvps::AnnexBToLengthPrefixed(unit.data(), unit.size());
    std::memcpy(host.data(), prefixed.data(), prefixed.size());
  };

  mvtest::SwsPicture yv12(AV_PIX_FMT_YUV420P, kW, kH), p010(AV_PIX_FMT_P010LE, kW, kH);
  std::vector<uint8_t> ours8(size_t(PixconvPlanar420Bytes(kW, kH))), ours10(size_t(PixconvP010Bytes(2 * kW, kH)));
  std::vector<uint8_t> device(ours10.size());

  struct Row {
    const char* name;
    std::function<void()> ours, peer;
    size_t bytes;
  };
  mvtest::SwsConverter s_uyvy8(AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUV420P, kW, kH, matrix);
  mvtest::SwsConverter s_p4228(AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV420P, kW, kH, matrix);
  mvtest::SwsConverter s_bgra8(AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV420P, kW, kH, matrix);
  mvtest::SwsConverter s_uyvy10(AV_PIX_FMT_UYVY422, AV_PIX_FMT_P010LE, kW, kH, matrix);
  mvtest::SwsConverter s_p42210(AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_P010LE, kW, kH, matrix);
  // YV12 as the codec writes it: Y, Cr, Cb planes through the planar splits.
  uint8_t* y8 = ours8.data();
  const PixconvPlanes yv12planes{{y8, y8 + kW * kH + kW * kH / 4, y8 + kW * kH}, {kW, kW / 2, kW / 2}};
  const Row rows[] = {
      {"UYVY -> YV12", [&] { cycbcr_uyvy_to_planar(yv12planes, PixconvChroma::k420, uyvy.data(0), kW, kH, uyvy.stride[0]); },
       [&] { s_uyvy8.Run(uyvy, yv12); }, ours8.size()},
      {"v210 -> YV12", [&] { cycbcr_012v_to_planar(yv12planes, PixconvChroma::k420, v210.data(), kW, kH, vp); },
       [&] { s_p4228.Run(p422, yv12); }, ours8.size()},
      {"RGB32 -> YV12",
       [&] { cycbcr_RGB32_to_planar(yv12planes, PixconvChroma::k420, bgra.data(0), kW, kH, bgra.stride[0], matrix); },
       [&] { s_bgra8.Run(bgra, yv12); }, ours8.size()},
      {"UYVY -> P010", [&] { cycbcr_uyvy_to_p010(ours10.data(), uyvy.data(0), kW, kH, 2 * kW, uyvy.stride[0]); },
       [&] { s_uyvy10.Run(uyvy, p010); }, ours10.size()},
      {"v210 -> P010", [&] { cycbcr_012v_to_p010(ours10.data(), v210.data(), kW, kH, 2 * kW, vp); },
       [&] { s_p42210.Run(p422, p010); }, ours10.size()},
  };
  std::printf("NVENC host work, %dx%d, %d frames, median ms a frame (conversion + device copy + output)\n", kW, kH,
              frames);
  std::printf("%-16s %10s %12s %8s %s\n", "input", "mirovane", "libswscale", "ratio", "target (< 2 ms, ratio > 1)");
  for (const Row& r : rows) {
    auto copy = [&] { std::memcpy(device.data(), ours10.data(), r.bytes); };
    double ours = 0, peer = 0;
    // Interleaved, twice each, so that neither side gets the warm caches alone.
    for (int pass = 0; pass < 2; ++pass) {
      ours = MedianMs(frames, [&] { r.ours(); copy(); output(); });
      peer = MedianMs(frames, [&] { r.peer(); copy(); output(); });
    }
    std::printf("%-16s %10.3f %12.3f %7.2fx %s\n", r.name, ours, peer, peer / ours,
                ours < 2.0 && peer > ours ? "met" : "missed");
  }
  return 0;
}
