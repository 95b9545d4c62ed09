// CDV100Codec through the exported interface: compression from every host format at the DV and full
// rasters, checked by FFmpeg's decoder and against FFmpeg's own encode; decompression of FFmpeg's frames
// against FFmpeg's decode; the class's item steppers, records and messages; ancillary data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "codecs/intra/dv/dif.h"
#include "codecs/intra/dv/dv100_codec.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/swscale/scaler.h"
#include "platform/umc/video_processing.h"
#include "tests/dv/dv_fixtures.h"
#include "tests/uncompressed/codec_harness.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

using dvtest::Fcc;
using dvtest::Geometry;
using dvtest::Mem;
using unctest::Codec;
using unctest::Frame;

// Zero selects 32-bit RGB as the host format. It is also what SetColorSpace stores for a code it
// doesn't know, as ColourSpaces checks with "ABCD".
constexpr uint32_t kUyvy = Mem("UYVY"), kYuy2 = Mem("YUY2"), kV210 = 0x76323130, kBgra = 0;

// A whole-number rate passes as it stands, so 25/1 gives 25. A rate over 1001 passes its numerator
// cut to whole thousands, so 30000/1001 gives 30000.
int RateItem(const Geometry& g) { return g.rate_den == 1 ? g.rate_num : g.rate_num / 1000 * 1000; }

// A DV100 codec set up for a host raster at the geometry's rate.
void Configure(Codec& c, uint32_t space, int w, int h, const Geometry& g) {
  c.Space(space);
  c.Size(w, h);
  // The rate comes after the size because the class reads it against the line count: at 1080 lines
  // a rate of 50 means 25 frames.
  c.Set(MV_ITEM_RATE_NUMERATOR, RateItem(g));
}

// A natural host picture in the given format.
std::vector<uint8_t> HostPicture(uint32_t space, int w, int h, bool hd = true) {
  // All four formats are derived from this one UYVY picture, so results for different formats can
  // be compared with each other.
  const auto uyvy = dvtest::NaturalUyvy(w, h, hd);
  if (space == kUyvy) return uyvy;
  if (space == kYuy2) {
    auto out = uyvy;
    // Swapping the bytes of each pair turns U Y V Y into Y U Y V.
    for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
    return out;
  }
  if (space == kV210) {
    // Rows are padded out to the v210 pitch: 1280 pixels round up to 27 groups of 48, each 128
    // bytes, which makes 3456 bytes a row.
    std::vector<uint8_t> out(size_t(PixconvV210Pitch(w)) * h);
    cycbcr_uyvy_to_012v(out.data(), uyvy.data(), w, h, int(PixconvV210Pitch(w)), w * 2);
    return out;
  }
  std::vector<uint8_t> out(size_t(w) * h * 4);
  cycbcr_uyvy_to_rgb32(out.data(), uyvy.data(), w, h, w * 4, w * 2, hd ? kMatrixBT709 : kMatrixBT601, 0);
  return out;
}

// Compresses one picture with a fresh codec and returns the coded frame. On failure it returns an
// empty vector, so a caller's size check fails too; a caller that wants the code itself passes
// status. EXPECT is used here because gtest's ASSERT macros need a function that returns void.
std::vector<uint8_t> Compress(uint32_t fourcc, uint32_t space, int w, int h, const Geometry& g,
                              const std::vector<uint8_t>& picture, uint32_t* status = nullptr) {
  // The first argument is the direction: 1 compresses, 0 decompresses.
  Codec c(1, fourcc);
  EXPECT_TRUE(c);
  Configure(c, space, w, h, g);
  // 700000 bytes leave room for every DV100 frame size, the largest being 576000.
  Frame src(picture), dst(700000);
  const uint32_t r = c.Convert(&src, &dst);
  if (status) *status = r;
  return r == 0 ? dst.data() : std::vector<uint8_t>{};
}

