// The stored AVC-Intra headers and their colour rewrite, through the exported functions: the table is
// what its generator makes from libx264; each header decodes x264's frames of its format in place of
// their own; the rewrite changes only the flagged codes, as ffprobe then reports, and refuses what it must.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/intra/avcintra/avci_header_table.h"
#include "mirovane/avcintra.h"
#include "platform/paramsets/h264_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "tests/paramsets/fixtures.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/test_support.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AvciTable, IsWhatTheGeneratorMakesFromLibx264) {
  std::string made = pstest::Capture(std::string(AVCI_GEN));
  // Without this check a generator that printed nothing would equal a table file that could not be
  // read, since Slurp gives an empty string for a path it cannot open.
  ASSERT_FALSE(made.empty());
  EXPECT_TRUE(made == Slurp(AVCI_TABLE)) << "the table differs from the generator's output";
}

// Where the first picture of a frame begins.
size_t FirstSlice(const std::vector<uint8_t>& frame) {
  for (const mvps::NalUnit& u : mvps::ScanAnnexB(frame.data(), frame.size())) {
    int t = mvps::H264NalType(frame[u.offset]);
    // Types 1 and 5 are the slices of non-IDR and IDR pictures. The offset returned is that of the
    // start code, not of the NAL byte, so the tail cut there can be appended to another header and
    // still parse.
    if (t == 1 || t == 5) return u.startCode;
  }
  return 0;
}

std::vector<mvtest::AvDecodedFrame> Decode(const std::vector<uint8_t>& data) {
  mvtest::AvDecodeResult r = mvtest::DecodeWithLibavcodec("h264", {data});
  EXPECT_TRUE(r.clean()) << r.error;
  return r.frames;
}

TEST(AvciTable, EachHeaderDecodesX264FramesOfItsFormat) {
  size_t count = 0;
  const mvavci::HeaderEntry* table = mvavci::HeaderTable(&count);
  ASSERT_EQ(count, 67u);
  for (size_t i = 0; i < count; ++i) {
    const mvavci::HeaderEntry& e = table[i];
    std::ostringstream what;
    what << "class " << e.avcClass << " " << e.width << "x" << e.height << (e.interlaced ? "i " : "p ")
         << e.rateNumerator << "/" << e.rateDenominator;
    SCOPED_TRACE(what.str());
    std::string path = pstest::ScratchFile("avci_" + std::to_string(i) + ".264");
    std::ostringstream cmd;
    cmd << AVCI_GEN << " --frame " << e.avcClass << " " << e.width << " " << e.height << " " << int(e.interlaced)
        << " " << e.rateNumerator << " " << e.rateDenominator << " " << path;
    ASSERT_EQ(mvtest::RunCommand(cmd.str()), 0);
    std::vector<uint8_t> frame = mvtest::ReadFile(path);
    size_t slice = FirstSlice(frame);
    // The bytes before the first slice are x264's own headers. They must fill at least the 512
    // bytes of a stored header, and a frame without slices, reported as 0, stops here.
    ASSERT_GE(slice, 512u);
    // Splices the table's header onto the picture: x264's bytes before the slice are dropped and
    // the stored 512 take their place. The slices are then parsed with the stored parameter sets,
    // so a disagreement with the encoder tends to show as a decoding error or different samples.
    std::vector<uint8_t> stored(e.header, e.header + mvavci::kHeaderSize);
    stored.insert(stored.end(), frame.begin() + long(slice), frame.end());
    std::vector<mvtest::AvDecodedFrame> own = Decode(frame), ours = Decode(stored);
    ASSERT_EQ(own.size(), 1u);
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(ours[0].width, e.width);
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(own[0].plane[c] == ours[0].plane[c]) << "plane " << c;
  }
}

