// CMPGCodecIPP compression: the set-up of both encode paths, the long-GOP picture types, held pictures,
// drain and display offsets, the source blanking, and 'yuv2', v210 and BGRA sequences of every encode
// family checked against FFmpeg's decode and ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/mpeg2/ipp/mpg_codec_ipp.h"
#include "platform/config_store.h"
#include "platform/log.h"
#include "platform/timecode/timecode.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/split.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/test_support.h"

using namespace mvtest;

namespace {

// The byte order of these codes is mixed: kYuv2, kMPGI, kMPGP, kMg01 and kMpeg spell their text
// from the lowest byte up, while kV210 and the hdv2 and xd codes spell it from the highest byte
// down. 0x32767579 is 'yuv2' read upward and 0x76323130 is 'v210' read downward, so a new code has
// to be copied in the order the codec compares. BGRA has no code and is host format 0.
constexpr uint32_t kYuv2 = 0x32767579, kV210 = 0x76323130, kBgra = 0;
constexpr uint32_t kMPGI = 0x4947504D, kMPGP = 0x5047504D, kMg01 = 0x3130676D, kMpeg = 0x6765706D,
                   kHdv2 = 0x68647632, kXd5b = 0x78643562, kXd5e = 0x78643565, kXd5a = 0x78643561,
                   kXdvb = 0x78647662, kXdvf = 0x78647666;

// A zeroed host record together with the storage it points into. The record does not own its
// pixels: f->buffer points into the vector, so code that replaces the vector's contents must set
// the pointer and sizes again, as Feed does. With zero bytes the pointer stays null, which is how
// an empty source is made.
struct Frame {
  std::unique_ptr<DFRAME> f = std::make_unique<DFRAME>();
  std::vector<uint8_t> buffer;
  explicit Frame(size_t bytes = 0) {
    std::memset(static_cast<void*>(f.get()), 0, sizeof(DFRAME));
    f->record_size = sizeof(DFRAME);
    buffer.assign(bytes, 0);
    f->buffer = bytes ? buffer.data() : nullptr;
    f->buffer_size = uint32_t(bytes);
  }
};

// One host picture in the three host formats, and its 8-bit planar 4:2:2 reference.
struct HostPicture {
  std::vector<uint8_t> bgra, uyvy, v210;
  std::vector<uint8_t> y;  // the luma the colour layer gives for it
};

// The planes made from BGRA are the single origin of the other two formats: 'yuv2' is packed from
// them and v210 is widened from that 'yuv2'. All three therefore carry the same 8-bit picture, and
// one luma plane serves as the PSNR reference whichever format was fed. The seed picks the picture
// and k its place in the sequence.
HostPicture MakePicture(int w, int h, uint32_t seed, int k) {
  HostPicture p;
  const std::vector<uint8_t> rgb = To8Bit(NaturalPictureRgb16(w, h, seed, k));
  p.bgra.resize(size_t(w) * h * 4);
  // The source is R, G, B in three bytes and the host wants B, G, R, A in four, so the outer two
  // channels swap: pixel 1 takes its blue from rgb[5] and stores it at bgra[4].
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    p.bgra[4 * i] = rgb[3 * i + 2];
    p.bgra[4 * i + 1] = rgb[3 * i + 1];
    p.bgra[4 * i + 2] = rgb[3 * i];
    p.bgra[4 * i + 3] = 255;
  }
  std::vector<uint8_t> y(size_t(w) * h), cb(size_t(w / 2) * h), cr(size_t(w / 2) * h);
  const PixconvPlanes planes{{y.data(), cb.data(), cr.data()}, {w, w / 2, w / 2}};
  // The matrix is chosen by picture size, so the reference luma of a small picture and of an HD
  // one may come from different coefficients.
  EXPECT_EQ(0, cycbcr_RGB32_to_planar(planes, PixconvChroma::k422, p.bgra.data(), w, h, w * 4, GetMatrixBySize(w, h, 0)));
  p.uyvy.resize(size_t(w) * h * 2);
  const PixconvConstPlanes from{{y.data(), cb.data(), cr.data()}, {w, w / 2, w / 2}};
  EXPECT_EQ(0, cycbcr_planar_to_uyvy(p.uyvy.data(), w * 2, from, PixconvChroma::k422, w, h));
  // v210 rows are padded to their own pitch, so the buffer is sized by that pitch and zero-filled
  // first.
  const int vp = int(PixconvV210Pitch(w));
  p.v210.assign(size_t(vp) * h, 0);
  EXPECT_EQ(0, cycbcr_uyvy_to_012v(p.v210.data(), p.uyvy.data(), w, h, vp, w * 2));
  p.y = y;
  return p;
}

