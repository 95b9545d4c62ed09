// Real frames from FFmpeg's prores_ks (4444 with 16- and 8-bit alpha, 4444 opaque, 4:2:2 HQ) decoded by
// our decoder into every 4:4:4, RGB, 16-bit and float output, against FFmpeg's decode converted by
// libswscale or by FFmpeg's own packers for that format. Colour agrees within a tolerance per format
// (both decoders round their inverse transforms their own way); alpha is exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "prores/engine/prores_decoder.h"
#include "prores/pixel/decode/rgb_matrix.h"
#include "prores/pixel/pixel_format.h"
#include "tests/support/prores_real_frames.h"

namespace mv::prores {
namespace {

using mvtest::ChromaUpsampling;
using mvtest::RealFrame;
using mvtest::RealFrameSpec;

// One pixel's components in the format's own units: R, G, B or Y', Cb, Cr, then alpha (-1: none).
struct Pixel {
  double c[3];
  double a;
};

uint32_t Be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t Le16(const uint8_t* p) { return uint32_t{p[1]} << 8 | p[0]; }
uint32_t Be32(const uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }
uint32_t Le32(const uint8_t* p) { return Le16(p + 2) << 16 | Le16(p); }
float F32(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

Pixel ReadOurs(uint32_t fourcc, const uint8_t* p) {
  switch (fourcc) {
    case fourcc::kArgb32: return {{double(p[1]), double(p[2]), double(p[3])}, double(p[0])};
    case fourcc::kBgra: return {{double(p[2]), double(p[1]), double(p[0])}, double(p[3])};
    case fourcc::kR10k: {
      const uint32_t w = Be32(p);
      return {{double(w >> 22), double(w >> 12 & 1023), double(w >> 2 & 1023)}, -1};
    }
    case fourcc::kN302: {
      const uint32_t w = Le32(p);
      return {{double(w >> 22), double(w >> 12 & 1023), double(w >> 2 & 1023)}, -1};
    }
    case fourcc::kR210: {
      const uint32_t w = Be32(p);
      return {{double(w >> 20 & 1023), double(w >> 10 & 1023), double(w & 1023)}, -1};
    }
    case fourcc::kB64a: return {{double(Be16(p + 2)), double(Be16(p + 4)), double(Be16(p + 6))}, double(Be16(p))};
    case fourcc::kR408:
    case fourcc::kY408: return {{double(p[1]), double(p[2]), double(p[3])}, double(p[0])};
    case fourcc::kV408: return {{double(p[1]), double(p[0]), double(p[2])}, double(p[3])};
    case fourcc::kY416: return {{double(Le16(p + 2)), double(Le16(p + 4)), double(Le16(p + 6))}, double(Le16(p))};
    case fourcc::kR4fl: return {{F32(p + 4), F32(p + 8), F32(p + 12)}, F32(p)};
  }
  return {};
}

// FFmpeg's reference picture in our components, read from the raw output of `options`.
struct Reference {
  std::string options;
  ChromaUpsampling chroma;
  std::function<Pixel(const std::vector<uint8_t>&, size_t pixel, size_t pixels, size_t width)> read;
};

// Planar 8- or 16-bit Y'CbCr(A) output of swscale: plane k of `pixels` samples at offset k * pixels.
template <int kBytes>
double PlaneSample(const std::vector<uint8_t>& b, size_t plane, size_t pixel, size_t pixels) {
  const uint8_t* p = b.data() + (plane * pixels + pixel) * kBytes;
  return kBytes == 1 ? p[0] : Le16(p);
}

struct Format {
  const char* name;
  uint32_t fourcc;
  int bytes;
  Reference reference;
  double tolerance;      // largest colour difference, in the format's units
  double meanTolerance;  // largest mean difference: catches a level or scale that is off everywhere
};

std::vector<Format> Formats() {
  // A packed reference, rows `align` pixels apart (FFmpeg's r210 packer pads rows to 64 pixels), its
  // colour scaled by `gain`.
  auto packed = [](Pixel (*read)(const uint8_t*), int bytes, size_t align = 1, double gain = 1) {
    return [read, bytes, align, gain](const std::vector<uint8_t>& b, size_t i, size_t, size_t width) {
      const size_t rowPixels = (width + align - 1) / align * align;
      Pixel p = read(b.data() + ((i / width) * rowPixels + i % width) * bytes);
      for (double& c : p.c) c *= gain;
      return p;
    };
  };
  auto y408Planes = [](bool zeroBased) {
    return [zeroBased](const std::vector<uint8_t>& b, size_t i, size_t n, size_t) {
      const double y = PlaneSample<1>(b, 0, i, n);
      return Pixel{{zeroBased ? std::max(0.0, y - 16) : y, PlaneSample<1>(b, 1, i, n), PlaneSample<1>(b, 2, i, n)}, -1};
    };
  };
  const auto rgba64be = [](const uint8_t* p) {
    return Pixel{{double(Be16(p)), double(Be16(p + 2)), double(Be16(p + 4))}, -1};
  };
  const auto ayuv64 = [](const uint8_t* p) {
    return Pixel{{double(Le16(p + 2)), double(Le16(p + 4)), double(Le16(p + 6))}, -1};
  };
  const auto uyva = [](const uint8_t* p) { return Pixel{{double(p[1]), double(p[0]), double(p[2])}, -1}; };
  const auto r10kBe = [](const uint8_t* p) { return ReadOurs(fourcc::kR10k, p); };
  const auto r210Be = [](const uint8_t* p) { return ReadOurs(fourcc::kR210, p); };
  // "r4fl": Y' (code - 64) / 1020 and Cb, Cr code / 1020 at 10 bits, from FFmpeg's 16-bit planes.
  const auto r4flPlanes = [](const std::vector<uint8_t>& b, size_t i, size_t n, size_t) {
    const double k = 1.0 / (64 * 1020);
    return Pixel{{(PlaneSample<2>(b, 0, i, n) - 4096) * k, PlaneSample<2>(b, 1, i, n) * k, PlaneSample<2>(b, 2, i, n) * k},
                 -1};
  };
  const auto interp = ChromaUpsampling::kInterpolate, repeat = ChromaUpsampling::kRepeat;
  // libswscale's deep RGB puts video white at 1020 (10-bit) and 65283 (16-bit) rather than at full scale,
  // where the decoder puts it; its references are stretched to full scale before comparing.
  const double white10 = 1023.0 / 1020, white16 = 65535.0 / 65283;
  return {
      {"BGRA", fourcc::kBgra, 4, {"-pix_fmt bgra", interp, packed([](const uint8_t* p) { return ReadOurs(fourcc::kBgra, p); }, 4)}, 1, 0.15},
      {"32", fourcc::kArgb32, 4, {"-pix_fmt argb", interp, packed([](const uint8_t* p) { return ReadOurs(fourcc::kArgb32, p); }, 4)}, 1, 0.15},
      {"b64a", fourcc::kB64a, 8, {"-pix_fmt rgba64be", interp, packed(rgba64be, 8, 1, white16)}, 6 * 64, 48},
      {"R10k", fourcc::kR10k, 4, {"-c:v r10k", interp, packed(r10kBe, 4, 1, white10)}, 4, 0.75},
      {"r210", fourcc::kR210, 4, {"-c:v r210", interp, packed(r210Be, 4, 64, white10)}, 4, 0.75},
      {"n302", fourcc::kN302, 4, {"-c:v r10k", interp, packed(r10kBe, 4, 1, white10)}, 4, 0.75},
      {"y408", fourcc::kY408, 4, {"-pix_fmt yuv444p", repeat, y408Planes(false)}, 1, 0.4},
      {"r408", fourcc::kR408, 4, {"-pix_fmt yuv444p", repeat, y408Planes(true)}, 1, 0.4},
      {"v408", fourcc::kV408, 4, {"-pix_fmt yuva444p -c:v v408", repeat, packed(uyva, 4)}, 1, 0.4},
      {"y416", fourcc::kY416, 8, {"-pix_fmt ayuv64le", interp, packed(ayuv64, 8)}, 64, 20},
      {"r4fl", fourcc::kR4fl, 16, {"-pix_fmt yuv444p16le", interp, r4flPlanes}, 1.5 / 1020, 0.3 / 1020},
  };
}

// The alpha a format carries for a coded alpha value (8 or 16 bits).
double AlphaFor(uint32_t fourcc, uint32_t coded, int bits) {
  switch (fourcc) {
    case fourcc::kV408:
      return bits == 8 ? 16 + (219 * coded + 127) / 255 : 16 + ((uint64_t{coded} * 56065 + (1u << 23)) >> 24);
    case fourcc::kY416:
    case fourcc::kB64a: return bits == 8 ? coded * 257 : coded;
    case fourcc::kR4fl: return static_cast<float>(coded) / (bits == 8 ? 255.0f : 65535.0f);
    default: return bits == 8 ? coded : (uint64_t{coded} * 65281 + (1u << 23)) >> 24;
  }
}

double OpaqueAlpha(uint32_t fourcc) {
  switch (fourcc) {
    case fourcc::kV408: return 235;
    case fourcc::kY416:
    case fourcc::kB64a: return 65535;
    case fourcc::kR4fl: return 1.0;
    default: return 255;
  }
}

class RealFrames : public testing::TestWithParam<RealFrameSpec> {
 protected:
  static void SetUpTestSuite() { decoder_ = ProResDecoderCreate(0, nullptr); }
  static void TearDownTestSuite() { ProResDecoderDestroy(&decoder_); }

  // Our decode of the frame into `fourcc`, rows packed at the decoder's line size.
  std::vector<uint8_t> Decode(const RealFrame& f, uint32_t fourcc, int bytes, int32_t* rowBytes) {
    *rowBytes = LineBytesForFourcc(f.spec.width, fourcc, 0);
    std::vector<uint8_t> out(static_cast<size_t>(*rowBytes) * f.spec.height, 0xCD);
    PixelBufferDesc dst;
    dst.base = out.data();
    dst.rowBytes = *rowBytes;
    dst.fourcc = fourcc;
    dst.width = static_cast<uint32_t>(f.spec.width);
    dst.height = static_cast<uint32_t>(f.spec.height);
    ProResDecodeReport report;
    const int32_t status = ProResDecodeFrame(decoder_, f.frames[0].data(), static_cast<int32_t>(f.frames[0].size()),
                                             &dst, 0, 0, &report);
    EXPECT_EQ(status, static_cast<int32_t>(f.frames[0].size())) << "decode into " << fourcc;
    EXPECT_EQ(report.damagedSlices, 0u);
    (void)bytes;
    return out;
  }

  static ProResDecoderHandle* decoder_;
};
ProResDecoderHandle* RealFrames::decoder_ = nullptr;

TEST_P(RealFrames, EveryOutputAgreesWithFfmpeg) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not found";
  const RealFrameSpec spec = GetParam();
  mvtest::ScratchDir dir;
  const RealFrame frame = mvtest::MakeRealFrame(dir, spec);
  ASSERT_EQ(frame.frames.size(), 1u) << "prores_ks failed";
  const size_t pixels = static_cast<size_t>(spec.width) * spec.height;

  // The coded alpha, from our "y416" decode (16-bit samples: the coded value, or an 8-bit one times 257),
  // checked against FFmpeg's decode at its own 12-bit depth.
  std::vector<uint32_t> coded;
  if (spec.alphaBits) {
    int32_t rowBytes;
    const std::vector<uint8_t> y416 = Decode(frame, fourcc::kY416, 8, &rowBytes);
    const std::vector<uint8_t> ff = mvtest::FfmpegReference(dir, frame, "-pix_fmt yuva444p12le");
    ASSERT_EQ(ff.size(), pixels * 8);
    coded.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
      const uint32_t a16 = Le16(&y416[static_cast<size_t>(rowBytes) * (i / spec.width) + 8 * (i % spec.width)]);
      const uint32_t ffmpeg12 = Le16(&ff[(3 * pixels + i) * 2]);
      coded[i] = spec.alphaBits == 8 ? a16 / 257 : a16;
      if (spec.alphaBits == 8) {
        ASSERT_EQ(a16 % 257, 0u) << "pixel " << i;
        ASSERT_EQ(coded[i], ffmpeg12 >> 4) << "pixel " << i;
      } else {
        ASSERT_EQ(a16 >> 4, ffmpeg12) << "pixel " << i;
      }
    }
  }

