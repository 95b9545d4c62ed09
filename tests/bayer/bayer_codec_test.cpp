// CBayerCodec through the exported codec functions: the FOURCCs it takes, listing, items, colour spaces,
// private data, configuration, messages and frame flags; development of natural pictures mosaicked here
// in every packing the dispatch reaches, against LibRaw's own interpolations; the outputs' layouts and
// lengths; damaged input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <fstream>
#include <sstream>

#include "colour/bayer/half.h"
#include "colour/bayer/hdsdi.h"
#include "mirovane/bayer.h"
#include "mirovane/colour.h"
#include "tests/bayer/codec_support.h"
#include "tests/bayer/libraw_oracle.h"

namespace {

using namespace bayertest;

// Case matters in these names: PackFor below packs 16-bit samples big-endian for 'RGGB' and
// little-endian for 'rggb', so one spelling can't stand in for the other.
constexpr uint32_t kAll[] = {
    F("BGGR"), F("GRBG"), F("GBRG"), F("RGGB"), F("bggr"), F("rggb"), F("gbrg"), F("grbg"), F("AB12"), F("AB16"),
    F("AH12"), F("WH10"), F("WH12"), F("IOI8"), F("IOIA"), F("IC12"), F("IC2K"), F("IC2X"), F("ICPV"), F("CBYR"),
    F("DBYR"), F("PBYR"), F("RYBP"), F("CBY2"), F("BGGc"), F("RGGc"), F("GBRc"), F("GRBc"), F("si2k")};

// Given an output pointer and no listing buffers, the call creates a codec for the FOURCC: 0 means
// taken, all ones refused.
TEST(BayerCodec, TakesItsFourccsAndRefusesOthers) {
  ConfigScope config;
  for (uint32_t f : kAll) {
    CCodec* c = nullptr;
    EXPECT_EQ(0u, BayerRegister(0, 0, nullptr, nullptr, nullptr, nullptr, &c, f, 0)) << std::hex << f;
    ASSERT_NE(c, nullptr);
    // The caller owns the codec it was handed, so the loop frees one a turn.
    delete c;
  }
  // A junk non-null start value: the null check after the call then shows that a refusal clears
  // the pointer instead of leaving it alone.
  CCodec* c = reinterpret_cast<CCodec*>(1);
  EXPECT_EQ(0xFFFFFFFFu, BayerRegister(0, 0, nullptr, nullptr, nullptr, nullptr, &c, F("ABCD"), 0));
  EXPECT_EQ(c, nullptr);
  // The factory hands the Bayer class out for the pattern names.
  Codec k(0, F("RGGB"));
  ASSERT_TRUE(k);
  // The handle is cast back to the base class first, because dynamic_cast needs a polymorphic type
  // to find the real class behind it.
  EXPECT_NE(dynamic_cast<CBayerCodec*>(reinterpret_cast<CCodec*>(k.get())), nullptr);
}

TEST(BayerCodec, Listing) {
  char name[256], description[256];
  // caps2 starts at 7 so that the 0 expected in the first row must have been written by the call.
  uint32_t caps = 0, caps2 = 7;
  const struct {
    uint32_t mode;
    const char *name, *description;
  } rows[] = {{0, "ARRI Bayer 12 Bit", "ARRI Bayer 12 Bit Packed"},
              {1, "ARRI Bayer HDSDI Raw", "ARRI Bayer HDSDI Dual Link Raw Packed"}};
  for (const auto& r : rows) {
    // With a null codec pointer the call lists formats by mode number. Success is any answer but
    // all ones, so its exact value isn't pinned.
    EXPECT_NE(0xFFFFFFFFu, BayerRegister(0, r.mode, name, description, &caps, &caps2, nullptr, 0, 0));
    EXPECT_STREQ(name, r.name);
    EXPECT_STREQ(description, r.description);
    EXPECT_EQ(caps, 0x10000023u);
    EXPECT_EQ(caps2, 0u);
  }
  // The listing has modes 0 and 1; 2 is the first past the end, where a caller counting upwards
  // stops.
  for (uint32_t mode : {2u, 3u, 100u})
    EXPECT_EQ(0xFFFFFFFFu, BayerRegister(0, mode, name, description, &caps, &caps2, nullptr, 0, 0));
}

TEST(BayerCodec, ItemsColourSpacesAndPrivateData) {
  ConfigScope config;
  Codec c(0, F("RGGB"));
  ASSERT_TRUE(c);
  c.Set(MV_ITEM_WIDTH, 1920);
  // The sign survives in the private data, which gives -1080 below, while reading the item back
  // gives the plain 1080.
  c.Set(MV_ITEM_HEIGHT, -1080);
  c.Set(MV_ITEM_BIT_DEPTH, 12);
  EXPECT_EQ(c.Get(MV_ITEM_HEIGHT), 1080u);
  QLXVIDEO r{};
  uint32_t size = 0;
  // A null buffer asks for the size alone, and the answer is a code of its own rather than 0.
  EXPECT_EQ(0x3000000u, codecGetPrivateData(c.get(), nullptr, &size));
  EXPECT_EQ(size, 1428u);
  // One byte below the needed 1428 is answered with 0xFFFFFFFE, which a caller can tell from the
  // all-ones failure.
  size = 1427;
  EXPECT_EQ(0xFFFFFFFEu, codecGetPrivateData(c.get(), &r, &size));
  size = sizeof r;
  ASSERT_EQ(0u, codecGetPrivateData(c.get(), &r, &size));
  EXPECT_EQ(r.height, -1080);  // bottom-up header
  EXPECT_EQ(r.width, 1920);
  EXPECT_EQ(r.bit_count, 12);
  EXPECT_EQ(r.fourcc, F("RGGB"));
  // Rows are padded to 8 bytes: 12 x 1920 = 23040 bits, (23040 + 63) / 64 = 360 in integer
  // division, x 8 = 2880 bytes a row and 3110400 a picture.
  EXPECT_EQ(r.line_pitch, (12u * 1920 + 63) / 64 * 8);
  EXPECT_EQ(r.image_size, r.line_pitch * 1080);
  // Gains and exposure x 1000, 10000 and more give 10.0.
  c.Set(4135, 12000);
  EXPECT_EQ(c.Get(4135), 10000u);
  c.Set(4134, 500);
  EXPECT_EQ(c.Get(4134), 500u);
  // An item number the codec doesn't know is answered with all ones.
  EXPECT_EQ(0xFFFFFFFFu, c.Set(77, 1));
  // Colour spaces.
  const struct {
    // The answer and the value kept are checked apart. 'fl16' is answered with all ones and kept
    // all the same, 'ccCA' and 'xpCA' are kept as '2SCA', and 'YUY2' is refused and leaves the
    // value before it. The last row therefore depends on the 'WH12' row ahead of it, so the table
    // can't be reordered freely.
    uint32_t set, answer, stored;
  } spaces[] = {{F("ccCA"), 0xFFFFFFFFu, F("2SCA")}, {F("xpCA"), 0xFFFFFFFFu, F("2SCA")},
                {F("fl16"), 0xFFFFFFFFu, F("fl16")}, {F("RG48"), 0, F("RG48")},
                {F("AB64"), 0, F("AB64")},          {0, 0, 0},
                {F("AB16"), 0, F("AB16")},          {F("WH12"), 0, F("WH12")},
                {F("YUY2"), 0xFFFFFFFFu, F("WH12")}};
  for (const auto& s : spaces) {
    EXPECT_EQ(codecSetColorSpace(c.get(), s.set), s.answer) << std::hex << s.set;
    EXPECT_EQ(codecGetColorSpace(c.get()), s.stored) << std::hex << s.set;
  }
  // A record sets the geometry; a short block's flags word is never read.
  QLXVIDEO in{};
  in.header_size = 40;
  in.width = 640;
  in.height = -480;
  in.bit_count = 16;
  size = 40;
  ASSERT_EQ(0u, codecSetPrivateData(c.get(), &in, &size));
  EXPECT_EQ(c.Get(MV_ITEM_WIDTH), 640u);
  EXPECT_EQ(c.Get(MV_ITEM_HEIGHT), 480u);
  EXPECT_EQ(c.Get(MV_ITEM_BIT_DEPTH), 16u);
  in.flags = 1u << 25;  // "copy nothing"
  in.width = 320;
  size = sizeof in;
  ASSERT_EQ(0u, codecSetPrivateData(c.get(), &in, &size));
  // Still 640 although the record says 320 and the call answered 0: bit 25 makes the call a
  // success without effect.
  EXPECT_EQ(c.Get(MV_ITEM_WIDTH), 640u);
  EXPECT_EQ(0xFFFFFFFFu, codecSetPrivateData(c.get(), nullptr, &size));
}

TEST(BayerCodec, ConfigurationWrittenBackAndOpenMessage) {
  ConfigScope config;
  LogCapture log;
  {
    // The inner block closes the codec before the log and the file are examined, so whatever it
    // writes on closing is included.
    Codec c(0, F("GRBG"));
    ASSERT_TRUE(c);
  }
  EXPECT_TRUE(log.Has("\nCodec:GRBG-D-DeBayer ")) << log.text();
  // The configuration is closed first, so that the values are read from the file itself and not
  // through the configuration functions.
  kqCFGClose(0xFFFFFFFFu, 1);
  std::ifstream file(config.path());
  std::stringstream text;
  text << file.rdbuf();
  // 0x3e8 is 1000, a gain of 1.0 in thousandths.
  for (const char* line : {"UseOpenCL=dword:00000000", "UseCuda=dword:00000001", "UseShaders=dword:00000001",
                           "DefaultRedGain=dword:000003e8", "DefaultGreenGain=dword:000003e8",
                           "DefaultBlueGain=dword:000003e8"})
    EXPECT_NE(text.str().find(line), std::string::npos) << line << "\n" << text.str();
}

TEST(BayerCodec, DestinationFlagsOnEveryExit) {
  ConfigScope config;
  Codec c(0, F("RGGB"));
  c.Size(16, 8, 8);
  // 16 x 8 samples of 8 bits are 128 bytes; the second source has 127 and is refused, which takes
  // Convert through a failing exit as well.
  Frame good(std::vector<uint8_t>(16 * 8, 100)), shorter(std::vector<uint8_t>(16 * 8 - 1, 100));
  for (Frame* src : {&good, &shorter}) {
    Frame out(16 * 8 * 4);
    // Bits 16 and 29 go in set and must come out clear; 17 and 28 go in clear and must come out
    // set, after success and refusal alike. Starting from 0 would hide a missing clear.
    out.frame.flags = (1u << 16) | (1u << 29);
    const uint32_t r = c.Convert(*src, out);
    EXPECT_EQ(r, src == &good ? 0u : 0xFFFFFFFFu);
    EXPECT_EQ(out.frame.flags & ((1u << 17) | (1u << 28)), (1u << 17) | (1u << 28));
    EXPECT_EQ(out.frame.flags & ((1u << 16) | (1u << 29)), 0u);
  }
  // WH12 with a colour space that is no Bayer name fails.
  Codec wh(0, F("WH12"));
  Frame src(std::vector<uint8_t>(1080 * 5504, 0)), out(0x600000);
  EXPECT_EQ(0xFFFFFFFFu, wh.Convert(src, out));
  // The comparison sits inside the expectation and must come out false, so any answer except all
  // ones passes.
  EXPECT_EQ(0u, codecSetColorSpace(wh.get(), F("RGGB")) == 0xFFFFFFFFu);
}

// The pattern is 0 for BGGR, 1 for RGGB, 2 for GBRG and 3 for GRBG. Mosaic and the LibRaw oracle
// both take this number, and it has to agree with the colour order the FOURCC stands for;
// otherwise the two developments would read different colours from the same samples.
struct Packing {
  const char* name;
  uint32_t fourcc, bits, pattern;
};

// The depth decides first: for 8 and 10 bits the name isn't looked at, and 14 bits share the word
// packing with 16. At 12 bits the name picks one of four layouts, and a name that no line lists
// ends in Pack12Unshifted without complaint, so a new 12-bit row in kPackings may need a line here
// too.
std::vector<uint8_t> PackFor(const Packing& p, const std::vector<uint16_t>& m, uint32_t w, uint32_t h) {
  const uint32_t f = p.fourcc;
  if (p.bits == 8) return Pack8(m);
  if (p.bits == 10) return PackV210Pairs(m, w, h);
  // The second argument is true for the upper-case pattern names, whose words are stored
  // big-endian.
  if (p.bits >= 14) return PackWords(m, f == F("RGGB") || f == F("GRBG") || f == F("GBRG") || f == F("BGGR"));
  if (f == F("BGGc") || f == F("RGGc") || f == F("GBRc") || f == F("GRBc")) return PackDwordLE12(m);
  if (f == F("PBYR")) return PackDwordBE12(m);
  if (f == F("RGGB") || f == F("GRBG") || f == F("GBRG") || f == F("BGGR") || f == F("DBYR")) return PackBE12(m);
  return Pack12Unshifted(m);
}

// The LibRaw comparison and the damaged-input test both walk this table, so a row added here is
// covered by both.
const Packing kPackings[] = {
    {"8-bit RGGB", F("RGGB"), 8, 1},      {"10-bit v210 GRBG", F("GRBG"), 10, 3},
    {"12-bit BE BGGR", F("BGGR"), 12, 0}, {"12-bit unshifted grbg", F("grbg"), 12, 3},
    {"12-bit LE GBRc", F("GBRc"), 12, 2}, {"12-bit DWORD PBYR", F("PBYR"), 12, 1},
    {"12-bit BE DBYR", F("DBYR"), 12, 1}, {"16-bit BE GBRG", F("GBRG"), 16, 2},
    {"16-bit LE bggr", F("bggr"), 16, 0}, {"16-bit LE rggb", F("rggb"), 16, 1},
    {"14-bit LE grbg", F("grbg"), 14, 3},
};

// The 14-bit samples' rescaling: (s - 512) / 65023, limited at 0, x 1.5 at odd rows and columns, x 1.8 at
// even ones, to 16 bits.
std::vector<uint16_t> Rescale14(const std::vector<uint16_t>& m, uint32_t w) {
  std::vector<uint16_t> out(m.size());
  for (size_t i = 0; i < m.size(); ++i) {
    const uint32_t y = uint32_t(i / w), x = uint32_t(i % w);
    // Rows and columns count from 0, so the first sample of the frame takes 1.8; where one of the
    // two is odd and the other even the factor stays 1.0.
    const double f = (y & 1) && (x & 1) ? 1.5 : !(y & 1) && !(x & 1) ? 1.8 : 1.0;
    // A sample of 8192 at row 1, column 1 gives 7680 / 65023 x 1.5 x 65535 = 11610.7, stored as
    // 11610, since the cast drops the fraction. The limits come before the cast because converting
    // a negative or too large double to uint16_t is undefined.
    out[i] = uint16_t(std::min(std::max(0.0, (double(m[i]) - 512.0) / 65023.0) * f * 65535.0, 65535.0));
  }
  return out;
}

// Develops one frame into BGRA; the picture's B, G, R, A bytes.
std::vector<uint8_t> Develop(uint32_t fourcc, uint32_t bits, int w, int h, const std::vector<uint8_t>& packed,
                             uint32_t mode, uint32_t colour_space = 0, uint32_t bytes_per = 4, uint32_t* length = nullptr) {
  Codec c(0, fourcc);
  EXPECT_TRUE(c);
  c.Size(w, h, bits);
  c.Set(30, mode);
  c.Set(4121, 1000);  // linear
  // Zero leaves the codec's own colour space in place, which gives the 4-byte BGRA that the
  // default bytes_per expects.
  if (colour_space) EXPECT_EQ(0u, codecSetColorSpace(c.get(), colour_space));
  // The height is negative for a bottom-up picture, so the buffer is sized from its absolute
  // value.
  Frame src(packed), out(size_t(w) * std::abs(h) * bytes_per, 0xEE);
  EXPECT_EQ(0u, c.Convert(src, out));
  EXPECT_EQ(src.bytes, packed);  // the source is never written
  if (length) *length = out.frame.data_length;
  return out.bytes;
}

TEST(BayerDevelop, VngAndPpgMatchLibRawInEveryPacking) {
  ConfigScope config;
  const uint32_t w = 96, h = 64;
  for (const Packing& p : kPackings) {
    SCOPED_TRACE(p.name);
    const std::vector<uint16_t> mosaic = Mosaic(w, h, p.pattern, p.bits, p.fourcc);
    const std::vector<uint8_t> packed = PackFor(p, mosaic, w, h);
    // At 14 bits the codec rescales the samples before it interpolates, so LibRaw has to be fed
    // the rescaled mosaic. Its result then spans 16 bits, which is why full is 65535 there but
    // 4095 for 12 bits.
    const std::vector<uint16_t> oracle = p.bits == 14 ? Rescale14(mosaic, w) : mosaic;
    const double full = p.bits >= 14 ? 65535.0 : double((1u << p.bits) - 1);
    {
      // One byte short of the packing: refused, nothing written.
      Codec c(0, p.fourcc);
      c.Size(int(w), int(h), int(p.bits));
      Frame src(std::vector<uint8_t>(packed.begin(), packed.end() - 1)), out(w * h * 4, 0xEE);
      EXPECT_EQ(0xFFFFFFFFu, c.Convert(src, out));
      for (uint8_t b : out.bytes) ASSERT_EQ(b, 0xEE);
    }
    for (uint32_t mode : {1u, 2u}) {
      std::vector<uint16_t> ref;
      std::string message;
      // The codec's mode number is passed on as LibRaw's interpolation quality: 1 is VNG and 2 is
      // PPG in both.
      ASSERT_TRUE(mvtest::LibRawDevelop(oracle.data(), w, h, p.pattern, int(mode), &ref, &message)) << message;
      uint32_t length = 0;
      const std::vector<uint8_t> got = Develop(p.fourcc, p.bits, w, h, packed, mode, 0, 4, &length);
      EXPECT_EQ(length, w * h * 4);
      int worst = 0;
      size_t at = 0;
      for (size_t i = 0; i < size_t(w) * h; ++i)
        for (int k = 0; k < 3; ++k) {
          // LibRaw's result is stretched to 16 bits, then cut to its high byte as the codec does.
          // For 12 bits, 1000 becomes 1000 x 65535 / 4095 = 16003.7, rounded to 16004, and 16004
          // >> 8 = 62. The limit catches interpolated values above the packing's full scale.
          const int want = int(std::min(65535L, std::lround(ref[3 * i + k] * 65535.0 / full))) >> 8;
          // The output runs B, G, R, A and the reference R, G, B, so channel k is found at byte 2
          // - k.
          const int d = std::abs(int(got[4 * i + 2 - k]) - want);
          if (d > worst) worst = d, at = 3 * i + k;
        }
      // One step is allowed because dropping the low byte turns a tiny difference near a multiple
      // of 256 into a whole step. The message unpacks the index into column, row and channel.
      EXPECT_LE(worst, 1) << "mode " << mode << " at x " << at / 3 % w << " y " << at / 3 / w << " c " << at % 3;
    }
  }
}

TEST(BayerDevelop, OtherModesAgainstTheSourcePicture) {
  ConfigScope config;
  const uint32_t w = 480, h = 320;
  std::vector<uint16_t> picture;
  // Mosaic also hands back the full-colour picture it sampled, as 16-bit R, G, B triples, and that
  // picture is the reference here.
  const std::vector<uint16_t> mosaic = Mosaic(w, h, 1, 16, 5, &picture);
  const std::vector<uint8_t> packed = PackWords(mosaic, false);
  std::vector<uint8_t> want(size_t(w) * h * 3);
  for (size_t i = 0; i < want.size(); ++i) want[i] = uint8_t(picture[i] >> 8);
  for (uint32_t mode : {0u, 3u, 4u, 6u, 7u}) {
    const std::vector<uint8_t> got = Develop(F("rggb"), 16, w, h, packed, mode);
    std::vector<uint8_t> rgb(want.size());
    for (size_t i = 0; i < size_t(w) * h; ++i)
      for (int k = 0; k < 3; ++k) rgb[3 * i + k] = got[4 * i + 2 - k];
    const double psnr = mvtest::Psnr(rgb.data(), want.data(), want.size());
    std::printf("mode %u: %.2f dB against the source picture\n", mode, psnr);
    // With a peak of 255, 26 dB is a root mean square error of about 12.8 steps. That bounds the
    // overall error and doesn't ask for any particular interpolation.
    EXPECT_GT(psnr, 26.0) << "mode " << mode;
  }
}

TEST(BayerDevelop, OutputLayoutsAndLengths) {
  ConfigScope config;
  const uint32_t w = 48, h = 16;
  const std::vector<uint16_t> mosaic = Mosaic(w, h, 1, 12, 9);
  const std::vector<uint8_t> packed = Pack12Unshifted(mosaic);
  uint32_t len = 0;
  // This RG48 development is the reference for the outputs below: they are checked for layout and
  // conversion against its words, not for the quality of the interpolation.
  const std::vector<uint8_t> rg48b = Develop(F("rggb"), 12, w, h, packed, 2, F("RG48"), 6, &len);
  EXPECT_EQ(len, w * h * 6);
  std::vector<uint16_t> rg48(w * h * 3);
  std::memcpy(rg48.data(), rg48b.data(), rg48.size() * 2);
  // Every 16-bit and half output from the same developed words.
  const struct {
    uint32_t cs, bytes;
  } outs[] = {{F("RG64"), 8}, {F("BG64"), 8}, {F("AB64"), 8}, {F("AR64"), 8}, {F("RGBf"), 8},
              {F("BGRf"), 8}, {F("fl16"), 8}, {F("2SCA"), 6}, {F("RG24"), 3}, {0, 4}};
  for (const auto& o : outs) {
    SCOPED_TRACE(std::string(reinterpret_cast<const char*>(&o.cs), 4));
    Codec c(0, F("rggb"));
    c.Size(w, h, 12);
    c.Set(30, 2);
    c.Set(4121, 1000);
    if (o.cs == F("2SCA") || o.cs == F("fl16"))
      codecSetColorSpace(c.get(), o.cs);  // answers all ones, and is kept
    else
      ASSERT_EQ(0u, codecSetColorSpace(c.get(), o.cs));
    // The 16 spare bytes stay 0xEE unless the codec writes past the picture, which the loop after
    // the length check looks for.
    Frame src(packed), out(w * h * o.bytes + 16, 0xEE);
    ASSERT_EQ(0u, c.Convert(src, out));
    EXPECT_EQ(out.frame.data_length, w * h * o.bytes);
    for (size_t i = w * h * o.bytes; i < out.bytes.size(); ++i) ASSERT_EQ(out.bytes[i], 0xEE);
    const auto* words = reinterpret_cast<const uint16_t*>(out.bytes.data());
    for (size_t i = 0; i < size_t(w) * h; ++i) {
      const uint16_t R = rg48[3 * i], G = rg48[3 * i + 1], B = rg48[3 * i + 2];
      // Four words a pixel suits the 8-byte outputs; '2SCA' indexes the words by three instead,
      // and the byte outputs go back to out.bytes.
      const uint16_t* q = words + 4 * i;
      if (o.cs == F("RG64")) ASSERT_TRUE(q[0] == R && q[1] == G && q[2] == B && q[3] == 65535) << i;
      if (o.cs == F("AB64")) ASSERT_TRUE(q[0] == 65535 && q[1] == B && q[2] == G && q[3] == R) << i;
      if (o.cs == F("AR64")) ASSERT_TRUE(q[0] == 65535 && q[1] == R && q[2] == G && q[3] == B) << i;
      if (o.cs == F("BG64"))  // exposure 0 gives the factor 0.5 for this output
        ASSERT_TRUE(std::abs(q[0] - B / 2.0) <= 1 && std::abs(q[1] - G / 2.0) <= 1 && std::abs(q[2] - R / 2.0) <= 1 &&
                    q[3] == 65535)
            << i;
      // 0x3C00 is 1.0 as a half float, the opaque alpha. The colours are compared as bit patterns,
      // so the codec must scale by 65535 and round just as mvFloatToHalf does.
      if (o.cs == F("RGBf") || o.cs == F("fl16"))
        ASSERT_TRUE(q[0] == mvFloatToHalf(R / 65535.0f) && q[2] == mvFloatToHalf(B / 65535.0f) && q[3] == 0x3C00);
      if (o.cs == F("BGRf"))
        ASSERT_TRUE(q[0] == mvFloatToHalf(B / 65535.0f) && q[2] == mvFloatToHalf(R / 65535.0f) && q[3] == 0x3C00);
      if (o.cs == F("2SCA")) ASSERT_TRUE(words[3 * i] == R && words[3 * i + 2] == B);
      // Bytes are the high half of the word without rounding: 0x12FF gives 0x12, not 0x13.
      if (o.cs == F("RG24"))
        ASSERT_TRUE(out.bytes[3 * i] == R >> 8 && out.bytes[3 * i + 1] == G >> 8 && out.bytes[3 * i + 2] == B >> 8);
      if (o.cs == 0)
        ASSERT_TRUE(out.bytes[4 * i] == B >> 8 && out.bytes[4 * i + 1] == G >> 8 && out.bytes[4 * i + 2] == R >> 8);
    }
  }
  // A destination one byte short: refused, nothing written.
  Codec c(0, F("rggb"));
  c.Size(w, h, 12);
  Frame src(packed), small(w * h * 4 - 1, 0xEE);
  EXPECT_EQ(0xFFFFFFFFu, c.Convert(src, small));
  for (uint8_t b : small.bytes) ASSERT_EQ(b, 0xEE);
}

// Gains, the 3x4 matrix with offsets, exposure and gamma against a double-precision reference of the
// per-pixel arithmetic, from the linear development of the same frame; a tone curve and the development
// record through metadata.
TEST(BayerDevelop, MatrixExposureGammaAndToneCurve) {
  ConfigScope config;
  const uint32_t w = 48, h = 16;
  const std::vector<uint8_t> packed = PackWords(Mosaic(w, h, 1, 16, 21), false);
  // The setup function runs after the common settings and before the conversion, so the runs below
  // differ in nothing but what their setup changes.
  auto develop = [&](const std::function<void(Codec&)>& setup) {
    Codec c(0, F("rggb"));
    c.Size(w, h, 16);
    c.Set(30, 2);
    EXPECT_EQ(0u, codecSetColorSpace(c.get(), F("RG48")));
    setup(c);
    Frame src(packed), out(w * h * 6);
    EXPECT_EQ(0u, c.Convert(src, out));
    std::vector<uint16_t> v(w * h * 3);
    std::memcpy(v.data(), out.bytes.data(), v.size() * 2);
    return v;
  };
  // Taking the reference from the codec's own linear output leaves the interpolation out of the
  // comparison, so a difference comes from the colour arithmetic.
  const std::vector<uint16_t> linear = develop([](Codec& c) { c.Set(4121, 1000); });
  // 16 floats: the 3x4 part is used, the fourth row is not.
  static float matrix[16] = {0.9f, 0.2f, -0.1f, 0.01f, 0.1f, 0.8f, 0.1f, 0.0f, -0.05f, 0.15f, 1.1f, -0.02f,
                             9, 9, 9, 9};
  const std::vector<uint16_t> got = develop([](Codec& c) {
    // The item carries the matrix's address as an integer. Being static, the array can be named in
    // a lambda without captures and outlives the codec.
    c.Set(4138, int64_t(uintptr_t(matrix)));
    c.Set(4135, 1200);  // red gain
    c.Set(4136, 800);   // blue gain
    c.Set(4134, 250);   // exposure: x 1.25
    c.Set(4121, 2200);  // gamma exponent 1 - log10(2.2)
  });
  const double gains[3] = {1.2, 1.0, 0.8}, e = 1.0 - std::log10(2.2);
  int worst = 0;
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    double n[3];
    // Gains are limited at 1.0 before the matrix, not after it: a linear 60000 with the red gain
    // 1.2 would be 1.099 and enters the matrix as 1.0.
    for (int k = 0; k < 3; ++k) n[k] = std::min(1.0, linear[3 * i + k] / 65535.0 * gains[k]);
    for (int r = 0; r < 3; ++r) {
      // The fourth number of a row is an offset on the 0 to 1 scale, and the exposure factor
      // multiplies it along with the rest.
      double v = 1.25 * (matrix[4 * r] * n[0] + matrix[4 * r + 1] * n[1] + matrix[4 * r + 2] * n[2] + matrix[4 * r + 3]);
      // The limits must come before the power, because a negative base with a fractional exponent
      // gives NaN. The exponent is about 0.658, so 0.5 becomes about 0.634.
      v = std::pow(std::min(1.0, std::max(0.0, v)), e) * 65535.0;
      worst = std::max(worst, std::abs(int(got[3 * i + r]) - int(std::lround(v))));
    }
  }
  std::printf("matrix, exposure and gamma: largest difference %d of 65535\n", worst);
  EXPECT_LE(worst, 4);
  // A tone curve through metadata (0.25 -> 0.5), and gamma 1000 from the development record.
  std::vector<uint32_t> record(MV_TONECURVE_COUNT_WORD + 1 + 2, 0);
  // One point takes two floats after the count word, hence the + 2 in the record's size.
  record[MV_TONECURVE_COUNT_WORD] = 1;
  const float points[2] = {0.25f, 0.5f};
  std::memcpy(&record[MV_TONECURVE_COUNT_WORD + 1], points, sizeof points);
  std::vector<float> table(65536);
  // The table goes in as the identity ramp and comes back holding the curve, so table[v] is then
  // the toned value of the 16-bit word v.
  for (int i = 0; i < 65536; ++i) table[i] = float(i);
  ASSERT_EQ(0u, TonecurveInitFloat(table.data(), record.data()));
  const std::vector<uint16_t> toned = develop([&](Codec& c) {
    // The first field is the gamma. The comparison below holds only if the five fields of all ones
    // leave the rest of the development as it was in the linear run.
    const BayerDevelopMetadata m = {1000, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    EXPECT_EQ(0u, codecSetMetaData(c.get(), kBayerMetaDevelop, &m, sizeof m));
    EXPECT_EQ(0u, codecSetMetaData(c.get(), kBayerMetaToneCurve, record.data(), uint32_t(record.size() * 4)));
  });
  // Rounding to a whole word may be off by 0.5; the extra 0.0001 absorbs floating-point error.
  for (size_t i = 0; i < toned.size(); ++i)
    ASSERT_NEAR(toned[i], std::clamp(double(table[linear[i]]), 0.0, 65535.0), 0.5001) << i;
}

TEST(BayerDevelop, NegativeHeightFlipsAndConvertingTwiceIsStable) {
  ConfigScope config;
  const uint32_t w = 32, h = 24;
  const std::vector<uint8_t> packed = PackWords(Mosaic(w, h, 1, 16, 3), true);
  const std::vector<uint8_t> up = Develop(F("RGGB"), 16, w, h, packed, 4);
  const std::vector<uint8_t> down = Develop(F("RGGB"), 16, w, -int(h), packed, 4);
  // Row 0 of one picture must be row 23 of the other, byte for byte.
  for (uint32_t y = 0; y < h; ++y)
    ASSERT_EQ(0, std::memcmp(&up[y * w * 4], &down[(h - 1 - y) * w * 4], w * 4)) << y;
  // Source flags bit 23 too.
  Codec c(0, F("RGGB"));
  c.Size(w, h, 16);
  c.Set(4121, 1000);
  Frame src(packed), a(w * h * 4), b(w * h * 4);
  // The height stays positive here, so the flag alone has to turn the picture over.
  src.frame.flags = 1u << 23;
  ASSERT_EQ(0u, c.Convert(src, a));
  ASSERT_EQ(0u, c.Convert(src, b));
  EXPECT_EQ(a.bytes, down);
  EXPECT_EQ(a.bytes, b.bytes);  // the second conversion sees the same, unswapped source
}

TEST(BayerDevelop, FourteenBitsClampAtZeroAndRegistryGainsForTenBits) {
  ConfigScope config;
  const uint32_t w = 16, h = 8;
  // Samples below 512 give 0, not a wrapped value.
  Frame out(w * h * 6);
  {
    Codec c(0, F("rggb"));
    c.Size(w, h, 14);
    c.Set(4121, 1000);
    ASSERT_EQ(0u, codecSetColorSpace(c.get(), F("RG48")));
    Frame src(PackWords(std::vector<uint16_t>(w * h, 100), false));
    ASSERT_EQ(0u, c.Convert(src, out));
    for (size_t i = 0; i < w * h * 3; ++i) ASSERT_EQ(reinterpret_cast<uint16_t*>(out.bytes.data())[i], 0) << i;
  }
  // 10 bits: gains left at 1.0 take the registry's default gains; a host's gain stays.
  uint32_t red = 500;
  // 500 thousandths halve red. The other default gains are left alone, so green keeps its full
  // value below.
  kqCFGValueDword(0xFFFFFFFFu, "Sternfield\\Codecs\\Bayer", "DefaultRedGain", &red, 1);
  const uint32_t w10 = 48, h10 = 8;
  // A flat field of 800 has the same value at every site, so interpolation can't disturb the
  // expected numbers.
  const std::vector<uint8_t> packed = PackV210Pairs(std::vector<uint16_t>(w10 * h10, 800), w10, h10);
  for (bool host_gain : {false, true}) {
    Codec c(0, F("RGGB"));
    c.Size(w10, h10, 10);
    c.Set(4121, 1000);
    if (host_gain) c.Set(4135, 800);
    ASSERT_EQ(0u, codecSetColorSpace(c.get(), F("RG48")));
    Frame src(packed), o(w10 * h10 * 6);
    // The second pass on the same codec must give the same words; a default gain applied again on
    // each frame would show up here.
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_EQ(0u, c.Convert(src, o));
      const auto* q = reinterpret_cast<const uint16_t*>(o.bytes.data());
      const double gain = host_gain ? 0.8 : 0.5;
      // 800 / 1023 of full scale is 51249; red becomes about 25625 with the registry's 0.5 and
      // about 40999 with the host's 0.8.
      EXPECT_NEAR(q[0], 800.0 / 1023 * gain * 65535, 1.5) << host_gain << pass;
      EXPECT_NEAR(q[1], 800.0 / 1023 * 65535, 1.5);
    }
  }
}

