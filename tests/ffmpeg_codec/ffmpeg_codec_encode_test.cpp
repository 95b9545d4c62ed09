// The generic FFmpeg codec's encode: 'MPG2' and 'hvc1' ('hvc1' is served by a class higher in the factory,
// so the codec is made through RegisterFfmpegCodec) from '2vuy', 'v210', 'YUY2' and 32-bit RGB frames, the
// packets checked by FFmpeg's own decoders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/h264/h264codecff/ffmpeg_codec.h"
#include "platform/frame_heap.h"
#include "platform/pixconv/pixconv.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/test_support.h"

namespace {

// Packs the four characters with the first in the top byte, so "hvc1" gives 0x68766331. The
// reference to an array of five takes four characters and the terminating zero; a literal of
// another length does not compile. The uint8_t casts keep a character above 0x7F from
// sign-extending over the other bytes.
constexpr uint32_t Fcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
// The same code with its bytes reversed, first character in the lowest byte: "MPG2" is 0x4D504732
// through Fcc and 0x3247504D here. The codec is asked for 'MPG2' in this order and for 'hvc1' in
// the other, so the two helpers are not interchangeable.
constexpr uint32_t Low(const char (&s)[5]) { return __builtin_bswap32(Fcc(s)); }
constexpr uint32_t k2vuy = 0x32767579, kV210 = 0x76323130, kYuy2 = 0x32595559, kRgb = 0;
constexpr uint32_t kCompress = 0x1000;

// Points MIROVANE_CONFIG at a scratch directory before the first test runs, replacing a value
// already in the environment. The directory is a member so that it lives as long as the
// environment object, which outlasts the tests.
class OwnConfiguration : public ::testing::Environment {
 public:
  void SetUp() override { setenv("MIROVANE_CONFIG", dir_.file("config.ini").c_str(), 1); }

 private:
  mvtest::ScratchDir dir_;
};
// The initializer runs before main, which is early enough for GoogleTest to call SetUp. GoogleTest
// owns the object from here on, so nothing here deletes it.
const auto* const g_configuration = ::testing::AddGlobalTestEnvironment(new OwnConfiguration);

// Makes a compressing codec ready for Convert. Size, items 0 and 1 and the host format are all set
// before Open(1). When registration gives no codec the result is an empty pointer, which callers
// test before use.
std::unique_ptr<CFFMpegCodec> Encoder(uint32_t fourcc, uint32_t host, int w, int h) {
  CCodec* c = nullptr;
  EXPECT_EQ(RegisterFfmpegCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, fourcc, kCompress), 0u);
  std::unique_ptr<CFFMpegCodec> codec(static_cast<CFFMpegCodec*>(c));
  if (!codec) return codec;
  codec->SetItem(3, w);
  codec->SetItem(2, h);
  codec->SetItem(0, 1);
  codec->SetItem(1, 25);
  codec->SetColorSpace(host);
  EXPECT_EQ(codec->Open(1), 0u);
  return codec;
}

