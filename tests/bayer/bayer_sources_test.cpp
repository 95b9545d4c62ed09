// The Bayer codec's other sources: dual-link HD-SDI frames built here from a known 12-bit mosaic, the 10-
// and 12-bit HD-SDI repackers, the V-Log pair, the preview path, the encode direction, and ARRI files
// developed through the ARRI layer against LibRaw's own development with the layer's parameters.
#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <memory>

#include "colour/bayer/hdsdi.h"
#include "mirovane/bayer.h"
#include "platform/arri/arri_sdk.h"
#include "platform/ipp/cfa_to_rgb.h"
#include "tests/bayer/codec_support.h"

namespace {

using namespace bayertest;

// A 10-bit code carrying 9 bits of payload, inside the legal range (bit 9 the inverse of bit 8).
uint32_t Carry(uint32_t payload) { return payload | ((~payload >> 8 & 1) << 9); }

// Dual-link frame of `lines` lines from a 2880 x (2 x lines) 12-bit mosaic, link pictures at the offsets
// the codec reads for a frame of this length.
std::vector<uint8_t> DualLink(const std::vector<uint16_t>& m, uint32_t lines, uint32_t length) {
  std::vector<uint8_t> f(length, 0);
  for (uint32_t i = 0; i < 4096; ++i) f[i] = uint8_t(i * 7);  // a header block
  uint32_t first, second;
  HdsdiLinkOffsets(length, &first, &second);
  for (uint32_t y = 0; y < lines; ++y)
    for (int link = 0; link < 2; ++link) {
      const uint16_t* row = m.data() + size_t(2 * y + link) * 2880;
      uint8_t* out = f.data() + (link ? second : first) + size_t(y) * 5120;
      for (uint32_t g = 0; g < 320; ++g) {
        uint32_t v[12];
        for (int t = 0; t < 3; ++t) {
          const uint16_t* s = row + g * 9 + t * 3;
          v[4 * t] = s[0] >> 3;
          v[4 * t + 1] = (s[0] & 7) << 6 | s[1] >> 6;
          v[4 * t + 2] = (s[1] & 63) << 3 | s[2] >> 9;
          v[4 * t + 3] = s[2] & 511;
        }
        for (int k = 0; k < 4; ++k)
          Put32(out + g * 16 + 4 * k, Carry(v[3 * k]) | Carry(v[3 * k + 1]) << 10 | Carry(v[3 * k + 2]) << 20);
      }
    }
  return f;
}

TEST(BayerHdsdi, DualLinkToPackedSixteenBitAndRgba) {
  ConfigScope config;
  for (uint32_t lines : {1080u, 810u}) {
    SCOPED_TRACE(lines);
    const uint32_t rows = 2 * lines;
    const std::vector<uint16_t> mosaic = Mosaic(2880, rows, 2, 12, lines);
    const uint32_t length = 0xADC000u;
    std::vector<uint8_t> frame = DualLink(mosaic, lines, length);
    // Packed 12 bits, with and without the header block.
    for (bool header : {false, true}) {
      Codec c(0, F("RGGB"));
      c.Size(2880, int(rows), 12);
      ASSERT_EQ(0u, codecSetColorSpace(c.get(), F("AB12")));
      Frame src(frame), out(9331200 + 4096);
      src.frame.flags = (lines == 810 ? 7u << 4 : 0u) | (header ? 1u << 20 : 0u);
      ASSERT_EQ(0u, c.Convert(src, out));
      EXPECT_EQ(out.frame.data_length, (lines == 1080 ? 9331200u : 6998400u) + (header ? 4096 : 0));
      EXPECT_EQ(bool(out.frame.flags & (1u << 21)), header);
      if (header) {
        EXPECT_EQ(0, std::memcmp(out.bytes.data(), frame.data(), 4096));
      }
      std::vector<uint16_t> back(mosaic.size());
      Bayer12In16Unshifted(back.data(), out.bytes.data() + (header ? 4096 : 0), 2880, rows);
      EXPECT_EQ(back, mosaic);
      // A frame one byte short of its second link's last line is refused.
      Frame cut(std::vector<uint8_t>(frame.begin(), frame.begin() + 0x596000 + lines * 5120 - 1)), o2(9331200 + 4096);
      EXPECT_EQ(0xFFFFFFFFu, c.Convert(cut, o2));
    }
    // 16 bits and the RGBA path from the same mosaic.
    Codec c16(0, F("AH12"));
    c16.Size(2880, int(rows), 12);
    ASSERT_EQ(0u, codecSetColorSpace(c16.get(), F("AB16")));
    Frame src(frame), out(2880 * rows * 4);
    if (lines == 810) src.frame.flags = 7u << 4;
    ASSERT_EQ(0u, c16.Convert(src, out));
    ASSERT_EQ(out.frame.data_length, 2880 * rows * 2);
    EXPECT_EQ(0, std::memcmp(out.bytes.data(), mosaic.data(), mosaic.size() * 2));
    Codec rgba(0, F("AH12"));
    rgba.Size(2880, int(rows), 12);
    Frame out4(2880 * rows * 4);
    ASSERT_EQ(0u, rgba.Convert(src, out4));
    ASSERT_EQ(out4.frame.data_length, 2880 * rows * 4);
    std::vector<uint16_t> rgb(mosaic.size() * 3);
    mvCfaToRgb16u(mosaic.data(), 2880 * 2, rgb.data(), 2880 * 6, 2880, int(rows), 2);
    for (size_t i = 0; i < mosaic.size(); i += 997)
      ASSERT_NEAR(out4.bytes[4 * i + 1], ((rgb[3 * i + 1] << 4 & 0xFFFF) >> 8), 1) << i;  // rounded to 8 bits
  }
}

TEST(BayerHdsdi, TenAndTwelveBitRepackers) {
  ConfigScope config;
  // WH12: 1080 lines of 5504 bytes; 16 or 12 bits out.
  std::vector<uint8_t> wh12(1080 * 5504);
  mvtest::Rng rng(3);
  for (auto& b : wh12) b = uint8_t(rng.Next());
  for (uint32_t bits : {16u, 12u}) {
    Codec c(0, F("WH12"));
    c.Size(4096, 768, int(bits));
    ASSERT_EQ(0u, codecSetColorSpace(c.get(), F("RGGB")));
    Frame src(wh12), out(0x600000);
    ASSERT_EQ(0u, c.Convert(src, out));
    EXPECT_EQ(out.frame.data_length, bits == 16 ? 0x600000u : 0x480000u);
    // The first group from the first eight 9-bit values.
    uint32_t a[8];
    for (int k = 0; k < 8; ++k) {
      uint32_t w;
      std::memcpy(&w, &wh12[(k / 3) * 4], 4);
      a[k] = w >> (10 * (k % 3)) & 0x1FF;
    }
    const uint32_t o0 = (a[0] & 63) << 6 | a[3] >> 3, o1 = a[1] << 3 | a[0] >> 6;
    if (bits == 16) {
      EXPECT_EQ(out.bytes[0] | out.bytes[1] << 8, int(o0));
      EXPECT_EQ(out.bytes[2] | out.bytes[3] << 8, int(o1));
    } else {
      EXPECT_EQ(out.bytes[0], uint8_t(o1 >> 4));
      EXPECT_EQ(out.bytes[2], uint8_t(o0 & 255));
    }
    Frame cut(std::vector<uint8_t>(wh12.begin(), wh12.end() - 200)), o2(0x600000);
    EXPECT_EQ(0xFFFFFFFFu, c.Convert(cut, o2));
  }
  // WH10: each v210 line two mosaic rows, codes through the curve.
  const uint32_t W = 96, H = 4, R = 96 / 48 * 128;
  std::vector<uint8_t> wh10(R * H / 2 + R, 0);
  const uint32_t codes[6] = {100, 200, 300, 400, 500, 600};
  for (uint32_t r = 0; r < H; ++r)
    for (uint32_t g = 0; g < W / 6; ++g) {
      Put32(&wh10[r * R / 2 + g * 8], codes[0] | codes[1] << 10 | codes[2] << 20);
      Put32(&wh10[r * R / 2 + g * 8 + 4], codes[3] | codes[4] << 10 | codes[5] << 20);
    }
  auto curve = [](uint32_t v) { return v <= 256 ? v : v * v / 256; };
  for (uint32_t cs : {F("rggb"), F("RGGB")}) {
    Codec c(0, F("WH10"));
    c.Size(int(W), int(H), 16);
    ASSERT_EQ(0u, codecSetColorSpace(c.get(), cs));
    Frame src(wh10), out(W * H * 2);
    ASSERT_EQ(0u, c.Convert(src, out));
    EXPECT_EQ(out.frame.data_length, W * H * 2);
    const uint32_t first = curve(codes[1]) << 4;  // order v1, v0, ...
    const uint32_t got = cs == F("rggb") ? out.bytes[0] | out.bytes[1] << 8 : out.bytes[0] << 8 | out.bytes[1];
    EXPECT_EQ(got, first);
  }
  EXPECT_NEAR(LinearToVLog(0.005), 0.153, 1e-9);
  EXPECT_EQ(VLogToLinear(0.06), 0.0);
}

TEST(BayerHdsdi, PreviewAndEncodeDirection) {
  ConfigScope config;
  const uint32_t w = 32, h = 16;
  // Encode: B, G, R, A to 12-bit samples of the pattern; a black frame for the HD-SDI colour spaces.
  Codec enc(1, F("RGGB"));
  enc.Size(int(w), int(h), 12);
  std::vector<uint8_t> bgra(w * h * 4);
  for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = uint8_t(i * 13);
  Frame src(bgra), out(w * h * 3 / 2);
  ASSERT_EQ(0u, enc.Convert(src, out));
  EXPECT_EQ(out.frame.data_length, w * h * 3 / 2);
  std::vector<uint16_t> back(w * h);
  BayerBE12In16(back.data(), reinterpret_cast<const uint32_t*>(out.bytes.data()), w, h);
  EXPECT_EQ(back[0] >> 4, bgra[2]);          // red at (0, 0)
  EXPECT_EQ(back[1] >> 4, bgra[4 + 1]);      // green at (0, 1)
  EXPECT_EQ(back[w + 1] >> 4, bgra[(w + 1) * 4]);  // blue at (1, 1)
  ASSERT_EQ(0u, codecSetColorSpace(enc.get(), F("AH12")));
  Frame small(0xA8C000 - 1, 0xEE), big(0xA8C000, 0xEE);
  EXPECT_EQ(0xFFFFFFFFu, enc.Convert(src, small));
  EXPECT_EQ(small.bytes[0], 0xEE);
  ASSERT_EQ(0u, enc.Convert(src, big));
  EXPECT_EQ(big.frame.data_length, 0xA8C000u);
}

TEST(BayerHdsdi, PreviewDevelopsEightBitMosaics) {
  ConfigScope config;
  const uint32_t w = 40, h = 24;
  CCodec* codec = nullptr;
  ASSERT_EQ(0u, BayerRegister(0, 0, nullptr, nullptr, nullptr, nullptr, &codec, F("grbg"), 0));
  std::unique_ptr<CCodec> owner(codec);
  auto* c = static_cast<CBayerCodec*>(codec);
  c->SetItem(MV_ITEM_WIDTH, w);
  c->SetItem(MV_ITEM_HEIGHT, h);
  const std::vector<uint8_t> mosaic = Pack8(Mosaic(w, h, 3, 8, 4));
  Frame src(mosaic), out(w * h * 4);
  LogCapture log;
  ASSERT_EQ(0, BayerPreview8(c, &src.frame, &out.frame));
  EXPECT_EQ(out.frame.data_length, w * h * 4);
  EXPECT_TRUE(log.Has("\nShuffle=") && log.Has("CFAToRGB=") && log.Has("48->32=")) << log.text();
  std::vector<uint8_t> rgb(w * h * 3);
  mvCfaToRgb8u(mosaic.data(), int(w), rgb.data(), int(w * 3), int(w), int(h), 3);
  for (size_t i = 0; i < size_t(w) * h; ++i)
    ASSERT_TRUE(out.bytes[4 * i] == rgb[3 * i + 2] && out.bytes[4 * i + 1] == rgb[3 * i + 1] &&
                out.bytes[4 * i + 2] == rgb[3 * i] && out.bytes[4 * i + 3] == 255)
        << i;
  Frame cut(std::vector<uint8_t>(mosaic.begin(), mosaic.end() - 1));
  EXPECT_NE(0, BayerPreview8(c, &cut.frame, &out.frame));
}

// An ARRI file: the 4096-byte header as private data, the image as the source.
std::vector<uint8_t> ArriHeader(uint32_t w, uint32_t h, uint32_t flip) {
  std::vector<uint8_t> header(4096, 0);
  std::memcpy(header.data(), "ARRI", 4);
  Put32(&header[arri::kWidthOffset], w);
  Put32(&header[arri::kHeightOffset], h);
  Put32(&header[arri::kFlipOffset], flip);
  return header;
}

TEST(BayerArri, DevelopsLikeLibRawAndMirrors) {
  ConfigScope config;
  constexpr uint32_t w = 2880, h = 1620;
  const std::vector<uint8_t> image = Pack12Unshifted(Mosaic(w, h, 3, 12, 77));
  // LibRaw's own development of the same file with the layer's parameters.
  std::vector<uint8_t> file = ArriHeader(w, h, 0);
  file.insert(file.end(), image.begin(), image.end());
  auto raw = std::make_unique<LibRaw>(0);
  arri::LibRawParameters(&raw->imgdata.params);
  ASSERT_EQ(raw->open_buffer(file.data(), file.size()), LIBRAW_SUCCESS);
  ASSERT_EQ(raw->unpack(), LIBRAW_SUCCESS);
  ASSERT_EQ(raw->dcraw_process(), LIBRAW_SUCCESS);
  int status = 0;
  libraw_processed_image_t* ref = raw->dcraw_make_mem_image(&status);
  ASSERT_NE(ref, nullptr);
  const auto* rgb = reinterpret_cast<const uint16_t*>(ref->data);
  for (uint32_t flip : {0u, 1u, 12u}) {
    SCOPED_TRACE(flip);
    Codec c(0, F("AB12"));
    c.Size(int(w), int(h), 12);
    std::vector<uint8_t> header = ArriHeader(w, h, flip);
    uint32_t size = uint32_t(header.size());
    ASSERT_EQ(0u, codecSetPrivateData(c.get(), header.data(), &size));
    Frame src(image), out(w * h * 4);
    ASSERT_EQ(0u, c.Convert(src, out));
    ASSERT_EQ(out.frame.data_length, w * h * 4);
    int worst = 0;
    for (uint32_t y = 0; y < h; y += 7)
      for (uint32_t x = 0; x < w; x += 5) {
        const uint32_t sx = (flip == 1 || flip == 12) ? w - 1 - x : x, sy = (flip == 2 || flip == 12) ? h - 1 - y : y;
        const uint16_t* p = rgb + (size_t(sy) * w + sx) * 3;
        const uint8_t* q = &out.bytes[(size_t(y) * w + x) * 4];
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(q[2 - k]) - int(p[k] >> 8)));
      }
    EXPECT_LE(worst, 1);
  }
  LibRaw::dcraw_clear_mem(ref);
  // A header copy under 4096 bytes is refused; an injected failure logs its text and fails the frame.
  Codec c(0, F("AB12"));
  c.Size(int(w), int(h), 12);
  std::vector<uint8_t> header = ArriHeader(w, h, 0);
  header.resize(2000);
  uint32_t size = uint32_t(header.size());
  ASSERT_EQ(0u, codecSetPrivateData(c.get(), header.data(), &size));
  Frame src(image), out(w * h * 4, 0xEE);
  EXPECT_EQ(0xFFFFFFFFu, c.Convert(src, out));
  header = ArriHeader(w, h, 0);
  size = uint32_t(header.size());
  ASSERT_EQ(0u, codecSetPrivateData(c.get(), header.data(), &size));
  for (int step = 2; step <= 10; ++step) {
    LogCapture log;
    arri::FailStepForTest(step, "injected ARRI failure");
    EXPECT_EQ(0xFFFFFFFFu, c.Convert(src, out)) << step;
    EXPECT_TRUE(log.Has("injected ARRI failure")) << step;
  }
  arri::FailStepForTest(0, nullptr);
  Frame cut(std::vector<uint8_t>(image.begin(), image.end() - 1));
  EXPECT_EQ(0xFFFFFFFFu, c.Convert(cut, out));
}

}  // namespace
