// The transcoder's 4:2:2 repacks: 8 to 10 bits read back by FFmpeg's v210 decoder, FFmpeg's own v210
// frames through 10 to 8 bits against FFmpeg's uyvy422 conversion, the row layouts and buffer checks, in-place
// calls, the byte-order fix-ups and the DNxHD family test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mirovane/frame.h"
#include "platform/kq_types.h"
#include "platform/log.h"
#include "platform/pixconv/pixconv.h"
#include "tests/pixconv/swscale_oracle.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/test_support.h"
#include "xcode/repack.h"

namespace {

using xcode::FixupDirection;
using xcode::RepackYuv422;

// The codes do not share one byte order. k2vuy and kQtYuv2 are byte reversals of each other
// (0x32767579 and 0x79757632) yet name different layouts, so swapping the bytes of a code can
// select the wrong one. kV210 and k012v are also reversals, but the tests below expect the same
// frame from both.
constexpr uint32_t k2vuy = 0x32767579u, kUyvy = 0x59565955u, kV210 = 0x76323130u, k012v = 0x30313276u;
constexpr uint32_t kYuy2 = 0x32595559u, kYunv = 0x564E5559u, kYvyu = 0x55595659u, kQtYuv2 = 0x79757632u;
constexpr uint32_t kCyuv = 0x76757963u, k3d08 = 0x33643038u, k3d10 = 0x33643130u;

// Fields not set here stay zero, line_pitch among them, so the row size has to come from the
// width. A test that wants a larger row sets line_pitch afterwards, and h may be negative.
QLXVIDEO Format(uint32_t fourcc, int32_t w, int32_t h) {
  QLXVIDEO r;
  std::memset(&r, 0, sizeof r);
  r.header_size = 40;
  r.width = w;
  r.height = h;
  r.fourcc = fourcc;
  return r;
}

// A frame over a vector the test owns.
struct TestFrame {
  std::vector<uint8_t> bytes;
  DFRAME frame{};
  // RepackYuv422 takes the address of a frame pointer, so the tests pass &ptr. ptr and
  // frame.buffer point into this object and its vector; a copied TestFrame would still refer to
  // the original.
  DFRAME* ptr = &frame;
  // capacity is what is allocated, length is what the frame claims to hold. Destinations start
  // with length 0, and a successful repack has to set it.
  TestFrame(size_t capacity, size_t length, uint8_t fill = 0) : bytes(capacity, fill) {
    frame.record_size = sizeof(DFRAME);
    frame.buffer = bytes.data();
    frame.buffer_size = uint32_t(capacity);
    frame.data_length = uint32_t(length);
  }
};

// Rows hold whole pixel pairs of 4 bytes, so an odd width rounds up: 721 pixels are 361 pairs,
// 1444 bytes.
size_t Row8(int w) { return size_t(PixconvRowBytes422_8(w)); }
size_t Row10(int w) { return size_t(PixconvV210Pitch(w)); }

// 8-bit 4:2:2 samples of the legal codes 1..254 (0 and 255 are timing codes that v210 writers clip).
std::vector<uint8_t> RandomUyvy(int w, int h, uint64_t seed) {
  mvtest::Rng rng(seed);
  // At an odd width the last Y1 byte of each row is filled at random too, although it belongs to
  // no pixel; comparisons after a trip through v210 have to skip it.
  std::vector<uint8_t> v(Row8(w) * size_t(h));
  for (auto& b : v) b = uint8_t(1 + rng.Below(254));
  return v;
}

struct Captured {
  std::vector<std::string> lines;
};
// The context is the Captured given to mvLogSetCapture. The text is copied into a string, so the
// lines stay valid after the log call returns.
void Capture(void* context, uint32_t, const char* text) { static_cast<Captured*>(context)->lines.push_back(text); }

TEST(Repack, EightToTenDecodesInFfmpegToEverySampleShiftedLeftByTwo) {
  constexpr int h = 8;
  // v210 packs 6 pixels into 16 bytes. 720, 1920 and 48 divide evenly, 1280 and 722 end in a group
  // of 2 pixels, and 721 ends in half a pair.
  for (int w : {720, 1280, 1920, 722, 721, 48}) {
    const std::vector<uint8_t> uyvy = RandomUyvy(w, h, uint64_t(w));
    TestFrame src(uyvy.size(), uyvy.size()), dst(Row10(w) * h, 0);
    std::memcpy(src.bytes.data(), uyvy.data(), uyvy.size());
    const QLXVIDEO sf = Format(k2vuy, w, h), df = Format(kV210, w, h);
    ASSERT_EQ(RepackYuv422(sf, df, &src.ptr, &dst.ptr), 0u) << w;
    EXPECT_EQ(dst.frame.data_length, Row10(w) * h) << w;
    EXPECT_EQ(src.bytes, uyvy);  // the source keeps its data
    // Without FFmpeg only the decoding is left out; the size and source checks above still run for
    // each width.
    if (!mvtest::HaveFfmpeg()) continue;
    mvtest::AvDecodeOptions o;
    o.width = w;
    o.height = h;
    const mvtest::AvDecodeResult r = mvtest::DecodeWithLibavcodec("v210", {dst.bytes}, o);
    ASSERT_EQ(r.frames.size(), 1u) << w << " " << r.error;
    const mvtest::AvDecodedFrame& f = r.frames[0];
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Each pair is Cb Y0 Cr Y1. For x = 5 the pair starts at byte 8 of the row and the luma is
        // its byte 3, so byte 11; a code of 100 there must decode as 400.
        const uint8_t* pair = &uyvy[size_t(y) * Row8(w) + size_t(x / 2) * 4];
        ASSERT_EQ(f.plane[0][size_t(y) * size_t(w) + size_t(x)], pair[1 + 2 * (x & 1)] << 2) << w << " " << x << " " << y;
        if (x & 1) continue;
        // The decoded chroma planes have one sample per pair, rounded up: 361 in a row for 721
        // pixels. Using w / 2 would shift each later row by one sample.
        const size_t c = size_t(y) * size_t((w + 1) / 2) + size_t(x / 2);
        ASSERT_EQ(f.plane[1][c], pair[0] << 2) << w << " " << x;
        ASSERT_EQ(f.plane[2][c], pair[2] << 2) << w << " " << x;
      }
  }
}

