// CMPGCodecIPP decoding: FFmpeg-made streams of every family into 'yuv2', 'YUY2', v210 and BGRA against
// FFmpeg's own decode, the host placements, captions and active format description, the stream flow
// (gaps, drains) and damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codecs/mpeg2/ipp/mpg_codec_ipp.h"
#include "codecs/mpeg2/mpg_codec.h"
#include "platform/captions/cc_update.h"
#include "platform/log.h"
#include "platform/pixconv/pixconv.h"
#include "tests/mpeg2/mpg_test_pictures.h"
#include "tests/mpeg2_ipp/mpeg2_streams.h"
#include "tests/pixconv/swscale_oracle.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/test_support.h"

using namespace mvtest;

namespace {

// Besides these codes the tests use host code 0, which selects BGRA output.
constexpr uint32_t kYuv2 = 0x32767579, kYUY2 = 0x32595559, kV210 = 0x76323130;

// A zeroed frame record with the memory it points to. The record holds a raw pointer into the
// vector, so whoever replaces the vector's contents must set the pointer and the sizes again, as
// Feed does for its source. New buffers are filled with 0xEE, which lets tests tell bytes the
// codec wrote from those it left alone.
struct Frame {
  std::unique_ptr<DFRAME> f = std::make_unique<DFRAME>();
  std::vector<uint8_t> buffer;
  explicit Frame(size_t bytes = 0) {
    std::memset(static_cast<void*>(f.get()), 0, sizeof(DFRAME));
    f->record_size = sizeof(DFRAME);
    Resize(bytes);
  }
  void Resize(size_t bytes) {
    buffer.assign(bytes, 0xEE);
    f->buffer = bytes ? buffer.data() : nullptr;
    f->buffer_size = uint32_t(bytes);
  }
};

// Types other than 'B' and 'P', including the '?' of an unknown picture, are flagged as I.
uint32_t TypeFlags(char t) { return t == 'B' ? MV_FRAME_PICTURE_B : t == 'P' ? MV_FRAME_PICTURE_P : MV_FRAME_PICTURE_I; }

struct Output {
  std::vector<uint8_t> bytes;
  uint32_t caption_kind = 0, caption_length = 0;
  std::vector<uint8_t> caption;
};

// One decoder object and the frames it delivered.
class Decoder {
 public:
  // Sets up decompression: create, open with 0, choose the host format, then give the width and
  // the height. The rule of a size item can read what earlier calls stored, so the order of these
  // calls is part of the setup. The height is the nominal one of the host, which may differ from
  // the height coded in the stream.
  Decoder(uint32_t fourcc, uint32_t host, int width, int height) {
    EXPECT_EQ(RegisterMpgIppCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &codec_, fourcc, 0), 0u);
    EXPECT_NE(codec_, nullptr);
    codec_->Open(0);
    codec_->SetColorSpace(host);
    codec_->SetItem(3, width);
    codec_->SetItem(2, height);
  }
  ~Decoder() { delete codec_; }
  CCodec* codec() { return codec_; }
  CMPGCodecIPP* ipp() { return static_cast<CMPGCodecIPP*>(codec_); }

  // Converts one unit (null: an empty source) with frame number n; returns the codec's result.
  uint32_t Feed(const Mpeg2Unit* unit, uint32_t n, size_t dst_bytes, std::vector<Output>* out) {
    // Without a unit the source keeps a null buffer and zero lengths, which asks the codec for a
    // picture it still holds.
    Frame src, dst(dst_bytes);
    if (unit) {
      src.buffer = unit->bytes;
      src.f->buffer = src.buffer.data();
      src.f->buffer_size = src.f->data_length = uint32_t(src.buffer.size());
      src.f->flags = TypeFlags(unit->type);
    }
    src.f->header.frame_number = n;
    const uint32_t r = codec_->ConvertFrame(src.f.get(), dst.f.get());
    // The flags are kept for calls that deliver nothing as well, so last_flags() always speaks of
    // the latest call.
    last_flags_ = dst.f->flags;
    // Success with a length of zero is normal: the picture was taken in but is held back for
    // reordering. Only calls that deliver bytes add an output.
    if (r == 0 && dst.f->data_length) {
      Output o;
      o.bytes.assign(dst.buffer.begin(), dst.buffer.begin() + dst.f->data_length);
      // The bytes behind the delivered picture are kept so that a test can see what the codec
      // wrote past data_length. Each delivered picture replaces them.
      tail_.assign(dst.buffer.begin() + dst.f->data_length, dst.buffer.end());
      o.caption_kind = dst.f->header.caption_kind;
      o.caption_length = dst.f->header.caption_length;
      // At most 8192 caption bytes are copied, while caption_length keeps the number the codec
      // reported.
      o.caption.assign(dst.f->header.caption, dst.f->header.caption + std::min<uint32_t>(o.caption_length, 8192));
      out->push_back(std::move(o));
    }
    return r;
  }
  // Every unit, then empty sources until the codec has nothing more.
  std::vector<Output> DecodeAll(const std::vector<Mpeg2Unit>& units, size_t dst_bytes) {
    std::vector<Output> out;
    uint32_t n = 0;
    // Numbers rise by one per unit because a gap makes the codec drop what it holds. The empty
    // sources that follow all carry the number after the last unit.
    for (const Mpeg2Unit& u : units) EXPECT_EQ(Feed(&u, n++, dst_bytes, &out), 0u);
    // The drain ends when the codec returns 0xFFFFFFFF. Four calls are the limit, so a codec that
    // never ends its drain fails the test instead of hanging it.
    for (int i = 0; i < 4; ++i)
      if (Feed(nullptr, n, dst_bytes, &out) == 0xFFFFFFFFu) return out;
    ADD_FAILURE() << "the drain never ended";
    return out;
  }
  const std::vector<uint8_t>& tail() const { return tail_; }
  uint32_t last_flags() const { return last_flags_; }

 private:
  CCodec* codec_ = nullptr;
  std::vector<uint8_t> tail_;
  uint32_t last_flags_ = 0;
};

