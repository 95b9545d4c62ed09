// The colour of H.264, HEVC, AVC-Intra and Dolby Vision frames through the exported interface, around the
// testing library's pass-through codec: decompressing fills the frame's colour block as ffprobe and
// trace_headers report it; compressing writes the block into the frames, as FFmpeg then sees it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mirovane/frame.h"
#include "mirovane/mirovane.h"
#include "platform/paramsets/h264_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "tests/framework/test_codec.h"
#include "tests/paramsets/fixtures.h"
#include "tests/support/avcodec_decode.h"

namespace {

using Packets = std::vector<std::vector<uint8_t>>;

uint32_t Fcc(const char n[5]) {
  return (uint32_t(uint8_t(n[0])) << 24) | (uint32_t(uint8_t(n[1])) << 16) | (uint32_t(uint8_t(n[2])) << 8) |
         uint32_t(uint8_t(n[3]));
}

// Owns both records and the memory they point into: src->buffer is in.data() and dst->buffer is
// out.data(), so those pointers are good only as long as this object and its vectors live.
struct Frames {
  std::unique_ptr<DFRAME> src{new DFRAME()}, dst{new DFRAME()};
  std::vector<uint8_t> in, out;
};

// One conversion through a pass-through codec of the FOURCC: returns the destination frame.
std::unique_ptr<Frames> Convert(const char* fourcc, bool compress, const std::vector<uint8_t>& data,
                                const DFRAME_COLOUR* colour = nullptr, size_t room = 4096) {
  auto f = std::make_unique<Frames>();
  MvCodec* codec = kqcodecOpen(compress ? 1 : 0, Fcc(fourcc), 0, kPassThroughSelector);
  EXPECT_NE(codec, nullptr);
  if (!codec) return f;
  f->in = data;
  // room is the space past the input size, which a compressing call needs when it adds an SPS and
  // SEI to the frame. A test passes 0 to leave none.
  f->out.assign(data.size() + room, 0);
  std::memset(f->src.get(), 0, sizeof(DFRAME));
  std::memset(f->dst.get(), 0, sizeof(DFRAME));
  f->src->record_size = f->dst->record_size = sizeof(DFRAME);
  f->src->buffer = f->in.data();
  f->src->buffer_size = f->src->data_length = uint32_t(f->in.size());
  f->dst->buffer = f->out.data();
  f->dst->buffer_size = uint32_t(f->out.size());
  f->src->flags = f->dst->flags = MV_FRAME_PICTURE_I;
  if (colour) f->src->header.colour = *colour;
  EXPECT_EQ(codecConvert(codec, f->src.get(), f->dst.get()), 0u);
  // Cut to the length the conversion reported, so that comparing out with another frame ignores
  // the unused room.
  f->out.resize(f->dst->data_length);
  kqcodecClose(codec);
  return f;
}

// An unlisted name gives -1, which matches none of the codes in the maps below, so a fixture with
// other colours needs its ffprobe names added there.
int Code(const std::map<std::string, int>& names, const std::string& name) {
  auto it = names.find(name);
  return it == names.end() ? -1 : it->second;
}
const std::map<std::string, int> kPrimaries = {{"bt709", 1}, {"bt2020", 9}, {"unknown", 2}};
const std::map<std::string, int> kTransfer = {{"bt709", 1}, {"smpte2084", 16}, {"unknown", 2}};
const std::map<std::string, int> kMatrix = {{"bt709", 1}, {"bt2020nc", 9}, {"unknown", 2}};

// Reads one key=value line whose value is a number or a fraction: red_x=35400/50000 gives 0.708.
// The newline in front of the key keeps it from matching the tail of a longer name, so the caller
// must make sure the first line has one too. A missing key gives -1.
double Fraction(const std::string& frame, const std::string& key) {
  size_t at = frame.find("\n" + key + "=");
  if (at == std::string::npos) return -1;
  std::string v = frame.substr(at + key.size() + 2, frame.find('\n', at + 1) - at - key.size() - 2);
  size_t slash = v.find('/');
  return slash == std::string::npos ? std::stod(v) : std::stod(v.substr(0, slash)) / std::stod(v.substr(slash + 1));
}

void ExpectCodesAsProbed(const DFRAME_COLOUR& c, const std::string& path) {
  auto probe = pstest::ProbeStream(path);
  // A failed ASSERT leaves this helper only; the calling test goes on. Bit 0 of the flags says
  // that the range is given, and bit 0 of range itself then tells full ("pc") from limited ("tv").
  ASSERT_TRUE(c.flags & MV_COLOUR_FLAG_BIT0);
  EXPECT_EQ((c.range & 1) ? "pc" : "tv", probe.at("color_range"));
  ASSERT_EQ(c.flags & 0x1C, 0x1Cu);
  EXPECT_EQ(int(c.primaries), Code(kPrimaries, probe.at("color_primaries")));
  EXPECT_EQ(int(c.transfer), Code(kTransfer, probe.at("color_transfer")));
  EXPECT_EQ(int(c.matrix), Code(kMatrix, probe.at("color_space")));
}

// Mastering display and light level as ffprobe's side data of the first frame gives them.
void ExpectHdrAsProbed(const DFRAME_COLOUR& c, const std::string& path) {
  std::string frame = "\n" + pstest::ProbeFirstFrame(path);
  // Bits 5 to 8 and 10 to 13, for the mastering display and light level fields; bit 9 is left out
  // of the mask.
  ASSERT_EQ(c.flags & 0x3DE0, 0x3DE0u);
  const char* keys[8] = {"red_x", "red_y", "green_x", "green_y", "blue_x", "blue_y", "white_point_x", "white_point_y"};
  // The block keeps red, green, blue and white point in that order, x before y, so the green y is
  // element 3.
  for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(c.display_primaries[i], Fraction(frame, keys[i])) << keys[i];
  EXPECT_DOUBLE_EQ(c.max_luminance, Fraction(frame, "max_luminance"));
  EXPECT_DOUBLE_EQ(c.min_luminance, Fraction(frame, "min_luminance"));
  EXPECT_DOUBLE_EQ(c.max_cll, Fraction(frame, "max_content"));
  EXPECT_DOUBLE_EQ(c.max_fall, Fraction(frame, "max_average"));
}

std::vector<uint8_t> FirstAu(const pstest::Stream& s) { return pstest::AccessUnits(s.data, s.hevc).at(0); }

TEST(ColourRead, DecompressingFillsTheBlockAsFfmpegReportsIt) {
  struct Case {
    const char* fourcc;
    const char* fixture;
    bool lengthPrefixed;
  } cases[] = {{"avc1", "h264_422i_hdr", false}, {"avc1", "h264_422i_hdr", true}, {"H264", "h264_8bit", false},
               {"ai12", "h264_avci100", false},  {"hvc1", "hevc_main10_hdr10", false},
               {"hvc1", "hevc_main10_hdr10", true}, {"dvh1", "hevc_main10_hdr10", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fourcc) + " " + c.fixture + (c.lengthPrefixed ? " length-prefixed" : ""));
    const pstest::Stream& s = pstest::Fixture(c.fixture);
    std::vector<uint8_t> au = FirstAu(s);
    // The same access unit goes in once with start codes and once with length prefixes. Convert
    // passes nothing that tells which, so the form has to be recognised from the data.
    if (c.lengthPrefixed) au = mvps::AnnexBToLengthPrefixed(au.data(), au.size());
    auto f = Convert(c.fourcc, false, au);
    const DFRAME_COLOUR& colour = f->dst->header.colour;
    if (std::string(c.fixture) == "h264_8bit") {
      // x264 wrote no colour description here: nothing is claimed.
      EXPECT_EQ(colour.flags & 0x3DFE, 0u);
      continue;
    }
    ExpectCodesAsProbed(colour, s.path);
    if (s.hevc) {
      ExpectHdrAsProbed(colour, s.path);
    } else if (std::string(c.fixture) == "h264_422i_hdr") {
      // H.264's as trace_headers shows them: green, blue, red as coded.
      std::string trace = pstest::TraceHeaders(s.path);
      ASSERT_EQ(colour.flags & 0x3DE0, 0x3DE0u);
      // Maps the coded index to the block's slot. Index 0 is green and lands in slot 1, elements 2
      // and 3; index 2 is red and lands in slot 0. Coded chromaticities count in steps of 1/50000
      // and luminances in steps of 1/10000.
      const int order[3] = {1, 2, 0};
      for (int k = 0; k < 3; ++k) {
        std::string i = "[" + std::to_string(k) + "]";
        EXPECT_DOUBLE_EQ(colour.display_primaries[order[k] * 2],
                         pstest::TraceValue(trace, "display_primaries_x" + i) / 50000.0);
        EXPECT_DOUBLE_EQ(colour.display_primaries[order[k] * 2 + 1],
                         pstest::TraceValue(trace, "display_primaries_y" + i) / 50000.0);
      }
      EXPECT_DOUBLE_EQ(colour.max_luminance, pstest::TraceValue(trace, "max_display_mastering_luminance") / 10000.0);
      EXPECT_DOUBLE_EQ(colour.min_luminance, pstest::TraceValue(trace, "min_display_mastering_luminance") / 10000.0);
      EXPECT_DOUBLE_EQ(colour.max_cll, double(pstest::TraceValue(trace, "max_content_light_level")));
      EXPECT_DOUBLE_EQ(colour.max_fall, double(pstest::TraceValue(trace, "max_pic_average_light_level")));
    }
  }
}

