// Captions: the caption layer's blocks, PackCaptionCdp, ExtractCaptions on x264 and x265 streams against
// libavcodec's A/53 side data, the queue order, the renumbering, the HEVC field pairing, and the caption
// inserter back into x264 access units.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "codecs/h264/h264codecff/captions_extract.h"
#include "platform/captions/captions.h"
#include "platform/frame_heap.h"
#include "platform/paramsets/hevc_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/side_units.h"
#include "tests/nal/caption_encoder.h"
#include "tests/paramsets/fixtures.h"

namespace {

using mvh264::CaptionRecord;
using Bytes = std::vector<uint8_t>;

Bytes Triplets(std::initializer_list<uint8_t> b) { return Bytes(b); }

// The CDP's bytes from cdp_identifier to the checksum sum to 0.
bool ChecksumValid(const uint8_t* block, size_t length) {
  // The CDP starts at byte 7, behind four pair bytes, two fixed bytes and a length byte, so a
  // block shorter than 8 holds none of it. Without this test a zero length would sum to 0 and
  // count as valid.
  if (length < 8) return false;
  uint32_t sum = 0;
  for (size_t i = 7; i < length; ++i) sum += block[i];
  // Only the low byte of the sum matters. In the layout test below, the CDP bytes before the
  // checksum add up to 0x851, so the last byte has to be 0xAF to bring the low byte to 0.
  return (sum & 0xFF) == 0;
}

// A block that cannot be read marks the test as failed, yet the function still returns what it
// has: the fatal ASSERT forms cannot be used in a function that returns a value.
Bytes RecordTriplets(const CaptionRecord* r) {
  Bytes t;
  EXPECT_TRUE(mvcc::CaptionBlockTriplets(r->data, r->length, &t));
  return t;
}

// 30000/1001 becomes frame rate byte 0x4F at index 10 of a packed block, which the expected layout
// below relies on. Tests that need another rate or a picture type change the returned copy.
mvps::StreamParameterSets State(bool hevc = false) {
  mvps::StreamParameterSets s;
  s.isHevc = hevc;
  s.rate = 30000;
  s.scale = 1001;
  return s;
}

// Takes records from the head until the queue gives null, so the vector keeps the queue's order.
// The caller then owns the records and passes them to Free.
std::vector<CaptionRecord*> Drain(mvps::StreamParameterSets* s) {
  std::vector<CaptionRecord*> out;
  while (CaptionRecord* r = mvh264::TakeCaptionRecord(s)) out.push_back(r);
  return out;
}

// The records are released with std::free, not delete. Clearing the vector keeps freed pointers
// from being used again.
void Free(std::vector<CaptionRecord*>& v) {
  for (CaptionRecord* r : v) std::free(r);
  v.clear();
}

// An access unit with a caption SEI of this user data (after the T.35 country and provider bytes) in front
// of a slice.
Bytes H264UnitWithUserData(const Bytes& userIdentifierOn) {
  Bytes payload = {0xB5, 0x00, 0x31};
  payload.insert(payload.end(), userIdentifierOn.begin(), userIdentifierOn.end());
  Bytes sei = mvps::MakeH264SeiNal(4, payload);
  // An access unit delimiter comes first, and the four bytes after it are the start code for the
  // SEI, which is appended without one.
  Bytes au = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1};
  au.insert(au.end(), sei.begin(), sei.end());
  // NAL type 5 (0x65 & 0x1F), an IDR slice. With the delimiter and the SEI this makes three units,
  // the 3 that ExtractCaptions returns for these streams.
  au.insert(au.end(), {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x10});
  return au;
}

Bytes Ga94(const Bytes& triplets) {
  Bytes p = mvcc::A53SeiPayload(triplets.data(), triplets.size());
  // Drops the three T.35 bytes that H264UnitWithUserData adds itself. What is left starts with the
  // identifier "GA94" and has the type code at index 4, the form that kqS436CCDecodeCC takes too.
  return Bytes(p.begin() + 3, p.end());
}