// FFmpeg's picture as U Y V Y rows: 4:2:0 chroma by the decoder's stated rule (the nearest chroma row
// of the same field for interlaced pictures, of the frame for progressive ones).
std::vector<uint8_t> Uyvy(const AvDecodedFrame& f) {
  const int w = f.width, h = f.height, ch = f.planeHeight[1];
  std::vector<uint8_t> out(size_t(w) * h * 2);
  for (int y = 0; y < h; ++y) {
    int c = y;
    // With 4:2:0 interlaced chroma, luma row 5 is row 2 of the bottom field; it takes row 1 of
    // that field's chroma, which is frame row 3. In a progressive picture the same row takes
    // chroma row 2. The limit to ch - 1 keeps the last luma rows inside the plane. 4:2:2 pictures
    // have a chroma row for each luma row and skip this step.
    if (f.log2ChromaH) c = std::min(f.interlaced ? (((y >> 1) >> 1) << 1) | (y & 1) : y >> 1, ch - 1);
    for (int x = 0; x < w; x += 2) {
      uint8_t* d = &out[(size_t(y) * w + x) * 2];
      d[0] = uint8_t(f.plane[1][size_t(c) * f.planeWidth[1] + x / 2]);
      d[1] = uint8_t(f.plane[0][size_t(y) * w + x]);
      d[2] = uint8_t(f.plane[2][size_t(c) * f.planeWidth[2] + x / 2]);
      d[3] = uint8_t(f.plane[0][size_t(y) * w + x + 1]);
    }
  }
  return out;
}

// The host placement of a decoded picture of h lines for a host of H lines, in rows of `row` bytes:
// black rows, picture rows from `first` and black again, as the class places them.
std::vector<uint8_t> Place(const std::vector<uint8_t>& pic, int w, int h, int H, bool rgb, const uint8_t black[4]) {
  const size_t row = size_t(w) * (rgb ? 4 : 2);
  int lead = 0, first = 0, rows = h;
  // One black row leads here. With 480 lines for a host of 486, row 0 is black, rows 1 to 480
  // carry the picture and rows 481 to 485 are black again. For a host of 480 the last picture row
  // no longer fits and is left out.
  if ((h == 480 || h == 486) && H < 512) {
    lead = 1;
    rows = H;
  } else if (h <= 512) {
    // A 512-line picture loses its top lines. For a 'yuv2' host of 480 the rows run from 3 to 482,
    // and for 496 or 508 from 3 to 510. BGRA takes rows 4 to 511 whatever the host height. Smaller
    // pictures at their own height, such as 288 lines, match none of the 'yuv2' heights and pass
    // whole.
    if (rgb) first = 4, rows = 508;
    else if (H == 480 || H == 486) first = 3, rows = H;
    else if (H == 496 || H == 508) first = 3, rows = 508;
  } else if (h == 608) {
    // Dropping the first 10 of 608 lines leaves exactly 598. A 'yuv2' host that asks for 608 gets
    // the whole picture.
    if (rgb || H == 598) first = 10, rows = 598;
  }
  std::vector<uint8_t> out(row * rows);
  for (int r = 0; r < rows; ++r) {
    const int src = r - lead + first;
    uint8_t* d = &out[row * r];
    // Rows before the picture and rows past its last line are filled from the four-byte pattern.
    // Rows start on a multiple of four bytes, so i & 3 keeps the components in step.
    if (r < lead || src >= h) {
      for (size_t i = 0; i < row; ++i) d[i] = black[i & 3];
    } else {
      std::memcpy(d, &pic[row * src], row);
    }
  }
  return out;
}

// Exchanging the bytes of each pair turns U Y V Y into Y U Y V, so the black value 80 10 becomes
// 10 80.
std::vector<uint8_t> SwapPairs(std::vector<uint8_t> v) {
  for (size_t i = 0; i + 1 < v.size(); i += 2) std::swap(v[i], v[i + 1]);
  return v;
}

// spec describes the coded stream and host_height what the host asks for; the two differ on
// purpose in many rows, to exercise the placement rules. With klv set, each unit is wrapped before
// it reaches the codec.
struct Case {
  const char* name;
  uint32_t fourcc;
  Mpeg2StreamSpec spec;
  int host_height;
  bool klv = false;
  bool all_hosts = true;  // also v210, BGRA and YUY2
};

Mpeg2StreamSpec Spec(int w, int h, bool four22, int gop, int bf, int scan, int kbps, int frames, int num = 30000,
                     int den = 1001) {
  Mpeg2StreamSpec s;
  s.width = w, s.height = h, s.four22 = four22, s.gop = gop, s.bframes = bf, s.scan = scan, s.kbps = kbps;
  s.frames = frames, s.rateNum = num, s.rateDen = den;
  return s;
}

constexpr uint32_t kMx5p = 0x6D783570, kMx5n = 0x6D78356E, kXd5b = 0x78643562, kXdvb = 0x78647662,
                   kXdva = 0x78647661, kHdv2 = 0x68647632, kMPGI = 0x4947504D, kMpeg = 0x6765706D;

// Most names give the coded lines and then the host's lines. The progressive 480-line row asks for
// 540, a height no placement rule matches, so its picture must come through whole.
const Case kCases[] = {
    {"imx50_608_for_598", kMx5p, Spec(720, 608, true, 1, 0, 1, 50000, 2, 25, 1), 598},
    {"imx50_608_for_608", kMx5p, Spec(720, 608, true, 1, 0, 1, 50000, 2, 25, 1), 608, false, false},
    {"imx50_512_for_480", kMx5n, Spec(720, 512, true, 1, 0, 2, 50000, 2), 480},
    {"imx50_512_for_486", kMx5n, Spec(720, 512, true, 1, 0, 2, 50000, 2), 486, false, false},
    {"imx50_512_for_496", kMx5n, Spec(720, 512, true, 1, 0, 2, 50000, 2), 496, false, false},
    {"imx50_512_for_508", kMx5n, Spec(720, 512, true, 1, 0, 2, 50000, 2), 508, false, false},
    {"imx50_512_klv", kMx5n, Spec(720, 512, true, 1, 0, 2, 50000, 2), 480, true, false},
    {"sd480_422_for_486", kMpeg, Spec(720, 480, true, 6, 2, 2, 15000, 5), 486},
    {"sd486_422_for_486", kMpeg, Spec(720, 486, true, 6, 2, 2, 15000, 4), 486},
    {"sd480_422_progressive", kMpeg, Spec(720, 480, true, 6, 2, 0, 15000, 4), 540, false, false},
    {"hd422_1080i_long_gop", kXd5b, Spec(1920, 1080, true, 6, 2, 1, 50000, 4), 1080},
    {"hd420_1080i_long_gop", kXdvb, Spec(1920, 1080, false, 6, 2, 1, 35000, 4), 1080, false, false},
    {"hd420_720p_long_gop", kXdva, Spec(1280, 720, false, 6, 2, 0, 35000, 4, 60000, 1001), 720},
    {"hdv_1440_bottom_first", kHdv2, Spec(1440, 1080, false, 6, 2, 2, 25000, 3), 1080, false, false},
    {"iframe_1080_100mbit", kMPGI, Spec(1920, 1080, true, 1, 0, 1, 100000, 2), 1080, false, false},
};

