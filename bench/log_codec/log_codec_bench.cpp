// Decode speed of the LOG codec against libavcodec's r10k decoder followed by libswscale to bgra, on the
// same 1920 x 1080 frames (made by FFmpeg's r10k encoder from a natural-looking source) in the same run.
// Ours decodes 'R10g' (film curve) and 'r10k' (linear) straight into BGRA; both run on one thread.
//
//   log_codec_bench [--frames N] [--seconds S]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mirovane/mirovane.h"
#include "tests/support/test_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

using Clock = std::chrono::steady_clock;
// MakeFrames passes the size to ffmpeg as the text "1920x1080", so a change here needs that string
// changed too.
constexpr int kWidth = 1920, kHeight = 1080;

// Writes all pictures into one raw file, has ffmpeg encode them in a single run, then cuts the
// headerless result into frames of equal size.
std::vector<std::vector<uint8_t>> MakeFrames(int frames) {
  mvtest::ScratchDir dir;
  std::vector<uint16_t> all;
  for (int f = 0; f < frames; ++f) {
    const std::vector<uint16_t> rgb = mvtest::NaturalPictureRgb16(kWidth, kHeight, 36, f);
    all.insert(all.end(), rgb.begin(), rgb.end());
  }
  mvtest::WriteFile(dir.file("in.rgb"), all.data(), all.size() * 2);
  if (mvtest::RunFfmpeg("-f rawvideo -pix_fmt rgb48le -s 1920x1080 -i " + dir.file("in.rgb") +
                        " -c:v r10k -f rawvideo " + dir.file("out.r10k")) != 0) {
    std::fprintf(stderr, "ffmpeg could not make the frames\n");
    std::exit(1);
  }
  const std::vector<uint8_t> bytes = mvtest::ReadFile(dir.file("out.r10k"));
  // r10k packs a pixel's three 10-bit components into 4 bytes, so a frame is 1920 * 1080 * 4 =
  // 8,294,400 bytes.
  const size_t frame_bytes = size_t(kWidth) * kHeight * 4;
  std::vector<std::vector<uint8_t>> out;
  // A trailing piece shorter than a frame is dropped, so the count can differ from the one asked
  // for; main divides by the real size.
  for (size_t at = 0; at + frame_bytes <= bytes.size(); at += frame_bytes)
    out.emplace_back(bytes.begin() + at, bytes.begin() + at + frame_bytes);
  return out;
}

// One open codec and one output buffer serve every pass, which keeps setup and allocation out of
// the timing. It owns the handle, so pass it by reference: a copy would close it twice.
class Ours {
 public:
  explicit Ours(uint32_t fourcc) : codec_(kqcodecOpen(0, fourcc, 0, MV_SELECT_ANY)), out_(size_t(kWidth) * kHeight * 4) {
    if (!codec_) std::exit(1);
    codecSetItem(codec_, MV_ITEM_WIDTH, kWidth);
    codecSetItem(codec_, MV_ITEM_HEIGHT, kHeight);
  }
  ~Ours() { kqcodecClose(codec_); }
  void Decode(const std::vector<uint8_t>& frame) {
    DFRAME in{}, out{};
    in.record_size = out.record_size = sizeof(DFRAME);
    // DFRAME takes a mutable pointer, but the same frames are replayed in every pass, so decoding
    // must leave them unchanged.
    in.buffer = const_cast<uint8_t*>(frame.data());
    in.buffer_size = in.data_length = uint32_t(frame.size());
    out.buffer = out_.data();
    out.buffer_size = uint32_t(out_.size());
    // Stops the program, since a failed conversion would otherwise count as a fast one.
    if (codecConvert(codec_, &in, &out) != 0) std::exit(1);
  }

 private:
  MvCodec* codec_;
  std::vector<uint8_t> out_;
};

