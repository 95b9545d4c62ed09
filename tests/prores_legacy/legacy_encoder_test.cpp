// The legacy slice encoder: its frames decode with FFmpeg's ProRes decoder at the source's levels, its
// header fields, its quantiser rule, its bands, and its failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/log.h"
#include "prores/engine/frame_format.h"
#include "prores/engine/legacy_encoder.h"
#include "prores/engine/quant_matrices.h"
#include "prores/engine/slice_grid.h"
#include "prores/pixel/pixel_format.h"
#include "tests/support/prores_oracle.h"
#include "tests/support/test_support.h"

namespace mv::prores {
namespace {

using mvtest::prores::DecodedPicture;
using mvtest::prores::DecodeWithFfmpeg;
using mvtest::prores::PlanePsnr;
using mvtest::prores::YccPicture;

// Planes of 16-bit samples as the encoder reads them, and the 10-bit codes they hold.
struct Source {
  int width = 0, height = 0;
  bool chroma444 = false;
  int yPitch = 0, chromaPitch = 0;  // in samples; multiples of 4 (8 bytes)
  std::vector<uint16_t> y, cb, cr, alpha;
  YccPicture codes;                  // the 10-bit codes of y, cb, cr
  // The returned pointers refer to this object's vectors, so the Source must outlive them and its
  // planes must not be resized meanwhile. Pitches are doubled from samples to bytes, and an empty
  // alpha plane becomes a null pointer.
  LegacySourcePlanes planes() const {
    LegacySourcePlanes p;
    p.y = y.data();
    p.cb = cb.data();
    p.cr = cr.data();
    p.alpha = alpha.empty() ? nullptr : alpha.data();
    p.yPitch = 2 * yPitch;
    p.chromaPitch = 2 * chromaPitch;
    // Alpha has no pitch of its own; its rows are laid out like the luma rows.
    p.alphaPitch = 2 * yPitch;
    return p;
  }
};

// Rounds up to a multiple of 4 samples: 47 becomes 48, and 48 stays.
int Pitch(int samples) { return (samples + 3) & ~3; }

Source Planar(int width, int height, bool chroma444) {
  Source s;
  s.width = width;
  s.height = height;
  s.chroma444 = chroma444;
  s.chromaPitch = Pitch(chroma444 ? width : width / 2);
  s.yPitch = Pitch(width);
  // At width 4, for example, both pitches would round to 4 and the planes would look like 4:4:4.
  // Luma then gets 8.
  if (!chroma444 && s.yPitch == s.chromaPitch) s.yPitch += 4;  // chroma is told apart by its pitch
  s.codes.width = width;
  s.codes.height = height;
  s.codes.chroma422 = !chroma444;
  return s;
}

// Fills the planes from the 10-bit codes held in s.codes.
void FillPlanes(Source& s) {
  const int cw = s.chroma444 ? s.width : s.width / 2;
  s.y.assign(static_cast<size_t>(s.yPitch) * s.height, 0);
  s.cb.assign(static_cast<size_t>(s.chromaPitch) * s.height, 0);
  s.cr.assign(static_cast<size_t>(s.chromaPitch) * s.height, 0);
  for (int r = 0; r < s.height; ++r) {
    // The codes are packed without padding while the planes have a pitch, hence the two row
    // strides. Multiplying by 64 puts the 10-bit code in the top bits: 940 becomes 60160. Samples
    // past the width stay 0.
    for (int x = 0; x < s.width; ++x) s.y[r * s.yPitch + x] = static_cast<uint16_t>(s.codes.y[r * s.width + x] * 64);
    for (int x = 0; x < cw; ++x) {
      s.cb[r * s.chromaPitch + x] = static_cast<uint16_t>(s.codes.cb[r * cw + x] * 64);
      s.cr[r * s.chromaPitch + x] = static_cast<uint16_t>(s.codes.cr[r * cw + x] * 64);
    }
  }
}

Source NaturalSource(int width, int height, bool chroma444, bool alpha, uint32_t seed = 7) {
  Source s = Planar(width, height, chroma444);
  // The picture has a fourth value per pixel when alpha is wanted, so the conversion must be told
  // the same channel count or it would step through the pixels wrongly.
  const int channels = alpha ? 4 : 3;
  const std::vector<uint16_t> rgb = mvtest::NaturalPictureRgb16(width, height, seed, 0, alpha);
  s.codes = mvtest::prores::ReferenceYcc(rgb, width, height, !chroma444, channels);
  for (auto* plane : {&s.codes.y, &s.codes.cb, &s.codes.cr}) {
    // Rounding here makes the codes exactly what the planes hold, so PSNR later measures the codec
    // and not this conversion. The limits 4 and 1019 keep clear of the codes that 10-bit video
    // reserves for sync.
    for (double& v : *plane) v = std::clamp(std::round(v), 4.0, 1019.0);
  }
  FillPlanes(s);
  if (alpha) {
    // Alpha keeps all 16 bits of the source and is not reduced to a 10-bit code.
    s.alpha.assign(static_cast<size_t>(s.yPitch) * height, 0);
    for (int r = 0; r < height; ++r)
      for (int x = 0; x < width; ++x) s.alpha[r * s.yPitch + x] = rgb[(static_cast<size_t>(r) * width + x) * 4 + 3];
  }
  return s;
}

Source FlatSource(int width, int height, bool chroma444, int y, int cb, int cr) {
  Source s = Planar(width, height, chroma444);
  // Half as many chroma samples for 4:2:2, which matches FillPlanes for even widths.
  const size_t n = static_cast<size_t>(width) * height, nc = chroma444 ? n : n / 2;
  s.codes.y.assign(n, y);
  s.codes.cb.assign(nc, cb);
  s.codes.cr.assign(nc, cr);
  FillPlanes(s);
  return s;
}

// 4:2:2 planes of uniform noise over the video range.
Source NoiseSource(int width, int height, uint64_t seed) {
  // The flat source is made for its layout and plane sizes. Its codes stay 0 after the noise is
  // written, so they are no reference for comparing a decoded picture.
  Source s = FlatSource(width, height, false, 0, 0, 0);
  mvtest::Rng rng(seed);
  for (auto* plane : {&s.y, &s.cb, &s.cr})
    for (uint16_t& v : *plane) v = static_cast<uint16_t>((64 + rng.Below(877)) << 6);
  return s;
}

LegacyEncoderSettings Settings(int width, int height, int profile, int threads = 0) {
  LegacyEncoderSettings s;
  s.width = width;
  s.height = height;
  s.profile = profile;
  s.threads = threads;
  return s;
}

std::vector<uint8_t> Encode(LegacyProResEncoder& enc, const Source& src) {
  // 12 bytes per pixel plus 64 KiB is more than the 8 bytes that uncompressed 16-bit 4:4:4 with
  // alpha would take.
  std::vector<uint8_t> frame(static_cast<size_t>(src.width) * src.height * 12 + 65536);
  const int64_t size = enc.EncodeFrame(src.planes(), frame.data(), frame.size());
  EXPECT_GT(size, 0);
  // A failure code is negative. Turned into a size_t it would ask for an enormous vector, so it is
  // raised to 0 and the caller gets an empty frame along with the failed expectation.
  frame.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
  return frame;
}

std::vector<uint8_t> EncodeOnce(const LegacyEncoderSettings& settings, const Source& src) {
  // A new encoder each time, because the quantiser index carries over between frames and would
  // make the result depend on earlier calls.
  LegacyProResEncoder enc;
  EXPECT_EQ(kLegacyOk, enc.Prepare(settings));
  return Encode(enc, src);
}

double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return sum / static_cast<double>(v.size());
}
double DecodedMean(const DecodedPicture& d, int plane) {
  double sum = 0;
  for (uint16_t x : d.plane[plane]) sum += x;
  // Brings the mean to 10-bit units whatever depth the decoder returns: a 12-bit mean is divided
  // by 4.
  return sum / static_cast<double>(d.plane[plane].size()) / (1 << (d.depth - 10));
}

// ---- decoding with FFmpeg ----

struct DecodeCase {
  const char* name;
  int width, height, profile;
  bool alpha;
  double minPsnr;  // dB, every plane, 10-bit peak
};

TEST(LegacyEncoder, FramesDecodeWithFfmpegAtTheSourceLevels) {
  const DecodeCase cases[] = {
      {"proxy 64x48", 64, 48, 0, false, 33.0},
      {"LT 720x486", 720, 486, 1, false, 42.0},
      {"standard 100x50", 100, 50, 2, false, 46.0},
      {"HQ 1280x720 (bands)", 1280, 720, 3, false, 52.0},
      {"HQ with alpha 174x66", 174, 66, 3, true, 52.0},
      {"4444 with alpha 1920x1080 (bands)", 1920, 1080, 4, true, 56.0},
      {"4444 XQ 350x202", 350, 202, 5, false, 58.0},
      {"4444 with alpha 720x576", 720, 576, 4, true, 56.0},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Profiles 4 and 5 are coded as 4:4:4, the lower ones as 4:2:2.
    const bool chroma444 = c.profile >= 4;
    const Source src = NaturalSource(c.width, c.height, chroma444, c.alpha);
    const std::vector<uint8_t> frame = EncodeOnce(Settings(c.width, c.height, c.profile), src);
    const DecodedPicture d = DecodeWithFfmpeg(frame.data(), frame.size());
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(c.width, d.width);
    ASSERT_EQ(c.height, d.height);
    ASSERT_EQ(chroma444 ? c.width : c.width / 2, d.chromaWidth);
    for (int p = 0; p < 3; ++p) {
      const std::vector<double>& ref = p == 0 ? src.codes.y : p == 1 ? src.codes.cb : src.codes.cr;
      // The PSNR floor belongs to each case, since a low-rate profile loses more detail. The mean
      // check below does not depend on the rate: half a 10-bit code is allowed for every profile.
      EXPECT_GE(PlanePsnr(d, src.codes, p), c.minPsnr) << "plane " << p;
      // The transform's scale: a wrong one shows the whole picture at other levels.
      EXPECT_NEAR(DecodedMean(d, p), Mean(ref), 0.5) << "plane " << p;
    }
    if (c.alpha) {
      ASSERT_EQ(d.plane[3].size(), static_cast<size_t>(c.width) * c.height);
      int worst = 0;
      for (int r = 0; r < c.height; ++r)
        for (int x = 0; x < c.width; ++x) {
          // The 16-bit alpha is cut to the decoder's depth, a shift by 4 at 12 bits. The source is
          // indexed by its pitch but the decoded plane by its width, as that one is packed.
          const int want = src.alpha[r * src.yPitch + x] >> (16 - d.depth);
          worst = std::max(worst, std::abs(want - d.plane[3][static_cast<size_t>(r) * c.width + x]));
        }
      // Alpha is coded without loss, so even one differing step is a failure.
      EXPECT_EQ(0, worst) << "alpha";
    } else {
      EXPECT_TRUE(d.plane[3].empty());
    }
  }
}

TEST(LegacyEncoder, FlatPicturesDecodeAtTheirLevel) {
  const struct {
    int y, cb, cr;
  } levels[] = {{64, 512, 512}, {940, 512, 512}, {502, 64, 960}, {700, 960, 64}};
  for (int profile : {0, 2, 3, 5}) {
    for (const auto& l : levels) {
      SCOPED_TRACE("profile " + std::to_string(profile) + " Y " + std::to_string(l.y));
      // 94x40 is not a whole number of macroblocks: it is coded as 96x48. The filled-in edge must
      // not disturb the visible flat area.
      const Source src = FlatSource(94, 40, profile >= 4, l.y, l.cb, l.cr);
      const std::vector<uint8_t> frame = EncodeOnce(Settings(94, 40, profile), src);
      const DecodedPicture d = DecodeWithFfmpeg(frame.data(), frame.size());
      ASSERT_TRUE(d.ok) << d.error;
      const int want[3] = {l.y, l.cb, l.cr};
      for (int p = 0; p < 3; ++p) {
        int worst = 0;
        // Extra bits of a deeper decode are cut off before comparing, and one 10-bit code of error
        // is accepted.
        for (uint16_t v : d.plane[p]) worst = std::max(worst, std::abs((v >> (d.depth - 10)) - want[p]));
        EXPECT_LE(worst, 1) << "plane " << p;
      }
    }
  }
}

// ---- the frame's fields ----

struct HeaderCase {
  int width, height, profile;
  bool alpha;
  uint8_t chromaByte, primaries, transfer, matrix, formatByte;
};

TEST(LegacyEncoder, HeaderFields) {
  // Colour fields follow the picture size: 720x576 gets primaries 5, 720x486 gets 6, and 722x576
  // gets 1 with matrix 1. The chroma byte and the high bits of the format byte follow the profile.
  const HeaderCase cases[] = {
      {720, 576, 2, false, 0x80, 5, 1, 6, 0x20},  {720, 486, 0, false, 0x80, 6, 1, 6, 0x20},
      {96, 32, 3, true, 0x80, 6, 1, 6, 0x22},     {1280, 64, 1, false, 0x80, 1, 1, 1, 0x20},
      {722, 576, 4, false, 0xC0, 1, 1, 1, 0xA0},  {64, 64, 5, true, 0xC0, 6, 1, 6, 0xA2},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " profile " + std::to_string(c.profile));
    const bool chroma444 = c.profile >= 4;
    Source src = FlatSource(c.width, c.height, chroma444, 300, 400, 600);
    if (c.alpha) src.alpha.assign(static_cast<size_t>(src.yPitch) * c.height, 0xFFFF);
    const std::vector<uint8_t> f = EncodeOnce(Settings(c.width, c.height, c.profile), src);
    // The fixed parts alone take this much: size and tag, frame header, picture header and the
    // zero bytes at the end. Stopping here keeps the reads below inside the frame.
    ASSERT_GT(f.size(), 8u + 148 + 8 + 64);
    EXPECT_EQ(f.size(), LoadBe32(f.data()));
    EXPECT_EQ(kFrameTag, LoadBe32(f.data() + 4));
    const uint8_t* h = f.data() + 8;
    // 20 bytes of fields and two matrices of 64 bytes each.
    EXPECT_EQ(148u, LoadBe16(h));
    EXPECT_EQ(0, h[2]);
    EXPECT_EQ(0, h[3]);  // version
    EXPECT_EQ(MakeFourcc('a', 'p', 'l', '0'), LoadBe32(h + 4));
    EXPECT_EQ(static_cast<uint32_t>(c.width), LoadBe16(h + 8));
    EXPECT_EQ(static_cast<uint32_t>(c.height), LoadBe16(h + 10));
    EXPECT_EQ(c.chromaByte, h[12]);
    EXPECT_EQ(0, h[13]);
    EXPECT_EQ(c.primaries, h[14]);
    EXPECT_EQ(c.transfer, h[15]);
    EXPECT_EQ(c.matrix, h[16]);
    EXPECT_EQ(c.formatByte, h[17]);  // alpha type 2 only when there is an alpha plane
    EXPECT_EQ(0, h[18]);
    EXPECT_EQ(3, h[19]);
    const LegacyProfile& profile = GetLegacyProfile(c.profile);
    for (int i = 0; i < 64; ++i) {
      const uint8_t luma = LumaQuantMatrix(profile.matrixSet)[i], chroma = ChromaQuantMatrix(profile.matrixSet)[i];
      // A table weight of 255 is written as 63, so a decoder sees an ordinary weight for a
      // coefficient whose level the encoder has zeroed.
      EXPECT_EQ(luma == 255 ? 63 : luma, h[20 + i]) << i;
      EXPECT_EQ(chroma == 255 ? 63 : chroma, h[84 + i]) << i;
    }

    // The picture: header, an index entry per slice, the slices, then 64 zero bytes.
    const uint8_t* pic = h + 148;
    // The 3 is the base-2 logarithm of the slice width, 8 macroblocks. It reappears in the high
    // half of the 0x30 byte below.
    const SliceGrid grid = MakeSliceGrid(c.width, c.height, 3);
    // The header's length sits in the top five bits: 8 << 3 = 64.
    EXPECT_EQ(64, pic[0]);
    EXPECT_EQ(grid.sliceCount, LoadBe16(pic + 5));
    EXPECT_EQ(0x30, pic[7]);
    // Bytes of the slices passed so far. Slices carry no position, so each one is found by adding
    // the index sizes of those before it.
    uint64_t slices = 0;
    for (uint64_t i = 0; i < grid.sliceCount; ++i) {
      const uint8_t* slice = pic + 8 + 2 * grid.sliceCount + slices;
      const uint32_t size = LoadBe16(pic + 8 + 2 * i);
      SliceHeader sh;
      ASSERT_TRUE(ParseSliceHeader(slice, size, &sh)) << "slice " << i;
      // With alpha the header also stores the size of Cr, two bytes more. Without alpha that size
      // follows from what is left of the slice.
      EXPECT_EQ(c.alpha ? 8u : 6u, sh.headerSize);
      EXPECT_GE(static_cast<int32_t>(sh.quantIndex), profile.minIndex);
      EXPECT_LE(static_cast<int32_t>(sh.quantIndex), profile.maxIndex);
      slices += size;
    }
    // The picture size covers its header, the index and the slices, but not the 64 zero bytes,
    // which the frame size does include.
    EXPECT_EQ(8 + 2 * grid.sliceCount + slices, LoadBe32(pic + 1));
    ASSERT_EQ(f.size(), 8 + 148 + 8 + 2 * grid.sliceCount + slices + 64);
    for (size_t i = f.size() - 64; i < f.size(); ++i) EXPECT_EQ(0, f[i]);
  }
}

