// The LOG codec through the exported codec functions: frames made by FFmpeg's r10k, r210 and DPX encoders
// decoded into B, G, R, A, B, G, R, A encoded and read back by FFmpeg's r10k decoder, every packing round
// tripping, and the codec's listing, items, private data, messages and refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "colour/log_codec/log_codec.h"
#include "colour/log_codec/log_packing.h"
#include "mirovane/colour.h"
#include "mirovane/mirovane.h"
#include "platform/config_store.h"
#include "platform/log.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/codec_test_helpers.h"
#include "tests/support/test_support.h"

namespace {

// The first character sits in the highest byte: 0x52313067 reads R, 1, 0, g. Case matters, since
// R10g starts with the film table and r10g with the linear one.
constexpr uint32_t kR10g = 0x52313067, kR10k = 0x5231306B, kr10g = 0x72313067, kr10k = 0x7231306B,
                   kr210 = 0x72323130, kRG30 = 0x52473330, kL10R = 0x4C313052, kR01L = 0x5230314C;
// The round-trip and factory tests walk this list, so a FOURCC left out of it gets neither check.
constexpr uint32_t kAllFourccs[] = {0x4C313052, 0x4C314652, 0x4C314641, 0x4C315241, 0x4C343052, 0x4C344652,
                                    0x5230314C, 0x5246314C, 0x4146314C, 0x4152314C, 0x5230344C, 0x5246344C,
                                    kR10g,      kR10k,      kr10g,      kr10k,      kr210,      kRG30};

using mvtest::Frame;
using mvtest::LogCapture;

// A codec opened through kqcodecOpen, with its geometry set.
class Codec {
 public:
  // A zero width leaves both dimensions unset, which is how tests get a codec without geometry. A
  // negative height is passed on with its sign, because the sign selects the row order.
  Codec(uint8_t compress, uint32_t fourcc, int width = 0, int height = 0)
      : c_(kqcodecOpen(compress, fourcc, 0, MV_SELECT_ANY)) {
    if (c_ && width) {
      codecSetItem(c_, MV_ITEM_WIDTH, width);
      codecSetItem(c_, MV_ITEM_HEIGHT, height);
    }
  }
  // The wrapper owns the handle and closes it once, so objects of this class are kept in one scope
  // and not copied.
  ~Codec() {
    if (c_) kqcodecClose(c_);
  }
  MvCodec* get() const { return c_; }
  uint32_t Convert(Frame& in, Frame& out) { return codecConvert(c_, &in.frame, &out.frame); }