DFRAME_COLOUR Hdr10Block() {
  DFRAME_COLOUR c;
  std::memset(&c, 0, sizeof c);
  // Together with the codes below this describes HDR10: BT.2020 primaries and matrix with the PQ
  // transfer. Bit 0 is flagged while range is 0, which states limited range instead of leaving it
  // unsaid.
  c.flags = 0x3DFC | MV_COLOUR_FLAG_BIT0;
  c.primaries = 9;
  c.transfer = 16;
  c.matrix = 9;
  c.range = 0;
  // Each value is a whole number of coded units, 0.708 being 35400 steps of 0.00002, so coding
  // loses nothing to rounding and the tests can ask for the same doubles back.
  const double p[8] = {0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290};
  std::memcpy(c.display_primaries, p, sizeof p);
  c.max_luminance = 1000;
  c.min_luminance = 0.005;
  c.max_cll = 1000;
  c.max_fall = 400;
  return c;
}

std::vector<uint8_t> Join(const Packets& aus) {
  std::vector<uint8_t> out;
  for (const auto& au : aus) out.insert(out.end(), au.begin(), au.end());
  return out;
}

std::vector<mvtest::AvDecodedFrame> Decode(const pstest::Stream& s, const Packets& aus) {
  mvtest::AvDecodeResult r = mvtest::DecodeWithLibavcodec(s.hevc ? "hevc" : "h264", aus);
  EXPECT_TRUE(r.clean()) << r.error;
  return r.frames;
}