// ---- the quantiser rule ----

TEST(LegacyRateRule, MarksOfAProfile) {
  // Standard, 8 macroblocks: B = 15200, high (3800 + 190) / 8 = 498, low (3800 - 475) / 8 = 415.
  const LegacyRateMarks m = GetLegacyRateMarks(GetLegacyProfile(2), 8);
  // The quarter of B is widened by a twentieth upwards (190 of 3800) and an eighth downwards
  // (475), then divided by 8. All divisions truncate: 3990 / 8 is 498.
  EXPECT_EQ(498, m.highMark);
  EXPECT_EQ(415, m.lowMark);
  EXPECT_EQ(1, m.minIndex);
  EXPECT_EQ(6, m.maxIndex);
  // Proxy, 1 macroblock: B = 300, high (75 + 3) / 8 = 9, low (75 - 9) / 8 = 8.
  const LegacyRateMarks p = GetLegacyRateMarks(GetLegacyProfile(0), 1);
  // The same fractions of 75 are 3 and 9. With so small a budget, truncation leaves the marks just
  // one apart.
  EXPECT_EQ(9, p.highMark);
  EXPECT_EQ(8, p.lowMark);
  EXPECT_EQ(4, p.minIndex);
  EXPECT_EQ(13, p.maxIndex);
}

