// The generic FFmpeg codec's decode: streams of many formats, made by ffmpeg at test time from natural
// pictures, decoded through the codec into '2vuy', 'v210' and 32-bit RGB, against FFmpeg's own decode of the
// same packets converted by libswscale (and FFmpeg's v210 encoder for v210). Codes a class higher in the
// factory serves ('jpeg', 'mjpa', the DV codes, 'png ') are decoded through RegisterFfmpegCodec, as all are.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/h264/h264codecff/ffmpeg_codec.h"
#include "platform/frame_heap.h"
#include "platform/pixconv/pixconv.h"
#include "tests/ffmpeg_codec/ffmpeg_codec_streams.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t Fcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
constexpr uint32_t Low(const char (&s)[5]) { return __builtin_bswap32(Fcc(s)); }
constexpr uint32_t k2vuy = 0x32767579, kV210 = 0x76323130, kRgb = 0;

class OwnConfiguration : public ::testing::Environment {
 public:
  void SetUp() override { setenv("MIROVANE_CONFIG", dir_.file("config.ini").c_str(), 1); }

 private:
  mvtest::ScratchDir dir_;
};
const auto* const g_configuration = ::testing::AddGlobalTestEnvironment(new OwnConfiguration);

mvtest::ScratchDir& Dir() {
  static mvtest::ScratchDir dir;
  return dir;
}

using FramePtr = std::unique_ptr<AVFrame, void (*)(AVFrame*)>;
void FreeFrame(AVFrame* f) { av_frame_free(&f); }

// FFmpeg's decode of the packets, with the parameters the container gave, one thread.
std::vector<FramePtr> OracleDecode(const mvtest::DemuxedStream& s) {
  std::vector<FramePtr> out;
  const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(s.codec_id));
  if (!codec) return out;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->width = s.width;
  ctx->height = s.height;
  ctx->bits_per_coded_sample = s.bits_per_coded_sample;
  ctx->codec_tag = s.codec_tag;
  ctx->thread_count = 1;
  if (!s.extradata.empty()) {
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(s.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(ctx->extradata, s.extradata.data(), s.extradata.size());
    ctx->extradata_size = static_cast<int>(s.extradata.size());
  }
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return out;
  }
  AVPacket* pkt = av_packet_alloc();
  auto receive = [&] {
    for (;;) {
      AVFrame* f = av_frame_alloc();
      if (avcodec_receive_frame(ctx, f) < 0) {
        av_frame_free(&f);
        return;
      }
      out.emplace_back(f, FreeFrame);
    }
  };
  for (const auto& p : s.packets) {
    av_new_packet(pkt, static_cast<int>(p.size()));
    std::memcpy(pkt->data, p.data(), p.size());
    avcodec_send_packet(ctx, pkt);
    av_packet_unref(pkt);
    receive();
  }
  avcodec_send_packet(ctx, nullptr);
  receive();
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return out;
}

bool FullRange(const AVFrame* f) {
  const AVPixelFormat p = static_cast<AVPixelFormat>(f->format);
  return f->color_range == AVCOL_RANGE_JPEG || p == AV_PIX_FMT_YUVJ420P || p == AV_PIX_FMT_YUVJ422P ||
         p == AV_PIX_FMT_YUVJ444P || p == AV_PIX_FMT_YUVJ440P || p == AV_PIX_FMT_YUVJ411P;
}

// libswscale's picture of the frame in `to`, as one buffer of rows of `stride` bytes (packed formats) or
// the planes one after the other.
std::vector<uint8_t> Swscale(const AVFrame* f, AVPixelFormat to, uint32_t matrix, int* linesize) {
  const AVPixelFormat from = static_cast<AVPixelFormat>(f->format);
  SwsContext* sws = sws_getContext(f->width, f->height, from, f->width, f->height, to,
                                   SWS_POINT | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr,
                                   nullptr, nullptr);
  const int cs = (matrix & kMatrixBT709) ? SWS_CS_ITU709 : SWS_CS_ITU601;
  const AVPixFmtDescriptor* fd = av_pix_fmt_desc_get(from);
  const AVPixFmtDescriptor* td = av_pix_fmt_desc_get(to);
  const bool from_rgb = (fd->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) || fd->nb_components < 3;
  const int src_range = from_rgb ? 1 : FullRange(f) ? 1 : 0;
  const int dst_range = (td->flags & AV_PIX_FMT_FLAG_RGB) ? 1 : 0;
  sws_setColorspaceDetails(sws, sws_getCoefficients(cs), src_range, sws_getCoefficients(cs), dst_range, 0, 1 << 16,
                           1 << 16);
  uint8_t* data[4];
  av_image_alloc(data, linesize, f->width, f->height, to, 1);
  sws_scale(sws, f->data, f->linesize, 0, f->height, data, linesize);
  sws_freeContext(sws);
  const int size = av_image_get_buffer_size(to, f->width, f->height, 1);
  std::vector<uint8_t> out(data[0], data[0] + size);
  av_freep(&data[0]);
  return out;
}