TEST(Repack, TimingCodesAreClippedAsFfmpegsV210EncoderDoes) {
  constexpr int w = 48, h = 2;
  TestFrame src(Row8(w) * h, Row8(w) * h), dst(Row10(w) * h, 0);
  // Even bytes are chroma and odd bytes luma, so one buffer tests the lower limit on chroma and
  // the upper limit on luma.
  for (size_t i = 0; i < src.bytes.size(); ++i) src.bytes[i] = (i & 1) ? 255 : 0;
  ASSERT_EQ(RepackYuv422(Format(k2vuy, w, h), Format(kV210, w, h), &src.ptr, &dst.ptr), 0u);
  // The first v210 word holds Cb in bits 0 to 9 and Y in bits 10 to 19. Reading it directly lets
  // this test run without FFmpeg.
  uint32_t word;
  std::memcpy(&word, dst.bytes.data(), 4);
  EXPECT_EQ(word & 0x3FF, 4u);            // Cb 0 -> 1 << 2
  EXPECT_EQ((word >> 10) & 0x3FF, 1016u);  // Y 255 -> 254 << 2
}

TEST(Repack, FfmpegV210FramesThroughTenToEightMatchFfmpegsUyvy) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "no FFmpeg";
  mvtest::ScratchDir dir;
  constexpr int h = 16;
  for (int w : {720, 1280, 1920}) {
    // A natural-looking picture as FFmpeg's v210 frame and as FFmpeg's own 8-bit UYVY.
    const std::vector<uint16_t> rgb = mvtest::NaturalPictureRgb16(w, h, uint32_t(w));
    ASSERT_TRUE(mvtest::WriteFile(dir.file("in.rgb"), rgb.data(), rgb.size() * 2));
    // The matrix and range are named outright so that the picture is BT.709 studio range, in line
    // with the BT.709 matrix given to libswscale below.
    const std::string in = "-f rawvideo -pix_fmt rgb48le -s " + std::to_string(w) + "x" + std::to_string(h) + " -i " +
                           dir.file("in.rgb") + " -vf scale=out_color_matrix=bt709:out_range=tv ";
    ASSERT_EQ(mvtest::RunFfmpeg(in + "-pix_fmt yuv422p10le -c:v v210 -f rawvideo " + dir.file("f.v210")), 0);
    const std::vector<uint8_t> v210 = mvtest::ReadFile(dir.file("f.v210"));
    // An equal size shows that FFmpeg pads its rows as PixconvV210Pitch does: 3456 x 16 = 55296
    // bytes at width 1280. With another padding the repack would read the rows at wrong offsets.
    ASSERT_EQ(v210.size(), Row10(w) * h) << w;
    // FFmpeg's v210 decoder, then libswscale into uyvy422.
    mvtest::AvDecodeOptions o;
    o.width = w;
    o.height = h;
    const mvtest::AvDecodeResult r = mvtest::DecodeWithLibavcodec("v210", {v210}, o);
    ASSERT_EQ(r.frames.size(), 1u) << r.error;
    mvtest::SwsPicture p10(AV_PIX_FMT_YUV422P10LE, w, h), packed(AV_PIX_FMT_UYVY422, w, h);
    // The planes are copied row by row because the two sides count differently: the decoded plane
    // is 16-bit samples packed at planeWidth, while the libswscale picture is bytes with its own
    // stride. Hence the factor of 2 in the length only.
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < h; ++y)
        std::memcpy(p10.plane[c].data() + size_t(y) * size_t(p10.stride[c]),
                    r.frames[0].plane[c].data() + size_t(y) * size_t(r.frames[0].planeWidth[c]),
                    size_t(r.frames[0].planeWidth[c]) * 2);
    mvtest::SwsConverter(AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_UYVY422, w, h, kMatrixBT709).Run(p10, packed);
    std::vector<uint8_t> want(Row8(w) * h);
    // Dropping libswscale's row padding leaves the tight layout that the repack writes, so one
    // flat comparison covers the picture.
    for (int y = 0; y < h; ++y)
      std::memcpy(&want[size_t(y) * Row8(w)], packed.plane[0].data() + size_t(y) * size_t(packed.stride[0]), Row8(w));

    TestFrame src(v210.size(), v210.size()), dst(want.size(), 0);
    std::memcpy(src.bytes.data(), v210.data(), v210.size());
    ASSERT_EQ(RepackYuv422(Format(kV210, w, h), Format(k2vuy, w, h), &src.ptr, &dst.ptr), 0u);
    EXPECT_EQ(dst.frame.data_length, want.size());
    // A difference of one code is allowed, since two independent reductions from 10 to 8 bits may
    // round differently.
    EXPECT_LE(mvtest::MaxAbsDiff(dst.bytes.data(), want.data(), want.size()), 1) << w;
  }
}