TEST(LegacyRateRule, WorkedExample) {
  const LegacyRateMarks m = GetLegacyRateMarks(GetLegacyProfile(2), 8);  // marks 498 / 415, indices 1..6
  struct Case {
    const char* name;
    int32_t start;
    std::vector<int32_t> sizes;       // size at index 1..6
    std::vector<int32_t> codedAt;     // the indices the slice is coded at, in order
    int32_t next;
  };
  const Case cases[] = {
      // 2000/q: 2000 at 1 > 498 -> 3: 666 -> 5: 400 fits; 400 < 415 -> the next slice starts at 4.
      {"rises by two, then one below", 1, {2000, 1000, 666, 500, 400, 333}, {1, 3, 5}, 4},
      // Too big up to the maximum: 5 -> 6 (two would pass it), still too big, stays at 6.
      {"stops at the maximum", 5, {900, 900, 900, 900, 900, 900}, {5, 6}, 6},
      // 300 is under the low mark but not under half of it: kept as coded, next one lower.
      {"under the low mark", 4, {300, 300, 300, 300, 300, 300}, {4}, 3},
      // 100 is under half the low mark: two lower and coded again there.
      {"under half the low mark", 4, {100, 100, 100, 100, 100, 100}, {4, 2}, 2},
      // At index 2, two lower would pass the minimum: one lower, not coded again.
      {"not below the minimum", 2, {100, 100, 100, 100, 100, 100}, {2}, 1},
      {"at the minimum", 1, {100, 100, 100, 100, 100, 100}, {1}, 1},
      {"inside the marks", 3, {450, 450, 450, 450, 450, 450}, {3}, 3},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> coded;
    // The callback plays the part of coding a slice: it records the index and looks up the size.
    // sizes starts at index 1, hence q - 1, and a rule that left 1..6 would read outside the
    // vector.
    const int32_t next = RunLegacyRateRule(m, c.start, [&](int32_t q) {
      coded.push_back(q);
      return c.sizes[static_cast<size_t>(q - 1)];
    });
    // The order matters as well as the result: each entry is one coding pass, so an extra entry
    // would mean wasted work even if the last index were right.
    EXPECT_EQ(c.codedAt, coded) << c.name;
    EXPECT_EQ(c.next, next) << c.name;
  }
}