// A host picture of the natural test picture (host B, G, R, A converted to the host's layout).
std::vector<uint8_t> HostPicture(uint32_t host, int w, int h, int frame) {
  // The source is R, G, B at 16 bits, cut to 8 and then reordered to B, G, R with opaque alpha.
  // That 32-bit picture is the common origin of each host layout below, so pictures of the same
  // frame number differ just by their conversion.
  const std::vector<uint8_t> rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(w, h, 3, frame));
  std::vector<uint8_t> bgra(size_t(w) * h * 4);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    bgra[4 * i] = rgb[3 * i + 2], bgra[4 * i + 1] = rgb[3 * i + 1], bgra[4 * i + 2] = rgb[3 * i];
    bgra[4 * i + 3] = 255;
  }
  const uint32_t m = GetMatrixBySize(w, h, kMatrixBySizeUhdIs2020);
  std::vector<uint8_t> out;
  switch (host) {
    case k2vuy: out.resize(size_t(w) * h * 2); cycbcr_RGB32_to_uyvy(out.data(), bgra.data(), w, h, w * 2, w * 4, m, 0); break;
    case kYuy2: out.resize(size_t(w) * h * 2); cycbcr_RGB32_to_yuy2(out.data(), bgra.data(), w, h, w * 2, w * 4, m, 0); break;
    // Six v210 pixels take 16 bytes, so a row is not a plain multiple of the width: 320 pixels
    // need 54 groups, 864 bytes, before any padding. The pitch therefore comes from
    // PixconvV210Pitch, for the buffer size and the conversion alike.
    case kV210: {
      const int p = static_cast<int>(PixconvV210Pitch(w));
      out.resize(size_t(p) * h);
      cycbcr_RGB32_to_012v(out.data(), bgra.data(), w, h, p, w * 4, m, 0);
      break;
    }
    case 0x42473438: out.resize(size_t(w) * h * 6); ccnvt_rgba32_bgr48(out.data(), w * 6, bgra.data(), w * 4, w, h, 16); break;
    case 0x42473634: out.resize(size_t(w) * h * 8); ccnvt_rgba32_bgra64(out.data(), w * 8, bgra.data(), w * 4, w, h, 16); break;
    case 0x52473330: out.resize(size_t(w) * h * 4); ccnvt_rgba32_rgb30(out.data(), w * 4, bgra.data(), w * 4, w, h); break;
    // kRgb lands here, and so would a host code not listed above: the B, G, R, A bytes go out
    // unconverted.
    default: out = bgra; break;
  }
  return out;
}

// An owned copy of one output frame and its labels, since the buffer Encode converts into ends
// with that call.
struct Packet {
  std::vector<uint8_t> bytes;
  uint32_t flags = 0, number = 0;
  int64_t delay = 0;
};

// One conversion through the codec's own conversion (so the packet's labels are the codec's).
uint32_t Encode(CFFMpegCodec* c, const std::vector<uint8_t>* picture, uint32_t number, std::vector<Packet>* out,
                size_t room = 1 << 20) {
  DFRAME src{}, dst{};
  std::vector<uint8_t> data = picture ? *picture : std::vector<uint8_t>();
  // No picture means a null buffer with zero length, which is how the tests ask for packets the
  // encoder still holds.
  src.buffer = data.empty() ? nullptr : data.data();
  src.buffer_size = src.data_length = static_cast<uint32_t>(data.size());
  src.header.frame_number = number;
  std::vector<uint8_t> buffer(room);
  dst.buffer = buffer.data();
  dst.buffer_size = static_cast<uint32_t>(room);
  const uint32_t r = c->Convert(&src, &dst);
  // Success with zero length is normal while the encoder holds pictures back, so a packet is
  // appended just when bytes came. On an error `out` stays as it was, and the caller sees the
  // code.
  if (r == 0 && dst.data_length)
    out->push_back({std::vector<uint8_t>(buffer.begin(), buffer.begin() + dst.data_length), dst.flags,
                    dst.header.frame_number, dst.reorder_delay});
  return r;
}

std::vector<Packet> EncodeAll(CFFMpegCodec* c, uint32_t host, int w, int h, int frames) {
  std::vector<Packet> out;
  for (int i = 0; i < frames; ++i) {
    const std::vector<uint8_t> p = HostPicture(host, w, h, i);
    EXPECT_EQ(Encode(c, &p, uint32_t(i), &out), 0u) << "frame " << i;
  }
  // Drains the held packets. The bound, 14 rounds for 6 frames, ends the loop when packets never
  // come, and the caller's count check then fails instead of the test hanging. These empty frames
  // carry number 0, so the rising packet numbers checked later cannot be copies of theirs.
  for (int i = 0; i < frames + 8 && out.size() < size_t(frames); ++i) EXPECT_EQ(Encode(c, nullptr, 0, &out), 0u);
  return out;
}