// Wraps a unit in a 16-byte key and a length in long form: 0x83 announces three length bytes,
// highest first. A unit of 250000 bytes is written as 03 D0 90. Three bytes hold lengths below 16
// MiB.
std::vector<uint8_t> Klv(const std::vector<uint8_t>& v) {
  std::vector<uint8_t> out = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                              0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x01, 0x83};
  out.push_back(uint8_t(v.size() >> 16));
  out.push_back(uint8_t(v.size() >> 8));
  out.push_back(uint8_t(v.size()));
  out.insert(out.end(), v.begin(), v.end());
  return out;
}

class MpgIppDecode : public ::testing::TestWithParam<Case> {};

TEST_P(MpgIppDecode, EveryHostFormatMatchesFfmpegsDecode) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not available";
  const Case& c = GetParam();
  std::vector<Mpeg2Unit> units = MakeMpeg2Stream(c.spec);
  ASSERT_EQ(int(units.size()), c.spec.frames);
  std::vector<std::vector<uint8_t>> packets;
  // The reference gets copies of the bare units, taken before any wrapping: libavcodec's MPEG-2
  // decoder expects the elementary stream itself, while the codec under test has to find it inside
  // the wrapper.
  for (auto& u : units) packets.push_back(u.bytes);
  const AvDecodeResult ref = DecodeWithLibavcodec("mpeg2video", packets);
  ASSERT_TRUE(ref.clean()) << ref.error;
  ASSERT_EQ(ref.frames.size(), units.size());
  if (c.klv)
    for (auto& u : units) u.bytes = Klv(u.bytes);
  const int w = c.spec.width, h = c.spec.height, H = c.host_height;
  // Four bytes per pixel cover BGRA, the largest host format. The 16 spare lines and 4096 bytes
  // leave room for the black lines written after a 1080-line picture, which are checked at the
  // end.
  const size_t dst_bytes = size_t(w) * (h + 16) * 4 + 4096;
  const uint8_t uyvy_black[4] = {0x80, 0x10, 0x80, 0x10}, yuy2_black[4] = {0x10, 0x80, 0x10, 0x80},
                rgb_black[4] = {0, 0, 0, 0};

  std::vector<uint32_t> hosts = {kYuv2};
  if (c.all_hosts) hosts = {kYuv2, kYUY2, kV210, 0};
  for (uint32_t host : hosts) {
    SCOPED_TRACE(host);
    // Each host format gets a fresh decoder, so no held picture or setting carries over from the
    // format before.
    Decoder d(c.fourcc, host, w, H);
    const std::vector<Output> got = d.DecodeAll(units, dst_bytes);
    ASSERT_EQ(got.size(), ref.frames.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      const std::vector<uint8_t> uyvy = Uyvy(ref.frames[i]);
      if (host == kYuv2 || host == kV210) {
        const std::vector<uint8_t> want = Place(uyvy, w, h, H, false, uyvy_black);
        if (host == kYuv2) {
          ASSERT_EQ(got[i].bytes.size(), want.size());
          EXPECT_TRUE(got[i].bytes == want) << "largest difference "
                                            << MaxAbsDiff(got[i].bytes.data(), want.data(), want.size());
        } else {
          // The row count comes from the placed picture, since placement can change it: 512 coded
          // lines become 480 here for a host of 480. The v210 reference is that placed picture
          // sent through the library's own packer, so this branch checks placement and decoding
          // rather than the packing itself.
          const int rows = int(want.size() / (size_t(w) * 2));
          const size_t pitch = size_t(PixconvV210Pitch(w));
          std::vector<uint8_t> v210(pitch * rows);
          cycbcr_uyvy_to_012v(v210.data(), want.data(), w, rows, int(pitch), w * 2);
          ASSERT_EQ(got[i].bytes.size(), v210.size());
          EXPECT_TRUE(got[i].bytes == v210);
        }
      } else if (host == kYUY2) {
        // The picture is swapped before it is placed, so the black pattern has to be in YUY2 order
        // too.
        const std::vector<uint8_t> want = Place(SwapPairs(uyvy), w, h, H, false, yuy2_black);
        EXPECT_TRUE(got[i].bytes == want);
      } else {
        // BGRA: libswscale's conversion of the same 4:2:2 picture with the same matrix, within 1.
        SwsPicture in(AV_PIX_FMT_UYVY422, w, h), out(AV_PIX_FMT_BGRA, w, h);
        // Rows are copied one at a time because the stride of a libswscale picture can be larger
        // than the row itself.
        for (int y = 0; y < h; ++y) std::memcpy(in.data(0) + size_t(y) * in.stride[0], &uyvy[size_t(y) * w * 2], size_t(w) * 2);
        SwsConverter(AV_PIX_FMT_UYVY422, AV_PIX_FMT_BGRA, w, h, GetMatrixBySize(w, h, 0)).Run(in, out);
        std::vector<uint8_t> bgra(size_t(w) * h * 4);
        for (int y = 0; y < h; ++y) std::memcpy(&bgra[size_t(y) * w * 4], out.data(0) + size_t(y) * out.stride[0], size_t(w) * 4);
        const std::vector<uint8_t> want = Place(bgra, w, h, H, true, rgb_black);
        ASSERT_EQ(got[i].bytes.size(), want.size());
        int worst = 0;
        for (size_t k = 0; k < want.size(); ++k) {
          // k | 3 is the index of the alpha byte of the pixel that holds byte k: bytes 8 to 11 all
          // look at 11. Converted pixels are opaque, so alpha 0 marks a row added by Place. Those
          // rows must match exactly, while picture bytes may differ by 1 from rounding.
          const bool black_row = want[k | 3] == 0;  // placement's zero rows (alpha 0)
          if (black_row) { EXPECT_EQ(got[i].bytes[k], 0) << k; }
          else worst = std::max(worst, std::abs(int(got[i].bytes[k]) - int(want[k])));
        }
        EXPECT_LE(worst, 1);
      }
    }
    if (host == kYuv2 && h >= 1080) {
      // The eight lines after a 1080-line picture are black in a 1088-line buffer.
      ASSERT_GE(d.tail().size(), size_t(w) * 16);
      // Eight lines of two bytes per pixel make width * 16 bytes: 30720 for a width of 1920. The
      // tail belongs to the last delivered picture.
      for (size_t k = 0; k < size_t(w) * 16; ++k) ASSERT_EQ(d.tail()[k], uyvy_black[k & 3]) << k;
    }
  }
}

