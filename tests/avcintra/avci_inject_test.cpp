// The AVC-Intra class over test builds of the AVC-Ultra libraries, which inject status words and error
// codes and can refuse every output but "v210": each code's message and verdict in both directions,
// resets after a skipped frame or a reset request, the time-out that closes the decoder, the "v210"
// fallback of 16-bit RGB and 8-bit hosts, and the first frame's time code as the encoder library keeps it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/intra/avcintra/avci4k_codec.h"
#include "framework/codec.h"
#include "mirovane/mirovane.h"
#include "platform/avcultra/avcu_api.h"
#include "platform/os_module.h"
#include "platform/pixconv/pixconv.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/records.h"
#include "tests/dnxhr/dnxhr_oracle.h"
#include "tests/support/avcodec_decode.h"
#include "tests/uncompressed/codec_harness.h"

using dnxtest::Fcc;
using unctest::Frame;
using unctest::LogCapture;

namespace {

constexpr int kW = 1280, kH = 720;
constexpr uint32_t kV210 = 0x76323130, k2vuy = 0x32767579;

template <typename T>
T Entry(const char* library, const char* name) {
  KQHandle m = kqOSLoadLibrary(library, 0);  // the handle the class holds too
  return m ? reinterpret_cast<T>(kqOSGetProcAddress(m, name)) : nullptr;
}

void InjectDecoder(uint32_t status, uint32_t code, uint32_t count) {
  Entry<avcuTestInject_t>(kAvcuDecoderLibrary, "avcuTestInject")(status, code, count);
}
void InjectEncoder(uint32_t status, uint32_t code, uint32_t count) {
  Entry<avcuTestInject_t>(kAvcuEncoderLibrary, "avcuTestInject")(status, code, count);
}
void V210Only(bool on) {
  Entry<void (*)(uint32_t)>(kAvcuDecoderLibrary, "avcuTestV210Only")(on ? 1 : 0);
}
std::pair<uint32_t, uint32_t> Counts() {
  uint32_t opens = 0, resets = 0;
  Entry<void (*)(uint32_t*, uint32_t*)>(kAvcuDecoderLibrary, "avcuTestCounts")(&opens, &resets);
  return {opens, resets};
}

std::unique_ptr<CCodec> Make(const char* fourcc, bool compress, uint32_t host) {
  CCodec* c = nullptr;
  EXPECT_EQ(0u, RegisterAvciCodec(MV_SELECT_ANY, 0, nullptr, nullptr, nullptr, nullptr, &c,
                                  Fcc(*reinterpret_cast<const char(*)[5]>(fourcc)), compress ? 0x1000u : 0u));
  if (!c) return nullptr;
  c->Open(compress ? 1 : 0);
  c->SetItem(2, kH);
  c->SetItem(3, kW);
  c->SetItem(1, 50);
  c->SetItem(0, 1);
  c->SetColorSpace(host);
  return std::unique_ptr<CCodec>(c);
}

// Three 720p50 class 100 frames from the class itself.
const std::vector<std::vector<uint8_t>>& Frames() {
  static std::vector<std::vector<uint8_t>> frames;
  if (!frames.empty()) return frames;
  auto c = Make("ai1q", true, kV210);
  for (int i = 0; i < 3; ++i) {
    const dnxtest::HostPicture pic = dnxtest::MakeHostPicture(kV210, kW, kH, uint32_t(i + 1));
    Frame src(pic.bytes), dst(300000);
    src.frame.header.frame_number = uint32_t(i);
    EXPECT_EQ(0u, c->ConvertFrame(&src.frame, &dst.frame));
    frames.push_back(dst.data());
  }
  c->Close();
  return frames;
}

uint32_t Decode(CCodec& c, const std::vector<uint8_t>& frame, uint32_t number, DFRAME* dst) {
  Frame src(frame);
  src.frame.header.frame_number = number;
  return c.ConvertFrame(&src.frame, dst);
}

const size_t kV210Bytes = size_t(PixconvV210Pitch(kW)) * kH;

TEST(AvciInject, DecoderCodesGiveTheirMessagesAndVerdicts) {
  const auto& frames = Frames();
  ASSERT_EQ(3u, frames.size());
  for (uint32_t code = 1; code <= 16; ++code) {
    SCOPED_TRACE(code);
    auto c = Make("avc4", false, kV210);
    Frame dst(kV210Bytes);
    ASSERT_EQ(0u, Decode(*c, frames[0], 0, &dst));
    LogCapture log;
    const auto before = Counts();
    // An error with a picture: whether it is converted or the frame ends depends on the code.
    InjectDecoder(0x8001, code, 1);
    Frame out(kV210Bytes);
    const uint32_t r = Decode(*c, frames[1], 1, &out);
    EXPECT_TRUE(log.Has(CAVCI4KCodec::DecoderErrorText(code)));
    const bool ends = code == 3 || code == 4 || code == 5 || code == 6 || code == 7 || code == 8 || code == 11 ||
                      code == 12 || code == 14;
    EXPECT_EQ(ends ? kCodecFail : 0u, r);
    EXPECT_EQ(ends ? 0u : kV210Bytes, out.length());
    // 12 and 15 close the decoder: the next frame opens it again.
    Frame next(kV210Bytes);
    EXPECT_EQ(0u, Decode(*c, frames[2], 2, &next));
    EXPECT_EQ(kV210Bytes, next.length());
    EXPECT_EQ(before.first + ((code == 12 || code == 15) ? 1 : 0), Counts().first);
    c->Close();
  }
}

TEST(AvciInject, NoPictureAndResets) {
  const auto& frames = Frames();
  auto c = Make("avc4", false, kV210);
  // A stream of frames without their header: the stored header of the format goes in front.
  const std::vector<uint8_t> bare(frames[2].begin() + 512, frames[2].end());
  Frame dst(kV210Bytes);
  ASSERT_EQ(0u, Decode(*c, bare, 0, &dst));
  {
    LogCapture log;
    InjectDecoder(0x0002, 0, 1);
    Frame out(kV210Bytes);
    EXPECT_EQ(0u, Decode(*c, frames[1], 1, &out));
    EXPECT_EQ(0u, out.length());
    EXPECT_TRUE(log.Has("No avci4k video Output frame 1"));
  }
  // A reset request in the status word resets before the next frame; so does a skipped number. The
  // library forgets the parameter sets on a reset: the stored header goes in front again.
  auto resets = Counts().second;
  InjectDecoder(0x0005, 0, 1);
  Frame out(kV210Bytes);
  EXPECT_EQ(0u, Decode(*c, bare, 2, &out));
  EXPECT_EQ(resets, Counts().second);
  EXPECT_EQ(0u, Decode(*c, bare, 3, &out));
  EXPECT_EQ(resets + 1, Counts().second);
  EXPECT_EQ(kV210Bytes, out.length());
  EXPECT_EQ(0u, Decode(*c, bare, 4, &out));
  EXPECT_EQ(resets + 1, Counts().second);
  EXPECT_EQ(0u, Decode(*c, bare, 9, &out));
  EXPECT_EQ(resets + 2, Counts().second);
  EXPECT_EQ(kV210Bytes, out.length());
  c->Close();
}

TEST(AvciInject, EncoderCodesGiveTheirMessagesAndVerdicts) {
  const dnxtest::HostPicture pic = dnxtest::MakeHostPicture(kV210, kW, kH, 1);
  for (uint32_t code = 2; code <= 16; ++code) {
    SCOPED_TRACE(code);
    auto c = Make("ai1q", true, kV210);
    Frame src(pic.bytes), dst(300000);
    ASSERT_EQ(0u, c->ConvertFrame(&src.frame, &dst.frame));
    LogCapture log;
    // Bit 15 with other bits set is an error too.
    InjectEncoder(0x8001, code, 1);
    Frame out(300000);
    out.frame.data_length = 1234;
    src.frame.header.frame_number = 1;
    const uint32_t r = c->ConvertFrame(&src.frame, &out.frame);
    char text[64];
    const std::string message = CAVCI4KCodec::EncoderErrorText(code, text, sizeof text);
    if (!message.empty()) {
      EXPECT_TRUE(log.Has(message)) << message;
    }
    EXPECT_EQ(CAVCI4KCodec::EncoderErrorVerdict(code) ? kCodecFail : 0u, r);
    // Nothing coded: a failure outputs nothing, a code to carry on with leaves the length alone.
    EXPECT_EQ(CAVCI4KCodec::EncoderErrorVerdict(code) ? 0u : 1234u, out.frame.data_length);
    c->Close();
  }
}

TEST(AvciInject, FirstFrameTimeCodeReachesTheEncoderLibrary) {
  using GetTc = uint32_t (*)(void*, AvcuTimeCode*, AvcuTimeCode*);
  const GetTc get = Entry<GetTc>(kAvcuEncoderLibrary, "avcuGetTC");
  ASSERT_NE(nullptr, get);
  const dnxtest::HostPicture pic = dnxtest::MakeHostPicture(kV210, kW, kH, 1);
  struct Row {
    const char* fourcc;
    uint32_t num, den, ltc, vitc;
    uint8_t ltc_digits[8], vitc_digits[8];
    uint8_t drop;
  };
  // 720p50: frame 180 061 is 01:00:01:11; 720p59.94 (drop byte set, the text counts non-drop without a
  // drop-frame mode): 215 999 is 00:59:59:59.
  const Row rows[] = {{"ai1q", 50, 1, 180061, 0, {1, 1, 0, 1, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
                      {"ai1p", 60000, 1001, 215999, 61, {5, 9, 5, 9, 5, 9, 0, 0}, {0, 1, 0, 1, 0, 0, 0, 0}, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.fourcc);
    auto c = Make(r.fourcc, true, kV210);
    c->SetItem(1, r.num);
    c->SetItem(0, r.den);
    Frame src(pic.bytes), dst(300000);
    src.frame.header.frame_number = r.ltc;
    src.frame.header.frame_word = r.vitc;
    ASSERT_EQ(0u, c->ConvertFrame(&src.frame, &dst.frame));
    AvcuTimeCode ltc{}, vitc{};
    ASSERT_EQ(1u, get(static_cast<CAVCI4KCodec*>(c.get())->encoder_handle(), &ltc, &vitc));
    EXPECT_EQ(0, std::memcmp(r.ltc_digits, ltc.digits, 8));
    EXPECT_EQ(0, std::memcmp(r.vitc_digits, vitc.digits, 8));
    EXPECT_EQ(r.drop, ltc.drop_frame);
    // Later frames leave the records alone.
    src.frame.header.frame_number = 5;
    ASSERT_EQ(0u, c->ConvertFrame(&src.frame, &dst.frame));
    AvcuTimeCode again{};
    get(static_cast<CAVCI4KCodec*>(c.get())->encoder_handle(), &again, nullptr);
    EXPECT_EQ(0, std::memcmp(r.ltc_digits, again.digits, 8));
    c->Close();
  }
}

TEST(AvciInject, V210FallbackGivesTheSamePictures) {
  const auto& frames = Frames();
  struct Host {
    uint32_t fourcc;
    size_t bytes;
    int tolerance;  // between the "b64a" / "uyvy" route and the "v210" one
  };
  const Host hosts[] = {{k2vuy, size_t(kW) * kH * 2, 0},     {0x32595559, size_t(kW) * kH * 2, 0},
                        {0x42473634, size_t(kW) * kH * 8, 0}, {0x41423634, size_t(kW) * kH * 8, 0},
                        {0x52473438, size_t(kW) * kH * 6, 0}, {0x42473438, size_t(kW) * kH * 6, 0}};
  for (const Host& h : hosts) {
    SCOPED_TRACE(h.fourcc);
    std::vector<uint8_t> pictures[2];
    for (int fallback = 0; fallback < 2; ++fallback) {
      V210Only(fallback == 1);
      auto c = Make("avc4", false, h.fourcc);
      Frame dst(h.bytes);
      EXPECT_EQ(0u, Decode(*c, frames[0], 0, &dst));
      EXPECT_EQ(fallback ? kAvcuPixV210 : (h.fourcc == k2vuy || h.fourcc == 0x32595559 ? kAvcuPixUyvy : kAvcuPixB64a),
                static_cast<CAVCI4KCodec*>(c.get())->decoder_output());
      pictures[fallback] = dst.data();
      c->Close();
    }
    V210Only(false);
    ASSERT_EQ(h.bytes, pictures[0].size());
    ASSERT_EQ(h.bytes, pictures[1].size());
    EXPECT_TRUE(pictures[0] == pictures[1]);
  }
}

// After the encoder opens, the private data carries an avcC box of its parameter sets (with the
// High-profile bytes) that works as libavcodec's extradata for the frames in length-prefixed form.
TEST(AvciInject, PrivateDataCarriesTheEncodersAvcc) {
  auto c = Make("ai1q", true, kV210);
  const dnxtest::HostPicture pic = dnxtest::MakeHostPicture(kV210, kW, kH, 1);
  Frame src(pic.bytes), dst(300000);
  ASSERT_EQ(0u, c->ConvertFrame(&src.frame, &dst.frame));
  QLXVIDEO block{};
  uint32_t size = sizeof block;
  ASSERT_EQ(0u, c->GetPrivateData(&block, &size));
  const uint32_t box = (uint32_t(block.config[0]) << 24) | (block.config[1] << 16) | (block.config[2] << 8) | block.config[3];
  ASSERT_GT(box, 8u);
  EXPECT_EQ(0, std::memcmp(block.config + 4, "avcC", 4));
  EXPECT_EQ(box + 40, block.header_size);
  mvps::AvccSets sets;
  ASSERT_TRUE(mvps::ReadAvcc(block.config + 8, box - 8, &sets));
  EXPECT_EQ(122, sets.profileIdc);
  ASSERT_EQ(1u, sets.sps.size());
  ASSERT_EQ(1u, sets.pps.size());
  // The four High-profile bytes close the record: 4:2:2, 10 bits.
  const uint8_t* tail = block.config + box - 4;
  EXPECT_EQ(0xFE, tail[0]);
  EXPECT_EQ(0xFA, tail[1]);
  EXPECT_EQ(0xFA, tail[2]);
  EXPECT_EQ(0x00, tail[3]);
  mvtest::AvDecodeOptions o;
  o.extradata.assign(block.config + 8, block.config + box);
  const std::vector<uint8_t> prefixed = mvps::AnnexBToLengthPrefixed(dst.data().data() + 512, dst.data().size() - 512);
  const mvtest::AvDecodeResult a = mvtest::DecodeOneWithLibavcodec("h264", prefixed.data(), prefixed.size(), o);
  const mvtest::AvDecodeResult b = mvtest::DecodeOneWithLibavcodec("h264", dst.data().data(), dst.data().size());
  ASSERT_EQ(1u, a.frames.size());
  ASSERT_EQ(1u, b.frames.size());
  for (int p = 0; p < 3; ++p) EXPECT_TRUE(a.frames[0].plane[p] == b.frames[0].plane[p]) << p;
  c->Close();
}

}  // namespace