struct EncodeCase {
  const char* name;
  uint32_t fourcc;
  const char* decoder;
  uint32_t host;
};
// Lets GoogleTest print the case name in messages instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& o, const EncodeCase& c) { return o << c.name; }
class FfmpegCodecEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(FfmpegCodecEncode, FfmpegDecodesThePackets) {
  const EncodeCase& c = GetParam();
  const int w = 320, h = 240, frames = 6;
  auto codec = Encoder(c.fourcc, c.host, w, h);
  ASSERT_NE(codec, nullptr);
  const std::vector<Packet> packets = EncodeAll(codec.get(), c.host, w, h, frames);
  ASSERT_EQ(packets.size(), size_t(frames));
  // The empty frames of the drain must not count as sent pictures.
  EXPECT_EQ(codec->frames_sent(), uint32_t(frames));
  std::vector<std::vector<uint8_t>> bytes;
  for (size_t i = 0; i < packets.size(); ++i) {
    bytes.push_back(packets[i].bytes);
    EXPECT_EQ(packets[i].number, i) << "the packet counter";
    // Keeps the three type bits 0x80000000, 0x20000000 and 0x10000000 and drops the other flags.
    const uint32_t type = packets[i].flags & 0xB0000000u;
    const int max_b = codec->av_context()->max_b_frames;
    // The expected type follows from the reorder delay. With max_b_frames at 2, a delay of 0 is
    // below 1 and expects 0x20000000, while a delay of 1 expects 0x80000000. A later packet marked
    // as key is accepted without this check, as a new GOP may start there.
    const uint32_t want = i == 0 ? 0x10000000u : packets[i].delay < max_b - 1 ? 0x20000000u : 0x80000000u;
    if (i == 0) {
      EXPECT_EQ(type, 0x10000000u) << "the first packet is the key";
    } else if (type != 0x10000000u) {
      EXPECT_EQ(type, want) << "packet " << i;
    }
  }
  // The packets are decoded together and in order, because P and B pictures need the references
  // sent before them.
  const mvtest::AvDecodeResult d = mvtest::DecodeWithLibavcodec(c.decoder, bytes);
  EXPECT_TRUE(d.clean()) << d.error << (d.log.empty() ? "" : d.log[0]);
  ASSERT_EQ(d.frames.size(), size_t(frames));
  // Picture types by the GOP rule: I at the start of each GOP, B between references, P on them.
  const int gop = codec->av_context()->gop_size, period = codec->av_context()->max_b_frames + 1;
  // Walks the decoded pictures by their place in the GOP. With gop_size 12 and max_b_frames 2 the
  // period is 3, so pictures 0 to 5 should be I B B P B B, and the last of them is skipped.
  for (int i = 0; i < frames; ++i) {
    const int place = i % gop;
    const char want = place == 0 ? 'I' : (place % period) ? 'B' : 'P';
    // A B picture needs a later reference: the last picture of the stream becomes P.
    if (want == 'B' && i == frames - 1) continue;
    EXPECT_EQ(d.frames[i].pictureType, want) << "picture " << i;
  }
  // The pictures are the sources' (luma against the source's, loosely: HEVC runs at 10 kbit/s).
  if (c.fourcc == Low("MPG2")) {
    const std::vector<uint8_t> bgra = HostPicture(kRgb, w, h, 0);
    std::vector<uint8_t> src_y(size_t(w) * h), dec_y(size_t(w) * h);
    std::vector<uint8_t> uyvy(size_t(w) * h * 2);
    cycbcr_RGB32_to_uyvy(uyvy.data(), bgra.data(), w, h, w * 2, w * 4, GetMatrixBySize(w, h, 0x1000), 0);
    // In '2vuy' the luma is the second byte of each pair, hence 2 * i + 1.
    for (size_t i = 0; i < src_y.size(); ++i) src_y[i] = uyvy[2 * i + 1], dec_y[i] = uint8_t(d.frames[0].plane[0][i]);
    EXPECT_GT(mvtest::Psnr(src_y.data(), dec_y.data(), src_y.size()), 24.0);
  }
}