// gtest builds test names from these strings, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, MpgIppDecode, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------------------
// The library's own encoders: CMPGCodec's IMX, I-frame and long-GOP paths and CMPGCodecIPP's compress side
// (CBR and long GOP) code natural pictures; decoding their frames here gives FFmpeg's decode of the same
// frames, placed for the host.

struct OwnCase {
  const char* name;
  bool ipp;              // coded by CMPGCodecIPP opened for compression, else by CMPGCodec
  uint32_t fourcc;       // of the encoder and of the decoder
  int w, h;              // the encoder's host picture
  uint32_t num, den;
  int gop;               // CMPGCodecIPP's CBR GOP length (item 8), 0 to leave the format's
  int host_height;       // the decoder's nominal height
  int frames;
};

constexpr uint32_t kMD10 = 0x3031446D, kXd5a = 0x78643561, kXdv9 = 0x78647639, kMPGP = 0x5047504D;

const OwnCase kOwnCases[] = {
    {"mpgcodec_imx_mx5n_512_wrapped", false, kMx5n, 720, 512, 30000, 1001, 0, 512, 2},
    {"mpgcodec_imx_mD10_480", false, kMD10, 720, 480, 30000, 1001, 0, 480, 2},
    {"mpgcodec_imx_mx5p_608_for_598", false, kMx5p, 720, 608, 25, 1, 0, 598, 2},
    {"mpgcodec_iframe_mpeg_1000x720", false, kMpeg, 1000, 720, 25, 1, 0, 720, 2},
    {"mpgcodec_long_gop_xd5b_1080i", false, kXd5b, 1920, 1080, 30000, 1001, 0, 1080, 5},
    {"mpgcodec_long_gop_xdv9_720p_420", false, kXdv9, 1280, 720, 60000, 1001, 0, 720, 5},
    {"ipp_cbr_mpgp_1080", true, kMPGP, 1920, 1080, 25, 1, 0, 1080, 2},
    {"ipp_cbr_mpeg_576_long_gop", true, kMpeg, 720, 576, 25, 1, 12, 576, 6},
    {"ipp_cbr_hdv2_1440_420", true, kHdv2, 1440, 1080, 30000, 1001, 0, 1080, 4},
    {"ipp_long_gop_xd5a_720p", true, kXd5a, 1280, 720, 50, 1, 0, 720, 5},
    {"ipp_long_gop_xdvb_1080i_420", true, kXdvb, 1920, 1080, 30000, 1001, 0, 1080, 5},
};

// Codes the case's pictures and drains the encoder: the frames in coded order with their picture types.
std::vector<Mpeg2Unit> EncodeOwn(const OwnCase& c) {
  CCodec* codec = nullptr;
  if (c.ipp) {
    // This class refuses 0x1000 at creation, so its object is made as for decompression and turned
    // into an encoder by Open(1) below. CMPGCodec is given 0x1000 here and opened the same way.
    EXPECT_EQ(RegisterMpgIppCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &codec, c.fourcc, 0), 0u);
  } else {
    EXPECT_EQ(RegisterMpgCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &codec, c.fourcc, 0x1000), 0u);
  }
  if (!codec) return {};
  // Takes ownership right after the null check, so each later return frees the encoder.
  std::unique_ptr<CCodec> owner(codec);
  EXPECT_EQ(codec->Open(1), 0u);
  codec->SetColorSpace(kYuv2);
  // Each class in the order its own tests set it up (the items' rules read the fields set before).
  if (c.ipp) {
    codec->SetItem(MV_ITEM_RATE_DENOMINATOR, c.den);
    codec->SetItem(MV_ITEM_RATE_NUMERATOR, c.num);
    codec->SetItem(MV_ITEM_WIDTH, c.w);
    codec->SetItem(MV_ITEM_HEIGHT, c.h);
  } else {
    codec->SetItem(MV_ITEM_HEIGHT, c.h);
    codec->SetItem(MV_ITEM_WIDTH, c.w);
    codec->SetItem(MV_ITEM_RATE_NUMERATOR, c.num);
    codec->SetItem(MV_ITEM_RATE_DENOMINATOR, c.den);
  }
  if (c.gop) codec->SetItem(MV_ITEM_GOP_LENGTH, c.gop);
  std::vector<Mpeg2Unit> units;
  // Sends one picture, or the end-of-stream mark when the pointer is null, and stores a coded
  // frame if one came out. A result of 0 without data means that the encoder kept the picture for
  // later, as happens with B pictures. The destination is 8 MiB, more than the 4147200 bytes of a
  // raw 1920x1080 picture at two bytes per pixel.
  auto convert = [&](const std::vector<uint8_t>* picture, uint32_t n) {
    Frame src, dst(8u << 20);
    if (picture) {
      src.buffer = *picture;
      src.f->buffer = src.buffer.data();
      src.f->buffer_size = src.f->data_length = uint32_t(src.buffer.size());
    } else {
      src.f->flags2 = MV_FRAME2_END_OF_STREAM;
    }
    src.f->header.frame_number = n;
    const uint32_t r = codec->ConvertFrame(src.f.get(), dst.f.get());
    if (r == 0 && dst.f->data_length) {
      Mpeg2Unit u;
      u.bytes.assign(dst.buffer.begin(), dst.buffer.begin() + dst.f->data_length);
      const uint32_t t = dst.f->flags & MV_FRAME_PICTURE_MASK;
      // The type is carried along because Feed turns it back into the flags of the source frame.
      u.type = t == MV_FRAME_PICTURE_B ? 'B' : t == MV_FRAME_PICTURE_P ? 'P' : 'I';
      units.push_back(std::move(u));
    }
    return r;
  };
  for (int k = 0; k < c.frames; ++k) {
    const std::vector<uint8_t> picture = mpgtest::BgraToUyvy(mpgtest::NaturalBgra(c.w, c.h, 23, k), c.w, c.h);
    EXPECT_EQ(convert(&picture, uint32_t(k)), 0u) << k;
  }
  // Draining stops as soon as all frames are out, or after four calls. Results are not checked
  // here: a missing frame shows up in the caller's test of the unit count.
  for (int k = 0; k < 4 && int(units.size()) < c.frames; ++k) convert(nullptr, 0);
  return units;
}