TEST(ColourWrite, CompressingWritesTheBlockIntoFramesThatHadNone) {
  struct Case {
    const char* fourcc;
    const char* fixture;
    bool dropVui;
  } cases[] = {{"avc1", "h264_8bit", false}, {"avc1", "h264_8bit", true}, {"xavc", "h264_8bit", false},
               {"hvc1", "hevc_main", false}, {"dvh1", "hevc_422_10", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fourcc) + " " + c.fixture + (c.dropVui ? " without VUI" : ""));
    const pstest::Stream& s = pstest::Fixture(c.fixture);
    Packets aus = pstest::AccessUnits(s.data, s.hevc);
    if (c.dropVui) {
      // The same stream with an SPS that has no VUI.
      for (auto& au : aus) {
        // Built in a separate vector because the NAL units are offsets into au, which must stay as
        // it is until the loop ends. Units other than the SPS are copied unchanged, each behind a
        // four-byte start code.
        std::vector<uint8_t> rebuilt;
        for (const mvps::NalUnit& u : mvps::ScanAnnexB(au.data(), au.size())) {
          rebuilt.insert(rebuilt.end(), {0, 0, 0, 1});
          std::vector<uint8_t> nal(au.begin() + u.offset, au.begin() + u.offset + u.length);
          mvps::H264Sps sps;
          if (mvps::H264NalType(nal[0]) == 7 && mvps::ReadH264Sps(nal.data(), nal.size(), &sps)) {
            sps.vuiPresent = false;
            nal = mvps::WriteH264Sps(sps);
          }
          rebuilt.insert(rebuilt.end(), nal.begin(), nal.end());
        }
        au = rebuilt;
      }
    }
    // Decoded after any VUI was dropped, so the baseline is exactly the stream that goes into the
    // codec.
    std::vector<mvtest::AvDecodedFrame> before = Decode(s, aus);
    DFRAME_COLOUR block = Hdr10Block();
    // Only the first access unit passes through the codec; the others follow unchanged and must
    // still decode with the SPS it rewrote.
    auto f = Convert(c.fourcc, true, aus[0], &block);
    ASSERT_GT(f->out.size(), aus[0].size());
    Packets written = aus;
    written[0] = f->out;
    std::string path = pstest::ScratchFile(std::string("written_") + c.fourcc + (c.dropVui ? "_novui" : "") + c.fixture);
    ASSERT_TRUE(pstest::WriteBytes(path, Join(written)));
    DFRAME_COLOUR seen = block;
    ExpectCodesAsProbed(seen, path);
    if (s.hevc) {
      // The codes written are those of the block (mastering display in units of 0.00002 and 0.0001).
      ExpectHdrAsProbed(seen, path);
    } else {
      std::string trace = pstest::TraceHeaders(path);
      // 1000 in steps of 0.0001 is 10000000, and 0.005 is 50. Red is coded last in H.264, hence
      // index 2 for 0.708 times 50000, which is 35400.
      EXPECT_EQ(pstest::TraceValue(trace, "max_display_mastering_luminance"), 10000000);
      EXPECT_EQ(pstest::TraceValue(trace, "min_display_mastering_luminance"), 50);
      EXPECT_EQ(pstest::TraceValue(trace, "display_primaries_x[2]"), 35400);
      EXPECT_EQ(pstest::TraceValue(trace, "max_content_light_level"), 1000);
    }
    std::vector<mvtest::AvDecodedFrame> after = Decode(s, written);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i)
      for (int p = 0; p < 3; ++p) EXPECT_TRUE(before[i].plane[p] == after[i].plane[p]);
    // Written again with the same block, nothing is added: the SPS already says it, the HDR SEI is equal.
    auto again = Convert(c.fourcc, true, f->out, &block);
    EXPECT_EQ(again->out, f->out);
  }
}

