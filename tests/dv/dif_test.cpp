// The DIF layout, the VAUX ancillary routines and the rebuild of DIF sequences, on synthetic frames and on
// FFmpeg's DV frames.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <vector>

#include "codecs/intra/dv/dif.h"
#include "mirovane/dv.h"
#include "tests/dv/dv_fixtures.h"
#include "tests/support/avcodec_decode.h"

namespace {

using dvtest::Fcc;

// A frame whose blocks carry the standard ID bytes of their position: section type, sequence number in
// the top four bits of ID byte 1, block number within the section.
std::vector<uint8_t> SyntheticFrame(const DVDifLayout& l, uint8_t payload = 0xFF) {
  std::vector<uint8_t> f(DVDifFrameBytes(l), payload);
  for (uint32_t c = 0; c < l.channels; ++c)
    for (uint32_t s = 0; s < l.sequences; ++s)
      for (uint32_t b = 0; b < 150; ++b) {
        uint8_t* blk = f.data() + c * l.channel_bytes + s * 12000 + b * 80;
        uint8_t type, number;
        if (b == 0) type = 0, number = 0;
        else if (b < 3) type = 1, number = uint8_t(b - 1);
        else if (b < 6) type = 2, number = uint8_t(b - 3);
        else if ((b - 6) % 16 == 0) type = 3, number = uint8_t((b - 6) / 16);
        else type = 4, number = uint8_t(b - 6 - (b - 6) / 16 - 1);
        blk[0] = uint8_t(type << 5 | 0x1F);
        blk[1] = uint8_t(s << 4 | 0x07);
        blk[2] = number;
      }
  return f;
}

uint8_t* Block(std::vector<uint8_t>& f, const DVDifLayout& l, uint32_t c, uint32_t s, uint32_t b) {
  return f.data() + c * l.channel_bytes + s * 12000 + b * 80;
}

TEST(DvDifLayout, Table) {
  struct Row {
    const char* fourcc;
    uint32_t channels, sequences, channel_bytes;
  } rows[] = {{"dvh5", 4, 12, 144000}, {"dvh6", 4, 10, 120000}, {"dvhp", 2, 10, 120000}, {"dvhq", 2, 12, 144000},
              {"dvcp", 1, 12, 144000}, {"dv5n", 2, 10, 120000}, {"dv5p", 2, 12, 144000}, {"dvc ", 1, 10, 120000},
              {"dvsd", 0, 0, 0},       {"abcd", 0, 0, 0}};
  for (const Row& r : rows) {
    DVDifLayout l;
    EXPECT_EQ(&l, InitDVDifLayout(&l, Fcc(r.fourcc)));
    EXPECT_EQ(Fcc(r.fourcc), l.fourcc);
    EXPECT_EQ(r.channels, l.channels) << r.fourcc;
    EXPECT_EQ(r.sequences, l.sequences) << r.fourcc;
    EXPECT_EQ(r.channel_bytes, l.channel_bytes) << r.fourcc;
    EXPECT_EQ(12000u, l.sequence_bytes);
  }
}

// Where each kind of VAUX block keeps its ancillary payload.
TEST(DvDifVaux, AncillaryAreas) {
  struct Row {
    uint32_t sequence, block;  // block index within the sequence (3..5 are VAUX 0..2)
    int marker_at;             // where the marker is placed (-1: none)
    uint32_t offset, length;   // expected payload; length 0: no area
  } rows[] = {
      {0, 3, 3, 6, 72},  {0, 4, 3, 6, 72},  {0, 5, 3, 6, 42},  {0, 5, 33, 0, 0}, {0, 3, 33, 0, 0},
      {1, 4, 3, 6, 72},  {1, 5, 3, 6, 72},  {1, 3, 3, 6, 72},  {1, 3, 33, 36, 42}, {1, 4, 33, 0, 0},
      {2, 3, -1, 0, 0},  {3, 3, -1, 0, 0},  {0, 6, 3, 0, 0},  // an audio block is not VAUX
  };
  DVDifLayout l;
  InitDVDifLayout(&l, Fcc("dvh5"));
  for (const Row& r : rows) {
    auto f = SyntheticFrame(l, 0x00);
    uint8_t* blk = Block(f, l, 1, r.sequence, r.block);
    if (r.marker_at >= 0) blk[r.marker_at] = 0xE3;
    const std::vector<uint8_t> before(blk, blk + 80);
    std::vector<uint8_t> data(100);
    for (int i = 0; i < 100; ++i) data[i] = uint8_t(0x20 + i);
    EXPECT_EQ(r.length, InsertAncIntoVAUX(&l, f.data(), 1, r.sequence, r.block, data.data(), 100))
        << "sequence " << r.sequence << " block " << r.block;
    for (uint32_t i = 0; i < 80; ++i) {
      const bool in_area = r.length && i >= r.offset && i < r.offset + r.length;
      if (in_area) {
        EXPECT_EQ(data[i - r.offset], blk[i]);
      } else {
        EXPECT_EQ(before[i], blk[i]) << "byte " << i;
      }
    }
    std::vector<uint8_t> out(200, 0xAA);
    const uint32_t got = ReadAncFromVAUX(&l, f.data(), 1, r.sequence, r.block, out.data(), 200);
    EXPECT_EQ(r.length, got);
    // A short insert fills the rest of the area with 0xFF.
    if (r.length) {
      EXPECT_EQ(0, std::memcmp(out.data(), data.data(), r.length));
      EXPECT_EQ(5u, InsertAncIntoVAUX(&l, f.data(), 1, r.sequence, r.block, data.data(), 5));
      for (uint32_t i = r.offset + 5; i < r.offset + r.length; ++i) EXPECT_EQ(0xFF, blk[i]);
    }
  }
}

TEST(DvDifVaux, HundredBytesIntoAMarkedDvh5Frame) {
  DVDifLayout l;
  InitDVDifLayout(&l, Fcc("dvh5"));
  auto f = SyntheticFrame(l, 0x00);
  for (uint32_t c = 0; c < 4; ++c)
    for (uint32_t s = 0; s < 12; ++s)
      for (uint32_t b = 3; b <= 5; ++b) Block(f, l, c, s, b)[3] = 0xE3;
  const auto before = f;
  std::vector<uint8_t> data(100);
  for (int i = 0; i < 100; ++i) data[i] = uint8_t(i + 1);
  EXPECT_EQ(100u, InsertAncIntoVAUX(&l, f.data(), data.data(), 100));
  const uint8_t* c0 = Block(f, l, 0, 0, 3);
  const uint8_t* c1 = Block(f, l, 1, 0, 3);
  EXPECT_EQ(0, std::memcmp(c0 + 6, data.data(), 72));
  EXPECT_EQ(0, std::memcmp(c1 + 6, data.data() + 72, 28));
  for (int i = 6 + 28; i < 78; ++i) EXPECT_EQ(0xFF, c1[i]);
  // Everything else is untouched.
  for (size_t i = 0; i < f.size(); ++i) {
    const size_t c0_at = 0 * 144000 + 3 * 80, c1_at = 1 * 144000 + 3 * 80;
    if ((i >= c0_at && i < c0_at + 80) || (i >= c1_at && i < c1_at + 80)) continue;
    ASSERT_EQ(before[i], f[i]) << "byte " << i;
  }
  // Reading back gives the bytes in the same order.
  std::vector<uint8_t> out(100);
  uint32_t count = 99;
  EXPECT_EQ(100u, ReadAncFromVAUX(&l, f.data(), 100, out.data(), &count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(data, out);
}

TEST(DvDifVaux, EvenBlockTwoKeepsItsStandardPacks) {
  DVDifLayout l;
  InitDVDifLayout(&l, Fcc("dvhp"));
  auto f = SyntheticFrame(l, 0x00);
  uint8_t* blk = Block(f, l, 0, 0, 5);
  blk[3] = 0xE3;
  for (int i = 48; i < 80; ++i) blk[i] = uint8_t(i);
  std::vector<uint8_t> data(80, 0x11);
  EXPECT_EQ(42u, InsertAncIntoVAUX(&l, f.data(), 0, 0, 5, data.data(), 80));
  for (int i = 6; i < 48; ++i) EXPECT_EQ(0x11, blk[i]);
  for (int i = 48; i < 80; ++i) EXPECT_EQ(i, blk[i]);
}

// The closed-caption pack is found only at a pack start; the source-control pack moves the scan on four
// bytes, landing on its last byte, which again counts as a pack start.
TEST(DvDifVaux, CaptionSearch) {
  struct Row {
    std::vector<std::pair<int, uint8_t>> bytes;  // set in a block of 0x00 payload
    bool found;
    int pack_at;
  } rows[] = {
      {{{3, 0x65}, {4, 1}, {5, 2}, {6, 3}, {7, 4}}, true, 3},
      {{{10, 0x65}}, false, 0},                                   // after 0x00: not a pack start
      {{{9, 0xFF}, {10, 0x65}}, true, 10},                        // after 0xFF: a pack start
      {{{3, 0x61}, {7, 0x65}}, true, 7},                          // 0x61 moves on four
      {{{3, 0x61}, {8, 0x65}}, false, 0},                         // ... not five
      {{{3, 0x61}, {7, 0x61}, {11, 0x65}}, true, 11},
      {{{78, 0xFF}, {79, 0x65}}, false, 0},                       // no room for its data in the block
      {{{74, 0xFF}, {75, 0x65}}, true, 75},
  };
  DVDifLayout l;
  InitDVDifLayout(&l, Fcc("dvhp"));
  for (size_t n = 0; n < std::size(rows); ++n) {
    auto f = SyntheticFrame(l, 0x00);
    uint8_t* blk = Block(f, l, 0, 2, 4);
    for (auto [at, v] : rows[n].bytes) blk[at] = v;
    if (rows[n].found)
      for (int i = 1; i <= 4; ++i) blk[rows[n].pack_at + i] = uint8_t(0x40 + i);
    uint8_t out[8] = {};
    const uint32_t got = ReadAncFromVAUX(&l, f.data(), 0, 2, 4, out, 8);
    EXPECT_EQ(rows[n].found ? 4u : 0u, got) << "row " << n;
    if (rows[n].found) {
      EXPECT_EQ(0x41, out[0]);
      EXPECT_EQ(0x44, out[3]);
    }
  }
}

// Without markers the whole-frame reader gives four bytes for each VAUX block with a caption pack.
TEST(DvDifVaux, CaptionPacksWithoutMarkers) {
  DVDifLayout l;
  InitDVDifLayout(&l, Fcc("dvh6"));
  auto f = SyntheticFrame(l, 0xFF);
  const uint32_t at[][3] = {{2, 0, 3}, {0, 1, 5}, {3, 9, 4}};  // channel, sequence, block
  for (int i = 0; i < 3; ++i) {
    uint8_t* blk = Block(f, l, at[i][0], at[i][1], at[i][2]);
    blk[20] = 0x65;
    for (int k = 1; k <= 4; ++k) blk[20 + k] = uint8_t(i * 16 + k);
  }
  std::vector<uint8_t> out(64, 0);
  EXPECT_EQ(12u, ReadAncFromVAUX(&l, f.data(), 64, out.data(), nullptr));
  // Walk order: sequence 0 (block 3, channel 2), sequence 1 (block 5, channel 0), sequence 9.
  EXPECT_EQ(1, out[0]);
  EXPECT_EQ(17, out[4]);
  EXPECT_EQ(33, out[8]);
}

// Whatever the maximum, nothing is written past it.
TEST(DvDifVaux, WholeFrameReaderStaysWithinTheMaximum) {
  DVDifLayout l;
  InitDVDifLayout(&l, Fcc("dvhp"));
  auto f = SyntheticFrame(l, 0xFF);
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t s = 0; s < 10; ++s)
      for (uint32_t b = 3; b <= 5; ++b) {
        uint8_t* blk = Block(f, l, c, s, b);
        if ((s + b + c) % 3 == 0) blk[3] = 0xE3;
        else blk[40] = 0x65;  // a caption pack instead
      }
  for (uint32_t maximum : {0u, 1u, 3u, 4u, 5u, 41u, 72u, 73u, 75u, 76u, 200u, 1000u, 5000u}) {
    std::vector<uint8_t> out(maximum + 64, 0xA5);
    const uint32_t got = ReadAncFromVAUX(&l, f.data(), maximum, out.data(), nullptr);
    EXPECT_LE(got, maximum);
    for (size_t i = maximum; i < out.size(); ++i) ASSERT_EQ(0xA5, out[i]) << "maximum " << maximum;
  }
  // The sized reader reads nothing from a frame shorter than its layout.
  uint8_t out[16];
  EXPECT_EQ(0u, ReadAncFromVAUXSized(&l, f.data(), f.size() - 1, 16, out));
  EXPECT_GT(ReadAncFromVAUXSized(&l, f.data(), f.size(), 16, out), 0u);
}

// Keeps only the video blocks of each DIF sequence (and, with `keep_header`, the 480-byte header section).
std::vector<uint8_t> CutToVideo(const std::vector<uint8_t>& frame, bool keep_header = false, bool keep_audio = false) {
  std::vector<uint8_t> out;
  for (size_t s = 0; s + 12000 <= frame.size(); s += 12000) {
    if (keep_header) out.insert(out.end(), frame.begin() + s, frame.begin() + s + 480);
    for (size_t b = 6; b < 150; ++b) {
      const uint8_t* blk = frame.data() + s + b * 80;
      const int type = blk[0] >> 5;
      if (type == 4 || (keep_audio && type == 3)) out.insert(out.end(), blk, blk + 80);
    }
  }
  return out;
}

TEST(DvDifRebuild, FfmpegFramesCutToVideoBlocksDecodeIdentically) {
  for (const dvtest::Geometry& g : dvtest::kDv100Geometries) {
    SCOPED_TRACE(g.name);
    const auto frames = dvtest::FfmpegDvFrames(g, 1);
    ASSERT_EQ(1u, frames.size());
    const auto& original = frames[0];
    const DvRebuildGeometry geo = DvRebuildGeometryFor(Fcc(g.layout));
    ASSERT_EQ(geo.frame_bytes(), original.size());
    for (bool keep_audio : {false, true}) {
      const auto video = CutToVideo(original, false, keep_audio);
      if (!keep_audio) {
        ASSERT_EQ(geo.channels * geo.sequences * 10800u, video.size());
      }
      // Exactly the cut's bytes: the rebuild must not need more.
      std::vector<uint8_t> rebuilt(original.size() + 16, 0x5A);
      ASSERT_EQ(geo.frame_bytes(), DvInsertDifBlocks(rebuilt.data(), rebuilt.size(), video.data(), video.size(),
                                                     Fcc(g.layout)));
      for (size_t i = original.size(); i < rebuilt.size(); ++i) ASSERT_EQ(0x5A, rebuilt[i]);
      rebuilt.resize(original.size());
      const auto a = mvtest::DecodeOneWithLibavcodec("dvvideo", original.data(), original.size());
      const auto b = mvtest::DecodeOneWithLibavcodec("dvvideo", rebuilt.data(), rebuilt.size());
      ASSERT_EQ(1u, a.frames.size());
      ASSERT_EQ(1u, b.frames.size()) << b.error;
      EXPECT_TRUE(b.clean());
      EXPECT_EQ(a.frames[0].width, b.frames[0].width);
      EXPECT_EQ(a.frames[0].height, b.frames[0].height);
      for (int p = 0; p < 3; ++p) EXPECT_TRUE(a.frames[0].plane[p] == b.frames[0].plane[p]) << "plane " << p;
    }
    // The export gives the same frame.
    const auto video = CutToVideo(original);
    std::vector<uint8_t> a(original.size()), b(original.size());
    DvInsertDifBlocks(a.data(), a.size(), video.data(), video.size(), Fcc(g.layout));
    EXPECT_EQ(geo.frame_bytes(), kqDvHdInsertDIFBlocks(nullptr, b.data(), video.data(), Fcc(g.layout)));
    EXPECT_TRUE(a == b);
    // One byte short of the source: nothing written.
    std::vector<uint8_t> c(original.size(), 0x33);
    EXPECT_EQ(0u, DvInsertDifBlocks(c.data(), c.size(), video.data(), video.size() - 1, Fcc(g.layout)));
    EXPECT_EQ(0u, DvInsertDifBlocks(c.data(), c.size() - 1, video.data(), video.size(), Fcc(g.layout)));
    EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](uint8_t v) { return v == 0x33; }));
  }
}

