// Decoder configuration records and start-code conversions against FFmpeg: the avcC and hvcC records work
// as libavcodec extradata and equal libavformat's mp4 muxer output for the same sets; dvvC equals
// libavformat's; the captured-stream state keeps its edge cases; start codes and lengths convert both
// ways in place and decode to the same pictures.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavcodec/avcodec.h>
#include <libavutil/dovi_meta.h>
}

#include <cstring>
#include <string>
#include <vector>

#include "platform/paramsets/hevc_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/records.h"
#include "platform/paramsets/stream_sets.h"
#include "tests/paramsets/fixtures.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/test_support.h"

using namespace mvps;

namespace {

using Packets = std::vector<std::vector<uint8_t>>;
using pstest::Decode;
using pstest::ExpectSamePictures;

// Replaces start codes by lengths in each access unit, the form a decoder expects once it has been
// given an avcC or hvcC record as extradata.
Packets LengthPrefixed(const Packets& aus) {
  Packets out;
  for (const auto& au : aus) out.push_back(AnnexBToLengthPrefixed(au.data(), au.size()));
  return out;
}

// The record libavformat's mp4 muxer writes for the stream.
std::vector<uint8_t> MuxerBox(const pstest::Stream& s, const char* type) {
  // The mp4 is written beside the stream in the scratch folder. A failed mux gives an empty
  // vector, which callers must check before indexing; otherwise the result includes the 8-byte box
  // header, like that of Config.
  std::string mp4 = s.path + ".mp4";
  if (mvtest::RunFfmpeg("-i " + s.path + " -c:v copy -f mp4 " + mp4) != 0) return {};
  return pstest::FindBox(mvtest::ReadFile(mp4), type);
}

// Cuts the box out of the fixed-size config array by its own big-endian size field, header
// included. A size larger than the array gives an empty vector, so the copy cannot read past the
// record.
std::vector<uint8_t> Config(const QLXVIDEO& record) {
  uint32_t size = (uint32_t(record.config[0]) << 24) | (uint32_t(record.config[1]) << 16) |
                  (uint32_t(record.config[2]) << 8) | record.config[3];
  if (size > sizeof(record.config)) return {};
  return std::vector<uint8_t>(record.config, record.config + size);
}

TEST(Records, AvcConfigurationRecordsDecodeAndMatchTheMp4Muxer) {
  for (std::string name : {"h264_8bit", "h264_422i_hdr", "h264_avci100"}) {
    SCOPED_TRACE(name);
    const pstest::Stream& s = pstest::Fixture(name);
    Packets aus = pstest::AccessUnits(s.data, false);
    ASSERT_FALSE(aus.empty());
    StreamParameterSets state;
    // The first access unit begins with an access unit delimiter; the sets follow it.
    std::vector<NalUnit> units = ScanAnnexB(aus[0].data(), aus[0].size());
    // Type 9 is the access unit delimiter. When it comes first, the packet is cut at the second
    // unit's start code so that it begins with the parameter sets.
    size_t skip = H264NalType(aus[0][units[0].offset]) == 9 ? units[1].startCode : 0;
    std::vector<uint8_t> packet(aus[0].begin() + long(skip), aus[0].end());
    // A 1 in the third byte means a 3-byte start code. The extractor returns -1 for a packet
    // beginning that way, as the H.264 edge cases show, so a zero is put in front to make it four
    // bytes.
    if (packet[2] == 1) packet.insert(packet.begin(), 0);
    // Starting from 9 makes the later check for 0 meaningful: it passes only if the extractor
    // really wrote the value.
    uint32_t start = 9, headerEnd = 0;
    ASSERT_GT(ExtractH264ParameterSets(&state, packet.data(), uint32_t(packet.size()), &start, &headerEnd), 0);
    EXPECT_EQ(start, 0u);
    ASSERT_TRUE(state.captured);
    std::vector<mvtest::AvDecodedFrame> reference = Decode("h264", aus);
    // Both forms of the record must work as extradata, but only the one built with high set is
    // compared with the muxer's bytes further down.
    for (bool high : {false, true}) {
      QLXVIDEO record;
      std::memset(&record, 0, sizeof record);
      EXPECT_EQ(BuildAvcConfigRecord(state, &record, high), 0);
      std::vector<uint8_t> box = Config(record);
      ASSERT_GT(box.size(), 8u);
      // header_size counts 40 bytes on top of the box, so a 60-byte box would give 100.
      EXPECT_EQ(record.header_size, box.size() + 40);
      EXPECT_EQ(std::memcmp(box.data() + 4, "avcC", 4), 0);
      // Decoders take the record without its box header, so the 4-byte size and the 4-byte type
      // are dropped.
      std::vector<uint8_t> extradata(box.begin() + 8, box.end());
      ExpectSamePictures(reference, Decode("h264", LengthPrefixed(aus), extradata));
      // The atom reads back into its sets; a cut atom does not.
      H264Sps sps;
      H264Pps pps;
      EXPECT_TRUE(ReadAvccAtom(box.data(), box.size(), &sps, &pps));
      std::vector<uint8_t> captured(state.sps.data, state.sps.data + state.sps.length);
      while (captured.back() == 0) captured.pop_back();  // AVC-Intra padding
      // Parsing the set and writing it again must reproduce the captured bytes exactly, which
      // shows that no syntax element was lost on the way.
      EXPECT_EQ(WriteH264Sps(sps), captured);
      // Passing one byte less leaves the size field in the box pointing past the data, and the
      // reader has to refuse that.
      EXPECT_FALSE(ReadAvccAtom(box.data(), box.size() - 1, &sps, &pps));
      // libavformat's mp4 muxer writes the High-profile bytes: the record with them equals its record.
      // Only the zero padding of AVC-Intra sets is counted differently (libavformat gives the zero byte
      // of the next 4-byte start code to the set before it), so sets are compared without padding there.
      if (!high) continue;
      std::vector<uint8_t> muxed = MuxerBox(s, "avcC");
      ASSERT_FALSE(muxed.empty());
      if (name != "h264_avci100") {
        EXPECT_EQ(box, muxed);
        continue;
      }
      AvccSets a, b;
      ASSERT_TRUE(ReadAvcc(box.data() + 8, box.size() - 8, &a));
      ASSERT_TRUE(ReadAvcc(muxed.data() + 8, muxed.size() - 8, &b));
      // Takes its argument by value, so the sets in a and b keep their padding and only the
      // compared copies are shortened.
      auto trim = [](std::vector<uint8_t> v) {
        while (!v.empty() && v.back() == 0) v.pop_back();
        return v;
      };
      ASSERT_EQ(a.sps.size(), 1u);
      ASSERT_EQ(b.pps.size(), 1u);
      EXPECT_EQ(trim(a.sps[0]), trim(b.sps[0]));
      EXPECT_EQ(trim(a.pps[0]), trim(b.pps[0]));
      // Since the padding makes the set lengths differ, the rest of the record is compared in
      // pieces. These are its first six bytes, from the version up to the SPS count, which lie
      // before any length field.
      EXPECT_EQ(std::vector<uint8_t>(box.begin() + 8, box.begin() + 14), std::vector<uint8_t>(muxed.begin() + 8, muxed.begin() + 14));
      // The last four bytes are the High-profile extension: chroma format, the two bit depths and
      // the count of SPS extensions. Counting from the end avoids the differing set lengths.
      EXPECT_EQ(std::vector<uint8_t>(box.end() - 4, box.end()), std::vector<uint8_t>(muxed.end() - 4, muxed.end()));
    }
  }
}

TEST(Records, HevcConfigurationRecordDecodesAndMatchesTheMp4Muxer) {
  for (const std::string& name : pstest::HevcFixtures()) {
    SCOPED_TRACE(name);
    const pstest::Stream& s = pstest::Fixture(name);
    Packets aus = pstest::AccessUnits(s.data, true);
    ASSERT_FALSE(aus.empty());
    StreamParameterSets state;
    uint32_t headerEnd = 0;
    // Unlike the H.264 test, the access unit goes in uncut, because the HEVC extractor accepts a
    // leading delimiter. The start position is not wanted here, so null is passed for it.
    ASSERT_GT(ExtractHevcParameterSets(&state, aus[0].data(), uint32_t(aus[0].size()), nullptr, &headerEnd), 0);
    ASSERT_TRUE(state.captured);
    ASSERT_GT(state.vps.length, 0u);
    ASSERT_GT(state.sps.length, 0u);
    ASSERT_GT(state.pps.length, 0u);
    QLXVIDEO record;
    std::memset(&record, 0, sizeof record);
    // The flags are preset to show which bits the builder touches: the top byte goes from 0x0D to
    // 0x02, while 0x300 below it must survive.
    record.flags = 0x0D000000u | 0x300u;
    EXPECT_EQ(BuildHevcConfigRecord(state, &record), 0);
    EXPECT_EQ(record.flags, 0x02000300u);
    std::vector<uint8_t> box = Config(record);
    ASSERT_GT(box.size(), 8u);
    EXPECT_EQ(record.header_size, box.size() + 40);
    std::vector<uint8_t> extradata(box.begin() + 8, box.end());
    ExpectSamePictures(Decode("hevc", aus), Decode("hevc", LengthPrefixed(aus), extradata));
    std::vector<uint8_t> muxed = MuxerBox(s, "hvcC");
    // Checking the size first stops the test for a failed mux, which gives an empty vector.
    ASSERT_EQ(muxed.size(), box.size());
    EXPECT_EQ(box, muxed);
  }
}

// libavformat's mp4 muxer writing a Dolby Vision configuration for an HEVC stream.
std::vector<uint8_t> MuxerDovi(const std::vector<uint8_t>& hvcc, const std::vector<uint8_t>& sample, const DoviConfig& c,
                               const char* type) {
  // Two of the tested configurations have profile 8 and so share a path. That works because the
  // box is read back before the next call rewrites the file.
  std::string path = pstest::ScratchFile(std::string("dovi_") + type + std::to_string(c.profile) + ".mp4");
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, "mp4", path.c_str()) < 0) return {};
  AVStream* st = avformat_new_stream(oc, nullptr);
  st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  st->codecpar->codec_id = AV_CODEC_ID_HEVC;
  st->codecpar->width = 320;
  st->codecpar->height = 240;
  // The buffer comes from libavutil's allocator because the format context frees it along with the
  // stream. The zeroed padding is required by libavcodec, whose readers may run past the end, and
  // is left out of extradata_size.
  st->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(hvcc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(st->codecpar->extradata, hvcc.data(), hvcc.size());
  st->codecpar->extradata_size = int(hvcc.size());
  st->time_base = AVRational{1, 25};
  size_t size = 0;
  AVDOVIDecoderConfigurationRecord* dovi = av_dovi_alloc(&size);
  dovi->dv_version_major = c.versionMajor;
  dovi->dv_version_minor = c.versionMinor;
  dovi->dv_profile = c.profile;
  dovi->dv_level = c.level;
  dovi->rpu_present_flag = c.rpuPresent;
  dovi->el_present_flag = c.elPresent;
  dovi->bl_present_flag = c.blPresent;
  dovi->dv_bl_signal_compatibility_id = c.blSignalCompatibilityId;
  // On success the stream takes over the dovi allocation, so it is not freed here.
  av_stream_add_side_data(st, AV_PKT_DATA_DOVI_CONF, reinterpret_cast<uint8_t*>(dovi), size);
  // The mp4 muxer writes the Dolby Vision box only when unofficial extensions are allowed, and
  // this has to be set before the header is written.
  oc->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  std::vector<uint8_t> box;
  if (avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0) {
    AVPacket* pkt = av_packet_alloc();
    av_new_packet(pkt, int(sample.size()));
    std::memcpy(pkt->data, sample.data(), sample.size());
    pkt->pts = pkt->dts = 0;
    pkt->duration = 1;
    pkt->flags = AV_PKT_FLAG_KEY;
    av_write_frame(oc, pkt);
    av_packet_free(&pkt);
    // The sample descriptions, and with them the wanted box, go out with the trailer in an
    // ordinary mp4. The file therefore has to be finished and closed, which flushes it, before it
    // is searched.
    av_write_trailer(oc);
    avio_closep(&oc->pb);
    box = pstest::FindBox(mvtest::ReadFile(path), type);
  }
  avformat_free_context(oc);
  return box;
}