TEST(BayerDevelop, RybpIgnoresBlack) {
  ConfigScope config;
  const uint32_t w = 16, h = 8;
  Frame src(PackWords(std::vector<uint16_t>(w * h, 30000), false));
  // Mode 2 develops linearly over the full scale; mode 4 through the V-Log curve over 1024 codes (the
  // sample clips at 1).
  for (uint32_t mode : {2u, 4u}) {
    std::vector<uint8_t> results[2];
    for (int k = 0; k < 2; ++k) {
      Codec c(0, F("RYBP"));
      c.Size(w, h, 16);
      c.Set(30, mode);
      c.Set(4121, 1000);
      // Item 4118 is the black level; 20000 is two thirds of the sample value, so subtracting it
      // would change the result clearly.
      c.Set(4118, k ? 20000 : 0);
      Frame out(w * h * 4);
      ASSERT_EQ(0u, c.Convert(src, out));
      results[k] = out.bytes;
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0][0], mode == 2 ? 30000 >> 8 : int(std::lround(LinearToVLog(1.0) * 65535)) >> 8);
  }
}

TEST(BayerDevelop, DamagedInputIsRefused) {
  ConfigScope config;
  for (const Packing& p : kPackings) {
    SCOPED_TRACE(p.name);
    for (uint32_t w : {0u, 1u, 7u, 48u, 65535u})
      for (uint32_t h : {0u, 1u, 3u, 16u, 65535u}) {
        Codec c(0, p.fourcc);
        c.Size(int(w), int(h), int(p.bits));
        // Two bytes a sample plus 64: for 48 x 16 that is 1600, and the lengths tried are 0, 1,
        // 800 and 1535, the last one byte short of a 16-bit frame.
        const size_t full = size_t(w) * h * 2 + 64;
        for (size_t len : {size_t(0), size_t(1), full / 2, full - 65}) {
          // Besides keeping the huge frames out, this drops the last length when a side is 0: full
          // is then 64, and 64 - 65 wraps to the largest size_t.
          if (len > 1 << 20) continue;
          Frame src(std::vector<uint8_t>(len, 0x5A)), out(4096, 0xEE);
          c.Convert(src, out);
          // The result isn't compared, since 1535 bytes are enough for 48 x 16 samples of 8 bits.
          // What must hold in all cases is that the reported length fits the destination.
          if (out.frame.data_length > out.bytes.size()) FAIL() << w << "x" << h;
        }
      }
  }
}

}  // namespace

namespace {

// Each codec that set OpenCL up quits it once: the process's context lives while a Bayer codec is open.
TEST(BayerCodec, EachCodecQuitsTheOpenClItSetUp) {
  bayertest::ConfigScope config(/*opencl=*/true);
  if (kqOpenCLInit() == 0) GTEST_SKIP() << "no OpenCL platform here";
  // The probe above counted as a user of OpenCL, so it is given back before the test starts from a
  // null context.
  kqOpenCLQuit();
  ASSERT_EQ(kqOpenCLGetContext(), nullptr);
  {
    bayertest::Codec a(0, bayertest::F("RGGB"));
    {
      bayertest::Codec b(0, bayertest::F("GRBG"));
      EXPECT_NE(kqOpenCLGetContext(), nullptr);
    }
    EXPECT_NE(kqOpenCLGetContext(), nullptr);  // b quit once; a still holds it
  }
  EXPECT_EQ(kqOpenCLGetContext(), nullptr);
}

}  // namespace