class Peer {
 public:
  Peer() {
    const AVCodec* codec = avcodec_find_decoder_by_name("r10k");
    ctx_ = avcodec_alloc_context3(codec);
    // Raw r10k packets carry no picture size, so it has to be set before the decoder opens.
    ctx_->width = kWidth;
    ctx_->height = kHeight;
    ctx_->thread_count = 1;
    if (avcodec_open2(ctx_, codec, nullptr) < 0) std::exit(1);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    av_image_alloc(bgra_, stride_, kWidth, kHeight, AV_PIX_FMT_BGRA, 64);
  }
  ~Peer() {
    sws_freeContext(sws_);
    // av_image_alloc makes one block for the whole picture, so only the first pointer is freed.
    av_freep(&bgra_[0]);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&ctx_);
  }
  void Decode(const std::vector<uint8_t>& data) {
    // The packet only borrows the vector's bytes: its buf stays null, so av_packet_free does not
    // release them.
    packet_->data = const_cast<uint8_t*>(data.data());
    packet_->size = int(data.size());
    if (avcodec_send_packet(ctx_, packet_) < 0 || avcodec_receive_frame(ctx_, frame_) < 0) std::exit(1);
    // The source format is known only once a frame has been decoded, so the scaler is made here,
    // within the first pass's time.
    if (!sws_)
      sws_ = sws_getContext(kWidth, kHeight, AVPixelFormat(frame_->format), kWidth, kHeight, AV_PIX_FMT_BGRA,
                            SWS_POINT, nullptr, nullptr, nullptr);
    sws_scale(sws_, frame_->data, frame_->linesize, 0, kHeight, bgra_, stride_);
    av_frame_unref(frame_);
  }

 private:
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  uint8_t* bgra_[4] = {};
  int stride_[4] = {};
};

// Seconds of the best of the passes over every frame.
template <typename Decoder>
double Pass(Decoder& d, const std::vector<std::vector<uint8_t>>& frames) {
  const auto start = Clock::now();
  for (const auto& f : frames) d.Decode(f);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 8;
  double seconds = 6;
  // Arguments are read in pairs: in "--frames 4 --seconds" the last flag has no value and is
  // ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--frames")) frames = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
  }
  // The final 0 keeps a value already set in the environment.
  setenv("MIROVANE_LOG", "off", 0);
  const auto sequence = MakeFrames(frames);
  if (sequence.empty()) return 1;
  // The codes hold their first character in the high byte: 0x52 'R', 0x31 '1', 0x30 '0', 0x67 'g'.
  // Both decoders receive the same bytes.
  Ours film(0x52313067), linear(0x7231306B);
  Peer peer;
  double best_film = 1e9, best_linear = 1e9, best_peer = 1e9;
  // Alternating passes; each keeps its best, which the shared machine's other work slows least.
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  // The clock is checked after a whole round, so even "--seconds 0" runs each decoder once, and a
  // run may overshoot its limit by up to a round.
  do {
    best_film = std::min(best_film, Pass(film, sequence));
    best_linear = std::min(best_linear, Pass(linear, sequence));
    best_peer = std::min(best_peer, Pass(peer, sequence));
  } while (Clock::now() < until);
  // Each best is the time for the whole sequence: 8 frames in 0.04 s give 200 fps.
  const double n = double(sequence.size());
  const double fps_film = n / best_film, fps_linear = n / best_linear, fps_peer = n / best_peer;
  std::printf("LOG codec, %d x %d, %zu frames, one thread\n", kWidth, kHeight, sequence.size());
  std::printf("  libavcodec r10k + libswscale bgra  %8.1f fps\n", fps_peer);
  std::printf("  ours 'R10g' (film curve) to BGRA   %8.1f fps   ratio %.2fx\n", fps_film, fps_film / fps_peer);
  std::printf("  ours 'r10k' (linear) to BGRA       %8.1f fps   ratio %.2fx\n", fps_linear, fps_linear / fps_peer);
  return 0;
}