 private:
  // Null when kqcodecOpen refuses; tests check get() before they convert.
  MvCodec* c_;
};

class LogCodecTest : public ::testing::Test {
 protected:
  // Configuration is closed before and after each test so that settings do not carry over. A
  // leftover DecompressForceLin, for instance, would replace the film table other tests expect.
  void SetUp() override {
    kqCFGClose(0xFFFFFFFFu, 1);
    setenv("MIROVANE_CONFIG", dir_.file("config.ini").c_str(), 1);
  }
  void TearDown() override { kqCFGClose(0xFFFFFFFFu, 1); }
  // As a fixture member it outlives TearDown, so the configuration is closed while its directory
  // still exists.
  mvtest::ScratchDir dir_;
};

// Reference 10-bit codes (R, G, B a pixel) as FFmpeg's decoder of that codec gives them.
std::vector<uint16_t> FfmpegCodes(const std::string& decoder, const std::vector<uint8_t>& frame, int w, int h) {
  mvtest::AvDecodeOptions options;
  options.width = w;
  options.height = h;
  mvtest::AvDecodeResult r = mvtest::DecodeOneWithLibavcodec(decoder, frame.data(), frame.size(), options);
  // ASSERT macros need a void function, so a failure here is recorded and an empty vector is
  // returned; the size check in ExpectThroughTable then stops the comparison.
  EXPECT_TRUE(r.opened && r.frames.size() == 1) << decoder << ": " << r.error;
  std::vector<uint16_t> codes;
  if (r.frames.empty()) return codes;
  const auto& f = r.frames[0];
  EXPECT_TRUE(f.rgb);
  EXPECT_EQ(10, f.depth);
  codes.resize(size_t(w) * h * 3);
  // Turns FFmpeg's separate planes into R, G, B triples, the order in which the tables are
  // indexed.
  for (size_t i = 0; i < size_t(w) * h; ++i)
    for (int c = 0; c < 3; ++c) codes[i * 3 + c] = f.plane[c][i];
  return codes;
}

// A natural-looking picture through FFmpeg's encoder into a compressed frame.
std::vector<uint8_t> FfmpegEncode(const mvtest::ScratchDir& dir, const std::string& args, int w, int h,
                                  const std::string& out_name) {
  const std::vector<uint16_t> rgb = mvtest::NaturalPictureRgb16(w, h, 36);
  mvtest::WriteFile(dir.file("in.rgb48"), rgb.data(), rgb.size() * 2);
  // args follows the input, so FFmpeg applies it to the output: it selects the encoder, the pixel
  // format and the container.
  EXPECT_EQ(0, mvtest::RunFfmpeg("-f rawvideo -pix_fmt rgb48le -s " + std::to_string(w) + "x" + std::to_string(h) +
                                 " -i " + dir.file("in.rgb48") + " " + args + " " + dir.file(out_name)));
  return mvtest::ReadFile(dir.file(out_name));
}

std::vector<uint8_t> Decode(uint32_t fourcc, const std::vector<uint8_t>& frame, int w, int h) {
  Codec codec(0, fourcc, w, h);
  EXPECT_NE(nullptr, codec.get());
  // The 0xCD fill makes bytes the decoder fails to write stand out in the comparison.
  Frame in(frame), out(size_t(w) * h * 4, 0xCD);
  EXPECT_EQ(0u, codec.Convert(in, out));
  EXPECT_EQ(uint32_t(w * h * 4), out.frame.data_length);
  // Masking with both flags checks that the set flag is on and the clear flag is off after a
  // conversion.
  EXPECT_EQ(MV_FRAME_AFTER_CONVERT_SET, out.frame.flags & (MV_FRAME_AFTER_CONVERT_SET | MV_FRAME_AFTER_CONVERT_CLEAR));
  return {out.bytes.begin(), out.bytes.begin() + size_t(w) * h * 4};
}

// Compares B, G, R, A output with a table applied to reference codes.
void ExpectThroughTable(const std::vector<uint8_t>& bgra, const std::vector<uint16_t>& codes, const uint32_t* lut,
                        const std::string& what) {
  ASSERT_EQ(bgra.size() / 4 * 3, codes.size());
  for (size_t i = 0; i < codes.size() / 3; ++i) {
    // The table holds 1024 entries for R, then G, then B, while the output runs B, G, R. Codes 95,
    // 0, 1023 therefore give lut[3071], lut[1024], lut[95] and an alpha of 255.
    const uint8_t expected[4] = {uint8_t(lut[2048 + codes[i * 3 + 2]]), uint8_t(lut[1024 + codes[i * 3 + 1]]),
                                 uint8_t(lut[codes[i * 3]]), 255};
    ASSERT_EQ(0, std::memcmp(expected, &bgra[i * 4], 4)) << what << " pixel " << i << " codes " << codes[i * 3] << ","
                                                        << codes[i * 3 + 1] << "," << codes[i * 3 + 2];
  }
}

TEST_F(LogCodecTest, DecodesFfmpegFrames) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const int w = 130, h = 36;  // not a multiple of 64: r210 rows carry padding
  uint32_t linear[3072], film[3072];
  kqLUT_Linear(0, linear);
  kqLUT_Default(0, film);
  const std::vector<uint8_t> r10k = FfmpegEncode(dir_, "-c:v r10k -f rawvideo", w, h, "a.r10k");
  const std::vector<uint16_t> codes = FfmpegCodes("r10k", r10k, w, h);
  ASSERT_EQ(size_t(w) * h * 4, r10k.size());
  // The three FOURCCs share one packing and the linear table, so the same bytes must decode alike.
  // R10g below reads that packing through the film table instead.
  for (uint32_t fourcc : {kr10k, kR10k, kr10g}) ExpectThroughTable(Decode(fourcc, r10k, w, h), codes, linear, "r10k family");
  ExpectThroughTable(Decode(kR10g, r10k, w, h), codes, film, "R10g");

  const std::vector<uint8_t> r210 = FfmpegEncode(dir_, "-c:v r210 -f rawvideo", w, h, "a.r210");
  // A row of 130 pixels is padded to 192, so 62 pixels of each row must be skipped by the decoder.
  ASSERT_EQ(size_t(192) * h * 4, r210.size()) << "rows of 64-pixel multiples";
  ExpectThroughTable(Decode(kr210, r210, w, h), FfmpegCodes("r210", r210, w, h), linear, "r210");

