// Streams of the 8-bit x264 codec through the exported interface: every host format and size decoded by
// FFmpeg, the framing and records of each code family, captions through reordering, and the cross-check
// against FFmpeg's libx264.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/h264/intel/h264_codec.h"
#include "codecs/h264/intel/xavc_codec.h"
#include "codecs/h264/x264/x264_codec.h"
#include "platform/config_store.h"
#include "platform/frame_heap.h"
#include "platform/kq_types.h"
#include "platform/os_system.h"
#include "platform/paramsets/h264_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/records.h"
#include "tests/paramsets/fixtures.h"
#include "tests/support/test_support.h"
#include "tests/uncompressed/codec_harness.h"
#include "tests/x264/x264_encode_support.h"

using namespace x264test;
using unctest::LogCapture;

namespace {

std::vector<mvps::NalUnit> UnitsOf(const std::vector<uint8_t>& au, bool prefixed) {
  if (!prefixed) return mvps::ScanAnnexB(au.data(), au.size());
  std::vector<mvps::NalUnit> units;
  mvps::ScanLengthPrefixed(au.data(), au.size(), 4, &units);
  return units;
}

bool ReadSps(const EncodeResult& r, bool prefixed, mvps::H264Sps* sps) {
  for (const auto& au : r.units)
    for (const auto& u : UnitsOf(au, prefixed))
      if ((au[u.offset] & 0x1F) == 7) return mvps::ReadH264Sps(&au[u.offset], u.length, sps);
  if (r.avcc.size() > 8) {
    mvps::H264Pps pps;
    return mvps::ReadAvccSets(r.avcc.data(), r.avcc.size(), sps, &pps);
  }
  return false;
}

// --- streams -------------------------------------------------------------------------------------------

struct FormatRow {
  const char* name;
  uint32_t format;
};
const FormatRow kFormats[] = {{"2vuy", Fcc("2vuy")}, {"UYVY", Mem("UYVY")}, {"YUY2", Mem("YUY2")},
                              {"v210", Fcc("v210")}, {"I420", Mem("I420")}, {"yv12", Fcc("yv12")},
                              {"NV12", Mem("NV12")}, {"NV21", Mem("NV21")}, {"RGB32", 0}};

// Chroma PSNR of the decoded frames against the source's 4:2:0 planes.
double ChromaPsnr(const mvtest::AvDecodeResult& d, int w, int h, int component) {
  double sum = 0;
  for (size_t i = 0; i < d.frames.size(); ++i) {
    const Picture& p = MovingPicture(w, h, int(i));
    const auto& f = d.frames[i];
    const auto& ref = component == 1 ? p.cb420 : p.cr420;
    std::vector<uint8_t> a, b;
    const int cw = w / 2, ch = h / 2;
    for (int y = 0; y < ch && y < f.planeHeight[component]; ++y)
      for (int x = 0; x < cw && x < f.planeWidth[component]; ++x) {
        a.push_back(uint8_t(f.plane[component][size_t(y) * f.planeWidth[component] + x]));
        b.push_back(ref[size_t(y) * cw + x]);
      }
    sum += mvtest::Psnr(a.data(), b.data(), a.size());
  }
  return d.frames.empty() ? 0 : sum / d.frames.size();
}

TEST(X264Stream, EveryHostFormatDecodes) {
  for (const FormatRow& f : kFormats) {
    SCOPED_TRACE(f.name);
    EncodeSettings s;
    s.format = f.format;
    s.frames = 30;
    EncodeResult r = Encode(s);
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.failed_calls, 0u);
    auto d = Decode(r, true);
    EXPECT_TRUE(d.clean()) << d.error;
    ASSERT_EQ(d.frames.size(), 30u);
    EXPECT_EQ(d.frames[0].width, 1280);
    EXPECT_EQ(d.frames[0].height, 720);
    // The RGB path converts with its own matrix and 4:2:2 chroma: a little further from the planes.
    const double floor = f.format == 0 ? 30.0 : 33.0;
    EXPECT_GT(LumaPsnr(d, s.w, s.h), floor);
    // Red and blue stay where they are: each chroma plane matches its own component.
    EXPECT_GT(ChromaPsnr(d, s.w, s.h, 1), floor);
    EXPECT_GT(ChromaPsnr(d, s.w, s.h, 2), floor);
  }
}

