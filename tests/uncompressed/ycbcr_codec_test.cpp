// CYCbCrCodec through the exported interface: host colour spaces, v210 pitches, end-to-end agreement with
// libswscale, the padding blocks, 'Arby', and the size checks.
#include <algorithm>
#include <cstring>
#include <string>

#include "tests/pixconv/swscale_oracle.h"
#include "tests/uncompressed/codec_harness.h"

namespace {

using unctest::Codec;
using unctest::Frame;
using unctest::Mem;

constexpr uint32_t kHost422 = 0x32767579, kHostV210 = 0x76323130;

TEST(YCbCrCodec, ColourSpacesAndRegistration) {
  Codec c(0, Mem("UYVY"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c.Space(Mem("UYVY")), kHost422);
  EXPECT_EQ(c.Space(kHost422), kHost422);
  EXPECT_EQ(c.Space(kHostV210), kHostV210);
  EXPECT_EQ(c.Space(Mem("RGBA")), 0u);
  EXPECT_FALSE(Codec(0, Mem("NV12")));
  // The listing: seven entries after the RGB codec's one, then the stereo codec's.
  char name[MV_CODEC_NAME_MAX], description[MV_CODEC_DESCRIPTION_MAX];
  uint32_t caps = 0, caps2 = 0;
  // Registrations above the RGB codec list their entries first: indexes count from its entry.
  uint32_t base = 0;
  for (; base < 256; ++base) {
    const uint32_t f = codecInfo(MV_SELECT_ANY, base, name, description, &caps, &caps2);
    if (f == 0u || f == 0xFFFFFFFFu) break;
  }
  EXPECT_EQ(0x76323130u, codecInfo(MV_SELECT_ANY, base + 3, name, description, &caps, &caps2));
  EXPECT_STREQ(name, "Standard 10 Bit YCbCr");
  EXPECT_EQ(caps, 0x10000023u);
  EXPECT_EQ(0x56555949u, codecInfo(MV_SELECT_ANY, base + 7, name, description, &caps, &caps2));
  EXPECT_STREQ(description, "AVI IYUV YCbCr 4:2:0 8 Bit");
  EXPECT_NE(0x56555949u, codecInfo(MV_SELECT_ANY, base + 8, name, description, &caps, &caps2));
  uint32_t size = 0;
  EXPECT_EQ(0x03000000u, codecGetPrivateData(c.get(), nullptr, &size));
  QLXVIDEO r{};
  size = sizeof r;
  EXPECT_EQ(0u, codecGetPrivateData(c.get(), &r, &size));
  size = 10;
  EXPECT_EQ(0xFFFFFFFEu, codecGetPrivateData(c.get(), &r, &size));
}

// v210 destinations have rows of the standard pitch: 5120 bytes at 1920, 3456 at 1280.
TEST(YCbCrCodec, V210Pitches) {
  struct Case {
    int w, h;
    uint32_t from;
    int64_t length;
  };
  const Case cases[] = {{1920, 4, Mem("UYVY"), 5120 * 4}, {1280, 4, Mem("UYVY"), 3456 * 4}, {1280, 4, Mem("YVYU"), 3456 * 4},
                        {720, 2, Mem("YUY2"), 1920 * 2}};
  for (const Case& k : cases) {
    Codec c(0, k.from);
    c.Size(k.w, k.h);
    c.Space(kHostV210);
    Frame src(std::vector<uint8_t>(static_cast<size_t>(k.w) * k.h * 2, 0x80)), dst(static_cast<size_t>(k.length));
    ASSERT_EQ(0u, c.Convert(&src, &dst)) << k.w;
    EXPECT_EQ(dst.length(), static_cast<uint32_t>(k.length)) << k.w;
  }
}

// Each stored format to each host format agrees with libswscale through the whole codec path.
TEST(YCbCrCodec, DecodesAsLibswscale) {
  const int w = 1280, h = 720;  // BT.709 by size
  const auto bgra = unctest::NaturalBgra(w, h);
  mvtest::SwsPicture pic(AV_PIX_FMT_BGRA, w, h);
  std::memcpy(pic.data(0), bgra.data(), bgra.size());
  struct Case {
    uint32_t stored;
    AVPixelFormat format;
  };
  for (const Case& k : {Case{Mem("UYVY"), AV_PIX_FMT_UYVY422}, Case{Mem("2vuy"), AV_PIX_FMT_UYVY422},
                        Case{Mem("YUY2"), AV_PIX_FMT_YUYV422}, Case{Mem("YVYU"), AV_PIX_FMT_YVYU422}}) {
    mvtest::SwsPicture stored(k.format, w, h), want(AV_PIX_FMT_BGRA, w, h);
    mvtest::SwsConverter(AV_PIX_FMT_BGRA, k.format, w, h, kMatrixBT709).Run(pic, stored);
    mvtest::SwsConverter(k.format, AV_PIX_FMT_BGRA, w, h, kMatrixBT709).Run(stored, want);
    Codec c(0, k.stored);
    c.Size(w, h);
    Frame src(stored.plane[0]), dst(static_cast<size_t>(w) * h * 4);
    ASSERT_EQ(0u, c.Convert(&src, &dst));
    EXPECT_LE(mvtest::MaxAbsDiff(dst.bytes.data(), want.data(0), dst.bytes.size()), 1) << std::hex << k.stored;
  }
}

// BGRA -> each stored format -> BGRA through two codecs (the encoder and decoder of one format).
TEST(YCbCrCodec, RoundTripsThroughStoredFormats) {
  const int w = 720, h = 486;
  const auto bgra = unctest::NaturalBgra(w, h);
  for (uint32_t f : {Mem("UYVY"), Mem("YUY2"), Mem("YVYU"), Mem("cyuv"), Mem("v210"), Mem("I420"), Mem("YV12"),
                     Mem("Arby")}) {
    Codec enc(1, f), dec(0, f);
    ASSERT_TRUE(enc && dec) << std::hex << f;
    enc.Size(w, h);
    dec.Size(w, h);
    Frame src(bgra), stored(static_cast<size_t>(w) * h * 4), back(static_cast<size_t>(w) * h * 4);
    ASSERT_EQ(0u, enc.Convert(&src, &stored)) << std::hex << f;
    ASSERT_EQ(0u, dec.Convert(&stored, &back)) << std::hex << f;
    ASSERT_EQ(back.length(), bgra.size());
    EXPECT_GT(mvtest::Psnr(back.bytes.data(), bgra.data(), bgra.size()), 33.0) << std::hex << f;
  }
}

// A host that converts a frame into itself (the stored picture widened to 32-bit RGB in its own buffer,
// or RGB narrowed in place) gets the picture a separate destination gets.
TEST(YCbCrCodec, ConvertingAFrameIntoItselfGivesTheSamePicture) {
  const int w = 720, h = 486;
  const auto bgra = unctest::NaturalBgra(w, h);
  const size_t rgb_bytes = static_cast<size_t>(w) * h * 4;
  for (uint32_t f : {Mem("UYVY"), Mem("YUY2"), Mem("v210"), Mem("I420"), Mem("Arby")}) {
    SCOPED_TRACE(std::to_string(f));
    Codec enc(1, f), dec(0, f);
    ASSERT_TRUE(enc && dec);
    enc.Size(w, h);
    dec.Size(w, h);
    Frame src(bgra), stored(rgb_bytes), apart(rgb_bytes);
    ASSERT_EQ(0u, enc.Convert(&src, &stored));
    ASSERT_EQ(0u, dec.Convert(&stored, &apart));

    Frame in_place(rgb_bytes);  // the stored picture at the start of a buffer the RGB picture fills
    std::memcpy(in_place.bytes.data(), stored.bytes.data(), stored.length());
    in_place.frame.data_length = stored.length();
    ASSERT_EQ(0u, dec.Convert(&in_place, &in_place));
    ASSERT_EQ(in_place.length(), rgb_bytes);
    EXPECT_EQ(in_place.bytes, apart.bytes) << "decoded into its own buffer";

    Frame narrowed(bgra);
    ASSERT_EQ(0u, enc.Convert(&narrowed, &narrowed));
    ASSERT_EQ(narrowed.length(), stored.length());
    EXPECT_TRUE(std::equal(stored.bytes.begin(), stored.bytes.begin() + stored.length(), narrowed.bytes.begin()))
        << "encoded into its own buffer";
  }
}

// Odd widths of the 4:2:0 formats (chroma planes of (w + 1) / 2 samples a row) and of '3d08' (rows of whole
// pixel pairs), both ways, against libswscale. An odd width is compared with the picture one pixel wider
// whose last column repeats the last pixel: libswscale scales chroma by the plane widths' ratio, and
// that picture's chroma is the same as the odd one's.
TEST(YCbCrCodec, OddWidthsOf420AndStereoFormats) {
  for (const int w : {721, 1279}) {
    const int h = w == 721 ? 486 : 720, we = w + 1;
    const uint32_t matrix = GetMatrixBySize(w, h, kMatrixBySizeUhdIs2020);
    SCOPED_TRACE(w);
    const auto natural = unctest::NaturalBgra(we, h);
    std::vector<uint8_t> bgra(size_t(w) * h * 4);
    mvtest::SwsPicture wide(AV_PIX_FMT_BGRA, we, h);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = wide.data(0) + size_t(y) * wide.stride[0];
      std::memcpy(row, &natural[size_t(y) * we * 4], size_t(w) * 4);
      std::memcpy(row + 4 * w, row + 4 * (w - 1), 4);
      std::memcpy(&bgra[size_t(y) * w * 4], row, size_t(w) * 4);
    }
    const int cw = (w + 1) / 2, ch = h / 2;
    const size_t luma = size_t(w) * h, chroma = size_t(cw) * ch;
    for (uint32_t f : {Mem("I420"), Mem("IYUV"), Mem("21vy"), Mem("YV12")}) {
      SCOPED_TRACE(std::to_string(f));
      const bool yv12 = f == Mem("YV12");
      Codec enc(1, f), dec(0, f);
      ASSERT_TRUE(enc && dec);
      enc.Size(w, h);
      dec.Size(w, h);
      Frame src(bgra), stored(luma * 2), back(size_t(w) * h * 4);
      ASSERT_EQ(0u, enc.Convert(&src, &stored));
      ASSERT_EQ(stored.length(), luma + 2 * chroma);
      // The stored planes: as libswscale's box-filtered 4:2:0 of the picture.
      mvtest::SwsPicture ref(AV_PIX_FMT_YUV420P, we, h);
      mvtest::SwsConverter(AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV420P, we, h, matrix, SWS_AREA).Run(wide, ref);
      int worst = 0;
      for (int y = 0; y < h; ++y)
        worst = std::max(worst, mvtest::MaxAbsDiff(&stored.bytes[size_t(y) * w], ref.data(0) + size_t(y) * ref.stride[0], size_t(w)));
      for (int y = 0; y < ch; ++y)
        for (int p = 1; p <= 2; ++p) {
          const size_t at = luma + size_t((p == 1) == yv12 ? 1 : 0) * chroma + size_t(y) * cw;
          worst = std::max(worst, mvtest::MaxAbsDiff(&stored.bytes[at], ref.data(p) + size_t(y) * ref.stride[p], size_t(cw)));
        }
      EXPECT_LE(worst, 1) << "compressed planes";
      // Back to RGB: as libswscale converts our planes.
      for (int y = 0; y < h; ++y) std::memcpy(ref.data(0) + size_t(y) * ref.stride[0], &stored.bytes[size_t(y) * w], size_t(w));
      for (int y = 0; y < ch; ++y)
        for (int p = 1; p <= 2; ++p) {
          const size_t at = luma + size_t((p == 1) == yv12 ? 1 : 0) * chroma + size_t(y) * cw;
          std::memcpy(ref.data(p) + size_t(y) * ref.stride[p], &stored.bytes[at], size_t(cw));
        }
      mvtest::SwsPicture want(AV_PIX_FMT_BGRA, we, h);
      mvtest::SwsConverter(AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA, we, h, matrix).Run(ref, want);
      ASSERT_EQ(0u, dec.Convert(&stored, &back));
      ASSERT_EQ(back.length(), size_t(w) * h * 4);
      worst = 0;
      for (int y = 0; y < h; ++y)
        worst = std::max(worst, mvtest::MaxAbsDiff(&back.bytes[size_t(y) * w * 4], want.data(0) + size_t(y) * want.stride[0], size_t(w) * 4));
      EXPECT_LE(worst, 2) << "decompressed picture";
      EXPECT_GT(mvtest::Psnr(back.bytes.data(), bgra.data(), bgra.size()), 33.0);
    }
    // '3d08': each view is 8-bit 4:2:2 rows of whole pairs, as libswscale's UYVY of the wider picture.
    Codec enc(1, 0x33643038), dec(0, 0x33643038);
    ASSERT_TRUE(enc && dec);
    enc.Size(w, h);
    dec.Size(w, h);
    const size_t pitch = size_t(PixconvRowBytes422_8(w));
    Frame src(bgra), stored(2 * pitch * h), back(size_t(w) * h * 4);
    ASSERT_EQ(0u, enc.Convert(&src, &stored)) << "3d08";
    ASSERT_EQ(stored.length(), 2 * pitch * h);
    mvtest::SwsPicture uyvy(AV_PIX_FMT_UYVY422, we, h);
    mvtest::SwsConverter(AV_PIX_FMT_BGRA, AV_PIX_FMT_UYVY422, we, h, matrix).Run(wide, uyvy);
    int worst = 0;
    for (int y = 0; y < h; ++y)  // every sample but the odd pixel's empty partner
      worst = std::max(worst, mvtest::MaxAbsDiff(&stored.bytes[size_t(y) * pitch], uyvy.data(0) + size_t(y) * uyvy.stride[0], pitch - 1));
    EXPECT_LE(worst, 1) << "3d08 view";
    ASSERT_EQ(0u, dec.Convert(&stored, &back)) << "3d08";
    EXPECT_GT(mvtest::Psnr(back.bytes.data(), bgra.data(), bgra.size()), 33.0) << "3d08";
  }
}

// A frame the codec refuses (too short) between good ones: every output keeps its own picture's frame
// number and time.
TEST(YCbCrCodec, ARefusedFrameLeavesTheLabelsOfTheOthersAlone) {
  const int w = 64, h = 16;
  Codec dec(0, Mem("UYVY"));
  dec.Size(w, h);
  const std::vector<uint8_t> good(size_t(w) * h * 2, 0x80), truncated(100, 0x80);
  for (uint32_t n = 1; n <= 4; ++n) {
    Frame src(n == 2 ? truncated : good), dst(size_t(w) * h * 4);
    src.frame.header.frame_number = n;
    src.frame.presentation_time = 1000 + n;
    src.frame.flags |= MV_FRAME_TIME_VALID;
    const uint32_t r = dec.Convert(&src, &dst);
    if (n == 2) {
      EXPECT_NE(r, 0u);
      continue;
    }
    ASSERT_EQ(r, 0u) << n;
    EXPECT_EQ(dst.frame.header.frame_number, n);
    EXPECT_EQ(dst.frame.presentation_time, 1000 + n);
  }
}

TEST(YCbCrCodec, PaddingBlocks) {
  const int w = 64, h = 4;
  {  // 'auv2': the 4:2:2 picture, then w x h bytes of the pattern 80 10 80 10
    Codec c(1, Mem("auv2"));
    c.Size(w, h);
    c.Space(kHost422);
    Frame src(std::vector<uint8_t>(w * h * 2, 0x33));
    Frame exact(w * h * 3), small(w * h * 3 - 1, 0xEE);
    EXPECT_EQ(0xFFFFFFFFu, c.Convert(&src, &small));
    for (uint8_t b : small.bytes) ASSERT_EQ(b, 0xEE);
    ASSERT_EQ(0u, c.Convert(&src, &exact));
    EXPECT_EQ(exact.length(), static_cast<uint32_t>(w * h * 3));
    EXPECT_EQ(exact.bytes[w * h * 2], 0x80);
    EXPECT_EQ(exact.bytes[w * h * 2 + 1], 0x10);
    EXPECT_EQ(exact.bytes[w * h * 3 - 1], 0x10);
  }
  {  // 'a12v': the v210 picture, then half its length of the 64-bit pattern 0x2000020000800000
    Codec c(1, Mem("a12v"));
    c.Size(w, h);
    Frame src(std::vector<uint8_t>(w * h * 4, 0x33));
    const size_t image = 256 * h;  // 64 pixels take two 48-pixel blocks
    Frame exact(image * 3 / 2), small(image * 3 / 2 - 1, 0xEE);
    EXPECT_EQ(0xFFFFFFFFu, c.Convert(&src, &small));
    ASSERT_EQ(0u, c.Convert(&src, &exact));
    EXPECT_EQ(exact.length(), image * 3 / 2);
    uint64_t word;
    std::memcpy(&word, &exact.bytes[image], 8);
    EXPECT_EQ(word, 0x2000020000800000ull);
  }
}

// A tall source's rows come from its length (padded lines); a short one is refused.
TEST(YCbCrCodec, CompressRowsFromLength) {
  const int w = 64, h = 1080, padded = 64 * 4 + 32;
  std::vector<uint8_t> src_px(static_cast<size_t>(padded) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &src_px[static_cast<size_t>(y) * padded + 4 * x];
      p[0] = p[1] = p[2] = static_cast<uint8_t>(y & 0xFF), p[3] = 255;
    }
  Codec c(1, Mem("UYVY"));
  c.Size(w, h);
  Frame src(src_px), dst(static_cast<size_t>(w) * h * 2);
  ASSERT_EQ(0u, c.Convert(&src, &dst));
  // Row 300 is grey 44 (300 & 255): its luma is 16 + 44 x 219 / 255 rounded.
  EXPECT_EQ(dst.bytes[static_cast<size_t>(300) * w * 2 + 1], (44 * 219 + 127) / 255 + 16);
  Frame short_src(std::vector<uint8_t>(static_cast<size_t>(w) * 4 * h - 1)), out(static_cast<size_t>(w) * h * 2);
  EXPECT_EQ(0xFFFFFFFFu, c.Convert(&short_src, &out));
}

// 1280-wide v210 takes its stride from the length over the lines, and refuses a length too short for it.
TEST(YCbCrCodec, V210StrideFromLengthIsChecked) {
  const int w = 1280, h = 4;
  Codec c(0, Mem("v210"));
  c.Size(w, h);
  c.Space(kHost422);
  Frame padded(std::vector<uint8_t>(4096 * h, 0x40)), dst(w * h * 2);
  EXPECT_EQ(0u, c.Convert(&padded, &dst));
  Frame short_src(std::vector<uint8_t>(100 * h)), dst2(w * h * 2, 0xEE);
  EXPECT_EQ(0xFFFFFFFFu, c.Convert(&short_src, &dst2));
  for (uint8_t b : dst2.bytes) ASSERT_EQ(b, 0xEE);
  Frame small_dst(w * h * 2 - 1);
  EXPECT_EQ(0xFFFFFFFFu, c.Convert(&padded, &small_dst));
}

// 'Arby' is lossless from and to v210 in both packings, at widths where a (W + 21) x H x 3 scratch picture
// would be smaller than a v210 row.
TEST(YCbCrCodec, ArbyRoundTrip) {
  mvtest::Rng rng(9);
  for (int w : {2, 6, 48, 1920}) {
    const int h = 3;
    const int pitch = static_cast<int>(PixconvV210Pitch(w));
    std::vector<uint8_t> v210(static_cast<size_t>(pitch) * h);
    std::vector<uint16_t> samples(static_cast<size_t>((w + 1) / 2) * 4 * h);
    // Build a valid v210 picture from legal samples.
    std::vector<uint8_t> uyvy(static_cast<size_t>((w + 1) / 2) * 4 * h);
    for (auto& b : uyvy) b = static_cast<uint8_t>(1 + rng.Below(254));
    ASSERT_EQ(0, cycbcr_uyvy_to_012v(v210.data(), uyvy.data(), w, h, pitch, (w + 1) / 2 * 4));
    for (uint32_t flags : {0u, 0x100u}) {
      Codec enc(1, Mem("Arby")), dec(0, Mem("Arby"));
      enc.Size(w, h);
      dec.Size(w, h);
      enc.Space(kHostV210);
      dec.Space(kHostV210);
      QLXVIDEO r{};
      r.flags = flags;
      uint32_t size = sizeof r;
      codecSetPrivateData(dec.get(), &r, &size);  // the Y'CbCr codec keeps only the pitch: packing 0
      Frame src(v210), packed(static_cast<size_t>(w) * h * 4), back(v210.size());
      ASSERT_EQ(0u, enc.Convert(&src, &packed)) << w;
      EXPECT_EQ(packed.length(), static_cast<uint32_t>((w + 1) / 2 * 5 * h)) << w;
      ASSERT_EQ(0u, dec.Convert(&packed, &back)) << w;
      EXPECT_EQ(back.data(), v210) << w;
    }
  }
}

// Planar YV12 and P422 decode into the host format asked for (not always BGRA).
TEST(YCbCrCodec, PlanarSourcesFollowTheHostFormat) {
  const int w = 32, h = 4;
  std::vector<uint8_t> uyvy(w * h * 2);
  mvtest::Rng rng(4);
  for (auto& b : uyvy) b = static_cast<uint8_t>(1 + rng.Below(254));
  // P422: Y plane, then Cb and Cr planes of w / 2 a line; decoding it to 4:2:2 gives the UYVY back.
  std::vector<uint8_t> p422(w * h * 2);
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < w / 2; ++i) {
      const uint8_t* q = &uyvy[(y * w / 2 + i) * 4];
      p422[y * w + 2 * i] = q[1];
      p422[y * w + 2 * i + 1] = q[3];
      p422[w * h + y * w / 2 + i] = q[0];
      p422[w * h + w * h / 2 + y * w / 2 + i] = q[2];
    }
  Codec c(0, Mem("P422"));
  c.Size(w, h);
  c.Space(kHost422);
  Frame src(p422), dst(w * h * 2);
  ASSERT_EQ(0u, c.Convert(&src, &dst));
  EXPECT_EQ(dst.data(), uyvy);
  // YV12 is I420 with the chroma planes exchanged: both give the same v210.
  std::vector<uint8_t> i420(w * h * 3 / 2);
  for (auto& b : i420) b = static_cast<uint8_t>(16 + rng.Below(200));
  std::vector<uint8_t> yv12 = i420;
  std::memcpy(&yv12[w * h], &i420[w * h + w * h / 4], w * h / 4);
  std::memcpy(&yv12[w * h + w * h / 4], &i420[w * h], w * h / 4);
  std::vector<uint8_t> outs[2];
  for (int k = 0; k < 2; ++k) {
    Codec d(0, k ? Mem("YV12") : Mem("I420"));
    d.Size(w, h);
    d.Space(kHostV210);
    Frame in(k ? yv12 : i420), out(128 * h);
    ASSERT_EQ(0u, d.Convert(&in, &out));
    EXPECT_EQ(out.length(), 128u * h);
    outs[k] = out.data();
  }
  EXPECT_EQ(outs[0], outs[1]);
}

