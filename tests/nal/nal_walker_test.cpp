// The NAL and SEI walkers: names, sizes, decoded SEI texts and the line's form, on x264 and x265 streams
// and on units built here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "codecs/h264/h264codecff/nal_walker.h"
#include "platform/log.h"
#include "platform/paramsets/bitstream.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/side_units.h"
#include "tests/paramsets/fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lines logged while it lives.
class LogCapture {
 public:
  // The log gets a pointer to this object, so it must stay at its address while it lives. The
  // destructor clears the capture instead of restoring an earlier one, so two of these must not
  // overlap.
  LogCapture() { mvLogSetCapture(&LogCapture::Take, this); }
  ~LogCapture() { mvLogSetCapture(nullptr, nullptr); }
  std::vector<std::string> lines;

 private:
  static void Take(void* self, uint32_t, const char* text) {
    static_cast<LogCapture*>(self)->lines.push_back(text);
  }
};

mvps::StreamParameterSets On(bool hevc) {
  mvps::StreamParameterSets s;
  s.showNalUnits = 1;
  s.isHevc = hevc;
  return s;
}

// The frame only borrows the vector's memory. The vector must outlive it and must not be resized
// meanwhile.
DFRAME Source(Bytes& data) {
  DFRAME f = {};
  f.buffer = data.data();
  f.buffer_size = uint32_t(data.size());
  f.data_length = uint32_t(data.size());
  return f;
}

// Puts a four-byte start code before the NAL: the vector starts zeroed, so only the 1 at index 3
// has to be set. Tests subtract 4 from such a unit's size to get the NAL size that the log shows.
Bytes Unit(const Bytes& nal) {
  Bytes b(4 + nal.size());
  b[3] = 1;
  if (!nal.empty()) std::memcpy(b.data() + 4, nal.data(), nal.size());
  return b;
}

std::string Size(const Bytes& nal) { return "-(" + std::to_string(nal.size()) + ")"; }

TEST(NalWalker, NamesOfEveryType) {
  struct Case {
    bool hevc;
    int type;
    const char* text;
  };
  // Types without a name are shown in hex, with two digits for H.264 (22 gives "-16") and eight
  // for HEVC (41 gives "-00000029").
  const Case cases[] = {
      {false, 0, "-UNSPECIFIED"}, {false, 1, "-SLICE"}, {false, 2, "-DPA"}, {false, 3, "-DPB"},
      {false, 4, "-DPC"}, {false, 5, "-IDR_SLICE"}, {false, 6, "-SEI"}, {false, 7, "-SPS"}, {false, 8, "-PPS"},
      {false, 9, "-AUD"}, {false, 10, "-END_SEQUENCE"}, {false, 11, "-END_STREAM"}, {false, 12, "-FILLER_DATA"},
      {false, 13, "-SPS_EXT"}, {false, 14, "-PREFIX"}, {false, 15, "-SPS"}, {false, 16, "-DPS"},
      {false, 17, "-RESERVED17"}, {false, 18, "-RESERVED18"}, {false, 19, "-AUXILIARY_SLICE"},
      {false, 20, "XTEN_SLICE"}, {false, 21, "-DEPTH_EXTEN_SLICE"}, {false, 22, "-16"}, {false, 31, "-1F"},
      {true, 0, "-TRAIL_N"}, {true, 1, "-TSA_N"}, {true, 2, "-TSA_N"}, {true, 3, "-TSA_R"}, {true, 4, "-STSA_N"},
      {true, 5, "-STSA_R"}, {true, 6, "-RADL_N"}, {true, 7, "-RADL_R"}, {true, 8, "-RASL_N"},
      {true, 9, "-RASL_R"}, {true, 10, "-0000000A"}, {true, 16, "-BLA_W_LP"}, {true, 17, "-BLA_W_RADL"},
      {true, 18, "-BLA_N_LP"}, {true, 19, "-IDR_W_RADL"}, {true, 20, "-IDR_N_LP"}, {true, 21, "-cra nut"},
      {true, 22, "-00000016"}, {true, 32, "-VPS"}, {true, 33, "-SPS"}, {true, 34, "-PPS"}, {true, 35, "-AUD"},
      {true, 36, "-EOS_NUT"}, {true, 37, "-EOB_NUT"}, {true, 38, "-FD_NUT"}, {true, 39, "-HEVC_NAL_SEI_PREFIX"},
      {true, 40, "-SEI_SUFFIX"}, {true, 41, "-00000029"}, {true, 63, "-0000003F"},
  };
  for (const Case& c : cases) EXPECT_EQ(mvh264::NalUnitName(c.hevc, c.type), c.text) << c.hevc << " " << c.type;

  // In a line each name is followed by the unit's size.
  mvps::StreamParameterSets s = On(false);
  // The low five bits of the first byte give the H.264 type: 0x09 is 9, 0x14 is 20 and 0x17 is 23,
  // which has no name and shows as 17 in hex.
  Bytes aud = {0x09, 0xF0}, ext = {0x14, 1, 2, 3, 4}, odd = {0x17, 9};
  Bytes au = Unit(aud);
  for (const Bytes* n : {&ext, &odd}) {
    Bytes u = Unit(*n);
    au.insert(au.end(), u.begin(), u.end());
  }
  DFRAME f = Source(au);
  LogCapture log;
  // Outcome 0 puts no head before the names, so the whole line can be compared. The return value
  // is the number of units.
  EXPECT_EQ(mvh264::LogDecodedAccessUnit(&s, &f, 0), 3);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "-AUD-(2)XTEN_SLICE-(5)-17-(2)");
}