  // 10-bit DPX: the payload is big-endian R << 22 | G << 12 | B << 2, one word a pixel.
  const std::vector<uint8_t> dpx = FfmpegEncode(dir_, "-frames:v 1 -pix_fmt gbrp10be -c:v dpx -update 1 -f image2", w, h, "a.dpx");
  ASSERT_GT(dpx.size(), 8u);
  ASSERT_EQ(0, std::memcmp(dpx.data(), "SDPX", 4));
  // The SDPX magic marks a big-endian header, in which bytes 4 to 7 give the offset of the image
  // data.
  const uint32_t offset = (uint32_t(dpx[4]) << 24) | (uint32_t(dpx[5]) << 16) | (uint32_t(dpx[6]) << 8) | dpx[7];
  ASSERT_EQ(size_t(offset) + size_t(w) * h * 4, dpx.size());
  const std::vector<uint16_t> dpx_codes = FfmpegCodes("dpx", dpx, w, h);
  const std::vector<uint8_t> payload(dpx.begin() + offset, dpx.end());
  // The word layout is confirmed against FFmpeg's own DPX decoder first, so a later mismatch
  // points to the codec and not to the assumed payload format.
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    const uint32_t word = (uint32_t(payload[i * 4]) << 24) | (uint32_t(payload[i * 4 + 1]) << 16) |
                          (uint32_t(payload[i * 4 + 2]) << 8) | payload[i * 4 + 3];
    ASSERT_EQ(dpx_codes[i * 3], word >> 22);
    ASSERT_EQ(dpx_codes[i * 3 + 1], (word >> 12) & 0x3FF);
    ASSERT_EQ(dpx_codes[i * 3 + 2], (word >> 2) & 0x3FF);
  }
  ExpectThroughTable(Decode(kR10g, payload, w, h), dpx_codes, film, "R10g DPX");
  ExpectThroughTable(Decode(kL10R, payload, w, h), dpx_codes, linear, "L10R DPX");
}

// A big-endian word frame of given codes.
std::vector<uint8_t> WordFrame(const std::vector<uint32_t>& codes, bool little_endian) {
  // Three codes go in for each pixel and one four-byte word comes out.
  std::vector<uint8_t> f(codes.size() / 3 * 4);
  for (size_t i = 0; i < codes.size() / 3; ++i) {
    // Codes 1, 2, 3 become 0x400000 | 0x2000 | 0xC = 0x0040200C, stored as 00 40 20 0C when
    // big-endian. Codes are not masked, so callers must keep them at 1023 or below.
    uint32_t w = (codes[i * 3] << 22) | (codes[i * 3 + 1] << 12) | (codes[i * 3 + 2] << 2);
    if (!little_endian) w = __builtin_bswap32(w);
    std::memcpy(&f[i * 4], &w, 4);
  }
  return f;
}

TEST_F(LogCodecTest, FilmCurveWhiteAndRowOrder) {
  // Codes 685 and up are white; the little-endian group reads words as stored.
  const std::vector<uint32_t> codes = {685, 700, 1023, 1023, 685, 900, 0, 95, 400, 684, 684, 684};
  const std::vector<uint8_t> be = Decode(kR10g, WordFrame(codes, false), 2, 2);
  // In the third pixel the codes 0 and 95 both give black and 400 gives 6, which lands in the
  // first byte because it is the blue code. The last pixel shows 684, just below white, at 251.
  EXPECT_EQ((std::vector<uint8_t>{255, 255, 255, 255, 255, 255, 255, 255, 6, 0, 0, 255, 251, 251, 251, 255}), be);
  // The two groups have opposite default row orders: a positive height keeps the rows in place for
  // r10k and mirrors them for R01L, and a negative height reverses either.
  const struct {
    uint32_t fourcc;
    bool little_endian;
    int height;
    bool mirrored;
  } cases[] = {{kr10k, false, 2, false}, {kr10k, false, -2, true}, {kR01L, true, 2, true}, {kR01L, true, -2, false}};
  const std::vector<uint32_t> rows = {400, 404, 408, 800, 804, 808};  // one pixel a row
  for (const auto& c : cases) {
    Codec codec(0, c.fourcc, 1, c.height);
    ASSERT_NE(nullptr, codec.get());
    // The item reports the magnitude even when a negative height was set; the sign lives on only
    // in the row order.
    EXPECT_EQ(2u, codecGetItem(codec.get(), MV_ITEM_HEIGHT, 0));
    Frame in(WordFrame(rows, c.little_endian)), out(8);
    ASSERT_EQ(0u, codec.Convert(in, out));
    // The linear table drops the two low bits, so codes 400, 404, 408 become 100, 101, 102,
    // written in B, G, R order. The second row gives 200, 201, 202.
    const uint8_t top[4] = {102, 101, 100, 255}, bottom[4] = {202, 201, 200, 255};
    EXPECT_EQ(0, std::memcmp(c.mirrored ? bottom : top, out.bytes.data(), 4)) << std::hex << c.fourcc << " " << c.height;
    EXPECT_EQ(0, std::memcmp(c.mirrored ? top : bottom, out.bytes.data() + 4, 4)) << std::hex << c.fourcc;
  }
}

std::vector<uint8_t> NaturalBgra(int w, int h) {
  const std::vector<uint8_t> rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(w, h, 7));
  std::vector<uint8_t> bgra(size_t(w) * h * 4);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    bgra[i * 4] = rgb[i * 3 + 2];
    bgra[i * 4 + 1] = rgb[i * 3 + 1];
    bgra[i * 4 + 2] = rgb[i * 3];
    // Alpha varies from pixel to pixel, so an encoder that let it into the colour codes would be
    // caught.
    bgra[i * 4 + 3] = uint8_t(i * 7);
  }
  // Full black and full white are in the picture.
  std::memset(bgra.data(), 0, 4);
  std::memset(bgra.data() + 4, 255, 4);
  return bgra;
}