// SD frames rebuild only from sources that carry their header sections.
TEST(DvDifRebuild, StandardDefinitionNeedsHeaderSections) {
  for (const dvtest::Geometry& g : {dvtest::kDv50Ntsc, dvtest::kDv50Pal, dvtest::kDv25Ntsc, dvtest::kDv25Pal}) {
    SCOPED_TRACE(g.name);
    const auto original = dvtest::FfmpegDvFrames(g, 1).at(0);
    std::vector<uint8_t> out(original.size(), 0x33);
    const auto video = CutToVideo(original);
    EXPECT_EQ(0u, DvInsertDifBlocks(out.data(), out.size(), video.data(), video.size(), Fcc(g.layout)));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0x33; }));
    const auto with_headers = CutToVideo(original, true);
    ASSERT_EQ(original.size(), DvInsertDifBlocks(out.data(), out.size(), with_headers.data(), with_headers.size(),
                                                 Fcc(g.layout)));
    const auto a = mvtest::DecodeOneWithLibavcodec("dvvideo", original.data(), original.size());
    const auto b = mvtest::DecodeOneWithLibavcodec("dvvideo", out.data(), out.size());
    ASSERT_EQ(1u, b.frames.size()) << b.error;
    for (int p = 0; p < 3; ++p) EXPECT_TRUE(a.frames[0].plane[p] == b.frames[0].plane[p]) << "plane " << p;
  }
  std::vector<uint8_t> src(300000, 0x90), dst(300000, 0);
  EXPECT_EQ(0u, kqDvHdInsertDIFBlocks(nullptr, dst.data(), src.data(), Fcc("abcd")));
}

}  // namespace