TEST(AvciTable, HeadersAreChosenByFourccRateAndSize) {
  uint8_t h[mvavci::kHeaderSize];
  // One request and the entry it must find. The rate is the whole number a caller passes, while
  // rateNumerator belongs to the entry's frame rate: 29 finds 30000. Interlaced formats may be
  // asked for by field rate, so ai16 at 59 also finds 30000 and ai15 at 50 finds 25, yet ai25
  // finds 25 from 25.
  struct Case {
    const char* fourcc;
    uint32_t rate, height, width;
    int avcClass;
    bool interlaced;
    uint32_t rateNumerator;
  } cases[] = {
      {"ai12", 25, 1080, 1920, 100, false, 25},     {"ai13", 29, 1080, 1920, 100, false, 30000},
      {"ai16", 59, 1080, 1920, 100, true, 30000},   {"ai15", 50, 1080, 1920, 100, true, 25},
      {"ai1p", 59, 720, 1280, 100, false, 60000},   {"ai1q", 50, 720, 1280, 100, false, 50},
      {"ai25", 25, 1080, 1920, 200, true, 25},      {"ai2q", 50, 720, 1280, 200, false, 50},
      {"ai52", 23, 1080, 1920, 50, false, 24000},   {"ai5p", 60, 720, 960, 50, false, 60000},
      {"AVin", 29, 1080, 1920, 100, true, 30000},   {"AVin", 25, 1080, 1920, 100, false, 25},
      {"xi30", 25, 2160, 3840, 300, false, 25},     {"xi48", 59, 2160, 4096, 480, false, 60000},
      {"avc4", 24, 1080, 2048, 100, false, 24000},  {"avc4", 50, 2160, 4096, 300, false, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fourcc) + " " + std::to_string(c.rate) + " " + std::to_string(c.height));
    // Packs the first character into the top byte, so "ai12" becomes 0x61693132. Going through
    // uint8_t keeps a char with its top bit set from sign-extending over the other bytes.
    uint32_t f = (uint32_t(uint8_t(c.fourcc[0])) << 24) | (uint32_t(uint8_t(c.fourcc[1])) << 16) |
                 (uint32_t(uint8_t(c.fourcc[2])) << 8) | uint32_t(uint8_t(c.fourcc[3]));
    // Height comes before width in these calls. The return value is the header's size, 512, or 0
    // when there is no header to give.
    ASSERT_EQ(avciGetHeader(f, c.rate, c.height, c.width, h), 512u);
    const mvavci::HeaderEntry* e = mvavci::FindHeaderFor(f, c.rate, c.height, c.width);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->avcClass, c.avcClass);
    EXPECT_EQ(bool(e->interlaced), c.interlaced);
    EXPECT_EQ(e->rateNumerator, c.rateNumerator);
    EXPECT_EQ(std::memcmp(h, e->header, 512), 0);
    // Either byte order of the FOURCC.
    EXPECT_EQ(avciGetHeader(__builtin_bswap32(f), c.rate, c.height, c.width, h), 512u);
  }
  const uint32_t ai12 = 0x61693132;
  EXPECT_EQ(avciGetHeader(ai12, 30, 1080, 1920, h) != 0, true);
  EXPECT_EQ(avciGetHeader(ai12, 48, 1080, 1920, h), 0u);       // no such rate
  EXPECT_EQ(avciGetHeader(ai12, 25, 1080, 1440, h), 0u);       // no such size for class 100
  EXPECT_EQ(avciGetHeader(0x61766331, 25, 1080, 1920, h), 0u);  // 'avc1' is no AVC-Intra format
  EXPECT_EQ(avciGetHeader(ai12, 25, 1080, 1920, nullptr), 0u);
}

// Zeroes the whole record first, so nothing but the flags and the three codes is set. The codes
// are stored even when no flag names them, which lets the tests prove that unflagged codes are
// ignored.
DFRAME_HEADER Colour(uint32_t flags, uint32_t p, uint32_t t, uint32_t m) {
  DFRAME_HEADER h;
  std::memset(&h, 0, sizeof h);
  h.colour.flags = flags;
  h.colour.primaries = p;
  h.colour.transfer = t;
  h.colour.matrix = m;
  return h;
}

// With several SPS units the last one read stands, and with none the default-constructed value
// comes back.
mvps::H264Sps SpsOf(const uint8_t* header, size_t size) {
  mvps::H264Sps sps;
  for (const mvps::NalUnit& u : mvps::ScanAnnexB(header, size)) {
    if (mvps::H264NalType(header[u.offset]) == 7) {
      EXPECT_TRUE(mvps::ReadH264Sps(header + u.offset, u.length, &sps));
    }
  }
  return sps;
}