TEST(Repack, RowLayoutsAndBufferChecksOnBothSides) {
  // 1280 pixels: v210 rows of 27 groups, 3456 bytes (not 1280 x 8 / 3 = 3413); 1920: 40 groups, no rounding.
  EXPECT_EQ(Row10(1280), 3456u);
  EXPECT_EQ(Row10(1920), 5120u);
  struct Case {
    bool widen;
    int w;
    // src_data is the length the frame claims and src_capacity its allocation. In the short-source
    // cases the allocation is still large enough, so the refusal must come from data_length.
    size_t src_data, src_capacity, dst_capacity;
    bool ok;
  };
  constexpr int h = 4;
  const Case cases[] = {
      {true, 1280, 2560 * h, 2560 * h, 3456 * h, true},
      {true, 1280, 2560 * h - 1, 2560 * h, 3456 * h, false},   // source data short
      {true, 1280, 2560 * h, 2560 * h, 3413 * h, false},       // destination of w x 8 / 3 rows
      {true, 721, 1444 * h, 1444 * h, size_t(Row10(721)) * h, true},
      {true, 721, 1442 * h, 1444 * h, size_t(Row10(721)) * h, false},  // odd width keeps a whole pair
      {false, 1280, 3456 * h, 3456 * h, 2560 * h, true},
      {false, 1280, 3413 * h, 3456 * h, 2560 * h, false},      // source of w x 8 / 3 rows
      {false, 1280, 3456 * h, 3456 * h, 2560 * h - 1, false},  // destination short
  };
  for (const Case& c : cases) {
    // The length of 5 is a marker: a refused call must leave it, and the two different fill bytes,
    // as they were.
    TestFrame src(c.src_capacity, std::min(c.src_data, c.src_capacity), 0x41), dst(c.dst_capacity, 5, 0x42);
    src.frame.data_length = uint32_t(c.src_data);
    const std::vector<uint8_t> src_before = src.bytes, dst_before = dst.bytes;
    // The negative height must count as 4 rows in the size checks; the signed value would make the
    // required sizes negative.
    const QLXVIDEO eight = Format(k2vuy, c.w, -h), ten = Format(kV210, c.w, -h);
    Captured log;
    // The capture holds the address of the local log, so it is removed right after the call,
    // before log goes out of scope.
    mvLogSetCapture(Capture, &log);
    const uint32_t r = c.widen ? RepackYuv422(eight, ten, &src.ptr, &dst.ptr) : RepackYuv422(ten, eight, &src.ptr, &dst.ptr);
    mvLogSetCapture(nullptr, nullptr);
    EXPECT_EQ(r, c.ok ? 0u : 0xFFFFFFFFu) << c.widen << " " << c.w << " " << c.src_data << " " << c.dst_capacity;
    if (c.ok) continue;
    EXPECT_EQ(src.bytes, src_before);
    EXPECT_EQ(dst.bytes, dst_before);
    EXPECT_EQ(dst.frame.data_length, 5u);
    // A refusal logs exactly one line, and its text depends on the direction, not on which of the
    // two buffers was short.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], std::string("WARNING(codecUXCode): ") +
                                (c.widen ? "8->10 Bit YUV buffer too small" : "10->8 Bit YUV buffer too small") + "\n");
  }
  // The record's row size is honoured when it is larger.
  constexpr int w = 96;
  TestFrame src(Row8(w) * h, Row8(w) * h), wide(4096 * h, 0);
  QLXVIDEO ten = Format(kV210, w, h);
  // v210 rows of 96 pixels need only 256 bytes. With a pitch of 4096 the data length must count
  // full rows, padding of the last one included: 4 x 4096 = 16384.
  ten.line_pitch = 4096;
  ASSERT_EQ(RepackYuv422(Format(k2vuy, w, h), ten, &src.ptr, &wide.ptr), 0u);
  EXPECT_EQ(wide.frame.data_length, 4096u * h);
}