std::vector<uint8_t> Encode(uint32_t fourcc, const std::vector<uint8_t>& bgra, int w, int h) {
  Codec codec(1, fourcc, w, h);
  EXPECT_NE(nullptr, codec.get());
  // The size is computed for depth 30, the depth a compressing codec starts with. Any other depth
  // would need a matching item set on the codec.
  const uint64_t bytes = logcodec::FrameBytes(logcodec::LayoutFor(fourcc, 30), w, h);
  Frame in(bgra), out(bytes, 0xCD);
  EXPECT_EQ(0u, codec.Convert(in, out));
  EXPECT_EQ(bytes, out.frame.data_length);
  return out.bytes;
}

TEST_F(LogCodecTest, EncodesWhatFfmpegReads) {
  // 96 is not a multiple of 64 either, so the r210 rows are padded to 128 pixels.
  const int w = 96, h = 20;
  const std::vector<uint8_t> bgra = NaturalBgra(w, h);
  // Only the first 256 entries are read below, one for each 8-bit value, and the same run serves
  // all three channels.
  uint32_t log[3072] = {};
  kqLUT_Default(1, log);
  const struct {
    uint32_t fourcc;
    const char* what;
  } cases[] = {{kr10k, "linear"}, {kR10g, "log"}};
  for (const auto& c : cases) {
    const std::vector<uint16_t> codes = FfmpegCodes("r10k", Encode(c.fourcc, bgra, w, h), w, h);
    ASSERT_EQ(size_t(w) * h * 3, codes.size());
    for (size_t i = 0; i < size_t(w) * h; ++i)
      for (int ch = 0; ch < 3; ++ch) {
        // Components count R, G, B while the bytes run B, G, R, so component 0 is read from byte 2
        // and component 2 from byte 0.
        const uint32_t v = bgra[i * 4 + 2 - ch];
        // The linear code is 4v held within 4..1020: 0 becomes 4, 128 becomes 512 and 255 becomes
        // 1020. In effect only black is moved.
        const uint32_t expected = c.fourcc == kr10k ? (v * 4 < 4 ? 4 : v * 4 > 1020 ? 1020 : v * 4) : log[v];
        ASSERT_EQ(expected, codes[i * 3 + ch]) << c.what << " pixel " << i << " component " << ch << " value " << v;
      }
  }
  // r210 as FFmpeg reads it.
  const std::vector<uint16_t> codes = FfmpegCodes("r210", Encode(kr210, bgra, w, h), w, h);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    const uint32_t v = bgra[i * 4 + 2];
    ASSERT_EQ(v * 4 < 4 ? 4 : v * 4 > 1020 ? 1020 : v * 4, codes[i * 3]);
  }
}

TEST_F(LogCodecTest, EveryPackingRoundTrips) {
  const int w = 37, h = 5;  // odd: the two-pixel units end half full
  const std::vector<uint8_t> bgra = NaturalBgra(w, h);
  // Exact tables both ways: 8-bit v to code 4v, code c to c >> 2.
  std::vector<uint32_t> runs(768), record(3072);
  // The two tables cancel, 77 to 308 and back to 77, so a mismatch in the loop below comes from
  // the packing and not from rounding.
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) runs[c * 256 + i] = uint32_t(4 * i);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 1024; ++i) record[c * 1024 + i] = uint32_t(i >> 2);
  for (uint32_t fourcc : kAllFourccs) {
    // Depth 0 leaves the depth item at its default, and the frame is then sized as for 30 bits.
    for (int64_t depth : {0, 40}) {
      // Encoder and decoder get the same sign, so any mirroring must cancel. This loop cannot tell
      // which order the packed rows have; the row-order test does that.
      for (int height : {h, -h}) {
        Codec enc(1, fourcc, w, height), dec(0, fourcc, w, height);
        ASSERT_NE(nullptr, enc.get());
        ASSERT_NE(nullptr, dec.get());
        if (depth) {
          codecSetItem(enc.get(), MV_ITEM_BIT_DEPTH, depth);
          codecSetItem(dec.get(), MV_ITEM_BIT_DEPTH, depth);
        }
        // The size is passed by pointer, so it is set again before each call. An encoder takes
        // three runs of 256 entries, a decoder three of 1024.
        uint32_t size = CLOGCodec::kRunsBytes;
        ASSERT_EQ(0u, codecSetPrivateData(enc.get(), runs.data(), &size));
        size = CLOGCodec::kRecordBytes;
        ASSERT_EQ(0u, codecSetPrivateData(dec.get(), record.data(), &size));
        const uint64_t bytes = logcodec::FrameBytes(logcodec::LayoutFor(fourcc, depth ? 40 : 30), w, h);
        Frame in(bgra), packed(bytes, 0xCD);
        ASSERT_EQ(0u, enc.Convert(in, packed));
        ASSERT_EQ(bytes, packed.frame.data_length);
        Frame out(size_t(w) * h * 4, 0xCD);
        ASSERT_EQ(0u, dec.Convert(packed, out));
        // These two ignore the tables just installed and keep the clamped linear mapping: 0 is
        // stored as code 4 and comes back as 1, while 1 to 255 survive unchanged.
        const bool tableless = fourcc == kr210 || fourcc == kRG30;
        for (size_t i = 0; i < size_t(w) * h; ++i)
          for (int ch = 0; ch < 3; ++ch) {
            const uint8_t v = bgra[i * 4 + ch];
            ASSERT_EQ(tableless && v == 0 ? 1 : v, out.bytes[i * 4 + ch])
                << std::hex << fourcc << std::dec << " depth " << depth << " height " << height << " pixel " << i;
          }
      }
    }
  }
}