TEST(NalWalker, SwitchedOffItSaysNothing) {
  const pstest::Stream& st = pstest::Fixture("h264_8bit");
  ASSERT_FALSE(st.data.empty());
  Bytes au = pstest::AccessUnits(st.data, false)[0];
  DFRAME f = Source(au);
  LogCapture log;
  // A default state leaves showNalUnits off. Both log calls then return 0 without walking the
  // units, so 0 here does not mean an empty stream.
  mvps::StreamParameterSets off;
  EXPECT_EQ(mvh264::LogDecodedAccessUnit(&off, &f, 1), 0);
  mvh264::EncodedPacketInfo p;
  p.data = au.data();
  p.size = uint32_t(au.size());
  EXPECT_EQ(mvh264::LogEncodedPacket(&off, p), 0);
  mvps::StreamParameterSets quiet = On(false);
  // A debugOutLevel of -1 silences the walker even with showNalUnits on.
  quiet.debugOutLevel = -1;
  EXPECT_EQ(mvh264::LogDecodedAccessUnit(&quiet, &f, 1), 0);
  EXPECT_EQ(mvh264::LogEncodedPacket(&quiet, p), 0);
  EXPECT_TRUE(log.lines.empty());
}

TEST(NalWalker, LineHeadsByOutcomeSourceAndPictureType) {
  const pstest::Stream& st = pstest::Fixture("h264_8bit");
  ASSERT_FALSE(st.data.empty());
  Bytes au = pstest::AccessUnits(st.data, false)[0];
  std::vector<mvps::NalUnit> units = mvps::ScanAnnexB(au.data(), au.size());
  std::string names;
  for (const mvps::NalUnit& u : units)
    names += mvh264::NalUnitName(false, au[u.offset] & 0x1F) + "-(" + std::to_string(u.length) + ")";
  // These two checks guard the test itself: the expected names come from the same NalUnitName, so
  // the unit must hold more than unnamed types.
  EXPECT_NE(names.find("-SPS-("), std::string::npos);
  EXPECT_NE(names.find("-IDR_SLICE-("), std::string::npos);
  const std::string n = std::to_string(au.size());
  struct Case {
    uint32_t outcome, flags, fileType;
    const char* start;
  };
  // The outcome picks the first words, and 9, which has no text, leaves only the names. The high
  // flag bits pick the picture type. Flag 0x4000 changes the time label from "frame" to
  // "presentation", and file type 205 changes it to "vitc".
  const Case cases[] = {
      {1, 0x10000000, 0, "%s bytes decoded \nCh264fCodec Frame 7 \nField 1 frame to pts = 0.0001   I-Frame "},
      {2, 0x20000000, 0, "%s bytes error \nCh264fCodec Frame 7 \nField 1 frame to pts = 0.0001   B-Frame "},
      {3, 0x80000000, 0, "[Frame #5 7] %s bytes (%s) \nCh264fCodec Frame 7 \nField 1 frame to pts = 0.0001   P-Frame "},
      {9, 0, 0, ""},
      {1, 0x4000, 0, "%s bytes decoded \nCh264fCodec Frame 7 \nField 1 presentation to pts = 2.0000  "},
      {1, 0, 205, "%s bytes decoded \nCh264fCodec Frame 7 \nField 1 vitc to pts pts = 0.0010  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    mvps::StreamParameterSets s = On(false);
    // The 5 in "[Frame #5 7]" is this counter from the state, and the 7 is the frame number from
    // the frame's header.
    s.frameCounter = 5;
    s.fileType = c.fileType;
    s.firstTimecodeFrame = 10;
    DFRAME f = Source(au);
    f.header.frame_number = 7;
    f.header.timecode_frame = 100;
    f.presentation_time = 90000;
    f.flags = c.flags;
    LogCapture log;
    EXPECT_EQ(mvh264::LogDecodedAccessUnit(&s, &f, c.outcome), int(units.size()));
    ASSERT_EQ(log.lines.size(), 1u);
    std::string start = c.start;
    // Replaces each %s with the byte count. Outcome 3 has two of them, the field's size and the
    // whole size, which are equal here because the frame is not split in two fields. The loop ends
    // because a number never contains %s.
    for (size_t at; (at = start.find("%s")) != std::string::npos;) start.replace(at, 2, n);
    EXPECT_EQ(log.lines[0], start + names);
  }
}

TEST(NalWalker, TwoFieldSourcesGiveALinePerField) {
  const pstest::Stream& st = pstest::Fixture("hevc_fields");
  ASSERT_FALSE(st.data.empty());
  std::vector<Bytes> aus = pstest::AccessUnits(st.data, true);
  ASSERT_GE(aus.size(), 2u);
  Bytes two = aus[0];
  two.insert(two.end(), aus[1].begin(), aus[1].end());
  DFRAME f = Source(two);
  f.field_flags = 0x60000;
  // The second field starts exactly where the first access unit ends, at its start code. The
  // offset counts only together with the field flags above.
  f.field2_offset = uint32_t(aus[0].size());
  mvps::StreamParameterSets s = On(true);
  LogCapture log;
  const int count = mvh264::LogDecodedAccessUnit(&s, &f, 3);
  // The return value is the sum over both fields, the same as scanning the joined data once.
  EXPECT_EQ(size_t(count), mvps::ScanAnnexB(two.data(), two.size()).size());
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_NE(log.lines[0].find("\nField 1 frame to pts = 0.0000 "), std::string::npos);
  // The first number is this field's size, and the one in parentheses is the size of both fields
  // together.
  EXPECT_NE(log.lines[0].find("] " + std::to_string(aus[0].size()) + " bytes (" + std::to_string(two.size()) + ")"),
            std::string::npos);
  // A search backwards from position 0 can only match at the start, so this tests that the line
  // begins with the text.
  EXPECT_EQ(log.lines[1].rfind("\n**Field 2", 0), 0u);
  // x265 marks its fields top then bottom; the SPS of the first field's unit is parsed on the way.
  EXPECT_NE(log.lines[0].find("-SEI_PICTURE_TIMING 1st field -("), std::string::npos) << log.lines[0];
  EXPECT_NE(log.lines[1].find("-SEI_PICTURE_TIMING 2nd field -("), std::string::npos) << log.lines[1];
  // Logging a decoded unit also parses the parameter sets it meets and keeps them in the state,
  // which the next test builds on.
  EXPECT_TRUE(s.hevcSps && s.hevcVps && s.hevcPps);
}

TEST(NalWalker, PictureTimingOfX265FieldsWithAndWithoutAnSps) {
  const pstest::Stream& st = pstest::Fixture("hevc_fields");
  ASSERT_FALSE(st.data.empty());
  std::vector<Bytes> aus = pstest::AccessUnits(st.data, true);
  ASSERT_GE(aus.size(), 4u);
  // With an SPS: the first unit carries it. Without: a state that never met one (the encoder side reads
  // the nibble only).
  mvps::StreamParameterSets withSps = On(true);
  // Even units are first fields and odd ones second fields, and the text must be the same whether
  // or not an SPS is known.
  for (size_t i = 0; i < aus.size(); ++i) {
    SCOPED_TRACE(i);
    const char* field = i % 2 == 0 ? "-SEI_PICTURE_TIMING 1st field " : "-SEI_PICTURE_TIMING 2nd field ";
    DFRAME f = Source(aus[i]);
    LogCapture log;
    mvh264::LogDecodedAccessUnit(&withSps, &f, 1);
    // A new state each time, so the encoder side cannot profit from a set stored by an earlier
    // call.
    mvps::StreamParameterSets noSps = On(true);
    mvh264::EncodedPacketInfo p;
    p.data = aus[i].data();
    p.size = uint32_t(aus[i].size());
    mvh264::LogEncodedPacket(&noSps, p);
    // Unit 0 carries the SPS itself, so a state without one is possible only from unit 1 on. The
    // check after the call confirms that these units bring none.
    if (i > 0) {
      mvps::StreamParameterSets fresh = On(true);
      mvh264::LogDecodedAccessUnit(&fresh, &f, 1);
      EXPECT_FALSE(fresh.hevcSps);
    }
    for (const std::string& line : log.lines) EXPECT_NE(line.find(field), std::string::npos) << line;
  }
  EXPECT_TRUE(withSps.hevcSps);
}

// Writes an HEVC time code SEI payload with one clock timestamp. Seconds come before minutes and
// hours, the reverse of the parameter order. The short form puts a presence flag before each value
// and leaves the hours out by a 0 flag, so h is not used there.
Bytes TimeCodePayload(int h, int m, int s, int frames, bool full) {
  uint8_t buf[16] = {};
  mvps::BitWriter w(buf, sizeof buf);
  w.Bits(1, 2);  // num_clock_ts
  w.Bit(1);      // clock_timestamp_flag
  w.Bit(0);      // units_field_based_flag
  w.Bits(0, 5);  // counting_type
  // Tells the reader which of the two forms follows; the next two bits are the discontinuity and
  // dropped-count flags.
  w.Bit(full);
  w.Bit(0);
  w.Bit(0);
  w.Bits(uint32_t(frames), 9);
  if (full) {
    w.Bits(uint32_t(s), 6);
    w.Bits(uint32_t(m), 6);
    w.Bits(uint32_t(h), 5);
  } else {
    w.Bit(1);
    w.Bits(uint32_t(s), 6);
    w.Bit(1);
    w.Bits(uint32_t(m), 6);
    w.Bit(0);
  }
  w.Bits(0, 5);  // time_offset_length
  // A payload that ends inside a byte is filled with a 1 and then zeros. The full form has 21 + 17
  // + 5 = 43 bits and the short one 21 + 15 + 5 = 41, so both end up as 6 bytes.
  if (w.Position() & 7) {
    w.Bit(1);
    w.AlignZero();
  }
  return Bytes(buf, buf + w.Bytes());
}

TEST(NalWalker, HevcUnitWithATimeCode) {
  const pstest::Stream& st = pstest::Fixture("hevc_main");
  ASSERT_FALSE(st.data.empty());
  Bytes first = pstest::AccessUnits(st.data, true)[0];
  // VPS, SPS, PPS, the time code SEI, the IDR picture's slice.
  std::vector<mvps::NalUnit> units = mvps::ScanAnnexB(first.data(), first.size());
  Bytes vps, sps, pps, idr;
  for (const mvps::NalUnit& u : units) {
    Bytes nal(first.begin() + u.offset, first.begin() + u.offset + u.length);
    switch (mvps::HevcNalType(nal[0])) {
      case 32: vps = nal; break;
      case 33: sps = nal; break;
      case 34: pps = nal; break;
      case 19:
      case 20:  // x265 writes IDR_N_LP when no leading pictures follow; the slice reads the same as IDR_W_RADL
        idr = nal;
        // The type lies in bits 1 to 6 of the first header byte, and the mask 0x81 keeps the two
        // bits around it. IDR_N_LP, 0x28, becomes 0x26, so the expected text can always say
        // IDR_W_RADL.
        idr[0] = uint8_t((19 << 1) | (idr[0] & 0x81));
        break;
      default: break;
    }
  }
  // An absent unit would otherwise go into the stream as a bare start code and spoil the count of
  // 5 below.
  ASSERT_FALSE(vps.empty() || sps.empty() || pps.empty() || idr.empty());
  // Payload type 136 is the HEVC time code message.
  Bytes sei = mvps::MakeHevcPrefixSeiNal(136, TimeCodePayload(1, 2, 3, 4, true));
  Bytes au;
  for (const Bytes* n : {&vps, &sps, &pps, &sei, &idr}) {
    Bytes u = Unit(*n);
    au.insert(au.end(), u.begin(), u.end());
  }
  // ffprobe reads the time code too.
  std::string path = pstest::ScratchFile("timecode.265");
  ASSERT_TRUE(pstest::WriteBytes(path, au));
  std::string probe = pstest::ProbeFirstFrame(path);
  // An independent reader must understand the payload first, so that the walker is not merely
  // tested against a mistake shared with TimeCodePayload.
  EXPECT_NE(probe.find("01:02:03:04"), std::string::npos) << probe;

  const std::string expected = "-VPS" + Size(vps) + "-SPS" + Size(sps) + "-PPS" + Size(pps) +
                               " SEI_Timecode 01:02:03:04" + Size(sei) + "-IDR_W_RADL" + Size(idr);
  DFRAME f = Source(au);
  {
    mvps::StreamParameterSets s = On(true);
    LogCapture log;
    EXPECT_EQ(mvh264::LogDecodedAccessUnit(&s, &f, 0), 5);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], expected);
  }
  {
    // The encoder side names the sets by their identifiers.
    mvps::StreamParameterSets s = On(true);
    LogCapture log;
    // The last four values are printed in this order in the line's head: 3003, then 1 / 90000 in
    // parentheses, then 1501.
    mvh264::EncodedPacketInfo p{au.data(), uint32_t(au.size()), 3003, 1, 90000, 1501};
    EXPECT_EQ(mvh264::LogEncodedPacket(&s, p), 5);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], std::to_string(au.size()) +
                                " bytes \nCh264fCodec Field presentation to pts = 3003 (1 / 90000) 1501  -VPS" +
                                Size(vps) + "-SPS 0" + Size(sps) + "-SPS pps #0 sps #0" + Size(pps) +
                                " SEI_Timecode 01:02:03:04" + Size(sei) + "-IDR_W_RADL" + Size(idr));
  }
  // The time code without the full form: hours absent.
  std::string text;
  // Seconds 7, minutes 59 and 21 frames are written but no hours, and the text still shows them as
  // 00. FormatTimeCode takes the payload alone, without the SEI header.
  Bytes partial = TimeCodePayload(0, 59, 7, 21, false);
  ASSERT_TRUE(mvh264::FormatTimeCode(partial.data(), partial.size(), &text));
  EXPECT_EQ(text, "00:59:07:21");
}