// The result of a call with separate buffers serves as the reference for the in-place call on the
// same picture.
TEST(Repack, InPlaceCallsGiveTheSameFrames) {
  constexpr int h = 6;
  for (int w : {1280, 722, 721}) {
    const std::vector<uint8_t> uyvy = RandomUyvy(w, h, 7);
    TestFrame a(uyvy.size(), uyvy.size()), out(Row10(w) * h, 0);
    std::memcpy(a.bytes.data(), uyvy.data(), uyvy.size());
    ASSERT_EQ(RepackYuv422(Format(k2vuy, w, h), Format(kV210, w, h), &a.ptr, &out.ptr), 0u);
    // 8 to 10 in one buffer large enough for the v210 picture.
    TestFrame one(Row10(w) * h, uyvy.size());
    std::memcpy(one.bytes.data(), uyvy.data(), uyvy.size());
    // Source and destination are the same pointer variable. At width 1280 the rows grow from 2560
    // to 3456 bytes, so writing from the top straight into the buffer would overwrite rows not yet
    // read.
    DFRAME* same = &one.frame;
    ASSERT_EQ(RepackYuv422(Format(k2vuy, w, h), Format(kV210, w, h), &same, &same), 0u) << w;
    // The call gets the pointer by address and could replace it; an in-place call must leave it on
    // the caller's frame.
    EXPECT_EQ(same, &one.frame);
    EXPECT_EQ(one.bytes, out.bytes) << w;
    // And back, in place: the 8-bit picture, the rest of the old data cleared.
    ASSERT_EQ(RepackYuv422(Format(kV210, w, h), Format(k2vuy, w, h), &same, &same), 0u) << w;
    EXPECT_EQ(one.frame.data_length, uyvy.size());
    // (An odd width's last pair has no second pixel: its Y1 byte carries nothing through v210.)
    for (size_t i = 0; i < uyvy.size(); ++i) {
      // For width 721 this is byte 1443 of each 1444-byte row.
      const bool padding = (w & 1) && i % Row8(w) == Row8(w) - 1;
      if (!padding) {
        ASSERT_EQ(one.bytes[i], uyvy[i]) << w << " " << i;
      }
    }
    // At width 1280 the 8-bit picture ends at byte 15360 and the v210 data reached 20736; the
    // bytes between must be zero, not remains of the wider picture.
    for (size_t i = uyvy.size(); i < one.bytes.size(); ++i) ASSERT_EQ(one.bytes[i], 0) << w << " " << i;
    // An in-place 8-to-10 call whose buffer cannot hold the v210 picture is refused, unchanged.
    TestFrame tight(uyvy.size(), uyvy.size());
    std::memcpy(tight.bytes.data(), uyvy.data(), uyvy.size());
    DFRAME* t = &tight.frame;
    EXPECT_EQ(RepackYuv422(Format(k2vuy, w, h), Format(kV210, w, h), &t, &t), 0xFFFFFFFFu);
    EXPECT_EQ(tight.bytes, uyvy);
  }
}