TEST_F(LogCodecTest, RG30IsFfmpegsX2rgb10le) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const int w = 40, h = 8;
  const std::vector<uint8_t> frame = FfmpegEncode(dir_, "-pix_fmt x2rgb10le -f rawvideo", w, h, "a.x2rgb");
  ASSERT_EQ(size_t(w) * h * 4, frame.size());
  const std::vector<uint8_t> bgra = Decode(kRG30, frame, w, h);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    uint32_t word;
    // The word is read in host order, little-endian here, with red in bits 20 to 29 and blue in
    // bits 0 to 9. Shifting right by 2 takes code 1023 to 255.
    std::memcpy(&word, &frame[i * 4], 4);
    ASSERT_EQ(uint8_t(((word >> 20) & 0x3FF) >> 2), bgra[i * 4 + 2]);
    ASSERT_EQ(uint8_t((word & 0x3FF) >> 2), bgra[i * 4]);
  }
}

TEST_F(LogCodecTest, ListingAndFactory) {
  char name[MV_CODEC_NAME_MAX], description[MV_CODEC_DESCRIPTION_MAX];
  // caps2 starts at 7 so that the 0 expected later can only come from the call.
  uint32_t caps = 0, caps2 = 7;
  const struct {
    uint32_t fourcc;
    const char* name;
    const char* description;
  } aja[] = {{kR10g, "10 Bit RGB Log", "Aja Log 10 bit log format"},
             {kr10k, "10 Bit RGB Linear", "Aja Log 10 bit linear format"},
             {kr10g, "10 Bit RGB Log", "Aja-FCP Log 10 bit log format"},
             {kR10k, "10 Bit RGB Linear", "Aja-FCP Log 10 bit linear format"}};
  for (uint32_t i = 0; i < 4; ++i) {
    // The first argument selects the listing: 2 gives these four entries, while the other modes
    // tried below give one entry. An index past the end answers 0xFFFFFFFF.
    EXPECT_EQ(aja[i].fourcc, RegisterLogCodec(2, i, name, description, &caps, &caps2, nullptr, 0, 0));
    EXPECT_STREQ(aja[i].name, name);
    EXPECT_STREQ(aja[i].description, description);
    EXPECT_EQ(0x10000023u, caps);
    EXPECT_EQ(0u, caps2);
  }
  EXPECT_EQ(0xFFFFFFFFu, RegisterLogCodec(2, 4, name, description, &caps, &caps2, nullptr, 0, 0));
  for (uint32_t mode : {0u, 1u, 3u, 0x7FFFFFFFu}) {
    EXPECT_EQ(kL10R, RegisterLogCodec(mode, 0, name, description, &caps, &caps2, nullptr, 0, 0));
    EXPECT_STREQ("Log 10 Bit", name);
    EXPECT_STREQ("Cineon-DPix Log 10 bit format", description);
    EXPECT_EQ(0xFFFFFFFFu, RegisterLogCodec(mode, 1, name, description, &caps, &caps2, nullptr, 0, 0));
  }
  // The factory lists the entries among the others.
  bool listed = false;
  // The bound only keeps the loop finite; the listing normally ends at the 0xFFFFFFFF answer.
  for (uint32_t i = 0; i < 1000; ++i) {
    const uint32_t fcc = codecInfo(0x7FFFFFFF, i, name, description, &caps, &caps2);
    if (fcc == 0xFFFFFFFFu) break;
    listed |= fcc == kL10R && std::string(name) == "Log 10 Bit";
  }
  EXPECT_TRUE(listed);
  // Each of the 18 FOURCCs opens this class, both ways; any other is refused.
  for (uint32_t fourcc : kAllFourccs)
    for (uint8_t compress : {0, 1}) {
      Codec codec(compress, fourcc);
      ASSERT_NE(nullptr, codec.get()) << std::hex << fourcc;
      // Opening alone would also succeed if another codec class claimed the FOURCC; the cast
      // proves it is this one.
      EXPECT_NE(nullptr, dynamic_cast<CLOGCodec*>(codec.get())) << std::hex << fourcc;
    }
  // A non-null start value shows that a refusal clears the pointer; it is never dereferenced. The
  // FOURCC tried differs from R10g only in the case of its last letter.
  CCodec* out = reinterpret_cast<CCodec*>(1);
  EXPECT_NE(0u, RegisterLogCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &out, 0x52313047, 0));
  EXPECT_EQ(nullptr, out);
}

