// CDV50Codec and CDV25Codec through the exported interface: compression checked by FFmpeg's decoder,
// against FFmpeg's own encode and (DV25) by libdv; decompression of FFmpeg's frames; the 486-line
// framing; the class's items, records and messages; a caption pack.
#include <gtest/gtest.h>

#include <libdv/dv.h>

#include <cstring>

#include "codecs/intra/dv/dv_sd_codec.h"
#include "platform/pixconv/pixconv.h"
#include "tests/dv/dv_fixtures.h"
#include "tests/uncompressed/codec_harness.h"

namespace {

using dvtest::Fcc;
using dvtest::Geometry;
using dvtest::Mem;
using unctest::Codec;
using unctest::Frame;

// The zero of kBgra doubles as a flag: the trace label below prints BGRA when the space is 0.
constexpr uint32_t kUyvy = Mem("UYVY"), kBgra = 0;

// One code to hand the codec, with the geometry whose frame size and chroma the result must match.
struct Case {
  const char* name;
  uint32_t fourcc;
  Geometry geometry;  // what FFmpeg codes the stream as
};
// The hex codes are read lowest byte first, so 0x64737664 is "dvsd". That code is listed at both
// 480 and 576 lines, so the code alone doesn't settle the system and the height passed to Size
// must. At 625 lines the chroma depends on the code: "dvcp" expects 4:2:0 while "dvpp" expects
// 4:1:1.
const Case kCases[] = {
    {"dv5n", Fcc("dv5n"), dvtest::kDv50Ntsc},        {"dv5p", Fcc("dv5p"), dvtest::kDv50Pal},
    {"dv50 625", 0x30357664, dvtest::kDv50Pal},      {"dvsd 525", 0x64737664, dvtest::kDv25Ntsc},
    {"dvsd 625", 0x64737664, dvtest::kDv25Pal},      {"dvc ", Fcc("dvc "), dvtest::kDv25Ntsc},
    {"dvcp", Fcc("dvcp"), dvtest::kDv25Pal},         {"dvpp", Fcc("dvpp"), dvtest::kDvcpro25Pal},
    {"AV2d 625", Fcc("AV2d"), dvtest::kDvcpro25Pal},   {"AVdv 525", Fcc("AVdv"), dvtest::kDv50Ntsc},
    {"dvfn", Fcc("dvfn"), dvtest::kDv25Ntsc},         {"dvfp", Fcc("dvfp"), dvtest::kDv25Pal},
    {"dvpn", Fcc("dvpn"), dvtest::kDv25Ntsc},         {"dv25 625", 0x35327664, dvtest::kDvcpro25Pal},
};

// Relies on the default seed that NaturalPlanar also uses, so a compressed host picture can be
// measured against the planar one. The BGRA form is converted from the UYVY one, with pitches of
// 2880 and 1440 bytes.
std::vector<uint8_t> HostPicture(uint32_t space, int h) {
  const auto uyvy = dvtest::NaturalUyvy(720, h, false);
  if (space == kUyvy) return uyvy;
  std::vector<uint8_t> out(size_t(720) * h * 4);
  cycbcr_uyvy_to_rgb32(out.data(), uyvy.data(), 720, h, 720 * 4, 720 * 2, kMatrixBT601, 0);
  return out;
}

// Returns an empty vector when Convert fails, which the caller's frame size check then reports.
// The 300000-byte destination leaves room above the largest frame in the table, 288000 bytes.
std::vector<uint8_t> Compress(uint32_t fourcc, uint32_t space, int h, const std::vector<uint8_t>& picture,
                              int frame_height = 0) {
  Codec c(1, fourcc);
  EXPECT_TRUE(c);
  c.Space(space);
  c.Size(720, h);
  Frame src(picture), dst(300000);
  src.frame.height = frame_height;
  return c.Convert(&src, &dst) == 0 ? dst.data() : std::vector<uint8_t>{};
}

// libdv's decode as Y'CbCr 4:2:2 planes.
dvtest::Planar LibdvDecode(const std::vector<uint8_t>& frame) {
  dv_decoder_t* d = dv_decoder_new(FALSE, FALSE, FALSE);
  d->quality = DV_QUALITY_BEST;
  dvtest::Planar p;
  // The header supplies the width and height used below. If it can't be parsed, the picture stays
  // 0 by 0 and the caller's height check fails.
  if (dv_parse_header(d, frame.data()) >= 0) {
    const int w = d->width, h = d->height;
    std::vector<uint8_t> yuy2(size_t(w) * h * 2);
    // Packed output uses the first plane pointer and pitch alone, at two bytes a pixel.
    uint8_t* pixels[3] = {yuy2.data(), nullptr, nullptr};
    int pitches[3] = {w * 2, 0, 0};
    dv_decode_full_frame(d, frame.data(), e_dv_color_yuv, pixels, pitches);
    p.width = w;
    p.height = h;
    p.chroma_shift_w = 1;
    p.plane[0].resize(size_t(w) * h);
    p.plane[1].resize(size_t(w / 2) * h);
    p.plane[2].resize(size_t(w / 2) * h);
    // Each step splits one Y U Y V group into two luma samples and one of each chroma: i = 1 reads
    // bytes 4 to 7 and fills luma 2 and 3 and chroma 1.
    for (size_t i = 0; i < size_t(w / 2) * h; ++i) {
      p.plane[0][2 * i] = yuy2[4 * i];
      p.plane[1][i] = yuy2[4 * i + 1];
      p.plane[0][2 * i + 1] = yuy2[4 * i + 2];
      p.plane[2][i] = yuy2[4 * i + 3];
    }
  }
  dv_decoder_free(d);
  return p;
}

TEST(DVSDCompress, EveryFourccFromUyvyAndBgra) {
  for (const Case& k : kCases) {
    const Geometry& g = k.geometry;
    for (uint32_t space : {kUyvy, kBgra}) {
      SCOPED_TRACE(std::string(k.name) + (space ? " UYVY" : " BGRA"));
      const auto frame = Compress(k.fourcc, space, g.height, HostPicture(space, g.height));
      ASSERT_EQ(g.frame_bytes, frame.size());
      bool clean = false;
      const auto decoded = dvtest::FfmpegDecode(frame, &clean);
      EXPECT_TRUE(clean);
      EXPECT_EQ(g.height, decoded.height);
      // The std::string operand makes these comparisons go by content; two plain const char
      // pointers would compare addresses.
      EXPECT_EQ(g.pix_fmt == std::string("yuv420p") ? 1 : 0, decoded.chroma_shift_h);
      EXPECT_EQ(g.pix_fmt == std::string("yuv411p") ? 2 : 1, decoded.chroma_shift_w);
      if (space == kUyvy) {
        const auto picture = dvtest::NaturalPlanar(g);
        const double ours = dvtest::PlanarPsnr(picture, decoded);
        // The bar is relative: FFmpeg encodes and decodes the same picture, and our result may
        // fall at most 0.3 dB below its score. A fixed threshold would depend on how hard the
        // picture is to code.
        const double theirs = dvtest::PlanarPsnr(picture, dvtest::FfmpegDecode(dvtest::FfmpegEncode(g, picture)));
        EXPECT_GT(ours, theirs - 0.3) << ours << " vs " << theirs;
      }
      // Frame size separates the families: DV25 frames are 120000 or 144000 bytes, DV50 frames
      // 240000 or 288000.
      if (g.frame_bytes <= 144000) {
        // DV25: libdv reads our frames as FFmpeg does (4:2:0 chroma, which libdv spreads over the lines
        // of each field rather than the frame, only in luma).
        const auto a = dvtest::To422(decoded);
        const auto b = LibdvDecode(frame);
        // Must stop the test on a mismatch, since the comparison below takes its length from the
        // first picture only.
        ASSERT_EQ(a.height, b.height);
        const int planes = decoded.chroma_shift_h ? 1 : 3;
        for (int p = 0; p < planes; ++p)
          EXPECT_LE(mvtest::MaxAbsDiff(a.plane[p].data(), b.plane[p].data(), a.plane[p].size()), 4) << "plane " << p;
      }
    }
  }
}

TEST(DVSDDecompress, FfmpegFramesIntoUyvyAndBgra) {
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    const Geometry& g = k.geometry;
    const auto frame = dvtest::FfmpegDvFrames(g, 1).at(0);
    const auto ref = dvtest::To422(dvtest::FfmpegDecode(frame));
    for (uint32_t space : {kUyvy, kBgra}) {
      Codec c(0, k.fourcc);
      c.Space(space);
      c.Size(720, g.height);
      Frame src(frame), dst(720 * 576 * 4);
      ASSERT_EQ(0u, c.Convert(&src, &dst));
      // UYVY must match FFmpeg's decode byte for byte. BGRA may differ by 1, because the reference
      // comes from libswscale's own conversion and rounding.
      if (space == kUyvy) {
        EXPECT_TRUE(dst.data() == dvtest::PackUyvy(ref));
      } else {
        const auto bgra = dvtest::ToBgra(ref, false);
        ASSERT_EQ(bgra.size(), dst.length());
        EXPECT_LE(mvtest::MaxAbsDiff(bgra.data(), dst.bytes.data(), bgra.size()), 1);
      }
      EXPECT_EQ(0u, dst.frame.header.caption_length);
    }
  }
}

