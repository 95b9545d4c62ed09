// Decode speed of the ProRes-format decoder against libavcodec's prores decoder, on the same frames in
// the same run: a 1920 x 1080 4:2:2 HQ sequence made by prores_ks from a natural-looking source. Ours
// decodes into "v210" (and "v216", "2vuy"); libavcodec stops at its planar 10-bit output.
//
//   prores_decode_bench [--frames N] [--seconds S] [--threads N] [--profile P] [--format v210|v216|2vuy]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/os_system.h"
#include "prores/engine/prores_decoder.h"
#include "prores/pixel/pixel_format.h"
#include "tests/support/test_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

using namespace mv::prores;
using Clock = std::chrono::steady_clock;

// Has the ffmpeg program encode generated pictures into a movie, then reads the movie back to get
// the bare coded frames that both decoders are fed. The packets are copied to memory, so they
// outlive the scratch directory. A failed encode or open ends the program.
std::vector<std::vector<uint8_t>> MakeSequence(int width, int height, int frames, int profile) {
  mvtest::ScratchDir dir;
  std::vector<uint16_t> all;
  for (int f = 0; f < frames; ++f) {
    const std::vector<uint16_t> rgb = mvtest::NaturalPictureRgb16(width, height, 7, f);
    all.insert(all.end(), rgb.begin(), rgb.end());
  }
  // The size is in bytes, two for each 16-bit sample. A 1920 x 1080 frame takes 12,441,600 bytes,
  // so the default 8 frames hold about 100 MB in memory and again on disk.
  mvtest::WriteFile(dir.file("in.rgb"), all.data(), all.size() * 2);
  // Samples are written as they lie in memory, which matches rgb48le on a little-endian machine.
  // Profiles 4 and up are encoded as 4:4:4, lower ones as 4:2:2: the default 3 gives yuv422p10le.
  const std::string cmd = "-f rawvideo -pix_fmt rgb48le -s " + std::to_string(width) + "x" + std::to_string(height) +
                          " -r 25 -i " + dir.file("in.rgb") + " -c:v prores_ks -profile:v " + std::to_string(profile) +
                          " -pix_fmt " + (profile >= 4 ? "yuv444p10le" : "yuv422p10le") + " " + dir.file("seq.mov");
  if (mvtest::RunFfmpeg(cmd) != 0) {
    std::fprintf(stderr, "ffmpeg could not make the sequence\n");
    std::exit(1);
  }
  std::vector<std::vector<uint8_t>> packets;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, dir.file("seq.mov").c_str(), nullptr, nullptr) < 0) std::exit(1);
  AVPacket* pkt = av_packet_alloc();
  // Stream indices are not checked, because the file was made from one video input and has no
  // other stream. The copy is needed since av_packet_unref releases the data.
  while (av_read_frame(fmt, pkt) >= 0) {
    packets.emplace_back(pkt->data, pkt->data + pkt->size);
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  return packets;
}

// Decodes the sequence once with each decoder in turn, again and again for about `seconds`, and keeps
// each one's best pass: the other work on a shared machine slows single passes, never the best one.
struct Pass {
  double bestSeconds = 1e30;
};
// oursOne and theirsOne each decode the frame at the given index. The clock is checked only
// between rounds, so a round that has begun runs to its end and the total may overrun seconds.
// With seconds at 0 or below no round runs and bestSeconds stays at 1e30.
template <typename A, typename B>
void MeasureAlternating(size_t frames, double seconds, A&& oursOne, B&& theirsOne, Pass* ours, Pass* theirs) {
  for (size_t i = 0; i < frames; ++i) oursOne(i), theirsOne(i);  // warm up
  const auto start = Clock::now();
  while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
    auto t0 = Clock::now();
    for (size_t i = 0; i < frames; ++i) oursOne(i);
    // t1 ends our pass and starts theirs, so the two timed spans meet without a gap.
    auto t1 = Clock::now();
    for (size_t i = 0; i < frames; ++i) theirsOne(i);
    auto t2 = Clock::now();
    ours->bestSeconds = std::min(ours->bestSeconds, std::chrono::duration<double>(t1 - t0).count());
    theirs->bestSeconds = std::min(theirs->bestSeconds, std::chrono::duration<double>(t2 - t1).count());
  }
}