TEST_F(LogCodecTest, ItemsAndColourSpace) {
  // The capture must exist before the codec is opened, because opening is what writes the message.
  LogCapture log;
  Codec codec(0, kr10k);
  ASSERT_NE(nullptr, codec.get());
  // The message prints the FOURCC from its lowest byte, so r10k appears as k01r. The D stands
  // where a compressing codec prints C.
  EXPECT_NE(std::string::npos, log.text().find("\nCodec:k01r-D-LOG ")) << log.text();
  MvCodec* c = codec.get();
  EXPECT_EQ(32u, codecGetItem(c, 4, 0)) << "decompressing depth";
  // Height is stored with its sign, but both the set and the get answer with the magnitude.
  EXPECT_EQ(1080u, codecSetItem(c, 2, -1080));
  EXPECT_EQ(1080u, codecGetItem(c, 2, 0));
  EXPECT_EQ(1920u, codecSetItem(c, 3, 1920));
  EXPECT_EQ(1920u, codecGetItem(c, 3, 0));
  EXPECT_EQ(40u, codecSetItem(c, 4, 40));
  EXPECT_EQ(40u, codecGetItem(c, 4, 0));
  // This item accepts the call but not the value: 5 is offered, and 10000 is answered and read
  // back.
  EXPECT_EQ(10000u, codecSetItem(c, 6, 5));
  EXPECT_EQ(10000u, codecGetItem(c, 6, 0));
  for (uint32_t item : {7u, 10u, 11u, 5u, 8u, 9u, 0u, 1u, 12u, 39u}) EXPECT_EQ(0xFFFFFFFFu, codecSetItem(c, item, 3)) << item;
  for (uint32_t item : {0u, 1u, 5u, 7u, 8u}) EXPECT_EQ(0xFFFFFFFFu, codecGetItem(c, item, 0)) << item;
  EXPECT_EQ(0x41424752u, codecSetColorSpace(c, 0x41424752u));
  EXPECT_EQ(0x41424752u, codecGetColorSpace(c));
  Codec enc(1, kR10g);
  EXPECT_EQ(30u, codecGetItem(enc.get(), 4, 0)) << "compressing depth";
  EXPECT_NE(std::string::npos, log.text().find("\nCodec:g01R-C-LOG ")) << log.text();
}