// A 486-line host frame: compressing skips its first four lines; decoding puts the picture four lines
// down and blanks the lines around it.
TEST(DVSDCodec, FramingOf486LineHosts) {
  const auto picture480 = HostPicture(kUyvy, 480);
  // The 0x33 filler surrounds the picture with four lines above and two below. Were any of it
  // coded, the frame would differ from the one made from 480 lines.
  std::vector<uint8_t> host486(720 * 486 * 2, 0x33);
  std::memcpy(host486.data() + 720 * 2 * 4, picture480.data(), picture480.size());
  EXPECT_TRUE(Compress(Fcc("dv5n"), kUyvy, 486, host486, 486) == Compress(Fcc("dv5n"), kUyvy, 480, picture480));

  const auto frame = dvtest::FfmpegDvFrames(dvtest::kDv50Ntsc, 1).at(0);
  const auto ref = dvtest::PackUyvy(dvtest::FfmpegDecode(frame));
  for (uint32_t space : {kUyvy, kBgra}) {
    Codec c(0, Fcc("dv5n"));
    c.Space(space);
    c.Size(720, 486);
    // The 0x55 fill and the 64 spare bytes reveal a write past the last line.
    Frame src(frame), dst(720 * 486 * 4 + 64, 0x55);
    dst.frame.height = 486;
    ASSERT_EQ(0u, c.Convert(&src, &dst));
    const size_t pitch = space == kUyvy ? 1440 : 2880;
    EXPECT_EQ(pitch * 486, dst.length());
    // Black in UYVY is 0x80 at even bytes (chroma) and 0x10 at odd ones (luma); in BGRA it is 0
    // with alpha 0xFF. A failed ASSERT leaves only this lambda, not the test.
    auto blank = [&](size_t at, size_t n) {
      for (size_t i = at; i < at + n; ++i) {
        const uint8_t expect = space == kBgra ? 0 : (i % 2 == 0 ? 0x80 : 0x10);
        if (space == kBgra && i % 4 == 3) {
          ASSERT_EQ(0xFF, dst.bytes[i]) << "alpha of byte " << i;
          continue;
        }
        ASSERT_EQ(expect, dst.bytes[i]) << "byte " << i;
      }
    };
    blank(0, pitch * 4);
    blank(pitch * 484, pitch * 2);
    EXPECT_EQ(0x55, dst.bytes[pitch * 486]);
    if (space == kUyvy) {
      EXPECT_EQ(0, std::memcmp(dst.bytes.data() + pitch * 4, ref.data(), ref.size()));
    } else {
      EXPECT_EQ(1393920u, pitch * 484);
      // Starts at the alpha byte of the first picture pixel and steps a pixel at a time; colour
      // values are not compared here.
      for (size_t i = pitch * 4 + 3; i < pitch * 484; i += 4) ASSERT_EQ(0xFF, dst.bytes[i]) << "alpha of byte " << i;
    }
  }
  // A 480-line host frame is written at offset 0.
  Codec c(0, Fcc("dv5n"));
  c.Space(kUyvy);
  c.Size(720, 480);
  Frame src(frame), dst(720 * 480 * 2);
  ASSERT_EQ(0u, c.Convert(&src, &dst));
  EXPECT_TRUE(dst.data() == ref);
}