TEST(NalWalker, ActiveParameterSetsTexts) {
  struct Case {
    uint32_t countMinus1, id;
    const char* text;
  };
  // The count is stored less one, so 2 prints as 3 available. An id of 16 or a count of 17 lies
  // above the limits and is printed as an illegal value, without ending the line.
  const Case cases[] = {
      {0, 0, "-SEI_ACTIVE_PARAMETER_SETS 1 available 0 active"},
      {2, 15, "-SEI_ACTIVE_PARAMETER_SETS 3 available 15 active"},
      {0, 16, "-SEI_ACTIVE_PARAMETER_SETS 1 available Illegal value 16 active"},
      {16, 0, "-SEI_ACTIVE_PARAMETER_SETS Illegal value 17 available 0 active"},
  };
  for (const Case& c : cases) {
    uint8_t buf[16] = {};
    mvps::BitWriter w(buf, sizeof buf);
    // Four bits of video parameter set id and two flags come before the two Exp-Golomb numbers
    // that the text shows.
    w.Bits(0, 4);
    w.Bit(0);
    w.Bit(0);
    w.Ue(c.countMinus1);
    w.Ue(c.id);
    w.Bit(1);
    w.AlignZero();
    Bytes sei = Unit(mvps::MakeHevcPrefixSeiNal(129, Bytes(buf, buf + w.Bytes())));
    mvps::StreamParameterSets s = On(true);
    LogCapture log;
    mvh264::EncodedPacketInfo p{sei.data(), uint32_t(sei.size()), 0, 1, 25, 1};
    EXPECT_EQ(mvh264::LogEncodedPacket(&s, p), 1);
    ASSERT_EQ(log.lines.size(), 1u);
    // Searches inside the line because an encoded packet's line starts with a head of size and
    // times. The 4 taken off is the start code.
    EXPECT_NE(log.lines[0].find(std::string(c.text) + "-(" + std::to_string(sei.size() - 4) + ")"), std::string::npos)
        << log.lines[0];
  }
}