TEST(Records, DolbyVisionRecordEqualsLibavformats) {
  const pstest::Stream& s = pstest::Fixture("hevc_main10_hdr10");
  Packets aus = pstest::AccessUnits(s.data, true);
  StreamParameterSets state;
  ASSERT_GT(ExtractHevcParameterSets(&state, aus[0].data(), uint32_t(aus[0].size()), nullptr, nullptr), 0);
  QLXVIDEO record;
  std::memset(&record, 0, sizeof record);
  BuildHevcConfigRecord(state, &record);
  std::vector<uint8_t> box = Config(record);
  std::vector<uint8_t> hvcc(box.begin() + 8, box.end());
  // The muxer gets length-prefixed data to match the hvcC extradata, which announces that form.
  std::vector<uint8_t> sample = AnnexBToLengthPrefixed(aus[0].data(), aus[0].size());
  // The configurations the encoder publishes: profile 8 with compatibility 1 and 4, profile 5 with 0.
  const DoviConfig configs[] = {{1, 0, 8, 4, true, false, true, 1}, {1, 0, 8, 9, true, false, true, 4},
                                {1, 0, 5, 6, true, false, true, 0}};
  for (const DoviConfig& c : configs) {
    SCOPED_TRACE(int(c.profile));
    uint8_t payload[24];
    // The payload is 24 bytes, and the 8-byte box header brings it to the 32 bytes compared below.
    ASSERT_EQ(WriteDoviConfig(c, payload, sizeof payload), 24u);
    uint8_t ours[32];
    uint32_t type = DoviBoxType(c);
    ASSERT_EQ(WriteBox(type, payload, 24, ours, sizeof ours), 32u);
    // The box name depends on the profile: profile 8 goes into dvvC and profile 5 into dvcC.
    // Asking the muxer's file for this name also checks the type that DoviBoxType chose, since the
    // header is part of the comparison.
    const char* name = c.profile > 7 ? "dvvC" : "dvcC";
    std::vector<uint8_t> muxed = MuxerDovi(hvcc, sample, c, name);
    ASSERT_EQ(muxed.size(), 32u);
    EXPECT_EQ(std::vector<uint8_t>(ours, ours + 32), muxed);
  }
  // One byte less than the payload needs: the writer must return 0 instead of a partial record.
  uint8_t small[23];
  EXPECT_EQ(WriteDoviConfig(configs[0], small, sizeof small), 0u);
}

