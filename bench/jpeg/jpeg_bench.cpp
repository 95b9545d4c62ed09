// The JPEG codec as a host runs it: codecConvert compressing UYVY pictures into 1920x1080 single images
// ("jpeg") and 720x486 two-field frames ("mjpg") and decompressing them back, side by side with
// libjpeg-turbo called directly on the same planes (turbojpeg, 4:2:2, same quality, each field its own
// image) and with FFmpeg's mjpeg encoder and decoder, on the same frames in the same run, one thread.
// Prints frames per second and the ratios.
//
//   jpeg_bench [frames]
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "mirovane/mirovane.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kQuality = 90;  // ours: 9000 of 10000

double Seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Calls pass once untimed to warm caches and lazy setup, then three times timed, and rates the
// fastest: 8 frames in 0.04 s give 200 fps. Since pass runs four times, it has to be repeatable,
// replacing its results and not adding to them.
double Fps(int frames, const std::function<void()>& pass) {
  pass();
  double best = 1e30;
  for (int r = 0; r < 3; ++r) best = std::min(best, Seconds(pass));
  return frames / best;
}

// Ends the process on the spot, so callers need no path for a failed step; a rate over
// half-finished work would mean nothing.
void Die(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

// MakePicture writes each sample to both layouts in the same statement, so the packed input of our
// codec and the planar input of the other encoders hold equal bytes.
struct Picture {
  std::vector<uint8_t> uyvy;
  std::vector<uint8_t> y, cb, cr;  // the same picture as planes
};

Picture MakePicture(int w, int h, int frame) {
  const auto rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(w, h, 31, frame));
  Picture p;
  p.uyvy.resize(size_t(w) * 2 * h);
  p.y.resize(size_t(w) * h);
  p.cb.resize(size_t(w / 2) * h);
  p.cr.resize(size_t(w / 2) * h);
  // Works on pairs of pixels, each giving four packed bytes, so w has to be even; an odd width
  // would run past the end of the row.
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; x += 2) {
      double ys[2], cb = 0, cr = 0;
      for (int k = 0; k < 2; ++k) {
        const uint8_t* s = &rgb[(size_t(r) * w + x + k) * 3];
        // Luma in video range: the three weights add up to 219, so black gives 16 and white gives
        // 16 + 219 = 235.
        ys[k] = 16 + (65.481 * s[0] + 128.553 * s[1] + 24.966 * s[2]) / 255;
        cb += 128 + (-37.797 * s[0] - 74.203 * s[1] + 112.0 * s[2]) / 255 / 2;
        cr += 128 + (112.0 * s[0] - 93.786 * s[1] - 18.214 * s[2]) / 255 / 2;
      }
      uint8_t* d = &p.uyvy[(size_t(r) * w + x) * 2];
      d[0] = p.cb[size_t(r) * (w / 2) + x / 2] = uint8_t(cb + 0.5);
      d[1] = p.y[size_t(r) * w + x] = uint8_t(ys[0] + 0.5);
      d[2] = p.cr[size_t(r) * (w / 2) + x / 2] = uint8_t(cr + 0.5);
      d[3] = p.y[size_t(r) * w + x + 1] = uint8_t(ys[1] + 0.5);
    }
  return p;
}

// Holds one open codec, for compressing or decompressing, from construction to destruction. Both
// directions get the same size, quality and colour space.
struct Ours {
  MvCodec* codec;
  Ours(uint8_t compress, uint32_t fourcc, int w, int h) {
    codec = kqcodecOpen(compress, fourcc, 0, MV_SELECT_ANY);
    if (!codec) Die("cannot open the JPEG codec");
    QLXVIDEO r{};
    uint32_t size = sizeof r;
    // The private record is read, changed and written back, so fields other than the size and the
    // one flag keep the values the codec gave them.
    codecGetPrivateData(codec, &r, &size);
    r.width = w;
    r.height = h;
    r.flags |= 0x01000000u;
    codecSetPrivateData(codec, &r, &size);
    codecSetItem(codec, MV_ITEM_WIDTH, w);
    codecSetItem(codec, MV_ITEM_HEIGHT, h);
    // Our item runs to 10000 where turbojpeg runs to 100, so 90 becomes 9000.
    codecSetItem(codec, MV_ITEM_QUALITY, kQuality * 100);
    codecSetColorSpace(codec, 0x59565955u);
  }
  ~Ours() { kqcodecClose(codec); }
  // Converts one picture and returns the number of bytes produced. The two records are static and
  // shared by all instances, so they are cleared on each call to drop the previous call's values,
  // and calls must not overlap.
  uint32_t Run(const uint8_t* in, uint32_t in_size, uint8_t* out, uint32_t capacity) {
    static DFRAME src, dst;
    std::memset(&src, 0, sizeof src);
    std::memset(&dst, 0, sizeof dst);
    src.buffer = const_cast<uint8_t*>(in);
    src.buffer_size = src.data_length = in_size;
    dst.buffer = out;
    dst.buffer_size = capacity;
    if (codecConvert(codec, &src, &dst) != 0) Die("codecConvert failed");
    return dst.data_length;
  }
};