TEST(CaptionBlock, PackCaptionCdpWritesTheLayoutWithARealChecksum) {
  mvps::StreamParameterSets s = State();
  CaptionRecord r = {};
  Bytes t = Triplets({0xFC, 0x94, 0x2C, 0xFD, 0x80, 0x80, 0xFF, 0x02, 0x21});
  ASSERT_EQ(mvh264::PackCaptionCdp(&s, t.data(), t.size(), &r), 0);
  // Bytes 0-3 are the field pairs, and 0x16 (22 = 29 - 7) stands at index 6 and again at 9. Index
  // 10 is the frame rate byte, 12-13 the counter, and 0xE3 at 15 holds three triplets in its low
  // five bits. The triplets follow from 16, then 0x74 and the counter again. The checksum at index
  // 28 is left out here and tested by its sum.
  const Bytes expected = {0x94, 0x2C, 0x80, 0x80, 0x61, 0x01, 0x16, 0x96, 0x69, 0x16, 0x4F, 0x43, 0x01, 0x02,
                          0x72, 0xE3, 0xFC, 0x94, 0x2C, 0xFD, 0x80, 0x80, 0xFF, 0x02, 0x21, 0x74, 0x01, 0x02};
  ASSERT_EQ(r.length, 29u);
  EXPECT_EQ(Bytes(r.data, r.data + 28), expected);
  EXPECT_TRUE(ChecksumValid(r.data, r.length));
  EXPECT_EQ(r.flags, mvcc::kCaptionBlockKind | mvcc::kCaptionField1Seen | mvcc::kCaptionField2Seen);
  // The record was zeroed before the call, so a nonzero byte here would mean that packing wrote
  // past the length it reported.
  for (size_t i = r.length; i < sizeof r.data; ++i) ASSERT_EQ(r.data[i], 0) << i;
}

// Pins the record's binary layout. Between offsets 24 and 280 there are 256 bytes for the block,
// the same size as the plain block buffers used in the tests below. A moved or resized field fails
// here first.
TEST(CaptionBlock, RecordLayout) {
  EXPECT_EQ(sizeof(CaptionRecord), 296u);
  EXPECT_EQ(offsetof(CaptionRecord, data), 24u);
  EXPECT_EQ(offsetof(CaptionRecord, length), 280u);
  EXPECT_EQ(offsetof(CaptionRecord, flags), 284u);
}

TEST(CaptionBlock, FrameRateBytes) {
  struct Case {
    uint32_t rate, scale;
    uint8_t code;
  };
  // The eight rates from 24000/1001 to 60/1 take codes 1 to 8 in the high nibble, with 0xF in the
  // low one. A rate outside that list, such as 15 or 120, falls back to 0x4F, and so does 0/0,
  // which therefore must not lead to a division by zero.
  const Case cases[] = {{24000, 1001, 0x1F}, {24, 1, 0x2F},  {25, 1, 0x3F},    {30000, 1001, 0x4F},
                        {30, 1, 0x5F},       {50, 1, 0x6F},  {60000, 1001, 0x7F}, {60, 1, 0x8F},
                        {15, 1, 0x4F},       {0, 0, 0x4F},   {120, 1, 0x4F}};
  for (const Case& c : cases) {
    EXPECT_EQ(mvcc::CdpFrameRateByte(c.rate, c.scale), c.code) << c.rate << "/" << c.scale;
    mvps::StreamParameterSets s = State();
    s.rate = c.rate;
    s.scale = c.scale;
    CaptionRecord r = {};
    Bytes t = Triplets({0xFE, 1, 2});
    ASSERT_EQ(mvh264::PackCaptionCdp(&s, t.data(), t.size(), &r), 0);
    // The same byte has to reach the block through the state's rate and scale, not only through
    // the direct call.
    EXPECT_EQ(r.data[10], c.code);
  }
}

