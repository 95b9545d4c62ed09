// Our frames decode in FFmpeg's mjpeg and mjpegb decoders, and in ours, and FFmpeg's frames decode in
// ours, against FFmpeg's own decode (and libswscale for RGB).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/omf/omf_formats.h"
#include "platform/pixconv/pixconv.h"
#include "tests/jpeg/jpeg_test_support.h"
#include "tests/pixconv/swscale_oracle.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/test_support.h"

using namespace jpegtest;

namespace {

struct Flavour {
  uint32_t fourcc;
  const char* name;
  const char* decoder;
};

const Flavour kFlavours[] = {
    {kSingle, "jpeg", "mjpeg"}, {kMjpg, "mjpg", "mjpeg"},   {kMJPG, "MJPG", "mjpeg"},       {kTVMJ, "TVMJ", "mjpeg"},
    {kDmb1, "dmb1", "mjpeg"},   {kMjpa, "mjpa", "mjpeg"},   {kMjpaMem, "mjpa (mem)", "mjpeg"}, {kMjpb, "mjpb", "mjpegb"},
};

struct Size {
  int w, h;
};
const Size kSizes[] = {{720, 486}, {720, 576}, {1920, 1080}, {641, 359}};

bool TwoFields(uint32_t fourcc, int h) { return fourcc != kSingle && (h == 486 || h == 576); }

// The decoded picture as 4:2:2 Cb Y0 Cr Y1 rows: 4:2:0 chroma repeated on both lines of its pair, 4:4:4
// chroma averaged over each pixel pair (rounded up), as our decoder does.
std::vector<uint8_t> AsUyvy(const mvtest::AvDecodedFrame& f) {
  const int w = f.width, h = f.height, pairs = (w + 1) / 2;
  std::vector<uint8_t> out(size_t(pairs) * 4 * h);
  for (int y = 0; y < h; ++y) {
    const int cy = y * f.planeHeight[1] / h;
    for (int i = 0; i < pairs; ++i) {
      uint8_t* d = &out[(size_t(y) * pairs + i) * 4];
      d[1] = uint8_t(f.plane[0][size_t(y) * w + 2 * i]);
      d[3] = uint8_t(f.plane[0][size_t(y) * w + std::min(2 * i + 1, w - 1)]);
      for (int c = 1; c <= 2; ++c) {
        const auto& p = f.plane[c];
        const size_t base = size_t(cy) * f.planeWidth[c];
        int v;
        if (f.planeWidth[c] == w)
          v = (p[base + 2 * i] + p[base + std::min(2 * i + 1, w - 1)] + 1) >> 1;
        else
          v = p[base + i];
        d[c == 1 ? 0 : 2] = uint8_t(v);
      }
    }
  }
  return out;
}

double LumaPsnr(const std::vector<uint8_t>& source_luma, const mvtest::AvDecodedFrame& f) {
  std::vector<uint8_t> y(f.plane[0].size());
  for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(f.plane[0][i]);
  return mvtest::Psnr(source_luma.data(), y.data(), y.size());
}

}  // namespace

// Every flavour from both hosts at every size: FFmpeg decodes it with no message, at the source's levels
// (luma PSNR at the default quality), fields on their lines; our own decode agrees with FFmpeg's.
TEST(JpegInterop, OurFramesDecodeInFfmpegAndInOurs) {
  for (const Size& size : kSizes) {
    const int w = size.w, h = size.h;
    const auto bgra = HostBgra(w, h);
    const auto uyvy = HostUyvy(bgra, w, h);
    const auto luma = LumaOf(uyvy, w, h);
    for (const Flavour& fl : kFlavours) {
      for (uint32_t space : {kUyvy, kRgb}) {
        SCOPED_TRACE(testing::Message() << fl.name << " " << w << "x" << h << (space == kRgb ? " RGB" : " UYVY"));
        std::vector<uint8_t> coded;
        ASSERT_EQ(0u, Compress(fl.fourcc, space, w, h, space == kRgb ? bgra : uyvy, &coded));
        ASSERT_FALSE(coded.empty());
        if (fl.fourcc != kMjpb) {
          EXPECT_EQ(TwoFields(fl.fourcc, h) ? 2 : 1, CountImages(coded));
        }
        mvtest::AvDecodeOptions options;
        options.width = w;
        options.height = h;
        const auto result = mvtest::DecodeOneWithLibavcodec(fl.decoder, coded.data(), coded.size(), options);
        ASSERT_TRUE(result.clean()) << result.error << (result.log.empty() ? "" : result.log[0]);
        ASSERT_EQ(1u, result.frames.size());
        const auto& f = result.frames[0];
        ASSERT_EQ(w, f.width);
        ASSERT_EQ(h, f.height);
        EXPECT_EQ(1, f.log2ChromaW);
        EXPECT_EQ(0, f.log2ChromaH);
        const double psnr = LumaPsnr(luma, f);
        EXPECT_GE(psnr, 40.0);
        if (space == kUyvy && (w == 720 || w == 641)) std::printf("  %-10s %4dx%-4d luma PSNR %.2f dB, %zu bytes\n", fl.name, w, h, psnr, coded.size());
        std::vector<uint8_t> ours;
        ASSERT_EQ(0u, Decompress(fl.fourcc, kUyvy, w, h, coded, &ours));
        const auto theirs = AsUyvy(f);
        ASSERT_EQ(theirs.size(), ours.size());
        EXPECT_LE(mvtest::MaxAbsDiff(theirs.data(), ours.data(), ours.size()), 1);
      }
    }
  }
}