TEST(NalWalker, OtherSeiTextsAndPictureTimingValues) {
  struct Case {
    uint32_t type;
    Bytes payload;
    bool sps;  // a parsed SPS with frame-field information (x265's fields)
    const char* text;
  };
  // Without an SPS the high nibble alone decides: 0xB and 0xC are first fields, 0x9 a second one,
  // 0x7 unknown. With an SPS an unknown value also prints the unit's bytes: header 4E 01, type 1,
  // size 1, payload 30. SEI type 5 has no text of its own and shows the unit's name.
  const Case cases[] = {
      {4, {0xB5, 0, 0x31, 'G', 'A', '9', '4'}, false, "-SEI_CC"},
      {5, {1, 2, 3}, false, "-HEVC_NAL_SEI_PREFIX"},
      {1, {0xB0}, false, "-SEI_PICTURE_TIMING 1st field "},
      {1, {0xC0}, false, "-SEI_PICTURE_TIMING 1st field "},
      {1, {0x90}, false, "-SEI_PICTURE_TIMING 2nd field "},
      {1, {0x70}, false, "-SEI_PICTURE_TIMING unknown field 0x7"},
      {1, {0xA0}, true, "-SEI_PICTURE_TIMING 2nd field "},
      {1, {0x30}, true, "-SEI_PICTURE_TIMING unknown field 0x03 [0x4E 0x01 0x01 0x01 0x30]"},
  };
  const pstest::Stream& st = pstest::Fixture("hevc_fields");
  ASSERT_FALSE(st.data.empty());
  Bytes first = pstest::AccessUnits(st.data, true)[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    mvps::StreamParameterSets s = On(true);
    // Logging a unit that holds an SPS is what puts one into the state. The inner capture swallows
    // that line and must end with this block, before the capture below starts.
    if (c.sps) {
      DFRAME f = Source(first);
      LogCapture quiet;
      mvh264::LogDecodedAccessUnit(&s, &f, 0);
      ASSERT_TRUE(s.hevcSps);
    }
    Bytes sei = Unit(mvps::MakeHevcPrefixSeiNal(c.type, c.payload));
    DFRAME f = Source(sei);
    LogCapture log;
    EXPECT_EQ(mvh264::LogDecodedAccessUnit(&s, &f, 0), 1);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], std::string(c.text) + "-(" + std::to_string(sei.size() - 4) + ")");
  }
}