// Any code other than kYuv2 and kV210 falls through to BGRA. The reference points into p, which
// must outlive it.
const std::vector<uint8_t>& HostBytes(const HostPicture& p, uint32_t host) {
  return host == kYuv2 ? p.uyvy : host == kV210 ? p.v210 : p.bgra;
}

// A codec made by the factory's registration for decompression, then opened for compression.
struct Encoder {
  CCodec* codec = nullptr;
  // Zero for num, w or h leaves that setting as the codec has it. Item 0 is the rate's
  // denominator, item 1 its numerator, item 3 the width and item 2 the height. The codec is
  // deleted by the destructor, so an Encoder is handed on by reference and not copied.
  Encoder(uint32_t fourcc, uint32_t host, uint32_t num = 0, uint32_t den = 0, int w = 0, int h = 0) {
    EXPECT_EQ(RegisterMpgIppCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &codec, fourcc, 0), 0u);
    codec->Open(1);
    codec->SetColorSpace(host);
    if (num) {
      codec->SetItem(0, den);
      codec->SetItem(1, num);
    }
    if (w) codec->SetItem(3, w);
    if (h) codec->SetItem(2, h);
  }
  ~Encoder() { delete codec; }
  CMPGCodecIPP* ipp() { return static_cast<CMPGCodecIPP*>(codec); }
};

struct Delivered {
  std::vector<uint8_t> bytes;
  uint32_t flags = 0;
  int64_t offset = 0;
};

// Feeds a picture (or an empty source) and keeps what came out.
uint32_t Feed(Encoder& e, const std::vector<uint8_t>* bytes, uint32_t n, std::vector<Delivered>* out,
              uint32_t timecode = 0, const DFRAME_COLOUR* colour = nullptr) {
  // The output buffer is 4 MiB. Without bytes the source keeps a null buffer and a zero length,
  // which is the call that asks the codec to drain a held picture.
  Frame src, dst(4 << 20);
  if (bytes) {
    src.buffer = *bytes;
    src.f->buffer = src.buffer.data();
    src.f->buffer_size = src.f->data_length = uint32_t(src.buffer.size());
  }
  src.f->header.frame_number = n;
  src.f->header.timecode_frame = timecode;
  if (colour) src.f->header.colour = *colour;
  // The snapshot is taken after every source field is set and just before the call, so any
  // difference found afterwards was made by ConvertFrame. The copied record still points at src's
  // pixels, hence the separate copy of the vector.
  const Frame before = [&] {
    Frame b;
    std::memcpy(static_cast<void*>(b.f.get()), src.f.get(), sizeof(DFRAME));
    b.buffer = src.buffer;
    return b;
  }();
  const uint32_t r = e.codec->ConvertFrame(src.f.get(), dst.f.get());
  // The host's record and buffer are left as they were.
  EXPECT_EQ(0, std::memcmp(before.f.get(), src.f.get(), sizeof(DFRAME)));
  EXPECT_EQ(before.buffer, src.buffer);
  // Success with a zero length means the picture was held for later. Nothing is appended then, so
  // the size of out counts delivered pictures and not calls.
  if (r == 0 && dst.f->data_length) {
    Delivered d;
    d.bytes.assign(dst.buffer.begin(), dst.buffer.begin() + dst.f->data_length);
    d.flags = dst.f->flags;
    d.offset = dst.f->reorder_delay;
    out->push_back(std::move(d));
  }
  return r;
}

char TypeOf(uint32_t flags) {
  const uint32_t t = flags & MV_FRAME_PICTURE_MASK;
  return t == MV_FRAME_PICTURE_B ? 'B' : t == MV_FRAME_PICTURE_P ? 'P' : t == MV_FRAME_PICTURE_I ? 'I' : '?';
}

// The first GOP header's time code as "HH:MM:SS:FF" (';' before the frames with drop_frame_flag), and
// the first sequence header's bit_rate_value; empty / 0 when missing.
std::string GopTimeCode(const std::vector<uint8_t>& s) {
  for (size_t i = 0; i + 8 <= s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == 0xB8) {
      // The 32 bits after the start code hold drop_frame_flag in bit 31, hours in 30-26, minutes
      // in 25-20, a marker in bit 19, seconds in 18-13 and pictures in 12-7. 0x80180100 has the
      // flag, minute 1 and picture 2, and reads "00:01:00;02". The masks keep each number to two
      // digits, so 16 characters are enough.
      const uint32_t v = uint32_t(s[i + 4]) << 24 | uint32_t(s[i + 5]) << 16 | uint32_t(s[i + 6]) << 8 | s[i + 7];
      char t[16];
      std::snprintf(t, sizeof t, "%02u:%02u:%02u%c%02u", (v >> 26) & 31, (v >> 20) & 63, (v >> 13) & 63,
                    (v >> 31) ? ';' : ':', (v >> 7) & 63);
      return t;
    }
  }
  return "";
}
uint32_t SequenceBitRate(const std::vector<uint8_t>& s) {
  // Twelve bytes are the start code and the fixed fields. The picture size takes bytes 4-6, aspect
  // and frame rate share byte 7, and the 18-bit rate follows in bytes 8, 9 and the top two bits of
  // byte 10. The shift binds tighter than the OR, so only byte 10 is moved down by 6.
  for (size_t i = 0; i + 12 <= s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == 0xB3)
      return (uint32_t(s[i + 8]) << 10 | uint32_t(s[i + 9]) << 2 | s[i + 10] >> 6);
  return 0;
}