// The first field holds the even lines: a picture whose even lines are dark and odd lines light comes
// back so through FFmpeg and through ours.
TEST(JpegInterop, FieldsLandOnTheirLines) {
  const int w = 720, h = 486;
  const int row = int(PixconvRowBytes422_8(w));
  std::vector<uint8_t> uyvy(size_t(row) * h);
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < row; i += 4) {
      uint8_t* p = &uyvy[size_t(y) * row + i];
      p[0] = p[2] = 128;
      p[1] = p[3] = (y & 1) ? 200 : 40;
    }
  for (const Flavour& fl : kFlavours) {
    if (fl.fourcc == kSingle) continue;
    SCOPED_TRACE(fl.name);
    std::vector<uint8_t> coded, ours;
    ASSERT_EQ(0u, Compress(fl.fourcc, kUyvy, w, h, uyvy, &coded));
    mvtest::AvDecodeOptions options;
    options.width = w;
    options.height = h;
    const auto result = mvtest::DecodeOneWithLibavcodec(fl.decoder, coded.data(), coded.size(), options);
    ASSERT_EQ(1u, result.frames.size());
    ASSERT_EQ(0u, Decompress(fl.fourcc, kUyvy, w, h, coded, &ours));
    for (int y : {0, 1, 100, 101, 484, 485}) {
      const int want = (y & 1) ? 200 : 40;
      EXPECT_NEAR(want, result.frames[0].plane[0][size_t(y) * w + 360], 3) << "FFmpeg line " << y;
      EXPECT_NEAR(want, ours[size_t(y) * row + 361], 3) << "our line " << y;
    }
  }
}

namespace {

// FFmpeg's mjpeg encoder on a natural picture, one frame.
std::vector<uint8_t> FfmpegMjpeg(int w, int h, const char* pix_fmt, uint32_t seed) {
  mvtest::ScratchDir dir;
  const auto rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(w, h, seed));
  mvtest::WriteFile(dir.file("in.rgb"), rgb.data(), rgb.size());
  char args[512];
  std::snprintf(args, sizeof args, "-f rawvideo -pix_fmt rgb24 -s %dx%d -i %s -c:v mjpeg -pix_fmt %s -q:v 3 -frames:v 1 -f mjpeg %s",
                w, h, dir.file("in.rgb").c_str(), pix_fmt, dir.file("out.mjpg").c_str());
  if (mvtest::RunFfmpeg(args) != 0) return {};
  return mvtest::ReadFile(dir.file("out.mjpg"));
}

}  // namespace