TEST(Repack, FixupsBringEachLayoutToAndFrom2vuy) {
  // The odd number of rows gives the bottom-up case a middle row that must stay in place.
  constexpr int w = 6, h = 3;
  const std::vector<uint8_t> uyvy = RandomUyvy(w, h, 3);
  // Works on a copy of the input and returns the whole buffer, so a caller can chain two fix-ups,
  // as the round trip below does.
  auto run = [&](uint32_t fourcc, const std::vector<uint8_t>& in, FixupDirection dir) {
    TestFrame f(in.size(), in.size());
    std::memcpy(f.bytes.data(), in.data(), in.size());
    xcode::FixupYuv422Order(Format(fourcc, w, h), &f.frame, dir);
    return f.bytes;
  };
  // 'cyuv': rows bottom-up.
  std::vector<uint8_t> flipped(uyvy.size());
  for (int y = 0; y < h; ++y) std::memcpy(&flipped[size_t(h - 1 - y) * Row8(w)], &uyvy[size_t(y) * Row8(w)], Row8(w));
  EXPECT_EQ(run(kCyuv, flipped, FixupDirection::kTo2vuy), uyvy);
  // YUY2 and YUNV: the bytes of each 16-bit word; an odd length keeps its last byte.
  std::vector<uint8_t> yuy2(uyvy.size());
  for (size_t i = 0; i < uyvy.size(); i += 2) {
    yuy2[i] = uyvy[i + 1];
    yuy2[i + 1] = uyvy[i];
  }
  for (uint32_t code : {kYuy2, kYunv}) {
    EXPECT_EQ(run(code, yuy2, FixupDirection::kTo2vuy), uyvy);
    EXPECT_EQ(run(code, uyvy, FixupDirection::kFrom2vuy), yuy2);
    // With 5 bytes, two words are swapped and the fifth byte has no partner, so it must be neither
    // moved nor exchanged with a byte past the end.
    const std::vector<uint8_t> odd = {1, 2, 3, 4, 5};
    EXPECT_EQ(run(code, odd, FixupDirection::kTo2vuy), (std::vector<uint8_t>{2, 1, 4, 3, 5}));
  }
  // YVYU: Y0 Cr Y1 Cb <-> Cb Y0 Cr Y1 (the lumas keep their order).
  const std::vector<uint8_t> yvyu = {10, 20, 11, 30};
  EXPECT_EQ(run(kYvyu, yvyu, FixupDirection::kTo2vuy), (std::vector<uint8_t>{30, 10, 20, 11}));
  EXPECT_EQ(run(kYvyu, {30, 10, 20, 11}, FixupDirection::kFrom2vuy), yvyu);
  // QuickTime 'yuv2': full-range luma and signed chroma into studio range, neutral chroma 128.
  EXPECT_EQ(run(kQtYuv2, {0, 0x00, 255, 0x00}, FixupDirection::kTo2vuy), (std::vector<uint8_t>{128, 16, 128, 235}));
  // Luma 128 scales to 16 + 128 x 219 / 255 = 125.9 and is expected as 125, so the fraction is
  // dropped. Signed chroma +127 and -128 land on the studio limits 240 and 16.
  EXPECT_EQ(run(kQtYuv2, {128, 0x7F, 128, 0x80}, FixupDirection::kTo2vuy), (std::vector<uint8_t>{240, 125, 16, 125}));
  for (int y = 16; y <= 235; ++y)
    for (int c : {16, 100, 128, 200, 240}) {
      // The second chroma byte mirrors the first as 272 - c, so 100 pairs with 172. For c = 16
      // that would be 256, which does not fit a byte, and 128 is used instead.
      const std::vector<uint8_t> studio = {uint8_t(c), uint8_t(y), uint8_t(256 + 16 - c > 255 ? 128 : 256 + 16 - c), uint8_t(y)};
      const std::vector<uint8_t> back = run(kQtYuv2, run(kQtYuv2, studio, FixupDirection::kFrom2vuy), FixupDirection::kTo2vuy);
      // Both directions round, so a value may come back one code away.
      ASSERT_LE(mvtest::MaxAbsDiff(back.data(), studio.data(), 4), 1) << y << " " << c;
    }
  // Other codes are left alone.
  EXPECT_EQ(run(kUyvy, uyvy, FixupDirection::kTo2vuy), uyvy);
}