// FFmpeg's v210 encoder over libswscale's 10-bit 4:2:2 picture.
std::vector<uint8_t> FfmpegV210(const AVFrame* f, uint32_t matrix) {
  int ls[4];
  std::vector<uint8_t> p10 = Swscale(f, AV_PIX_FMT_YUV422P10LE, matrix, ls);
  const AVCodec* enc = avcodec_find_encoder_by_name("v210");
  AVCodecContext* ctx = avcodec_alloc_context3(enc);
  ctx->width = f->width;
  ctx->height = f->height;
  ctx->pix_fmt = AV_PIX_FMT_YUV422P10LE;
  ctx->time_base = AVRational{1, 25};
  std::vector<uint8_t> out;
  if (avcodec_open2(ctx, enc, nullptr) == 0) {
    AVFrame* in = av_frame_alloc();
    in->format = AV_PIX_FMT_YUV422P10LE;
    in->width = f->width;
    in->height = f->height;
    av_image_fill_arrays(in->data, in->linesize, p10.data(), AV_PIX_FMT_YUV422P10LE, f->width, f->height, 1);
    AVPacket* pkt = av_packet_alloc();
    if (avcodec_send_frame(ctx, in) == 0 && avcodec_receive_packet(ctx, pkt) == 0)
      out.assign(pkt->data, pkt->data + pkt->size);
    av_packet_free(&pkt);
    av_frame_free(&in);
  }
  avcodec_free_context(&ctx);
  return out;
}

// v210 rows to 10-bit samples (Cb Y Cr Y ... order) of w pixels.
std::vector<uint16_t> UnpackV210(const uint8_t* v210, int w, int h, int pitch) {
  std::vector<uint16_t> out;
  const int groups = (w + 5) / 6;
  for (int r = 0; r < h; ++r) {
    std::vector<uint16_t> row;
    for (int g = 0; g < groups; ++g)
      for (int k = 0; k < 4; ++k) {
        uint32_t word;
        std::memcpy(&word, v210 + size_t(r) * pitch + 16 * g + 4 * k, 4);
        for (int s = 0; s < 3; ++s) row.push_back(uint16_t((word >> (10 * s)) & 0x3FF));
      }
    out.insert(out.end(), row.begin(), row.begin() + 2 * w);
  }
  return out;
}

// The codec's decode of every packet, then empty frames until as many pictures came as FFmpeg gave.
std::vector<std::vector<uint8_t>> CodecDecode(const mvtest::DemuxedStream& s, uint32_t fourcc, uint32_t host,
                                              size_t want, int codec_w = 0, int codec_h = 0) {
  std::vector<std::vector<uint8_t>> out;
  CCodec* raw = nullptr;
  EXPECT_EQ(RegisterFfmpegCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &raw, fourcc, 0), 0u);
  std::unique_ptr<CCodec> codec(raw);
  if (!codec) return out;
  codec->SetColorSpace(host);
  EXPECT_EQ(codec->Open(0), 0u);
  QLXVIDEO record = mvtest::RecordFor(s);
  if (codec_w) record.width = codec_w, record.height = codec_h;
  uint32_t size = sizeof record;
  codec->SetPrivateData(&record, &size);
  std::vector<uint8_t> dst_buffer(size_t(std::max(s.width, codec_w)) * std::max(s.height, codec_h) * 8 + 4096);
  auto convert = [&](const std::vector<uint8_t>* p, uint32_t number) {
    DFRAME src{}, dst{};
    std::vector<uint8_t> data = p ? *p : std::vector<uint8_t>();
    src.record_size = dst.record_size = sizeof(DFRAME);
    src.buffer = data.data();
    src.buffer_size = static_cast<uint32_t>(data.size());
    src.data_length = static_cast<uint32_t>(data.size());
    src.header.frame_number = number;
    dst.buffer = dst_buffer.data();
    dst.buffer_size = static_cast<uint32_t>(dst_buffer.size());
    const uint32_t r = codec->ConvertFrame(&src, &dst);
    EXPECT_EQ(r, 0u) << "frame " << number;
    EXPECT_EQ(dst.flags & 0x30000u, 0x20000u);
    if (r == 0 && dst.data_length) out.emplace_back(dst_buffer.begin(), dst_buffer.begin() + dst.data_length);
  };
  uint32_t n = 0;
  for (const auto& p : s.packets) convert(&p, n++);
  for (size_t i = 0; i < s.packets.size() + 4 && out.size() < want; ++i) convert(nullptr, n++);
  codec->Close();
  return out;
}