TEST(LegacyRateRule, NoisePushesTheQuantiserUpAndFlatPicturesDown) {
  // Noise far above the proxy budget ends at the maximum index; a flat picture at the minimum.
  const Source noise = NoiseSource(256, 32, 3);
  const Source flat = FlatSource(256, 32, false, 500, 500, 500);
  // The expected indices, 13 and 4, are the maximum and minimum of the proxy profile's marks. src
  // is a pointer, which lets the message below tell the two pictures apart.
  for (const auto& [src, want] : {std::pair<const Source*, unsigned>{&noise, 13u}, std::pair<const Source*, unsigned>{&flat, 4u}}) {
    const std::vector<uint8_t> f = EncodeOnce(Settings(256, 32, 0), *src);
    const uint8_t* pic = f.data() + 8 + 148;
    const SliceGrid grid = MakeSliceGrid(256, 32, 3);
    // The last slice is examined because the index has had all earlier slices to settle. Its start
    // is found by skipping the index and the sizes of the slices before it.
    const uint8_t* last = pic + 8 + 2 * grid.sliceCount;
    for (uint64_t i = 0; i + 1 < grid.sliceCount; ++i) last += LoadBe16(pic + 8 + 2 * i);
    // Byte 1 of a slice header is the quantiser index.
    EXPECT_EQ(want, last[1]) << (src == &noise ? "noise" : "flat");
  }
}

