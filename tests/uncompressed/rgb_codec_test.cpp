// CRgbCodec through the exported interface: item steppers, bitmap decoding and its flips, the wide and
// packed 12-bit formats, half floats, RLE frames, greyscale, and the size checks on every path.
#include <cmath>
#include <cstring>

#include "tests/uncompressed/codec_harness.h"

namespace {

using unctest::Codec;
using unctest::Frame;
using unctest::HeapFrame;
using unctest::Mem;

constexpr uint32_t kRG64 = 0x52473634, kBG64 = 0x42473634, kRG48 = 0x52473438, kBG48 = 0x42473438;
constexpr uint32_t kR12B = 0x52313242, kR12L = 0x5231324C, kFl16 = 0x666c3136;
constexpr uint32_t kB16g = 0x62313667, kG61b = 0x67363162;

// The embedded record set through private data: size, bit count, compression and masks.
void SetRecord(Codec& c, int w, int h, int bits, uint32_t header_size = 40, const uint32_t* masks = nullptr,
               const uint8_t* palette = nullptr) {
  QLXVIDEO r{};
  r.header_size = header_size;
  r.width = w;
  r.height = h;
  r.planes = 1;
  r.bit_count = static_cast<uint16_t>(bits);
  if (masks) std::memcpy(r.config, masks, 16);
  if (palette) std::memcpy(r.config, palette, 1024);
  uint32_t size = sizeof r;
  ASSERT_EQ(0u, codecSetPrivateData(c.get(), &r, &size));
}

TEST(RgbCodec, DepthAndAudioSteppers) {
  struct Case {
    uint32_t item;
    int64_t start, request, expect;
  };
  const Case cases[] = {
      {MV_ITEM_BIT_DEPTH, 32, 20, 16}, {MV_ITEM_BIT_DEPTH, 24, 40, 32}, {MV_ITEM_BIT_DEPTH, 16, 8, 16},
      {MV_ITEM_BIT_DEPTH, 32, 32, 32}, {MV_ITEM_BIT_DEPTH, 16, 24, 24}, {MV_ITEM_BIT_DEPTH, 32, 64, 32},
      {MV_ITEM_AUDIO_RATE, 48000, 30000, 22050}, {MV_ITEM_AUDIO_RATE, 48000, 50000, 48000},
      {MV_ITEM_AUDIO_RATE, 48000, 1000, 48000}, {MV_ITEM_AUDIO_RATE, 8000, 44000, 44100},
      {MV_ITEM_AUDIO_BITS, 16, 12, 8}, {MV_ITEM_AUDIO_BITS, 8, 9, 16},
  };
  for (const Case& k : cases) {
    Codec c(1, 0);
    ASSERT_TRUE(c);
    c.Set(k.item, k.start);
    EXPECT_EQ(c.Get(k.item), static_cast<uint64_t>(k.start)) << "start " << k.start;
    EXPECT_EQ(c.Set(k.item, k.request), static_cast<uint32_t>(k.expect)) << k.item << ": " << k.start << " -> " << k.request;
    EXPECT_EQ(c.Get(k.item), static_cast<uint64_t>(k.expect));
  }
  Codec d(0, 0);  // decompressing: the depth is taken as asked
  EXPECT_EQ(d.Set(MV_ITEM_BIT_DEPTH, 20), 20u);
  EXPECT_EQ(d.Set(99, 1), 0xFFFFFFFFu);
  EXPECT_EQ(d.Get(99), ~uint64_t{0});
}

TEST(RgbCodec, RegistrationAndColourSpaces) {
  char name[MV_CODEC_NAME_MAX], description[MV_CODEC_DESCRIPTION_MAX];
  uint32_t caps = 0, caps2 = 1;
  // Registrations above the RGB codec list their entries first: indexes count from its entry.
  uint32_t base = 0;
  for (; base < 256; ++base) {
    const uint32_t f = codecInfo(MV_SELECT_ANY, base, name, description, &caps, &caps2);
    if (f == 0u || f == 0xFFFFFFFFu) break;
  }
  EXPECT_EQ(0u, codecInfo(MV_SELECT_ANY, base, name, description, &caps, &caps2));
  EXPECT_STREQ(name, "Generic RGB");
  EXPECT_STREQ(description, "Generic RGB 8-32 Bits");
  EXPECT_EQ(caps, 0x10000023u);
  EXPECT_EQ(caps2, 0u);
  EXPECT_FALSE(Codec(0, Mem("ABCD")));
  Codec c(0, Mem("DIB "));
  ASSERT_TRUE(c);
  for (uint32_t ok : {kRG64, kBG48, kBG64, kRG48, Mem("UYVY"), kFl16}) EXPECT_EQ(c.Space(ok), ok);
  EXPECT_EQ(c.Space(Mem("v210")), 0u);
  EXPECT_EQ(codecGetColorSpace(c.get()), 0u);
}

// 24-bit bitmaps: rows top-down (negative height) come out bottom-up unless the destination says keep.
TEST(RgbCodec, Bitmap24FlipsTopDownRows) {
  const int w = 5, h = 3;
  std::vector<uint8_t> bgr(w * h * 3);
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint8_t>(i * 7 + 1);
  for (bool keep : {false, true}) {
    Codec c(0, Mem("DIB "));
    c.Size(w, h);
    SetRecord(c, w, -h, 24);
    Frame src(bgr), dst(w * h * 4);
    dst.frame.control = keep ? 0x800000u : 0;
    ASSERT_EQ(0u, c.Convert(&src, &dst));
    ASSERT_EQ(dst.length(), static_cast<uint32_t>(w * h * 4));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int sy = keep ? y : h - 1 - y;
        const uint8_t* s = &bgr[(sy * w + x) * 3];
        const uint8_t* d = &dst.bytes[(y * w + x) * 4];
        ASSERT_EQ(d[0], s[0]);
        ASSERT_EQ(d[1], s[1]);
        ASSERT_EQ(d[2], s[2]);
        ASSERT_EQ(d[3], 255);
      }
    EXPECT_EQ(dst.frame.flags & 0x30030000u, 0x10020000u);
  }
}