// Planar pictures whose sizes are multiples of 16 go to x264 in place.
TEST(X264Stream, PlanarInPlace) {
  for (const char* f : {"I420", "yv12", "NV12", "NV21"}) {
    SCOPED_TRACE(f);
    EncodeSettings s;
    s.format = std::string(f) == "yv12" ? Fcc("yv12") : Mem(*reinterpret_cast<const char(*)[5]>(f));
    s.w = 640, s.h = 368, s.frames = 6;
    EncodeResult r = Encode(s);
    EXPECT_EQ(r.failed_calls, 0u);
    auto d = Decode(r, true);
    EXPECT_TRUE(d.clean()) << d.error;
    ASSERT_EQ(d.frames.size(), 6u);
    EXPECT_GT(LumaPsnr(d, s.w, s.h), 33.0);
    EXPECT_GT(ChromaPsnr(d, s.w, s.h, 1), 33.0);
    EXPECT_GT(ChromaPsnr(d, s.w, s.h, 2), 33.0);
  }
}

TEST(X264Stream, SizesAndScans) {
  struct Row {
    int w, h;
    bool interlaced;
    int frames;
    uint32_t format;
  } rows[] = {{720, 486, true, 30, Mem("UYVY")},   {1920, 1080, false, 30, Mem("UYVY")},
              {1918, 1080, false, 8, Mem("YUY2")},  {1920, 1080, false, 8, Mem("I420")},
              {3840, 2160, false, 3, Mem("UYVY")}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.w) + "x" + std::to_string(row.h));
    EncodeSettings s;
    s.w = row.w, s.h = row.h, s.interlaced = row.interlaced, s.frames = row.frames, s.format = row.format;
    s.kbps = row.w >= 3840 ? 20000 : 8000;
    EncodeResult r = Encode(s);
    EXPECT_EQ(r.failed_calls, 0u);
    auto d = Decode(r, true);
    EXPECT_TRUE(d.clean()) << d.error;
    ASSERT_EQ(d.frames.size(), size_t(row.frames));
    EXPECT_EQ(d.frames[0].width, row.w);
    // Interlaced 4:2:0 crops in units of 4 lines: 486 lines come out as 484.
    EXPECT_EQ(d.frames[0].height, row.interlaced ? 484 : row.h);
    EXPECT_EQ(d.frames[0].interlaced, row.interlaced);
    EXPECT_GT(LumaPsnr(d, s.w, s.h), 30.0);
  }
}

TEST(X264Stream, SourcesThatCannotBeRead) {
  LogCapture log;
  EncodeSettings s;
  s.w = 1918, s.h = 1080, s.frames = 2, s.padded = false;
  EncodeResult r = Encode(s);
  EXPECT_EQ(r.failed_calls, 2u);
  EXPECT_TRUE(r.units.empty());
  EXPECT_TRUE(log.Has("Unpadded YCbCr frame - cannot compress h264"));
  // A padded 4:2:2 frame is two bytes a pixel: 1920 x 2 x 1080 bytes are enough.
  s.padded = true;
  s.frames = 1;
  r = Encode(s);
  EXPECT_EQ(r.failed_calls, 0u);
  EXPECT_EQ(r.units.size(), 1u);
  // Wide RGB frames are not read as if they were 32-bit RGB.
  s.w = 320, s.h = 240, s.format = Fcc("BG48");
  r = Encode(s);
  EXPECT_EQ(r.failed_calls, 1u);
  EXPECT_TRUE(log.Has("Source format not supported"));
}