// FFmpeg's frames of each chroma sampling decode in ours into 'yuv2' within 1 code of FFmpeg's own decode,
// and into 32-bit RGB within 1 code of FFmpeg's decode converted by libswscale with our matrix.
TEST(JpegInterop, FfmpegFramesDecodeInOurs) {
  ASSERT_TRUE(mvtest::HaveFfmpeg());
  for (const char* pix_fmt : {"yuvj420p", "yuvj422p", "yuvj444p"})
    for (Size size : {Size{720, 486}, Size{1280, 720}, Size{333, 201}}) {
      const int w = size.w, h = size.h;
      SCOPED_TRACE(testing::Message() << pix_fmt << " " << w << "x" << h);
      const auto coded = FfmpegMjpeg(w, h, pix_fmt, 11);
      ASSERT_FALSE(coded.empty());
      const auto result = mvtest::DecodeOneWithLibavcodec("mjpeg", coded.data(), coded.size());
      ASSERT_TRUE(result.clean());
      ASSERT_EQ(1u, result.frames.size());
      const auto reference = AsUyvy(result.frames[0]);
      for (uint32_t fourcc : {kSingle, kMjpg}) {
        std::vector<uint8_t> ours;
        ASSERT_EQ(0u, Decompress(fourcc, kYuv2, w, h, coded, &ours));
        ASSERT_EQ(reference.size(), ours.size());
        EXPECT_LE(mvtest::MaxAbsDiff(reference.data(), ours.data(), ours.size()), 1);
      }
      std::vector<uint8_t> bgra;
      ASSERT_EQ(0u, Decompress(kSingle, kRgb, w, h, coded, &bgra));
      mvtest::SwsConverter sws(AV_PIX_FMT_UYVY422, AV_PIX_FMT_BGRA, w, h, GetMatrixBySize(w, h, kMatrixBySizeUhdIs2020) & ~1u);
      std::vector<uint8_t> expected(size_t(w) * h * 4);
      const uint8_t* in[1] = {reference.data()};
      const int in_stride[1] = {int(PixconvRowBytes422_8(w))};
      uint8_t* out[1] = {expected.data()};
      const int out_stride[1] = {w * 4};
      sws.Run(in, in_stride, out, out_stride);
      ASSERT_EQ(expected.size(), bgra.size());
      // The Y'CbCr decodes agree within 1 code; the matrix turns 1 code of Cb into 2 of blue, so the RGB
      // outputs agree within 4 codes of FFmpeg's decode through our conversion (which the conversion tests
      // hold to libswscale), and libswscale itself, which rebuilds chroma between pairs its own way, agrees
      // on average within a code.
      std::vector<uint8_t> via_ours(bgra.size());
      ASSERT_EQ(0, cycbcr_uyvy_to_rgb32(via_ours.data(), reference.data(), w, h, w * 4, in_stride[0],
                                        GetMatrixBySize(w, h, kMatrixBySizeUhdIs2020) & ~1u, 0));
      EXPECT_LE(mvtest::MaxAbsDiff(via_ours.data(), bgra.data(), bgra.size()), 4);
      double total = 0;
      for (size_t i = 0; i < bgra.size(); ++i) total += std::abs(int(bgra[i]) - int(expected[i]));
      EXPECT_LT(total / double(bgra.size()), 1.0);
    }
}

// A picture smaller than the decoder's frame lands at the top left with the rest black; a larger one is
// refused with nothing reported.
TEST(JpegInterop, DecodedSizeAgainstTheFrame) {
  const auto coded = FfmpegMjpeg(320, 240, "yuvj422p", 3);
  ASSERT_FALSE(coded.empty());
  std::vector<uint8_t> out;
  ASSERT_EQ(0u, Decompress(kSingle, kYuv2, 400, 260, coded, &out));
  ASSERT_EQ(size_t(200) * 4 * 260, out.size());
  EXPECT_EQ(16, out[size_t(250) * 800 + 1]);
  EXPECT_EQ(128, out[size_t(250) * 800]);
  EXPECT_NE(0u, Decompress(kSingle, kYuv2, 319, 240, coded, &out));
  EXPECT_NE(0u, Decompress(kSingle, kYuv2, 320, 239, coded, &out));
  EXPECT_TRUE(out.empty());
}