struct StreamCase {
  const char* name;
  uint32_t fourcc;
  int w, h, frames;
  const char* file;
  const char* args;
  bool alpha;
  double rgb_psnr;  // the least PSNR of the RGB and lossy Y'CbCr pictures against libswscale's
};

std::ostream& operator<<(std::ostream& o, const StreamCase& c) { return o << c.name; }

class FfmpegCodecDecode : public ::testing::TestWithParam<StreamCase> {};

TEST_P(FfmpegCodecDecode, MatchesFfmpegAndSwscale) {
  ASSERT_TRUE(mvtest::HaveFfmpeg());
  const StreamCase& c = GetParam();
  const mvtest::DemuxedStream s = mvtest::MakeStream(Dir().path(), c.file, c.w, c.h, c.frames, c.args, c.alpha);
  ASSERT_FALSE(s.packets.empty()) << "ffmpeg made no stream for " << c.name;
  const std::vector<FramePtr> ref = OracleDecode(s);
  ASSERT_FALSE(ref.empty()) << "FFmpeg decoded nothing";
  const AVPixelFormat format = static_cast<AVPixelFormat>(ref[0]->format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  const bool ycbcr = !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) && desc->nb_components >= 3;
  // Pictures FFmpeg keeps as 4:2:2 Y'CbCr or subsamples both ways are repacked exactly; the others
  // (4:4:4, 4:1:0, RGB) are resampled or converted, compared by PSNR.
  const bool exact_uyvy = ycbcr && desc->log2_chroma_w == 1;
  const uint32_t matrix = GetMatrixBySize(s.width, s.height, kMatrixBySizeUhdIs2020);
  std::printf("%s: %s %dx%d, %zu packets, %zu pictures\n", c.name, av_get_pix_fmt_name(format), s.width, s.height,
              s.packets.size(), ref.size());
  const int w = s.width, h = s.height;

  for (uint32_t host : {k2vuy, kV210, kRgb}) {
    SCOPED_TRACE(host == k2vuy ? "2vuy" : host == kV210 ? "v210" : "RGB32");
    const auto ours = CodecDecode(s, c.fourcc, host, ref.size());
    ASSERT_EQ(ours.size(), ref.size()) << "pictures lost or added";
    for (size_t i = 0; i < ref.size(); ++i) {
      const AVFrame* f = ref[i].get();
      int ls[4];
      if (host == k2vuy) {
        const std::vector<uint8_t> want = Swscale(f, AV_PIX_FMT_UYVY422, matrix, ls);
        ASSERT_EQ(ours[i].size(), size_t(w) * h * 2);
        if (exact_uyvy)
          EXPECT_EQ(mvtest::MaxAbsDiff(ours[i].data(), want.data(), want.size()), 0) << "picture " << i;
        else
          EXPECT_GE(mvtest::Psnr(ours[i].data(), want.data(), want.size()), c.rgb_psnr) << "picture " << i;
      } else if (host == kV210) {
        const std::vector<uint8_t> want = FfmpegV210(f, matrix);
        const int pitch = static_cast<int>(PixconvV210Pitch(w));
        ASSERT_EQ(ours[i].size(), size_t(pitch) * h);
        ASSERT_EQ(want.size(), size_t(pitch) * h);
        const auto a = UnpackV210(ours[i].data(), w, h, pitch), b = UnpackV210(want.data(), w, h, pitch);
        // Our 8-bit samples widen by 4; libswscale's by bit replication: at most 3 apart when exact.
        if (exact_uyvy)
          EXPECT_LE(mvtest::MaxAbsDiff16(a.data(), b.data(), a.size()), 3) << "picture " << i;
        else
          EXPECT_GE(mvtest::Psnr16(a.data(), b.data(), a.size(), 1023.0), c.rgb_psnr) << "picture " << i;
      } else {
        const std::vector<uint8_t> want = Swscale(f, AV_PIX_FMT_BGRA, matrix, ls);
        ASSERT_EQ(ours[i].size(), size_t(w) * h * 4);
        if (!ycbcr) {
          // RGB, palette and grey pictures are reordered, never converted: exact, alpha included.
          EXPECT_EQ(mvtest::MaxAbsDiff(ours[i].data(), want.data(), want.size()), 0) << "picture " << i;
        } else {
          EXPECT_GE(mvtest::Psnr(ours[i].data(), want.data(), want.size()), c.rgb_psnr) << "picture " << i;
        }
        if (desc->flags & AV_PIX_FMT_FLAG_ALPHA) {
          // Alpha lands in byte 3 as FFmpeg gives it.
          int diff = 0;
          for (size_t p = 3; p < want.size(); p += 4) diff = std::max(diff, std::abs(int(ours[i][p]) - int(want[p])));
          EXPECT_EQ(diff, 0) << "alpha of picture " << i;
        }
      }
    }
  }
}