TEST_F(LogCodecTest, PrivateData) {
  Codec dec(0, kR10g), enc(1, kR10g);
  uint32_t size = 0;
  // A null buffer asks for the size: the call answers 8 and writes the bytes needed, 3 * 1024 * 4
  // for a decoder and 3 * 256 * 4 for an encoder.
  EXPECT_EQ(8u, codecGetPrivateData(dec.get(), nullptr, &size));
  EXPECT_EQ(12288u, size);
  EXPECT_EQ(8u, codecGetPrivateData(enc.get(), nullptr, &size));
  EXPECT_EQ(3072u, size);
  std::vector<uint32_t> record(3072);
  size = 12288;
  ASSERT_EQ(0u, codecGetPrivateData(dec.get(), record.data(), &size));
  uint32_t film[3072];
  kqLUT_Default(0, film);
  EXPECT_EQ(0, std::memcmp(film, record.data(), sizeof film));
  // A buffer smaller than the record is refused instead of being filled in part.
  size = 100;
  EXPECT_EQ(0xFFFFFFFFu, codecGetPrivateData(dec.get(), record.data(), &size));

  // The encoder's three runs: Get then Set is the identity, and Set clears entries 256 and up.
  std::vector<uint32_t> runs(768), again(768);
  size = 3072;
  ASSERT_EQ(0u, codecGetPrivateData(enc.get(), runs.data(), &size));
  uint32_t log[3072] = {};
  kqLUT_Default(1, log);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(0, std::memcmp(log, runs.data() + 256 * c, 256 * 4));
  size = 3072;
  ASSERT_EQ(0u, codecSetPrivateData(enc.get(), runs.data(), &size));
  size = 3072;
  ASSERT_EQ(0u, codecGetPrivateData(enc.get(), again.data(), &size));
  EXPECT_EQ(runs, again);
  // An encoder also answers a request for the full 12288-byte record, in which each channel has
  // 1024 slots and only the first 256 are in use.
  size = 12288;
  ASSERT_EQ(0u, codecGetPrivateData(enc.get(), record.data(), &size));
  for (int c = 0; c < 3; ++c)
    for (int i = 256; i < 1024; ++i) ASSERT_EQ(0u, record[c * 1024 + i]);
  // Wrong sizes change nothing.
  std::vector<uint32_t> junk(3072, 7);
  // Each direction takes only its own size: 3072 bytes suit the encoder and are refused by the
  // decoder, and the reverse holds for 12288.
  size = 3072;
  EXPECT_EQ(0xFFFFFFFFu, codecSetPrivateData(dec.get(), junk.data(), &size));
  size = 12288;
  EXPECT_EQ(0xFFFFFFFFu, codecSetPrivateData(enc.get(), junk.data(), &size));
  size = 12288;
  codecGetPrivateData(dec.get(), record.data(), &size);
  EXPECT_EQ(0, std::memcmp(film, record.data(), sizeof film));

  // Out-of-range entries stay in their own channel: only the low 8 bits of each reach the output.
  std::vector<uint32_t> wild(3072);
  // Channel starts are multiples of 256, so the low byte of an entry is its code modulo 256. Codes
  // 1, 2, 3 therefore decode to 3, 2, 1 in B, G, R order, and the set high bits would spill into
  // neighbouring bytes if they were not masked.
  for (int i = 0; i < 3072; ++i) wild[i] = 0xFFFFFF00u | uint32_t(i & 0xFF);
  size = 12288;
  ASSERT_EQ(0u, codecSetPrivateData(dec.get(), wild.data(), &size));
  codecSetItem(dec.get(), 3, 1);
  codecSetItem(dec.get(), 2, 1);
  Frame in(WordFrame({1, 2, 3}, false)), out(4);
  ASSERT_EQ(0u, codecConvert(dec.get(), &in.frame, &out.frame));
  EXPECT_EQ((std::vector<uint8_t>{3, 2, 1, 255}), out.bytes);

  // The same when encoding: only the low 10 bits of each entry reach the word.
  Codec enc2(1, kr10k, 1, 1);
  std::vector<uint32_t> wide_runs(768);
  // Bits 8 and 9 stay clear, so the low ten bits equal the 8-bit value, and the pixel packs to the
  // codes 1, 2, 3.
  for (int i = 0; i < 768; ++i) wide_runs[i] = 0xFFFFFC00u | uint32_t(i & 0xFF);
  size = 3072;
  ASSERT_EQ(0u, codecSetPrivateData(enc2.get(), wide_runs.data(), &size));
  Frame pixel(std::vector<uint8_t>{3, 2, 1, 0}), word(4);
  ASSERT_EQ(0u, codecConvert(enc2.get(), &pixel.frame, &word.frame));
  EXPECT_EQ(WordFrame({1, 2, 3}, false), word.bytes);
}

TEST_F(LogCodecTest, PrivateDataCommands) {
  Codec dec(0, kR10g);
  uint32_t film[3072];
  kqLUT_Default(0, film);
  // Takes a fresh copy of the decoder's table at each call, so a copy kept from before a command
  // is not changed by it.
  auto table = [&] {
    std::vector<uint32_t> r(3072);
    uint32_t size = 12288;
    codecGetPrivateData(dec.get(), r.data(), &size);
    return r;
  };
  std::string folder = "::SearchDirectory=" + dir_.path();
  // The size counts the terminating zero, which a command must include to be accepted as a
  // complete name.
  uint32_t size = uint32_t(folder.size() + 1);
  EXPECT_EQ(0u, codecSetPrivateData(dec.get(), folder.data(), &size));
  EXPECT_EQ(0, std::memcmp(film, table().data(), sizeof film));

  // A table file by name.
  ASSERT_TRUE(mvtest::WriteFile(dir_.file("t.lut"), "10 20 30\n", 9));
  std::string command = "::FileNameFor_LUT=" + dir_.file("t.lut");
  size = uint32_t(command.size() + 1);
  EXPECT_EQ(0u, codecSetPrivateData(dec.get(), command.data(), &size));
  std::vector<uint32_t> now = table();
  // The file has one line, and its three numbers go to entry 0 of each channel, at 0, 1024 and
  // 2048.
  EXPECT_EQ(10u, now[0]);
  EXPECT_EQ(30u, now[2048]);
  // A name that does not end inside the data opens nothing.
  ASSERT_TRUE(mvtest::WriteFile(dir_.file("u.lut"), "40 50 60\n", 9));
  command = "::FileNameFor_LUT=" + dir_.file("u.lut");
  size = uint32_t(command.size());  // the terminator lies outside
  EXPECT_EQ(0u, codecSetPrivateData(dec.get(), command.data(), &size));
  // Still 10 from the first file; 40 would mean the unterminated name had been opened.
  EXPECT_EQ(10u, table()[0]);
  // A file that cannot be read leaves the table; the call still answers 0.
  command = "::FileNameFor_LUT=" + dir_.file("missing.lut");
  size = uint32_t(command.size() + 1);
  EXPECT_EQ(0u, codecSetPrivateData(dec.get(), command.data(), &size));
  EXPECT_EQ(10u, table()[0]);

  // Inside a format record: the text from byte 40, ending inside its 1024 bytes; the image size is raised.
  QLXVIDEO record{};
  record.width = 1920;
  record.height = -1080;
  // Deliberately too small, so that raising it to the size of a 32-bit picture can be seen.
  record.image_size = 5;
  command = "::FileNameFor_LUT=" + dir_.file("u.lut");
  std::memcpy(record.config, command.c_str(), command.size() + 1);
  size = sizeof record;
  ASSERT_EQ(1428u, size);
  EXPECT_EQ(0u, codecSetPrivateData(dec.get(), &record, &size));
  // The negative height counts by its magnitude: 4 * 1920 * 1080 = 8294400.
  EXPECT_EQ(4u * 1920 * 1080, record.image_size);
  EXPECT_EQ(40u, table()[0]);
  record.width = 100000;
  record.height = 100000;
  // The text fills the whole field with no terminator, so the name has no end inside the record.
  // The call still answers 0 and still updates the image size.
  std::memset(record.config, 'a', sizeof record.config);
  std::memcpy(record.config, "::FileNameFor_LUT=", 18);
  EXPECT_EQ(0u, codecSetPrivateData(dec.get(), &record, &size));
  // 4 * 100000 * 100000 is 40000000000, beyond the 32-bit maximum of 4294967295.
  EXPECT_EQ(0xFFFFFFFFu, record.image_size) << "saturates";
  record.image_size = 0xFFFFFFF0u;
  record.width = 2;
  record.height = 2;
  std::memset(record.config, 0, sizeof record.config);
  EXPECT_EQ(0xFFFFFFFFu, codecSetPrivateData(dec.get(), &record, &size)) << "a record without a command is no table";
  // A 2 x 2 picture needs only 16 bytes, far less than the value already there.
  EXPECT_EQ(0xFFFFFFF0u, record.image_size) << "never lowered";
}

