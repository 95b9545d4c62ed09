// The 10-bit x264 codec class: registration, construction with its settings, items, colour space,
// private data, open and close; and the x264 parameters it builds, checked field by field and by
// opening x264 with them, coding a v210 picture and decoding it with FFmpeg.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include "codecs/h264/x264/x264_codec10.h"
#include "platform/config_store.h"
#include "platform/kq_types.h"
#include "platform/os_system.h"
#include "platform/paramsets/h264_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/records.h"
#include "tests/paramsets/fixtures.h"
#include "tests/support/avcodec_decode.h"
#include "tests/uncompressed/codec_harness.h"

using x264codec::Code;
using unctest::LogCapture;

namespace {

// Checks the 10-bit x264 codec class from its registration down to the pictures that x264 makes
// with its parameters. The helpers create a codec by code, feed it a private record and items, and
// have it build its x264_param_t; tests then compare fields, or open x264 with them, code one v210
// picture and decode it. SetupParameters has to run before OpenEncoder or any look at the
// parameters. The settings store is shared by the tests here, so those that change a setting put a
// neutral value back.
constexpr const char* kKey = "Sternfield\\Codecs\\H264";
// The direction flag is required: creation without it fails even for an accepted code.
constexpr uint32_t kCompress = 0x1000;

// Code puts the first letter in the high byte, so these numbers read left to right when printed in
// hex. The AVC-Intra 100 codes are left out because the registration lists them but refuses to
// create them.
const uint32_t kAccepted[] = {Code("AVxa"), Code("a264"), Code("ai52"), Code("ai53"), Code("ai55"),
                              Code("ai56"), Code("ai5p"), Code("ai5q"), Code("aiv_"), Code("avca"),
                              Code("xav4"), Code("xi30"), Code("xi48")};

// Gives null when the code is refused, with the status passed out for tests that check it. The
// result owns the codec.
std::unique_ptr<Ch264x264Codec10> Create(uint32_t fourcc, uint32_t* status_out = nullptr) {
  CCodec* c = nullptr;
  const uint32_t status = RegisterAvcIntraCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, fourcc, kCompress);
  if (status_out) *status_out = status;
  return std::unique_ptr<Ch264x264Codec10>(static_cast<Ch264x264Codec10*>(c));
}

// Uses 0xFFFFFFFF for an absent name, so a stored 0xFFFFFFFF cannot be told from a name that was
// never written.
uint32_t ReadStore(const char* name) {
  uint32_t v = 0xFFFFFFFFu;
  return kqCFGValueDword(kKQConfigRoot, kKey, name, &v, 0) == 0 ? v : 0xFFFFFFFFu;
}
void WriteStore(const char* name, uint32_t v) { kqCFGValueDword(kKQConfigRoot, kKey, name, &v, 1); }

// A private record with the geometry, rate and scan of a stream.
QLXVIDEO Record(int w, int h, uint32_t num, uint32_t den, bool interlaced) {
  // The record starts zeroed, so the fields not named here, such as the GOP length, the data rate
  // and the parameter sets, count as not given. Flag 0x100 marks an interlaced stream.
  QLXVIDEO r{};
  r.header_size = 40;
  r.width = w;
  r.height = h;
  r.rate_numerator = num;
  r.rate_denominator = den;
  if (interlaced) r.flags = 0x100;
  return r;
}

// A codec opened for a stream of this geometry (the private record carries the scan).
std::unique_ptr<Ch264x264Codec10> Stream(uint32_t fourcc, int w, int h, uint32_t num, uint32_t den, bool interlaced) {
  // The record goes in before the items, because SetPrivateData brings a size of its own that
  // would otherwise replace theirs. Items 3, 2, 1 and 0 are width, height, rate numerator and rate
  // denominator.
  auto c = Create(fourcc);
  if (!c) return c;
  c->Open(1);
  QLXVIDEO r = Record(w, h, num, den, interlaced);
  uint32_t size = sizeof r;
  c->SetPrivateData(&r, &size);
  c->SetItem(3, w);
  c->SetItem(2, h);
  c->SetItem(1, num);
  c->SetItem(0, den);
  return c;
}

// The fields a preset and tune decide that the set-up does not set itself.
struct PresetPrint {
  // The floating-point field is compared exactly, which works because both sides get it from
  // x264's own preset tables and no arithmetic is done on it.
  int me, subpel, trellis, ref_hint, alpha, beta;
  float psy_trellis;
  bool operator==(const PresetPrint& o) const {
    return me == o.me && subpel == o.subpel && trellis == o.trellis && alpha == o.alpha && beta == o.beta &&
           psy_trellis == o.psy_trellis;
  }
};
// Works on parameters from either source, the codec's or x264's, so both sides of a comparison are
// read in the same way.
PresetPrint Print(const x264_param_t& p) {
  return {p.analyse.i_me_method, p.analyse.i_subpel_refine, p.analyse.i_trellis, 0,
          p.i_deblocking_filter_alphac0, p.i_deblocking_filter_beta, p.analyse.f_psy_trellis};
}
// Asks x264 itself what a preset and tune mean, so the expected values follow the linked library
// instead of being copied here.
PresetPrint PrintOf(const char* preset, const char* tune) {
  x264_param_t p;
  x264_param_default(&p);
  x264_param_default_preset(&p, preset, tune);
  return Print(p);
}

// A v210 picture: a gradient with some texture, rows of 48-pixel groups in 128 bytes.
std::vector<uint8_t> V210Picture(int w, int h, int* stride) {
  *stride = (w + 47) / 48 * 128;
  // For 1920 pixels the stride is (1920 + 47) / 48 * 128 = 5120 bytes. The extra 64 bytes leave
  // room behind the last row.
  std::vector<uint8_t> out(size_t(*stride) * h + 64, 0);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(out.data() + size_t(*stride) * y);
    // Two pixels give four samples, with one Cb and one Cr shared between them. Luma stays within
    // 64 to 939 and chroma around 512, so the values fit in 10 bits.
    std::vector<uint32_t> samples;  // Cb Y Cr Y ...
    for (int x = 0; x < w; x += 2) {
      samples.push_back(512 + ((x * 3 + y) % 200) - 100);
      samples.push_back(64 + (x * 7 + y * 3 + (x ^ y) % 37) % 876);
      samples.push_back(512 + ((y * 5 - x) % 200));
      samples.push_back(64 + ((x + 1) * 7 + y * 3) % 876);
    }
    while (samples.size() % 6) samples.push_back(512);
    // Three samples go into one 32-bit word, the first in the lowest ten bits. Six pixels thus
    // take 12 samples, or four words.
    for (size_t i = 0; i < samples.size() / 3; ++i)
      row[i] = (samples[3 * i] & 0x3FF) | (samples[3 * i + 1] & 0x3FF) << 10 | (samples[3 * i + 2] & 0x3FF) << 20;
  }
  return out;
}

