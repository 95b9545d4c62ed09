/*
 * Drives the codecs through the exported handle interface for the JPEG tests: a handle is opened,
 * given its size and host colour space, and then fed one frame at a time through codecConvert.
 * Compress and Decompress each open a handle of their own, configure it before the single Run and
 * close it on return, so no codec state passes between calls. HostUyvy derives its picture from
 * the B, G, R, A one, which lets both host formats of a test show the same image.
 */
#include "tests/jpeg/jpeg_test_support.h"

#include <cstring>

#include "platform/pixconv/pixconv.h"
#include "tests/uncompressed/codec_harness.h"

namespace jpegtest {

Handle::Handle(uint8_t compress, uint32_t fourcc, uint32_t flags) : c(kqcodecOpen(compress, fourcc, flags, MV_SELECT_ANY)) {}
Handle::~Handle() {
  if (c) kqcodecClose(c);
}

void Handle::Size(int w, int h) {
  // The record is read first so that the fields not set here go back as they were. The size
  // travels by pointer and the call may change it, so it is set again before the write.
  QLXVIDEO r{};
  uint32_t size = sizeof r;
  codecGetPrivateData(c, &r, &size);
  r.width = w;
  r.height = h;
  r.flags |= 0x01000000u;
  size = sizeof r;
  codecSetPrivateData(c, &r, &size);
}

std::vector<uint8_t> HostBgra(int w, int h, uint32_t seed) { return unctest::NaturalBgra(w, h, seed); }

std::vector<uint8_t> HostUyvy(const std::vector<uint8_t>& bgra, int w, int h) {
  const int row = static_cast<int>(PixconvRowBytes422_8(w));
  std::vector<uint8_t> out(static_cast<size_t>(row) * h);
  cycbcr_RGB32_to_uyvy(out.data(), bgra.data(), w, h, row, w * 4, GetMatrixBySize(w, h, kMatrixBySizeUhdIs2020) & ~1u, 0);
  return out;
}

std::vector<uint8_t> LumaOf(const std::vector<uint8_t>& uyvy, int w, int h) {
  const size_t row = static_cast<size_t>(PixconvRowBytes422_8(w));
  std::vector<uint8_t> y(static_cast<size_t>(w) * h);
  // Luma sits at the odd bytes of a row: pixel 3 is byte 7, the second Y of the second pair.
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) y[size_t(r) * w + x] = uyvy[r * row + 2 * x + 1];
  return y;
}

size_t HostBytes(uint32_t space, int w, int h) {
  return space == kRgb ? size_t(w) * h * 4 : size_t(PixconvRowBytes422_8(w)) * h;
}

uint32_t Run(MvCodec* codec, const std::vector<uint8_t>& in, std::vector<uint8_t>* out, size_t capacity) {
  unctest::Frame src(in);
  unctest::Frame dst(capacity);
  const uint32_t r = codecConvert(codec, &src, &dst);
  *out = r == 0 ? dst.data() : std::vector<uint8_t>{};
  return r;
}

uint32_t Compress(uint32_t fourcc, uint32_t space, int w, int h, const std::vector<uint8_t>& host,
                  std::vector<uint8_t>* out, uint32_t flags) {
  Handle enc(1, fourcc, flags);
  if (!enc) return MV_FAIL;
  enc.Size(w, h);
  codecSetColorSpace(enc.c, space);
  return Run(enc.c, host, out, size_t(w) * h * 4 + 65536);
}

uint32_t Decompress(uint32_t fourcc, uint32_t space, int w, int h, const std::vector<uint8_t>& coded,
                    std::vector<uint8_t>* out, uint32_t flags) {
  Handle dec(0, fourcc, flags);
  if (!dec) return MV_FAIL;
  codecSetItem(dec.c, MV_ITEM_WIDTH, w);
  codecSetItem(dec.c, MV_ITEM_HEIGHT, h);
  codecSetColorSpace(dec.c, space);
  return Run(dec.c, coded, out, HostBytes(space, w, h));
}

int CountImages(const std::vector<uint8_t>& f) {
  int n = 0;
  // Writing the bound as i + 2 < size keeps frames under three bytes from wrapping the unsigned
  // size. Inside JPEG entropy-coded data an FF byte is followed by a stuffed 00 or a restart
  // marker, so coded pixels do not add to the count.
  for (size_t i = 0; i + 2 < f.size(); ++i)
    if (f[i] == 0xFF && f[i + 1] == 0xD8 && f[i + 2] == 0xFF) ++n;
  return n;
}

}  // namespace jpegtest