const StreamCase kCases[] = {
    {"mpeg4_XVID", Low("XVID"), 176, 144, 4, "xvid.avi", "-c:v mpeg4 -vtag XVID -bf 1 -q:v 4", false, 40},
    {"mpeg4_DX50", Low("DX50"), 176, 144, 3, "dx50.avi", "-c:v mpeg4 -vtag DX50 -q:v 4", false, 40},
    {"msmpeg4v3_DIV3", Low("DIV3"), 176, 144, 3, "div3.avi", "-c:v msmpeg4 -vtag DIV3 -q:v 4", false, 40},
    {"msmpeg4v2_MP42", Low("MP42"), 176, 144, 3, "mp42.avi", "-c:v msmpeg4v2 -q:v 4", false, 40},
    {"wmv1", Low("WMV1"), 176, 144, 3, "wmv1.avi", "-c:v wmv1 -q:v 4", false, 40},
    {"wmv2", Low("WMV2"), 176, 144, 3, "wmv2.avi", "-c:v wmv2 -q:v 4", false, 40},
    {"h263", Low("H263"), 176, 144, 3, "h263.avi", "-c:v h263 -q:v 4", false, 40},
    {"mjpeg_jpeg", Fcc("jpeg"), 176, 144, 2, "jpeg.mov", "-c:v mjpeg -q:v 3", false, 40},
    {"mjpeg_mjpa", Fcc("mjpa"), 176, 144, 2, "mjpa.mov", "-c:v mjpeg -q:v 3", false, 40},
    {"dv_sd", Fcc("dvc "), 720, 480, 1, "sd.dv", "-c:v dvvideo -pix_fmt yuv411p -r 30000/1001", false, 40},
    {"dv_hd", Fcc("dvhp"), 960, 720, 1, "hd.dv", "-c:v dvvideo -pix_fmt yuv422p -r 60000/1001", false, 40},
    {"huffyuv", Low("HFYU"), 176, 144, 2, "hfyu.avi", "-c:v huffyuv -pix_fmt yuv422p", false, 40},
    {"ffvhuff", Low("FFVH"), 176, 144, 2, "ffvh.avi", "-c:v ffvhuff -pix_fmt yuv420p", false, 40},
    {"ffv1_444", Low("FFV1"), 176, 144, 2, "ffv1.avi", "-c:v ffv1 -pix_fmt yuv444p", false, 36},
    {"utvideo_420", Low("ULY0"), 176, 144, 2, "uly0.avi", "-c:v utvideo -pix_fmt yuv420p", false, 40},
    {"utvideo_rgb", Low("ULRG"), 176, 144, 2, "ulrg.avi", "-c:v utvideo -pix_fmt gbrp", false, 36},
    {"png_rgb", Fcc("png "), 176, 144, 2, "png.mov", "-c:v png -pix_fmt rgb24", false, 36},
    {"png_palette", Fcc("png "), 176, 144, 1, "pal.mov",
     "-vf 'split[a][b];[a]palettegen[p];[b][p]paletteuse' -c:v png", false, 36},
    {"qtrle", Fcc("rle "), 176, 144, 2, "qtrle.mov", "-c:v qtrle -pix_fmt rgb24", false, 36},
    {"qtrle_argb", Fcc("rle "), 176, 144, 2, "qtrle32.mov", "-c:v qtrle -pix_fmt argb", true, 36},
    {"png_rgba", Fcc("png "), 176, 144, 1, "rgba.mov", "-c:v png -pix_fmt rgba", true, 36},
    {"cinepak", Fcc("cvid"), 176, 144, 2, "cvid.mov", "-c:v cinepak", false, 36},
    {"svq1", Fcc("SVQ1"), 176, 144, 2, "svq1.mov", "-c:v svq1", false, 34},
    {"vp8", Fcc("vp08"), 176, 144, 3, "vp8.webm", "-c:v libvpx -b:v 1M", false, 40},
    {"vp9", Fcc("vp09"), 176, 144, 3, "vp9.webm", "-c:v libvpx-vp9 -pix_fmt yuv420p -b:v 1M -deadline realtime -cpu-used 8", false, 40},
    {"webp_alpha", Fcc("webp"), 176, 144, 1, "pic.webp", "-c:v libwebp -pix_fmt yuva420p -update 1", true, 40},
    {"webp_lossless", Fcc("webp"), 176, 144, 1, "lossless.webp", "-c:v libwebp -lossless 1 -pix_fmt bgra -update 1",
     true, 36},
    {"tiff", Fcc("tiff"), 176, 144, 1, "pic.tiff", "-c:v tiff -pix_fmt rgb24 -update 1", false, 36},
    {"gif", Fcc("gif "), 176, 144, 2, "anim.gif", "-c:v gif", false, 36},
    {"targa", Fcc("tga "), 176, 144, 1, "pic.tga", "-c:v targa -pix_fmt bgr24 -update 1", false, 36},
    {"rv10", Low("RV10"), 176, 144, 3, "rv10.rm", "-c:v rv10 -q:v 4", false, 40},
    {"rv20", Low("RV20"), 176, 144, 3, "rv20.rm", "-c:v rv20 -q:v 4", false, 40},
};