TEST(DVSDCodec, ItemsRecordsAndMessages) {
  unctest::LogCapture log;
  uint32_t status = 0;
  CDV50Codec c(Fcc("dv5p"), 0, &status);
  ASSERT_EQ(0u, status);
  EXPECT_EQ(0u, c.Open(0));
  // The log spells the code lowest byte first, so "dv5p" appears as "p5vd".
  EXPECT_TRUE(log.Has("\nCodec:p5vd-D-DV50 "));
  // Any requested height snaps to 480 or 576, with the switch between 486 and 487. Rate and
  // interlace type follow the height, and the 480-line rate is stored as 30.0, not 30000/1001.
  struct Row {
    int64_t value;
    uint32_t height;
    double rate;
    int32_t interlace;
  } rows[] = {{487, 576, 25.0, 2}, {486, 480, 30.0, 3}, {100, 480, 30.0, 3}, {1080, 576, 25.0, 2}};
  for (const Row& r : rows) {
    EXPECT_EQ(r.height, c.SetItem(2, r.value));
    EXPECT_EQ(int32_t(r.height), c.decoder_params().height);
    EXPECT_EQ(int32_t(r.height), c.encoder_params().height);
    EXPECT_DOUBLE_EQ(r.rate, c.decoder_params().frame_rate);
    EXPECT_EQ(r.interlace, c.encoder_params().interlace_type);
  }
  // Width and depth are fixed: the call answers with the value in force, whatever was asked.
  EXPECT_EQ(720u, c.SetItem(3, 1920));
  EXPECT_EQ(24u, c.SetItem(4, 8));
  EXPECT_EQ(kCodecFail, c.SetItem(1, 25));
  EXPECT_EQ(kCodecFail, c.SetItem(10, 48000));
  EXPECT_EQ(7u, c.SetItem(18, 7));
  QLXVIDEO v{};
  v.height = -576;
  uint32_t size = sizeof v;
  // Set to 480 first, so that the 576 read back can only come from the record, whose negative
  // height counts by magnitude.
  c.SetItem(2, 480);
  EXPECT_EQ(0u, c.SetPrivateData(&v, &size));
  EXPECT_EQ(576u, c.GetItem(2, 0));
  v.height = 525;
  // A record height of 525 means the 480-line system, although it lies above the 487 that SetItem
  // turns into 576.
  EXPECT_EQ(0u, c.SetPrivateData(&v, &size));
  EXPECT_EQ(480u, c.GetItem(2, 0));
  EXPECT_EQ(0x03000000u, c.SetPrivateData(nullptr, &size));
  EXPECT_EQ(0x32767579u, c.SetColorSpace(kUyvy));
  EXPECT_EQ(UMC::UYVY, c.decoder_params().color_format);
  // An unsupported space returns 0 and also drops the earlier UYVY choice back to RGB32.
  EXPECT_EQ(0u, c.SetColorSpace(Mem("YUY2")));
  EXPECT_EQ(UMC::RGB32, c.decoder_params().color_format);

  CDV25Codec d(Fcc("AV2d"), 0, &status);
  ASSERT_EQ(0u, status);
  d.Open(1);
  EXPECT_TRUE(log.Has("\nCodec:d2VA-C-DVSD25 "));
  d.SetItem(2, 576);
  EXPECT_EQ(2, d.encoder_params().interlace_type);
  EXPECT_EQ(25000u, d.encoder_params().bit_rate);
  EXPECT_EQ(4608u, d.encoder_params().stream_type);
  CDV25Codec e(Fcc("dvcp"), 0, &status);
  e.SetItem(2, 576);
  // Same height as the "AV2d" codec above but another interlace type, so the type depends on the
  // code as well.
  EXPECT_EQ(3, e.encoder_params().interlace_type);
  CDV25Codec refused(Fcc("dv5n"), 0, &status);
  // A constructor can't return a result, so a DV50 code given to the DV25 class is reported
  // through status.
  EXPECT_EQ(kCodecFail, status);
}