TEST(X264Stream, DestinationThatCannotGrowKeepsNothing) {
  MvCodec* c = kqcodecOpen(1, Fcc("avc1"), 0, MV_SELECT_ANY);
  ASSERT_NE(c, nullptr);
  codecSetItem(c, MV_ITEM_WIDTH, 320);
  codecSetItem(c, MV_ITEM_HEIGHT, 240);
  codecSetItem(c, MV_ITEM_GOP_LENGTH, 1);
  codecSetItem(c, MV_ITEM_IP_DISTANCE, 0);
  std::vector<uint8_t> bytes = HostFrame(MovingPicture(320, 240, 0), Mem("UYVY"), true);
  std::unique_ptr<DFRAME> src(new DFRAME()), dst(new DFRAME());
  std::memset(src.get(), 0, sizeof(DFRAME));
  std::memset(dst.get(), 0, sizeof(DFRAME));
  src->fourcc = Mem("UYVY");
  src->buffer = bytes.data();
  src->buffer_size = src->data_length = uint32_t(bytes.size());
  std::vector<uint8_t> small(64, 0xAB);
  dst->buffer = small.data();
  dst->buffer_size = uint32_t(small.size());
  EXPECT_EQ(codecConvert(c, src.get(), dst.get()), 0xFFFFFFFFu);
  EXPECT_EQ(dst->data_length, 0u);
  for (uint8_t b : small) ASSERT_EQ(b, 0xAB);
  kqcodecClose(c);
}

// Start codes or lengths, delimiters, and the avcC against the stream's own sets.
TEST(X264Stream, FramingByCode) {
  struct Row {
    uint32_t fourcc;
    bool prefixed, aud;
  } rows[] = {{0x34363248u, false, true}, {0x34363258u, false, false}, {0x34363241u, false, false},
              {Fcc("avc1"), true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.fourcc));
    EncodeSettings s;
    s.fourcc = row.fourcc, s.w = 640, s.h = 360, s.frames = 12, s.gop = 6;
    EncodeResult r = Encode(s);
    ASSERT_FALSE(r.units.empty());
    EXPECT_EQ(mvps::AnnexBScanner::BeginsWithStartCode(r.units[0].data(), r.units[0].size()), !row.prefixed);
    bool aud = false;
    for (const auto& au : r.units) {
      auto units = UnitsOf(au, row.prefixed);
      ASSERT_FALSE(units.empty());
      aud |= (au[units[0].offset] & 0x1F) == 9;
    }
    EXPECT_EQ(aud, row.aud);
    auto d = Decode(r, row.prefixed);
    EXPECT_TRUE(d.clean()) << d.error;
    EXPECT_EQ(d.frames.size(), 12u);
  }
  // The avcC: box, version, the SPS's profile bytes, 4-byte lengths, one SPS and one PPS.
  EncodeSettings s;
  s.w = 640, s.h = 360, s.frames = 3;
  EncodeResult r = Encode(s);
  const uint8_t* box = r.record.config;
  ASSERT_GT(r.avcc.size(), 12u);
  EXPECT_EQ(std::memcmp(box + 4, "avcC", 4), 0);
  EXPECT_EQ(box[8], 1);
  mvps::AvccSets sets;
  ASSERT_TRUE(mvps::ReadAvcc(r.avcc.data(), r.avcc.size(), &sets));
  ASSERT_EQ(sets.sps.size(), 1u);
  ASSERT_EQ(sets.pps.size(), 1u);
  EXPECT_EQ(box[9], sets.sps[0][1]);
  EXPECT_EQ(box[10], sets.sps[0][2]);
  EXPECT_EQ(box[11], sets.sps[0][3]);
  EXPECT_EQ(box[12], 0xFF);
  EXPECT_EQ(box[13], 0xE1);
  // High profile: the four trailing bytes (4:2:0, 8 bits).
  ASSERT_EQ(sets.sps[0][1], 100);
  const size_t end = 8 + 6 + 2 + sets.sps[0].size() + 1 + 2 + sets.pps[0].size();
  ASSERT_EQ(r.avcc.size() + 8, end + 4);
  EXPECT_EQ(box[end], 0xFD);
  EXPECT_EQ(box[end + 1], 0xF8);
  EXPECT_EQ(box[end + 2], 0xF8);
  EXPECT_EQ(box[end + 3], 0);
}