// Decodes every frame into the same destination. It keeps a reference to seq, which must outlive
// the object.
class OursDecoder {
 public:
  OursDecoder(const std::vector<std::vector<uint8_t>>& seq, int width, int height, uint32_t fourcc, int threads)
      : seq_(seq) {
    decoder_ = ProResDecoderCreate(threads, nullptr);
    const int32_t rowBytes = LineBytesForFourcc(width, fourcc, 0);
    // A destination on a 64-byte boundary, as a host's frame buffers are.
    pixels_.resize(static_cast<size_t>(rowBytes) * height + 64);
    // Moves the base up to the next multiple of 64: an address with remainder 16 gains 48. For
    // remainder 0 the inner term is 64, and the outer modulo turns it into 0. The shift is at most
    // 63, which the 64 extra bytes cover.
    dst_.base = pixels_.data() + (64 - reinterpret_cast<uintptr_t>(pixels_.data()) % 64) % 64;
    dst_.rowBytes = rowBytes;
    dst_.fourcc = fourcc;
    dst_.width = static_cast<uint32_t>(width);
    dst_.height = static_cast<uint32_t>(height);
  }
  ~OursDecoder() {
    ProResDecoderDestroy(&decoder_);
    if (!ok_) std::fprintf(stderr, "our decoder failed a frame\n");
  }
  void Decode(size_t i) {
    // The decode call stands before ok_ on purpose. With ok_ first, one failed frame would
    // short-circuit all later calls and the timing would measure nothing. A result of 0 or less
    // counts as a failure, and the destructor reports it once.
    ok_ = ProResDecodeFrame(decoder_, seq_[i].data(), static_cast<int32_t>(seq_[i].size()), &dst_, 0, 1) > 0 && ok_;
  }

 private:
  const std::vector<std::vector<uint8_t>>& seq_;
  ProResDecoderHandle* decoder_;
  std::vector<uint8_t> pixels_;
  PixelBufferDesc dst_;
  bool ok_ = true;
};

// The packets are allocated and filled in the constructor, so the timed part is only sending and
// receiving. They belong to this object and are sent again on every pass, since
// avcodec_send_packet leaves ownership with the caller.
class LibavcodecDecoder {
 public:
  LibavcodecDecoder(const std::vector<std::vector<uint8_t>>& seq, int width, int height, int threads) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PRORES);
    ctx_ = avcodec_alloc_context3(codec);
    ctx_->width = width;
    ctx_->height = height;
    ctx_->codec_tag = MKTAG('a', 'p', 'c', 'h');
    ctx_->thread_count = threads;
    ctx_->thread_type = FF_THREAD_SLICE;  // one frame at a time, as ours
    if (avcodec_open2(ctx_, codec, nullptr) < 0) std::exit(1);
    frame_ = av_frame_alloc();
    for (const auto& data : seq) {
      AVPacket* p = av_packet_alloc();
      // av_new_packet adds the zeroed padding behind the data that libavcodec's bitstream readers
      // need; pointing a packet straight at the vector would lack it.
      av_new_packet(p, static_cast<int>(data.size()));
      std::memcpy(p->data, data.data(), data.size());
      packets_.push_back(p);
    }
  }
  ~LibavcodecDecoder() {
    for (AVPacket* p : packets_) av_packet_free(&p);
    av_frame_free(&frame_);
    avcodec_free_context(&ctx_);
    if (!ok_) std::fprintf(stderr, "libavcodec failed a frame\n");
  }
  void Decode(size_t i) {
    // No unref is needed between frames, because avcodec_receive_frame releases the old contents
    // of frame_ itself. If sending fails, the receive is skipped; ok_ comes last so that decoding
    // goes on after a failure.
    ok_ = avcodec_send_packet(ctx_, packets_[i]) == 0 && avcodec_receive_frame(ctx_, frame_) == 0 && ok_;
  }

 private:
  AVCodecContext* ctx_;
  AVFrame* frame_;
  std::vector<AVPacket*> packets_;
  bool ok_ = true;
};

}  // namespace