// In a triplet's first byte, bit 2 says valid and the low two bits give the type: 0 for field 1, 1
// for field 2, 2 and 3 for DTVCC. So 0xF8 is an invalid field 1 triplet and 0xFC a valid one.
TEST(CaptionBlock, TheFirstValidTripletOfEachFieldGivesItsPair) {
  struct Case {
    const char* name;
    Bytes in;
    uint8_t pairs[4];
    Bytes copied;
    uint32_t flags;
  };
  // In the first case 0xF8 is skipped as invalid, FC 11 22 becomes the field 1 pair, and FC 33 44
  // is dropped because that field already has its pair. A field without a valid triplet gets 80 80
  // and no flag. DTVCC triplets are copied even when invalid, as 0xFA shows.
  const Case cases[] = {
      {"invalid first, later ones skipped",
       {0xF8, 1, 2, 0xFC, 0x11, 0x22, 0xFC, 0x33, 0x44, 0xFD, 0x55, 0x66, 0xFE, 7, 8, 0xFF, 9, 10},
       {0x11, 0x22, 0x55, 0x66},
       {0xFC, 0x11, 0x22, 0xFD, 0x55, 0x66, 0xFE, 7, 8, 0xFF, 9, 10},
       0x1000 | 0x100 | 0x200},
      {"field 2 only", {0xFD, 0x41, 0x42, 0xF8, 0, 0}, {0x80, 0x80, 0x41, 0x42}, {0xFD, 0x41, 0x42}, 0x1000 | 0x200},
      {"DTVCC only", {0xFF, 1, 2, 0xFA, 3, 4}, {0x80, 0x80, 0x80, 0x80}, {0xFF, 1, 2, 0xFA, 3, 4}, 0x1000},
      {"none", {}, {0x80, 0x80, 0x80, 0x80}, {}, 0x1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mvps::StreamParameterSets s = State();
    CaptionRecord r = {};
    ASSERT_EQ(mvh264::PackCaptionCdp(&s, c.in.data(), c.in.size(), &r), 0);
    EXPECT_EQ(Bytes(r.data, r.data + 4), Bytes(c.pairs, c.pairs + 4));
    EXPECT_EQ(RecordTriplets(&r), c.copied);
    // cc_count is the number of triplets there.
    EXPECT_EQ(r.data[15], 0xE0 | (c.copied.size() / 3));
    EXPECT_EQ(r.flags, c.flags);
    // Both length bytes count from index 7 to the end. The first case keeps four triplets, so the
    // block is 16 + 12 + 4 = 32 bytes long and both hold 25.
    EXPECT_EQ(r.data[6], r.length - 7);
    EXPECT_EQ(r.data[9], r.length - 7);
    EXPECT_TRUE(ChecksumValid(r.data, r.length));
  }
}

TEST(CaptionBlock, TripletsThatDoNotFitAreRefused) {
  struct Case {
    size_t triplets;
    uint8_t first;  // first byte of every triplet
    int result;
  };
  // Two limits apply separately. The byte limit looks at the input before triplets are dropped, so
  // 67 field 1 triplets are refused although only one would be kept. The count limit looks at what
  // is kept: 32 DTVCC triplets would fit in bytes (96 + 56 = 152) but not in five bits.
  const Case cases[] = {
      {31, 0xFE, 0}, {32, 0xFE, -1},  // cc_count has 5 bits
      {66, 0xFC, 0},                  // 198 + 56 <= 256: one field-1 triplet kept
      {67, 0xFC, -1},                 // 201 + 56 > 256
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.triplets);
    mvps::StreamParameterSets s = State();
    Bytes t;
    for (size_t i = 0; i < c.triplets; ++i) t.insert(t.end(), {c.first, uint8_t(i), 0x40});
    CaptionRecord r;
    // The fill pattern shows whether a refused call touched the data: after -1 every byte must
    // still be 0xA5.
    std::memset(&r, 0xA5, sizeof r);
    EXPECT_EQ(mvh264::PackCaptionCdp(&s, t.data(), t.size(), &r), c.result);
    if (c.result < 0) {
      for (size_t i = 0; i < sizeof r.data; ++i) ASSERT_EQ(r.data[i], 0xA5);
    } else {
      EXPECT_TRUE(ChecksumValid(r.data, r.length));
    }
  }
}

