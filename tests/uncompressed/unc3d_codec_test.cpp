// CUnc3DCodec through the exported interface: the format step, the depth rules, two identical views on
// compress, composition on decompress, the Bayer route failing cleanly, and the size checks.
#include <cstring>

#include "platform/config_store.h"
#include "tests/support/test_support.h"
#include "tests/uncompressed/codec_harness.h"

namespace {

using unctest::Codec;
using unctest::Frame;

constexpr uint32_t k3d08 = 0x33643038, k3d10 = 0x33643130, k3d30 = 0x33643330, k3d32 = 0x33643332;
constexpr uint32_t k3dRG = 0x33645247;

TEST(StereoCodec, RegistrationListsFourEntries) {
  char name[MV_CODEC_NAME_MAX], description[MV_CODEC_DESCRIPTION_MAX];
  uint32_t caps = 0, caps2 = 0;
  // Registrations above the RGB codec list their entries first: indexes count from its entry.
  uint32_t base = 0;
  for (; base < 256; ++base) {
    const uint32_t f = codecInfo(MV_SELECT_ANY, base, name, description, &caps, &caps2);
    if (f == 0u || f == 0xFFFFFFFFu) break;
  }
  const uint32_t first = base + 8;  // after the RGB codec's entry and the Y'CbCr codec's seven
  const uint32_t want[] = {k3d08, k3d10, k3d32, k3d30};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(want[i], codecInfo(MV_SELECT_ANY, first + i, name, description, &caps, &caps2));
  EXPECT_STREQ(name, "3D 10 Bit RGB (DPX)");
  EXPECT_EQ(0x706E6720u, codecInfo(MV_SELECT_ANY, first + 4, name, description, &caps, &caps2));  // PNG next
  EXPECT_FALSE(Codec(0, 0x33643939));
}

// Compressed frames hold two views of the format's line pitch: 3456 bytes at 1280 for v210, 5120 at 1920.
TEST(StereoCodec, CompressWritesTwoIdenticalViews) {
  struct Case {
    uint32_t fourcc;
    int w, h;
    size_t pitch;
  };
  const Case cases[] = {{k3d08, 720, 486, 1440}, {k3d08, 721, 4, 1444}, {k3d10, 1280, 4, 3456}, {k3d10, 1920, 4, 5120}, {k3d32, 64, 8, 256},
                        {k3d30, 64, 8, 256}};
  for (const Case& k : cases) {
    Codec c(1, k.fourcc);
    ASSERT_TRUE(c);
    c.Size(k.w, k.h);
    const auto bgra = unctest::NaturalBgra(k.w, k.h);
    Frame src(bgra), dst(2 * k.pitch * k.h);
    ASSERT_EQ(0u, c.Convert(&src, &dst)) << std::hex << k.fourcc << std::dec << " " << k.w;
    ASSERT_EQ(dst.length(), 2 * k.pitch * k.h);
    EXPECT_EQ(0, std::memcmp(dst.bytes.data(), dst.bytes.data() + k.pitch * k.h, k.pitch * k.h));
    Frame small(2 * k.pitch * k.h - 1, 0xEE);
    EXPECT_EQ(0xFFFFFFFFu, c.Convert(&src, &small));
    for (uint8_t b : small.bytes) ASSERT_EQ(b, 0xEE);
  }
}

TEST(StereoCodec, DepthRules) {
  struct Case {
    uint32_t fourcc;
    int64_t start, request, expect;
    uint32_t follows;  // the compressed FOURCC the depth selects
  };
  const Case cases[] = {{k3d08, 8, 16, 8, k3d08},   {k3d10, 10, 16, 10, k3d10}, {k3d10, 10, 20, 30, k3d30},
                        {k3d10, 10, 6, 32, k3d32},  {k3d32, 32, 12, 10, k3d10}, {k3d08, 8, 40, 8, k3d08},
                        {k3d08, 8, 31, 32, k3d32},  {k3d32, 32, 31, 30, k3d30}};
  for (const Case& k : cases) {
    Codec c(1, k.fourcc);
    c.Set(MV_ITEM_BIT_DEPTH, k.start);
    EXPECT_EQ(c.Set(MV_ITEM_BIT_DEPTH, k.request), static_cast<uint32_t>(k.expect)) << k.start << " -> " << k.request;
    // The FOURCC followed the depth: the compressed size tells the format.
    c.Size(48, 2);
    Frame src(std::vector<uint8_t>(48 * 2 * 4, 0x80)), dst(48 * 2 * 8);
    ASSERT_EQ(0u, c.Convert(&src, &dst));
    const size_t pitch = k.follows == k3d08 ? 96 : k.follows == k3d10 ? 128 : 192;
    EXPECT_EQ(dst.length(), 2 * pitch * 2) << k.start << " -> " << k.request;
  }
  Codec c(0, k3d08);
  EXPECT_EQ(c.Set(5, 1), 0xFFFFFFFFu);
  EXPECT_EQ(c.Set(30, 1), 0xFFFFFFFFu);
  EXPECT_EQ(c.Get(MV_ITEM_AUDIO_RATE), 0xFFFFFFFFu);
  EXPECT_EQ(c.Set(29, 3), 3u);
  EXPECT_EQ(c.Get(29), 3u);
  EXPECT_EQ(c.Get(30), ~uint64_t{0});
}

// Decoding composes the two views: mode 0 shows the left view, the wipe shows each side's own pixels.
TEST(StereoCodec, DecodeComposesViews) {
  const int w = 64, h = 16;
  for (uint32_t f : {k3d08, k3d10, k3d32, k3d30}) {
    // A stored frame whose left view is one picture and whose right view is another.
    const auto left = unctest::NaturalBgra(w, h, 1), right = unctest::NaturalBgra(w, h, 2);
    Codec enc_l(1, f), enc_r(1, f);
    enc_l.Size(w, h);
    enc_r.Size(w, h);
    Frame l(left), r(right), sl(w * h * 16), sr(w * h * 16);
    ASSERT_EQ(0u, enc_l.Convert(&l, &sl));
    ASSERT_EQ(0u, enc_r.Convert(&r, &sr));
    std::vector<uint8_t> stored(sl.bytes.begin(), sl.bytes.begin() + sl.length() / 2);
    stored.insert(stored.end(), sr.bytes.begin() + sr.length() / 2, sr.bytes.begin() + sr.length());
    Codec dec(0, f);
    dec.Size(w, h);
    Frame src(stored), dst(w * h * 4);
    ASSERT_EQ(0u, dec.Convert(&src, &dst)) << std::hex << f;
    ASSERT_EQ(dst.length(), static_cast<uint32_t>(w * h * 4));
    const double left_psnr = mvtest::Psnr(dst.bytes.data(), left.data(), left.size());
    EXPECT_GT(left_psnr, 30.0) << std::hex << f;
    // Wipe at x = 32: the right half from the right view.
    dec.Set(29, 4);
    dec.Set(26, 32);
    dec.Set(23, 0);
    Frame wiped(w * h * 4);
    ASSERT_EQ(0u, dec.Convert(&src, &wiped));
    std::vector<uint8_t> got_right, want_right;
    for (int y = 0; y < h; ++y) {
      got_right.insert(got_right.end(), wiped.bytes.begin() + (y * w + 32) * 4, wiped.bytes.begin() + (y * w + w) * 4);
      want_right.insert(want_right.end(), right.begin() + (y * w + 32) * 4, right.begin() + (y * w + w) * 4);
    }
    EXPECT_GT(mvtest::Psnr(got_right.data(), want_right.data(), got_right.size()), 30.0) << std::hex << f;
    // Too short a source, or too small a destination, is refused.
    Frame short_src(std::vector<uint8_t>(stored.begin(), stored.begin() + stored.size() / 2)), out(w * h * 4);
    EXPECT_EQ(0xFFFFFFFFu, dec.Convert(&short_src, &out)) << std::hex << f;
    Frame small(w * h * 4 - 1, 0xEE);
    EXPECT_EQ(0xFFFFFFFFu, dec.Convert(&src, &small)) << std::hex << f;
    for (uint8_t b : small.bytes) ASSERT_EQ(b, 0xEE);
  }
}

// Bayer views (two 16-bit big-endian mosaics) are developed by the Bayer codec: mode 0 shows the left
// view as that codec develops it alone, the wipe the right view's right half; the source is unchanged.
// Encoding Bayer views stays refused.
TEST(StereoCodec, BayerViewsAreDevelopedByTheBayerCodec) {
  mvtest::ScratchDir dir;
  kqCFGClose(0xFFFFFFFFu, 1);
  setenv("MIROVANE_CONFIG", dir.file("config.ini").c_str(), 1);
  uint32_t off = 0;
  kqCFGValueDword(0xFFFFFFFFu, "QLX\\Config", "UseOpenCL", &off, 1);
  const int w = 64, h = 16;
  const struct {
    uint32_t stereo, bayer;
  } kinds[] = {{k3dRG, 0x42474752}, {0x33644247, 0x52474742}, {0x33644742, 0x47524247}, {0x33644752, 0x47425247}};
  for (const auto& k : kinds) {
    // Two views: natural pictures' green channel as 16-bit big-endian samples.
    std::vector<uint8_t> views[2];
    for (int v = 0; v < 2; ++v) {
      const auto picture = mvtest::NaturalPictureRgb16(w, h, 10 + v);
      for (int i = 0; i < w * h; ++i) {
        const uint16_t s = picture[3 * i + (i % 2)];
        views[v].push_back(uint8_t(s >> 8));
        views[v].push_back(uint8_t(s));
      }
    }
    std::vector<uint8_t> developed[2];
    for (int v = 0; v < 2; ++v) {
      Codec b(0, k.bayer);
      ASSERT_TRUE(b);
      b.Size(w, h);
      b.Set(MV_ITEM_BIT_DEPTH, 32);
      Frame in(views[v]), out(w * h * 4);
      ASSERT_EQ(0u, b.Convert(&in, &out));
      developed[v] = out.bytes;
    }
    std::vector<uint8_t> stored = views[0];
    stored.insert(stored.end(), views[1].begin(), views[1].end());
    Codec dec(0, k.stereo);
    ASSERT_TRUE(dec);
    dec.Size(w, h);
    Frame src(stored), dst(w * h * 4, 0xEE);
    ASSERT_EQ(0u, dec.Convert(&src, &dst)) << std::hex << k.stereo;
    EXPECT_EQ(dst.length(), uint32_t(w * h * 4));
    EXPECT_EQ(src.bytes, stored);
    for (int i = 0; i < w * h; ++i)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(dst.bytes[4 * i + c], developed[0][4 * i + c]) << std::hex << k.stereo << " " << i;
    dec.Set(29, 4);
    dec.Set(26, 32);
    dec.Set(23, 0);
    Frame wiped(w * h * 4);
    ASSERT_EQ(0u, dec.Convert(&src, &wiped));
    for (int y = 0; y < h; ++y)
      for (int x = 32; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(wiped.bytes[4 * (y * w + x) + c], developed[1][4 * (y * w + x) + c]) << x << "," << y;
    // A view of the wrong size is refused.
    Frame short_src(std::vector<uint8_t>(stored.begin(), stored.end() - 2)), out(w * h * 4);
    EXPECT_EQ(0xFFFFFFFFu, dec.Convert(&short_src, &out));
  }
  Codec enc(1, k3dRG);
  enc.Size(w, h);
  Frame src(std::vector<uint8_t>(w * h * 4, 1)), dst(w * h * 8, 0xEE);
  unctest::LogCapture log;
  EXPECT_EQ(0xFFFFFFFFu, enc.Convert(&src, &dst));
  EXPECT_TRUE(log.Has("ERROR(codecUnc3D)"));
  kqCFGClose(0xFFFFFFFFu, 1);
  unsetenv("MIROVANE_CONFIG");
}

TEST(StereoCodec, PrivateData) {
  Codec c(1, k3d10);
  QLXVIDEO r{};
  r.header_size = 40;
  r.width = 1280;
  r.height = 720;
  r.bit_count = 8;
  uint32_t size = sizeof r;
  ASSERT_EQ(0u, codecSetPrivateData(c.get(), &r, &size));
  EXPECT_EQ(c.Get(MV_ITEM_WIDTH), 1280u);
  EXPECT_EQ(c.Get(MV_ITEM_BIT_DEPTH), 8u);  // and the FOURCC followed: 8-bit views
  QLXVIDEO out{};
  ASSERT_EQ(0u, codecGetPrivateData(c.get(), &out, &size));
  EXPECT_EQ(out.width, 1280);
  EXPECT_EQ(out.bit_count, 8);
  EXPECT_EQ(out.fourcc, k3d08);
  EXPECT_EQ(out.line_pitch, 1280u);
}

}  // namespace
