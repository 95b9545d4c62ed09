// libFuzzer harness: the Bayer codec's conversion. A 7-byte head picks the source FOURCC and the direction,
// the bits per sample, the geometry (a negative height too), the colour space, the debayer mode and source
// flags, and the destination's size; the frame follows. The ARRI sources (decoded by LibRaw, which is not
// instrumented) are left out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "colour/bayer/bayer_codec.h"
#include "platform/log.h"

namespace {

constexpr uint32_t F(const char (&s)[5]) { return BayerFourcc(s); }

const uint32_t kSources[] = {F("BGGR"), F("GRBG"), F("GBRG"), F("RGGB"), F("bggr"), F("rggb"), F("gbrg"),
                             F("grbg"), F("AH12"), F("WH10"), F("WH12"), F("IOI8"), F("IOIA"), F("IC12"),
                             F("IC2K"), F("IC2X"), F("ICPV"), F("CBYR"), F("DBYR"), F("PBYR"), F("RYBP"),
                             F("CBY2"), F("BGGc"), F("RGGc"), F("GBRc"), F("GRBc"), F("si2k")};
const uint32_t kSpaces[] = {0,         F("RG48"), F("RG64"), F("BG64"), F("AB64"), F("AR64"), F("RGBf"), F("BGRf"),
                            F("RG24"), F("2SCA"), F("fl16"), F("AB16"), F("AB12"), F("grbg"), F("RGGB"), F("rggb"),
                            F("RGd3"), F("WH12"), F("WH10"), F("b64a"), F("BG48"), F("b48r"), F("R12B"), F("TLva")};
const uint32_t kBits[] = {8, 10, 12, 14, 16, 32, 0, 9};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  static const bool quiet = [] {
    setenv("MIROVANE_CONFIG", "/dev/null/none", 1);
    mvLogSetCapture([](void*, uint32_t, const char*) {}, nullptr);
    return true;
  }();
  (void)quiet;
  const uint32_t fourcc = kSources[(data[0] & 0x7F) % (sizeof kSources / 4)];
  const bool compress = data[0] & 0x80;
  const uint32_t bits = kBits[data[1] & 7];
  const int32_t width = (data[2] & 0x80) ? (data[2] & 0x7F) * 48 : data[2];
  const int32_t height = int32_t(data[3] & 0x7F) * ((data[3] & 0x80) ? -1 : 1);
  const uint32_t space = kSpaces[(data[4] & 0x7F) % (sizeof kSpaces / 4)];
  const uint32_t mode = data[5] & 7;
  const uint32_t source_flags = (data[5] & 0x08 ? 1u << 23 : 0) | (data[5] & 0x10 ? 7u << 4 : 0) |
                                (data[5] & 0x20 ? 1u << 20 : 0);
  const size_t destination_bytes = size_t(data[6]) * 256 + (data[5] >> 6);
  data += 7;
  size -= 7;

  uint32_t status = 0;
  CBayerCodec codec(fourcc, compress ? 0x1000 : 0, &status);
  if (status != 0) return 0;
  codec.SetItem(3, width);
  codec.SetItem(2, height);
  codec.SetItem(4, bits);
  codec.SetItem(30, mode);
  codec.SetColorSpace(space);
  std::vector<uint8_t> source(data, data + size), destination(destination_bytes);
  DFRAME src{}, dst{};
  src.buffer = source.data();
  src.buffer_size = src.data_length = uint32_t(source.size());
  src.flags = source_flags;
  dst.buffer = destination.data();
  dst.buffer_size = uint32_t(destination.size());
  codec.Convert(&src, &dst);
  if (dst.data_length > destination.size()) std::abort();
  return 0;
}