// Opens x264 with the parameters, codes one v210 picture and returns the access unit (Annex B).
std::vector<uint8_t> CodeOnePicture(const x264_param_t& params, int w, int h, std::string* why) {
  // Works on a copy, so the caller's parameters stay as the codec built them and can still be
  // compared afterwards.
  x264_param_t p = params;
  x264_t* enc = x264_encoder_open(&p);
  if (!enc) {
    *why = "x264_encoder_open refused the parameters";
    return {};
  }
  int stride = 0;
  std::vector<uint8_t> picture = V210Picture(w, h, &stride);
  x264_picture_t in, out;
  x264_picture_init(&in);
  // v210 is a packed format, so x264 gets one plane with the whole row stride; the high-depth flag
  // tells it that samples are wider than 8 bits.
  in.img.i_csp = X264_CSP_V210 | X264_CSP_HIGH_DEPTH;
  in.img.i_plane = 1;
  in.img.plane[0] = picture.data();
  in.img.i_stride[0] = stride;
  in.i_pts = 0;
  std::vector<uint8_t> au;
  x264_nal_t* nals = nullptr;
  int count = 0;
  // The result is the number of bytes made: 0 means that x264 still holds the picture, and a
  // negative value is an error.
  int r = x264_encoder_encode(enc, &nals, &count, &in, &out);
  while (r >= 0) {
    // The payloads belong to x264 and hold only until the next call on the encoder, so they are
    // copied at once.
    for (int i = 0; i < count; ++i) au.insert(au.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
    if (r > 0 && !au.empty()) break;
    if (x264_encoder_delayed_frames(enc) <= 0) break;
    // A null input picture flushes the encoder. The loop ends with the first coded picture, on an
    // error, or when no delayed frame is left.
    r = x264_encoder_encode(enc, &nals, &count, nullptr, &out);
  }
  if (r < 0) *why = "x264_encoder_encode failed";
  x264_encoder_close(enc);
  return au;
}

// The first SPS of an Annex B stream.
bool FirstSps(const std::vector<uint8_t>& au, mvps::H264Sps* sps, mvps::H264Pps* pps = nullptr) {
  // NAL type 7 is a sequence set and 8 a picture set. A picture set is read only after a sequence
  // set, because its parsing needs the chroma format. When the caller asks for both, finding only
  // the sequence set returns false.
  bool have = false;
  for (const mvps::NalUnit& u : mvps::ScanAnnexB(au.data(), au.size())) {
    const int t = mvps::H264NalType(au[u.offset]);
    if (t == 7 && !have) have = mvps::ReadH264Sps(au.data() + u.offset, u.length, sps);
    if (t == 8 && pps && have) return mvps::ReadH264Pps(au.data() + u.offset, u.length, pps, sps->chromaFormatIdc);
  }
  return have && !pps;
}

// ---------------------------------------------------------------------------------------------------

TEST(X264Codec10, RegistrationListsSevenEntries) {
  struct Entry {
    const char* code;
    const char* name;
    const char* description;
  };
  const Entry kEntries[] = {
      {"a264", "XAVC h264 10 Bit", "XAVC h264 10 Bit 4:2:2"},
      {"ai12", "AVCi-100 1080p25", "AVCi-100 1080p25 4:2:2"},
      {"ai13", "AVCi-100 1080p24/30", "AVCi-100 1080p24/30 4:2:2"},
      {"ai16", "AVCi-100 1080i60", "AVCi-100 1080i60 4:2:2"},
      {"ai15", "AVCi-100 1080i50", "AVCi-100 1080i50 4:2:2"},
      {"ai1p", "AVCi-100 720p 60/30/24", "AVCi-100 720p 60/30/24 4:2:2"},
      {"ai1q", "AVCi-100 720p 50/25", "AVCi-100 720p 50/25 4:2:2"},
  };
  // With code 0 the function lists by index and creates nothing. caps2 starts at 7 so that the
  // expected 0 must have been written.
  for (uint32_t i = 0; i < 7; ++i) {
    char name[64] = {}, description[256] = {};
    uint32_t caps = 0, caps2 = 7;
    // Code takes an array of five characters, four letters and the null. The table holds plain
    // pointers, so the literal is viewed as such an array again.
    const char(&code)[5] = *reinterpret_cast<const char(*)[5]>(kEntries[i].code);
    EXPECT_EQ(Code(code), RegisterAvcIntraCodec(0, i, name, description, &caps, &caps2, nullptr, 0, 0)) << i;
    EXPECT_STREQ(kEntries[i].name, name);
    EXPECT_STREQ(kEntries[i].description, description);
    EXPECT_EQ(0x10000021u, caps);
    EXPECT_EQ(0u, caps2);
    // Null buffers are skipped.
    EXPECT_EQ(Code(code), RegisterAvcIntraCodec(0, i, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  }
  // Index 7 is one past the last entry and gives the end mark.
  EXPECT_EQ(0xFFFFFFFFu, RegisterAvcIntraCodec(0, 7, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  // Any HEVC FOURCC is refused at once, for listing and creation alike.
  CCodec* c = reinterpret_cast<CCodec*>(1);
  EXPECT_EQ(0xFFFFFFFFu, RegisterAvcIntraCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, Code("hvc1"), kCompress));
  EXPECT_EQ(reinterpret_cast<CCodec*>(1), c);
  EXPECT_EQ(0xFFFFFFFFu, RegisterAvcIntraCodec(0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, Code("hev1"), 0));
}

// Three things decide creation: the code, the direction flag and the UseX64 setting. Each is
// varied here while the others stay valid.
TEST(X264Codec10, ConstructionByCodeDirectionAndSwitch) {
  for (uint32_t code : kAccepted) {
    uint32_t status = 7;
    EXPECT_NE(nullptr, Create(code, &status)) << std::hex << code;
    EXPECT_EQ(0u, status);
    CCodec* c = nullptr;
    EXPECT_EQ(0xFFFFFFFFu, RegisterAvcIntraCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, code, 0));
    EXPECT_EQ(nullptr, c);
  }
  // Listed, but not created: the AVC-Intra 100 codes.
  for (const char* code : {"ai12", "ai13", "ai15", "ai16", "ai1p", "ai1q"}) {
    uint32_t status = 0;
    EXPECT_EQ(nullptr, Create(Code(*reinterpret_cast<const char(*)[5]>(code)), &status)) << code;
    EXPECT_EQ(0xFFFFFFFFu, status);
  }
  // The setting is read anew at each creation, so a change works without a restart. It goes back
  // to 1 because later tests need the codec.
  WriteStore("UseX64", 0);
  for (uint32_t code : kAccepted) EXPECT_EQ(nullptr, Create(code)) << std::hex << code;
  WriteStore("UseX64", 1);
  EXPECT_NE(nullptr, Create(Code("ai52")));
}

TEST(X264Codec10, SettingsTheirDefaultsAndWhatIsWrittenBack) {
  // The store is closed before its file is deleted and again afterwards, so the codec below starts
  // without any stored settings and has to use its defaults.
  kqCFGClose(kKQConfigRoot, 1);
  std::remove(std::getenv("MIROVANE_CONFIG"));
  kqCFGClose(kKQConfigRoot, 0);
  {
    LogCapture log;
    auto c = Create(Code("a264"));
    ASSERT_TRUE(c);
    EXPECT_TRUE(log.Has("using 264enc10"));
    // The items are GOP length 30, IP distance 2, rate 5000 and quality 0.
    EXPECT_EQ(30u, c->GetItem(8, 0));
    EXPECT_EQ(2u, c->GetItem(21, 0));
    EXPECT_EQ(5000u, c->GetItem(7, 0));
    EXPECT_EQ(0u, c->GetItem(6, 0));
  }
  // Construction writes back only the two switches. The four xcode settings are read with defaults
  // but stay absent, so a default is not turned into a stored choice.
  EXPECT_EQ(1u, ReadStore("EnableCCInsert"));
  EXPECT_EQ(1u, ReadStore("UseX64"));
  for (const char* name : {"xcodeGOPLength", "xcodeIPDistance", "xcodeDatarate", "xcodeQuality"})
    EXPECT_EQ(0xFFFFFFFFu, ReadStore(name)) << name;
  // The saved store has them.
  kqCFGClose(kKQConfigRoot, 1);
  EXPECT_EQ(1u, ReadStore("UseX64"));
  // Present values are read.
  WriteStore("xcodeGOPLength", 12);
  WriteStore("xcodeIPDistance", 3);
  // The store holds the rate in bits per second while item 7 reads in kilobits, so 8000000 comes
  // back as 8000.
  WriteStore("xcodeDatarate", 8000000);
  WriteStore("xcodeQuality", 5);
  auto c = Create(Code("a264"));
  EXPECT_EQ(12u, c->GetItem(8, 0));
  EXPECT_EQ(3u, c->GetItem(21, 0));
  EXPECT_EQ(8000u, c->GetItem(7, 0));
  EXPECT_EQ(5u, c->GetItem(6, 0));
  // Puts the default values back, since tests that run later construct codecs from the same store.
  WriteStore("xcodeGOPLength", 30);
  WriteStore("xcodeIPDistance", 2);
  WriteStore("xcodeDatarate", 5000000);
  WriteStore("xcodeQuality", 0);
}

TEST(X264Codec10, Items) {
  auto c = Create(Code("a264"));
  ASSERT_TRUE(c);
  // Item 7 takes kilobits and returns bits: 1500 in, 1500000 out, while GetItem gives 1500 again.
  // This call also moves the preset mode, item 33, to 0x10000; the one with 3000 below leaves mode
  // 1 alone.
  EXPECT_EQ(1500000u, c->SetItem(7, 1500));
  EXPECT_EQ(0x10000u, c->GetItem(33, 0));
  EXPECT_EQ(1500u, c->GetItem(7, 0));
  c->SetItem(33, 1);
  EXPECT_EQ(1500000u, c->SetItem(7, 0));  // 0 keeps the rate, and sets the preset mode
  EXPECT_EQ(0x10000u, c->GetItem(33, 0));
  c->SetItem(33, 1);
  EXPECT_EQ(3000000u, c->SetItem(7, 3000));
  EXPECT_EQ(1u, c->GetItem(33, 0));
  // A negative height, as top-down pictures have, is stored as its magnitude.
  EXPECT_EQ(1080u, c->SetItem(2, -1080));
  EXPECT_EQ(1080u, c->GetItem(2, 0));
  EXPECT_EQ(1000u, c->SetItem(3, 1000));
  // Profile and level requests.
  EXPECT_EQ(122u << 16 | 41, c->SetItem(34, 122 << 16 | 41));
  // The word holds the profile above bit 16 and the level below it. A request with level 43, or
  // with profile 99, is refused as a whole, so the call returns the pair accepted before.
  EXPECT_EQ(122u << 16 | 41, c->SetItem(34, 100 << 16 | 43));
  EXPECT_EQ(122u << 16 | 41, c->SetItem(34, 99 << 16 | 40));
  EXPECT_EQ(100u << 16 | 40, c->SetItem(34, 100 << 16 | 40));
  // The depth item cannot be changed: asking for 10 still gives 24.
  EXPECT_EQ(24u, c->SetItem(4, 10));
  EXPECT_EQ(0xFFFFFFFFu, c->SetItem(40, 1));
  EXPECT_EQ(0xFFFFFFFFu, c->GetItem(40, 0));
  // Codes tied to one raster ignore the height asked for, as 'ai52' turns 500 into 1080 and 'ai5p'
  // turns 1080 into 720. The other two take the magnitude given.
  for (auto [code, in, out] : std::vector<std::tuple<uint32_t, int, uint32_t>>{
           {Code("ai52"), 500, 1080}, {Code("ai5p"), 1080, 720}, {Code("AVxa"), -1080, 1080}, {Code("xi30"), 2160, 2160}}) {
    auto k = Create(code);
    EXPECT_EQ(out, k->SetItem(2, in)) << std::hex << code;
  }
  EXPECT_EQ(1920u, Create(Code("ai53"))->SetItem(3, 720));
  EXPECT_EQ(1280u, Create(Code("ai5q"))->SetItem(3, 720));
  // The WebRTC mode refuses the GOP, IP-distance, preset and profile items (it is below the constructor).
  uint32_t status = 0;
  // Built directly and not through the registration. The constructor reports a nonzero status, yet
  // the object can still be asked for its items.
  Ch264x264Codec10 webrtc(x264codec::kWebRtc, kCompress, &status);
  EXPECT_NE(0u, status);
  for (uint32_t item : {8u, 21u, 33u, 34u}) EXPECT_EQ(0xFFFFFFFFu, webrtc.SetItem(item, 5)) << item;
  EXPECT_EQ(30u, webrtc.GetItem(8, 0));
  EXPECT_EQ(5u, webrtc.SetItem(6, 5));
}

TEST(X264Codec10, ColourSpaces) {
  auto c = Create(Code("a264"));
  for (uint32_t f : {0x42473634u, 0x52473330u, 0x42473438u, 0x30323449u, 0x3132564Eu, 0x3231564Eu, 0x32595559u,
                     0x76323130u, 0x79763132u})
    EXPECT_EQ(f, c->SetColorSpace(f)) << std::hex << f;
  // 0x59565955 ('UYVY') is not kept as it is but stored under the code 'yuv2', so a caller must
  // use the returned value.
  EXPECT_EQ(0x32767579u, c->SetColorSpace(0x59565955u));
  EXPECT_EQ(0x32767579u, c->SetColorSpace(0x32767579u));
  // An unknown space gives 0 and also drops the one set before. The bridge codec differs: there a
  // refused space leaves the earlier one in force.
  EXPECT_EQ(0u, c->SetColorSpace(0x12345678u));
  EXPECT_EQ(0u, c->GetColorSpace());
}

TEST(X264Codec10, PrivateData) {
  auto c = Create(Code("a264"));
  c->Open(1);
  uint32_t size = 0;
  EXPECT_EQ(0xFFFFFFFFu, c->GetPrivateData(nullptr, nullptr));
  // The size query works before a picture set exists, but the record itself cannot be filled until
  // StorePps has been called.
  EXPECT_EQ(0x3000000u, c->GetPrivateData(nullptr, &size));
  EXPECT_EQ(1428u, size);
  QLXVIDEO out{};
  EXPECT_EQ(0xFFFFFFFFu, c->GetPrivateData(&out, &size));  // no PPS yet
  // The first byte, 0x68, carries NAL type 8 in its low five bits, which marks a picture parameter
  // set.
  const uint8_t pps[] = {0x68, 0xEE, 0x3C, 0x80};
  c->StorePps(pps, sizeof pps);
  size = 1000;
  EXPECT_EQ(0xFFFFFFFEu, c->GetPrivateData(&out, &size));
  size = 1428;
  c->SetItem(3, 1920);
  c->SetItem(2, 1080);
  // The flags start with bits inside and outside 0x0F000000. The call replaces that group with 2
  // and keeps the low bit, giving 0x02000001.
  out.flags = 0x0F000001u;
  EXPECT_EQ(0u, c->GetPrivateData(&out, &size));
  EXPECT_EQ(Code("a264"), out.fourcc);
  EXPECT_EQ(Code("a264"), out.fourcc2);
  EXPECT_EQ(1920, out.width);
  EXPECT_EQ(1080, out.height);
  EXPECT_EQ(24, out.bit_count);
  EXPECT_EQ(40u, out.header_size);
  EXPECT_EQ(0x02000001u, out.flags);

  // Set: both pointers needed; the header size 1428 becomes 40; the larger maximum size stays; an
  // interlaced record under 400 lines becomes progressive.
  EXPECT_EQ(0xFFFFFFFFu, c->SetPrivateData(nullptr, &size));
  QLXVIDEO in = Record(720, 288, 25, 1, true);
  in.header_size = 1428;
  in.max_frame_size = 10;
  size = 1428;
  LogCapture log;
  EXPECT_EQ(0u, c->SetPrivateData(&in, &size));
  EXPECT_TRUE(log.Has("Codec-SettingPrivateData=000000"));
  EXPECT_EQ(40u, c->private_record().header_size);
  EXPECT_EQ(0u, c->private_record().flags & 0x300u);
  // A smaller maximum of 5 must not lower the stored 10. With 576 lines the interlaced flag now
  // survives, where 288 lines lost it.
  in.max_frame_size = 5;
  in.height = 576;
  c->SetPrivateData(&in, &size);
  EXPECT_EQ(10u, c->private_record().max_frame_size);
  EXPECT_EQ(0x100u, c->private_record().flags & 0x300u);
  // The record's GOP, IP distance, profile-level word and preset.
  in.gop_length = 12;
  in.ip_distance = 3;
  in.word_1096 = 122u << 16 | 41;
  in.setting = 16;
  c->SetPrivateData(&in, &size);
  EXPECT_EQ(12u, c->GetItem(8, 0));
  EXPECT_EQ(3u, c->GetItem(21, 0));
  EXPECT_EQ(16u, c->GetItem(33, 0));
  // Level and profile 0 are not a valid request, so this call changes nothing and serves to read
  // the pair that came from the record.
  EXPECT_EQ(122u << 16 | 41, c->SetItem(34, 0));
  in.ip_distance = 200;  // 128 or more is not taken
  c->SetPrivateData(&in, &size);
  EXPECT_EQ(3u, c->GetItem(21, 0));

  // While the encoder is open nothing changes.
  auto open = Stream(Code("ai52"), 1920, 1080, 25, 1, false);
  // The parameters have to be built before OpenEncoder, which opens x264 with them.
  open->SetupParameters(nullptr);
  ASSERT_TRUE(open->OpenEncoder());
  // A copy is needed: private_record returns the live record, and comparing that with itself would
  // prove nothing.
  const QLXVIDEO before = open->private_record();
  EXPECT_EQ(0xFFFFFFFFu, open->SetPrivateData(&in, &size));
  EXPECT_EQ(0, std::memcmp(&before, &open->private_record(), sizeof before));
  EXPECT_EQ(0u, open->Close());
  EXPECT_FALSE(open->encoder_open());
}

// The avcC atom is read within the record and within its own size, whatever the size field says.
TEST(X264Codec10, AnAtomLargerThanTheRecordIsReadWithinIt) {
  const pstest::Stream& s = pstest::Fixture("h264_422i_hdr");
  mvps::AvccSets sets;
  std::vector<uint8_t> sps, pps;
  // The offset points at the NAL header, past the start code. Only the first set of each type is
  // kept, as the atom is written with one of each.
  for (const mvps::NalUnit& u : mvps::ScanAnnexB(s.data.data(), s.data.size())) {
    const int t = mvps::H264NalType(s.data[u.offset]);
    if (t == 7 && sps.empty()) sps.assign(s.data.begin() + u.offset, s.data.begin() + u.offset + u.length);
    if (t == 8 && pps.empty()) pps.assign(s.data.begin() + u.offset, s.data.begin() + u.offset + u.length);
  }
  ASSERT_FALSE(sps.empty());
  QLXVIDEO r = Record(320, 240, 25, 1, true);
  // The eight bytes in front are left free for the atom's size and its name, so the atom measures
  // n + 8 bytes.
  const size_t n = mvps::WriteAvcc(sps.data(), sps.size(), pps.data(), pps.size(), true, r.config + 8, 1000);
  ASSERT_GT(n, 0u);
  std::memcpy(r.config + 4, "avcC", 4);
  r.flags |= 0x0A000000u;
  // The exact size works, and so do two sizes that overstate it, since reading stops at the
  // record's end. Size 9 leaves a single byte after the header, too little for any sets, so none
  // are taken.
  for (uint32_t atom_size : {uint32_t(n + 8), 0xFFFFFFF0u, 1400u, 9u}) {
    auto c = Create(Code("a264"));
    // The atom's size is big-endian, most significant byte first.
    r.config[0] = uint8_t(atom_size >> 24), r.config[1] = uint8_t(atom_size >> 16);
    r.config[2] = uint8_t(atom_size >> 8), r.config[3] = uint8_t(atom_size);
    uint32_t size = sizeof r;
    EXPECT_EQ(0u, c->SetPrivateData(&r, &size));
    EXPECT_EQ(atom_size != 9u, c->has_private_sets()) << atom_size;
  }
}

TEST(X264Codec10, OpenAndClose) {
  auto c = Create(Code("a264"));
  LogCapture log;
  c->SetItem(3, 640);
  c->SetItem(2, 480);
  EXPECT_EQ(0u, c->Open(1));
  // Without a forced count, the number of threads follows the processor count.
  EXPECT_EQ(kqOSGetNumCpu(1), c->thread_count());
  EXPECT_NE(nullptr, c->caption_list());
  // The log prints the code from its low byte up, so 'a264' appears as 462a.
  EXPECT_TRUE(log.Has("Codec:462a-C-h264X2 "));
  EXPECT_EQ(1428u, sizeof(QLXVIDEO));
  // Six bytes per pixel are reserved for the image: 6 * 640 * 480 = 1843200.
  EXPECT_EQ(uint32_t(6 * 640 * 480), c->private_record().image_size);
  EXPECT_EQ(0x32767579u, c->private_record().fourcc);
  // The setting is read at Open, so a second Open on the same codec is enough to pick it up.
  WriteStore("ForceThreadCount", 3);
  EXPECT_EQ(0u, c->Open(1));
  EXPECT_EQ(3u, c->thread_count());
  EXPECT_TRUE(log.Has("x264 forcing threads to 3 from"));
  WriteStore("ForceThreadCount", 0xFFFFFFFFu);
  EXPECT_EQ(0u, c->Close());
  EXPECT_EQ(nullptr, c->caption_list());
  // An open encoder is drained and closed by Close, and by the destructor.
  auto k = Stream(Code("a264"), 640, 480, 25, 1, false);
  k->SetupParameters(nullptr);
  ASSERT_TRUE(k->OpenEncoder());
  EXPECT_EQ(0u, k->Close());
  auto d = Stream(Code("a264"), 640, 480, 25, 1, false);
  d->SetupParameters(nullptr);
  ASSERT_TRUE(d->OpenEncoder());
  d.reset();  // leak-checked under the sanitizer
}

// ---------------------------------------------------------------------------------------------------
// The derived parameters.

TEST(X264Setup, PresetAndTuneByMode) {
  struct Case {
    uint32_t mode;
    const char* preset;
    const char* tune;
  };
  // Mode 7 has no preset of its own and shows the fallback, "medium" with "fastdecode".
  const Case kCases[] = {{1, "ultrafast", "fastdecode"}, {16, "slow", "film"},           {32, "slow", "film"},
                         {32768, "ultrafast", "zerolatency"}, {65536, "veryslow", "film"}, {7, "medium", "fastdecode"}};
  for (const Case& k : kCases) {
    auto c = Stream(Code("a264"), 1920, 1080, 25, 1, false);
    c->SetItem(33, k.mode);
    c->SetupParameters(nullptr);
    EXPECT_TRUE(Print(c->parameters()) == PrintOf(k.preset, k.tune)) << k.mode;
  }
  // After item 7 with 1500.
  auto c = Stream(Code("a264"), 1920, 1080, 25, 1, false);
  // The mode is not set directly here. Setting the rate to 1500 moves it to 65536, which gives the
  // same preset as that row of the table.
  c->SetItem(7, 1500);
  c->SetupParameters(nullptr);
  EXPECT_TRUE(Print(c->parameters()) == PrintOf("veryslow", "film"));
}

TEST(X264Setup, ProcessorMask) {
  WriteStore("processorflags", 0x8);
  LogCapture log;
  auto c = Stream(Code("a264"), 1920, 1080, 25, 1, false);
  c->SetupParameters(nullptr);
  x264_param_t d;
  x264_param_default(&d);
  // The setting is a mask over what x264 detected, so it can only remove instruction sets. On a
  // machine without that bit both sides are 0.
  EXPECT_EQ(d.cpu & 0x8u, c->parameters().cpu);
  EXPECT_TRUE(log.Has("x264 Allowed processor instructions : SSE2 "));
  // With all bits set the mask removes nothing, and then the log line is left out as well.
  WriteStore("processorflags", 0xFFFFFFFFu);
  LogCapture quiet;
  auto k = Stream(Code("a264"), 1920, 1080, 25, 1, false);
  k->SetupParameters(nullptr);
  EXPECT_EQ(d.cpu, k->parameters().cpu);
  EXPECT_FALSE(quiet.Has("Allowed processor"));
}

TEST(X264Setup, ClassRowsAndBFrames) {
  // 'ai52' at any input size.
  for (auto [w, h] : std::vector<std::pair<int, int>>{{720, 486}, {1920, 1080}, {3840, 2160}}) {
    // The code decides the raster: both the 720x486 and the 3840x2160 input give 1920x1080, with
    // class 100 at 50000 kilobits and intra pictures only.
    auto c = Stream(Code("ai52"), w, h, 25, 1, false);
    c->SetupParameters(nullptr);
    const x264_param_t& p = c->parameters();
    EXPECT_EQ(1920, p.i_width);
    EXPECT_EQ(1080, p.i_height);
    EXPECT_EQ(40, p.i_level_idc);
    EXPECT_EQ(50000, p.rc.i_bitrate);
    EXPECT_EQ(100, p.i_avcintra_class);
    EXPECT_EQ(1, p.i_keyint_max);
    EXPECT_EQ(0, p.i_bframe);
  }
  // 4K: class 480 at a rate of 480,000,000 for 'xi48', 300 for 'xi30' at any rate.
  for (auto [code, rate, cls] : std::vector<std::tuple<uint32_t, uint32_t, int>>{
           {Code("xi48"), 480000, 480}, {Code("xi48"), 100000, 300}, {Code("xi30"), 480000, 300}}) {
    auto c = Stream(code, 3840, 2160, 25, 1, false);
    // The GOP is set to 1 before the rate; item 7 takes kilobits, so 480000 is the 480,000,000
    // named above.
    c->SetItem(8, 1);
    c->SetItem(7, rate);
    c->SetupParameters(nullptr);
    const x264_param_t& p = c->parameters();
    EXPECT_EQ(cls, p.i_avcintra_class) << std::hex << code << std::dec << " " << rate;
    // The class fixes the rate in both directions: 'xi48' asked for 100000 gets 300000, and 'xi30'
    // asked for 480000 is brought down to the same value.
    EXPECT_EQ(cls == 480 ? 480000 : 300000, p.rc.i_bitrate);
    EXPECT_EQ(1, p.i_avcintra_flavor);
    EXPECT_EQ(3840, p.i_width);
    EXPECT_EQ(51, p.i_level_idc);
  }
  auto wide = Stream(Code("xi30"), 4096, 2160, 50, 1, false);
  wide->SetupParameters(nullptr);
  EXPECT_EQ(4096, wide->parameters().i_width);
  // The larger and faster 4096x2160 at 50 frames needs level 52, where 3840x2160 at 25 stayed at
  // 51.
  EXPECT_EQ(52, wide->parameters().i_level_idc);
  // B-frames: 'a264' keeps min(GOP, IP distance); the other codes none.
  for (auto [code, frames] : std::vector<std::pair<uint32_t, int>>{
           {Code("a264"), 2}, {Code("AVxa"), 0}, {Code("avca"), 0}, {Code("xav4"), 0}, {Code("aiv_"), 0}}) {
    auto c = Stream(code, 1920, 1080, 25, 1, false);
    c->SetItem(8, 30);
    // For 'a264' the result is min(30, 2) = 2.
    c->SetItem(21, 2);
    c->SetupParameters(nullptr);
    EXPECT_EQ(frames, c->parameters().i_bframe) << std::hex << code;
  }
}

TEST(X264Setup, AClassCodesThePictureAtItsOwnSize) {
  // Class 100 without a sized row: 1080 lines stay 1080 (x264 refuses 1088 for a class).
  for (uint32_t code : {Code("AVxa"), Code("aiv_"), Code("xav4")}) {
    auto c = Stream(code, 1920, 1080, 25, 1, false);
    c->SetupParameters(nullptr);
    EXPECT_EQ(100, c->parameters().i_avcintra_class);
    EXPECT_EQ(1080, c->parameters().i_height) << std::hex << code;
  }
  // Without a class the picture is rounded to whole macroblocks.
  auto c = Stream(Code("a264"), 1920, 1080, 25, 1, false);
  c->SetupParameters(nullptr);
  EXPECT_EQ(0, c->parameters().i_avcintra_class);
  // 1080 / 16 is 67.5 macroblock rows, so the height rises to 68 * 16 = 1088.
  EXPECT_EQ(1088, c->parameters().i_height);
}

TEST(X264Setup, RatesAndTheRecordWithoutRate) {
  struct Case {
    uint32_t num, den;
    uint32_t fps_num, fps_den;
  };
  const Case kCases[] = {{24000, 1001, 24000, 1001}, {24, 1, 24, 1},     {25, 1, 25, 1},
                         {30000, 1001, 30000, 1001}, {30, 1, 30, 1},     {50, 1, 50, 1},
                         {60000, 1001, 60000, 1001}, {60, 1, 60, 1}};
  // Each fraction must arrive unreduced and unrounded: 30000/1001 may not turn into 30/1, since
  // that would change the timing.
  for (const Case& k : kCases) {
    auto c = Stream(Code("a264"), 1280, 720, k.num, k.den, false);
    c->SetupParameters(nullptr);
    EXPECT_EQ(k.fps_num, c->parameters().i_fps_num) << k.num << "/" << k.den;
    EXPECT_EQ(k.fps_den, c->parameters().i_fps_den) << k.num << "/" << k.den;
  }
  // Without a rate in the private record the parameters stay as they were.
  auto c = Stream(Code("a264"), 1280, 720, 25, 1, false);
  c->SetupParameters(nullptr);
  // A copy of the whole structure, so that the comparison at the end covers all fields at once.
  const x264_param_t before = c->parameters();
  QLXVIDEO r = Record(1280, 720, 0, 0, false);
  uint32_t size = 100;  // a part of the record: its rate words stay as they were...
  c->SetPrivateData(&r, &size);
  size = sizeof r;
  c->SetPrivateData(&r, &size);  // ...a whole one clears them
  // Changes the GOP on purpose: if the parameters were rebuilt, the difference would show in the
  // comparison. Equality therefore means that SetupParameters left them alone.
  c->SetItem(8, 7);
  c->SetupParameters(nullptr);
  EXPECT_EQ(0, std::memcmp(&before, &c->parameters(), sizeof before));
}

TEST(X264Setup, VuiColours) {
  for (auto [lines, code] : std::vector<std::pair<int, int>>{{480, 6}, {486, 6}, {525, 4}, {576, 4}, {625, 2}, {1080, 2}}) {
    // The width is 720 throughout, so only the number of lines can make the difference between the
    // codes.
    auto c = Stream(Code("a264"), 720, lines, 25, 1, false);
    c->SetupParameters(nullptr);
    EXPECT_EQ(code, c->parameters().vui.i_colorprim) << lines;
    EXPECT_EQ(code, c->parameters().vui.i_transfer) << lines;
    EXPECT_EQ(1, c->parameters().vui.i_colmatrix) << lines;
  }
  // The record's codes, then the source's colour description.
  auto c = Stream(Code("a264"), 1920, 1080, 25, 1, false);
  QLXVIDEO r = c->private_record();
  const uint32_t codes[3] = {9, 16, 9};
  // The three words lie at byte 1412 of the record in the order primaries, transfer, matrix, and
  // end at 1424, inside its 1428 bytes.
  std::memcpy(reinterpret_cast<uint8_t*>(&r) + 1412, codes, sizeof codes);
  uint32_t size = sizeof r;
  c->SetPrivateData(&r, &size);
  c->SetupParameters(nullptr);
  EXPECT_EQ(9, c->parameters().vui.i_colorprim);
  EXPECT_EQ(16, c->parameters().vui.i_transfer);
  EXPECT_EQ(9, c->parameters().vui.i_colmatrix);
  DFRAME src{};
  // The flags say which source fields count. The transfer of 14 is ignored as its flag is not set,
  // and the HDR transfer of 18 is used. The matrix is flagged but holds the absent mark, so the
  // record's 9 stays.
  src.header.colour.flags = MV_COLOUR_PRIMARIES | MV_COLOUR_HDR_TRANSFER | MV_COLOUR_MATRIX;
  src.header.colour.primaries = 1;
  src.header.colour.transfer = 14;  // not flagged
  src.header.colour.hdr_transfer = 18;
  src.header.colour.matrix = 0xFFFFFFFFu;  // absent
  src.header.colour.range = 1;
  c->SetupParameters(&src);
  EXPECT_EQ(1, c->parameters().vui.i_colorprim);
  EXPECT_EQ(18, c->parameters().vui.i_transfer);
  EXPECT_EQ(9, c->parameters().vui.i_colmatrix);
  EXPECT_EQ(1, c->parameters().vui.b_fullrange);
}

TEST(X264Setup, TheProvisionalAtom) {
  auto c = Stream(Code("a264"), 1920, 1080, 25, 1, false);
  c->SetupParameters(nullptr);
  const QLXVIDEO& r = c->private_record();
  // The size 13 is the 8-byte atom header plus five bytes: version 1, profile 0x64 (100), a zero
  // byte, level 40 and 0xFF. The header size of 53 is then 40 + 13.
  const uint8_t head[] = {0, 0, 0, 13, 'a', 'v', 'c', 'C', 1, 0x64, 0, 40, 0xFF};
  EXPECT_EQ(0, std::memcmp(r.config, head, sizeof head));
  EXPECT_EQ(53u, r.header_size);
  // With a stored SPS its three bytes are copied.
  auto k = Stream(Code("a264"), 1920, 1080, 25, 1, false);
  // After the NAL header 0x67 come profile 0x7A (122), the constraint byte 0x10 and level 0x29
  // (41). They land in bytes 9 to 11 of the configuration, replacing the default values.
  const uint8_t sps[] = {0x67, 0x7A, 0x10, 0x29, 0xAC};
  k->StoreSps(sps, sizeof sps);
  LogCapture log;
  k->SetupParameters(nullptr);
  EXPECT_EQ(0x7A, k->private_record().config[9]);
  EXPECT_EQ(0x10, k->private_record().config[10]);
  EXPECT_EQ(0x29, k->private_record().config[11]);
  EXPECT_TRUE(log.Has("Codec-SettingFromSPS=7a1029"));
  // A requested profile picks the byte: main gives 0x4D.
  auto m = Stream(Code("a264"), 1920, 1080, 25, 1, false);
  // Profile 77 is 0x4D; the level from the same word goes into byte 11.
  m->SetItem(34, 77 << 16 | 40);
  m->SetupParameters(nullptr);
  EXPECT_EQ(0x4D, m->private_record().config[9]);
  EXPECT_EQ(40, m->private_record().config[11]);
}

// Every accepted code at its natural sizes opens x264 and gives a picture FFmpeg decodes as 10-bit
// 4:2:2 H.264 with the profile and level of the parameters.
TEST(X264Setup, EveryCodeOpensAndCodesAtItsSizes) {
  struct Raster {
    int w, h;
    bool interlaced;
    uint32_t num, den;
  };
  const std::vector<Raster> k1080 = {{1920, 1080, false, 25, 1},       {1920, 1080, false, 30000, 1001},
                                     {1920, 1080, true, 25, 1},        {1920, 1080, true, 30000, 1001},
                                     {1920, 1080, false, 60000, 1001}};
  const std::vector<Raster> k720 = {{1280, 720, false, 50, 1}, {1280, 720, false, 60000, 1001}};
  const std::vector<Raster> k4k = {{3840, 2160, false, 25, 1}, {4096, 2160, false, 60000, 1001}};
  struct Case {
    uint32_t code;
    std::vector<Raster> rasters;
  };
  // Takes its first list by value, so the shared raster lists stay unchanged while the joined copy
  // grows.
  auto join = [](std::vector<Raster> a, const std::vector<Raster>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Case> kCases = {
      {Code("a264"), join(k1080, k720)}, {Code("AVxa"), join(k1080, k720)}, {Code("aiv_"), join(k1080, k720)},
      {Code("avca"), join(k1080, k720)}, {Code("xav4"), join(k1080, k720)}, {Code("ai52"), k1080},
      {Code("ai53"), k1080},             {Code("ai55"), k1080},             {Code("ai56"), k1080},
      {Code("ai5p"), k720},              {Code("ai5q"), k720},              {Code("xi30"), join(k1080, k4k)},
      {Code("xi48"), k4k}};
  std::vector<std::string> refused;
  for (const Case& k : kCases) {
    for (const Raster& r : k.rasters) {
      // The label is built from the high byte down, matching the order in which Code packs the
      // letters.
      const std::string what = std::string(1, char(k.code >> 24)) + char(k.code >> 16) + char(k.code >> 8) +
                               char(k.code) + " " + std::to_string(r.w) + "x" + std::to_string(r.h) +
                               (r.interlaced ? "i " : "p ") + std::to_string(r.num) + "/" + std::to_string(r.den);
      SCOPED_TRACE(what);
      auto c = Stream(k.code, r.w, r.h, r.num, r.den, r.interlaced);
      // A GOP of 1 makes the coded picture an intra picture, which can be decoded alone.
      c->SetItem(8, 1);
      c->SetItem(18, 4);
      c->SetupParameters(nullptr);
      const x264_param_t& p = c->parameters();
      std::string why;
      // The picture is made at the size in the parameters and not at the raster's, since a code
      // may fix its own size or round 1080 up to 1088.
      const std::vector<uint8_t> au = CodeOnePicture(p, p.i_width, p.i_height, &why);
      if (au.empty()) {
        // A refusal by x264 is collected and not failed at once, so the remaining combinations are
        // still tried.
        refused.push_back(what + ": " + why);
        continue;
      }
      mvps::H264Sps sps;
      ASSERT_TRUE(FirstSps(au, &sps));
      // In H.264, chroma format 2 is 4:2:2 and profile 122 is High 4:2:2, which allows 10 bits.
      EXPECT_EQ(2u, sps.chromaFormatIdc);
      EXPECT_EQ(10u, sps.BitDepthLuma());
      EXPECT_EQ(122, sps.profileIdc);
      if (p.i_avcintra_class) {
        EXPECT_NE(0, sps.constraintFlags & 0x10);  // the Intra profile
      }
      const mvtest::AvDecodeResult d = mvtest::DecodeWithLibavcodec("h264", {au});
      ASSERT_TRUE(d.clean()) << d.error;
      ASSERT_EQ(1u, d.frames.size());
      EXPECT_EQ("yuv422p10le", d.frames[0].pixelFormat);
      EXPECT_EQ(p.i_width, d.frames[0].width);
      EXPECT_EQ(p.i_height, d.frames[0].height);
      // The level in the stream is compared only when no class is set.
      if (!p.i_avcintra_class) {
        EXPECT_EQ(p.i_level_idc, int(sps.levelIdc));
      }
    }
  }
  // What x264 refuses of these (AVC-Intra classes exist only at some rates and scans).
  for (const std::string& r : refused) std::printf("x264 refuses %s\n", r.c_str());
  // The table holds 68 combinations. The limit of 12 keeps the test from passing when x264 begins
  // to refuse many more of them.
  EXPECT_LE(refused.size(), 12u);
}

// With the sets of an existing 10-bit 4:2:2 stream as private data, the new stream copies its tools.
TEST(X264Setup, TheParameterSetPathCopiesTheStreamsTools) {
  const pstest::Stream& s = pstest::Fixture("h264_422i_hdr");
  std::vector<uint8_t> sps_nal, pps_nal;
  for (const mvps::NalUnit& u : mvps::ScanAnnexB(s.data.data(), s.data.size())) {
    const int t = mvps::H264NalType(s.data[u.offset]);
    if (t == 7 && sps_nal.empty()) sps_nal.assign(s.data.begin() + u.offset, s.data.begin() + u.offset + u.length);
    if (t == 8 && pps_nal.empty()) pps_nal.assign(s.data.begin() + u.offset, s.data.begin() + u.offset + u.length);
  }
  mvps::H264Sps src_sps;
  mvps::H264Pps src_pps;
  // The source sets are parsed separately here to give the expected values for the parameters
  // below.
  ASSERT_TRUE(mvps::ReadH264Sps(sps_nal.data(), sps_nal.size(), &src_sps));
  ASSERT_TRUE(mvps::ReadH264Pps(pps_nal.data(), pps_nal.size(), &src_pps, src_sps.chromaFormatIdc));

  // Stream is not used, as its record carries no parameter sets; this one has to be filled by
  // hand.
  auto c = Create(Code("a264"));
  c->Open(1);
  c->SetItem(3, 320);
  c->SetItem(2, 240);
  c->SetItem(1, 25);
  c->SetItem(0, 1);
  QLXVIDEO r = Record(320, 240, 25, 1, false);
  r.height = 480;  // at least 400 lines keeps the record interlaced
  r.flags = 0x100 | 0x0A000000u;
  r.gop_length = 30;
  r.data_rate = 3000;
  const size_t n = mvps::WriteAvcc(sps_nal.data(), sps_nal.size(), pps_nal.data(), pps_nal.size(), true, r.config + 8, 1000);
  ASSERT_GT(n, 0u);
  const uint32_t atom = uint32_t(n + 8);
  // The size is below 65536, as at most 1000 bytes follow the 8-byte header, so the two upper
  // bytes are 0.
  r.config[0] = 0, r.config[1] = 0, r.config[2] = uint8_t(atom >> 8), r.config[3] = uint8_t(atom);
  std::memcpy(r.config + 4, "avcC", 4);
  uint32_t size = sizeof r;
  ASSERT_EQ(0u, c->SetPrivateData(&r, &size));
  ASSERT_TRUE(c->has_private_sets());
  // The record has just set the height to 480 to stay interlaced, so the true 240 lines are put
  // back before the parameters are built.
  c->SetItem(2, 240);
  c->SetupParameters(nullptr);
  const x264_param_t& p = c->parameters();
  // The tools come from the source's sets and not from the preset: entropy coding, the 8x8
  // transform, the chroma offset and weighted prediction must all match.
  EXPECT_EQ(src_pps.entropyCodingMode, p.b_cabac != 0);
  EXPECT_EQ(src_pps.transform8x8Mode, p.analyse.b_transform_8x8 != 0);
  EXPECT_EQ(src_pps.chromaQpIndexOffset, p.analyse.i_chroma_qp_offset);
  EXPECT_EQ(src_pps.weightedPred, p.analyse.i_weighted_pred != 0);
  EXPECT_EQ(1, p.b_interlaced);
  EXPECT_EQ(int(src_sps.levelIdc), p.i_level_idc);
  EXPECT_EQ(X264_CSP_V210 | X264_CSP_HIGH_DEPTH, p.i_csp);
  // No preset mode was chosen, and this path then starts from the fastest preset, on top of which
  // the copied tools are set.
  EXPECT_TRUE(Print(p) == PrintOf("ultrafast", "fastdecode"));

  std::string why;
  const std::vector<uint8_t> au = CodeOnePicture(p, p.i_width, p.i_height, &why);
  ASSERT_FALSE(au.empty()) << why;
  const std::string path = pstest::ScratchFile("parameter_set_path.h264");
  ASSERT_TRUE(pstest::WriteBytes(path, au));
  // Compares the headers as printed from both streams, so the check covers what x264 really wrote
  // and not just the parameters it was given.
  const std::string ours = pstest::TraceHeaders(path);
  const std::string theirs = pstest::TraceHeaders(s.path);
  for (const char* element : {"profile_idc", "level_idc", "chroma_format_idc", "bit_depth_luma_minus8",
                              "frame_mbs_only_flag", "entropy_coding_mode_flag", "transform_8x8_mode_flag",
                              "chroma_qp_index_offset", "weighted_pred_flag"})
    EXPECT_EQ(pstest::TraceValue(theirs, element), pstest::TraceValue(ours, element)) << element;

  // Preset mode 65536 on this path is "fast" / "film".
  c->SetItem(7, 1500);
  c->SetupParameters(nullptr);
  EXPECT_TRUE(Print(c->parameters()) == PrintOf("fast", "film"));
}

}  // namespace