// ---- bands and threads ----

TEST(LegacyBands, Layout) {
  // Adding 1 makes sure that the bands cover every row: 6 bands of 8 reach 48, and the last one
  // has just 5 of the 45 rows.
  EXPECT_EQ(8, LegacyBandRows(720, 45));     // 45 / 6 + 1: six bands
  EXPECT_EQ(6, LegacyBandRows(1080, 68));    // 68 / 12 + 1: twelve bands
  // 6 rows per band gives 23 bands, not 24, since the band height is rounded up. The 4320-line
  // case also gives 23.
  EXPECT_EQ(6, LegacyBandRows(2160, 135));   // 135 / 24 + 1
  EXPECT_EQ(12, LegacyBandRows(4320, 270));  // 270 / 24 + 1
  // 0 means the picture is not divided. 719 and 1088 lie right beside divided heights, so the
  // choice rests on the exact height and not on a threshold.
  for (int h : {576, 486, 1088, 719, 64}) EXPECT_EQ(0, LegacyBandRows(h, (h + 15) / 16)) << h;
}

TEST(LegacyBands, AnyThreadCountGivesTheSameFrame) {
  const Source src = NaturalSource(1280, 720, false, false, 11);
  const std::vector<uint8_t> one = EncodeOnce(Settings(1280, 720, 3, 1), src);
  // The band layout depends on the height and row count, so each band must start and carry its
  // quantiser in the same way no matter which thread codes it. The frames are compared byte for
  // byte.
  for (int threads : {2, 5, 0}) EXPECT_EQ(one, EncodeOnce(Settings(1280, 720, 3, threads), src)) << threads;
}