INSTANTIATE_TEST_SUITE_P(Streams, FfmpegCodecDecode, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StreamCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------------------
// Sequence, damage, sizes and host formats of the decode.

const mvtest::DemuxedStream& XvidStream() {
  static const mvtest::DemuxedStream s =
      mvtest::MakeStream(Dir().path(), "edges_xvid.avi", 176, 144, 4, "-c:v mpeg4 -vtag XVID -bf 1 -q:v 4");
  return s;
}

// A decoder with a host buffer of `room` bytes (default: enough for any host format at 720 x 480).
class Session {
 public:
  Session(uint32_t fourcc, uint32_t host, const mvtest::DemuxedStream& s, int w = 0, int h = 0) {
    CCodec* raw = nullptr;
    EXPECT_EQ(RegisterFfmpegCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &raw, fourcc, 0), 0u);
    codec_.reset(static_cast<CFFMpegCodec*>(raw));
    if (!codec_) return;
    codec_->SetColorSpace(host);
    EXPECT_EQ(codec_->Open(0), 0u);
    QLXVIDEO record = mvtest::RecordFor(s);
    record.width = w ? w : s.width;
    record.height = h ? h : s.height;
    uint32_t size = sizeof record;
    codec_->SetPrivateData(&record, &size);
  }
  CFFMpegCodec* codec() { return codec_.get(); }
  // One conversion through the base wrapper; the picture when one came.
  uint32_t Convert(const std::vector<uint8_t>* packet, uint32_t number, std::vector<uint8_t>* picture,
                   uint8_t* buffer = nullptr, uint32_t room = 0) {
    DFRAME src{}, dst{};
    std::vector<uint8_t> data = packet ? *packet : std::vector<uint8_t>();
    src.buffer = data.empty() ? nullptr : data.data();
    src.buffer_size = src.data_length = static_cast<uint32_t>(data.size());
    src.header.frame_number = number;
    if (!buffer) {
      own_.assign(720 * 480 * 8, 0xEE);
      buffer = own_.data();
      room = static_cast<uint32_t>(own_.size());
    }
    dst.buffer = buffer;
    dst.buffer_size = room;
    const uint32_t r = codec_->ConvertFrame(&src, &dst);
    length_ = dst.data_length;
    if (picture) picture->assign(dst.buffer, dst.buffer + (r == 0 ? dst.data_length : 0));
    return r;
  }
  uint32_t length() const { return length_; }

 private:
  std::unique_ptr<CFFMpegCodec> codec_;
  std::vector<uint8_t> own_;
  uint32_t length_ = 0;
};