TEST(X264Stream, WebRtcIsConstrainedBaseline31) {
  EncodeSettings s;
  s.fourcc = Fcc("wrtc"), s.w = 640, s.h = 480, s.frames = 10, s.rate = 30, s.scale = 1;
  EncodeResult r = Encode(s);
  ASSERT_GE(r.avcc.size(), 4u);
  EXPECT_EQ(r.avcc[1], 0x42);
  EXPECT_EQ(r.avcc[2] & 0x40, 0x40);  // constraint_set1: constrained baseline
  EXPECT_EQ(r.avcc[3], 31);
  mvps::H264Sps sps;
  ASSERT_TRUE(ReadSps(r, true, &sps));
  EXPECT_EQ(sps.profileIdc, 66);
  auto d = Decode(r, true);
  EXPECT_TRUE(d.clean());
  EXPECT_EQ(d.frames.size(), 10u);
  for (const auto& f : d.frames) EXPECT_NE(f.pictureType, 'B');
}

TEST(X264Stream, XavcFamilies) {
  // 'xavc' in MP4 form: length-prefixed, sets in the avcC; the side units give every key picture its SPS,
  // buffering period and picture timing.
  EncodeSettings s;
  s.fourcc = Fcc("xavc"), s.w = 1280, s.h = 720, s.frames = 20, s.kbps = 20000;
  EncodeResult r = Encode(s);
  EXPECT_EQ(r.failed_calls, 0u);
  auto d = Decode(r, true);
  EXPECT_TRUE(d.clean()) << d.error;
  EXPECT_EQ(d.frames.size(), 20u);
  int keys = 0;
  for (const auto& f : d.frames) keys += f.keyFrame;
  EXPECT_EQ(keys, 2);  // keyint 15 at 29.97
  mvps::H264Sps sps;
  ASSERT_TRUE(ReadSps(r, true, &sps));
  EXPECT_EQ(sps.levelIdc, 50);
  EXPECT_TRUE(sps.vui.nalHrdPresent);
  EXPECT_TRUE(sps.vui.vclHrdPresent);
  // File type 172: start codes, delimiters, short outputs filled to 512 bytes.
  s.file_type = 172;
  s.kbps = 2000;
  s.w = 640, s.h = 360;
  r = Encode(s);
  ASSERT_FALSE(r.units.empty());
  EXPECT_TRUE(mvps::AnnexBScanner::BeginsWithStartCode(r.units[0].data(), r.units[0].size()));
  EXPECT_GE(r.units[0].size(), 512u);
  bool bp = false;
  for (const auto& u : mvps::ScanAnnexB(r.units[0].data(), r.units[0].size()))
    if ((r.units[0][u.offset] & 0x1F) == 6 && r.units[0][u.offset + 1] == 0) bp = true;
  EXPECT_TRUE(bp);
  d = Decode(r, false);
  EXPECT_TRUE(d.clean()) << d.error;
  EXPECT_EQ(d.frames.size(), 20u);
  // 'xavs': High 4:2:2, level 5.2.
  EncodeSettings x;
  x.fourcc = Fcc("xavs"), x.w = 1280, x.h = 720, x.frames = 6, x.kbps = 20000;
  r = Encode(x);
  ASSERT_TRUE(ReadSps(r, true, &sps));
  EXPECT_EQ(sps.profileIdc, 122);
  EXPECT_EQ(sps.levelIdc, 52);
  EXPECT_EQ(sps.chromaFormatIdc, 2u);
  d = Decode(r, true);
  EXPECT_TRUE(d.clean()) << d.error;
  ASSERT_EQ(d.frames.size(), 6u);
  EXPECT_EQ(d.frames[0].log2ChromaH, 0);
  // 'aivI': intra only, High, 8 slices.
  EncodeSettings a;
  a.fourcc = Fcc("aivI"), a.w = 1280, a.h = 720, a.frames = 4, a.kbps = 50000;
  r = Encode(a);
  d = Decode(r, true);
  EXPECT_TRUE(d.clean()) << d.error;
  ASSERT_EQ(d.frames.size(), 4u);
  for (const auto& f : d.frames) EXPECT_EQ(f.pictureType, 'I');
}