TEST(CaptionLayer, DecodeAndRestripe) {
  Bytes t = naltest::TestTriplets(3, 4);
  Bytes user = Ga94(t);
  uint8_t block[256] = {};
  uint32_t length = 0, flags = 0;
  // This call returns 0 for success and 1 for failure. 25/1 is the frame rate, seen again as 0x3F
  // at index 10.
  ASSERT_EQ(kqS436CCDecodeCC(user.data(), uint32_t(user.size()), 25, 1, block, &length, &flags), 0u);
  Bytes got;
  ASSERT_TRUE(mvcc::CaptionBlockTriplets(block, length, &got));
  EXPECT_EQ(got, t);
  EXPECT_EQ(block[10], 0x3F);
  // Only the kind flag is set, although the triplets include valid pairs for both fields.
  // PackCaptionCdp would add the two field flags here.
  EXPECT_EQ(flags, 0x1000u);

  const uint32_t counter = 0xAB12;
  // The length goes in by value and comes back through the pointer, so one variable can serve for
  // both. The counter is written high byte first in the header and in the footer, and the checksum
  // has to be renewed to match.
  ASSERT_EQ(kqccRestripe708(block, length, &counter, &length), 0u);
  EXPECT_EQ(block[12], 0xAB);
  EXPECT_EQ(block[13], 0x12);
  EXPECT_EQ(block[length - 3], 0xAB);
  EXPECT_EQ(block[length - 2], 0x12);
  EXPECT_TRUE(ChecksumValid(block, length));

  // Not caption data, or cut short: nothing.
  struct Bad {
    const char* name;
    Bytes data;
  };
  // The user data's own count stays as it was, so it now promises more triplets than the shortened
  // data holds.
  Bytes cut(user.begin(), user.end() - 4);
  Bytes dtg = user;
  std::memcpy(dtg.data(), "DTG1", 4);
  Bytes type = user;
  // Type code 3 marks caption data in A/53; another code under the same "GA94" identifier must be
  // refused.
  type[4] = 0x06;
  const Bad bad[] = {{"cut", cut}, {"DTG1", dtg}, {"type", type}, {"empty", {}}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(kqS436CCDecodeCC(b.data.data(), uint32_t(b.data.size()), 25, 1, block, &length, &flags), 1u);
    // The length still holds the value of the successful decode when the first bad case runs, so a
    // failed call has to set it to 0 itself.
    EXPECT_EQ(length, 0u);
  }
  uint8_t junk[40] = {1, 2, 3};
  EXPECT_EQ(kqccRestripe708(junk, sizeof junk, &counter, nullptr), 1u);
  // Index 12 is where the counter's 0xAB would go, so a zero there shows that the refused buffer
  // was not renumbered.
  EXPECT_EQ(junk[12], 0);
}

TEST(ExtractCaptions, Ga94GivesARecordAndDtg1None) {
  mvps::StreamParameterSets s = State();
  Bytes t = naltest::TestTriplets(1);
  Bytes au = H264UnitWithUserData(Ga94(t));
  EXPECT_EQ(mvh264::ExtractCaptions(&s, au.data(), uint32_t(au.size())), 3);
  std::vector<CaptionRecord*> got = Drain(&s);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(RecordTriplets(got[0]), t);
  EXPECT_EQ(got[0]->flags, 0x1000u);
  Free(got);

  Bytes dtg = Ga94(t);
  std::memcpy(dtg.data(), "DTG1", 4);
  au = H264UnitWithUserData(dtg);
  // The return value counts the NAL units walked, not the captions found: "DTG1" data also gives 3
  // while the queue stays empty.
  EXPECT_EQ(mvh264::ExtractCaptions(&s, au.data(), uint32_t(au.size())), 3);
  EXPECT_TRUE(Drain(&s).empty());
  EXPECT_EQ(mvh264::ExtractCaptions(&s, au.data(), 0), 0);
}

