// The H.264 and HEVC parameter-set readers and writers against FFmpeg: what they read is what ffprobe and
// trace_headers report; read then write gives every set back bit for bit; changed sets written back
// decode in FFmpeg to the same pictures and show the changes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/paramsets/h264_sets.h"
#include "platform/paramsets/hevc_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "tests/paramsets/fixtures.h"
#include "tests/support/avcodec_decode.h"

using namespace mvps;

namespace {

// The copy starts at the NAL header byte and leaves the start code out. Nothing is unescaped, so
// it holds the bytes just as they lie in the stream, which the read-then-write tests compare
// against.
std::vector<uint8_t> Unit(const std::vector<uint8_t>& data, const NalUnit& u) {
  return std::vector<uint8_t>(data.begin() + u.offset, data.begin() + u.offset + u.length);
}

// Type numbers belong to a codec: 7 and 8 are the SPS and PPS in H.264, while 32, 33 and 34 are
// the VPS, SPS and PPS in HEVC. The unit must hold at least one byte, since its header is read
// here.
int TypeOf(const pstest::Stream& s, const NalUnit& u) {
  return s.hevc ? HevcNalType(s.data[u.offset]) : H264NalType(s.data[u.offset]);
}

// Gives the first match in stream order, so later repeats of a set are not looked at. A stream
// without that type gives an empty vector.
std::vector<uint8_t> FirstUnit(const pstest::Stream& s, int type) {
  for (const NalUnit& u : ScanAnnexB(s.data.data(), s.data.size()))
    if (u.length > 1 && TypeOf(s, u) == type) return Unit(s.data, u);
  return {};
}

// The stream with every unit of `type` replaced by `with`.
std::vector<uint8_t> Replace(const pstest::Stream& s, int type, const std::vector<uint8_t>& with) {
  std::vector<uint8_t> out;
  for (const NalUnit& u : ScanAnnexB(s.data.data(), s.data.size())) {
    // Each unit gets a four-byte start code whatever it had before, so the result can differ in
    // length from the source even where the units are copied unchanged.
    out.insert(out.end(), {0, 0, 0, 1});
    // Repeats of the set are replaced too. If one were left, the decoder would go back to the old
    // values partway through the stream.
    if (u.length > 1 && TypeOf(s, u) == type) out.insert(out.end(), with.begin(), with.end());
    else out.insert(out.end(), s.data.begin() + u.offset, s.data.begin() + u.offset + u.length);
  }
  return out;
}

// A code outside the table gives "?", which is no ffprobe name, so the comparison fails instead of
// passing unnoticed. A fixture with another code needs an entry here first.
const char* PrimariesName(int c) {
  static const std::map<int, const char*> m = {{1, "bt709"}, {9, "bt2020"}, {5, "bt470bg"}, {6, "smpte170m"}};
  auto it = m.find(c);
  return it == m.end() ? "?" : it->second;
}
const char* TransferName(int c) {
  static const std::map<int, const char*> m = {{1, "bt709"}, {16, "smpte2084"}, {18, "arib-std-b67"}, {14, "bt2020-10"}};
  auto it = m.find(c);
  return it == m.end() ? "?" : it->second;
}
const char* MatrixName(int c) {
  static const std::map<int, const char*> m = {{1, "bt709"}, {9, "bt2020nc"}, {6, "smpte170m"}, {5, "bt470bg"}};
  auto it = m.find(c);
  return it == m.end() ? "?" : it->second;
}

// Builds FFmpeg's name from chroma_format_idc and the bit depth: 1 and 10 give "yuv420p10le", 2
// and 8 give "yuv422p". Eight-bit formats carry no depth or byte order suffix.
std::string PixFmt(uint32_t chroma, uint32_t depth) {
  std::string f = chroma == 0 ? "gray" : chroma == 1 ? "yuv420p" : chroma == 2 ? "yuv422p" : "yuv444p";
  if (depth > 8) f += std::to_string(depth) + "le";
  return f;
}

// The flags mirror the nesting in the VUI: the range comes with the video signal type, and the
// three codes come with the colour description inside it. Without a description the names are not
// compared. A key missing from the probe makes at() throw.
void ExpectColour(const std::map<std::string, std::string>& probe, bool signal, bool desc, bool full, int prim,
                  int trc, int mat) {
  if (signal) EXPECT_EQ(probe.at("color_range"), full ? "pc" : "tv");
  else EXPECT_EQ(probe.at("color_range"), "unknown");
  if (desc) {
    EXPECT_EQ(probe.at("color_primaries"), PrimariesName(prim));
    EXPECT_EQ(probe.at("color_transfer"), TransferName(trc));
    EXPECT_EQ(probe.at("color_space"), MatrixName(mat));
  }
}

TEST(H264Sets, ReadersReportWhatFfprobeReports) {
  for (const std::string& name : pstest::H264Fixtures()) {
    SCOPED_TRACE(name);
    const pstest::Stream& s = pstest::Fixture(name);
    // A failed ASSERT leaves the whole test body, so the fixtures after this one are then not
    // checked.
    ASSERT_FALSE(s.data.empty());
    std::vector<uint8_t> nal = FirstUnit(s, 7);
    H264Sps sps;
    ASSERT_TRUE(ReadH264Sps(nal.data(), nal.size(), &sps));
    auto probe = pstest::ProbeStream(s.path);
    EXPECT_EQ(std::to_string(sps.levelIdc), probe.at("level"));
    EXPECT_EQ(std::to_string(sps.Width()), probe.at("width"));
    EXPECT_EQ(std::to_string(sps.Height()), probe.at("height"));
    EXPECT_EQ(PixFmt(sps.chromaFormatIdc, sps.BitDepthLuma()), probe.at("pix_fmt"));
    // PixFmt was given the luma depth alone, so a wrong chroma depth would get past the line
    // above. This comparison catches it.
    EXPECT_EQ(sps.BitDepthLuma(), sps.BitDepthChroma());
    // Any profile_idc other than 100 and 110 is taken as High 4:2:2, so a fixture of a further
    // profile needs its own case here.
    const char* profile = sps.profileIdc == 100 ? "High" : sps.profileIdc == 110 ? "High 10" : "High 4:2:2";
    std::string expected = profile;
    // Counting from the top bit of the SPS constraint byte, 0x10 is constraint_set3_flag, which
    // marks the intra profiles; 110 with it set gives "High 10 Intra".
    if (sps.constraintFlags & 0x10) expected += " Intra";
    EXPECT_EQ(expected, probe.at("profile"));
    const H264Vui& v = sps.vui;
    ExpectColour(probe, sps.vuiPresent && v.videoSignalTypePresent, sps.vuiPresent && v.colourDescriptionPresent,
                 v.videoFullRange, v.colourPrimaries, v.transferCharacteristics, v.matrixCoefficients);
    EXPECT_EQ(sps.FieldCoding(), probe.at("field_order") != "progressive") << probe.at("field_order");
    std::vector<uint8_t> ppsNal = FirstUnit(s, 8);
    H264Pps pps;
    // The SPS has to be read first: the number of 8x8 scaling lists a PPS can carry depends on
    // chroma_format_idc, being 2 normally and 6 for 4:4:4.
    ASSERT_TRUE(ReadH264Pps(ppsNal.data(), ppsNal.size(), &pps, sps.chromaFormatIdc));
    std::string trace = pstest::TraceHeaders(s.path);
    EXPECT_EQ(pps.transform8x8Mode, pstest::TraceValue(trace, "transform_8x8_mode_flag") == 1);
    EXPECT_EQ(pps.entropyCodingMode, pstest::TraceValue(trace, "entropy_coding_mode_flag") == 1);
    if (name == "h264_422i_hdr") {
      EXPECT_TRUE(v.nalHrdPresent);
      EXPECT_EQ(v.nalHrd.cpbSizeValueMinus1[0], uint32_t(pstest::TraceValue(trace, "cpb_size_value_minus1")));
      // Cross-multiplying compares the ratio and not its terms, so 4:3 and an unreduced 16:12 both
      // satisfy it.
      EXPECT_EQ(v.sarWidth * 3, v.sarHeight * 4);
      EXPECT_EQ(probe.at("sample_aspect_ratio"), "4:3");
    }
    if (name == "h264_avci100") {
      EXPECT_TRUE(sps.scalingMatrixPresent);
    }
  }
}

TEST(H264Sets, ReadThenWriteGivesEverySetBackBitForBit) {
  for (const std::string& name : pstest::H264Fixtures()) {
    SCOPED_TRACE(name);
    const pstest::Stream& s = pstest::Fixture(name);
    int checked = 0;
    // A PPS is parsed with the chroma format of the latest SPS before it; 4:2:0 stands in until
    // one has been seen.
    uint32_t chroma = 1;
    for (const NalUnit& u : ScanAnnexB(s.data.data(), s.data.size())) {
      std::vector<uint8_t> nal = Unit(s.data, u);
      if (TypeOf(s, u) == 7) {
        H264Sps sps;
        ASSERT_TRUE(ReadH264Sps(nal.data(), nal.size(), &sps));
        chroma = sps.chromaFormatIdc;
        // The whole unit is compared, so the writer must also reproduce the header byte, the
        // emulation prevention bytes and the trailing bits.
        EXPECT_EQ(WriteH264Sps(sps), nal);
        ++checked;
      } else if (TypeOf(s, u) == 8) {
        H264Pps pps;
        ASSERT_TRUE(ReadH264Pps(nal.data(), nal.size(), &pps, chroma));
        EXPECT_EQ(WriteH264Pps(pps, chroma), nal);
        ++checked;
      }
    }
    // Expects at least an SPS and a PPS. Without the count, a stream in which the scan found no
    // sets would pass with nothing compared.
    EXPECT_GE(checked, 2);
  }
}

TEST(HevcSets, ReadersReportWhatFfprobeReports) {
  for (const std::string& name : pstest::HevcFixtures()) {
    SCOPED_TRACE(name);
    const pstest::Stream& s = pstest::Fixture(name);
    ASSERT_FALSE(s.data.empty());
    std::vector<uint8_t> vpsNal = FirstUnit(s, 32), spsNal = FirstUnit(s, 33), ppsNal = FirstUnit(s, 34);
    HevcVps vps;
    HevcSps sps;
    HevcPps pps;
    ASSERT_TRUE(ReadHevcVps(vpsNal.data(), vpsNal.size(), &vps));
    ASSERT_TRUE(ReadHevcSps(spsNal.data(), spsNal.size(), &sps));
    ASSERT_TRUE(ReadHevcPps(ppsNal.data(), ppsNal.size(), &pps));
    auto probe = pstest::ProbeStream(s.path);
    // general_level_idc is thirty times the level, so level 4.1 is 123. ffprobe prints that raw
    // number, and no scaling is needed.
    EXPECT_EQ(std::to_string(sps.ptl.levelIdc), probe.at("level"));
    EXPECT_EQ(std::to_string(sps.Width()), probe.at("width"));
    EXPECT_EQ(std::to_string(sps.Height()), probe.at("height"));
    EXPECT_EQ(PixFmt(sps.chromaFormatIdc, sps.BitDepthLuma()), probe.at("pix_fmt"));
    const char* profile = sps.ptl.general.profileIdc == 1 ? "Main" : sps.ptl.general.profileIdc == 2 ? "Main 10" : "Rext";
    EXPECT_EQ(profile, probe.at("profile"));
    // The VPS and the SPS each carry their own profile_tier_level, read by separate readers, and
    // the two must agree.
    EXPECT_EQ(vps.ptl.general.profileIdc, sps.ptl.general.profileIdc);
    const HevcVui& v = sps.vui;
    ExpectColour(probe, sps.vuiPresent && v.videoSignalTypePresent, sps.vuiPresent && v.colourDescriptionPresent,
                 v.videoFullRange, v.colourPrimaries, v.transferCharacteristics, v.matrixCoefficients);
    std::string trace = pstest::TraceHeaders(s.path);
    EXPECT_EQ(sps.FieldCoding() ? 1 : 0, pstest::TraceValue(trace, "field_seq_flag"));
    EXPECT_EQ(sps.ptl.general.Interlaced() ? 1 : 0, pstest::TraceValue(trace, "general_interlaced_source_flag"));
    EXPECT_EQ(sps.ptl.general.Progressive() ? 1 : 0, pstest::TraceValue(trace, "general_progressive_source_flag"));
    EXPECT_EQ(pps.tilesEnabled ? 1 : 0, pstest::TraceValue(trace, "tiles_enabled_flag"));
    EXPECT_EQ(sps.scalingListEnabled ? 1 : 0, pstest::TraceValue(trace, "scaling_list_enabled_flag"));
    if (name == "hevc_fields") {
      EXPECT_TRUE(sps.FieldCoding());
    }
    if (name == "hevc_hrd") {
      EXPECT_TRUE(v.hrdPresent);
      EXPECT_EQ(probe.at("sample_aspect_ratio"), "16:11");
    }
    if (name == "hevc_scaling") {
      EXPECT_TRUE(sps.scalingListEnabled);
    }
  }
}

TEST(HevcSets, ReadThenWriteGivesEverySetBackBitForBit) {
  for (const std::string& name : pstest::HevcFixtures()) {
    SCOPED_TRACE(name);
    const pstest::Stream& s = pstest::Fixture(name);
    int checked = 0;
    for (const NalUnit& u : ScanAnnexB(s.data.data(), s.data.size())) {
      std::vector<uint8_t> nal = Unit(s.data, u);
      int t = TypeOf(s, u);
      if (t == 32) {
        HevcVps vps;
        ASSERT_TRUE(ReadHevcVps(nal.data(), nal.size(), &vps));
        EXPECT_EQ(WriteHevcVps(vps), nal);
        ++checked;
      } else if (t == 33) {
        HevcSps sps;
        ASSERT_TRUE(ReadHevcSps(nal.data(), nal.size(), &sps));
        EXPECT_EQ(WriteHevcSps(sps), nal);
        ++checked;
      } else if (t == 34) {
        HevcPps pps;
        ASSERT_TRUE(ReadHevcPps(nal.data(), nal.size(), &pps));
        EXPECT_EQ(WriteHevcPps(pps), nal);
        ++checked;
      }
    }
    // One each of VPS, SPS and PPS is the least a fixture should give.
    EXPECT_GE(checked, 3);
  }
}

TEST(H264Sets, ChangedColourAndAspectDecodeTheSameAndShow) {
  for (std::string name : {"h264_8bit", "h264_422i_hdr"}) {
    SCOPED_TRACE(name);
    const pstest::Stream& s = pstest::Fixture(name);
    std::vector<uint8_t> nal = FirstUnit(s, 7);
    H264Sps sps;
    ASSERT_TRUE(ReadH264Sps(nal.data(), nal.size(), &sps));
    // The presence flags matter as much as the values: each opens an optional group in the
    // bitstream, and a value in a closed group has no place in the written set.
    sps.vuiPresent = true;
    sps.vui.videoSignalTypePresent = sps.vui.colourDescriptionPresent = true;
    sps.vui.colourPrimaries = 6;
    sps.vui.transferCharacteristics = 18;
    sps.vui.matrixCoefficients = 6;
    sps.vui.videoFullRange = true;
    sps.vui.aspectRatioInfoPresent = true;
    // 255 is Extended_SAR, the one aspect_ratio_idc with which sar_width and sar_height are coded.
    sps.vui.aspectRatioIdc = 255;
    sps.vui.sarWidth = 16;
    sps.vui.sarHeight = 11;
    std::vector<uint8_t> changed = WriteH264Sps(sps);
    ASSERT_FALSE(changed.empty());
    std::vector<uint8_t> stream = Replace(s, 7, changed);
    std::string path = pstest::ScratchFile(name + "_recoloured.264");
    ASSERT_TRUE(pstest::WriteBytes(path, stream));
    // Colour and aspect describe how to show the pictures and play no part in decoding them, so
    // any difference means the rewrite damaged something else in the SPS.
    pstest::ExpectSamePictures(pstest::Decode("h264", pstest::AccessUnits(s.data, false)),
                               pstest::Decode("h264", pstest::AccessUnits(stream, false)));
    auto probe = pstest::ProbeStream(path);
    ExpectColour(probe, true, true, true, 6, 18, 6);
    EXPECT_EQ(probe.at("sample_aspect_ratio"), "16:11");
    std::string trace = pstest::TraceHeaders(path);
    EXPECT_EQ(pstest::TraceValue(trace, "sar_width"), 16);
    EXPECT_EQ(pstest::TraceValue(trace, "transfer_characteristics"), 18);
  }
}

TEST(HevcSets, ChangedColourAspectAndFieldMarkingDecodeTheSameAndShow) {
  for (std::string name : {"hevc_main", "hevc_hrd", "hevc_main10_hdr10"}) {
    SCOPED_TRACE(name);
    const pstest::Stream& s = pstest::Fixture(name);
    std::vector<uint8_t> vpsNal = FirstUnit(s, 32), spsNal = FirstUnit(s, 33);
    HevcVps vps;
    HevcSps sps;
    ASSERT_TRUE(ReadHevcVps(vpsNal.data(), vpsNal.size(), &vps));
    ASSERT_TRUE(ReadHevcSps(spsNal.data(), spsNal.size(), &sps));
    sps.vuiPresent = true;
    sps.vui.videoSignalTypePresent = sps.vui.colourDescriptionPresent = true;
    sps.vui.colourPrimaries = 6;
    sps.vui.transferCharacteristics = 18;
    sps.vui.matrixCoefficients = 6;
    sps.vui.aspectRatioInfoPresent = true;
    sps.vui.aspectRatioIdc = 255;
    sps.vui.sarWidth = 40;
    sps.vui.sarHeight = 33;
    // Both sets are passed because the general source flags sit in the profile_tier_level of each,
    // while field_seq_flag is in the VUI of the SPS alone.
    MarkHevcFieldCoded(&vps, &sps);
    std::vector<uint8_t> newVps = WriteHevcVps(vps), newSps = WriteHevcSps(sps);
    ASSERT_FALSE(newVps.empty());
    ASSERT_FALSE(newSps.empty());
    // Copying the stream keeps its hevc flag, which TypeOf needs in the second Replace. The copied
    // path still names the original file, so the probes below use the scratch path.
    pstest::Stream changed = s;
    changed.data = Replace(s, 32, newVps);
    // Works on the result of the first replacement; starting again from s would lose the new VPS.
    changed.data = Replace(changed, 33, newSps);
    std::string path = pstest::ScratchFile(name + "_changed.265");
    ASSERT_TRUE(pstest::WriteBytes(path, changed.data));
    pstest::ExpectSamePictures(pstest::Decode("hevc", pstest::AccessUnits(s.data, true)),
                               pstest::Decode("hevc", pstest::AccessUnits(changed.data, true)));
    auto probe = pstest::ProbeStream(path);
    // The range flag was not changed above, so the limited range expected here is the fixtures'
    // own.
    ExpectColour(probe, true, true, false, 6, 18, 6);
    EXPECT_EQ(probe.at("sample_aspect_ratio"), "40:33");
    std::string trace = pstest::TraceHeaders(path);
    EXPECT_EQ(pstest::TraceValue(trace, "field_seq_flag"), 1);
    EXPECT_EQ(pstest::TraceValue(trace, "frame_field_info_present_flag"), 1);
    EXPECT_EQ(pstest::TraceValue(trace, "general_interlaced_source_flag"), 1);
    EXPECT_EQ(pstest::TraceValue(trace, "general_progressive_source_flag"), 0);
    EXPECT_EQ(pstest::TraceValue(trace, "general_frame_only_constraint_flag"), 0);
    // The rewritten sets read back as written.
    HevcSps again;
    ASSERT_TRUE(ReadHevcSps(newSps.data(), newSps.size(), &again));
    EXPECT_EQ(WriteHevcSps(again), newSps);
  }
}

TEST(ParameterSets, LimitsAndTruncationAreRefused) {
  const pstest::Stream& h = pstest::Fixture("h264_422i_hdr");
  std::vector<uint8_t> sps = FirstUnit(h, 7);
  // Also guards the loop bound: size() is unsigned, and an empty vector minus one would wrap to a
  // huge count.
  ASSERT_GT(sps.size(), 8u);
  H264Sps parsed;
  // A set of 20 bytes is tried at lengths 1 to 18. Losing just the last byte is not tried, as it
  // may hold no more than trailing bits.
  for (size_t n = 1; n < sps.size() - 1; ++n) EXPECT_FALSE(ReadH264Sps(sps.data(), n, &parsed)) << n;
  const pstest::Stream& v = pstest::Fixture("hevc_hrd");
  std::vector<uint8_t> hsps = FirstUnit(v, 33);
  ASSERT_GT(hsps.size(), 8u);
  HevcSps hparsed;
  for (size_t n = 1; n < hsps.size() - 2; ++n) EXPECT_FALSE(ReadHevcSps(hsps.data(), n, &hparsed)) << n;
  // sps_max_sub_layers_minus1 = 7 is beyond the standard's 6.
  std::vector<uint8_t> bad = hsps;
  // After the two header bytes come four bits of VPS id, three of sub-layer count and one nesting
  // flag. 0xF1 keeps the id and the flag, so 0x01 becomes 0x0F.
  bad[2] = uint8_t((bad[2] & 0xF1) | (7 << 1));
  EXPECT_FALSE(ReadHevcSps(bad.data(), bad.size(), &hparsed));
  // cpb_cnt_minus1 beyond 31 in an H.264 HRD.
  H264Sps big;
  ASSERT_TRUE(ReadH264Sps(sps.data(), sps.size(), &big));
  // The set was just read from a good unit, so the count alone causes the refusal, which the
  // writer reports as an empty vector.
  big.vui.nalHrd.cpbCountMinus1 = 40;
  EXPECT_TRUE(WriteH264Sps(big).empty());
}

}  // namespace
