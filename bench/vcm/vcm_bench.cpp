// 1920 x 1080 32-bit frames through the driver bridge and the pass-through test driver, beside the same
// driver called directly through the compression-manager layer by a host that does what the bridge does
// for it (turn its top-down frame into the driver's bottom-up bitmap and back, keep the previous bitmap
// for a driver that codes from earlier frames), in the same run.
//
//   vcm_bench [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "codecs/intra/winicm/winicm_codec.h"
#include "platform/config_store.h"
#include "platform/kq_types.h"
#include "platform/log.h"
#include "platform/pixconv/pixconv.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr uint32_t kPass = VcmFourcc("PASS");

double Ms(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

DFRAME Frame(uint8_t* buffer, size_t size, size_t length) {
  DFRAME f{};
  f.record_size = sizeof f;
  f.buffer = buffer;
  f.buffer_size = uint32_t(size);
  f.data_length = uint32_t(length);
  f.flags = 0x10000000;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 40;
  mvtest::ScratchDir dir;
  setenv("MIROVANE_CONFIG", dir.file("config.ini").c_str(), 1);
  setenv("MIROVANE_LOG", "off", 1);
  std::string file = VCM_PASS_DRIVER;
  kqCFGValueString(kKQConfigRoot, kVcmDriversKey, "vidc.PASS", file.data(), uint32_t(file.size() + 1), 1);

  const size_t bytes = size_t(kW) * kH * 4;
  std::vector<uint8_t> picture(bytes), coded(bytes + 4096), back(bytes), bitmap(bytes), previous(bytes);
  mvtest::Rng rng(3);
  for (auto& b : picture) b = uint8_t(rng.Next());

  uint32_t status = 0;
  CWinICMCodec enc(kPass, 0x1000, &status), dec(kPass, 0, &status);
  for (CWinICMCodec* c : {&enc, &dec}) {
    c->SetItem(3, kW);
    c->SetItem(2, kH);
  }
  if (enc.Open(1) != 0 || dec.Open(0) != 0) {
    std::fprintf(stderr, "vcm_bench: the pass-through driver does not open\n");
    return 1;
  }
  QLXVIDEO record;
  uint32_t size = sizeof record;
  enc.GetPrivateData(&record, &size);
  dec.SetPrivateData(&record, &size);

  // The direct host: the driver opened once, its formats set as the bridge negotiates them.
  HIC ic = ICOpen(kIcTypeVideo, kPass, kIcModeCompress);
  HIC id = ICOpen(kIcTypeVideo, kPass, kIcModeDecompress);
  VcmBitmapHeader in{}, out{};
  in.size = 40;
  in.width = kW;
  in.height = kH;
  in.planes = 1;
  in.bit_count = 32;
  in.image_size = uint32_t(bytes);
  ICSendMessage(ic, kIcmCompressGetFormat, reinterpret_cast<intptr_t>(&in), reinterpret_cast<intptr_t>(&out));
  ICSendMessage(ic, kIcmCompressBegin, reinterpret_cast<intptr_t>(&in), reinterpret_cast<intptr_t>(&out));
  ICSendMessage(id, kIcmDecompressBegin, reinterpret_cast<intptr_t>(&out), reinterpret_cast<intptr_t>(&in));

  auto bridge_compress = [&] {
    DFRAME s = Frame(picture.data(), bytes, bytes), d = Frame(coded.data(), coded.size(), 0);
    enc.ConvertFrame(&s, &d);
  };
  auto bridge_decompress = [&] {
    DFRAME s = Frame(coded.data(), coded.size(), bytes + 16), d = Frame(back.data(), bytes, 0);
    dec.ConvertFrame(&s, &d);
  };
  // The driver codes from earlier frames, so a host keeps the previous bitmap for it, as the bridge does.
  auto direct_compress = [&] {
    ccnvt_flip_vert(bitmap.data(), picture.data(), kW, kH, kW * 4);
    uint32_t chunk = 0, flags = 0;
    ICCompress(ic, kIcCompressKeyFrame, &out, coded.data(), &in, bitmap.data(), &chunk, &flags, 0, 0, 10000, &in,
               previous.data());
    bitmap.swap(previous);
  };
  auto direct_decompress = [&] {
    out.image_size = uint32_t(bytes + 16);
    ICDecompress(id, 0, &out, coded.data(), &in, bitmap.data());
    ccnvt_flip_vert(back.data(), bitmap.data(), kW, kH, kW * 4);
  };
  std::vector<double> t[4];
  const std::function<void()> runs[4] = {bridge_compress, direct_compress, bridge_decompress, direct_decompress};
  for (int block = 0; block < 8; ++block)
    for (int k = 0; k < 4; ++k) {
      runs[k]();
      for (int i = 0; i < std::max(1, frames / 8); ++i) t[k].push_back(Ms(runs[k]));
    }
  std::printf("%d x %d 32-bit frames, %d a way; median ms a frame; overhead = bridge / direct - 1\n", kW, kH, frames);
  std::printf("%-12s %10s %10s %10s\n", "", "bridge", "direct", "overhead");
  const char* names[2] = {"compress", "decompress"};
  for (int k = 0; k < 2; ++k) {
    const double b = Median(t[2 * k]), d = Median(t[2 * k + 1]);
    std::printf("%-12s %7.3f ms %7.3f ms %9.1f%%\n", names[k], b, d, (b / d - 1) * 100);
  }
  ICSendMessage(ic, kIcmCompressEnd, 0, 0);
  ICSendMessage(id, kIcmDecompressEnd, 0, 0);
  ICClose(ic);
  ICClose(id);
  return 0;
}