TEST(LegacyBands, QuantiserCarriesOverToTheNextFrame) {
  // After a noisy frame (which ends at the maximum index) a flat frame starts at that index: its first
  // slice, far under half the low mark, is coded again two lower. A fresh encoder starts at the minimum.
  const Source noise = NoiseSource(128, 16, 5);
  const Source flat = FlatSource(128, 16, false, 500, 500, 500);
  // 128x16 is 8 by 1 macroblocks, a single slice, so the index has one entry of 2 bytes and the
  // slice starts at byte 166.
  constexpr size_t kFirstSlice = 8 + 148 + 8 + 2;
  LegacyProResEncoder enc;
  ASSERT_EQ(kLegacyOk, enc.Prepare(Settings(128, 16, 2)));
  EXPECT_EQ(1, Encode(enc, flat)[kFirstSlice + 1]);
  // Starting from 1, a slice that never fits is coded at 1, 3, 5 and then 6, the maximum of this
  // profile.
  EXPECT_EQ(6, Encode(enc, noise)[kFirstSlice + 1]);
  // These three calls depend on their order and on sharing one encoder: the 4 is 6 - 2, which a
  // fresh encoder would not give.
  EXPECT_EQ(4, Encode(enc, flat)[kFirstSlice + 1]);
}

// ---- failures ----