// The fields the encoders publish, from x265's field-coded sets marked as such: the record reads back with
// them and works as extradata.
TEST(Records, EncoderHvccFieldsAndDolbyVisionProfiles) {
  const pstest::Stream& s = pstest::Fixture("hevc_fields");
  Packets aus = pstest::AccessUnits(s.data, true);
  StreamParameterSets state;
  ASSERT_GT(ExtractHevcParameterSets(&state, aus[0].data(), uint32_t(aus[0].size()), nullptr, nullptr), 0);
  HevcVps vps;
  HevcSps sps;
  ASSERT_TRUE(ReadHevcVps(state.vps.data, state.vps.length, &vps));
  ASSERT_TRUE(ReadHevcSps(state.sps.data, state.sps.length, &sps));
  // Marking changes the parsed structures, so it has to come before both the writing of the sets
  // and the building of the parameters; otherwise the record and the sets inside it would
  // disagree.
  MarkHevcFieldCoded(&vps, &sps);
  std::vector<uint8_t> v = WriteHevcVps(vps), p = WriteHevcSps(sps);
  HvccParams params = HvccForEncoder(vps, sps);
  uint8_t record[2048];
  // Only the VPS and SPS were rewritten; the PPS is passed on as it was captured.
  size_t n = WriteHvcc(params, v.data(), v.size(), p.data(), p.size(), state.pps.data, state.pps.length, record,
                       sizeof record);
  // The fixed part of an hvcC record is 23 bytes, so anything longer also carries parameter set
  // arrays. The byte positions checked below all lie in that fixed part.
  ASSERT_GT(n, 23u);
  // The low five bits hold the profile; the three above them belong to the profile space and tier.
  EXPECT_EQ(record[1] & 0x1F, sps.ptl.general.profileIdc);
  EXPECT_EQ(record[6] >> 4, 0x4);  // progressive 0, interlaced 1, non-packed 0, frame-only 0
  EXPECT_EQ(record[12], vps.ptl.levelIdc);
  EXPECT_EQ(((record[13] & 0x0F) << 8) | record[14], 0);  // minimum spatial segmentation 0
  EXPECT_EQ(record[19] | record[20], 0);                   // average frame rate 0
  EXPECT_EQ(record[21] >> 6, 1);                            // constant frame rate 1
  // The low two bits hold the length size minus one, so 3 announces the 4-byte lengths used in the
  // packets below.
  EXPECT_EQ(record[21] & 3, 3);
  HvccSets sets;
  ASSERT_TRUE(ReadHvcc(record, n, &sets));
  EXPECT_EQ(sets.sps.at(0), p);
  Packets prefixed;
  for (const auto& au : aus) prefixed.push_back(AnnexBToLengthPrefixed(au.data(), au.size()));
  // Only the number of frames is compared, since the question here is whether the decoder accepts
  // the changed sets as extradata.
  EXPECT_EQ(Decode("hevc", prefixed, std::vector<uint8_t>(record, record + n)).size(), Decode("hevc", aus).size());
  // Dolby Vision profiles and levels.
  DoviConfig c;
  ASSERT_TRUE(DoviConfigForProfile(BoxType("dv01"), DoviLevel(1920, 25), &c));
  EXPECT_EQ(c.profile, 8);
  EXPECT_EQ(c.blSignalCompatibilityId, 4);
  EXPECT_EQ(c.level, 3);
  ASSERT_TRUE(DoviConfigForProfile(BoxType("dv04"), DoviLevel(3840, 50), &c));
  EXPECT_EQ(c.profile, 5);
  EXPECT_EQ(c.level, 8);
  EXPECT_FALSE(DoviConfigForProfile(BoxType("hvc1"), 1, &c));
  // The rows probe both sides of the frame rate steps: width 1280 moves from level 1 to 2 between
  // 29 and 30, and 3840 from 8 at 48 to 9 at 60. Width matters as well, as 1920 at 120 gives 7 but
  // 3840 at 120 gives 10.
  const struct {
    uint32_t width, fps;
    uint8_t level;
  } levels[] = {{1280, 29, 1}, {1280, 30, 2}, {1920, 59, 4}, {2048, 119, 5}, {1920, 120, 7}, {3840, 29, 6},
                {4096, 47, 7}, {3840, 48, 8}, {3840, 60, 9}, {3840, 120, 10}, {7680, 59, 11}, {7680, 60, 12},
                {8192, 120, 13}};
  for (const auto& l : levels) EXPECT_EQ(DoviLevel(l.width, l.fps), l.level) << l.width << "@" << l.fps;
}