TEST(NalWalker, LongLinesAreCutAt4096Bytes) {
  Bytes au;
  // Each unit is a three-byte start code and a two-byte delimiter, so the data is 5000 bytes. Its
  // names alone, "-AUD-(2)" a thousand times, need 8000 characters.
  for (int i = 0; i < 1000; ++i) au.insert(au.end(), {0, 0, 1, 0x09, 0xF0});
  DFRAME f = Source(au);
  mvps::StreamParameterSets s = On(false);
  LogCapture log;
  // The units are still counted to the end after the line is full; only the text is cut.
  EXPECT_EQ(mvh264::LogDecodedAccessUnit(&s, &f, 1), 1000);
  ASSERT_EQ(log.lines.size(), 1u);
  // 4095 characters and the closing zero byte make up the 4096.
  EXPECT_EQ(log.lines[0].size(), 4095u);
  EXPECT_EQ(log.lines[0].rfind("5000 bytes decoded ", 0), 0u);
}

TEST(NalWalker, DamagedUnitsAreDescribedSafely) {
  const pstest::Stream& fields = pstest::Fixture("hevc_fields");
  const pstest::Stream& h264 = pstest::Fixture("h264_422i_hdr");
  ASSERT_FALSE(fields.data.empty() || h264.data.empty());
  struct Origin {
    bool hevc;
    Bytes au;
  };
  const Origin sources[] = {{true, pstest::AccessUnits(fields.data, true)[0]},
                            {false, pstest::AccessUnits(h264.data, false)[0]}};
  uint32_t seed = 7;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  LogCapture log;
  for (const Origin& src : sources) {
    std::vector<Bytes> damaged;
    // Takes every cut from 0 to 400 bytes and then steps of 101, so the dense part covers the
    // parameter sets and SEI near the start.
    for (size_t n = 0; n < src.au.size(); n += n < 400 ? 1 : 101) damaged.emplace_back(src.au.begin(), src.au.begin() + n);
    for (int k = 0; k < 300; ++k) {
      // Only the first 500 bytes are kept, so the three changed bytes land near the headers more
      // often than in slice data.
      Bytes b(src.au.begin(), src.au.begin() + std::min<size_t>(src.au.size(), 500));
      for (int j = 0; j < 3; ++j) b[next() % b.size()] = uint8_t(next() >> 24);
      damaged.push_back(b);
    }
    for (const Bytes& d : damaged) {
      Bytes exact(d);
      DFRAME f = Source(exact);
      f.field_flags = 0x60000;
      // Ranges from 0 to the size plus 1, so the second field may start at the very beginning,
      // exactly at the end or one byte past it. For empty data the divisor is still 2.
      f.field2_offset = next() % (uint32_t(exact.size()) + 2);
      mvps::StreamParameterSets s = On(src.hevc);
      mvh264::LogDecodedAccessUnit(&s, &f, 3);
      mvh264::EncodedPacketInfo p{exact.data(), uint32_t(exact.size()), 0, 1, 25, 1};
      mvh264::LogEncodedPacket(&s, p);
    }
  }
  // Checked once at the end for the lines of both sources and both log calls, since one capture
  // was open throughout.
  for (const std::string& line : log.lines) ASSERT_LT(line.size(), 4096u);
}