TEST(ColourWrite, AvcIntraNoRoomAndNoSpsAreLeftAlone) {
  DFRAME_COLOUR block = Hdr10Block();
  const pstest::Stream& avci = pstest::Fixture("h264_avci100");
  std::vector<uint8_t> au = FirstAu(avci);
  // The block flags all three colour codes and this fixture has an SPS with a colour description,
  // yet the frame must come back unchanged for this FOURCC.
  EXPECT_EQ(Convert("ai12", true, au, &block)->out, au);
  // No room for the new SPS and SEI: byte for byte as the codec wrote it.
  const pstest::Stream& s = pstest::Fixture("h264_8bit");
  std::vector<uint8_t> first = FirstAu(s);
  // With room 0 the destination holds exactly the input size. Convert still expects a return of 0:
  // lack of space costs the colour, not the frame.
  EXPECT_EQ(Convert("avc1", true, first, &block, 0)->out, first);
  // A picture without an SPS is not touched.
  Packets aus = pstest::AccessUnits(s.data, false);
  ASSERT_GT(aus.size(), 1u);
  EXPECT_EQ(Convert("avc1", true, aus[1], &block)->out, aus[1]);
}

// setHevcAvcc: the codec family's box from the sets in the source record's configuration area, into the
// destination record, handed to the codec's SetPrivateData.
TEST(SetHevcAvcc, BuildsTheCodecFamilysBoxAndHandsItToTheCodec) {
  struct Case {
    const char* fourcc;
    const char* fixture;
    const char* box;
  } cases[] = {{"avc1", "h264_8bit", "avcC"}, {"avc1", "h264_avci100", "avcC"}, {"hvc1", "hevc_main10_hdr10", "hvcC"},
               {"hvc1", "hevc_hrd", "hvcC"}, {"dvh1", "hevc_main", "hvcC"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fourcc) + " " + c.fixture);
    const pstest::Stream& s = pstest::Fixture(c.fixture);
    std::vector<uint8_t> au = FirstAu(s);
    // The sets in start-code form as the source's configuration.
    std::vector<uint8_t> sets;
    for (const mvps::NalUnit& u : mvps::ScanAnnexB(au.data(), au.size())) {
      // HEVC keeps the type in bits 1 to 6 of the first byte, H.264 in the low five bits. So 0x40
      // gives 32, a VPS, and 0x67 gives 7, an SPS. Types 32 to 34 are HEVC's VPS, SPS and PPS; 7
      // and 8 are H.264's SPS and PPS.
      int t = s.hevc ? (au[u.offset] >> 1) & 0x3F : au[u.offset] & 0x1F;
      bool set = s.hevc ? (t >= 32 && t <= 34) : (t == 7 || t == 8);
      if (!set) continue;
      sets.insert(sets.end(), {0, 0, 0, 1});
      sets.insert(sets.end(), au.begin() + u.offset, au.begin() + u.offset + u.length);
    }
    std::unique_ptr<QLXVIDEO> source(new QLXVIDEO()), destination(new QLXVIDEO()), again(new QLXVIDEO());
    std::memset(source.get(), 0, sizeof(QLXVIDEO));
    std::memset(destination.get(), 0, sizeof(QLXVIDEO));
    ASSERT_LE(sets.size(), sizeof source->config);
    std::memcpy(source->config, sets.data(), sets.size());
    source->header_size = uint32_t(40 + sets.size());
    // A preset value shows what the call replaces: the top byte must go from 0x0D to 0x02 while
    // the low bits, here 4, survive.
    destination->flags = 0x0D000004u;
    MvCodec* codec = kqcodecOpen(1, Fcc(c.fourcc), 0, kPassThroughSelector);
    ASSERT_NE(codec, nullptr);
    ASSERT_EQ(setHevcAvcc(codec, source.get(), destination.get()), 0u);
    const uint8_t* box = destination->config;
    // The box starts with its size as a big-endian number, which counts its own 8-byte head,
    // followed by the four-character type.
    uint32_t boxSize = (uint32_t(box[0]) << 24) | (uint32_t(box[1]) << 16) | (uint32_t(box[2]) << 8) | box[3];
    EXPECT_EQ(std::memcmp(box + 4, c.box, 4), 0);
    EXPECT_EQ(destination->header_size, boxSize + 40);
    EXPECT_EQ(destination->flags, 0x02000004u);
    // The codec received the destination record.
    uint32_t size = sizeof(QLXVIDEO);
    ASSERT_EQ(codecGetPrivateData(codec, again.get(), &size), 0u);
    EXPECT_EQ(size, sizeof(QLXVIDEO));
    EXPECT_EQ(std::memcmp(again.get(), destination.get(), sizeof(QLXVIDEO)), 0);
    // The record works as libavcodec's extradata for the length-prefixed stream.
    mvtest::AvDecodeOptions options;
    // libavcodec takes the configuration record alone, so the 8 bytes of size and type are
    // skipped.
    options.extradata.assign(box + 8, box + boxSize);
    Packets prefixed;
    for (const auto& unit : pstest::AccessUnits(s.data, s.hevc))
      prefixed.push_back(mvps::AnnexBToLengthPrefixed(unit.data(), unit.size()));
    mvtest::AvDecodeResult r = mvtest::DecodeWithLibavcodec(s.hevc ? "hevc" : "h264", prefixed, options);
    EXPECT_TRUE(r.clean()) << r.error;
    EXPECT_EQ(r.frames.size(), Decode(s, pstest::AccessUnits(s.data, s.hevc)).size());
    // The same from the box as a source.
    std::unique_ptr<QLXVIDEO> fromBox(new QLXVIDEO());
    std::memset(fromBox.get(), 0, sizeof(QLXVIDEO));
    // The output of the first call is now the input, a box instead of bare sets. Only boxSize
    // bytes are compared, the part the box fills.
    ASSERT_EQ(setHevcAvcc(codec, destination.get(), fromBox.get()), 0u);
    EXPECT_EQ(std::memcmp(fromBox->config, destination->config, boxSize), 0);
    kqcodecClose(codec);
  }
  // A codec of another family, a source without sets, or a missing record: all-ones.
  MvCodec* prores = kqcodecOpen(1, Fcc("apch"), 0, kPassThroughSelector);
  ASSERT_NE(prores, nullptr);
  // Zeroed records hold no parameter sets, which is what makes the call with the avc1 codec below
  // refuse them although its family is right.
  std::unique_ptr<QLXVIDEO> a(new QLXVIDEO()), b(new QLXVIDEO());
  std::memset(a.get(), 0, sizeof(QLXVIDEO));
  std::memset(b.get(), 0, sizeof(QLXVIDEO));
  EXPECT_EQ(setHevcAvcc(prores, a.get(), b.get()), 0xFFFFFFFFu);
  kqcodecClose(prores);
  MvCodec* avc = kqcodecOpen(1, Fcc("avc1"), 0, kPassThroughSelector);
  EXPECT_EQ(setHevcAvcc(avc, a.get(), b.get()), 0xFFFFFFFFu);
  EXPECT_EQ(setHevcAvcc(avc, nullptr, b.get()), 0xFFFFFFFFu);
  EXPECT_EQ(codecsetHevcAvcc(nullptr, a.get(), b.get()), 0xFFFFFFFFu);
  kqcodecClose(avc);
}

}  // namespace