const EncodeCase kEncodeCases[] = {
    {"mpeg2_2vuy", Low("MPG2"), "mpeg2video", k2vuy}, {"mpeg2_v210", Low("MPG2"), "mpeg2video", kV210},
    {"mpeg2_yuy2", Low("MPG2"), "mpeg2video", kYuy2}, {"mpeg2_rgb", Low("MPG2"), "mpeg2video", kRgb},
    {"hevc_2vuy", Fcc("hvc1"), "hevc", k2vuy},        {"hevc_v210", Fcc("hvc1"), "hevc", kV210},
    {"hevc_yuy2", Fcc("hvc1"), "hevc", kYuy2},        {"hevc_rgb", Fcc("hvc1"), "hevc", kRgb},
};
// The case name becomes part of the test name, so it must be unique and hold just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Hosts, FfmpegCodecEncode, ::testing::ValuesIn(kEncodeCases),
                         [](const ::testing::TestParamInfo<EncodeCase>& i) { return std::string(i.param.name); });

// 75% colour bars in 'YUY2' (Y0 Cb Y1 Cr): each bar keeps its Cb and Cr through the encode.
TEST(FfmpegCodecEncodeFrames, ColourBarsKeepTheirColours) {
  const int w = 320, h = 240;
  struct Bar { uint8_t y, cb, cr; };
  const Bar bars[8] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                       {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};
  std::vector<uint8_t> picture(size_t(w) * h * 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; x += 2) {
      // Each bar is 40 pixels wide: x = 38 gives 304 / 320 = 0 and x = 40 gives 1. As 40 is even,
      // no pair of pixels sharing one Cb and Cr straddles two bars.
      const Bar& b = bars[x * 8 / w];
      uint8_t* p = &picture[(size_t(y) * w + x) * 2];
      p[0] = b.y, p[1] = b.cb, p[2] = b.y, p[3] = b.cr;
    }
  auto codec = Encoder(Low("MPG2"), kYuy2, w, h);
  ASSERT_NE(codec, nullptr);
  std::vector<Packet> packets;
  ASSERT_EQ(Encode(codec.get(), &picture, 0, &packets), 0u);
  for (int i = 0; i < 4 && packets.empty(); ++i) Encode(codec.get(), nullptr, 0, &packets);
  ASSERT_EQ(packets.size(), 1u);
  const mvtest::AvDecodeResult d = mvtest::DecodeWithLibavcodec("mpeg2video", {packets[0].bytes});
  ASSERT_EQ(d.frames.size(), 1u);
  const auto& f = d.frames[0];
  // Sampling at the centre keeps clear of the edges, where coding mixes neighbouring colours. Bar
  // 1 has its centre at x = 60, which is chroma column 30 when the plane is half as wide. Swapped
  // chroma would show there, as 142 against an expected 44.
  for (int b = 0; b < 8; ++b) {
    // The middle of the bar in the chroma planes.
    const int cx = (b * w / 8 + w / 16) >> f.log2ChromaW, cy = (h / 2) >> f.log2ChromaH;
    const int cb = f.plane[1][size_t(cy) * f.planeWidth[1] + cx], cr = f.plane[2][size_t(cy) * f.planeWidth[2] + cx];
    EXPECT_NEAR(cb, bars[b].cb, 6) << "bar " << b;
    EXPECT_NEAR(cr, bars[b].cr, 6) << "bar " << b;
  }
}