TEST(ExtractCaptions, QueueOrderFollowsThePictureType) {
  mvps::StreamParameterSets s = State();
  // (picture type, picture index): I a; B b goes after the head; P c becomes the head; B d after it.
  const std::pair<int, int> steps[] = {{mvh264::kPictureB, 0}, {mvh264::kPictureI, 1}, {mvh264::kPictureB, 2},
                                       {mvh264::kPictureP, 3}, {mvh264::kPictureB, 4}, {7, 5}};
  for (auto [type, i] : steps) {
    // ExtractCaptions takes the picture type from the state, so it has to be set before each call.
    // The queue is drained only after the last step, or there would be no order to see.
    s.lastPictureType = type;
    Bytes au = H264UnitWithUserData(Ga94(naltest::TestTriplets(i)));
    mvh264::ExtractCaptions(&s, au.data(), uint32_t(au.size()));
  }
  std::vector<CaptionRecord*> got = Drain(&s);
  // B0 alone -> [0]; I1 head -> [1 0]; B2 after head -> [1 2 0]; P3 head -> [3 1 2 0]; B4 -> [3 4 1 2 0];
  // type 7 dropped.
  const int order[] = {3, 4, 1, 2, 0};
  ASSERT_EQ(got.size(), 5u);
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(RecordTriplets(got[k]), naltest::TestTriplets(order[k])) << k;
  // Renumbered in the order they were found (counter 0..5; the dropped one took number 5).
  const uint16_t numbers[] = {3, 4, 1, 2, 0};
  for (size_t k = 0; k < 5; ++k) {
    const CaptionRecord* r = got[k];
    // The counter is read high byte first from indexes 12-13, and below from the two bytes before
    // the checksum. Both copies must agree.
    EXPECT_EQ((r->data[12] << 8) | r->data[13], numbers[k]);
    EXPECT_EQ((r->data[r->length - 3] << 8) | r->data[r->length - 2], numbers[k]);
    EXPECT_TRUE(ChecksumValid(r->data, r->length));
  }
  EXPECT_EQ(s.captionCounter, 6u);
  Free(got);
}

TEST(ExtractCaptions, X264CaptionsEqualLibavcodecsSideData) {
  std::vector<Bytes> captions;
  // Picture 4 has no captions, and the others carry 0, 1 or 2 DTVCC triplets behind their two
  // CEA-608 pairs, so the sizes differ from picture to picture.
  for (int i = 0; i < 6; ++i) captions.push_back(i == 4 ? Bytes() : naltest::TestTriplets(i, i % 3));
  std::vector<Bytes> units = naltest::EncodeX264WithCaptions(64, 64, captions);
  ASSERT_EQ(units.size(), captions.size());
  std::vector<mvtest::AvDecodedFrame> frames = pstest::Decode("h264", units);
  ASSERT_EQ(frames.size(), units.size());
  mvps::StreamParameterSets s = State();
  // The type only has to be one whose records are kept. The queue is drained after each unit, so
  // its order plays no part here.
  s.lastPictureType = mvh264::kPictureI;
  for (size_t i = 0; i < units.size(); ++i) {
    SCOPED_TRACE(i);
    mvh264::ExtractCaptions(&s, units[i].data(), uint32_t(units[i].size()));
    std::vector<CaptionRecord*> got = Drain(&s);
    // Compares libavcodec's output with the input first. If the encoder had lost or changed
    // captions, the comparison with ExtractCaptions below would prove little.
    EXPECT_EQ(frames[i].a53Captions, captions[i]);
    if (captions[i].empty()) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(RecordTriplets(got[0]), frames[i].a53Captions);
    Free(got);
  }
}

// The HEVC access units of a fixture with a "GA94" prefix SEI of picture i's triplets before the first slice.
std::vector<Bytes> HevcWithCaptions(const std::vector<Bytes>& aus) {
  std::vector<Bytes> out;
  for (size_t i = 0; i < aus.size(); ++i) {
    const Bytes& au = aus[i];
    Bytes t = naltest::TestTriplets(int(i));
    Bytes payload = mvcc::A53SeiPayload(t.data(), t.size());
    Bytes sei = mvps::MakeHevcPrefixSeiNal(4, payload);
    // Without a slice in the unit the SEI goes to the end. HEVC types below 32 are slice units,
    // and the first of them sets the place.
    size_t at = au.size();
    for (const mvps::NalUnit& u : mvps::ScanAnnexB(au.data(), au.size()))
      if (mvps::HevcNalType(au[u.offset]) < 32) {
        // The place is the slice's start code, not its header, so the start code stays joined to
        // the slice once the SEI is put in front.
        at = u.startCode;
        break;
      }
    Bytes spliced(au.begin(), au.begin() + at);
    spliced.insert(spliced.end(), {0, 0, 0, 1});
    spliced.insert(spliced.end(), sei.begin(), sei.end());
    spliced.insert(spliced.end(), au.begin() + at, au.end());
    out.push_back(spliced);
  }
  return out;
}