// Runs each geometry with two host sizes, its own narrowed raster and the full one, and four host
// formats. The coded frame must have the geometry's length and decode cleanly to the DV raster,
// whichever host size went in.
TEST(DV100Compress, EveryHostFormatAtEveryRaster) {
  struct Host {
    int w, h;
  };
  for (const Geometry& g : dvtest::kDv100Geometries) {
    const Host full = g.height == 1080 ? Host{1920, 1080} : Host{1280, 720};
    for (Host host : {Host{g.width, g.height}, full}) {
      for (uint32_t space : {kUyvy, kYuy2, kV210, kBgra}) {
        SCOPED_TRACE(std::string(g.name) + " host " + std::to_string(host.w) + " space " + std::to_string(space));
        const auto frame = Compress(Fcc(g.layout), space, host.w, host.h, g, HostPicture(space, host.w, host.h));
        // Stops the test here on a wrong length, as the decoder comparisons below need a complete
        // frame.
        ASSERT_EQ(g.frame_bytes, frame.size());
        bool clean = false;
        const auto decoded = dvtest::FfmpegDecode(frame, &clean);
        EXPECT_TRUE(clean);
        EXPECT_EQ(g.width, decoded.width);
        EXPECT_EQ(g.height, decoded.height);
        // Only this combination reaches the encoder with neither a resize nor a change of host
        // format, so only here is the quality compared with FFmpeg's.
        if (host.w == g.width && space == kUyvy) {
          // At the DV raster, as good as FFmpeg's own encode of the same picture.
          const auto picture = dvtest::NaturalPlanar(g);
          const double ours = dvtest::PlanarPsnr(picture, decoded);
          const double theirs = dvtest::PlanarPsnr(picture, dvtest::FfmpegDecode(dvtest::FfmpegEncode(g, picture)));
          // Both figures are measured against the same planar picture. With FFmpeg at 42.0 dB, the
          // class must come out above 41.7.
          EXPECT_GT(ours, theirs - 0.3) << ours << " vs " << theirs;
        }
        // RGB is left out because HostPicture takes it through a colour matrix, so its samples are
        // not just UYVY rearranged.
        if (space == kYuy2 || space == kV210) {
          // Each host format is read in its own layout: the same picture as from UYVY.
          const auto ref = dvtest::FfmpegDecode(Compress(Fcc(g.layout), kUyvy, host.w, host.h, g, HostPicture(kUyvy, host.w, host.h)));
          // A PSNR floor, not byte equality, so small coding differences between two host formats
          // don't fail the test.
          EXPECT_GT(dvtest::PlanarPsnr(ref, decoded), 45.0);
        }
      }
    }
  }
}

// Every FOURCC the class takes codes the 1080i60 raster.
TEST(DV100Compress, EveryAcceptedFourcc) {
  const uint32_t fourccs[] = {Fcc("dvh2"), Fcc("dvh3"), Fcc("dvh5"), Fcc("dvh6"), Fcc("dvhp"), Fcc("dvhq"), Fcc("dv1p"),
                              Fcc("dv1n"), Fcc("AVd1"), Fcc("dvhd"), 0x48564443,   0x31485644,   0x44485644};
  const auto picture = HostPicture(kUyvy, 1280, 1080);
  for (uint32_t f : fourccs) {
    // The frame length follows the configured raster and rate, not the FOURCC. "dvhp" and "dvh3",
    // which LayoutByFourcc pairs with 720 lines and with 25 frames, still give 480000 bytes here.
    const auto frame = Compress(f, kUyvy, 1280, 1080, dvtest::k1080i60, picture);
    ASSERT_EQ(480000u, frame.size()) << std::hex << f;
    bool clean = false;
    dvtest::FfmpegDecode(frame, &clean);
    EXPECT_TRUE(clean);
  }
}

TEST(DV100Compress, RefusesASourceSmallerThanThePicture) {
  const Geometry& g = dvtest::k1080i60;
  auto picture = HostPicture(kUyvy, 1280, 1080);
  // One byte short is enough to be refused: 1280 x 1080 x 2 is 2764800 and the source holds
  // 2764799.
  picture.resize(picture.size() - 1);
  uint32_t status = 0;
  EXPECT_TRUE(Compress(Fcc("dvh6"), kUyvy, 1280, 1080, g, picture, &status).empty());
  EXPECT_NE(0u, status);
}