TEST(RgbCodec, BitmapSizeChecks) {
  const int w = 8, h = 4;
  {
    Codec c(0, Mem("DIB "));
    c.Size(w, h);
    SetRecord(c, w, h, 24);
    Frame src(std::vector<uint8_t>(w * h * 3 - 1)), dst(w * h * 4);
    unctest::LogCapture log;
    EXPECT_EQ(0xFFFFFFFFu, c.Convert(&src, &dst));
    EXPECT_TRUE(log.Has("CRgbCodec ::Convert input is not the right size rgbcodec 680"));
  }
  {  // a 4-bit bitmap passes the size check and has no decoder
    Codec c(0, Mem("DIB "));
    c.Size(w, h);
    SetRecord(c, w, h, 4);
    Frame src(std::vector<uint8_t>(w * h)), dst(w * h * 4);
    EXPECT_EQ(static_cast<uint32_t>(-44), c.Convert(&src, &dst));
  }
  {  // a destination that cannot hold the picture is refused, not overwritten
    Codec c(0, Mem("DIB "));
    c.Size(w, h);
    SetRecord(c, w, h, 32);
    Frame src(std::vector<uint8_t>(w * h * 4, 9)), dst(w * h * 4 - 1, 0xEE);
    unctest::LogCapture log;
    EXPECT_EQ(0xFFFFFFFFu, c.Convert(&src, &dst));
    EXPECT_TRUE(log.Has("Unable to resize video memory rgbcodec 686"));
    for (uint8_t b : dst.bytes) ASSERT_EQ(b, 0xEE);
  }
  {  // a frame-heap destination grows to the picture
    Codec c(0, Mem("DIB "));
    c.Size(w, h);
    SetRecord(c, w, h, 32);
    Frame src(std::vector<uint8_t>(w * h * 4, 9));
    HeapFrame dst(16);
    ASSERT_EQ(0u, c.Convert(&src, dst.frame));
    EXPECT_EQ(dst.frame->data_length, static_cast<uint32_t>(w * h * 4));
    EXPECT_EQ(dst.frame->buffer[w * h * 4 - 1], 9);
  }
}