TEST(AvciColour, RewritesTableAndX264HeadersAsFfprobeThenReports) {
  uint8_t table[512];
  ASSERT_EQ(avciGetHeader(0x61693132, 25, 1080, 1920, table), 512u);
  const pstest::Stream& s = pstest::Fixture("h264_avci100");
  ASSERT_GE(s.data.size(), 1024u);
  struct Source {
    const char* what;
    std::vector<uint8_t> header;
  } sources[] = {{"table", std::vector<uint8_t>(table, table + 512)},
                 {"x264", std::vector<uint8_t>(s.data.begin(), s.data.begin() + 512)}};
  std::vector<uint8_t> body(s.data.begin() + long(FirstSlice(s.data)), s.data.end());
  for (Source& src : sources) {
    SCOPED_TRACE(src.what);
    std::vector<uint8_t> h = src.header;
    mvps::H264Sps before = SpsOf(h.data(), h.size());
    ASSERT_TRUE(before.vui.colourDescriptionPresent);
    EXPECT_EQ(before.vui.colourPrimaries, 1);
    // Only the flagged field changes.
    DFRAME_HEADER one = Colour(MV_COLOUR_TRANSFER, 9, 16, 9);
    ASSERT_EQ(avciSetHeaderColorInfo(h.data(), uint32_t(h.size()), &one), 1u);
    mvps::H264Sps partial = SpsOf(h.data(), h.size());
    EXPECT_EQ(partial.vui.colourPrimaries, 1);
    EXPECT_EQ(partial.vui.transferCharacteristics, 16);
    EXPECT_EQ(partial.vui.matrixCoefficients, 1);
    // All three, through the frame form.
    std::unique_ptr<DFRAME> frame(new DFRAME());
    std::memset(frame.get(), 0, sizeof(DFRAME));
    // 0x1C is three flag bits, one each for primaries, transfer and matrix.
    frame->header = Colour(0x1C, 9, 16, 9);
    ASSERT_EQ(avciSetHeaderColor(h.data(), uint32_t(h.size()), frame.get()), 1u);
    mvps::H264Sps after = SpsOf(h.data(), h.size());
    // Puts the old codes back into the parsed copy and serialises both. Any other field the
    // rewrite had disturbed would then show as a difference in the written bytes.
    after.vui.colourBit = before.vui.colourBit;
    after.vui.colourPrimaries = before.vui.colourPrimaries;
    after.vui.transferCharacteristics = before.vui.transferCharacteristics;
    after.vui.matrixCoefficients = before.vui.matrixCoefficients;
    EXPECT_EQ(mvps::WriteH264Sps(after), mvps::WriteH264Sps(before)) << "only the colour codes change";
    std::vector<uint8_t> stream = h;
    stream.insert(stream.end(), body.begin(), body.end());
    std::string path = pstest::ScratchFile(std::string("avci_recoloured_") + src.what + ".264");
    ASSERT_TRUE(pstest::WriteBytes(path, stream));
    auto probe = pstest::ProbeStream(path);
    EXPECT_EQ(probe.at("color_primaries"), "bt2020");
    EXPECT_EQ(probe.at("color_transfer"), "smpte2084");
    EXPECT_EQ(probe.at("color_space"), "bt2020nc");
    EXPECT_EQ(h.size(), 512u);
  }
}

TEST(AvciColour, RefusalsLeaveTheHeaderAlone) {
  uint8_t table[512];
  ASSERT_EQ(avciGetHeader(0x61693132, 25, 1080, 1920, table), 512u);
  std::vector<uint8_t> good(table, table + 512);
  // Both records carry the same codes; only the flags differ, and those of none name fields
  // outside the three codes. Its refusal is therefore due to the flags alone.
  DFRAME_HEADER all = Colour(0x1C, 9, 16, 9), none = Colour(MV_COLOUR_DISPLAY_RED | MV_COLOUR_FLAG_BIT0, 9, 16, 9);
  // An SPS without colour description, in a header of the same layout.
  mvps::H264Sps sps = SpsOf(table, 512);
  sps.vui.colourDescriptionPresent = false;
  // A start code, an access unit delimiter (type 9) with one payload byte, then the start code for
  // the SPS appended next. Zero padding brings the whole to 512 bytes.
  std::vector<uint8_t> plain = {0, 0, 0, 1, 0x09, 0x10, 0, 0, 0, 1};
  std::vector<uint8_t> written = mvps::WriteH264Sps(sps);
  plain.insert(plain.end(), written.begin(), written.end());
  plain.resize(512, 0);
  std::vector<uint8_t> noSps(512, 0);
  noSps[3] = 1;
  noSps[4] = 0x09;
  struct Case {
    const char* what;
    std::vector<uint8_t> header;
    const DFRAME_HEADER* colour;
    uint32_t size;
  } cases[] = {
      {"no flagged field", good, &none, 512},
      {"size below 16", good, &all, 15},
      {"no record", good, nullptr, 512},
      {"no SPS", noSps, &all, 512},
      {"no colour description", plain, &all, 512},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> h = c.header;
    EXPECT_EQ(avciSetHeaderColorInfo(h.data(), c.size, c.colour), 0u);
    EXPECT_EQ(h, c.header);
  }
  EXPECT_EQ(avciSetHeaderColorInfo(nullptr, 512, &all), 0u);
  EXPECT_EQ(avciSetHeaderColor(good.data(), 512, nullptr), 0u);
}