// A packet larger than the destination: a frame-heap buffer grows to hold it; a host buffer that cannot
// grow gives -1.
TEST(FfmpegCodecEncodeFrames, PacketLargerThanTheDestination) {
  const int w = 320, h = 240;
  auto codec = Encoder(Low("MPG2"), k2vuy, w, h);
  ASSERT_NE(codec, nullptr);
  DFRAME* dst = nullptr;
  ASSERT_EQ(DFrameMemTrace(0x8000000A, 16, 0, &dst, "test", __LINE__), 0u);
  ASSERT_NE(dst, nullptr);
  std::vector<uint8_t> p = HostPicture(k2vuy, w, h, 0);
  DFRAME src{};
  src.buffer = p.data();
  src.buffer_size = src.data_length = static_cast<uint32_t>(p.size());
  EXPECT_EQ(codec->Convert(&src, dst), 0u);
  // The first call may succeed without a packet, so empty frames follow until one arrives in the
  // same destination.
  for (int i = 0; i < 4 && dst->data_length == 0; ++i) {
    DFRAME empty{};
    EXPECT_EQ(codec->Convert(&empty, dst), 0u);
  }
  // More than the 16 bytes first asked for shows that the buffer had to grow; the next check wants
  // at least 4096 bytes of room beyond the packet.
  ASSERT_GT(dst->data_length, 16u);
  EXPECT_GE(dst->buffer_size, dst->data_length + 4096);
  DFrameMemTrace(11, 0, 0, &dst, "test", __LINE__);

  auto second = Encoder(Low("MPG2"), k2vuy, w, h);
  std::vector<uint8_t> small(16);
  DFRAME host{};
  host.buffer = small.data();
  host.buffer_size = 16;
  uint32_t r = second->Convert(&src, &host);
  // The failure shows when a packet is ready to be written, which may be at the first call or
  // during the drain, so the loop stops at the first nonzero result.
  for (int i = 0; i < 4 && r == 0; ++i) {
    DFRAME empty{};
    r = second->Convert(&empty, &host);
  }
  EXPECT_EQ(r, 0xFFFFFFFFu);
  EXPECT_EQ(host.data_length, 0u);
}

// 'BG48', 'BG64' and 'RG30' sources are read in their own layouts: the same picture as from 32-bit RGB.
TEST(FfmpegCodecEncodeFrames, WideRgbSources) {
  const int w = 320, h = 240;
  // Encodes one picture from the given host layout and returns its decoded luma. It returns an
  // empty vector when no packet or picture came, which the size checks below turn into a failure
  // before samples are compared.
  auto first_picture = [&](uint32_t host) {
    auto codec = Encoder(Low("MPG2"), host, w, h);
    std::vector<Packet> packets;
    const std::vector<uint8_t> p = HostPicture(host, w, h, 0);
    EXPECT_EQ(Encode(codec.get(), &p, 0, &packets), 0u);
    for (int i = 0; i < 4 && packets.empty(); ++i) Encode(codec.get(), nullptr, 0, &packets);
    EXPECT_EQ(packets.size(), 1u);
    std::vector<uint8_t> y;
    if (packets.empty()) return y;
    const mvtest::AvDecodeResult d = mvtest::DecodeWithLibavcodec("mpeg2video", {packets[0].bytes});
    EXPECT_TRUE(d.clean());
    if (d.frames.empty()) return y;
    for (uint16_t v : d.frames[0].plane[0]) y.push_back(uint8_t(v));
    return y;
  };
  const std::vector<uint8_t> rgb = first_picture(kRgb);
  ASSERT_EQ(rgb.size(), size_t(w) * h);
  for (uint32_t host : {0x42473438u, 0x42473634u, 0x52473330u}) {
    const std::vector<uint8_t> wide = first_picture(host);
    ASSERT_EQ(wide.size(), rgb.size()) << std::hex << host;
    // The sources reach the encoder through different conversions, so closeness is asked for and
    // not equality.
    EXPECT_GE(mvtest::Psnr(wide.data(), rgb.data(), rgb.size()), 45.0) << std::hex << host;
  }
}

// A source shorter than one picture is refused, nothing sent.
TEST(FfmpegCodecEncodeFrames, ShortSourceRefused) {
  auto codec = Encoder(Low("MPG2"), k2vuy, 320, 240);
  ASSERT_NE(codec, nullptr);
  // One byte less than a whole '2vuy' picture: 153599 against 320 * 240 * 2 = 153600.
  std::vector<uint8_t> p(320 * 240 * 2 - 1);
  std::vector<Packet> out;
  EXPECT_EQ(Encode(codec.get(), &p, 0, &out), 0xFFFFFFFFu);
  // A count still at zero shows the refusal came before the picture was counted as sent.
  EXPECT_EQ(codec->frames_sent(), 0u);
}

}  // namespace