class MpgIppDecodeOwn : public ::testing::TestWithParam<OwnCase> {};

TEST_P(MpgIppDecodeOwn, FramesOfTheOwnEncodersDecodeAsFfmpegDecodesThem) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not available";
  const OwnCase& c = GetParam();
  const std::vector<Mpeg2Unit> units = EncodeOwn(c);
  ASSERT_EQ(int(units.size()), c.frames);
  std::vector<std::vector<uint8_t>> packets;
  for (const auto& u : units) packets.push_back(u.bytes);
  const AvDecodeResult ref = DecodeWithLibavcodec("mpeg2video", packets);
  ASSERT_TRUE(ref.clean()) << ref.error << (ref.log.empty() ? "" : ref.log[0]);
  ASSERT_EQ(ref.frames.size(), units.size());
  // The size is the one FFmpeg found in the stream, not the host picture size of the case. Place
  // works from coded lines, and an encoder may code another number of lines than it was given.
  const int w = ref.frames[0].width, h = ref.frames[0].height, H = c.host_height;
  const uint8_t uyvy_black[4] = {0x80, 0x10, 0x80, 0x10};
  // The decoder is opened with the encoder's code, so both directions of one format are tested
  // together.
  Decoder d(c.fourcc, kYuv2, w, H);
  const std::vector<Output> got = d.DecodeAll(units, size_t(w) * (h + 16) * 4 + 4096);
  ASSERT_EQ(got.size(), ref.frames.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<uint8_t> want = Place(Uyvy(ref.frames[i]), w, h, H, false, uyvy_black);
    ASSERT_EQ(got[i].bytes.size(), want.size());
    EXPECT_TRUE(got[i].bytes == want) << "largest difference "
                                      << MaxAbsDiff(got[i].bytes.data(), want.data(), want.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Encoders, MpgIppDecodeOwn, ::testing::ValuesIn(kOwnCases),
                         [](const ::testing::TestParamInfo<OwnCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------------------
// Captions and active format description.

struct LogLines {
  std::mutex m;
  std::vector<std::string> lines;
  // The capture callback is a plain function, so the object arrives through ctx. The lock lets
  // lines be added from another thread while Count reads them.
  static void Take(void* ctx, uint32_t, const char* text) {
    auto* self = static_cast<LogLines*>(ctx);
    std::lock_guard<std::mutex> lock(self->m);
    self->lines.emplace_back(text);
  }
  // The capture holds this object's address until the destructor clears it, so the object must
  // stay where it is. Tests declare it before the decoder; the decoder is then destroyed first and
  // can still log while it shuts down.
  LogLines() { mvLogSetCapture(&LogLines::Take, this); }
  ~LogLines() { mvLogSetCapture(nullptr, nullptr); }
  int Count(const std::string& s) {
    std::lock_guard<std::mutex> lock(m);
    // Counts the lines that contain the text, not how often the text occurs.
    return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(s) != std::string::npos; }));
  }
};

// Triplets of picture k: distinct pairs with odd parity bits set (no start-code emulation).
std::vector<uint8_t> Triplets(int k, int count, int field) {
  std::vector<uint8_t> t;
  for (int i = 0; i < count; ++i) {
    // Picture 0 on field 1 starts with FC 80 81, and on field 2 with FD 80 81. All three bytes
    // have the top bit set, so no run of them can look like a start code. The picture number
    // enters both data bytes, which exposes a caption attached to the wrong picture.
    t.push_back(uint8_t(0xFC | (field & 1)));
    t.push_back(uint8_t(0x80 | ((k * 7 + i) & 0x7F)));
    t.push_back(uint8_t(0x81 + ((k + i * 3) & 0x3F)));
  }
  return t;
}

class MpgIppCaptions : public ::testing::TestWithParam<int> {};