TEST(RgbCodec, Bitmap8And16AndMasks) {
  const int w = 4, h = 2;
  uint8_t palette[1024];
  for (int i = 0; i < 256; ++i) palette[4 * i] = uint8_t(i), palette[4 * i + 1] = uint8_t(255 - i), palette[4 * i + 2] = 7, palette[4 * i + 3] = 0;
  {
    Codec c(0, 0);
    c.Size(w, h);
    SetRecord(c, w, h, 8, 40, nullptr, palette);
    Frame src(std::vector<uint8_t>{0, 1, 2, 3, 250, 251, 252, 253}), dst(w * h * 4);
    ASSERT_EQ(0u, c.Convert(&src, &dst));
    EXPECT_EQ(dst.bytes[4 * 4 + 0], 250);
    EXPECT_EQ(dst.bytes[4 * 4 + 1], 5);
    EXPECT_EQ(dst.bytes[4 * 4 + 2], 7);
    EXPECT_EQ(dst.bytes[4 * 4 + 3], 255);
  }
  {
    Codec c(0, 0);
    c.Size(w, h);
    SetRecord(c, w, h, 16);
    std::vector<uint8_t> px(w * h * 2, 0);
    px[0] = 0x1F;              // blue 31
    px[2] = 0xE0, px[3] = 0x03;  // green 31
    px[4] = 0x00, px[5] = 0x7C;  // red 31
    Frame src(px), dst(w * h * 4);
    ASSERT_EQ(0u, c.Convert(&src, &dst));
    EXPECT_EQ(dst.bytes[0], 255);
    EXPECT_EQ(dst.bytes[5], 255);
    EXPECT_EQ(dst.bytes[10], 255);
    EXPECT_EQ(dst.bytes[1], 0);
  }
  // 32-bit bit-field orders: each stored pixel holds R=1, G=2, B=3, A=4 at its mask's byte.
  struct Case {
    uint32_t masks[4];
    uint8_t stored[4];
  };
  const Case cases[] = {{{0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {3, 2, 1, 4}},
                        {{0xFF00, 0xFF0000, 0xFF000000, 0xFF}, {4, 1, 2, 3}},
                        {{0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {1, 2, 3, 4}},
                        {{0xFF000000, 0xFF0000, 0xFF00, 0xFF}, {4, 3, 2, 1}}};
  for (const Case& k : cases) {
    Codec c(0, 3);
    c.Size(w, h);
    SetRecord(c, w, h, 32, 56, k.masks);
    std::vector<uint8_t> px;
    for (int i = 0; i < w * h; ++i) px.insert(px.end(), k.stored, k.stored + 4);
    Frame src(px), dst(w * h * 4);
    ASSERT_EQ(0u, c.Convert(&src, &dst));
    EXPECT_EQ(dst.bytes[0], 3) << std::hex << k.masks[0];
    EXPECT_EQ(dst.bytes[1], 2) << std::hex << k.masks[0];
    EXPECT_EQ(dst.bytes[2], 1) << std::hex << k.masks[0];
    EXPECT_EQ(dst.bytes[3], 4) << std::hex << k.masks[0];
  }
}

// 48- and 64-bit frames: the source is checked at its real bytes a pixel, the destination holds 4.
TEST(RgbCodec, WideFormatsRoundTripAndSizes) {
  const int w = 64, h = 9;
  const auto bgra = unctest::NaturalBgra(w, h);
  for (uint32_t f : {kRG64, kBG64, kRG48, kBG48}) {
    const int step = (f == kRG64 || f == kBG64) ? 8 : 6;
    if (f != kBG64) {  // 'BG64' has no writer
      Codec enc(1, f);
      ASSERT_TRUE(enc) << std::hex << f;
      enc.Size(w, h);
      Frame src(bgra), wide(w * h * 8);
      ASSERT_EQ(0u, enc.Convert(&src, &wide)) << std::hex << f;
      ASSERT_EQ(wide.length(), static_cast<uint32_t>(w * h * step));
      Codec dec(0, f);
      dec.Size(w, h);
      Frame back(w * h * 4);
      ASSERT_EQ(0u, dec.Convert(&wide, &back));
      EXPECT_EQ(back.data(), bgra) << std::hex << f;
    }
    Codec dec(0, f);
    dec.Size(w, h);
    Frame short_src(std::vector<uint8_t>(w * h * step - 1)), dst(w * h * 4);
    EXPECT_EQ(0xFFFFFFFFu, dec.Convert(&short_src, &dst)) << "short source " << std::hex << f;
    Frame src(std::vector<uint8_t>(w * h * step)), small(w * h * 4 - 1, 0xEE);
    EXPECT_EQ(0xE810800Bu, dec.Convert(&src, &small)) << "small destination " << std::hex << f;
    for (uint8_t b : small.bytes) ASSERT_EQ(b, 0xEE);
  }
}

// Packed 12-bit RGB in both word orders: 48-bit samples keep their top 12 bits.
TEST(RgbCodec, Packed12BitRoundTrips) {
  const int w = 34, h = 3;
  mvtest::Rng rng(12);
  std::vector<uint8_t> rgb48(w * h * 6);
  for (size_t i = 0; i < rgb48.size(); i += 2) {
    const uint16_t v12 = static_cast<uint16_t>(rng.Below(4096));
    const uint16_t v = static_cast<uint16_t>((v12 << 4) | (v12 >> 8));
    std::memcpy(&rgb48[i], &v, 2);
  }
  for (uint32_t f : {kR12B, kR12L}) {
    Codec enc(1, f);
    enc.Size(w, h);
    Frame src(rgb48), packed(w * h * 6);
    ASSERT_EQ(0u, enc.Convert(&src, &packed));
    ASSERT_EQ(packed.length(), static_cast<uint32_t>((f == kR12L ? (w * 36 + 31) / 32 * 4 : w * 36 / 8) * h));
    Codec dec(0, f);
    dec.Size(w, h);
    EXPECT_EQ(dec.Space(kRG48), kRG48);
    Frame back(w * h * 6);
    ASSERT_EQ(0u, dec.Convert(&packed, &back));
    EXPECT_EQ(back.data(), rgb48) << std::hex << f;
    // To the host: each 12-bit sample rounded to 8 bits, red in byte 2.
    Codec dec32(0, f);
    dec32.Size(w, h);
    Frame host(w * h * 4);
    ASSERT_EQ(0u, dec32.Convert(&packed, &host));
    uint16_t r16;
    std::memcpy(&r16, &rgb48[0], 2);
    EXPECT_EQ(host.bytes[2], ((r16 >> 4) * 255 + 2047) / 4095);
    Frame short_src(std::vector<uint8_t>(packed.length() - 1)), dst(w * h * 4);
    EXPECT_EQ(0xFFFFFFFFu, dec32.Convert(&short_src, &dst));
  }
  Codec bad(0, kR12B);
  bad.Size(w, h);
  bad.Space(kRG64);
  Frame src(std::vector<uint8_t>(w * 36 / 8 * h)), dst(w * h * 8);
  EXPECT_EQ(0xFFFFFFFFu, bad.Convert(&src, &dst));
}

uint16_t Half(float f) {
  // The halves used here are exact: 0, 0.5, 1, 2, and -1.
  if (f == 0) return 0;
  if (f == 0.5f) return 0x3800;
  if (f == 1) return 0x3C00;
  if (f == 2) return 0x4000;
  return 0xBC00;
}

TEST(RgbCodec, HalfFloat) {
  const int w = 2, h = 1;
  std::vector<uint8_t> src_px(w * h * 8);
  const float values[8] = {1, 0.5f, 0, 1, 2, -1, 0.5f, 0};
  for (int i = 0; i < 8; ++i) {
    const uint16_t v = Half(values[i]);
    std::memcpy(&src_px[2 * i], &v, 2);
  }
  Codec c(0, kFl16);
  c.Size(w, h);
  Frame src(src_px);
  {  // a buffer of exactly the picture's size is not taken; one byte more is
    Frame exact(w * h * 4);
    EXPECT_EQ(0xFFFFFFFFu, c.Convert(&src, &exact));
  }
  Frame dst(w * h * 4 + 1);
  ASSERT_EQ(0u, c.Convert(&src, &dst));
  ASSERT_EQ(dst.length(), static_cast<uint32_t>(w * h * 4));
  const int half_code = static_cast<int>(std::pow(0.5, 1 - std::log10(2.2)) * 255);
  EXPECT_EQ(dst.bytes[0], 0);          // blue 0
  EXPECT_EQ(dst.bytes[1], half_code);  // green 0.5 through the curve
  EXPECT_EQ(dst.bytes[2], 255);        // red 1
  EXPECT_EQ(dst.bytes[3], 255);        // alpha 1
  EXPECT_EQ(dst.bytes[4], half_code);  // blue 0.5
  EXPECT_EQ(dst.bytes[5], 0);          // green -1 clamps to 0
  EXPECT_EQ(dst.bytes[6], 255);        // red 2 clamps to 1
  EXPECT_EQ(dst.bytes[7], 0);
  EXPECT_EQ(c.Space(kRG48), kRG48);
  Frame wide(w * h * 6 + 1);
  ASSERT_EQ(0u, c.Convert(&src, &wide));
  uint16_t r;
  std::memcpy(&r, &wide.bytes[0], 2);
  EXPECT_EQ(r, 65535);
  Frame short_src(std::vector<uint8_t>(w * h * 8 - 1));
  EXPECT_EQ(0xFFFFFFFFu, c.Convert(&short_src, &wide));
}

// RLE8 frames code only changes: a delta frame that skips pixels shows the previous frame there.
TEST(RgbCodec, Rle8DeltaKeepsPreviousPicture) {
  const int w = 4, h = 2;
  uint8_t palette[1024] = {};
  for (int i = 0; i < 256; ++i) palette[4 * i + 2] = static_cast<uint8_t>(i);  // red = index
  Codec c(0, Mem("mrle"));
  c.Size(w, h);
  SetRecord(c, w, h, 8, 40, nullptr, palette);
  // Frame 1: both rows filled with 10 (bottom row) and 20 (top row).
  Frame f1(std::vector<uint8_t>{4, 10, 0, 0, 4, 20, 0, 1}), out1(w * h * 4);
  ASSERT_EQ(0u, c.Convert(&f1, &out1));
  EXPECT_EQ(out1.bytes[2], 10);
  EXPECT_EQ(out1.bytes[4 * 4 + 2], 20);
  // Frame 2: skip two pixels (delta 2, 0), then two pixels of 30, end of bitmap.
  Frame f2(std::vector<uint8_t>{0, 2, 2, 0, 2, 30, 0, 1}), out2(w * h * 4, 0);
  ASSERT_EQ(0u, c.Convert(&f2, &out2));
  EXPECT_EQ(out2.bytes[0 * 4 + 2], 10);  // kept from frame 1
  EXPECT_EQ(out2.bytes[1 * 4 + 2], 10);
  EXPECT_EQ(out2.bytes[2 * 4 + 2], 30);
  EXPECT_EQ(out2.bytes[3 * 4 + 2], 30);
  EXPECT_EQ(out2.bytes[5 * 4 + 2], 20);
  // A truncated code is damage: an error, and nothing outside the picture is touched.
  Frame f3(std::vector<uint8_t>{0, 0, 0}), out3(w * h * 4);
  EXPECT_NE(0u, c.Convert(&f3, &out3));
  // Runs past the picture are cut at its edge.
  Frame f4(std::vector<uint8_t>{255, 1, 255, 1, 0, 2, 200, 200, 0, 1}), out4(w * h * 4);
  EXPECT_EQ(0u, c.Convert(&f4, &out4));
}

TEST(RgbCodec, GreyscaleByteOrder) {
  const int w = 2, h = 1;
  std::vector<uint8_t> px = {10, 20, 30, 255, 255, 255, 255, 255};
  for (uint32_t f : {kB16g, kG61b}) {
    Codec c(1, f);
    c.Size(w, h);
    Frame src(px), dst(w * h * 2);
    ASSERT_EQ(0u, c.Convert(&src, &dst));
    ASSERT_EQ(dst.length(), 4u);
    const uint16_t grey = (10 + 20 + 30) * 85;  // 5100 = 0x13EC
    if (f == kB16g) {
      EXPECT_EQ(dst.bytes[0], grey >> 8);
      EXPECT_EQ(dst.bytes[1], grey & 0xFF);
    } else {
      EXPECT_EQ(dst.bytes[0], grey & 0xFF);
      EXPECT_EQ(dst.bytes[1], grey >> 8);
    }
    const uint16_t white = 765 * 85;  // 0xFE01
    EXPECT_EQ(dst.bytes[2], f == kB16g ? white >> 8 : white & 0xFF);
    EXPECT_EQ(dst.bytes[3], f == kB16g ? white & 0xFF : white >> 8);
  }
}

TEST(RgbCodec, CompressBitmapDepths) {
  const int w = 6, h = 2;
  const auto bgra = unctest::NaturalBgra(w, h);
  struct Case {
    int depth;
    uint32_t result, length;
  };
  for (const Case& k : {Case{16, 0, w * h * 2}, Case{24, 0, w * h * 3}, Case{32, 0, w * h * 4}}) {
    Codec c(1, Mem("DIB "));
    c.Size(w, h);
    EXPECT_EQ(c.Set(MV_ITEM_BIT_DEPTH, k.depth), static_cast<uint32_t>(k.depth));
    Frame src(bgra), dst(w * h * 4);
    EXPECT_EQ(k.result, c.Convert(&src, &dst)) << k.depth;
    EXPECT_EQ(dst.length(), k.length) << k.depth;
    EXPECT_EQ(src.data(), bgra) << "the source frame is left as it was";
  }
  // 24-bit output reads back as the same pixels.
  Codec enc(1, Mem("DIB "));
  enc.Size(w, h);
  enc.Set(MV_ITEM_BIT_DEPTH, 24);
  Frame src(bgra), packed(w * h * 4);
  ASSERT_EQ(0u, enc.Convert(&src, &packed));
  Codec dec(0, Mem("DIB "));
  dec.Size(w, h);
  SetRecord(dec, w, h, 24);
  Frame back(w * h * 4);
  ASSERT_EQ(0u, dec.Convert(&packed, &back));
  EXPECT_EQ(back.data(), bgra);
  // A source shorter than the picture is refused.
  Codec c(1, Mem("DIB "));
  c.Size(w, h);
  Frame short_src(std::vector<uint8_t>(w * h * 4 - 1)), dst(w * h * 4);
  EXPECT_EQ(0xFFFFFFFFu, c.Convert(&short_src, &dst));
}

TEST(RgbCodec, PrivateData) {
  Codec c(1, Mem("DIB "));
  c.Size(1920, 1080);
  uint32_t size = 0;
  EXPECT_EQ(0x03000000u, codecGetPrivateData(c.get(), nullptr, &size));
  EXPECT_EQ(size, sizeof(QLXVIDEO));
  EXPECT_EQ(0xFFFFFFFFu, codecGetPrivateData(c.get(), nullptr, nullptr));
  QLXVIDEO r{};
  size = sizeof r - 1;
  EXPECT_EQ(0xFFFFFFFEu, codecGetPrivateData(c.get(), &r, &size));
  size = sizeof r;
  ASSERT_EQ(0u, codecGetPrivateData(c.get(), &r, &size));
  EXPECT_EQ(r.width, 1920);
  EXPECT_EQ(r.height, 1080);
  EXPECT_EQ(r.bit_count, 32);
  EXPECT_EQ(r.line_pitch, 7680u);
  EXPECT_EQ(r.image_size, 7680u * 1080);
  EXPECT_EQ(r.max_frame_size, (1080u + 270u) * 7680u);
  EXPECT_EQ(r.header_size, 40u);
  // A partial update (flag 0x02000000) keeps the height's sign and turns 'raw ' into bit fields whose masks
  // read A, R, G, B bytes: a decoder then writes each pixel's bytes reversed, in the flipped row order the
  // negative height asks for.
  Codec d(0, Mem("DIB "));
  QLXVIDEO in{};
  in.header_size = 40;
  in.width = 64;
  in.height = -32;
  in.bit_count = 32;
  in.fourcc = 3;
  size = sizeof in;
  ASSERT_EQ(0u, codecSetPrivateData(d.get(), &in, &size));
  in.height = 16;
  in.fourcc = 0x72617720;
  in.flags = 0x02000000;
  ASSERT_EQ(0u, codecSetPrivateData(d.get(), &in, &size));
  EXPECT_EQ(d.Get(MV_ITEM_WIDTH), 64u);
  EXPECT_EQ(d.Get(MV_ITEM_HEIGHT), 16u);
  const int w = 64, h = 16;
  std::vector<uint8_t> argb(size_t(w) * h * 4);
  for (size_t i = 0; i < argb.size(); ++i) argb[i] = uint8_t(i * 7 + i / 256);
  Frame src(argb), dst(argb.size());
  ASSERT_EQ(0u, d.Convert(&src, &dst));
  ASSERT_EQ(dst.length(), argb.size());
  size_t wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int b = 0; b < 4; ++b)
        wrong += dst.bytes[(size_t(y) * w + x) * 4 + b] != argb[(size_t(h - 1 - y) * w + x) * 4 + (3 - b)];
  EXPECT_EQ(wrong, 0u) << "bytes reversed (A, R, G, B masks), rows flipped (the sign kept)";
  // Without the partial flag the record is taken as it is: positive height, plain 32-bit rows.
  in.flags = 0;
  in.fourcc = 0;
  ASSERT_EQ(0u, codecSetPrivateData(d.get(), &in, &size));
  ASSERT_EQ(0u, d.Convert(&src, &dst));
  EXPECT_EQ(dst.bytes, argb);
  EXPECT_EQ(0xFFFFFFFFu, codecSetPrivateData(c.get(), nullptr, &size));
}

}  // namespace
