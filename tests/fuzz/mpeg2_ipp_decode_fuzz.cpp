// libFuzzer harness: arbitrary bytes as an MPEG-2 elementary stream decoded by CMPGCodecIPP, picture by
// picture, with the captions and active-format scan on. The first byte picks the host format (low two
// bits), the codec's nominal height (next three bits) and whether the destination is large or small;
// the rest is cut into pictures before each sequence header or picture start code that does not follow
// a header of its own, each handed over in a buffer of exactly its size, then two empty sources drain.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "codecs/mpeg2/ipp/mpg_codec_ipp.h"

namespace {

constexpr uint32_t kHosts[4] = {0x32767579, 0x32595559, 0x76323130, 0};
constexpr int kHeights[8] = {480, 486, 496, 508, 598, 608, 720, 1080};

std::vector<std::pair<size_t, size_t>> Pictures(const uint8_t* b, size_t n) {
  std::vector<size_t> starts;
  bool pending = false;
  for (size_t i = 0; i + 4 <= n; ++i) {
    if (b[i] || b[i + 1] || b[i + 2] != 1) continue;
    if (b[i + 3] == 0xB3 || b[i + 3] == 0xB8) {
      if (!pending) starts.push_back(i);
      pending = true;
    } else if (b[i + 3] == 0) {
      if (!pending) starts.push_back(i);
      pending = false;
    }
  }
  if (starts.empty() || starts[0] != 0) starts.insert(starts.begin(), 0);
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t k = 0; k < starts.size() && out.size() < 16; ++k)
    out.emplace_back(starts[k], (k + 1 < starts.size() ? starts[k + 1] : n) - starts[k]);
  return out;
}

uint32_t TypeFlags(const uint8_t* b, size_t n) {
  for (size_t i = 0; i + 6 <= n; ++i)
    if (!b[i] && !b[i + 1] && b[i + 2] == 1 && b[i + 3] == 0) {
      const int t = (b[i + 5] >> 3) & 7;
      return t == 3 ? 0x20000000u : t == 2 ? 0x80000000u : 0x10000000u;
    }
  return 0x10000000u;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (setenv("MIROVANE_LOG", "off", 1), setenv("MIROVANE_CONFIG", "/dev/null", 1), true);
  (void)quiet;
  if (size < 2) return 0;
  const uint32_t host = kHosts[data[0] & 3];
  const int height = kHeights[(data[0] >> 2) & 7];
  const bool large = (data[0] & 0x20) != 0;
  uint32_t status = 0;
  auto codec = std::make_unique<CMPGCodecIPP>(0x6765706Du, 0, &status);  // "mpeg"
  if (status != 0) return 0;
  codec->Open(0);
  codec->SetColorSpace(host);
  codec->SetItem(3, height >= 720 ? 1920 : 720);
  codec->SetItem(2, height);
  // One destination for every run (clearing 8 MB a run would dominate it), used at the chosen size.
  static std::vector<uint8_t> out_buffer(size_t(1920) * 1100 * 4);
  const size_t out_size = large ? out_buffer.size() : size_t(720) * 512 * 2;
  const uint8_t* stream = data + 1;
  uint32_t number = 0;
  auto convert = [&](const uint8_t* p, size_t n) {
    std::vector<uint8_t> frame(p, p + n);
    auto src = std::make_unique<DFRAME>();
    auto dst = std::make_unique<DFRAME>();
    *src = DFRAME{};
    *dst = DFRAME{};
    src->record_size = dst->record_size = sizeof(DFRAME);
    src->buffer = n ? frame.data() : nullptr;
    src->buffer_size = src->data_length = uint32_t(n);
    src->flags = n ? TypeFlags(p, n) : 0;
    src->header.frame_number = number++;
    dst->buffer = out_buffer.data();
    dst->buffer_size = uint32_t(out_size);
    codec->ConvertFrame(src.get(), dst.get());
  };
  for (const auto& [at, n] : Pictures(stream, size - 1)) convert(stream + at, n);
  convert(nullptr, 0);
  convert(nullptr, 0);
  codec->Close();
  return 0;
}