// Times the three implementations on one set of pictures. fields is 1 for a single image or 2 for
// interlaced frames, and only the turbojpeg part uses it, to split the planes.
void RunCase(const char* label, uint32_t fourcc, int w, int h, int fields, int frames) {
  std::vector<Picture> pictures;
  for (int i = 0; i < frames; ++i) pictures.push_back(MakePicture(w, h, i));
  // Four bytes a pixel, twice the UYVY size, so the buffer takes either a compressed image or a
  // decoded picture.
  const size_t capacity = size_t(w) * h * 4;
  std::vector<uint8_t> out(capacity);

  // Ours, both ways.
  std::vector<std::vector<uint8_t>> coded(frames);
  double ours_enc, ours_dec;
  size_t ours_bytes = 0;
  {
    // Both codecs close at the end of this block, before the other libraries are timed.
    Ours enc(1, fourcc, w, h), dec(0, fourcc, w, h);
    ours_enc = Fps(frames, [&] {
      for (int i = 0; i < frames; ++i) {
        const uint32_t n = enc.Run(pictures[i].uyvy.data(), uint32_t(pictures[i].uyvy.size()), out.data(), uint32_t(capacity));
        // assign replaces the bytes of the previous pass. The copy counts in our time, and the
        // turbojpeg loop makes the same kind of copy. What the last pass leaves here feeds both
        // our decoder and FFmpeg's.
        coded[i].assign(out.begin(), out.begin() + n);
      }
    });
    for (auto& c : coded) ours_bytes += c.size();
    ours_dec = Fps(frames, [&] {
      for (int i = 0; i < frames; ++i) dec.Run(coded[i].data(), uint32_t(coded[i].size()), out.data(), uint32_t(capacity));
    });
  }

  // libjpeg-turbo directly on the planes, one image per field.
  tjhandle tjc = tjInitCompress(), tjd = tjInitDecompress();
  // One slot per field image, indexed i * fields + f: field 1 of frame 3 in a two-field run is
  // slot 7.
  std::vector<std::vector<uint8_t>> tj_coded(size_t(frames) * fields);
  // Room for 4:2:2 planes: luma takes w * h bytes and each chroma plane half of that, so they
  // start at 0, w * h and w * h * 3 / 2.
  std::vector<uint8_t> planes(size_t(w) * h * 2);
  const int lines = h / fields;
  double tj_enc = Fps(frames, [&] {
    for (int i = 0; i < frames; ++i)
      for (int f = 0; f < fields; ++f) {
        const Picture& p = pictures[i];
        // A field is picked out without copying: it starts f rows down and steps over fields rows
        // at a time. At 720 x 486 with two fields, field 1 starts at luma byte 720 and chroma byte
        // 360, with strides of 1440 and 720 over 243 lines.
        const unsigned char* src[3] = {p.y.data() + size_t(w) * f, p.cb.data() + size_t(w / 2) * f,
                                       p.cr.data() + size_t(w / 2) * f};
        const int strides[3] = {w * fields, w / 2 * fields, w / 2 * fields};
        // A null pointer with size 0 lets turbojpeg allocate the output, which tjFree has to
        // release after the copy.
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        if (tjCompressFromYUVPlanes(tjc, src, w, strides, lines, TJSAMP_422, &jpeg, &size, kQuality, 0) != 0)
          Die("turbojpeg compress failed");
        tj_coded[size_t(i) * fields + f].assign(jpeg, jpeg + size);
        tjFree(jpeg);
      }
  });
  double tj_dec = Fps(frames, [&] {
    for (int i = 0; i < frames; ++i)
      for (int f = 0; f < fields; ++f) {
        const auto& c = tj_coded[size_t(i) * fields + f];
        // The same offsets and strides weave the two decoded fields back into one frame. The
        // output stays planar; this route does no packing to UYVY.
        unsigned char* dst[3] = {planes.data() + size_t(w) * f, planes.data() + size_t(w) * h + size_t(w / 2) * f,
                                 planes.data() + size_t(w) * h * 3 / 2 + size_t(w / 2) * f};
        int strides[3] = {w * fields, w / 2 * fields, w / 2 * fields};
        if (tjDecompressToYUVPlanes(tjd, c.data(), c.size(), dst, w, strides, lines, 0) != 0)
          Die("turbojpeg decompress failed");
      }
  });
  tjDestroy(tjc);
  tjDestroy(tjd);

  // FFmpeg's mjpeg encoder (whole frames: it codes no fields) and decoder (our frames, given the height).
  const AVCodec* ec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  AVCodecContext* ectx = avcodec_alloc_context3(ec);
  ectx->width = w;
  ectx->height = h;
  ectx->pix_fmt = AV_PIX_FMT_YUVJ422P;
  ectx->time_base = {1, 25};
  // Makes the encoder use the fixed quality carried by each frame instead of steering towards a
  // bitrate.
  ectx->flags |= AV_CODEC_FLAG_QSCALE;
  ectx->thread_count = 1;
  if (avcodec_open2(ectx, ec, nullptr) < 0) Die("cannot open FFmpeg's mjpeg encoder");
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUVJ422P;
  frame->width = w;
  frame->height = h;
  // The 64 is an alignment, so rows may be longer than the picture is wide; that is why the copy
  // below goes row by row.
  av_frame_get_buffer(frame, 64);
  AVPacket* pkt = av_packet_alloc();
  size_t ff_bytes = 0;
  // Kept outside the pass so that timestamps go on rising over the repeats: 8 frames in four
  // passes run from 0 to 31.
  int64_t pts = 0;
  double ff_enc = Fps(frames, [&] {
    // Cleared at the start of each pass; otherwise the printed size would add up all four.
    ff_bytes = 0;
    for (int i = 0; i < frames; ++i) {
      // The encoder may still hold the last picture's buffers; this gives the frame its own before
      // they are overwritten.
      av_frame_make_writable(frame);
      for (int r = 0; r < h; ++r) {
        std::memcpy(frame->data[0] + r * frame->linesize[0], pictures[i].y.data() + size_t(r) * w, w);
        std::memcpy(frame->data[1] + r * frame->linesize[1], pictures[i].cb.data() + size_t(r) * (w / 2), w / 2);
        std::memcpy(frame->data[2] + r * frame->linesize[2], pictures[i].cr.data() + size_t(r) * (w / 2), w / 2);
      }
      // The quality field is in lambda units, so qscale 2 is multiplied by FF_QP2LAMBDA. It is not
      // derived from kQuality, so the byte counts are printed beside the speeds.
      frame->quality = FF_QP2LAMBDA * 2;
      frame->pts = pts++;
      // One packet is expected for each frame sent: every MJPEG picture stands alone and there is
      // a single thread, so nothing is delayed.
      if (avcodec_send_frame(ectx, frame) < 0 || avcodec_receive_packet(ectx, pkt) < 0) Die("FFmpeg encode failed");
      ff_bytes += pkt->size;
      av_packet_unref(pkt);
    }
  });
  avcodec_free_context(&ectx);
  const AVCodec* dc = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  AVCodecContext* dctx = avcodec_alloc_context3(dc);
  dctx->width = w;
  // The decoder compares this height with the one in the image: an image of 243 lines against 486
  // here is taken as one field of a frame.
  dctx->height = h;
  dctx->thread_count = 1;
  if (avcodec_open2(dctx, dc, nullptr) < 0) Die("cannot open FFmpeg's mjpeg decoder");
  AVFrame* decoded = av_frame_alloc();
  double ff_dec = Fps(frames, [&] {
    for (int i = 0; i < frames; ++i) {
      // The packet only borrows the bytes in coded[i], so it is not unreferenced in this loop, and
      // its pointer is cleared before it is freed below.
      pkt->data = coded[i].data();
      pkt->size = int(coded[i].size());
      if (avcodec_send_packet(dctx, pkt) < 0 || avcodec_receive_frame(dctx, decoded) < 0) Die("FFmpeg decode failed");
      av_frame_unref(decoded);
    }
  });
  pkt->data = nullptr;
  pkt->size = 0;
  av_packet_free(&pkt);
  av_frame_free(&frame);
  av_frame_free(&decoded);
  avcodec_free_context(&dctx);

  std::printf("%s: %zu bytes a frame (FFmpeg qscale 2: %zu)\n", label, ours_bytes / frames, ff_bytes / frames);
  std::printf("  %-10s %10s %14s %12s %14s %12s\n", "", "ours fps", "libjpeg-turbo", "overhead", "FFmpeg mjpeg", "ours/FFmpeg");
  // Overhead is the extra time a frame takes against turbojpeg: 200 fps there and 160 for ours
  // give 25%. The last column is a plain speed ratio, so 160 against 100 prints 1.60x.
  std::printf("  %-10s %10.1f %14.1f %11.1f%% %14.1f %11.2fx\n", "compress", ours_enc, tj_enc, (tj_enc / ours_enc - 1) * 100,
              ff_enc, ours_enc / ff_enc);
  std::printf("  %-10s %10.1f %14.1f %11.1f%% %14.1f %11.2fx\n", "decompress", ours_dec, tj_dec,
              (tj_dec / ours_dec - 1) * 100, ff_dec, ours_dec / ff_dec);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  // The final 0 leaves a logging setting from the environment in force.
  setenv("MIROVANE_LOG", "off", 0);
  std::printf("JPEG quality %d, 4:2:2, one thread, %d frames, best of 3 passes\n\n", kQuality, frames);
  RunCase("1920x1080 single images ('jpeg')", 0x6A706567u, 1920, 1080, 1, frames);
  RunCase("720x486 two-field frames ('mjpg')", 0x67706A6Du, 720, 486, 2, frames);
  return 0;
}