TEST(Repack, FixedUpSourcesRepackFromACopyAndDestinationsAreFixedUp) {
  // The width is even, so no row has an unused Y1 byte and whole buffers can be compared.
  constexpr int w = 96, h = 4;
  const std::vector<uint8_t> uyvy = RandomUyvy(w, h, 11);
  TestFrame plain(uyvy.size(), uyvy.size()), want10(Row10(w) * h, 0);
  std::memcpy(plain.bytes.data(), uyvy.data(), uyvy.size());
  ASSERT_EQ(RepackYuv422(Format(k2vuy, w, h), Format(kV210, w, h), &plain.ptr, &want10.ptr), 0u);
  std::vector<uint8_t> yuy2(uyvy.size());
  for (size_t i = 0; i < uyvy.size(); i += 2) {
    yuy2[i] = uyvy[i + 1];
    yuy2[i + 1] = uyvy[i];
  }
  // A YUY2 source gives the same v210 frame and keeps its own bytes.
  TestFrame src(yuy2.size(), yuy2.size()), dst(Row10(w) * h, 0);
  std::memcpy(src.bytes.data(), yuy2.data(), yuy2.size());
  ASSERT_EQ(RepackYuv422(Format(kYuy2, w, h), Format(k012v, w, h), &src.ptr, &dst.ptr), 0u);
  EXPECT_EQ(dst.bytes, want10.bytes);
  // The bytes have to be reordered before packing; this check requires that to happen outside the
  // caller's buffer.
  EXPECT_EQ(src.bytes, yuy2);
  // A YUY2 destination receives YUY2 bytes.
  TestFrame back(yuy2.size(), 0);
  // dst can serve as the source here because the call above set its data_length. The YUY2 order
  // must be applied after the reduction to 8 bits.
  ASSERT_EQ(RepackYuv422(Format(kV210, w, h), Format(kYuy2, w, h), &dst.ptr, &back.ptr), 0u);
  EXPECT_EQ(back.bytes, yuy2);
}

