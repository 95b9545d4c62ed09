// The NAL walk and the caption extraction against libavcodec, on the same 1080p access units in the same
// run (x264 with A/53 captions; AVC-Intra 100 from x264 with a caption SEI put in):
//   - our walk (the decode-side access-unit line, into a log sink) and caption extraction beside
//     libavcodec's h264 parser (av_parser_parse2) over the unit;
//   - the same beside libavcodec's single-thread decode of the unit.
//
//   nal_walk_bench [--seconds S]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codecs/h264/h264codecff/captions_extract.h"
#include "codecs/h264/h264codecff/nal_walker.h"
#include "platform/captions/captions.h"
#include "platform/log.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/side_units.h"
#include "tests/nal/caption_encoder.h"
#include "tests/support/test_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Returns nanoseconds for one call: the lowest average over the batches that fit into `seconds`.
// The loop tests the time after a batch, so even a limit of 0 gives one measurement, and the last
// batch may run past the limit.
double Time(const std::function<void()>& fn, double seconds) {
  double best = 1e300;
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  int batch = 1;
  do {
    auto t0 = Clock::now();
    for (int i = 0; i < batch; ++i) fn();
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / batch;
    best = std::min(best, ns);
    // Batches double until one lasts 2 ms, which keeps the cost of reading the clock small beside
    // short calls. A 1 µs call ends up in batches of 2048.
    if (ns * batch < 2e6) batch *= 2;
  } while (Clock::now() < end);
  return best;
}

// Puts a caption SEI in front of the first slice (NAL type 5 or 1), since an SEI has to come
// before the slices of its picture. If no slice is found, `at` keeps its first value and the SEI
// goes at the end.
Bytes WithCaptionSei(const Bytes& au) {
  Bytes t = naltest::TestTriplets(1, 8);
  Bytes sei = mvps::MakeH264SeiNal(4, mvcc::A53SeiPayload(t.data(), t.size()));
  size_t at = au.size();
  for (const mvps::NalUnit& u : mvps::ScanAnnexB(au.data(), au.size()))
    if (mvps::H264NalType(au[u.offset]) == 5 || mvps::H264NalType(au[u.offset]) == 1) {
      // The cut is at the start code, not at the NAL header, so the slice keeps its own start code
      // behind the inserted unit.
      at = u.startCode;
      break;
    }
  Bytes out(au.begin(), au.begin() + at);
  out.insert(out.end(), {0, 0, 0, 1});
  out.insert(out.end(), sei.begin(), sei.end());
  out.insert(out.end(), au.begin() + at, au.end());
  return out;
}

// Makes one AVC-Intra frame with the ffmpeg program and adds the caption that this stream would
// otherwise lack. The process ends with status 1 if ffmpeg fails.
Bytes AvcIntra100() {
  mvtest::ScratchDir dir;
  std::vector<uint16_t> rgb = mvtest::NaturalPictureRgb16(1920, 1080, 7, 0);
  // The vector counts 16-bit samples and the file is sized in bytes, hence the factor 2. In
  // rgb48le a frame takes 1920 x 1080 x 6 = 12,441,600 bytes.
  mvtest::WriteFile(dir.file("in.rgb"), rgb.data(), rgb.size() * 2);
  std::string out = dir.file("s.264");
  if (mvtest::RunFfmpeg("-f rawvideo -pix_fmt rgb48le -s 1920x1080 -r 25 -i " + dir.file("in.rgb") +
                        " -c:v libx264 -pix_fmt yuv422p10le -x264-params avcintra-class=100 -frames:v 1 -f h264 " +
                        out) != 0) {
    std::fprintf(stderr, "ffmpeg could not make the AVC-Intra frame\n");
    std::exit(1);
  }
  return WithCaptionSei(mvtest::ReadFile(out));
}

// Drops each log line, so the walk is timed without the cost of a terminal or a file.
void Sink(void*, uint32_t, const char*) {}

