// The side-unit adder and the two-field marker: x264 access units stripped of their delimiter, SPS and
// timing SEI and completed again, and x265 field pictures joined and marked, checked with libavcodec and
// the trace_headers filter.
#include "platform/paramsets/side_units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "platform/frame_heap.h"
#include "platform/paramsets/h264_sets.h"
#include "platform/paramsets/hevc_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "tests/nal/caption_encoder.h"
#include "tests/paramsets/fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Makes a frame through DFrameMemTrace with code 10 and fills it with data; null means that no
// frame was made. The copy checks no sizes, so capacity must be at least data.size(). Empty data
// skips the memcpy, whose source pointer could be null, and leaves data_length at 0.
DFRAME* HeapFrame(const Bytes& data, size_t capacity) {
  DFRAME* f = nullptr;
  if (DFrameMemTrace(10, capacity, 0, &f, "test", __LINE__) != 0 || !f) return nullptr;
  if (!data.empty()) std::memcpy(f->buffer, data.data(), data.size());
  f->data_length = uint32_t(data.size());
  return f;
}

// Copies the bytes out before the frame goes back with code 11, since f must not be read after
// that call. The pointer is passed by value, so the caller's own f is stale once this returns.
Bytes TakeFrame(DFRAME* f) {
  Bytes b(f->buffer, f->buffer + f->data_length);
  DFrameMemTrace(11, 0, 0, &f, "test", __LINE__);
  return b;
}

// The units of an Annex B access unit without those of the given types (each kept unit with a 4-byte
// start code).
Bytes Without(const Bytes& au, bool hevc, std::initializer_list<int> types, Bytes* firstOfType = nullptr,
              int wanted = -1) {
  Bytes out;
  for (const mvps::NalUnit& u : mvps::ScanAnnexB(au.data(), au.size())) {
    const int type = hevc ? mvps::HevcNalType(au[u.offset]) : mvps::H264NalType(au[u.offset]);
    // The capture stands before the type filter, so one call can both hand out the SPS and leave
    // it out of the result, as with types {6, 7, 9} and wanted 7. Only the first match is kept,
    // and the default wanted of -1 matches no type.
    if (type == wanted && firstOfType && firstOfType->empty())
      firstOfType->assign(au.begin() + u.offset, au.begin() + u.offset + u.length);
    if (std::find(types.begin(), types.end(), type) != types.end()) continue;
    // A start code in the input may have three or four bytes; writing four each time makes the
    // size of the result predictable, which the size sum in the no-growth test relies on.
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), au.begin() + u.offset, au.begin() + u.offset + u.length);
  }
  return out;
}

// Values trace_headers prints for an element, in order.
std::vector<long long> TraceValues(const std::string& trace, const std::string& element) {
  std::vector<long long> v;
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    // The blanks on both sides keep longer names out: a search for cpb_removal_delay does not hit
    // a line of initial_cpb_removal_delay[0]. The value is what follows the last "= " of the line,
    // and a line without one is skipped.
    size_t at = line.find(" " + element + " ");
    if (at == std::string::npos) continue;
    size_t eq = line.rfind("= ");
    if (eq != std::string::npos) v.push_back(std::stoll(line.substr(eq + 2)));
  }
  return v;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each unit is stripped, completed by AddNalUnits and then judged twice: the decoded pictures must