int main(int argc, char** argv) {
  int frames = 8, profile = 3, maxThreads = 8;
  double seconds = 2.0;
  std::string format = "v210";
  // Options are read as name and value pairs. A last name without a value is ignored, and an
  // unknown name is skipped together with its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--frames") frames = std::atoi(argv[i + 1]);
    else if (a == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (a == "--threads") maxThreads = std::atoi(argv[i + 1]);
    else if (a == "--profile") profile = std::atoi(argv[i + 1]);
    else if (a == "--format") format = argv[i + 1];
  }
  // A name that matches neither "v216" nor "2vuy" falls back to v210.
  const uint32_t fourcc = format == "v216" ? fourcc::kV216 : format == "2vuy" ? fourcc::k2vuy : fourcc::kV210;
  const int width = 1920, height = 1080;
  av_log_set_level(AV_LOG_ERROR);
  const auto seq = MakeSequence(width, height, frames, profile);
  size_t bytes = 0;
  for (const auto& f : seq) bytes += f.size();
  std::printf("ProRes decode, %dx%d profile %d (prores_ks), %zu frames, %.0f KB a frame; ours into %s, "
              "libavcodec into yuv422p10\n",
              width, height, profile, seq.size(), bytes / 1024.0 / seq.size(), format.c_str());
  const int cpus = static_cast<int>(kqOSGetNumCpu(0));
  double oursSingle = 0, theirsSingle = 0;
  // The targets: on one thread at least 2.0x libavcodec into "v210" (1.8x into "2vuy" and "v216"); on N
  // threads a scaling of at least 0.8 N.
  const double ratioTarget = fourcc == fourcc::kV210 ? 2.0 : 1.8;
  std::printf("(best pass of each, passes alternating; scaling = fps / fps at 1 thread; target: ratio >= %.1f on\n"
              " 1 thread, scaling >= 0.8 x threads)\n",
              ratioTarget);
  std::printf("%8s %12s %14s %8s %14s %18s  %s\n", "threads", "ours fps", "libavcodec fps", "ratio", "ours scaling",
              "libavcodec scaling", "target");
  // Doubles the count up to the smaller of the request and the processors: a limit of 8 on a
  // machine with 6 gives 1, 2 and 4.
  for (int threads = 1; threads <= maxThreads && threads <= cpus; threads *= 2) {
    // Both decoders are made anew on each turn, because the thread count is given at creation.
    // MeasureAlternating warms them up before it times them.
    OursDecoder ours(seq, width, height, fourcc, threads);
    LibavcodecDecoder theirs(seq, width, height, threads);
    Pass oursPass, theirsPass;
    MeasureAlternating(
        seq.size(), seconds, [&](size_t i) { ours.Decode(i); }, [&](size_t i) { theirs.Decode(i); }, &oursPass,
        &theirsPass);
    const double oursFps = seq.size() / oursPass.bestSeconds, theirsFps = seq.size() / theirsPass.bestSeconds;
    // The turn with one thread comes first and sets the base that every scaling figure divides by,
    // so the loop has to start at 1.
    if (threads == 1) oursSingle = oursFps, theirsSingle = theirsFps;
    // One thread is judged against libavcodec, more threads against our own single-thread speed.
    // If libavcodec reaches 60 fps, v210 needs 120; if ours does 130 on one thread, 4 threads need
    // 0.8 * 4 * 130 = 416.
    const bool holds = threads == 1 ? oursFps / theirsFps >= ratioTarget : oursFps / oursSingle >= 0.8 * threads;
    std::printf("%8d %12.1f %14.1f %8.2f %13.2fx %17.2fx  %s\n", threads, oursFps, theirsFps, oursFps / theirsFps,
                oursFps / oursSingle, theirsFps / theirsSingle, holds ? "holds" : "MISSES");
  }
  return 0;
}