TEST(StartCodeSearch, Sse2FormEqualsTheScalarReference) {
#if defined(__SSE2__)
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 300; ++round) {
    // The first hundred rounds take the sizes 0 to 99 one by one, so each remainder after 16-byte
    // blocks occurs; later rounds use 200 to 3199 bytes.
    const size_t size = round < 100 ? size_t(round) : 200 + next() % 3000;
    Bytes b(size);
    // Mostly zeros and ones near each other, so every placement of 00 00 01 relative to the 16-byte
    // blocks and the end turns up.
    for (uint8_t& v : b) {
      // The value runs from 0 to 255: below 90 gives a 0, 90 to 139 gives a 1, and the rest stays
      // as it is, so roughly a third of the bytes are zeros and a fifth are ones.
      uint32_t r = next() >> 24;
      v = r < 90 ? 0 : r < 140 ? 1 : uint8_t(r);
    }
    // The start position goes two past the end on purpose: both forms must also agree when nothing
    // is left to search.
    for (size_t from = 0; from <= size + 2; ++from)
      ASSERT_EQ(mvps::FindStartCode3Sse2(b.data(), size, from), mvps::FindStartCode3Scalar(b.data(), size, from))
          << "size " << size << " from " << from;
  }
#else
  // Shows up as skipped in the results, so a build without this form is not mistaken for one that
  // passed.
  GTEST_SKIP() << "no SSE2 form in this build";
#endif
}

}  // namespace