// FFmpeg's frame decoded into each host format, compared with FFmpeg's decode.
TEST(DV100Decompress, FfmpegFramesInEveryHostFormat) {
  // The reference is FFmpeg's decode of the very same frame, so encoder loss cancels out and the
  // Y'CbCr formats can be compared byte for byte.
  for (const Geometry& g : dvtest::kDv100Geometries) {
    SCOPED_TRACE(g.name);
    const auto frame = dvtest::FfmpegDvFrames(g, 1).at(0);
    const auto ref = dvtest::FfmpegDecode(frame);
    const auto ref_uyvy = dvtest::PackUyvy(ref);
    for (uint32_t space : {kUyvy, kYuy2, kV210, kBgra}) {
      Codec c(0, Fcc(g.layout));
      Configure(c, space, g.width, g.height, g);
      // Sized for RGB, the largest of the four formats, plus slack. data() gives only the length
      // the codec reported, so the whole-vector comparisons below check that length as well.
      Frame src(frame), dst(g.width * g.height * 4 + 4096);
      ASSERT_EQ(0u, c.Convert(&src, &dst));
      const auto out = dst.data();
      if (space == kUyvy) {
        EXPECT_TRUE(out == ref_uyvy);
      } else if (space == kYuy2) {
        EXPECT_TRUE(out == dvtest::PackYuy2(ref));
      } else if (space == kV210) {
        const int pitch = int(PixconvV210Pitch(g.width));
        std::vector<uint8_t> packed(size_t(pitch) * g.height);
        // The expected v210 is packed from the 8-bit reference, and the comparison covers complete
        // rows, the padding up to the pitch included.
        cycbcr_uyvy_to_012v(packed.data(), ref_uyvy.data(), g.width, g.height, pitch, g.width * 2);
        EXPECT_TRUE(out == packed);
      } else {
        const auto bgra = dvtest::ToBgra(ref, true);
        ASSERT_EQ(bgra.size(), out.size());
        // The two RGB conversions round on their own, so a difference of one per byte is accepted.
        EXPECT_LE(mvtest::MaxAbsDiff(bgra.data(), out.data(), out.size()), 1);
        // Alpha is checked exactly, because the tolerance above would let 254 through. ASSERT ends
        // the loop at the first bad pixel instead of reporting every one.
        for (size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(255, out[i]);
      }
      EXPECT_EQ(0u, dst.frame.header.caption_length);  // FFmpeg's frames carry no ancillary data
    }
  }
}

// The reference is built by scaling FFmpeg's planar decode with the platform's own filter choice
// and only then packing it. The tolerances cover rounding differences between that path and the
// codec's.
TEST(DV100Decompress, FullRasterHostsAreScaled) {
  for (const Geometry& g : dvtest::kDv100Geometries) {
    SCOPED_TRACE(g.name);
    const int w = g.height == 1080 ? 1920 : 1280, h = g.height;
    const auto frame = dvtest::FfmpegDvFrames(g, 1).at(0);
    const auto scaled = dvtest::Scale422(dvtest::FfmpegDecode(frame), w, h,
                                         PixconvScaleFilter() | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT);
    {
      // v210 after the resize: the scaled picture, packed.
      Codec c(0, Fcc(g.layout));
      Configure(c, kV210, w, h, g);
      const int pitch = int(PixconvV210Pitch(w));
      Frame src(frame), dst(size_t(pitch) * h);
      ASSERT_EQ(0u, c.Convert(&src, &dst));
      ASSERT_EQ(uint32_t(pitch) * h, dst.length());
      std::vector<uint8_t> unpacked(size_t(w) * h * 2);
      // The v210 output is unpacked to 8 bits so it can be held against the same scaled UYVY
      // picture as the other formats.
      cycbcr_012v_to_uyvy(unpacked.data(), dst.bytes.data(), w, h, w * 2, pitch);
      const auto expect = dvtest::PackUyvy(scaled);
      EXPECT_LE(mvtest::MaxAbsDiff(expect.data(), unpacked.data(), expect.size()), 2);
    }
    for (uint32_t space : {kUyvy, kYuy2, kBgra}) {
      Codec c(0, Fcc(g.layout));
      Configure(c, space, w, h, g);
      Frame src(frame), dst(w * h * 4);
      ASSERT_EQ(0u, c.Convert(&src, &dst));
      const auto expect = space == kUyvy ? dvtest::PackUyvy(scaled) : space == kYuy2 ? dvtest::PackYuy2(scaled)
                                                                                      : dvtest::ToBgra(scaled, true);
      ASSERT_EQ(expect.size(), dst.length());
      // RGB gets twice the tolerance because the matrix can enlarge a small chroma difference left
      // by the scaler.
      EXPECT_LE(mvtest::MaxAbsDiff(expect.data(), dst.bytes.data(), expect.size()), space == kBgra ? 4 : 2);
    }
  }
}

// When the resizer cannot scale, the picture comes unscaled in U Y V Y order.
TEST(DV100Decompress, ResizerRefusalGivesTheUnscaledPicture) {
  const Geometry& g = dvtest::k1080i60;
  const auto frame = dvtest::FfmpegDvFrames(g, 1).at(0);
  Codec c(0, Fcc("dvh6"));
  Configure(c, kUyvy, 1920, 1080, g);
  Frame src(frame), dst(1920 * 1080 * 2);
  UMC::VideoProcessing::RefuseForTesting(true);
  const uint32_t r = c.Convert(&src, &dst);
  // The refusal is a process-wide switch, so it is cleared before the first ASSERT. A failing
  // ASSERT returns from the test and would otherwise leave it set for later tests.
  UMC::VideoProcessing::RefuseForTesting(false);
  ASSERT_EQ(0u, r);
  // The call succeeds, but the length is that of the 1280 x 1080 picture, 2764800 bytes, not the
  // 4147200 of the host raster. Callers have to go by the reported length.
  EXPECT_EQ(1280u * 1080 * 2, dst.length());
  EXPECT_TRUE(dst.data() == dvtest::PackUyvy(dvtest::FfmpegDecode(frame)));
}

TEST(DV100Decompress, EmptySourceGivesBlackWithoutAnEngine) {
  // Black in each layout: luma 0x10 and chroma 0x80 for the 8-bit formats, zeros for RGB. The v210
  // bytes read as the little-endian word 0x20010200, which holds chroma 0x200, luma 0x040, chroma
  // 0x200.
  struct Row {
    uint32_t space;
    uint32_t bytes;
    uint8_t first[4];
  } rows[] = {{kUyvy, 1280 * 1080 * 2, {0x80, 0x10, 0x80, 0x10}},
              {kYuy2, 1280 * 1080 * 2, {0x10, 0x80, 0x10, 0x80}},
              {kBgra, 1280 * 1080 * 4, {0, 0, 0, 0}},
              {kV210, 3456 * 1080, {0x00, 0x02, 0x01, 0x20}}};
  for (const Row& r : rows) {
    uint32_t status = 0;
    // The class is built directly, not through the harness, so that has_decoder() can be asked at
    // the end.
    CDV100Codec c(Fcc("dvh6"), 0, &status);
    c.Open(0);
    c.SetColorSpace(r.space);
    c.SetItem(3, 1280);
    c.SetItem(2, 1080);
    // The fill value shows where writing stopped. The 16 extra bytes ensure there is a byte to
    // inspect behind even the largest picture, the RGB one.
    Frame src(16), dst(1280 * 1080 * 4 + 16, 0x55);
    // The buffer is present; only the length says the source is empty, and that alone must lead to
    // the black picture.
    src.frame.data_length = 0;
    EXPECT_EQ(0u, c.ConvertFrame(&src, &dst));
    EXPECT_EQ(r.bytes, dst.length());
    EXPECT_EQ(0, std::memcmp(dst.bytes.data(), r.first, 4));
    EXPECT_EQ(0x55, dst.bytes[r.bytes]);  // nothing past the picture
    EXPECT_FALSE(c.has_decoder());
  }
}

TEST(DV100Decompress, DamagedFramesFailWithTheStatus) {
  const Geometry& g = dvtest::k1080i60;
  auto frame = dvtest::FfmpegDvFrames(g, 1).at(0);
  struct Row {
    const char* what;
    size_t length;
    bool garbage_header;
  } rows[] = {{"truncated", 100000, false}, {"one byte", 1, false}, {"no DV header", 480000, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    auto data = frame;
    data.resize(r.length);
    // Keeps the full length so that only the content is wrong. 480 bytes are the first six 80-byte
    // blocks: the header, two subcode and three VAUX blocks of the first sequence.
    if (r.garbage_header) std::memset(data.data(), 0xEE, 480);
    Codec c(0, Fcc("dvh6"));
    Configure(c, kUyvy, 1280, 1080, g);
    Frame src(data), dst(1280 * 1080 * 2, 0x55);
    const uint32_t result = c.Convert(&src, &dst);
    // Only the top bit is tested, so each row may fail with its own code as long as that bit is
    // set.
    EXPECT_NE(0u, result & 0x80000000u);
    EXPECT_EQ(0u, dst.length());
  }
  // A destination too small for the picture is refused before anything is written.
  Codec c(0, Fcc("dvh6"));
  Configure(c, kUyvy, 1280, 1080, g);
  Frame src(frame), dst(1280 * 1080 * 2 - 1, 0x55);
  EXPECT_NE(0u, c.Convert(&src, &dst));
  EXPECT_TRUE(std::all_of(dst.bytes.begin(), dst.bytes.end(), [](uint8_t v) { return v == 0x55; }));
}

// Ancillary data placed in FFmpeg's frame: a caption pack, or a SMPTE 291 caption packet in marked areas.
TEST(DV100Decompress, AncillaryData) {
  const Geometry& g = dvtest::k720p60;
  const auto frame = dvtest::FfmpegDvFrames(g, 1).at(0);
  const auto ref = dvtest::FfmpegDecode(frame);
  DVDifLayout layout;
  // The layout must match the FOURCC the codec is opened with, since InsertAncIntoVAUX places
  // bytes where that codec will look for them.
  InitDVDifLayout(&layout, Fcc("dvhp"));

  // Decodes with a new codec each time and hands back both the picture and the frame header, which
  // is copied out because dst ends with the call.
  auto decode = [&](const std::vector<uint8_t>& data, DFRAME_HEADER* header) {
    Codec c(0, Fcc("dvhp"));
    Configure(c, kUyvy, 960, 720, g);
    Frame src(data), dst(960 * 720 * 2);
    EXPECT_EQ(0u, c.Convert(&src, &dst));
    *header = dst.frame.header;
    return dst.data();
  };

  // A closed-caption pack in one VAUX block, no markers anywhere.
  {
    auto data = frame;
    // A sequence is 150 blocks of 80 bytes, 12000 in all, and its VAUX blocks are numbers 3 to 5.
    // This is byte 12320 of the frame.
    uint8_t* blk = data.data() + 1 * 12000 + 4 * 80;  // sequence 1, VAUX 1, channel 0
    // Clears the 77 payload bytes behind the 3-byte block ID, which has to stay intact, so no
    // other pack is left in the block.
    std::memset(blk + 3, 0xFF, 77);
    const uint8_t pack[5] = {0x65, 0x81, 0x94, 0x20, 0x41};
    std::memcpy(blk + 10, pack, 5);
    DFRAME_HEADER h;
    const auto pic = decode(data, &h);
    EXPECT_EQ(256u, h.caption_kind);
    EXPECT_EQ(4u, h.caption_length);
    // The pack's leading type byte is dropped; the caption is the four bytes after it.
    EXPECT_EQ(0, std::memcmp(h.caption, pack + 1, 4));
    // VAUX carries no picture data, so the image must match the untouched frame's exactly.
    EXPECT_TRUE(pic == dvtest::PackUyvy(ref));
  }
  // A SMPTE 291 packet carrying a caption distribution packet, in the marked ancillary areas.
  {
    auto data = frame;
    // Marks the first payload byte of all the VAUX blocks: 2 channels x 10 sequences x 3 blocks,
    // 60 in total. 120000 is the length of one channel.
    for (uint32_t c = 0; c < 2; ++c)
      for (uint32_t s = 0; s < 10; ++s)
        for (uint32_t b = 3; b <= 5; ++b) data[c * 120000 + s * 12000 + b * 80 + 3] = 0xE3;
    const uint8_t dc = 73;
    // Ten zero bytes lead, then come the two identifier bytes, the data count and the payload. The
    // count includes 0x96 and 0x69, so the loop adds 71 more bytes and the packet is 86 long.
    std::vector<uint8_t> packet(15, 0x00);
    packet[10] = 0x61;
    packet[11] = 0x01;
    packet[12] = dc;
    packet[13] = 0x96;
    packet[14] = 0x69;
    for (int i = 0; i < dc - 2; ++i) packet.push_back(uint8_t(i));
    // The return value is the number of bytes placed, so equality means the entire packet fitted
    // into the marked areas.
    ASSERT_EQ(packet.size(), InsertAncIntoVAUX(&layout, data.data(), packet.data(), uint32_t(packet.size())));
    DFRAME_HEADER h;
    const auto pic = decode(data, &h);
    EXPECT_EQ(4096u, h.caption_kind);
    // Four 0x80 bytes, three for the identifiers and count, and 73 of payload make 80. The
    // packet's ten leading zeros are not passed on.
    EXPECT_EQ(dc + 7u, h.caption_length);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(0x80, h.caption[i]);
    EXPECT_EQ(0, std::memcmp(h.caption + 4, packet.data() + 10, packet.size() - 10));
    EXPECT_TRUE(pic == dvtest::PackUyvy(ref));
    bool clean = false;
    // FFmpeg must still accept the changed frame, which shows the insertion left the DIF structure
    // valid.
    dvtest::FfmpegDecode(data, &clean);
    EXPECT_TRUE(clean);
  }
}

// ---------------------------------------------------------------------------------------------------
// Class facts.

TEST(DV100Codec, RegistrationByMode) {
  char name[MV_CODEC_NAME_MAX], description[MV_CODEC_DESCRIPTION_MAX];
  // caps2 starts non-zero so that the check for 0 proves the call wrote it.
  uint32_t caps = 0, caps2 = 7;
  const uint32_t expect[] = {Fcc("dvhd"), Fcc("dv1n"), Fcc("dv1p"), Fcc("dvhp"),
                             Fcc("dvh6") - Fcc("dvh6") + Fcc("dvhq"), Fcc("dvh6"), Fcc("dvh5"), Fcc("AVd1")};
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(expect[i], RegisterDV100Codec(2, i, name, description, &caps, &caps2, nullptr, 0, 0));
    EXPECT_STREQ(name, description);
    EXPECT_EQ(0x10000023u, caps);
    EXPECT_EQ(0u, caps2);
  }
  // The comma expression makes the call first and then yields name, which the call has just
  // filled.
  EXPECT_STREQ("DVCPro100 720p 59/23", (RegisterDV100Codec(2, 3, name, description, &caps, &caps2, nullptr, 0, 0), name));
  EXPECT_EQ(kCodecFail, RegisterDV100Codec(2, 8, name, description, &caps, &caps2, nullptr, 0, 0));
  EXPECT_EQ(Fcc("AVd1"), RegisterDV100Codec(0, 1, name, description, &caps, &caps2, nullptr, 0, 0));
  EXPECT_EQ(kCodecFail, RegisterDV100Codec(0, 2, name, description, &caps, &caps2, nullptr, 0, 0));
  CCodec* out = nullptr;
  // The name, description and capability pointers may be null when only an object is wanted. The
  // caller owns the object and deletes it.
  EXPECT_EQ(0u, RegisterDV100Codec(0, 0, nullptr, nullptr, nullptr, nullptr, &out, 0x48564443, 0x1000));
  EXPECT_NE(nullptr, out);
  delete out;
  // out still holds the deleted pointer at this point, so the null check after it shows that a
  // refusal clears the output.
  EXPECT_EQ(kCodecFail, RegisterDV100Codec(0, 0, nullptr, nullptr, nullptr, nullptr, &out, Fcc("dvsd"), 0));
  EXPECT_EQ(nullptr, out);
}

TEST(DV100Codec, OpenLineAndItems) {
  // Must exist before Open, which writes the line looked for below.
  unctest::LogCapture log;
  uint32_t status = 0;
  CDV100Codec c(Fcc("dvh5"), 0x1000, &status);
  ASSERT_EQ(0u, status);
  EXPECT_EQ(0u, c.Open(1));
  // The log spells the FOURCC backwards, so "dvh5" shows as "5hvd". The C stands for compression.
  EXPECT_TRUE(log.Has("\nCodec:5hvd-C-DV100 "));
  EXPECT_EQ(24u, c.GetItem(4, 0));
  EXPECT_EQ(1920u, c.GetItem(3, 0));
  EXPECT_EQ(1080u, c.GetItem(2, 0));
  // An item that cannot be read gives all ones in 64 bits, not kCodecFail.
  EXPECT_EQ(~uint64_t{0}, c.GetItem(5, 0));
  EXPECT_EQ(10000u, c.SetItem(6, 5));
  EXPECT_EQ(kCodecFail, c.SetItem(0, 25));
  EXPECT_EQ(kCodecFail, c.SetItem(19, 25));
  EXPECT_EQ(kCodecFail, c.SetItem(7, 25));
  // Item 18 is the thread count and has to reach the decoder's parameters, not just read back.
  EXPECT_EQ(3u, c.SetItem(18, 3));
  EXPECT_EQ(3u, c.GetItem(18, 0));
  EXPECT_EQ(3, c.decoder_params().num_threads);
  uint32_t size = 5;
  EXPECT_EQ(0u, c.GetPrivateData(nullptr, &size));
  EXPECT_EQ(0u, size);
  EXPECT_EQ(kCodecFail, c.GetPrivateData(nullptr, nullptr));
  // A null pointer makes this a size query: the return value is not zero, and the needed 1428 is
  // left in size.
  EXPECT_EQ(0x03000000u, c.SetPrivateData(nullptr, &size));
  EXPECT_EQ(1428u, size);
  QLXVIDEO v{};
  size = 1427;
  // Too short and too long have separate codes, so both sides of 1428 are tried.
  EXPECT_EQ(0xFFFFFFFEu, c.SetPrivateData(&v, &size));
  size = 1429;
  EXPECT_EQ(0xFFFFFFFDu, c.SetPrivateData(&v, &size));
  size = 1428;
  v.width = 960;
  v.height = 720;
  v.rate_numerator = 50;
  v.bit_count = 24;
  EXPECT_EQ(0u, c.SetPrivateData(&v, &size));
  EXPECT_EQ(960u, c.GetItem(3, 0));
  EXPECT_EQ(720u, c.GetItem(2, 0));
  uint32_t bad = 0;
  // A constructor has no return value, so an unaccepted FOURCC is reported through the status
  // argument.
  CDV100Codec refused(Fcc("dvsd"), 0, &bad);
  EXPECT_EQ(kCodecFail, bad);
}

// Item 2 is the height and item 3 the width; setting one can move the other. A value between the
// supported ones isn't rounded to the nearest: a height of 700 gives 576, while 600 gives 720.
TEST(DV100Codec, HeightAndWidthSteppers) {
  struct Row {
    uint32_t item;
    int64_t value;
    uint32_t result;
    int dec_w, dec_h;
  } rows[] = {
      {2, 720, 720, 960, 720},    {2, 700, 576, 720, 576},  {2, 600, 720, 960, 720},  {2, 2000, 1080, 1920, 1080},
      {2, 486, 480, 720, 480},    {2, 500, 576, 720, 576},  {3, 1440, 1440, 1440, 720}, {3, 1000, 1920, 1920, 1080},
      {3, 1500, 1280, 1280, 1080}, {3, 800, 720, 720, 480},  {3, 100, 1920, 1920, 1080},
  };
  uint32_t status = 0;
  // One codec serves all rows, so each row starts from the raster the row before it left. Keep
  // that in mind when adding or reordering rows.
  CDV100Codec c(Fcc("dvhd"), 0, &status);
  for (const Row& r : rows) {
    EXPECT_EQ(r.result, c.SetItem(r.item, r.value)) << r.item << " " << r.value;
    EXPECT_EQ(r.dec_w, c.decoder_params().width) << r.item << " " << r.value;
    EXPECT_EQ(r.dec_h, c.decoder_params().height) << r.item << " " << r.value;
    // A size item must change both engines' parameters together, whichever one is used later.
    EXPECT_EQ(c.decoder_params().width, c.encoder_params().width);
    EXPECT_EQ(c.decoder_params().height, c.encoder_params().height);
  }
  // Rates: 50 at 1080 lines is 25 frames; 60 at 1080 is 29.97 for the decoder alone.
  c.SetItem(3, 1920);
  c.SetItem(2, 1080);
  EXPECT_EQ(50u, c.SetItem(1, 50));
  EXPECT_DOUBLE_EQ(25.0, c.decoder_params().frame_rate);
  EXPECT_EQ(60u, c.SetItem(1, 60));
  EXPECT_DOUBLE_EQ(29.97, c.decoder_params().frame_rate);
  // The encoder keeps the 25 set by the previous rate, which shows that 60 at 1080 lines leaves it
  // alone.
  EXPECT_DOUBLE_EQ(25.0, c.encoder_params().frame_rate);
  EXPECT_EQ(kCodecFail, c.SetItem(1, 31));
}

// Two codes for U Y V Y order are stored as one value. All the Y'CbCr formats, v210 included, give
// the decoder YUY2, and an unknown code falls back to RGB.
TEST(DV100Codec, ColourSpaces) {
  struct Row {
    uint32_t in, stored;
    UMC::ColorFormat format;
  } rows[] = {{kYuy2, kYuy2, UMC::YUY2}, {kUyvy, 0x32767579, UMC::YUY2}, {0x32767579, 0x32767579, UMC::YUY2},
              {kV210, kV210, UMC::YUY2}, {0, 0, UMC::RGB32},           {Mem("ABCD"), 0, UMC::RGB32}};
  uint32_t status = 0;
  CDV100Codec c(Fcc("dvhd"), 0, &status);
  for (const Row& r : rows) {
    EXPECT_EQ(r.stored, c.SetColorSpace(r.in));
    EXPECT_EQ(r.format, c.decoder_params().color_format);
  }
}

// A 720-line engine at 29.97 runs at 59.94; a source length of 500000 comes down to 480000; a v210 host
// at 1280 gets a 3456-byte pitch.
TEST(DV100Codec, EngineRatesLengthsAndPitch) {
  const Geometry& g = dvtest::k720p60;
  {
    uint32_t status = 0;
    CDV100Codec c(Fcc("dvhp"), 0x1000, &status);
    c.Open(1);
    c.SetColorSpace(kUyvy);
    c.SetItem(3, 960);
    c.SetItem(2, 720);
    c.SetItem(1, 30);
    EXPECT_DOUBLE_EQ(29.97, c.encoder_params().frame_rate);
    const auto picture = HostPicture(kUyvy, 960, 720);
    Frame src(picture), dst(300000);
    ASSERT_EQ(0u, c.ConvertFrame(&src, &dst));
    // The rate was still 29.97 after SetItem; it has doubled by the end of the first conversion,
    // so it must be read after ConvertFrame to see the engine's rate.
    EXPECT_DOUBLE_EQ(59.94, c.encoder_params().frame_rate);
    EXPECT_EQ(240000u, dst.length());
  }
  const auto frame = dvtest::FfmpegDvFrames(dvtest::k1080i60, 1).at(0);
  for (uint32_t length : {500000u, 100000u}) {
    uint32_t status = 0;
    CDV100Codec c(Fcc("dvh6"), 0, &status);
    c.Open(0);
    c.SetColorSpace(kUyvy);
    c.SetItem(3, 1280);
    c.SetItem(2, 1080);
    auto data = frame;
    // Growing to 500000 adds 20000 zero bytes behind a complete frame, so cutting back to 480000
    // restores a decodable one. At 100000 the frame itself is cut.
    data.resize(length);
    Frame src(data), dst(1280 * 1080 * 4);
    const uint32_t r = c.ConvertFrame(&src, &dst);
    // The codec writes the shortened length into the caller's own frame. A length that is too
    // small stays as given, and the conversion fails.
    EXPECT_EQ(length == 500000u ? 480000u : 100000u, src.frame.data_length);
    EXPECT_EQ(length == 500000u, r == 0);
  }
  {
    Codec c(0, Fcc("dvh6"));
    Configure(c, kV210, 1280, 1080, dvtest::k1080i60);
    Frame src(frame), dst(3456 * 1080);
    ASSERT_EQ(0u, c.Convert(&src, &dst));
    EXPECT_EQ(3456u * 1080, dst.length());
  }
  (void)g;
}

}  // namespace

