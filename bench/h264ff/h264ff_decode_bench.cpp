// Ch264ffCodec's decode into host formats beside libavcodec's plain decode and libavcodec + libswscale (or
// FFmpeg's v210 encoder) on the same 1080p packets, same thread settings, same run.
//   build/bench/h264ff/h264ff_decode_bench [frames [rounds]]
// MVBENCH_CASE=text runs only the cases whose name holds the text; MVBENCH_OURS_ONLY=1 only our rows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "codecs/h264/h264codecff/h264ff_codec.h"
#include "tests/support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads the whole file into memory up front, so that disk and demuxer stay out of the timings. A
// file that cannot be opened gives an empty list, on which main skips the case.
std::vector<std::vector<uint8_t>> Packets(const std::string& path) {
  std::vector<std::vector<uint8_t>> out;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return out;
  avformat_find_stream_info(fmt, nullptr);
  AVPacket* pkt = av_packet_alloc();
  // Packets are kept in file order with no check of their stream, which suits the files main
  // generates: they hold a single video stream.
  while (av_read_frame(fmt, pkt) >= 0) {
    // The bytes are copied because the unref below gives up the packet's own data.
    out.emplace_back(pkt->data, pkt->data + pkt->size);
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  return out;
}

// libavcodec alone (nullptr sink), or with a conversion of each picture.
double Peer(AVCodecID id, const std::vector<std::vector<uint8_t>>& packets, int host, int* pictures) {
  // Timed from the decoder's opening, as ours opens its decoder on the first packet.
  const auto start = Clock::now();
  const AVCodec* codec = avcodec_find_decoder(id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  // Zero lets libavcodec choose the number of threads itself.
  ctx->thread_count = id == AV_CODEC_ID_HEVC ? 16 : 0;
  ctx->thread_type = FF_THREAD_SLICE;
  ctx->flags2 |= AV_CODEC_FLAG2_FAST;  // as the codec sets it by default
  avcodec_open2(ctx, codec, nullptr);
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  // Created on the first picture, because its size and format are known only once something has
  // been decoded. The same holds for the v210 encoder and its 4:2:2 frame.
  SwsContext* sws = nullptr;
  const AVCodec* v210 = avcodec_find_encoder(AV_CODEC_ID_V210);
  AVCodecContext* enc = nullptr;
  AVFrame* wide = nullptr;  // the 4:2:2 picture the v210 encoder takes
  // Room for four bytes a pixel, the larger of the two libswscale outputs; UYVY fills half of it.
  std::vector<uint8_t> out(1920 * 1080 * 4);
  *pictures = 0;
  // Takes out all the pictures that are ready, since with reordering a packet may yield none or
  // several. It runs after each send because the decoder refuses new input while its output is
  // waiting.
  auto take = [&]() {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      ++*pictures;
      if (host == 1 || host == 2) {  // UYVY or BGRA through libswscale
        const AVPixelFormat to = host == 1 ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_BGRA;
        if (!sws)
          sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width, frame->height,
                               to, SWS_POINT, nullptr, nullptr, nullptr);
        uint8_t* dst[1] = {out.data()};
        // Rows are packed without padding: 1920 pixels make 3840 bytes of UYVY or 7680 of BGRA.
        int stride[1] = {frame->width * (host == 1 ? 2 : 4)};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
      } else if (host == 3) {  // FFmpeg's v210 encoder; 4:2:0 through libswscale to 4:2:2 first
        // A 4:2:2 picture goes to the encoder as it is, so the cost of libswscale falls on the
        // other formats alone.
        const bool c422 = frame->format == AV_PIX_FMT_YUV422P10LE || frame->format == AV_PIX_FMT_YUV422P;
        AVFrame* in = frame;
        if (!c422) {
          if (!sws) {
            sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                 frame->height, AV_PIX_FMT_YUV422P10LE, SWS_POINT, nullptr, nullptr, nullptr);
            // Allocated once together with the context and reused for the following pictures.
            wide = av_frame_alloc();
            wide->format = AV_PIX_FMT_YUV422P10LE;
            wide->width = frame->width;
            wide->height = frame->height;
            av_frame_get_buffer(wide, 0);
          }
          sws_scale(sws, frame->data, frame->linesize, 0, frame->height, wide->data, wide->linesize);
          wide->pts = frame->pts;
          in = wide;
        }
        if (!enc) {
          enc = avcodec_alloc_context3(v210);
          enc->width = in->width;
          enc->height = in->height;
          enc->pix_fmt = AVPixelFormat(in->format);
          enc->time_base = AVRational{1, 25};
          if (avcodec_open2(enc, v210, nullptr) < 0) std::fprintf(stderr, "v210 encoder refused the picture\n");
        }
        // The encoded result is thrown away at once; just the time spent making it counts.
        AVPacket* o = av_packet_alloc();
        avcodec_send_frame(enc, in);
        avcodec_receive_packet(enc, o);
        av_packet_free(&o);
      }
    }
  };
  for (const auto& p : packets) {
    // The packet borrows the vector's bytes and holds no buffer reference. avcodec_send_packet
    // then makes its own padded copy, and freeing the packet at the end leaves the vector alone.
    pkt->data = const_cast<uint8_t*>(p.data());
    pkt->size = int(p.size());
    avcodec_send_packet(ctx, pkt);
    take();
  }
  // A null packet tells the decoder that the stream has ended, so the last take receives the
  // pictures still held back for reordering.
  avcodec_send_packet(ctx, nullptr);
  take();
  // Read before the cleanup, so that freeing contexts is not counted.
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  if (sws) sws_freeContext(sws);
  av_frame_free(&wide);
  avcodec_free_context(&enc);
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return s;
}

