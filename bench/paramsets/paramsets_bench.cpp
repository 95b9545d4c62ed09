// The parameter-set library against libavcodec, on the same 1080p access units in the same run (x264
// 8-bit 4:2:0, x265 Main, AVC-Intra 100 from x264, each from a natural-looking picture):
//   - colour read and rewrite (BT.2020 / PQ codes into the SPS) beside the h264_metadata and
//     hevc_metadata filters doing the same rewrite;
//   - lengths to start codes beside h264_mp4toannexb / hevc_mp4toannexb;
//   - the colour read of an AVC-Intra frame beside libavcodec's decode of it.
//
//   paramsets_bench [--seconds S]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/paramsets/colour_sei.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/records.h"
#include "platform/paramsets/stream_sets.h"
#include "tests/support/test_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavutil/opt.h>
}

namespace {

using Clock = std::chrono::steady_clock;

// Holds one access unit in the forms the tests need: start codes for the colour work and the
// decode, lengths for the conversion, and the record as setup data for the libavcodec filter that
// does the same conversion.
struct Unit {
  const char* name;
  bool hevc;
  std::vector<uint8_t> annexB;    // the first access unit (parameter sets, one intra picture)
  std::vector<uint8_t> prefixed;  // the same with 4-byte lengths
  std::vector<uint8_t> record;    // its avcC / hvcC record
};

// Encodes one generated picture with the ffmpeg program and derives the other forms from that
// output, so both sides of each comparison start from the same coded picture. A failed encode ends
// the process with status 1.
Unit Make(const char* name, bool hevc, const std::string& args) {
  mvtest::ScratchDir dir;
  std::vector<uint16_t> rgb = mvtest::NaturalPictureRgb16(1920, 1080, 7, 0);
  mvtest::WriteFile(dir.file("in.rgb"), rgb.data(), rgb.size() * 2);
  std::string out = dir.file(hevc ? "s.265" : "s.264");
  if (mvtest::RunFfmpeg("-f rawvideo -pix_fmt rgb48le -s 1920x1080 -r 25 -i " + dir.file("in.rgb") + " " + args +
                        " -frames:v 1 -f " + (hevc ? "hevc " : "h264 ") + out) != 0) {
    std::fprintf(stderr, "ffmpeg could not make %s\n", name);
    std::exit(1);
  }
  Unit u{name, hevc, mvtest::ReadFile(out), {}, {}};
  u.prefixed = mvps::AnnexBToLengthPrefixed(u.annexB.data(), u.annexB.size());
  mvps::StreamParameterSets state;
  QLXVIDEO record;
  std::memset(&record, 0, sizeof record);
  if (hevc) {
    mvps::ExtractHevcParameterSets(&state, u.annexB.data(), uint32_t(u.annexB.size()), nullptr, nullptr);
    mvps::BuildHevcConfigRecord(state, &record);
  } else {
    // For H.264 the extraction is given the unit from its first SPS (type 7) on, which leaves out
    // anything ahead of it, such as an access unit delimiter. With no SPS found, `at` stays 0 and
    // the whole unit is passed.
    size_t at = 0;
    for (const mvps::NalUnit& n : mvps::ScanAnnexB(u.annexB.data(), u.annexB.size()))
      if (mvps::H264NalType(u.annexB[n.offset]) == 7) {
        at = n.startCode;
        break;
      }
    std::vector<uint8_t> packet(u.annexB.begin() + long(at), u.annexB.end());
    mvps::ExtractH264ParameterSets(&state, packet.data(), uint32_t(packet.size()), nullptr, nullptr);
    mvps::BuildAvcConfigRecord(state, &record, true);
  }
  // The first four bytes are a big-endian size that also counts the eight header bytes. With 00 00
  // 00 2F the size is 47, and bytes 8 to 46, 39 in all, become the record. The filter wants it
  // without that header.
  uint32_t size = (uint32_t(record.config[0]) << 24) | (uint32_t(record.config[1]) << 16) |
                  (uint32_t(record.config[2]) << 8) | record.config[3];
  u.record.assign(record.config + 8, record.config + size);
  return u;
}

// Nanoseconds a call, the best of repeated timed batches within `seconds`.
double Time(const std::function<void()>& fn, double seconds) {
  double best = 1e300;
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  int batch = 1;
  // The body runs before the time is tested, so at least one batch is measured even when `seconds`
  // is 0.
  do {
    auto t0 = Clock::now();
    for (int i = 0; i < batch; ++i) fn();
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / batch;
    // Other work on the machine can only add time, so the lowest average is the steadiest figure
    // to compare.
    best = std::min(best, ns);
    // A batch doubles until it lasts 2 ms: a 300 µs call goes through batches of 1, 2 and 4 and
    // stays at 8, which takes 2.4 ms.
    if (ns * batch < 2e6) batch *= 2;
  } while (Clock::now() < end);
  return best;
}

// Runs one libavcodec bitstream filter over whole units, keeping the context and both packets
// between calls so that only the filtering is timed. It owns them through raw pointers, so an
// object must not be copied: both copies would free the same memory.
struct Filter {
  AVBSFContext* ctx = nullptr;
  AVPacket* in = av_packet_alloc();
  AVPacket* out = av_packet_alloc();
  Filter(const char* name, bool hevc, const std::vector<uint8_t>& extradata,
         const std::vector<std::pair<const char*, const char*>>& options) {
    const AVBitStreamFilter* f = av_bsf_get_by_name(name);
    // The name is looked up first and the context allocated only if it exists; either failure ends
    // the process.
    if (!f || av_bsf_alloc(f, &ctx) < 0) std::exit(1);
    ctx->par_in->codec_type = AVMEDIA_TYPE_VIDEO;
    ctx->par_in->codec_id = hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    ctx->par_in->width = 1920;
    ctx->par_in->height = 1080;
    if (!extradata.empty()) {
      // The context frees this memory itself, so it has to come from libavutil's allocator. The
      // zeroed padding after the data is required because libavcodec's readers may read past the
      // end.
      ctx->par_in->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      std::memcpy(ctx->par_in->extradata, extradata.data(), extradata.size());
      ctx->par_in->extradata_size = int(extradata.size());
    }
    // Input parameters and options must be in place before av_bsf_init, which reads them to set
    // the filter up.
    for (const auto& o : options) av_opt_set(ctx->priv_data, o.first, o.second, 0);
    if (av_bsf_init(ctx) < 0) std::exit(1);
  }
  ~Filter() {
    av_packet_free(&in);
    av_packet_free(&out);
    av_bsf_free(&ctx);
  }
  // Sends one unit through the filter and returns the number of bytes that came out.
  size_t Run(const std::vector<uint8_t>& data) {
    // A new buffer is needed in each call because av_bsf_send_packet takes over the packet's data
    // and leaves `in` blank.
    av_new_packet(in, int(data.size()));
    std::memcpy(in->data, data.data(), data.size());
    in->flags = AV_PKT_FLAG_KEY;
    if (av_bsf_send_packet(ctx, in) < 0) std::exit(1);
    size_t n = 0;
    // Reads until the filter asks for more input, since it must be emptied before it accepts the
    // next packet. No end of stream is sent, so the same filter can serve the next call.
    while (av_bsf_receive_packet(ctx, out) == 0) {
      n += size_t(out->size);
      av_packet_unref(out);
    }
    return n;
  }
};

// Opens the H.264 decoder whatever u.hevc says, so it is for H.264 units only. Opening happens
// once, outside the timed part.
double DecodeTime(const Unit& u, double seconds) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  double ns = Time(
      [&] {
        av_new_packet(pkt, int(u.annexB.size()));
        std::memcpy(pkt->data, u.annexB.data(), u.annexB.size());
        avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        // A null packet makes the decoder give out the picture now, not hold it back while it
        // waits for more input.
        avcodec_send_packet(ctx, nullptr);
        while (avcodec_receive_frame(ctx, frame) == 0) av_frame_unref(frame);
        // Draining ends the stream for the decoder, and the flush makes it ready for the same unit
        // again.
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
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[++i]);
  av_log_set_level(AV_LOG_ERROR);
  // The order matters: the last comparison takes the AVC-Intra unit by its index, 2.
  std::vector<Unit> units = {
      Make("x264 1080p", false, "-c:v libx264 -preset fast -pix_fmt yuv420p"),
      Make("x265 1080p", true, "-c:v libx265 -preset fast -pix_fmt yuv420p -x265-params log-level=error"),
      Make("AVC-Intra 100 1080p", false, "-c:v libx264 -pix_fmt yuv422p10le -x264-params avcintra-class=100"),
  };
  DFRAME_COLOUR colour;
  std::memset(&colour, 0, sizeof colour);
  colour.flags = 0x1C;
  // These three codes must match the strings given to the metadata filter below, or the two sides
  // would write different colours.
  colour.primaries = 9;
  colour.transfer = 16;
  colour.matrix = 9;
  std::printf("%-22s %-26s %12s %12s %8s\n", "access unit", "operation", "ours (us)", "peer (us)", "ratio");
  for (const Unit& u : units) {
    // The 4096 spare bytes leave room for the unit to grow when the new codes make its SPS longer;
    // the write call is given both the present length and the full size.
    std::vector<uint8_t> buffer(u.annexB.size() + 4096);
    // Colour read and rewrite: the access unit is copied in, its colour read, the codes rewritten.
    double ours = Time(
        [&] {
          // The rewrite works in the buffer, so each call starts from a fresh copy; otherwise
          // later calls would find the new codes already there. The filter's Run also copies its
          // input, so both sides pay for that.
          std::memcpy(buffer.data(), u.annexB.data(), u.annexB.size());
          DFRAME_COLOUR found;
          std::memset(&found, 0, sizeof found);
          mvps::ReadAccessUnitColour(buffer.data(), u.annexB.size(), u.hevc, &found);
          // Status 2 marks a failure of our own library during timing, while a failed ffmpeg run
          // or filter setup gives 1.
          if (!mvps::WriteAccessUnitColour(buffer.data(), u.annexB.size(), buffer.size(), u.hevc, colour)) std::exit(2);
        },
        seconds);
    Filter metadata(u.hevc ? "hevc_metadata" : "h264_metadata", u.hevc, {},
                    {{"colour_primaries", "9"}, {"transfer_characteristics", "16"}, {"matrix_coefficients", "9"}});
    double peer = Time([&] { metadata.Run(u.annexB); }, seconds);
    std::printf("%-22s %-26s %12.2f %12.2f %7.1fx\n", u.name, "colour read + rewrite", ours / 1000, peer / 1000,
                peer / ours);
    // Lengths to start codes.
    std::vector<uint8_t> work(u.prefixed.size());
    // The conversion is in place and a 4-byte length becomes a 4-byte start code (00 00 00 05
    // turns into 00 00 00 01), so the buffer needs no spare room. It is filled again each time
    // because the lengths are gone after one call.
    ours = Time(
        [&] {
          std::memcpy(work.data(), u.prefixed.data(), u.prefixed.size());
          if (!mvps::LengthsToStartCodes(work.data(), uint32_t(work.size()))) std::exit(2);
        },
        seconds);
    // This filter gets the record as extradata, which tells it the size of the length fields and
    // holds the parameter sets; the metadata filter above had none, as its input carries them in
    // the stream.
    Filter toAnnexB(u.hevc ? "hevc_mp4toannexb" : "h264_mp4toannexb", u.hevc, u.record, {});
    peer = Time([&] { toAnnexB.Run(u.prefixed); }, seconds);
    std::printf("%-22s %-26s %12.2f %12.2f %7.1fx\n", u.name, "lengths to start codes", ours / 1000, peer / 1000,
                peer / ours);
  }
  // The colour read of an AVC-Intra frame against decoding it.
  const Unit& avci = units[2];
  // Reading leaves the const unit unchanged, so no copy is made here and the figure is for the
  // read alone.
  double read = Time(
      [&] {
        DFRAME_COLOUR found;
        std::memset(&found, 0, sizeof found);
        mvps::ReadAccessUnitColour(avci.annexB.data(), avci.annexB.size(), false, &found);
      },
      seconds);
  double decode = DecodeTime(avci, seconds);
  // The last column is a share, not a speed ratio: a read of 1 µs beside a decode of 10,000 µs
  // would print 0.010%.
  std::printf("%-22s %-26s %12.2f %12.2f %7.3f%% of the decode\n", avci.name, "colour read / decode", read / 1000,
              decode / 1000, 100.0 * read / decode);
  return 0;
}