// equal those of the untouched stream, and the trace must show the delays that were passed in.
TEST(SideUnits, X264UnitsCompletedByTheAdderDecodeWithTheGivenDelays) {
  struct Case {
    const char* params;
    int picStruct;  // what the picture-timing SEI says of these pictures
  };
  // In H.264 a pic_struct of 0 is a progressive frame and 3 is a top field followed by a bottom
  // field, which is what tff=1 asks x264 for.
  const Case cases[] = {{"", 0}, {":interlaced=1:tff=1", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    std::vector<Bytes> none(6);
    std::vector<Bytes> units = naltest::EncodeX264WithCaptions(
        64, 64, none, std::string("nal-hrd=vbr:vbv-maxrate=2000:vbv-bufsize=2000:pic-struct=1") + c.params);
    ASSERT_EQ(units.size(), 6u);
    std::vector<mvtest::AvDecodedFrame> reference = pstest::Decode("h264", units);

    Bytes spsNal;
    size_t keys = 0;
    std::vector<Bytes> out;
    for (size_t i = 0; i < units.size(); ++i) {
      SCOPED_TRACE(i);
      Bytes sps;
      Bytes stripped = Without(units[i], false, {6, 7, 9}, &sps, 7);
      // Only key units carry an SPS, yet the adder is given one with each unit, so the last one
      // seen is kept for the units that follow. Its presence also decides the two key arguments.
      if (!sps.empty()) spsNal = sps;
      ASSERT_FALSE(spsNal.empty());
      const bool key = !sps.empty();
      keys += key;
      DFRAME* f = HeapFrame(stripped, stripped.size());
      ASSERT_NE(f, nullptr);
      uint32_t result;
      if (i % 2 == 0) {
        // Raw bytes, with a start code in front.
        Bytes raw = {0, 0, 0, 1};
        raw.insert(raw.end(), spsNal.begin(), spsNal.end());
        result = mvps::AddNalUnits(f, raw.data(), uint32_t(raw.size()), 1, 1, key, key, 9000 + uint32_t(i),
                                   100 + uint32_t(i), 2 * uint32_t(i), 2, 1);
      } else {
        mvps::H264Sps record;
        ASSERT_TRUE(mvps::ReadH264Sps(spsNal.data(), spsNal.size(), &record));
        // The top bit of the size says that the pointer is a parsed H264Sps and not raw bytes; the
        // low bits still hold the byte length of the SPS. Even units take the raw form and odd
        // units this one, so both run within one stream.
        result = mvps::AddNalUnits(f, &record, 0x80000000u | uint32_t(spsNal.size()), 1, 1, key, key,
                                   9000 + uint32_t(i), 100 + uint32_t(i), 2 * uint32_t(i), 2, 1);
      }
      ASSERT_EQ(result, 0u);
      out.push_back(TakeFrame(f));
    }
    pstest::ExpectSamePictures(pstest::Decode("h264", out), reference);

    Bytes stream;
    for (const Bytes& au : out) stream.insert(stream.end(), au.begin(), au.end());
    // The suffix gives the progressive and the interlaced case a file each.
    std::string path = pstest::ScratchFile(std::string("added") + (c.picStruct ? "i" : "p") + ".264");
    ASSERT_TRUE(pstest::WriteBytes(path, stream));
    std::string trace = pstest::TraceHeaders(path);
    EXPECT_EQ(Count(trace, "] Access Unit Delimiter"), 6u);
    EXPECT_EQ(Count(trace, "] Picture Timing"), 6u);
    // (trace_headers also shows the sets the demuxer took as extradata)
    EXPECT_GE(Count(trace, "] Sequence Parameter Set"), keys);
    EXPECT_EQ(keys, 2u);
    EXPECT_EQ(Count(trace, "] Buffering Period"), keys);
    std::vector<long long> cpb = TraceValues(trace, "cpb_removal_delay");
    std::vector<long long> dpb = TraceValues(trace, "dpb_output_delay");
    ASSERT_EQ(cpb.size(), 6u);
    ASSERT_EQ(dpb.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
      // Unit i was given a removal delay of 2 * i and an output delay of 2, so the trace must read
      // 0, 2, 4, 6, 8, 10 beside six twos.
      EXPECT_EQ(cpb[i], 2 * long(i));
      EXPECT_EQ(dpb[i], 2);
    }
    std::vector<long long> initial = TraceValues(trace, "initial_cpb_removal_delay[0]");
    std::vector<long long> offset = TraceValues(trace, "initial_cpb_removal_delay_offset[0]");
    ASSERT_EQ(initial.size(), keys);
    ASSERT_EQ(offset.size(), keys);
    // The first key unit is unit 0, so its initial delays are 9000 + 0 and 100 + 0.
    EXPECT_EQ(initial[0], 9000);
    EXPECT_EQ(offset[0], 100);
    std::vector<long long> structs = TraceValues(trace, "pic_struct");
    ASSERT_EQ(structs.size(), 6u);
    for (long long v : structs) EXPECT_EQ(v, c.picStruct);
  }
}

TEST(SideUnits, TheAdderNeverWritesPastAFrameItCannotGrow) {
  std::vector<Bytes> units = naltest::EncodeX264WithCaptions(64, 64, std::vector<Bytes>(1));
  ASSERT_EQ(units.size(), 1u);
  Bytes sps;
  Bytes stripped = Without(units[0], false, {7, 9}, &sps, 7);
  ASSERT_FALSE(sps.empty());
  Bytes buffer = stripped;
  // This frame sits on the stack over a vector that is exactly full, so the added units have no
  // room and the call must return 1 with bytes and length as they were.
  DFRAME f = {};
  f.buffer = buffer.data();
  f.buffer_size = uint32_t(buffer.size());
  f.data_length = uint32_t(buffer.size());
  EXPECT_EQ(mvps::AddNalUnits(&f, sps.data(), uint32_t(sps.size()), 1, 1, 1, 1, 0, 0, 0, 0, 1), 1u);
  EXPECT_EQ(buffer, stripped);
  EXPECT_EQ(f.data_length, stripped.size());
  // With room it fits in place; the stream decodes.
  Bytes room = stripped;
  room.resize(stripped.size() + 200);
  f.buffer = room.data();
  f.buffer_size = uint32_t(room.size());
  ASSERT_EQ(mvps::AddNalUnits(&f, sps.data(), uint32_t(sps.size()), 1, 1, 1, 1, 0, 0, 0, 0, 1), 0u);
  Bytes done(room.begin(), room.begin() + f.data_length);
  // The growth is a start code and a two-byte delimiter, then a start code and the SPS. No timing
  // SEI is part of the sum.
  EXPECT_EQ(done.size(), stripped.size() + 4 + 2 + 4 + sps.size());
  EXPECT_EQ(pstest::Decode("h264", {done}).size(), 1u);
  // A broken SPS or a unit without slices: refused, untouched.
  Bytes bad = {0x67, 0xFF};
  const Bytes before = done;
  EXPECT_EQ(mvps::AddNalUnits(&f, bad.data(), uint32_t(bad.size()), 1, 1, 1, 1, 0, 0, 0, 0, 1), 1u);
  // The only unit here has header byte 0x68, and 0x68 & 31 = 8 is a PPS, so there is no slice to
  // put anything in front of.
  Bytes noSlice = {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
  DFRAME g = {};
  g.buffer = noSlice.data();
  g.buffer_size = g.data_length = uint32_t(noSlice.size());
  EXPECT_EQ(mvps::AddNalUnits(&g, sps.data(), uint32_t(sps.size()), 1, 1, 1, 1, 0, 0, 0, 0, 1), 1u);
  EXPECT_EQ(Bytes(room.begin(), room.begin() + f.data_length), before);
}

std::vector<int> HevcPicStructs(const std::string& trace) {
  std::vector<long long> v = TraceValues(trace, "pic_struct");
  return std::vector<int>(v.begin(), v.end());
}

TEST(SideUnits, TwoX265FieldsJoinedAndMarkedDecodeAsAPair) {
  const pstest::Stream& st = pstest::Fixture("hevc_fields");
  ASSERT_FALSE(st.data.empty());
  std::vector<Bytes> aus = pstest::AccessUnits(st.data, true);
  ASSERT_GE(aus.size(), 2u);
  Bytes spsNal;
  // Called for the capture alone: no type is removed and the returned copy is dropped. Type 33 is
  // the HEVC SPS.
  Without(aus[0], true, {}, &spsNal, 33);
  mvps::HevcSps sps;
  ASSERT_TRUE(mvps::ReadHevcSps(spsNal.data(), spsNal.size(), &sps));

  struct Case {
    const char* name;
    bool stripTiming;  // the marker adds the SEI, else it rewrites x265's
    bool lengths;      // 4-byte lengths instead of start codes
  };
  const Case cases[] = {{"added", true, false}, {"rewritten", false, false}, {"added, lengths", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes two;
    for (int k = 0; k < 2; ++k) {
      Bytes au = aus[size_t(k)];
      if (c.stripTiming) {
        // x265 gives each SEI message a unit of its own; drop the picture-timing ones.
        Bytes kept;
        for (const mvps::NalUnit& u : mvps::ScanAnnexB(au.data(), au.size())) {
          if (mvps::HevcNalType(au[u.offset]) == 39) {
            Bytes rbsp;
            auto m = mvps::ParseSeiMessages(au.data() + u.offset, u.length, 2, &rbsp);
            // Message type 1 is picture timing; the continue drops the whole unit, so the marker
            // has to add a timing SEI of its own.
            if (!m.empty() && m[0].type == 1) continue;
          }
          kept.insert(kept.end(), {0, 0, 0, 1});
          kept.insert(kept.end(), au.begin() + u.offset, au.begin() + u.offset + u.length);
        }
        au = kept;
      } else {
        // Give x265's SEI the wrong field so the rewrite shows.
        for (const mvps::NalUnit& u : mvps::ScanAnnexB(au.data(), au.size()))
          if (mvps::HevcNalType(au[u.offset]) == 39 && au[u.offset + 2] == 1) au[u.offset + 4] &= 0x0F;
      }
      two.insert(two.end(), au.begin(), au.end());
    }
    if (c.lengths) two = mvps::AnnexBToLengthPrefixed(two.data(), two.size());
    // Sixteen bytes cannot hold two pictures, so SetFrameInterlaced has to enlarge the frame as
    // well as mark it.
    DFRAME* f = HeapFrame({}, 16);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(mvps::SetFrameInterlaced(f, two.data(), uint32_t(two.size()), sps), 0u);
    Bytes marked = TakeFrame(f);
    if (c.lengths) marked = mvps::LengthPrefixedToAnnexB(marked.data(), marked.size());
    // libavcodec takes a picture a packet: the marked unit split at its pictures again.
    std::vector<Bytes> pictures = pstest::AccessUnits(marked, true);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pstest::Decode("hevc", pictures).size(), 2u);
    std::string path =
        pstest::ScratchFile(std::string("marked_") + (c.stripTiming ? "a" : "r") + (c.lengths ? "l" : "") + ".265");
    ASSERT_TRUE(pstest::WriteBytes(path, marked));
    // The values 1 and 2 mean top field and bottom field, in the order in which the two pictures
    // were joined.
    EXPECT_EQ(HevcPicStructs(pstest::TraceHeaders(path)), (std::vector<int>{1, 2}));
  }

  // An SPS without frame-field information, or one picture only: refused, the frame untouched.
  const pstest::Stream& prog = pstest::Fixture("hevc_main");
  ASSERT_FALSE(prog.data.empty());
  Bytes progSps;
  Without(pstest::AccessUnits(prog.data, true)[0], true, {}, &progSps, 33);
  mvps::HevcSps frameSps;
  ASSERT_TRUE(mvps::ReadHevcSps(progSps.data(), progSps.size(), &frameSps));
  Bytes keep = {1, 2, 3};
  DFRAME* f = HeapFrame(keep, 16);
  Bytes two = aus[0];
  two.insert(two.end(), aus[1].begin(), aus[1].end());
  // Each refusal has one cause: here two pictures come with an SPS of the wrong kind, and in the
  // next call the right SPS comes with a single picture. The three bytes in the frame must outlive
  // both.
  EXPECT_EQ(mvps::SetFrameInterlaced(f, two.data(), uint32_t(two.size()), frameSps), 1u);
  EXPECT_EQ(mvps::SetFrameInterlaced(f, aus[0].data(), uint32_t(aus[0].size()), sps), 1u);
  EXPECT_EQ(TakeFrame(f), keep);
}

}  // namespace