TEST(LegacyEncoder, PrepareRefusesBadSettings) {
  struct Case {
    const char* name;
    LegacyEncoderSettings settings;
  };
  // Each case changes one field of settings that are otherwise valid, so a refusal can be blamed
  // on that field.
  auto with = [](auto change) {
    LegacyEncoderSettings s = Settings(64, 32, 2);
    change(s);
    return s;
  };
  const Case cases[] = {
      {"odd width", with([](auto& s) { s.width = 63; })},
      {"zero width", with([](auto& s) { s.width = 0; })},
      {"zero height", with([](auto& s) { s.height = 0; })},
      {"width above 65535", with([](auto& s) { s.width = 65536; })},
      {"profile 6", with([](auto& s) { s.profile = 6; })},
      {"profile -1", with([](auto& s) { s.profile = -1; })},
      {"alignment 32", with([](auto& s) { s.sourceAlignment = 32; })},
  };
  for (const Case& c : cases) {
    LegacyProResEncoder enc;
    EXPECT_EQ(kLegacyBadArgument, enc.Prepare(c.settings)) << c.name;
    // A refused Prepare must not leave the encoder marked as ready.
    EXPECT_FALSE(enc.prepared()) << c.name;
  }
  LegacyProResEncoder enc;
  // The default profile constant goes through the same check and must be accepted.
  EXPECT_EQ(kLegacyOk, enc.Prepare(with([](auto& s) { s.profile = kLegacyDefaultProfile; })));
}

TEST(LegacyEncoder, EncodeRefusesBadSources) {
  const Source src422 = NaturalSource(64, 32, false, true);
  const Source src444 = NaturalSource(64, 32, true, false);
  LegacyProResEncoder enc;
  std::vector<uint8_t> out(1 << 20);
  // This has to come before Prepare. The source and destination are valid, so the missing setup is
  // the reason for the refusal.
  EXPECT_EQ(kLegacyBadArgument, enc.EncodeFrame(src422.planes(), out.data(), out.size())) << "not prepared";
  ASSERT_EQ(kLegacyOk, enc.Prepare(Settings(64, 32, 2)));
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(LegacySourcePlanes&);
  };
  // Pointer changes count in samples: += 1 moves luma by 2 bytes, off the 8-byte alignment. Pitch
  // changes count in bytes: 64 is half of the 128 that 64 alpha samples need, and 56 is less than
  // the 64 of a 32-sample chroma row.
  const Case cases[] = {
      {"no luma", [](LegacySourcePlanes& p) { p.y = nullptr; }},
      {"no Cr", [](LegacySourcePlanes& p) { p.cr = nullptr; }},
      {"luma off its alignment", [](LegacySourcePlanes& p) { p.y += 1; }},
      {"Cb off its alignment", [](LegacySourcePlanes& p) { p.cb += 2; }},
      {"alpha off its alignment", [](LegacySourcePlanes& p) { p.alpha += 3; }},
      {"pitch off its alignment", [](LegacySourcePlanes& p) { p.yPitch += 2; }},
      {"alpha pitch too small", [](LegacySourcePlanes& p) { p.alphaPitch = 64; }},
      {"chroma pitch too small", [](LegacySourcePlanes& p) { p.chromaPitch = 56; }},
      {"4:4:4 planes for a 4:2:2 profile", [](LegacySourcePlanes& p) { p.chromaPitch = p.yPitch; }},
  };
  for (const Case& c : cases) {
    // planes() is called again for each case, so one change does not carry into the next.
    LegacySourcePlanes p = src422.planes();
    c.change(p);
    EXPECT_EQ(kLegacyBadArgument, enc.EncodeFrame(p, out.data(), out.size())) << c.name;
  }
  EXPECT_EQ(kLegacyBadArgument, enc.EncodeFrame(src422.planes(), nullptr, out.size())) << "no destination";
  EXPECT_EQ(kLegacyBadArgument, enc.EncodeFrame(src444.planes(), out.data(), out.size())) << "4:4:4 planes";
  // After all the refusals the same encoder must still code a valid frame.
  EXPECT_GT(enc.EncodeFrame(src422.planes(), out.data(), out.size()), 0);

  LegacyProResEncoder enc444;
  ASSERT_EQ(kLegacyOk, enc444.Prepare(Settings(64, 32, 4)));
  // The reverse mismatch: a chroma pitch of half width is too short for a 4:4:4 profile.
  EXPECT_EQ(kLegacyBadArgument, enc444.EncodeFrame(src422.planes(), out.data(), out.size())) << "4:2:2 planes";
}