TEST(Repack, ThreeDPairsAndOtherPairs) {
  constexpr int w = 48, h = 2;
  const std::vector<uint8_t> uyvy = RandomUyvy(w, h, 5);
  TestFrame eight(uyvy.size(), uyvy.size()), ten(Row10(w) * h, 0), again(uyvy.size(), 0);
  std::memcpy(eight.bytes.data(), uyvy.data(), uyvy.size());
  ASSERT_EQ(RepackYuv422(Format(k3d08, w, h), Format(k3d10, w, h), &eight.ptr, &ten.ptr), 0u);
  EXPECT_EQ(ten.frame.data_length, Row10(w) * h);
  ASSERT_EQ(RepackYuv422(Format(k3d10, w, h), Format(k3d08, w, h), &ten.ptr, &again.ptr), 0u);
  // The trip is exact because the samples lie in 1 to 254, where nothing is clipped, and the two
  // added low bits are zero.
  EXPECT_EQ(again.bytes, uyvy);
  for (auto pair : {std::pair{k3d08, k3d08}, std::pair{k2vuy, k2vuy}, std::pair{kV210, kV210}, std::pair{0u, kV210}}) {
    // Both buffers have the v210 size, 128 bytes a row against 96 for 8 bits, so a refusal can
    // only come from the pair of formats: equal depths, or an unknown code.
    TestFrame a(Row10(w) * h, Row10(w) * h), b(Row10(w) * h, 0);
    EXPECT_EQ(RepackYuv422(Format(pair.first, w, h), Format(pair.second, w, h), &a.ptr, &b.ptr), 0xFFFFFFFFu);
  }
}

TEST(Repack, DnxFamilyTest) {
  const char* members[] = {"AVdn", "AVd0", "AVd2", "AVd3", "AVd4", "AVd5", "AVd6", "AVd7",
                           "AVd8", "AVd9", "AV10", "dnxh", "dnrA", "dnrh", "dnrl", "dnrq", "dnrs"};
  int count = 0;
  for (const char* m : members) {
    // MvFourcc takes a reference to an array of 5 chars, so the pointer is cast back to that type.
    // Each string in these lists must therefore have exactly four characters and its terminator.
    EXPECT_TRUE(xcode::IsAvidDnxFourcc(MvFourcc(*reinterpret_cast<const char(*)[5]>(m)))) << m;
    ++count;
  }
  EXPECT_EQ(count, 17);  // every value of the family, 'AVd2' to 'AVd9' counted one by one
  // '/' and ':' are the ASCII neighbours of '0' and '9', so they catch a digit range that is one
  // too wide. 'AVd1' is a gap inside that range and needs its own exclusion.
  for (const char* m : {"AVd1", "AVdh", "dnx4", "apch", "AVd:", "AVd/"})
    EXPECT_FALSE(xcode::IsAvidDnxFourcc(MvFourcc(*reinterpret_cast<const char(*)[5]>(m)))) << m;
}

}  // namespace