// Owns one parser and its context for all the timed calls of a case, which keeps their setup out
// of the measurement.
struct Parser {
  AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
  ~Parser() {
    av_parser_close(parser);
    avcodec_free_context(&ctx);
  }
  int Run(const Bytes& au) {
    int frames = 0;
    const uint8_t* p = au.data();
    int left = int(au.size());
    uint8_t* out = nullptr;
    int outSize = 0;
    while (left > 0) {
      int used = av_parser_parse2(parser, ctx, &out, &outSize, p, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      // Stops when the parser takes no bytes, as the loop would otherwise go round with the same
      // input.
      if (used <= 0) break;
      p += used;
      left -= used;
      frames += outSize > 0;
    }
    // The parser gives out a frame once it sees the next one begin, so empty input is needed to
    // flush the last. Without it the unit would stay inside and mix with the next call.
    av_parser_parse2(parser, ctx, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    return frames + (outSize > 0);
  }
};

// Times a full decode of one unit with a decoder that is opened once, outside the timing. The
// packet's allocation and copy are inside it.
double DecodeTime(const Bytes& au, double seconds) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  double ns = Time(
      [&] {
        av_new_packet(pkt, int(au.size()));
        std::memcpy(pkt->data, au.data(), au.size());
        avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        // A null packet starts draining, so that a frame held back for reordering comes out in
        // this call.
        avcodec_send_packet(ctx, nullptr);
        while (avcodec_receive_frame(ctx, frame) == 0) av_frame_unref(frame);
        // Leaves the draining state; without the flush the decoder would refuse the packet of the
        // next call.
        avcodec_flush_buffers(ctx);
      },
      seconds);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return ns;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 2;
  // The bound i + 1 < argc makes sure a value follows the option; a trailing --seconds is ignored.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[++i]);
  av_log_set_level(AV_LOG_ERROR);

  std::vector<Bytes> captions;
  for (int i = 0; i < 3; ++i) captions.push_back(naltest::TestTriplets(i, 8));
  std::vector<Bytes> x264 = naltest::EncodeX264WithCaptions(1920, 1080, captions);
  if (x264.empty()) {
    std::fprintf(stderr, "libx264 is missing\n");
    return 1;
  }
  struct Case {
    const char* name;
    Bytes au;
  } cases[] = {{"x264 1080p + captions", x264[0]}, {"AVC-Intra 100 + caption", AvcIntra100()}};

  mvLogSetCapture(&Sink, nullptr);
  std::printf("%-26s %-24s %8s %12s %12s %8s %12s %10s\n", "access unit", "operation", "bytes", "ours (us)",
              "parser (us)", "ratio", "decode (us)", "of decode");
  for (Case& c : cases) {
    // A new state for each case keeps one stream's parameter sets and captions out of the next.
    // Within a case, the walk and the extraction share it over all their calls.
    mvps::StreamParameterSets state;
    state.showNalUnits = 1;
    state.rate = 25;
    state.scale = 1;
    state.lastPictureType = mvh264::kPictureI;
    DFRAME source = {};
    source.buffer = c.au.data();
    source.buffer_size = source.data_length = uint32_t(c.au.size());
    int records = 0;
    auto walk = [&] { mvh264::LogDecodedAccessUnit(&state, &source, mvh264::kLogDecoded); };
    auto extract = [&] {
      mvh264::ExtractCaptions(&state, c.au.data(), uint32_t(c.au.size()));
      // Emptying the queue in each call stops records from piling up in `state` while the timing
      // repeats. The caller owns each record taken and releases it with std::free.
      while (mvh264::CaptionRecord* r = mvh264::TakeCaptionRecord(&state)) {
        ++records;
        std::free(r);
      }
    };
    struct Op {
      const char* name;
      std::function<void()> fn;
    } ops[] = {{"NAL walk (log line)", walk}, {"caption extraction", extract}, {"both", [&] { walk(); extract(); }}};
    Parser parser;
    // The parser and the decode are timed once for a case, and the three operations are all set
    // against these same figures.
    double peer = Time([&] { parser.Run(c.au); }, seconds);
    double decode = DecodeTime(c.au, seconds);
    for (const Op& op : ops) {
      double ours = Time(op.fn, seconds);
      // If ours took 10 µs, the parser 50 µs and the decode 5,000 µs, the row would show 5.0x and
      // 0.200%.
      std::printf("%-26s %-24s %8zu %12.2f %12.2f %7.1fx %12.1f %9.3f%%\n", c.name, op.name, c.au.size(), ours / 1000,
                  peer / 1000, peer / ours, decode / 1000, 100 * ours / decode);
    }
    // Guards the result: an extraction that found nothing would be timed on the wrong work, so the
    // run fails instead. `records` adds up over all calls, so only zero has a meaning here.
    if (records == 0) {
      std::fprintf(stderr, "%s: no caption found\n", c.name);
      return 1;
    }
  }
  mvLogSetCapture(nullptr, nullptr);
  return 0;
}