// Every packet numbered from `first`, then empty frames until `want` pictures came.
std::vector<std::vector<uint8_t>> RunAll(Session& d, const mvtest::DemuxedStream& s, uint32_t first, size_t want) {
  std::vector<std::vector<uint8_t>> out;
  std::vector<uint8_t> p;
  uint32_t n = first;
  for (const auto& packet : s.packets) {
    EXPECT_EQ(d.Convert(&packet, n++, &p), 0u);
    if (!p.empty()) out.push_back(p);
  }
  for (int i = 0; i < 8 && out.size() < want; ++i) {
    EXPECT_EQ(d.Convert(nullptr, n++, &p), 0u);
    if (!p.empty()) out.push_back(p);
  }
  return out;
}

// A packet whose number does not follow the last one restarts the decoder: held pictures of the earlier
// run are dropped with their saved headers, and the stream decodes as it does from a fresh decoder.
TEST(FfmpegCodecDecodeEdges, FrameOutOfSequenceRestarts) {
  const mvtest::DemuxedStream& s = XvidStream();
  ASSERT_EQ(s.packets.size(), 4u);
  Session fresh(Low("XVID"), k2vuy, s);
  const auto want = RunAll(fresh, s, 0, 4);
  ASSERT_EQ(want.size(), 4u);

  Session d(Low("XVID"), k2vuy, s);
  std::vector<uint8_t> p;
  EXPECT_EQ(d.Convert(&s.packets[0], 0, &p), 0u);
  EXPECT_EQ(d.Convert(&s.packets[1], 1, &p), 0u);
  EXPECT_EQ(d.Convert(&s.packets[2], 2, &p), 0u);
  EXPECT_GE(d.codec()->saved_header_count(), 1u);  // the B-frame decoder holds a picture back
  // The stream again from frame 20.
  std::vector<std::vector<uint8_t>> again;
  uint32_t n = 20;
  for (size_t i = 0; i < s.packets.size(); ++i) {
    EXPECT_EQ(d.Convert(&s.packets[i], n++, &p), 0u);
    if (i == 0) {
      EXPECT_LE(d.codec()->saved_header_count(), 1u) << "saved headers trimmed to this frame's";
    }
    if (!p.empty()) again.push_back(p);
  }
  for (int i = 0; i < 8 && again.size() < 4; ++i) {
    EXPECT_EQ(d.Convert(nullptr, n++, &p), 0u);
    if (!p.empty()) again.push_back(p);
  }
  ASSERT_EQ(again.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(again[i], want[i]) << "picture " << i;
  // After the drain, a new run decodes again (the drained decoder is reset).
  const auto third = RunAll(d, s, n, 4);
  EXPECT_EQ(third, want);
}

// Damaged packets give an error code or no picture, never a read or write outside the buffers (ASan).
TEST(FfmpegCodecDecodeEdges, DamagedPackets) {
  struct Damaged {
    const char* file;
    uint32_t fourcc;
    const char* args;
  };
  const Damaged cases[] = {{"dmg.mov", Fcc("png "), "-c:v png -pix_fmt rgb24"},
                           {"dmg_jpeg.mov", Fcc("jpeg"), "-c:v mjpeg"},
                           {"dmg_hfyu.avi", Low("HFYU"), "-c:v huffyuv -pix_fmt yuv422p"},
                           {"dmg_xvid.avi", Low("XVID"), "-c:v mpeg4"},
                           {"dmg_utv.avi", Low("ULY0"), "-c:v utvideo -pix_fmt yuv420p"},
                           {"dmg_qtrle.mov", Fcc("rle "), "-c:v qtrle"}};
  mvtest::Rng rng(5);
  for (const Damaged& c : cases) {
    SCOPED_TRACE(c.file);
    const mvtest::DemuxedStream s = mvtest::MakeStream(Dir().path(), c.file, 176, 144, 2, c.args);
    ASSERT_FALSE(s.packets.empty());
    for (uint32_t host : {k2vuy, kV210, kRgb}) {
      Session d(c.fourcc, host, s);
      uint32_t n = 0;
      for (int round = 0; round < 6; ++round) {
        std::vector<uint8_t> p = s.packets[0];
        switch (round) {
          case 0: p.resize(p.size() / 2); break;                                     // truncated
          case 1: for (size_t i = p.size() / 4; i < p.size(); i += 7) p[i] ^= 0x5A; break;  // corrupted
          case 2: for (auto& b : p) b = uint8_t(rng.Next()); break;                  // noise
          case 3: p.assign(p.size(), 0); break;
          case 4: p.resize(3); break;
          default: break;                                                            // intact again
        }
        d.Convert(&p, n++, nullptr);
      }
    }
  }
  // A packet no PNG reader accepts: an error, not success with nothing.
  const mvtest::DemuxedStream s = mvtest::MakeStream(Dir().path(), "dmg.mov", 176, 144, 2, "-c:v png -pix_fmt rgb24");
  Session d(Fcc("png "), kRgb, s);
  std::vector<uint8_t> noise(500, 0x42);
  EXPECT_EQ(d.Convert(&noise, 0, nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(d.length(), 0u);
}

// The codec's size against the picture's: a larger codec size writes the picture in its corner and black
// around it (nothing read past the picture); a smaller one crops. The destination always holds the codec's
// size.
TEST(FfmpegCodecDecodeEdges, CodecSizeAndPictureSize) {
  const mvtest::DemuxedStream& s = XvidStream();
  for (uint32_t host : {k2vuy, kV210, kRgb}) {
    SCOPED_TRACE(std::to_string(host));
    const auto normal = CodecDecode(s, Low("XVID"), host, 4);
    const auto large = CodecDecode(s, Low("XVID"), host, 4, 320, 240);
    const auto small = CodecDecode(s, Low("XVID"), host, 4, 96, 64);
    ASSERT_EQ(normal.size(), 4u);
    ASSERT_EQ(large.size(), 4u);
    ASSERT_EQ(small.size(), 4u);
    auto row_bytes = [&](int w) { return host == kV210 ? int(PixconvV210Pitch(w)) : host == k2vuy ? w * 2 : w * 4; };
    EXPECT_EQ(large[0].size(), size_t(row_bytes(320)) * 240);
    EXPECT_EQ(small[0].size(), size_t(row_bytes(96)) * 64);
    const int pic = host == kV210 ? 176 / 6 * 16 : row_bytes(176);  // whole v210 groups of the picture
    const int cut = host == kV210 ? 96 / 6 * 16 : row_bytes(96);
    for (int y = 0; y < 144; ++y)
      ASSERT_EQ(std::memcmp(large[0].data() + size_t(y) * row_bytes(320), normal[0].data() + size_t(y) * row_bytes(176), pic), 0) << y;
    for (int y = 0; y < 64; ++y)
      ASSERT_EQ(std::memcmp(small[0].data() + size_t(y) * row_bytes(96), normal[0].data() + size_t(y) * row_bytes(176), cut), 0) << y;
    // Below the picture: black.
    const uint8_t* below = large[0].data() + size_t(200) * row_bytes(320);
    if (host == kRgb) {
      EXPECT_EQ(below[0] | below[1] | below[2], 0) << "black";
      EXPECT_EQ(below[3], 255);
    }
    if (host == k2vuy) {
      EXPECT_TRUE(below[0] == 0x80 && below[1] == 0x10) << "black";
    }
  }
}

// The destination: a frame-heap frame grows to the picture; a host buffer too small to grow gives -1 and is
// left as it was.
TEST(FfmpegCodecDecodeEdges, DestinationTooSmall) {
  const mvtest::DemuxedStream s = mvtest::MakeStream(Dir().path(), "dst.mov", 176, 144, 1, "-c:v png -pix_fmt rgb24");
  ASSERT_EQ(s.packets.size(), 1u);
  {
    Session d(Fcc("png "), kRgb, s);
    std::vector<uint8_t> small(1000, 0x77);
    EXPECT_EQ(d.Convert(&s.packets[0], 0, nullptr, small.data(), 1000), 0xFFFFFFFFu);
    EXPECT_EQ(d.length(), 0u);
    EXPECT_EQ(small, std::vector<uint8_t>(1000, 0x77));
  }
  {
    Session d(Fcc("png "), kRgb, s);
    DFRAME* frame = nullptr;
    ASSERT_EQ(DFrameMemTrace(0x8000000A, 64, 0, &frame, "test", __LINE__), 0u);
    DFRAME src{};
    std::vector<uint8_t> data = s.packets[0];
    src.buffer = data.data();
    src.buffer_size = src.data_length = static_cast<uint32_t>(data.size());
    EXPECT_EQ(d.codec()->ConvertFrame(&src, frame), 0u);
    EXPECT_EQ(frame->data_length, 176u * 144 * 4);
    EXPECT_GE(frame->buffer_size, 176u * 144 * 4);
    DFrameMemTrace(11, 0, 0, &frame, "test", __LINE__);
  }
}

// A host bit count of 10 does not make FFmpeg's 8-bit decoders work at 10 bits (their transforms would write
// 16-bit samples into 8-bit pictures): the pictures are those of the plain decode.
TEST(FfmpegCodecDecodeEdges, BitCountTenKeepsEightBitPictures) {
  mvtest::DemuxedStream s = XvidStream();
  const auto plain = CodecDecode(s, Low("XVID"), k2vuy, 4);
  s.bits_per_coded_sample = 10;
  const auto ten = CodecDecode(s, Low("XVID"), k2vuy, 4);
  ASSERT_EQ(plain.size(), 4u);
  ASSERT_EQ(ten.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(ten[i], plain[i]) << "picture " << i;
}

// A decoded layout the codec does not convert (12-bit 4:2:0) gives -1 with nothing written.
TEST(FfmpegCodecDecodeEdges, UnconvertedLayoutWritesNothing) {
  const mvtest::DemuxedStream s =
      mvtest::MakeStream(Dir().path(), "p12.avi", 176, 144, 1, "-c:v ffv1 -pix_fmt yuv420p12le");
  ASSERT_EQ(s.packets.size(), 1u);
  for (uint32_t host : {k2vuy, kV210, kRgb}) {
    Session d(Low("FFV1"), host, s);
    std::vector<uint8_t> buffer(176 * 144 * 8, 0x77);
    EXPECT_EQ(d.Convert(&s.packets[0], 0, nullptr, buffer.data(), static_cast<uint32_t>(buffer.size())), 0xFFFFFFFFu);
    EXPECT_EQ(d.length(), 0u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0x77));
  }
}

// The other host codes: 'YUY2' is the '2vuy' picture in its own order; 'BG48' (B, G, R words), 'BG64'
// (B, G, R, A words) and 'RG30' (R in bits 0-9) hold the 32-bit picture at their depth.
TEST(FfmpegCodecDecodeEdges, WideAndYuy2Hosts) {
  const mvtest::DemuxedStream png = mvtest::MakeStream(Dir().path(), "wide.mov", 176, 144, 1, "-c:v png -pix_fmt rgb24");
  for (const mvtest::DemuxedStream* s : {&XvidStream(), &png}) {
    const uint32_t fourcc = s == &png ? Fcc("png ") : Low("XVID");
    const size_t n = s == &png ? 1 : 4;
    const auto rgb = CodecDecode(*s, fourcc, kRgb, n);
    const auto uyvy = CodecDecode(*s, fourcc, k2vuy, n);
    const auto yuy2 = CodecDecode(*s, fourcc, 0x32595559, n);
    const auto bg48 = CodecDecode(*s, fourcc, 0x42473438, n);
    const auto bg64 = CodecDecode(*s, fourcc, 0x42473634, n);
    const auto rg30 = CodecDecode(*s, fourcc, 0x52473330, n);
    ASSERT_EQ(rgb.size(), n);
    ASSERT_EQ(yuy2.size(), n);
    ASSERT_EQ(bg48.size(), n);
    ASSERT_EQ(bg64.size(), n);
    ASSERT_EQ(rg30.size(), n);
    const size_t px = 176 * 144;
    ASSERT_EQ(bg48[0].size(), px * 6);
    ASSERT_EQ(bg64[0].size(), px * 8);
    ASSERT_EQ(rg30[0].size(), px * 4);
    for (size_t i = 0; i < px; i += 2) {
      ASSERT_EQ(yuy2[0][2 * i], uyvy[0][2 * i + 1]);
      ASSERT_EQ(yuy2[0][2 * i + 1], uyvy[0][2 * i]);
      ASSERT_EQ(yuy2[0][2 * i + 3], uyvy[0][2 * i + 2]);
    }
    int worst = 0;
    for (size_t i = 0; i < px; ++i) {
      for (int c = 0; c < 3; ++c) {
        const int v8 = rgb[0][4 * i + c];
        const int w48 = bg48[0][6 * i + 2 * c + 1], w64 = bg64[0][8 * i + 2 * c + 1];
        uint32_t word;
        std::memcpy(&word, &rg30[0][4 * i], 4);
        const int v30 = int((word >> (10 * (2 - c))) & 0x3FF) >> 2;  // B in bits 20-29, R in 0-9
        worst = std::max({worst, std::abs(w48 - v8), std::abs(w64 - v8), std::abs(v30 - v8)});
      }
      ASSERT_EQ(bg64[0][8 * i + 7], 0xFF);
    }
    EXPECT_LE(worst, s == &png ? 0 : 2) << "wide pictures against the 32-bit one";
  }
}

}  // namespace