// The numbered formats code each frame within the format's field budget x fields, at both standards, and
// the frames decode in FFmpeg and in ours.
TEST(JpegInterop, NumberedFormatsKeepTheirBudget) {
  for (uint32_t format : {0u, 7u, 14u, 15u, 22u, 25u, 30u, 31u}) {
    for (uint32_t standard : {0u, 1u}) {
      OmfFormatData f{};
      ASSERT_EQ(0u, kqomfiAvrGetFormatData(format, standard, &f));
      const int w = f.width, h = f.lines * f.fields;
      SCOPED_TRACE(testing::Message() << "format " << format << " (" << f.name << ") " << w << "x" << h);
      const uint32_t code = 0x88000000u | format;
      Handle enc(1, code);
      ASSERT_TRUE(enc);
      EXPECT_EQ(uint32_t(h), codecSetItem(enc.c, MV_ITEM_HEIGHT, standard ? 1000 : 1));
      codecSetColorSpace(enc.c, kUyvy);
      const auto uyvy = HostUyvy(HostBgra(w, h, 9 + format), w, h);
      for (int frame = 0; frame < 2; ++frame) {
        std::vector<uint8_t> coded;
        ASSERT_EQ(0u, jpegtest::Run(enc.c, uyvy, &coded, size_t(w) * h * 4));
        EXPECT_LE(coded.size(), size_t(f.field_data_size) * f.fields);
        EXPECT_GT(coded.size(), size_t(f.field_data_size) * f.fields / 4);  // format 30 is near lossless below it
        EXPECT_EQ(f.fields, CountImages(coded));
        mvtest::AvDecodeOptions options;
        options.width = w;
        options.height = h;
        const auto result = mvtest::DecodeOneWithLibavcodec("mjpeg", coded.data(), coded.size(), options);
        ASSERT_TRUE(result.clean()) << result.error;
        ASSERT_EQ(1u, result.frames.size());
        EXPECT_EQ(h, result.frames[0].height);
        std::vector<uint8_t> ours;
        ASSERT_EQ(0u, Decompress(code, kUyvy, w, h, coded, &ours));
        const auto theirs = AsUyvy(result.frames[0]);
        EXPECT_LE(mvtest::MaxAbsDiff(theirs.data(), ours.data(), ours.size()), 1);
        if (frame == 0 && standard == 0)
          std::printf("  format %2u %-10s %zu of %u bytes, luma PSNR %.2f dB\n", format, f.name, coded.size(),
                      f.field_data_size * f.fields, LumaPsnr(LumaOf(uyvy, w, h), result.frames[0]));
      }
    }
  }
}

// The codec's flags choose the coded chroma (0x10000 4:2:0, 0x20000 4:4:4) and the field order (0x40000:
// the first field holds the odd lines); FFmpeg reads the chroma, and our decoder with the same flags gives
// the picture back.
TEST(JpegInterop, ChromaAndFieldOrderFlags) {
  const int w = 720, h = 486;
  const auto uyvy = HostUyvy(HostBgra(w, h), w, h);
  const auto luma = LumaOf(uyvy, w, h);
  struct Case {
    uint32_t flags;
    int log2_w, log2_h;
  };
  for (const Case& c : {Case{0x10000, 1, 1}, Case{0x20000, 0, 0}, Case{0x40000, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags);
    Handle enc(1, kMjpg), dec(0, kMjpg);
    enc.Size(w, h);
    codecSetColorSpace(enc.c, kUyvy);
    codecSetFlags(enc.c, c.flags);
    std::vector<uint8_t> coded, back;
    ASSERT_EQ(0u, jpegtest::Run(enc.c, uyvy, &coded, 1 << 21));
    mvtest::AvDecodeOptions options;
    options.width = w;
    options.height = h;
    const auto result = mvtest::DecodeOneWithLibavcodec("mjpeg", coded.data(), coded.size(), options);
    ASSERT_TRUE(result.clean());
    EXPECT_EQ(c.log2_w, result.frames[0].log2ChromaW);
    EXPECT_EQ(c.log2_h, result.frames[0].log2ChromaH);
    codecSetItem(dec.c, MV_ITEM_WIDTH, w);
    codecSetItem(dec.c, MV_ITEM_HEIGHT, h);
    codecSetColorSpace(dec.c, kUyvy);
    codecSetFlags(dec.c, c.flags);
    ASSERT_EQ(0u, jpegtest::Run(dec.c, coded, &back, uyvy.size()));
    EXPECT_GE(mvtest::Psnr(luma.data(), LumaOf(back, w, h).data(), luma.size()), 45.0);
  }
}

// Codec objects on different threads convert at once and give what one thread gives.
TEST(JpegInterop, ObjectsRunInParallel) {
  const int w = 720, h = 486;
  const auto uyvy = HostUyvy(HostBgra(w, h), w, h);
  std::vector<uint8_t> expected;
  ASSERT_EQ(0u, Compress(kMjpb, kUyvy, w, h, uyvy, &expected));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      const uint32_t code = t % 2 ? kMjpb : kMjpa;
      Handle enc(1, code), dec(0, code);
      enc.Size(w, h);
      codecSetColorSpace(enc.c, kUyvy);
      codecSetItem(dec.c, MV_ITEM_WIDTH, w);
      codecSetItem(dec.c, MV_ITEM_HEIGHT, h);
      codecSetColorSpace(dec.c, t < 2 ? kUyvy : kRgb);
      for (int i = 0; i < 8; ++i) {
        std::vector<uint8_t> coded, back;
        if (jpegtest::Run(enc.c, uyvy, &coded, 1 << 21) != 0 || (code == kMjpb && coded != expected) ||
            jpegtest::Run(dec.c, coded, &back, size_t(w) * h * 4) != 0)
          ++failures;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
}