TEST(DVSDCodec, Registration) {
  char name[MV_CODEC_NAME_MAX], description[MV_CODEC_DESCRIPTION_MAX];
  uint32_t caps = 0, caps2 = 0;
  // The second argument walks the list of codes, and kCodecFail marks its end. For DV25 the length
  // depends on the first argument: index 4 is past the end with 0, yet index 5 exists with 2.
  EXPECT_EQ(Fcc("AVdv"), RegisterDV50Codec(0, 3, name, description, &caps, &caps2, nullptr, 0, 0));
  EXPECT_STREQ("DVCPro50 Avid", name);
  EXPECT_EQ(0x10000023u, caps);
  EXPECT_EQ(kCodecFail, RegisterDV50Codec(0, 4, name, description, &caps, &caps2, nullptr, 0, 0));
  EXPECT_EQ(0x64737664u, RegisterDV25Codec(0, 1, name, description, &caps, &caps2, nullptr, 0, 0));
  EXPECT_STREQ("DVSD", name);
  EXPECT_EQ(kCodecFail, RegisterDV25Codec(0, 4, name, description, &caps, &caps2, nullptr, 0, 0));
  EXPECT_EQ(Fcc("dvpp"), RegisterDV25Codec(2, 5, name, description, &caps, &caps2, nullptr, 0, 0));
  EXPECT_STREQ("DVC Pro PAL", name);
}