TEST_F(LogCodecTest, FramesThatDoNotFitAreRefused) {
  // Both sides of a 4 x 3 frame take 48 bytes, one word a pixel. Each case makes one side a single
  // byte short, in each direction.
  const struct {
    uint8_t compress;
    size_t source, destination;
  } cases[] = {{0, 4 * 4 * 3 - 1, 4 * 4 * 3}, {0, 4 * 4 * 3, 4 * 4 * 3 - 1}, {1, 4 * 4 * 3 - 1, 4 * 4 * 3},
               {1, 4 * 4 * 3, 4 * 4 * 3 - 1}};
  for (const auto& c : cases) {
    Codec codec(c.compress, kr10k, 4, 3);
    Frame in(std::vector<uint8_t>(c.source, 9)), out(c.destination, 0xAB);
    // The preset 77 shows that a refusal resets the length to 0 and does not leave a stale value
    // behind.
    out.frame.data_length = 77;
    EXPECT_EQ(0xFFFFFFFFu, codec.Convert(in, out));
    EXPECT_EQ(std::vector<uint8_t>(c.destination, 0xAB), out.bytes) << "nothing written";
    EXPECT_EQ(0u, out.frame.data_length);
  }
  Codec codec(0, kr10k, 0, 0);
  Frame in(16), out(16);
  EXPECT_EQ(0xFFFFFFFFu, codec.Convert(in, out)) << "no geometry";
  // Sizes whose products would wrap in 64 bits are refused, whatever the packing.
  for (uint32_t fourcc : {kr10k, kr210, 0x4C344652u})
    for (uint8_t compress : {0, 1}) {
      Codec huge(compress, fourcc, 0x7FFFFFFF, 0x7FFFFFFF);
      Frame a(64), b(64, 0xAB);
      EXPECT_EQ(0xFFFFFFFFu, huge.Convert(a, b));
      // The destination is compared even after a refusal, since a size check made too late would
      // already have written to it.
      EXPECT_EQ(std::vector<uint8_t>(64, 0xAB), b.bytes);
    }
}

TEST_F(LogCodecTest, ForceLinearSetting) {
  uint32_t one = 1;
  // Stored before the codec is opened, so that the setting is in place when the initial table is
  // chosen. SetUp has already pointed the configuration at this test's own file.
  kqCFGValueDword(0xFFFFFFFFu, "Sternfield\\Codecs", "DecompressForceLin", &one, 1);
  // R10g is the telling choice: without the setting it starts with the film table, as the private
  // data test shows, so a linear table here must come from the setting.
  Codec dec(0, kR10g);
  std::vector<uint32_t> r(3072);
  uint32_t size = 12288, linear[3072];
  codecGetPrivateData(dec.get(), r.data(), &size);
  kqLUT_Linear(0, linear);
  EXPECT_EQ(0, std::memcmp(linear, r.data(), sizeof linear));
}

}  // namespace