TEST_P(MpgIppCaptions, CaptionBlocksFollowTheDisplayedPictures) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not available";
  const int count = GetParam();  // 1 on field 1, -1 on field 2, else that many triplets
  std::vector<Mpeg2Unit> units = MakeMpeg2Stream(Spec(352, 288, true, 6, 2, 1, 4000, 8));
  ASSERT_EQ(units.size(), 8u);
  // Captions are spliced in coded order, but the stream has B pictures, so they have to be
  // reordered with their pictures. FFmpeg's captions for each displayed frame tell which triplets
  // belong there.
  for (size_t k = 0; k < units.size(); ++k)
    SpliceUserData(units[k], Ga94Payload(Triplets(int(k), std::abs(count), count < 0 ? 1 : 0)));
  std::vector<std::vector<uint8_t>> packets;
  for (auto& u : units) packets.push_back(u.bytes);
  const AvDecodeResult ref = DecodeWithLibavcodec("mpeg2video", packets);
  ASSERT_TRUE(ref.clean()) << ref.error;
  Decoder d(kMpeg, kYuv2, 352, 288);
  const std::vector<Output> got = d.DecodeAll(units, 352 * 300 * 4);
  ASSERT_EQ(got.size(), ref.frames.size());
  int previous = -1;
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<uint8_t>& a53 = ref.frames[i].a53Captions;
    ASSERT_EQ(a53.size(), size_t(std::abs(count)) * 3);
    const Output& o = got[i];
    // A lone triplet is delivered as a bare byte pair, with its field told by the kind: 0x100 for
    // field 1, 0x200 for field 2. The first byte of the triplet is its type, so the pair is at
    // a53[1] and a53[2].
    if (std::abs(count) == 1) {
      EXPECT_EQ(o.caption_kind, count == 1 ? 0x100u : 0x200u);
      ASSERT_EQ(o.caption_length, 7u);
      EXPECT_EQ(o.caption[0], a53[1]);
      EXPECT_EQ(o.caption[1], a53[2]);
      continue;
    }
    EXPECT_EQ(o.caption_kind, 0x1000u);
    // Four leading bytes, twelve up to and including the triplet count, three per triplet and a
    // four-byte footer: 3 triplets give 29 bytes and 20 give 80.
    ASSERT_EQ(o.caption_length, uint32_t(4 + 12 + 3 * count + 4));
    const uint8_t* c = o.caption.data();
    EXPECT_EQ(c[4], 0x61);
    EXPECT_EQ(c[5], 0x01);
    // The packet proper starts at byte 7, so both length fields hold the total less 7: 73 for 20
    // triplets.
    EXPECT_EQ(c[6], o.caption_length - 7);
    EXPECT_EQ(c[7], 0x96);
    EXPECT_EQ(c[8], 0x69);
    EXPECT_EQ(c[9], o.caption_length - 7);
    EXPECT_EQ(c[10], 0x4F);  // 29.97
    EXPECT_EQ(c[11], 0x43);
    const int counter = (c[12] << 8) | c[13];
    // The counter must rise by one per delivered picture. The first value is free, since previous
    // is still -1.
    if (previous >= 0) { EXPECT_EQ(counter, previous + 1); }
    previous = counter;
    EXPECT_EQ(c[14], 0x72);
    // The low five bits carry the count: 20 triplets give 0xF4.
    EXPECT_EQ(c[15], 0xE0 | count);
    EXPECT_TRUE(std::equal(a53.begin(), a53.end(), c + 16));
    const uint8_t* footer = c + o.caption_length - 4;
    EXPECT_EQ(footer[0], 0x74);
    // The footer repeats the header's counter, so the two have to be updated together.
    EXPECT_EQ((footer[1] << 8) | footer[2], counter);
    unsigned sum = 0;
    // The last byte is chosen so that all bytes from the start of the packet add up to a multiple
    // of 256.
    for (uint32_t k = 7; k < o.caption_length; ++k) sum += c[k];
    EXPECT_EQ(sum & 0xFF, 0u);
  }
  if (count == 20) { EXPECT_EQ(got[0].caption_length, 80u); }
}

INSTANTIATE_TEST_SUITE_P(Counts, MpgIppCaptions, ::testing::Values(1, -1, 20, 3));

TEST(MpgIppCaptions, UpdateFillsCountersAndChecksumOfPacketsOnly) {
  // The pair form has no counter or checksum. The eighth byte lies past the length of 7 and must
  // keep its marker.
  uint8_t pair[8] = {0x94, 0x20, 0x80, 0x80, 0, 0, 0, 0x55};
  EXPECT_EQ(kqccUpdateCC(pair, 0x100, 7, 9), 7u);
  EXPECT_EQ(pair[7], 0x55);
  // A packet with one triplet is 4 + 12 + 3 + 4 = 23 bytes long, hence 16 in both length fields.
  // It goes in with counter 0x0102, so the 0x1234 expected below in header and footer must come
  // from the call, which also has to renew the checksum.
  uint8_t cdp[23] = {0x80, 0x80, 0x80, 0x80, 0x61, 0x01, 16, 0x96, 0x69, 16, 0x4F, 0x43, 0x01, 0x02,
                     0x72, 0xE1, 0xFC, 0x94, 0x20, 0x74, 0x01, 0x02, 0x44};
  EXPECT_EQ(kqccUpdateCC(cdp, 0x1000, 23, 0x1234), 23u);
  EXPECT_EQ(cdp[12], 0x12);
  EXPECT_EQ(cdp[13], 0x34);
  EXPECT_EQ(cdp[20], 0x12);
  EXPECT_EQ(cdp[21], 0x34);
  unsigned sum = 0;
  for (int i = 7; i < 23; ++i) sum += cdp[i];
  EXPECT_EQ(sum & 0xFF, 0u);
}

TEST(MpgIppCaptions, ActiveFormatChangesAreLoggedOncePerChange) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not available";
  std::vector<Mpeg2Unit> units = MakeMpeg2Stream(Spec(352, 288, true, 1, 0, 0, 4000, 6));
  ASSERT_EQ(units.size(), 6u);
  // The sequence 8, 8, 10, 10, 10, 9 holds three distinct runs. Each run must log one line, the
  // first included, and repeats must add none.
  const uint8_t codes[6] = {8, 8, 10, 10, 10, 9};
  for (size_t k = 0; k < 6; ++k) SpliceUserData(units[k], Dtg1Payload(codes[k]));
  std::vector<std::vector<uint8_t>> packets;
  for (auto& u : units) packets.push_back(u.bytes);
  const AvDecodeResult ref = DecodeWithLibavcodec("mpeg2video", packets);
  ASSERT_EQ(ref.frames.size(), 6u);
  // FFmpeg reads the spliced codes back first, which shows that the input is right before the log
  // is judged.
  for (size_t k = 0; k < 6; ++k) EXPECT_EQ(ref.frames[k].afd, codes[k]) << k;
  LogLines log;
  Decoder d(kMpeg, kYuv2, 352, 288);
  EXPECT_EQ(d.DecodeAll(units, 352 * 300 * 4).size(), 6u);
  EXPECT_EQ(log.Count("AFD:1000 4:3 full frame image 16:9 full frame image"), 1);
  EXPECT_EQ(log.Count("AFD:1010 16:9 letterbox image 16:9 full frame image"), 1);
  EXPECT_EQ(log.Count("AFD:1001 4:3 full frame image 4:3 pillarbox image"), 1);
}