TEST(DVSDDecompress, DamagedFramesAndCaptions) {
  const auto frame = dvtest::FfmpegDvFrames(dvtest::kDv25Ntsc, 1).at(0);
  // The last length is one byte short of a full 120000-byte frame. Each must give a result with
  // the top bit set and no output.
  for (size_t length : {size_t(1), size_t(60000), size_t(119999)}) {
    auto data = frame;
    data.resize(length);
    Codec c(0, Fcc("dvc "));
    c.Space(kUyvy);
    Frame src(data), dst(720 * 480 * 2);
    EXPECT_NE(0u, c.Convert(&src, &dst) & 0x80000000u);
    EXPECT_EQ(0u, dst.length());
  }
  auto data = frame;
  // A DIF sequence is 150 blocks of 80 bytes, and blocks 3 to 5 are VAUX, so this is byte 36400.
  uint8_t* blk = data.data() + 3 * 12000 + 5 * 80;  // sequence 3, VAUX 2
  // Keeps the three-byte block ID and overwrites the rest with 0xFF, the filler for empty packs,
  // leaving the caption as the block's only content.
  std::memset(blk + 3, 0xFF, 77);
  const uint8_t pack[5] = {0x65, 0x14, 0x20, 0x80, 0x80};
  std::memcpy(blk + 40, pack, 5);
  Codec c(0, Fcc("dvc "));
  c.Space(kUyvy);
  Frame src(data), dst(720 * 480 * 2);
  ASSERT_EQ(0u, c.Convert(&src, &dst));
  EXPECT_EQ(256u, dst.frame.header.caption_kind);
  // The pack's first byte is its header, so four of the five bytes are caption data.
  EXPECT_EQ(4u, dst.frame.header.caption_length);
  EXPECT_EQ(0, std::memcmp(dst.frame.header.caption, pack + 1, 4));
}

}  // namespace