// The initial_cpb_removal_delay of every buffering period FFmpeg's trace_headers shows in a start-code
// stream.
std::vector<long> BufferingDelays(const EncodeResult& r) {
  mvtest::ScratchDir dir;
  const std::vector<uint8_t> all = r.stream();
  EXPECT_TRUE(mvtest::WriteFile(dir.file("s.h264"), all.data(), all.size()));
  EXPECT_EQ(mvtest::RunCommand("ffmpeg -hide_banner -loglevel info -f h264 -i " + dir.file("s.h264") +
                               " -c copy -bsf:v trace_headers -f null - 2> " + dir.file("trace.txt")),
            0);
  const std::vector<uint8_t> text = mvtest::ReadFile(dir.file("trace.txt"));
  std::vector<long> delays;
  const std::string t(text.begin(), text.end()), key = "initial_cpb_removal_delay[0] ";
  for (size_t at = t.find(key); at != std::string::npos; at = t.find(key, at + 1)) {
    const size_t eq = t.find("= ", at), nl = t.find('\n', at);
    if (eq < nl) delays.push_back(std::stol(t.substr(eq + 2, nl - eq - 2)));
  }
  return delays;
}

TEST(X264Stream, XavcSideUnitsCarryX264sBufferingPeriod) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  // 'H264' keeps x264's own buffering-period SEI; 'xavc' with file type 172 writes its side units with the
  // values read from x264's SEI, for the NAL and the VCL HRD of its SPS, on every key picture. With the
  // same rate and buffer the first picture's initial delay is the same (the buffer starts full).
  EncodeSettings s;
  s.fourcc = 0x34363248u, s.w = 640, s.h = 360, s.frames = 30, s.kbps = 2000, s.gop = 15;
  const std::vector<long> own = BufferingDelays(Encode(s));
  s.fourcc = Fcc("xavc"), s.file_type = 172;
  const std::vector<long> side = BufferingDelays(Encode(s));
  ASSERT_EQ(own.size(), 2u);
  ASSERT_EQ(side.size(), 4u);  // two key pictures (keyint 15 at 29.97), NAL and VCL each
  EXPECT_EQ(side[0], own[0]);
  EXPECT_EQ(side[1], side[0]);
  EXPECT_EQ(side[3], side[2]);
  EXPECT_GT(side[2], 0);
}

TEST(X264Stream, PictureTypesAndDecodeOrderDelta) {
  EncodeSettings s;
  s.w = 640, s.h = 360, s.frames = 30, s.gop = 15, s.ip = 2;
  EncodeResult r = Encode(s);
  auto d = Decode(r, true);
  ASSERT_EQ(d.frames.size(), 30u);
  // The flags of the outputs (decode order) against FFmpeg's types (display order), as counts.
  int i = 0, p = 0, b = 0, delayed = 0;
  for (size_t k = 0; k < r.flags.size(); ++k) {
    i += (r.flags[k] & 0xB0000000u) == 0x10000000u;
    b += (r.flags[k] & 0xB0000000u) == 0x20000000u;
    p += (r.flags[k] & 0xB0000000u) == 0x80000000u;
    delayed += r.reorder[k] >= 1;
    EXPECT_LE(r.reorder[k], 4);
  }
  int fi = 0, fp = 0, fb = 0;
  for (const auto& f : d.frames) fi += f.pictureType == 'I', fp += f.pictureType == 'P', fb += f.pictureType == 'B';
  EXPECT_EQ(i, fi);
  EXPECT_EQ(p, fp);
  EXPECT_EQ(b, fb);
  EXPECT_GT(b, 0);
  // Frames ahead of B pictures are output early: their delta counts frames, not seconds.
  EXPECT_GT(delayed, 0);
}