// Writes the stream to the scratch directory, runs ffprobe on it and turns its key=value lines
// into a map. The first value of a key wins, and lines without '=' are skipped. ffprobe has to be
// reachable by the shell, and a key it did not print makes the caller's kv.at throw.
std::map<std::string, std::string> Probe(const std::vector<uint8_t>& stream, ScratchDir& dir) {
  const std::string in = dir.file("s.m2v"), out = dir.file("probe.txt");
  EXPECT_TRUE(WriteFile(in, stream.data(), stream.size()));
  EXPECT_EQ(0, RunCommand("ffprobe -v error -show_streams -of default=nw=1 " + in + " > " + out));
  std::map<std::string, std::string> kv;
  std::ifstream f(out);
  std::string line;
  while (std::getline(f, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos && !kv.count(line.substr(0, eq))) kv[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return kv;
}

// ---------------------------------------------------------------------------------------------------------

TEST(MpgIppEncode, DisplayOffsets) {
  struct Row {
    uint32_t type, n, m;
    int64_t offset;
    bool flag;
  } rows[] = {
      {MV_FRAME_PICTURE_B, 5, 3, -2, true}, {MV_FRAME_PICTURE_B, 4, 3, 1, true}, {MV_FRAME_PICTURE_B, 3, 3, 0, true},
      {MV_FRAME_PICTURE_I, 7, 3, 1, true},  {MV_FRAME_PICTURE_P, 0, 3, 1, true}, {MV_FRAME_PICTURE_B, 5, 1, 0, false},
      {MV_FRAME_PICTURE_I, 5, 1, 0, false}, {0, 5, 3, 0, false},
  };
  for (const Row& r : rows) {
    DFRAME f{};
    // The flag is set and the offset is 99 beforehand, so a call that merely left the record alone
    // would fail the rows expecting 0 and no flag.
    f.flags = r.type | MV_FRAME_DISPLAY_OFFSET;
    f.reorder_delay = 99;
    CMPGCodecIPP::SetFrameDisplayOffset(&f, r.n, r.m);
    EXPECT_EQ(r.offset, f.reorder_delay) << r.type << " " << r.n << " " << r.m;
    EXPECT_EQ(r.flag, (f.flags & MV_FRAME_DISPLAY_OFFSET) != 0) << r.n;
  }
}

TEST(MpgIppEncode, CodingTypesByGopPosition) {
  const char expect[] = "BBIBBPBBPBBPBBP";
  for (uint32_t r = 0; r < 15; ++r) {
    const uint32_t t = CMPGCodecIPP::LongGopTypeAt(r);
    EXPECT_EQ(expect[r], t == 1 ? 'I' : t == 2 ? 'P' : 'B') << r;
  }
}

// Flag 0x1000 must give the error value and leave the output pointer null. This is why Encoder
// registers with flags 0 and only then calls Open(1).
TEST(MpgIppEncode, FactoryRefusesCompressFlag) {
  CCodec* c = nullptr;
  EXPECT_EQ(0xFFFFFFFFu, RegisterMpgIppCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, kMPGP, 0x1000));
  EXPECT_EQ(nullptr, c);
}

// The encoder set-up of both paths, read back from the encoder after the first picture.
TEST(MpgIppEncode, SetUp) {
  // Expected rates are compared exactly, so they are the two-decimal values the encoder is given.
  // On the CBR rows 50 becomes 25.0 and both 60000/1001 and 60 become 29.97, whereas the long-GOP
  // rows keep 50.0 and 59.94. Heights show the same split: 1080 is coded as 1088 (68 x 16) on CBR
  // and stays 1080 on long GOP, with the display size unchanged on both.
  struct Row {
    uint32_t fourcc, num, den;
    int w, h;
    int ew, eh;
    UMC::ColorFormat format;
    uint32_t bit_rate;
    double rate;
    int32_t interlace;
    uint32_t control, gop, ip;
  } rows[] = {
      // CBR: encoded size to 8 x 16, 0.8 of the codec's rate, GOP 1 forcing IP distance 1.
      {kMPGI, 30000, 1001, 1920, 1080, 1920, 1088, UMC::YUV422, 160000000u, 29.97, 0, 4, 1, 1},
      {kMPGP, 50, 1, 1920, 1080, 1920, 1088, UMC::YUV422, 80000000u, 25.0, 0, 4, 1, 1},
      {kMpeg, 60000, 1001, 720, 576, 720, 576, UMC::YUV422, 40000000u, 29.97, 0, 4, 1, 1},
      {kMg01, 60, 1, 720, 576, 720, 576, UMC::YUV422, 40000000u, 29.97, 0, 4, 12, 3},
      {kHdv2, 24000, 1001, 1440, 1080, 1440, 1088, UMC::YUV420, 20000000u, 23.98, 0, 4, 12, 3},
      // Long GOP: the codec's size, 50 or 35 Mb/s, full rate.
      {kXd5b, 30000, 1001, 1920, 1080, 1920, 1080, UMC::YUV422, 50000000u, 29.97, 2, 0, 15, 3},
      {kXd5a, 50, 1, 1280, 720, 1280, 720, UMC::YUV422, 50000000u, 50.0, 0, 0, 12, 3},
      {kXd5e, 25, 1, 1920, 1080, 1920, 1080, UMC::YUV422, 50000000u, 25.0, 0, 0, 12, 3},
      {kXdvb, 60000, 1001, 1920, 1080, 1920, 1080, UMC::YUV420, 35000000u, 59.94, 2, 0, 15, 3},
  };
  for (const Row& r : rows) {
    Encoder e(r.fourcc, kYuv2, r.num, r.den, r.w, r.h);
    // Item 8 is the GOP length. On the CBR rows 12 goes with an IP distance of 3, where a GOP of 1
    // goes with 1.
    if (r.gop == 12) e.codec->SetItem(8, 12);
    std::vector<uint8_t> pic(size_t(r.w) * r.h * 2, 0x80);
    std::vector<Delivered> out;
    // One picture is enough for both paths: the long-GOP path delivers nothing yet, but its
    // encoder is already set up and can be asked for its parameters.
    EXPECT_EQ(0u, Feed(e, &pic, 0, &out)) << std::hex << r.fourcc;
    ASSERT_NE(nullptr, e.ipp()->encoder());
    const MpgIppEncoderParams& p = e.ipp()->encoder()->params();
    EXPECT_EQ(r.ew, p.width) << std::hex << r.fourcc;
    EXPECT_EQ(r.eh, p.height) << std::hex << r.fourcc;
    EXPECT_EQ(r.w, p.display_width);
    EXPECT_EQ(r.h, p.display_height);
    EXPECT_EQ(r.format, p.color_format);
    EXPECT_EQ(r.bit_rate, p.bit_rate) << std::hex << r.fourcc;
    EXPECT_EQ(r.rate, p.frame_rate) << std::hex << r.fourcc;
    EXPECT_EQ(r.interlace, p.interlace_type) << std::hex << r.fourcc;
    EXPECT_EQ(r.control, p.control);
    EXPECT_EQ(r.gop, p.gop_length);
    EXPECT_EQ(r.ip, p.ip_distance);
    EXPECT_EQ(16, p.aspect_x);
    EXPECT_EQ(9, p.aspect_y);
    EXPECT_EQ(18u, p.stream_type);
  }
}

// The switch is on for both codes, yet only kXd5b may turn to field pictures; kXd5e must ignore
// it.
TEST(MpgIppEncode, FieldBasedEncodeSwitch) {
  const char* key = "Sternfield\\Codecs\\MPGCodec";
  uint32_t one = 1, zero = 0;
  // The value is written before any Encoder is made, so that the codec finds it whenever it reads
  // its settings.
  kqCFGValueDword(0xFFFFFFFFu, key, "UseFieldBasedEncode", &one, 1);
  for (uint32_t f : {kXd5b, kXd5e}) {
    Encoder e(f, kYuv2, 30000, 1001);
    std::vector<uint8_t> pic(1920 * 1080 * 2, 0x80);
    std::vector<Delivered> out;
    EXPECT_EQ(0u, Feed(e, &pic, 0, &out));
    EXPECT_EQ(f == kXd5b ? 1u : 0u, e.ipp()->encoder()->params().field_pictures) << std::hex << f;
  }
  // The store is shared by the whole process. Left at 1, the value could make later tests encode
  // kXd5b as field pictures. The checks above are EXPECTs, which do not return early, so a
  // mismatch still reaches this line.
  kqCFGValueDword(0xFFFFFFFFu, key, "UseFieldBasedEncode", &zero, 1);
}

TEST(MpgIppEncode, BlankingPerHostFormat) {
  struct Row {
    uint32_t host;
    uint32_t words[2];
  } rows[] = {{kBgra, {0, 0}}, {kYuv2, {0x10801080u, 0x10801080u}}, {kV210, {0x20010200u, 0x04080040u}}};
  for (const Row& r : rows) {
    Encoder e(kMPGP, r.host, 25, 1, 64, 480);
    // 64 x 4 x 480 is 122880 bytes, twice what a 'yuv2' picture of this size takes. The check on
    // the last 8 bytes therefore requires blanking to run over the whole data_length and not stop
    // at the picture's end.
    Frame src(64 * 4 * 480), dst(1 << 20);
    std::memset(src.buffer.data(), 0x55, src.buffer.size());
    src.f->data_length = src.f->buffer_size;
    // This bit asks for the blanking, which writes into the source itself. Feed expects an
    // untouched source, so ConvertFrame is called directly here. The 0x55 fill makes any byte left
    // alone visible.
    src.f->flags2 = 0x80;
    e.codec->ConvertFrame(src.f.get(), dst.f.get());
    uint32_t w[2];
    std::memcpy(w, src.buffer.data(), 8);
    EXPECT_EQ(r.words[0], w[0]) << r.host;
    EXPECT_EQ(r.words[1], w[1]) << r.host;
    std::memcpy(w, src.buffer.data() + src.buffer.size() - 8, 8);
    EXPECT_EQ(r.words[0], w[0]) << r.host;
    EXPECT_EQ(r.words[1], w[1]) << r.host;
  }
}

// The long-GOP flow at a small size: the delivery sequence, the drain by position with one and both
// buffers full, the requests it makes, and a stream FFmpeg decodes whole.
TEST(MpgIppEncode, LongGopDeliveryAndDrain) {
  // Pictures at B positions are held in two buffers until their reference has gone out. Fed 5
  // pictures, the codec delivers picture 2 as I, then 0 and 1 as B while 3 and 4 take the buffers.
  // Draining sends 4 as P and then 3 as B, hence "IBBPB". In the row notes p is the position in
  // the GOP after the last picture, so 13 pictures give p 1 in a GOP of 12.
  const int w = 352, h = 480;
  struct Row {
    int frames;
    const char* coded;       // types as delivered
    std::vector<int32_t> drain_requests;  // made by the empty calls (-1: the request without argument)
  } rows[] = {
      {1, "I", {3, -1}},                 // p 1, one buffer: I
      {2, "IB", {-1, -1}},               // p 2, both: the later as I, then the earlier as B
      {3, "IBB", {-1, -1}},              // p 3: nothing to drain, the held B pictures come by their turn
      {4, "IBBP", {-1, 3, -1, -1, 3}},   // p 4, both: the earlier as B, then the other as P
      {5, "IBBPB", {-1, 2, -1, 2}},  // p 5, both: the later as P, then the other as B
      {7, "IBBPBBP", {-1, 3, -1, 3}},
      {13, "IBBPBBPBBPBBI", {3, 3}},  // p 1, both: the earlier as B, then the other as I
  };
  ScratchDir dir;
  for (const Row& r : rows) {
    Encoder e(kXd5a, kYuv2, 25, 1, w, h);
    ASSERT_EQ(w, e.ipp()->width());
    ASSERT_EQ(h, e.ipp()->height());
    std::vector<Delivered> out;
    std::vector<HostPicture> pics;
    for (int k = 0; k < r.frames; ++k) pics.push_back(MakePicture(w, h, 7, k));
    for (int k = 0; k < r.frames; ++k) {
      ASSERT_EQ(0u, Feed(e, &pics[size_t(k)].uyvy, uint32_t(k), &out));
      // Three calls: held, held, I.
      if (k == 1) {
        EXPECT_TRUE(out.empty());
      }
      if (k == 2) {
        ASSERT_EQ(1u, out.size());
        EXPECT_EQ('I', TypeOf(out[0].flags));
      }
    }
    // The request list keeps growing over the encoder's life. Its length before the first empty
    // call marks where the drain's own requests start.
    const size_t before = e.ipp()->encoder()->requests().size();
    // At most two pictures can be held, so four calls are ample; the limit only keeps a codec that
    // delivers nothing from looping forever.
    for (int k = 0; k < 4 && out.size() < size_t(r.frames); ++k) EXPECT_EQ(0u, Feed(e, nullptr, 0, &out));
    std::string coded;
    for (const Delivered& d : out) coded += TypeOf(d.flags);
    EXPECT_EQ(std::string(r.coded), coded) << r.frames;
    const std::vector<int32_t>& req = e.ipp()->encoder()->requests();
    std::vector<int32_t> drain(req.begin() + long(before), req.end());
    EXPECT_EQ(r.drain_requests, drain) << r.frames;
    EXPECT_EQ(nullptr, e.ipp()->held_frame(0));
    EXPECT_EQ(nullptr, e.ipp()->held_frame(1));
    std::vector<std::vector<uint8_t>> packets;
    for (const Delivered& d : out) packets.push_back(d.bytes);
    const AvDecodeResult dec = DecodeWithLibavcodec("mpeg2video", packets);
    EXPECT_TRUE(dec.clean()) << r.frames << " " << dec.error << (dec.log.empty() ? "" : dec.log[0]);
    ASSERT_EQ(size_t(r.frames), dec.frames.size()) << r.frames;
    for (int k = 0; k < r.frames; ++k) {
      // The decoder returns pictures in display order, so decoded picture k is compared with
      // source k. A B picture sent against the wrong reference or in the wrong place would fall
      // below 30 dB.
      std::vector<uint8_t> y8(dec.frames[size_t(k)].plane[0].begin(), dec.frames[size_t(k)].plane[0].end());
      EXPECT_GT(Psnr(y8.data(), pics[size_t(k)].y.data(), y8.size()), 30.0) << r.frames << " frame " << k;
    }
  }
}

// A held v210 or BGRA picture is the whole host picture, in the codec's own buffer.
TEST(MpgIppEncode, HeldPicturesAreWhole) {
  const int w = 352, h = 480;
  for (uint32_t host : {kV210, kBgra, kYuv2}) {
    Encoder e(kXd5a, host, 25, 1, w, h);
    const HostPicture p = MakePicture(w, h, 3, 0);
    const std::vector<uint8_t>& bytes = HostBytes(p, host);
    std::vector<Delivered> out;
    ASSERT_EQ(0u, Feed(e, &bytes, 0, &out));
    const DFRAME* held = e.ipp()->held_frame(0);
    ASSERT_NE(nullptr, held);
    EXPECT_EQ(0u, e.ipp()->held_index(0));
    ASSERT_EQ(bytes.size(), held->data_length) << host;
    EXPECT_EQ(0, std::memcmp(held->buffer, bytes.data(), bytes.size())) << host;
  }
}

// Sequences of every encode family through FFmpeg.
TEST(MpgIppEncode, SequencesDecodeWithFfmpeg) {
  struct Row {
    uint32_t fourcc, host, num, den;
    int w, h;  // 0: the format's own size
    const char* profile;
    const char* field_order;
    const char* rate;
    bool long_gop;
    uint32_t tc_mode;
    uint64_t digest;  // long GOP: the stream's pinned bytes (FNV-1a), which speed work must leave as they are
  } rows[] = {
      {kMPGI, kYuv2, 30000, 1001, 0, 0, "4:2:2", "progressive", "30000/1001", false, 4, 0},
      {kMPGP, kV210, 25, 1, 0, 0, "4:2:2", "progressive", "25/1", false, 0, 0},
      {kMg01, kBgra, 25, 1, 720, 576, "4:2:2", "progressive", "25/1", false, 0, 0},
      {kMpeg, kYuv2, 50, 1, 720, 576, "4:2:2", "progressive", "25/1", false, 0, 0},
      {kHdv2, kBgra, 30000, 1001, 0, 0, "Main", "progressive", "30000/1001", false, 32, 0},
      {kXd5b, kYuv2, 30000, 1001, 0, 0, "4:2:2", "tt", "30000/1001", true, 0, 0x50085d40842e6aeull},
      {kXd5e, kV210, 25, 1, 0, 0, "4:2:2", "progressive", "25/1", true, 0, 0x27ad1ced870bce5full},
      {kXd5a, kBgra, 50, 1, 0, 0, "4:2:2", "progressive", "50/1", true, 0, 0xcf7df2f4424f6188ull},
      {kXdvb, kYuv2, 30000, 1001, 0, 0, "Main", "tt", "30000/1001", true, 0, 0xc717f2633d889cd1ull},
      {kXdvf, kV210, 30000, 1001, 0, 0, "Main", "progressive", "30000/1001", true, 0, 0x892e588455b468aaull},
  };
  ScratchDir dir;
  const int frames = 8;
  for (const Row& r : rows) {
    // A size of 0 keeps the codec's own, so the pictures are made only after reading width and
    // height back from it.
    Encoder e(r.fourcc, r.host, r.num, r.den, r.w, r.h);
    if (r.fourcc == kMg01) e.codec->SetItem(8, 12);  // a long GOP with B pictures on the CBR path
    e.ipp()->set_timecode_mode(r.tc_mode);
    const int w = e.ipp()->width(), h = e.ipp()->height();
    std::vector<HostPicture> pics;
    for (int k = 0; k < frames; ++k) pics.push_back(MakePicture(w, h, 11, k));
    DFRAME_COLOUR colour{};
    // The flags mark which colour fields count. Value 1 is BT.709 in all three, which ffprobe must
    // report as "bt709" even for the 720 x 576 rows.
    colour.flags = MV_COLOUR_PRIMARIES | MV_COLOUR_TRANSFER | MV_COLOUR_MATRIX;
    colour.primaries = 1;
    colour.transfer = 1;
    colour.matrix = 1;
    std::vector<Delivered> out;
    for (int k = 0; k < frames; ++k)
      ASSERT_EQ(0u, Feed(e, &HostBytes(pics[size_t(k)], r.host), uint32_t(k), &out, 1800 + uint32_t(k), &colour))
          << std::hex << r.fourcc;
    for (int k = 0; k < 6 && out.size() < size_t(frames); ++k) EXPECT_EQ(0u, Feed(e, nullptr, 0, &out));
    ASSERT_EQ(size_t(frames), out.size()) << std::hex << r.fourcc;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> stream;
    for (const Delivered& d : out) {
      packets.push_back(d.bytes);
      stream.insert(stream.end(), d.bytes.begin(), d.bytes.end());
    }
    const AvDecodeResult dec = DecodeWithLibavcodec("mpeg2video", packets);
    EXPECT_TRUE(dec.clean()) << std::hex << r.fourcc << " " << dec.error << (dec.log.empty() ? "" : dec.log[0]);
    ASSERT_EQ(size_t(frames), dec.frames.size()) << std::hex << r.fourcc;
    std::string types;
    for (int k = 0; k < frames; ++k) {
      const AvDecodedFrame& d = dec.frames[size_t(k)];
      types += d.pictureType;
      ASSERT_EQ(w, d.width);
      ASSERT_EQ(h, d.height);
      std::vector<uint8_t> y8(d.plane[0].begin(), d.plane[0].end());
      const double here = Psnr(y8.data(), pics[size_t(k)].y.data(), y8.size());
      EXPECT_GT(here, 30.0) << std::hex << r.fourcc << " frame " << k;
      // Source pictures differ from one to the next, so a decode that slipped by one picture would
      // match its neighbour better than its own source, even while staying above 30 dB.
      if (k + 1 < frames) {
        EXPECT_GT(here, Psnr(y8.data(), pics[size_t(k + 1)].y.data(), y8.size()));
      }
    }
    if (r.long_gop) {
      // Position 7 is a B by the GOP pattern, but the sequence ends there with no later reference,
      // so the drain sends it as P and codes picture 6 against it.
      EXPECT_EQ("BBIBBPBP", types) << std::hex << r.fourcc;
      // The digest covers all packets joined in delivery order and wraps at 64 bits by design. It
      // also depends on the generated pictures and the colour conversion, so a change to either
      // moves it as well. On a mismatch the new value is printed in hex.
      uint64_t digest = 14695981039346656037ull;
      for (const uint8_t b : stream) digest = (digest ^ b) * 1099511628211ull;
      EXPECT_EQ(r.digest, digest) << std::hex << r.fourcc << " 0x" << digest;
    } else if (e.ipp()->gop_length() == 1) EXPECT_EQ("IIIIIIII", types) << std::hex << r.fourcc;
    else EXPECT_NE(std::string::npos, types.find('B')) << std::hex << r.fourcc;
    const auto kv = Probe(stream, dir);
    EXPECT_EQ(r.profile, kv.at("profile")) << std::hex << r.fourcc;
    EXPECT_EQ(r.field_order, kv.at("field_order")) << std::hex << r.fourcc;
    EXPECT_EQ(r.rate, kv.at("r_frame_rate")) << std::hex << r.fourcc;
    EXPECT_EQ("bt709", kv.at("color_primaries")) << std::hex << r.fourcc;
    EXPECT_EQ("bt709", kv.at("color_space")) << std::hex << r.fourcc;
    // The sequence header's rate in 400 bit/s units (its low 18 bits).
    const uint32_t bits = e.ipp()->encoder()->params().bit_rate;
    // 50,000,000 gives 125000, which fits in 18 bits. 160,000,000 gives 400000, of which the low
    // 18 bits, 137856, remain in this field.
    EXPECT_EQ((bits / 400) & 0x3FFFF, SequenceBitRate(stream)) << std::hex << r.fourcc;
    if (!r.long_gop) {
      // Frame 1800: 00:01:00;02 with drop-frame counting at 29.97, 00:01:00:00 without, 00:01:12:00 at 25.
      const std::string tc = r.tc_mode ? "00:01:00;02" : r.num == 25 || r.num == 50 ? "00:01:12:00" : "00:01:00:00";
      EXPECT_EQ(tc, GopTimeCode(stream)) << std::hex << r.fourcc;
    }
  }
}

// At 29.97 two numbers are skipped each minute except every tenth: count 1800 becomes second 0,
// frame 2, and ten minutes take 18000 - 9 x 2 = 17982 counts. At 59.94 four are skipped, so 3600
// lands on frame 4. At 25 the drop request has no effect, and a zero rate must be refused.
TEST(MpgIppEncode, TimecodeFieldsDropFrame) {
  struct Row {
    uint32_t count, num, den;
    bool drop;
    const char* text;
  } rows[] = {
      {1799, 30000, 1001, true, "00:00:59:29"}, {1800, 30000, 1001, true, "00:01:00:02"},
      {17982, 30000, 1001, true, "00:10:00:00"}, {17983, 30000, 1001, true, "00:10:00:01"},
      {3600, 60000, 1001, true, "00:01:00:04"},  {1800, 30000, 1001, false, "00:01:00:00"},
      {1800, 25, 1, true, "00:01:12:00"},
  };
  for (const Row& r : rows) {
    mvtc::TimecodeParts t{};
    ASSERT_TRUE(mvtc::TimecodeFields(r.count, r.num, r.den, r.drop, &t));
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u:%02u", t.hours, t.minutes, t.seconds, t.frames);
    EXPECT_STREQ(r.text, text) << r.count;
  }
  mvtc::TimecodeParts t{};
  EXPECT_FALSE(mvtc::TimecodeFields(1, 0, 1, false, &t));
}

std::vector<std::string>* g_log = nullptr;
// The log callback has no access to the test's locals, so it goes through g_log and ignores
// messages while that is null.
void Capture(void*, uint32_t, const char* text) {
  if (g_log) g_log->push_back(text);
}

// A source shorter than one host picture is refused on both paths, never read past its end nor held.
TEST(MpgIppEncode, ShortSourceRefused) {
  std::vector<std::string> log;
  // The pointer is set before the capture is installed and cleared after it is removed, so the
  // callback cannot write into a vector that has gone.
  g_log = &log;
  mvLogSetCapture(Capture, nullptr);
  for (uint32_t f : {kMPGP, kXd5a}) {
    for (uint32_t host : {kYuv2, kV210, kBgra}) {
      Encoder e(f, host, 25, 1, 352, 480);
      // 337904 bytes, only 16 short of a 'yuv2' picture of 337920, so a check that is merely
      // roughly right would let it pass. For v210 and BGRA the same buffer is far too small.
      std::vector<uint8_t> pic(352 * 480 * 2 - 16, 0x80);
      std::vector<Delivered> out;
      EXPECT_EQ(0xFFFFFFFFu, Feed(e, &pic, 0, &out)) << std::hex << f << " " << host;
      EXPECT_EQ(nullptr, e.ipp()->held_frame(0));
    }
  }
  mvLogSetCapture(nullptr, nullptr);
  g_log = nullptr;
  bool found = false;
  for (const std::string& l : log) found = found || l.find("ERROR(codecMpgIpp): source frame too small") != std::string::npos;
  EXPECT_TRUE(found);
}

// After a reset the next run starts its own count, GOP and drain.
TEST(MpgIppEncode, SecondRunDrainsAgain) {
  const int w = 352, h = 480;
  Encoder e(kXd5a, kYuv2, 25, 1, w, h);
  std::vector<HostPicture> pics;
  for (int k = 0; k < 5; ++k) pics.push_back(MakePicture(w, h, 5, k));
  // The runs end at other GOP positions: the second drains by its own.
  for (int run = 0; run < 2; ++run) {
    // The first run feeds 4 pictures and the second 5, so the drains differ: B then P, against P
    // then B. A position carried over from the first run would show in the coded types.
    const size_t n = size_t(4 + run);
    std::vector<Delivered> out;
    for (size_t k = 0; k < n; ++k) ASSERT_EQ(0u, Feed(e, &pics[k].uyvy, uint32_t(k), &out));
    for (int k = 0; k < 4 && out.size() < n; ++k) EXPECT_EQ(0u, Feed(e, nullptr, 0, &out));
    std::string coded;
    for (const Delivered& d : out) coded += TypeOf(d.flags);
    EXPECT_EQ(run ? "IBBPB" : "IBBP", coded) << run;
    std::vector<std::vector<uint8_t>> packets;
    for (const Delivered& d : out) packets.push_back(d.bytes);
    const AvDecodeResult dec = DecodeWithLibavcodec("mpeg2video", packets);
    EXPECT_TRUE(dec.clean()) << run;
    EXPECT_EQ(n, dec.frames.size()) << run;
    e.codec->SetItem(1, 25);  // resets the encoder
  }
}

}  // namespace