TEST(MpgIppCaptions, DamagedUserDataIsReadWithinItsBlock) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not available";
  std::vector<Mpeg2Unit> units = MakeMpeg2Stream(Spec(352, 288, true, 1, 0, 0, 4000, 6));
  ASSERT_EQ(units.size(), 6u);
  // cc_count claims 31 triplets but the block ends after two; a block cut inside "GA94"'s header; a
  // block of 9000 bytes; a "DTG1" without its code byte.
  std::vector<uint8_t> short_cc = {'G', 'A', '9', '4', 0x03, 0xDF, 0xFF, 0xFC, 0x94, 0x20, 0xFC, 0x94, 0x20};
  SpliceUserData(units[0], short_cc);
  SpliceUserData(units[1], {'G', 'A', '9', '4', 0x03});
  SpliceUserData(units[2], std::vector<uint8_t>(9000, 0x47));
  SpliceUserData(units[3], {'D', 'T', 'G', '1', 0x41});
  SpliceUserData(units[4], {'G', 'A', '9'});
  Decoder d(kMpeg, kYuv2, 352, 288);
  const std::vector<Output> got = d.DecodeAll(units, 352 * 300 * 4);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0].caption_kind, 0x1000u);
  // Two whole triplets take 6 bytes, so the packet is 26 bytes long, whatever count the block
  // claims.
  EXPECT_EQ(got[0].caption_length, uint32_t(4 + 12 + 6 + 4));  // only the two whole triplets
  EXPECT_EQ(got[1].caption_length, 7u);
  // Captions without pictures (user data alone, frame after frame) are kept to a bounded list.
  Mpeg2Unit only_user_data;
  only_user_data.type = 'P';
  // The unit grows to 100 caption blocks and is fed ten times, 1000 blocks in all, with no picture
  // to carry them off. The results of these calls do not matter, only that the list stays at 64 or
  // fewer.
  for (int k = 0; k < 100; ++k) {
    const std::vector<uint8_t> block = Ga94Payload(Triplets(k, 2, 0));
    only_user_data.bytes.insert(only_user_data.bytes.end(), {0, 0, 1, 0xB2});
    only_user_data.bytes.insert(only_user_data.bytes.end(), block.begin(), block.end());
  }
  std::vector<Output> none;
  for (uint32_t n = 0; n < 10; ++n) d.Feed(&only_user_data, 100 + n, 352 * 300 * 4, &none);
  EXPECT_LE(d.ipp()->caption_count(), 64u);
}

// ---------------------------------------------------------------------------------------------------------
// Flow and damage.

class MpgIppFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The stream is encoded once for the whole suite because running ffmpeg is slow. Tests share
    // it and must copy a unit before changing it.
    if (HaveFfmpeg()) units_ = MakeMpeg2Stream(Spec(352, 288, true, 6, 2, 1, 4000, 8));
  }
  void SetUp() override {
    // Covers a missing ffmpeg and a failed encode alike, so the tests can index all eight units
    // without further checks.
    if (units_.size() != 8) GTEST_SKIP() << "no stream";
  }
  static std::vector<Mpeg2Unit> units_;
};
std::vector<Mpeg2Unit> MpgIppFlow::units_;

TEST_F(MpgIppFlow, AGapInFrameNumbersStartsAfreshAndTheDrainEnds) {
  Decoder d(kMpeg, kYuv2, 352, 288);
  std::vector<Output> out;
  for (uint32_t n = 0; n < 4; ++n) EXPECT_EQ(d.Feed(&units_[n], n, 352 * 300 * 4, &out), 0u);
  const size_t before = out.size();
  EXPECT_EQ(before, 3u);  // the reorder delay holds one picture
  // Frame number 10 after 3: the held picture and the captions are gone; the I picture is held.
  EXPECT_EQ(d.Feed(&units_[0], 10, 352 * 300 * 4, &out), 0u);
  EXPECT_EQ(out.size(), before);
  EXPECT_EQ(d.Feed(nullptr, 11, 352 * 300 * 4, &out), 0u);
  EXPECT_EQ(out.size(), before + 1);
  // Only one picture was held, so the second empty source has nothing to return.
  EXPECT_EQ(d.Feed(nullptr, 11, 352 * 300 * 4, &out), 0xFFFFFFFFu);
  // The decoder takes a stream again after the drain.
  for (uint32_t n = 0; n < 8; ++n) EXPECT_EQ(d.Feed(&units_[n], 20 + n, 352 * 300 * 4, &out), 0u);
  // Eight units deliver seven pictures, because the last one stays held: 3 + 1 + 7 = 11 in total.
  EXPECT_EQ(out.size(), before + 1 + 7);
  EXPECT_EQ(d.last_flags() & 0x10020000u, 0x10020000u);
}

TEST_F(MpgIppFlow, ATooSmallHostBufferFailsWithoutWriting) {
  for (uint32_t host : {kYuv2, kV210, 0u}) {
    Decoder d(kMpeg, host, 352, 288);
    std::vector<Output> out;
    // Room for the 'yuv2' picture but not for v210 or BGRA (and for nothing with yuv2 less one byte).
    const size_t bytes = host == kYuv2 ? 352 * 288 * 2 - 1 : 352 * 288 * 2;
    // The frames are built by hand because Feed does not hand out its destination, which has to be
    // inspected after the failure.
    Frame src, dst(bytes);
    src.buffer = units_[0].bytes;
    src.f->buffer = src.buffer.data();
    src.f->buffer_size = src.f->data_length = uint32_t(src.buffer.size());
    // The refusal comes with the first unit, although a first picture is otherwise held and
    // reported as success. The buffer is thus checked even when nothing is due for delivery.
    EXPECT_EQ(d.codec()->ConvertFrame(src.f.get(), dst.f.get()), 0xFFFFFFFFu);
    EXPECT_EQ(dst.f->data_length, 0u);
    EXPECT_TRUE(std::all_of(dst.buffer.begin(), dst.buffer.end(), [](uint8_t b) { return b == 0xEE; }));
  }
}