// --- captions ------------------------------------------------------------------------------------------

TEST(X264Captions, ComeOutOnTheirFramesInBothForms) {
  for (uint32_t fourcc : {Fcc("avc1"), 0x34363248u}) {
    SCOPED_TRACE(std::to_string(fourcc));
    EncodeSettings s;
    s.fourcc = fourcc, s.w = 640, s.h = 360, s.frames = 24, s.gop = 12, s.ip = 2;
    s.captions.resize(24);
    // Captions begin on frame 3 and skip frame 10.
    for (int k = 3; k < 24; ++k)
      if (k != 10) s.captions[k] = CaptionBlock(2 + k % 5, uint8_t(k));
    EncodeResult r = Encode(s);
    auto d = Decode(r, fourcc == Fcc("avc1"));
    ASSERT_EQ(d.frames.size(), 24u);
    for (int k = 0; k < 24; ++k) {
      if (s.captions[k].empty()) {
        EXPECT_TRUE(d.frames[k].a53Captions.empty()) << k;
      } else {
        EXPECT_EQ(d.frames[k].a53Captions, CaptionTriplets(s.captions[k])) << k;
      }
    }
  }
}

TEST(X264Captions, QueueCutsFreesAndChecks) {
  LogCapture log;
  x264enc::CaptionQueue q;
  std::vector<uint8_t> big(300, 0x11);
  EXPECT_EQ(q.Add(1, big.data(), 300), 256u);
  EXPECT_TRUE(log.Has("Truncating oversized H.264 CC data from 300 to 256 bytes"));
  const std::vector<uint8_t> block = CaptionBlock(4, 9);
  for (uint32_t f = 2; f < 40; ++f) q.Add(f, block.data(), uint32_t(block.size()));
  std::vector<uint8_t> got;
  EXPECT_TRUE(q.Take(30, &got));
  EXPECT_EQ(got, block);
  EXPECT_TRUE(q.Take(25, &got));  // reordered pictures still find theirs
  // Entries of frames further back than any reordering are freed on the way.
  EXPECT_EQ(q.Count(), 36u - 8u);
  EXPECT_FALSE(q.Take(30, &got));
  // The counter goes into the footer (as in the header) with a fresh checksum.
  std::vector<uint8_t> packet = block;
  ASSERT_TRUE(x264enc::RestripeCaptionPacket(&packet, 0x1234));
  const size_t end = size_t(packet[6]) + 7;
  EXPECT_EQ(packet[12], 0x12);
  EXPECT_EQ(packet[13], 0x34);
  EXPECT_EQ(packet[end - 3], 0x12);
  EXPECT_EQ(packet[end - 2], 0x34);
  uint32_t sum = 0;
  for (size_t k = 7; k < end; ++k) sum += packet[k];
  EXPECT_EQ(sum % 256, 0u);
  // A bad start, and a CDP whose count reaches past the kept bytes, are logged and dropped.
  std::vector<uint8_t> bad = block;
  bad[4] = 0x62;
  EXPECT_FALSE(x264enc::RestripeCaptionPacket(&bad, 1));
  EXPECT_TRUE(log.Has("ERROR: mfcc, bad start or size 0x62"));
  std::vector<uint8_t> longer(256, 0);
  std::memcpy(longer.data(), block.data(), block.size());
  longer[6] = longer[9] = 250;
  EXPECT_FALSE(x264enc::RestripeCaptionPacket(&longer, 1));
}