std::vector<uint8_t> Bytes(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(StreamSets, H264EdgeCases) {
  const std::vector<uint8_t> sc4 = {0, 0, 0, 1}, sc3 = {0, 0, 1};
  const std::vector<uint8_t> sps = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9}, pps = {0x68, 0xEB, 0xE3, 0xCB};
  const std::vector<uint8_t> sei = {0x06, 0x05, 0x02, 0x11, 0x22, 0x80}, slice = {0x65, 0x88, 0x84, 0x00, 0x33};
  // The result counts the bytes of the SPS and PPS with their start codes, here 4 + 6 + 4 + 4 =
  // 18. headerEnd also covers an SEI that is followed by a slice, adding 4 + 6 for 28; an SEI that
  // ends the packet is not counted, so both stay at 18. A bad beginning gives -1, and a missing
  // second start code gives 0.
  struct Case {
    const char* what;
    std::vector<uint8_t> packet;
    int32_t result;
    uint32_t headerEnd;
  } cases[] = {
      {"SPS, PPS, SEI, slice", Bytes({sc4, sps, sc4, pps, sc4, sei, sc4, slice}), 4 + 6 + 4 + 4, 4 + 6 + 4 + 4 + 4 + 6},
      {"SPS, PPS, slice", Bytes({sc4, sps, sc4, pps, sc4, slice}), 18, 18},
      {"3-byte start codes", Bytes({sc4, sps, sc3, pps, sc3, sei, sc3, slice}), 4 + 6 + 3 + 4, 4 + 6 + 3 + 4 + 3 + 6},
      {"SEI ends the packet", Bytes({sc4, sps, sc4, pps, sc4, sei}), 18, 18},
      {"PPS ends the packet", Bytes({sc4, sps, sc4, pps}), 18, 18},
      {"3-byte first start code", Bytes({sc3, sps, sc4, pps}), -1, 0},
      {"no second start code", Bytes({sc4, sps, pps}), 0, 0},
      {"too short", {0, 0, 0}, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StreamParameterSets state;
    uint32_t start = 99, end = 0;
    int32_t r = ExtractH264ParameterSets(&state, c.packet.data(), uint32_t(c.packet.size()), &start, &end);
    EXPECT_EQ(r, c.result);
    if (r > 0) {
      EXPECT_EQ(end, c.headerEnd);
      EXPECT_EQ(start, 0u);
      ASSERT_TRUE(state.captured);
      // The real start-code length is used: the sets keep their header bytes.
      EXPECT_EQ(std::vector<uint8_t>(state.sps.data, state.sps.data + state.sps.length), sps);
      EXPECT_EQ(std::vector<uint8_t>(state.pps.data, state.pps.data + state.pps.length), pps);
    } else {
      EXPECT_FALSE(state.captured);
    }
  }
  // A second header with other sets leaves the first in place; a reset captures anew.
  StreamParameterSets state;
  std::vector<uint8_t> first = Bytes({sc4, sps, sc4, pps, sc4, slice});
  std::vector<uint8_t> otherSps = {0x67, 0x4D, 0x00, 0x28, 0xE9};
  std::vector<uint8_t> second = Bytes({sc4, otherSps, sc4, pps, sc4, slice});
  ExtractH264ParameterSets(&state, first.data(), uint32_t(first.size()), nullptr, nullptr);
  ExtractH264ParameterSets(&state, second.data(), uint32_t(second.size()), nullptr, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(state.sps.data, state.sps.data + state.sps.length), sps);
  // Captured sets are kept until a reset, so without this call the second packet would again be
  // ignored.
  state.Reset();
  ExtractH264ParameterSets(&state, second.data(), uint32_t(second.size()), nullptr, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(state.sps.data, state.sps.data + state.sps.length), otherSps);
  // Without a PPS the avcC box ends with the count byte 0.
  StreamParameterSets noPps;
  std::memcpy(noPps.sps.data, sps.data(), sps.size());
  noPps.sps.length = uint32_t(sps.size());
  QLXVIDEO record;
  std::memset(&record, 0, sizeof record);
  BuildAvcConfigRecord(noPps, &record);
  std::vector<uint8_t> box = Config(record);
  // The parts are the box header 8, the fixed fields 6, the SPS length 2, the SPS itself 6 and the
  // PPS count 1, which makes 23.
  ASSERT_EQ(box.size(), 8u + 6 + 2 + sps.size() + 1);
  // Index 13 is the sixth byte of the record: three reserved one bits above an SPS count of 1.
  EXPECT_EQ(box[13], 0xE1);
  EXPECT_EQ(box.back(), 0);
  EXPECT_EQ(record.header_size, box.size() + 40);
}

TEST(StreamSets, HevcEdgeCases) {
  const std::vector<uint8_t> sc4 = {0, 0, 0, 1}, sc3 = {0, 0, 1};
  const std::vector<uint8_t> vps = {0x40, 0x01, 0x0C}, sps = {0x42, 0x01, 0x01}, pps = {0x44, 0x01, 0xC1};
  const std::vector<uint8_t> aud = {0x46, 0x01, 0x50}, sei = {0x4E, 0x01, 0x05, 0x80}, slice = {0x26, 0x01, 0xAF};
  // Three sets of 3 bytes with 4-byte start codes give 21. A leading delimiter adds 7 to both
  // numbers, while a prefix SEI adds its 8 bytes to headerEnd only, giving 29. Unlike H.264, sets
  // with no slice after them give 0, and so do sets that come after two other units.
  struct Case {
    const char* what;
    std::vector<uint8_t> packet;
    int32_t result;
    uint32_t headerEnd;
  } cases[] = {
      {"VPS, SPS, PPS, slice", Bytes({sc4, vps, sc4, sps, sc4, pps, sc4, slice}), 21, 21},
      {"AUD first", Bytes({sc4, aud, sc4, vps, sc4, sps, sc4, pps, sc4, slice}), 28, 28},
      {"prefix SEI", Bytes({sc4, vps, sc4, sps, sc4, pps, sc4, sei, sc4, slice}), 21, 29},
      {"3-byte start codes", Bytes({sc4, vps, sc3, sps, sc3, pps, sc3, slice}), 19, 19},
      {"3-byte first start code", Bytes({sc3, vps, sc4, sps, sc4, pps, sc4, slice}), -1, 0},
      {"no slice after the sets", Bytes({sc4, vps, sc4, sps, sc4, pps}), 0, 0},
      {"two other units first", Bytes({sc4, aud, sc4, slice, sc4, vps, sc4, sps, sc4, pps, sc4, slice}), 0, 0},
      {"no start code", {1, 2, 3, 4, 5}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StreamParameterSets state;
    uint32_t end = 0;
    int32_t r = ExtractHevcParameterSets(&state, c.packet.data(), uint32_t(c.packet.size()), nullptr, &end);
    EXPECT_EQ(r, c.result);
    if (r > 0) {
      EXPECT_EQ(end, c.headerEnd);
      EXPECT_EQ(std::vector<uint8_t>(state.vps.data, state.vps.data + state.vps.length), vps);
      EXPECT_EQ(std::vector<uint8_t>(state.sps.data, state.sps.data + state.sps.length), sps);
      EXPECT_EQ(std::vector<uint8_t>(state.pps.data, state.pps.data + state.pps.length), pps);
    } else {
      EXPECT_FALSE(state.captured);
    }
  }
}

TEST(StartCodes, ToLengthsAndBackDecodeTheSamePictures) {
  for (std::string name : {"h264_8bit", "h264_avci100", "hevc_main"}) {
    SCOPED_TRACE(name);
    const pstest::Stream& s = pstest::Fixture(name);
    Packets aus = pstest::AccessUnits(s.data, s.hevc);
    const char* decoder = s.hevc ? "hevc" : "h264";
    std::vector<uint8_t> extradata;
    StreamParameterSets state;
    QLXVIDEO record;
    std::memset(&record, 0, sizeof record);
    if (s.hevc) {
      ExtractHevcParameterSets(&state, aus[0].data(), uint32_t(aus[0].size()), nullptr, nullptr);
      BuildHevcConfigRecord(state, &record);
    } else {
      size_t at = 0;
      for (const NalUnit& u : ScanAnnexB(aus[0].data(), aus[0].size()))
        if (H264NalType(aus[0][u.offset]) == 7) {
          // Type 7 is the SPS. The cut is made at its start code, since the extractor needs the
          // packet to begin with one.
          at = u.startCode;
          break;
        }
      std::vector<uint8_t> packet(aus[0].begin() + long(at), aus[0].end());
      ExtractH264ParameterSets(&state, packet.data(), uint32_t(packet.size()), nullptr, nullptr);
      BuildAvcConfigRecord(state, &record);
    }
    std::vector<uint8_t> box = Config(record);
    extradata.assign(box.begin() + 8, box.end());
    Packets prefixed, back;
    int threeByteCodes = 0;
    for (const auto& coded : aus) {
      // Mixed start codes: every 4-byte start code that follows a unit's last byte becomes a 3-byte one
      // (the first stays, the zero padding of AVC-Intra headers stays).
      std::vector<uint8_t> au;
      for (const NalUnit& u : ScanAnnexB(coded.data(), coded.size())) {
        // The position test comes first and keeps the index from going below 0. A zero before the
        // start code means padding, and shortening there would blur where the padding ends.
        bool shorten = u.startCodeLength == 4 && u.startCode > 0 && coded[u.startCode - 1] != 0;
        // Copying from one byte later drops the leading zero of the 4-byte code, so 0 0 0 1
        // becomes 0 0 1.
        au.insert(au.end(), coded.begin() + u.startCode + (shorten ? 1 : 0), coded.begin() + u.end);
      }
      ASSERT_EQ(au.size() + 0, au.size());
      size_t growth = 0;
      // A length field takes four bytes, so each 3-byte start code makes the data one byte longer;
      // an access unit with two of them grows by 2.
      for (const NalUnit& u : ScanAnnexB(au.data(), au.size())) growth += u.startCodeLength == 3 ? 1 : 0;
      threeByteCodes += int(growth);
      // Exactly the room the growth needs.
      std::vector<uint8_t> buffer = au;
      // The filler 0xEE is neither a start code nor a zero, so leftover room that was never
      // overwritten would show up in the result.
      buffer.resize(au.size() + growth, 0xEE);
      uint32_t n = StartCodesToLengths(buffer.data(), uint32_t(au.size()), uint32_t(buffer.size()));
      ASSERT_EQ(n, au.size() + growth);
      prefixed.push_back(buffer);
      // The conversion back works in place, so it runs on a copy and the length-prefixed packet
      // already stored stays usable. The size no longer changes, because lengths and 4-byte start
      // codes take the same room.
      std::vector<uint8_t> again = buffer;
      ASSERT_EQ(LengthsToStartCodes(again.data(), n), n);
      back.push_back(again);
      // One byte short of the room: the data is left as it was.
      if (growth) {
        std::vector<uint8_t> tight = au;
        tight.resize(au.size() + growth - 1, 0xEE);
        std::vector<uint8_t> before = tight;
        EXPECT_EQ(StartCodesToLengths(tight.data(), uint32_t(au.size()), uint32_t(tight.size())), 0u);
        EXPECT_EQ(tight, before);
      }
    }
    // Guards the test itself: without any 3-byte codes the growth and the refusal for lack of room
    // would go unchecked.
    EXPECT_GT(threeByteCodes, 0);
    std::vector<mvtest::AvDecodedFrame> reference = Decode(decoder, aus);
    ExpectSamePictures(reference, Decode(decoder, prefixed, extradata));
    // No extradata is needed here, because the packets are back in start-code form and carry their
    // parameter sets themselves.
    ExpectSamePictures(reference, Decode(decoder, back));
  }
  // Lengths that run past the data are refused and leave it alone.
  std::vector<uint8_t> bad = {0, 0, 0, 9, 0x65, 1, 2};
  std::vector<uint8_t> before = bad;
  EXPECT_EQ(LengthsToStartCodes(bad.data(), uint32_t(bad.size())), 0u);
  EXPECT_EQ(bad, before);
  std::vector<uint8_t> noCode = {1, 2, 3, 4};
  // There is enough room here, so the 0 comes from the missing start code.
  EXPECT_EQ(StartCodesToLengths(noCode.data(), 4, 16), 0u);
}

}  // namespace