TEST(YCbCrCodec, Y444) {
  const int w = 2, h = 1;
  // Y 940, Cb 512, Cr 512 (white) and Y 64 (black).
  const uint32_t white = (512u << 22) | (940u << 12) | (512u << 2), black = (512u << 22) | (64u << 12) | (512u << 2);
  std::vector<uint8_t> px(8);
  std::memcpy(&px[0], &white, 4);
  std::memcpy(&px[4], &black, 4);
  Codec c(0, Mem("Y444"));
  c.Size(w, h);
  Frame src(px), dst(w * h * 4);
  ASSERT_EQ(0u, c.Convert(&src, &dst));
  EXPECT_EQ(dst.bytes[0], 235);
  EXPECT_EQ(dst.bytes[4], 16);
  c.Space(kHost422);
  Frame d422(4);
  ASSERT_EQ(0u, c.Convert(&src, &d422));
  EXPECT_EQ(d422.bytes[0], 128);
  EXPECT_EQ(d422.bytes[1], 235);
  EXPECT_EQ(d422.bytes[3], 16);
}

TEST(YCbCrCodec, UnsupportedAndFlags) {
  Codec c(0, Mem("422P"));
  ASSERT_TRUE(c);
  c.Size(16, 2);
  Frame src(std::vector<uint8_t>(64)), dst(256);
  dst.frame.flags = 0x20010000u;
  EXPECT_EQ(0xFFFFFFFFu, c.Convert(&src, &dst));
  EXPECT_EQ(dst.frame.flags & 0x30030000u, 0x10020000u);
}

}  // namespace