// --- against FFmpeg's libx264 -------------------------------------------------------------------------

TEST(X264Oracle, SameQualityAndSizeAsFfmpegLibx264) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  EncodeSettings s;
  s.fourcc = 0x34363248u;  // H264: an elementary stream to compare with FFmpeg's
  s.w = 1280, s.h = 720, s.frames = 30, s.kbps = 4000, s.speed = 1, s.gop = 30, s.ip = 2;
  EncodeResult r = Encode(s);
  ASSERT_EQ(r.failed_calls, 0u);
  auto ours = Decode(r, false);
  ASSERT_EQ(ours.frames.size(), 30u);
  mvtest::ScratchDir dir;
  std::vector<uint8_t> planes;
  for (int i = 0; i < s.frames; ++i) {
    const Picture& p = MovingPicture(s.w, s.h, i);
    planes.insert(planes.end(), p.y.begin(), p.y.end());
    planes.insert(planes.end(), p.cb420.begin(), p.cb420.end());
    planes.insert(planes.end(), p.cr420.begin(), p.cr420.end());
  }
  ASSERT_TRUE(mvtest::WriteFile(dir.file("in.yuv"), planes.data(), planes.size()));
  // The settings the codec gives x264 (preset and tune by speed mode 1, then the codec's own fields) as far
  // as FFmpeg's options reach: its intra analysis (I8x8 here) cannot be set through them.
  const std::string params =
      "keyint=30:min-keyint=30:bframes=2:ref=2:b-pyramid=none:open-gop=0:bitrate=3900:vbv-maxrate=4000:"
      "vbv-bufsize=1000:vbv-init=1.0:ratetol=0.05:qpmin=0:qpmax=51:qpstep=15:slice-max-size=4000:slices-max=32:"
      "cqm=jvt:8x8dct=1:cabac=1:aud=1:nal-hrd=vbr:pic-struct=1:partitions=i8x8,p8x8,b8x8:force-cfr=1:"
      "colorprim=bt709:transfer=bt709:colormatrix=bt709:videoformat=undef:overscan=undef:threads=" +
      std::to_string(kqOSGetNumCpu(1));
  ASSERT_EQ(mvtest::RunFfmpeg("-f rawvideo -pix_fmt yuv420p -s 1280x720 -r 30000/1001 -i " + dir.file("in.yuv") +
                              " -c:v libx264 -preset ultrafast -tune fastdecode -x264-params " + params + " " +
                              dir.file("ref.h264")),
            0);
  const std::vector<uint8_t> ref = mvtest::ReadFile(dir.file("ref.h264"));
  auto theirs = mvtest::DecodeWithLibavcodec("h264", pstest::AccessUnits(ref, false));
  ASSERT_EQ(theirs.frames.size(), 30u);
  const double a = LumaPsnr(ours, s.w, s.h), b = LumaPsnr(theirs, s.w, s.h);
  const double ours_bytes = double(r.stream().size()), their_bytes = double(ref.size());
  std::printf("x264 codec: %.2f dB, %.0f bytes; FFmpeg libx264: %.2f dB, %.0f bytes\n", a, ours_bytes, b, their_bytes);
  EXPECT_NEAR(a, b, 0.5);
  EXPECT_NEAR(ours_bytes / their_bytes, 1.0, 0.05);
}