// Over every table header and a grid of codes: the rewrite succeeds exactly when the new codes keep the
// SPS's emulation prevention as it is, and then the SPS is what the writer makes of the new codes.
TEST(AvciColour, ChangesNeedingOtherEmulationPreventionAreUndone) {
  size_t count = 0;
  const mvavci::HeaderEntry* table = mvavci::HeaderTable(&count);
  int done = 0, undone = 0;
  for (size_t i = 0; i < count; ++i) {
    std::vector<uint8_t> stored(table[i].header, table[i].header + 512);
    mvps::NalUnit spsUnit;
    for (const mvps::NalUnit& u : mvps::ScanAnnexB(stored.data(), stored.size()))
      if (mvps::H264NalType(stored[u.offset]) == 7) spsUnit = u;
    std::vector<uint8_t> original(stored.begin() + spsUnit.offset, stored.begin() + spsUnit.offset + spsUnit.length);
    mvps::H264Sps sps;
    ASSERT_TRUE(mvps::ReadH264Sps(original.data(), original.size(), &sps));
    // Zeros and small values are in the grid because two zero bytes followed by a byte of 3 or
    // less need an inserted 03. Depending on the bits around the codes, such values can create or
    // remove that byte.
    for (uint32_t p : {0u, 1u, 2u, 3u, 9u, 128u}) {
      for (uint32_t t : {0u, 1u, 3u, 16u}) {
        for (uint32_t m : {0u, 1u, 3u, 9u}) {
          mvps::H264Sps changed = sps;
          changed.vui.colourPrimaries = uint8_t(p);
          changed.vui.transferCharacteristics = uint8_t(t);
          changed.vui.matrixCoefficients = uint8_t(m);
          std::vector<uint8_t> canonical = mvps::WriteH264Sps(changed);
          // Same emulation prevention: the canonical form differs from the stored SPS only in the bytes of
          // the three codes (at most four, around the code bits).
          size_t differ = 0, first = canonical.size(), last = 0;
          bool sameLength = canonical.size() == original.size();
          for (size_t k = 0; sameLength && k < canonical.size(); ++k)
            if (canonical[k] != original[k]) ++differ, first = std::min(first, k), last = k;
          // Differences at bytes 20 and 23 give 3 and pass; 20 and 24 give 4, too far apart for
          // the codes alone. With no difference first is still the size and last is 0, so the
          // subtraction would wrap; testing differ first avoids that. Writing the codes already
          // present counts as success.
          bool expectDone = sameLength && (differ == 0 || last - first < 4);
          std::vector<uint8_t> h = stored;
          DFRAME_HEADER colour = Colour(0x1C, p, t, m);
          uint32_t r = avciSetHeaderColorInfo(h.data(), 512, &colour);
          ASSERT_EQ(r, expectDone ? 1u : 0u) << i << " codes " << p << " " << t << " " << m;
          if (r) {
            EXPECT_EQ(std::vector<uint8_t>(h.begin() + spsUnit.offset, h.begin() + spsUnit.offset + spsUnit.length),
                      canonical);
            ++done;
          } else {
            EXPECT_EQ(h, stored);
            ++undone;
          }
        }
      }
    }
  }
  // Both outcomes have to occur, or the grid would prove just one half of the rule.
  EXPECT_GT(done, 0);
  EXPECT_GT(undone, 0);
}

}  // namespace