// Returns the seconds from the first packet to the end of draining, and the number of pictures
// through the pointer. Each call builds a new codec, so no state carries over between rounds.
double Ours(uint32_t fourcc, uint32_t host, const std::vector<std::vector<uint8_t>>& packets, int* pictures) {
  uint32_t status = 0;
  auto codec = std::make_unique<Ch264ffCodec>(fourcc, 0, &status);
  // Items 3 and 2 receive 1920 and 1080, which must match the size main has the test streams
  // generated at.
  codec->SetItem(3, 1920);
  codec->SetItem(2, 1080);
  codec->SetColorSpace(host);
  codec->Open(0);
  std::vector<uint8_t> out(1920 * 1080 * 4 + 65536);
  auto src = std::make_unique<DFRAME>();
  auto dst = std::make_unique<DFRAME>();
  *pictures = 0;
  const auto start = Clock::now();
  uint32_t n = 0;
  // One call for one packet; a null pointer sends an empty source, which is how held pictures are
  // drawn out after the last packet.
  auto step = [&](const std::vector<uint8_t>* p) {
    std::memset(src.get(), 0, sizeof(DFRAME));
    src->buffer = p ? const_cast<uint8_t*>(p->data()) : nullptr;
    src->buffer_size = src->data_length = p ? uint32_t(p->size()) : 0;
    src->header.frame_number = n++;
    dst->buffer = out.data();
    dst->buffer_size = uint32_t(out.size());
    // Must be cleared before each call, because a non-zero length afterwards is the sign that a
    // picture came out.
    dst->data_length = 0;
    // A call can succeed without a picture, for example while the decoder is still filling, so
    // both conditions are needed.
    if (codec->ConvertFrame(src.get(), dst.get()) == 0 && dst->data_length) ++*pictures;
  };
  for (const auto& p : packets) step(&p);
  // Drains until there are as many pictures as packets. If 30 packets have given 28 pictures, two
  // empty calls finish the job; the limit of 40 ends the loop if pictures never arrive.
  for (int i = 0; i < 40 && *pictures < int(packets.size()); ++i) step(nullptr);
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  codec->Close();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 30;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const char* only = std::getenv("MVBENCH_CASE");
  // Being set is enough: an empty value or "0" also switches the other rows off.
  const bool ours_only = std::getenv("MVBENCH_OURS_ONLY") != nullptr;
  mvtest::ScratchDir dir;
  struct Case {
    const char* name;
    const char* file;
    // Null means that the case decodes a file an earlier row has written, as the RGB32 row does
    // with a.h264. Such a row must stay behind the one that encodes the file.
    const char* encode;
    // Byte order differs between rows: 0x34363248 reads 'H264' from the low byte up, 0x68657631
    // reads 'hev1' from the high byte down.
    uint32_t fourcc;
    AVCodecID id;
    uint32_t host;
    int peer;  // 1 UYVY, 2 BGRA (libswscale), 3 v210 (FFmpeg's encoder)
  } cases[] = {
      {"H.264 8-bit 4:2:0 -> 2vuy", "a.h264", "-c:v libx264 -preset veryfast -pix_fmt yuv420p", 0x34363248,
       AV_CODEC_ID_H264, 0x32767579, 1},
      {"H.264 8-bit 4:2:0 -> RGB32", "a.h264", nullptr, 0x34363248, AV_CODEC_ID_H264, 0, 2},
      {"H.264 10-bit 4:2:2 -> v210", "b.h264", "-c:v libx264 -preset veryfast -pix_fmt yuv422p10le", 0x34363248,
       AV_CODEC_ID_H264, 0x76323130, 3},
      {"HEVC Main 10 -> v210", "c.hevc", "-c:v libx265 -preset ultrafast -pix_fmt yuv420p10le -x265-params log-level=none",
       0x68657631, AV_CODEC_ID_HEVC, 0x76323130, 3},
  };
  std::printf("%-30s %9s %9s %9s %12s %9s %9s\n", "case (1920x1080)", "plain", "peer", "ours", "ms over plain",
              "vs peer", "overhead");
  for (const Case& c : cases) {
    // A case-sensitive search for part of the name: "v210" selects two rows, "RGB32" one.
    if (only && !std::strstr(c.name, only)) {
      // A later case may decode this case's file.
      if (c.encode) mvtest::RunFfmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25,noise=alls=10:allf=t -frames:v " +
                                      std::to_string(frames) + " " + c.encode + " " + dir.file(c.file));
      continue;
    }
    if (c.encode)
      mvtest::RunFfmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25,noise=alls=10:allf=t -frames:v " +
                        std::to_string(frames) + " " + c.encode + " " + dir.file(c.file));
    const auto packets = Packets(dir.file(c.file));
    if (packets.empty()) continue;
    int n0 = 0, n1 = 0, n2 = 0;
    // Larger than any real run, so the first round always replaces them.
    double plain = 1e9, peer = 1e9, ours = 1e9;
    for (int round = 0; round < rounds; ++round) {  // best of the rounds, passes alternating
      if (!ours_only) {
        // The picture counts are set afresh by each pass, so after the loop they describe the last
        // round, while the times are the best of all rounds.
        plain = std::min(plain, Peer(c.id, packets, 0, &n0));
        peer = std::min(peer, Peer(c.id, packets, c.peer, &n1));
      }
      ours = std::min(ours, Ours(c.fourcc, c.host, packets, &n2));
    }
    if (ours_only) {
      std::printf("%-30s %9s %9s %9.1f\n", c.name, "-", "-", n2 / ours);
      continue;
    }
    const double fps0 = n0 / plain, fps1 = n1 / peer, fps2 = n2 / ours;
    // With 30 pictures in 0.30 s for ours and 0.24 s for the plain decode, a picture takes 10 ms
    // against 8 ms, so 2.00 ms over plain and an overhead of 25.0%. The ratio against the peer is
    // above 1 when ours is faster.
    std::printf("%-30s %8.1f %9.1f %9.1f %12.2f %8.2fx %8.1f%%\n", c.name, fps0, fps1, fps2,
                1000.0 * (ours / n2 - plain / n0), fps2 / fps1, 100.0 * (ours / plain - 1.0));
  }
  return 0;
}