TEST_F(MpgIppFlow, DamagedFramesNeverCrashAndAreReported) {
  LogLines log;
  Decoder d(kMpeg, kYuv2, 352, 288);
  std::vector<Output> out;
  // A fixed seed makes each run damage the same bytes, so a failure can be repeated.
  Rng rng(5);
  uint32_t n = 0;
  for (int round = 0; round < 3; ++round) {
    for (size_t k = 0; k < units_.size(); ++k) {
      Mpeg2Unit u = units_[k];
      // Adding the round shifts the treatment, so each unit meets three of the four cases over the
      // three rounds. Intact units stay in the mix, which makes the decoder go on from damaged
      // references.
      switch ((k + round) % 4) {
        case 0: u.bytes.resize(u.bytes.size() / 3); break;                       // truncated
        case 1:
          // Starting at byte 40 spares the first bytes of the unit; after that every 17th byte is
          // changed.
          for (size_t i = 40; i < u.bytes.size(); i += 17) u.bytes[i] ^= uint8_t(rng.Next());  // corrupt slices
          break;
        // The 1 at index 3 makes the bytes 00 00 01 00 from index 1 on: a picture start code
        // followed by nothing but zeros.
        case 2: u.bytes.assign(u.bytes.size(), 0x00); u.bytes[3] = 1; break;     // zeros
        default: break;
      }
      d.Feed(&u, n++, 352 * 300 * 4, &out);
    }
  }
  // A stream of another size than the codec's, and one that changes its size mid-stream.
  const std::vector<Mpeg2Unit> big = MakeMpeg2Stream(Spec(720, 576, true, 6, 2, 1, 8000, 3));
  // The destination has 422400 bytes, but a 720x576 picture at two bytes per pixel needs 829440.
  // These units lead to the "too small" message expected below.
  for (const Mpeg2Unit& u : big) d.Feed(&u, n++, 352 * 300 * 4, &out);
  // Going back to 352x288 makes the stream change size a second time, with pictures of the larger
  // size possibly still held.
  for (const Mpeg2Unit& u : units_) d.Feed(&u, n++, 352 * 300 * 4, &out);
  for (int i = 0; i < 3; ++i) d.Feed(nullptr, n, 352 * 300 * 4, &out);
  EXPECT_GT(log.Count("MPEG2-DecodeError"), 0);
  EXPECT_GT(log.Count("too small"), 0);
}

TEST(MpgIppFlow2, TheFactoryHandsOutThisClassForDecompression) {
  for (uint32_t f : {kXd5b, kMx5n, kMPGI, kMpeg}) {
    CCodec* c = nullptr;
    // Asks the register function itself, without the factory's search, so a failure here points to
    // the class and not to the order of the factory.
    ASSERT_EQ(RegisterMpgIppCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, f, 0), 0u) << std::hex << f;
    EXPECT_NE(dynamic_cast<CMPGCodecIPP*>(c), nullptr);
    delete c;
  }
}

}  // namespace

namespace {

// The media-class layer itself.
TEST_F(MpgIppFlow, TheLayerWritesOnlyPicturesOfItsSizeAndHandsOutUserDataInOrder) {
  UMC::MPEG2VideoDecoder dec;
  UMC::VideoDecoderParams params;
  params.num_threads = 4;
  ASSERT_EQ(dec.Init(params), UMC::UMC_OK);
  std::vector<Mpeg2Unit> units = units_;
  // Each splice goes in just before the first slice, so the second block lands behind the first
  // and the decoder has to hand them out in that order.
  SpliceUserData(units[0], {'x', 'y', 1});
  SpliceUserData(units[0], {'a', 'b'});
  // The 64 extra bytes serve as a guard area behind the 352x288 picture.
  std::vector<uint8_t> picture(352 * 288 * 2 + 64, 0xEE);
  // A picture placed at another size than the stream's is refused and never touched.
  UMC::VideoData small;
  // Both placements share one block of memory, so a single scan for 0xEE shows whether either was
  // written.
  ASSERT_TRUE(small.Place(picture.data(), picture.size(), 352, 240, UMC::YUY2));
  UMC::VideoData right;
  ASSERT_TRUE(right.Place(picture.data(), picture.size(), 352, 288, UMC::YUY2));
  UMC::MediaData in;
  in.buffer = units[0].bytes.data();
  in.data_size = in.buffer_size = units[0].bytes.size();
  in.time = 2.5;
  EXPECT_EQ(dec.GetFrame(&in, &small), UMC::UMC_ERR_NOT_ENOUGH_DATA);  // held for reordering
  // The call takes all the input even though no picture comes out, which is why the buffer and
  // size are set again before the next use.
  EXPECT_EQ(in.data_size, 0u);
  UMC::MediaData block;
  ASSERT_EQ(dec.GetUserData(&block), UMC::UMC_OK);
  EXPECT_EQ(std::vector<uint8_t>(block.buffer, block.buffer + block.data_size), (std::vector<uint8_t>{'x', 'y', 1}));
  // User data carries the time of the input it came from.
  EXPECT_EQ(block.time, 2.5);
  ASSERT_EQ(dec.GetUserData(&block), UMC::UMC_OK);
  EXPECT_EQ(block.data_size, 2u);
  EXPECT_EQ(dec.GetUserData(&block), UMC::UMC_ERR_NOT_ENOUGH_DATA);
  // The held picture is due now but does not fit a 240-line placement. It is dropped instead of
  // being kept for a retry, so the next call, with the right size, finds nothing.
  EXPECT_EQ(dec.GetFrame(nullptr, &small), UMC::UMC_ERR_INVALID_STREAM);
  EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](uint8_t b) { return b == 0xEE; }));
  EXPECT_EQ(dec.GetFrame(nullptr, &right), UMC::UMC_ERR_NOT_ENOUGH_DATA);  // that picture is gone
  // After the drain the layer takes a stream again; a drained stream gives its last picture.
  in.buffer = units[0].bytes.data();
  in.data_size = units[0].bytes.size();
  EXPECT_EQ(dec.GetFrame(&in, &right), UMC::UMC_ERR_NOT_ENOUGH_DATA);
  EXPECT_EQ(dec.GetFrame(nullptr, &right), UMC::UMC_OK);
  // The suite's stream was encoded with the top field first, and the picture must say so.
  EXPECT_EQ(right.picture_structure, UMC::PS_TOP_FIELD_FIRST);
  // The first guard byte after the picture is still intact.
  EXPECT_EQ(picture[352 * 288 * 2], 0xEE);
  EXPECT_EQ(dec.GetFrame(nullptr, &right), UMC::UMC_ERR_NOT_ENOUGH_DATA);
  int32_t w = 0, h = 0;
  EXPECT_TRUE(UMC::MPEG2VideoDecoder::PeekSequenceSize(units[0].bytes.data(), units[0].bytes.size(), &w, &h));
  EXPECT_EQ(w, 352);
  EXPECT_EQ(h, 288);
  // The start code takes four bytes and the two 12-bit sizes three more, so six bytes can never
  // hold a sequence size.
  EXPECT_FALSE(UMC::MPEG2VideoDecoder::PeekSequenceSize(units[1].bytes.data(), 6, &w, &h));
}

}  // namespace