namespace {

// The layout each DV100 FOURCC reads its VAUX blocks with; 720-line 50 Hz frames are 2 x 12 sequences.
TEST(DV100Codec, LayoutByFourcc) {
  // The layout doesn't follow from the FOURCC alone: "dvhd" reads as "dvhq" at 720 lines and 50
  // Hz, but as "dvh6" at 1080 lines and 30000.
  struct Row {
    uint32_t fourcc;
    int32_t height;
    uint32_t rate;
    const char* layout;
  } rows[] = {{Fcc("dvh2"), 1080, 30000, "dvh5"}, {Fcc("dv1p"), 1080, 30000, "dvh5"}, {Fcc("dvh3"), 1080, 25, "dvh6"},
              {Fcc("dv1n"), 1080, 25, "dvh6"},    {Fcc("dvhp"), 720, 50, "dvhp"},     {Fcc("dvhq"), 720, 30000, "dvhq"},
              {Fcc("dvhd"), 720, 50, "dvhq"},     {Fcc("AVd1"), 720, 30000, "dvhp"},  {0x48564443, 1080, 25, "dvh5"},
              {Fcc("dvhd"), 1080, 30000, "dvh6"}, {Fcc("dvsd"), 1080, 25, "\0\0\0\0"}};
  // A layout string starting with a zero byte means that no layout is expected, so the result is
  // compared with 0 instead of going through Fcc.
  for (const Row& r : rows) EXPECT_EQ(r.layout[0] ? Fcc(r.layout) : 0u, DV100LayoutFourcc(r.fourcc, r.height, r.rate));
}

}  // namespace