TEST(X264Oracle, MatchesTheStreamOfAHostsAvcc) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  mvtest::ScratchDir dir;
  ASSERT_EQ(mvtest::RunFfmpeg("-f lavfi -i testsrc2=size=640x360:rate=25 -frames:v 5 -c:v libx264 -profile:v main "
                              "-level 3.2 -x264-params cabac=0 -pix_fmt yuv420p " + dir.file("host.h264")),
            0);
  const std::vector<uint8_t> host = mvtest::ReadFile(dir.file("host.h264"));
  std::vector<uint8_t> sps, pps;
  for (const auto& u : mvps::ScanAnnexB(host.data(), host.size())) {
    const int t = host[u.offset] & 0x1F;
    if (t == 7 && sps.empty()) sps.assign(host.begin() + u.offset, host.begin() + u.offset + u.length);
    if (t == 8 && pps.empty()) pps.assign(host.begin() + u.offset, host.begin() + u.offset + u.length);
  }
  ASSERT_FALSE(sps.empty());
  ASSERT_FALSE(pps.empty());
  std::unique_ptr<QLXVIDEO> rec(new QLXVIDEO());
  std::memset(rec.get(), 0, sizeof(QLXVIDEO));
  const size_t n = mvps::WriteAvcc(sps.data(), sps.size(), pps.data(), pps.size(), true, rec->config + 8, 1000);
  ASSERT_GT(n, 0u);
  const uint32_t box = uint32_t(n + 8);
  rec->config[0] = 0, rec->config[1] = 0, rec->config[2] = uint8_t(box >> 8), rec->config[3] = uint8_t(box);
  std::memcpy(rec->config + 4, "avcC", 4);
  rec->header_size = 40 + box;
  rec->width = 640;
  rec->height = 360;
  rec->data_rate = 2000;
  rec->flags = 0x0A000000u;  // bits 25 and 27: follow the stream of this avcC
  MvCodec* c = kqcodecOpen(1, Fcc("avc1"), 0, MV_SELECT_ANY);
  ASSERT_NE(c, nullptr);
  uint32_t size = sizeof(QLXVIDEO);
  ASSERT_EQ(codecSetPrivateData(c, rec.get(), &size), 0u);
  codecSetItem(c, MV_ITEM_WIDTH, 640);
  codecSetItem(c, MV_ITEM_HEIGHT, 360);
  codecSetItem(c, MV_ITEM_RATE_NUMERATOR, 25);
  codecSetItem(c, MV_ITEM_RATE_DENOMINATOR, 1);
  auto* x = dynamic_cast<Ch264x264Codec*>(reinterpret_cast<CCodec*>(c));
  ASSERT_NE(x, nullptr);
  std::vector<uint8_t> bytes = HostFrame(MovingPicture(640, 360, 0), Mem("UYVY"), true);
  std::unique_ptr<DFRAME> src(new DFRAME()), dst(new DFRAME());
  std::memset(src.get(), 0, sizeof(DFRAME));
  std::memset(dst.get(), 0, sizeof(DFRAME));
  src->fourcc = Mem("UYVY");
  src->buffer = bytes.data();
  src->buffer_size = src->data_length = uint32_t(bytes.size());
  std::vector<uint8_t> out(1 << 20);
  dst->buffer = out.data();
  dst->buffer_size = uint32_t(out.size());
  std::vector<std::vector<uint8_t>> units;
  for (int i = 0; i < 4; ++i) {
    src->header.frame_number = uint32_t(i);
    if (i == 3) src->data_length = 0;
    ASSERT_EQ(codecConvert(c, src.get(), dst.get()), 0u);
    if (dst->data_length) units.emplace_back(out.begin(), out.begin() + dst->data_length);
  }
  mvps::H264Sps sps_out;
  bool found = false;
  for (const auto& au : units)
    for (const auto& u : UnitsOf(au, true))
      if (!found && (au[u.offset] & 0x1F) == 7) found = mvps::ReadH264Sps(&au[u.offset], u.length, &sps_out);
  ASSERT_TRUE(found);
  EXPECT_EQ(sps_out.profileIdc, 77);
  EXPECT_EQ(sps_out.levelIdc, 32);
  EXPECT_FALSE(x->encoder_parameters().b_cabac);
  kqcodecClose(c);
}

}  // namespace