TEST(ExtractCaptions, CaptionSeiSplicedIntoX265EqualsLibavcodecsSideData) {
  const pstest::Stream& st = pstest::Fixture("hevc_main");
  ASSERT_FALSE(st.data.empty());
  std::vector<Bytes> units = HevcWithCaptions(pstest::AccessUnits(st.data, true));
  std::vector<mvtest::AvDecodedFrame> frames = pstest::Decode("hevc", units);
  ASSERT_EQ(frames.size(), units.size());
  mvps::StreamParameterSets s = State(true);
  for (const mvtest::AvDecodedFrame& f : frames) {
    SCOPED_TRACE(f.pts);
    ASSERT_GE(f.pts, 0);
    ASSERT_LT(size_t(f.pts), units.size());
    // Decoded frames come in display order, which may differ from the order of the units. The pts
    // is used as the index of the unit that each frame came from.
    const Bytes& au = units[size_t(f.pts)];
    EXPECT_EQ(f.a53Captions, naltest::TestTriplets(int(f.pts)));
    mvh264::ExtractCaptions(&s, au.data(), uint32_t(au.size()));
    std::vector<CaptionRecord*> got = Drain(&s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(RecordTriplets(got[0]), f.a53Captions);
    Free(got);
  }
}

// pic_struct of every picture-timing SEI of an HEVC access unit, in order.
std::vector<int> PicStructs(const Bytes& au) {
  std::vector<int> out;
  for (const mvps::NalUnit& u : mvps::ScanAnnexB(au.data(), au.size())) {
    if (mvps::HevcNalType(au[u.offset]) != 39) continue;
    Bytes rbsp;
    // The 2 is the length of the HEVC NAL header. Message offsets refer to the unescaped bytes in
    // rbsp, not to the access unit, and pic_struct is the high nibble: 0xB0 gives 11.
    for (const mvps::SeiMessage& m : mvps::ParseSeiMessages(au.data() + u.offset, u.length, 2, &rbsp))
      if (m.type == 1 && m.size) out.push_back(rbsp[m.rbspOffset] >> 4);
  }
  return out;
}

TEST(ExtractCaptions, TwoFieldHevcUnitsArePairedInTheOwnersBuffer) {
  const pstest::Stream& fields = pstest::Fixture("hevc_fields");
  ASSERT_FALSE(fields.data.empty());
  std::vector<Bytes> aus = pstest::AccessUnits(fields.data, true);
  ASSERT_GE(aus.size(), 2u);
  Bytes two = aus[0];
  two.insert(two.end(), aus[1].begin(), aus[1].end());
  ASSERT_EQ(PicStructs(two).size(), 2u);
  const Bytes source = two;
  // The buffer starts as a copy of the source, and the call changes it in place.
  Bytes rewrite = two;
  mvps::StreamParameterSets s = State(true);
  mvh264::ExtractCaptions(&s, two.data(), uint32_t(two.size()), rewrite.data());
  EXPECT_EQ(two, source);  // the host's source is not written
  // In HEVC, 11 means a top field paired with the next bottom field, and 10 a bottom field paired
  // with the previous top field.
  EXPECT_EQ(PicStructs(rewrite), (std::vector<int>{11, 10}));
  EXPECT_EQ(rewrite.size(), source.size());

  // A progressive stream with picture-timing SEI (HRD): the owner's buffer stays byte-identical.
  const pstest::Stream& hrd = pstest::Fixture("hevc_hrd");
  ASSERT_FALSE(hrd.data.empty());
  mvps::StreamParameterSets p = State(true);
  for (const Bytes& au : pstest::AccessUnits(hrd.data, true)) {
    Bytes copy = au;
    // Makes sure there is a timing SEI that could have been rewritten; without one an unchanged
    // buffer would prove nothing.
    EXPECT_FALSE(PicStructs(au).empty());
    mvh264::ExtractCaptions(&p, au.data(), uint32_t(au.size()), copy.data());
    EXPECT_EQ(copy, au);
  }
}

// Cut, resized and scrambled access units with caption SEI: every walk stays inside the data (the
// sanitizer build sees a read past the exact-size copies).
TEST(ExtractCaptions, DamagedUnitsAreWalkedSafely) {
  std::vector<Bytes> x264 = naltest::EncodeX264WithCaptions(64, 64, {naltest::TestTriplets(1), naltest::TestTriplets(2)});
  ASSERT_EQ(x264.size(), 2u);
  const pstest::Stream& fields = pstest::Fixture("hevc_fields");
  ASSERT_FALSE(fields.data.empty());
  std::vector<Bytes> hevc = HevcWithCaptions(pstest::AccessUnits(fields.data, true));
  struct Source {
    bool hevc;
    Bytes au;
  };
  const Source sources[] = {{false, x264[0]}, {false, x264[1]}, {true, hevc[0]}, {true, hevc[1]}};
  // The fixed seed makes the damage the same in every run, so a failure can be repeated.
  uint32_t seed = 99;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (const Source& src : sources) {
    // Where the SEI units are: their size bytes get wrong values.
    std::vector<size_t> seiAt;
    for (const mvps::NalUnit& u : mvps::ScanAnnexB(src.au.data(), src.au.size())) {
      const int type = src.hevc ? mvps::HevcNalType(src.au[u.offset]) : mvps::H264NalType(src.au[u.offset]);
      // Points at the size byte of the first SEI message: behind the one-byte H.264 or two-byte
      // HEVC header and the message's type byte.
      if (type == (src.hevc ? 39 : 6)) seiAt.push_back(u.offset + (src.hevc ? 3 : 2));
    }
    ASSERT_FALSE(seiAt.empty());
    std::vector<Bytes> damaged;
    // Takes every cut from 0 to 300 bytes, where the headers are, and then steps of 97 to keep the
    // number of runs down.
    for (size_t n = 0; n < src.au.size(); n += n < 300 ? 1 : 97) damaged.emplace_back(src.au.begin(), src.au.begin() + n);
    for (size_t at : seiAt)
      for (uint8_t v : {0x00, 0x01, 0x7F, 0xFE, 0xFF}) {
        Bytes b = src.au;
        b[at] = v;
        // The type byte gets the same value. In SEI coding 0xFF means that the number goes on in
        // the next byte, so this also makes type and size run on into the payload.
        b[at - 1] = v;
        damaged.push_back(b);
        damaged.emplace_back(b.begin(), b.begin() + std::min(b.size(), at + 12));
      }
    for (int k = 0; k < 200; ++k) {
      Bytes b(src.au.begin(), src.au.begin() + std::min<size_t>(src.au.size(), 400));
      for (int j = 0; j < 4; ++j) b[next() % b.size()] = uint8_t(next() >> 24);
      damaged.push_back(b);
    }
    for (const Bytes& d : damaged) {
      mvps::StreamParameterSets s = State(src.hevc);
      s.lastPictureType = int32_t(next() % 5);
      Bytes exact(d);
      Bytes rewrite(d);
      mvh264::ExtractCaptions(&s, exact.data(), uint32_t(exact.size()), rewrite.data());
      std::vector<CaptionRecord*> got = Drain(&s);
      for (CaptionRecord* r : got) {
        ASSERT_LE(r->length, 256u);
        Bytes t;
        EXPECT_TRUE(mvcc::CaptionBlockTriplets(r->data, r->length, &t));
      }
      Free(got);
      uint8_t block[256];
      uint32_t length = 0, flags = 0;
      // The access unit is passed as if it were user data. The result does not matter, only that
      // the reads and the length stay within bounds.
      kqS436CCDecodeCC(exact.data(), uint32_t(exact.size()), 25, 1, block, &length, &flags);
      EXPECT_LE(length, 256u);
    }
  }
}

// A frame of the frame heap holding these bytes.
DFRAME* HeapFrame(const Bytes& data, size_t capacity) {
  DFRAME* f = nullptr;
  if (DFrameMemTrace(10, capacity, 0, &f, "test", __LINE__) != 0 || !f) return nullptr;
  if (!data.empty()) std::memcpy(f->buffer, data.data(), data.size());
  f->data_length = uint32_t(data.size());
  return f;
}

TEST(CaptionInserter, BlocksFromTheDecodeSideGoBackIntoX264Units) {
  std::vector<Bytes> none(4);
  std::vector<Bytes> units = naltest::EncodeX264WithCaptions(64, 64, none);
  ASSERT_EQ(units.size(), 4u);
  for (int lengthPrefixed = 0; lengthPrefixed < 2; ++lengthPrefixed) {
    SCOPED_TRACE(lengthPrefixed);
    std::vector<Bytes> out;
    for (size_t i = 0; i < units.size(); ++i) {
      Bytes t = naltest::TestTriplets(int(i) + 10, int(i));
      Bytes user = Ga94(t);
      uint8_t block[256];
      uint32_t length = 0, flags = 0;
      ASSERT_EQ(kqS436CCDecodeCC(user.data(), uint32_t(user.size()), 25, 1, block, &length, &flags), 0u);
      Bytes au = lengthPrefixed ? mvps::AnnexBToLengthPrefixed(units[i].data(), units[i].size()) : units[i];
      // Small frames grow through the frame heap.
      DFRAME* f = HeapFrame(au, au.size());
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(mvps::AddAvcCaptions(f, block, length, uint32_t(lengthPrefixed)), 0u);
      Bytes got(f->buffer, f->buffer + f->data_length);
      DFrameMemTrace(11, 0, 0, &f, "test", __LINE__);
      // Length-prefixed units go back to Annex B so that both rounds can be decoded and compared
      // in the same way.
      out.push_back(lengthPrefixed ? mvps::LengthPrefixedToAnnexB(got.data(), got.size()) : got);
      ASSERT_FALSE(out.back().empty());
    }
    std::vector<mvtest::AvDecodedFrame> frames = pstest::Decode("h264", out);
    ASSERT_EQ(frames.size(), out.size());
    for (size_t i = 0; i < frames.size(); ++i)
      EXPECT_EQ(frames[i].a53Captions, naltest::TestTriplets(int(i) + 10, int(i))) << i;
  }
}

TEST(CaptionInserter, AFrameThatCannotGrowKeepsItsData) {
  std::vector<Bytes> units = naltest::EncodeX264WithCaptions(64, 64, std::vector<Bytes>(1));
  ASSERT_EQ(units.size(), 1u);
  Bytes au = units[0];
  Bytes buffer = au;
  // This frame lives on the stack with a vector's memory as its buffer, filled to the last byte,
  // so the inserter can neither fit the SEI nor get more room.
  DFRAME f = {};
  f.buffer = buffer.data();
  f.buffer_size = uint32_t(buffer.size());
  f.data_length = uint32_t(buffer.size());
  mvps::StreamParameterSets s = State();
  CaptionRecord r = {};
  Bytes t = naltest::TestTriplets(0);
  ASSERT_EQ(mvh264::PackCaptionCdp(&s, t.data(), t.size(), &r), 0);
  EXPECT_EQ(mvps::AddAvcCaptions(&f, r.data, r.length, 0), 1u);
  EXPECT_EQ(buffer, au);
  EXPECT_EQ(f.data_length, au.size());
  // Not a caption block, or a unit without slices: refused; a block without triplets changes nothing.
  uint8_t junk[32] = {};
  EXPECT_EQ(mvps::AddAvcCaptions(&f, junk, sizeof junk, 0), 1u);
  Bytes empty(256);
  uint32_t flags = 0;
  int n = mvcc::PackCaptionBlock(nullptr, 0, 25, 1, mvcc::PairChoice::kKeepAll, empty.data(), &flags);
  ASSERT_GT(n, 0);
  // Succeeds although the frame is full: with no triplets there is nothing to insert, so no room
  // is needed.
  EXPECT_EQ(mvps::AddAvcCaptions(&f, empty.data(), uint32_t(n), 0), 0u);
  EXPECT_EQ(buffer, au);
}

}  // namespace