TEST(LegacyEncoder, TooSmallDestinationWritesNothing) {
  const Source src = NaturalSource(200, 40, false, true);
  const std::vector<uint8_t> want = EncodeOnce(Settings(200, 40, 3), src);
  LegacyProResEncoder enc;
  ASSERT_EQ(kLegacyOk, enc.Prepare(Settings(200, 40, 3)));
  // The capacities are nothing at all, less than the fixed headers, and one byte short of the
  // frame. The last can be judged only once the coded size is known.
  for (size_t capacity : {size_t{0}, size_t{100}, want.size() - 1}) {
    // The buffer is larger than the capacity passed in and filled with a pattern, so a write on
    // either side of that limit would be seen.
    std::vector<uint8_t> out(want.size() + 64, 0xA5);
    EXPECT_EQ(kLegacyDestinationTooSmall, enc.EncodeFrame(src.planes(), out.data(), capacity)) << capacity;
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xA5; })) << capacity;
  }
  // A failed call leaves the encoder as it was: the frame that fits is the first frame a fresh encoder makes.
  std::vector<uint8_t> out(want.size());
  // A destination of exactly the frame's size is enough.
  EXPECT_EQ(static_cast<int64_t>(want.size()), enc.EncodeFrame(src.planes(), out.data(), out.size()));
  EXPECT_EQ(want, out);
}

// The capture callback reaches the test's vector through this pointer. It is null outside a
// capture, and then messages are dropped.
std::vector<std::string>* gLog = nullptr;
void CaptureLog(void*, uint32_t, const char* text) {
  if (gLog) gLog->push_back(text);
}

TEST(LegacyEncoder, AFailingSliceFailsTheFrame) {
  for (int height : {64, 1080}) {  // on the calling thread, and in bands
    SCOPED_TRACE(height);
    const Source src = NaturalSource(256, height, false, false);
    LegacyEncoderSettings settings = Settings(256, height, 2);
    // 256 pixels are 16 macroblocks, so a row has slices at columns 0 and 8. This fails the second
    // slice of the third row, after other slices have been coded.
    settings.sliceHookForTest = [](int32_t row, int32_t column) {
      if (row == 2 && column == 8) throw std::runtime_error("injected");
    };
    LegacyProResEncoder enc;
    ASSERT_EQ(kLegacyOk, enc.Prepare(settings));
    std::vector<uint8_t> out(1 << 22, 0xA5);
    std::vector<std::string> log;
    gLog = &log;
    // Both the callback and the pointer are removed right after the call, before the local vector
    // they lead to goes out of scope.
    mvLogSetCapture(CaptureLog, nullptr);
    EXPECT_EQ(kLegacyEncodeFailed, enc.EncodeFrame(src.planes(), out.data(), out.size()));
    mvLogSetCapture(nullptr, nullptr);
    gLog = nullptr;
    // One failing slice gives one message, also when the picture is coded in bands.
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("ERROR(codecUProResEnc): exception-Intra10::GetSlice(fail)\n", log[0]);
    // Slices coded before the failure must not have reached the destination, so output may be
    // stored there only after all of them have succeeded.
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xA5; }));

    // Without the fault the same encoder codes the frame.
    settings.sliceHookForTest = nullptr;
    ASSERT_EQ(kLegacyOk, enc.Prepare(settings));
    const int64_t size = enc.EncodeFrame(src.planes(), out.data(), out.size());
    ASSERT_GT(size, 0);
    EXPECT_TRUE(DecodeWithFfmpeg(out.data(), static_cast<size_t>(size)).ok);
  }
}

}  // namespace
}  // namespace mv::prores