  for (const Format& format : Formats()) {
    SCOPED_TRACE(format.name);
    int32_t rowBytes;
    const std::vector<uint8_t> ours = Decode(frame, format.fourcc, format.bytes, &rowBytes);
    const std::vector<uint8_t> ref = mvtest::FfmpegReference(dir, frame, format.reference.options, format.reference.chroma);
    ASSERT_FALSE(ref.empty());
    double worst = 0, sum = 0;
    size_t alphaMismatches = 0;
    for (size_t i = 0; i < pixels; ++i) {
      const Pixel o = ReadOurs(format.fourcc, &ours[static_cast<size_t>(rowBytes) * (i / spec.width) + format.bytes * (i % spec.width)]);
      const Pixel r = format.reference.read(ref, i, pixels, static_cast<size_t>(spec.width));
      for (int c = 0; c < 3; ++c) {
        const double d = std::abs(o.c[c] - r.c[c]);
        worst = std::max(worst, d);
        sum += d;
      }
      if (o.a >= 0) {
        const double want = spec.alphaBits ? AlphaFor(format.fourcc, coded[i], spec.alphaBits) : OpaqueAlpha(format.fourcc);
        if (o.a != want && alphaMismatches++ < 3) ADD_FAILURE() << "alpha of pixel " << i << ": " << o.a << " want " << want;
      }
    }
    EXPECT_EQ(alphaMismatches, 0u);
    EXPECT_LE(worst, format.tolerance);
    EXPECT_LE(sum / (3.0 * pixels), format.meanTolerance);
    std::printf("  %-5s %-20s largest difference %8.5g  mean %8.5g\n", format.name, spec.name, worst, sum / (3.0 * pixels));
  }
}

// Reduced decodes (half height, half size) into every output against the same frame decoded at the same
// size into the 16-bit format ("y416" for 4:4:4 pictures, "v216" for 4:2:2), converted here in double
// precision: the reduced kernels take the reduced blocks as the engine lays them out, write only the
// reduced picture, and carry the point-sampled alpha.
struct Reduced {
  int width, height, rowBytes;
  std::vector<uint8_t> bytes;  // with two guard rows below the picture
};

Reduced DecodeReduced(ProResDecoderHandle* decoder, const std::vector<uint8_t>& frame, int width, int height,
                      uint32_t fourcc, int sizeCode, int32_t* status) {
  Reduced r;
  r.width = sizeCode == 2 ? width >> 1 : width;
  r.height = height >> 1;
  r.rowBytes = LineBytesForFourcc(width, fourcc, sizeCode);
  r.bytes.assign(static_cast<size_t>(r.rowBytes) * (r.height + 2), 0xCD);
  PixelBufferDesc dst;
  dst.base = r.bytes.data();
  dst.rowBytes = r.rowBytes;
  dst.fourcc = fourcc;
  dst.width = static_cast<uint32_t>(r.width);
  dst.height = static_cast<uint32_t>(r.height);
  *status = ProResDecodeFrame(decoder, frame.data(), static_cast<int32_t>(frame.size()), &dst, sizeCode, 0);
  return r;
}

TEST(RealFramesReduced, EveryOutputMatchesTheSixteenBitDecode) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not found";
  ProResDecoderHandle* decoder = ProResDecoderCreate(2, nullptr);
  mvtest::ScratchDir dir;
  for (const RealFrameSpec& spec : {RealFrameSpec{"reduced_4444", 328, 200, true, 16, 1, 31},
                                    RealFrameSpec{"reduced_hq", 328, 200, false, 0, 9, 32}}) {
    const RealFrame frame = mvtest::MakeRealFrame(dir, spec);
    ASSERT_EQ(frame.frames.size(), 1u);
    for (int sizeCode : {1, 2}) {
      SCOPED_TRACE(testing::Message() << spec.name << " size code " << sizeCode);
      int32_t status;
      const uint32_t refFourcc = spec.chroma444 ? fourcc::kY416 : fourcc::kV216;
      const Reduced ref = DecodeReduced(decoder, frame.frames[0], spec.width, spec.height, refFourcc, sizeCode, &status);
      ASSERT_GT(status, 0);
      // 13-bit samples of pixel (x, y) of the reference. 4:2:2 chroma of an odd pixel: a copy of the even
      // pixel's, or the mean with the next pair's. The working-picture converters repeat at the picture's
      // edge; "y416" and "r4fl" average inside the macroblock and the slice output stage repeats only
      // when the picture ends with a whole macroblock.
      auto sample = [&](int x, int y, int c, bool interpolate, bool withinMacroblock) -> double {
        const uint8_t* row = ref.bytes.data() + static_cast<size_t>(y) * ref.rowBytes;
        if (spec.chroma444) return (Le16(row + 8 * x + 2 + 2 * c) - 32768.0) / 8;
        if (c == 0) return (Le16(row + 8 * (x / 2) + 2 + 4 * (x % 2)) - 32768.0) / 8;
        const bool hasNext = x + 1 < ref.width || (withinMacroblock && x % 16 != 15);
        const int pair = x / 2, next = x % 2 && hasNext ? pair + 1 : pair;
        const double even = Le16(row + 8 * pair + 4 * (c - 1)), other = Le16(row + 8 * next + 4 * (c - 1));
        return ((x % 2 && interpolate ? (even + other) / 2 : even) - 32768.0) / 8;
      };
      for (const Format& format : Formats()) {
        SCOPED_TRACE(format.name);
        const bool fullWidthOnly = !spec.chroma444 && (format.fourcc == fourcc::kY416 || format.fourcc == fourcc::kR4fl);
        const Reduced out = DecodeReduced(decoder, frame.frames[0], spec.width, spec.height, format.fourcc, sizeCode, &status);
        if (fullWidthOnly && sizeCode == 2) {
          EXPECT_EQ(status, kProResNoOutputPacker);
          continue;
        }
        ASSERT_GT(status, 0);
        for (size_t i = static_cast<size_t>(out.rowBytes) * out.height; i < out.bytes.size(); ++i) {
          ASSERT_EQ(out.bytes[i], 0xCD) << "written below the picture";
        }
        const bool rgb = format.fourcc == fourcc::kBgra || format.fourcc == fourcc::kArgb32 ||
                         format.fourcc == fourcc::kB64a || format.fourcc == fourcc::kR10k ||
                         format.fourcc == fourcc::kR210 || format.fourcc == fourcc::kN302;
        // 8-bit 4:4:4 Y'CbCr repeats 4:2:2 chroma; every other output interpolates it.
        const bool interpolate = format.fourcc != fourcc::kY408 && format.fourcc != fourcc::kR408 &&
                                 format.fourcc != fourcc::kV408;
        const RgbFullScale scale = format.fourcc == fourcc::kB64a ? RgbFullScale::k16Bit
                                   : format.bytes == 4 && (format.fourcc == fourcc::kBgra || format.fourcc == fourcc::kArgb32)
                                       ? RgbFullScale::k8Bit
                                       : RgbFullScale::k10Bit;
        const RgbCoefficients& k = RgbCoefficientsFor(YCbCrInputScale::kSamples13, scale, spec.matrixCode);
        double worst = 0;
        for (int y = 0; y < out.height; ++y) {
          for (int x = 0; x < out.width; ++x) {
            const Pixel o = ReadOurs(format.fourcc, out.bytes.data() + static_cast<size_t>(y) * out.rowBytes + format.bytes * x);
            const bool deep = format.fourcc == fourcc::kY416 || format.fourcc == fourcc::kR4fl;
            const double luma = sample(x, y, 0, interpolate, deep), cb = sample(x, y, 1, interpolate, deep),
                         cr = sample(x, y, 2, interpolate, deep);
            double want[3];
            if (rgb) {
              const double l = (luma + 3584) * k.lumaScale, full = FullScaleValue(scale);
              want[0] = cr * k.crToR + l;
              want[1] = cr * k.crToG + cb * k.cbToG + l;
              want[2] = cb * k.cbToB + l;
              for (double& w : want) w = std::clamp(w, 0.0, full);
            } else if (format.fourcc == fourcc::kY416) {
              want[0] = luma * 8 + 32768, want[1] = cb * 8 + 32768, want[2] = cr * 8 + 32768;
            } else if (format.fourcc == fourcc::kR4fl) {
              want[0] = (luma + 3584) / 8160, want[1] = (cb + 4096) / 8160, want[2] = (cr + 4096) / 8160;
            } else {
              // 8-bit codes; "r408" luma from 16, "v408" held to 1..254.
              want[0] = std::clamp(luma / 32 + 128, 0.0, 255.0), want[1] = std::clamp(cb / 32 + 128, 0.0, 255.0);
              want[2] = std::clamp(cr / 32 + 128, 0.0, 255.0);
              if (format.fourcc == fourcc::kR408) want[0] = std::max(0.0, want[0] - 16);
              if (format.fourcc == fourcc::kV408) {
                for (double& w : want) w = std::clamp(w, 1.0, 254.0);
              }
            }
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(o.c[c] - want[c]));
            if (o.a >= 0 && spec.chroma444) {
              const uint32_t coded = Le16(ref.bytes.data() + static_cast<size_t>(y) * ref.rowBytes + 8 * x);
              ASSERT_EQ(o.a, AlphaFor(format.fourcc, coded, 16)) << "alpha at " << x << "," << y;
            }
          }
        }
        // One step of the output (the 8-bit outputs come from their own 8-bit inverse transform).
        const double step = format.fourcc == fourcc::kR4fl ? 1.01 / 8160 : format.fourcc == fourcc::kY416 ? 8 : 1.01;
        EXPECT_LE(worst, format.fourcc == fourcc::kB64a ? 2 : step) << "largest difference";
      }
    }
  }
  ProResDecoderDestroy(&decoder);
}

INSTANTIATE_TEST_SUITE_P(
    Prores, RealFrames,
    testing::Values(RealFrameSpec{"4444_alpha16_709", 1000, 540, true, 16, 1, 11},
                    RealFrameSpec{"4444_alpha8_2020", 640, 360, true, 8, 9, 12},
                    RealFrameSpec{"4444_opaque_601", 721, 486, true, 0, 2, 13},
                    RealFrameSpec{"hq422_709", 960, 540, false, 0, 1, 14},
                    RealFrameSpec{"hq422_601", 718, 480, false, 0, 2, 15}),
    [](const testing::TestParamInfo<RealFrameSpec>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mv::prores
