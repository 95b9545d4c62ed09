// The HEVC codec ('hvca', 1920 x 1080 at 29.97) from v210 and UYVY hosts through codecConvert, beside the
// ffmpeg command line's libx265 with the same x265 settings on a file of the same frames, same run: frames
// a second, bytes, luma PSNR, the ratio, and our host conversion's time a frame and share.
//   build/bench/hevc_codec/hevc_codec_bench [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codecs/h264/hevc/hevc_codec.h"
#include "platform/kvazaar/kvazaar_testing.h"
#include "platform/pixconv/pixconv.h"
#include "tests/hevc/hevc_support.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using hevctest::Mem;
using hevctest::Msb;

// Decodes our packets and averages the PSNR of each picture's luma against the source, with 1023
// as the 10-bit peak: two pictures at 40 and 42 dB give 41. The parameter sets come in through
// extradata. If the decoder returns a different number of pictures the result is 0, because the
// pairing by index would no longer hold.
double LumaPsnr(const std::vector<std::vector<uint8_t>>& packets, const std::vector<uint8_t>& extradata,
                const std::vector<std::vector<uint16_t>>& lumas) {
  mvtest::AvDecodeOptions o;
  o.extradata = extradata;
  const mvtest::AvDecodeResult d = mvtest::DecodeWithLibavcodec("hevc", packets, o);
  if (d.frames.size() != lumas.size()) return 0;
  double sum = 0;
  for (size_t i = 0; i < lumas.size(); ++i)
    sum += mvtest::Psnr16(d.frames[i].plane[0].data(), lumas[i].data(), lumas[i].size(), 1023.0);
  return sum / double(lumas.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 30;
  // The final 1 replaces any value from the environment, so the setting is the same on each run.
  setenv("MIROVANE_LOG", "off", 1);
  const int w = 1920, h = 1080;
  // Checked before any frames are built, as the peer half of the comparison cannot run without the
  // command.
  if (!mvtest::HaveFfmpeg()) {
    std::printf("ffmpeg is not installed\n");
    return 1;
  }
  mvtest::ScratchDir dir;
  std::printf("'hvca' %d x %d at 29.97, %d frames; ffmpeg -c:v libx265 with the x265 settings the codec opened\n",
              w, h, frames);
  std::printf("%-6s %-10s %8s %10s %8s   %s\n", "host", "route", "fps", "bytes", "PSNR", "");
  for (const uint32_t host : {Mem("v210"), Mem("UYVY")}) {
    const bool v210 = host == Mem("v210");
    std::vector<std::vector<uint8_t>> sources;
    std::vector<std::vector<uint16_t>> lumas;
    for (int i = 0; i < frames; ++i) {
      std::vector<uint16_t> luma;
      // HostFrame also hands back the picture's luma through the last argument. That copy is the
      // reference for both PSNR figures, ours and ffmpeg's.
      sources.push_back(hevctest::HostFrame(host, w, h, i, 10, &luma));
      lumas.push_back(luma);
    }
    // Ours.
    CCodec* c = nullptr;
    RegisterHevcCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, Msb("hvca"), 0x1000);
    if (!c) return 1;
    c->SetItem(MV_ITEM_WIDTH, w);
    c->SetItem(MV_ITEM_HEIGHT, h);
    // 30000 / 1001 is the 29.97 of the heading; the ffmpeg command below is given the same
    // fraction.
    c->SetItem(MV_ITEM_RATE_NUMERATOR, 30000);
    c->SetItem(MV_ITEM_RATE_DENOMINATOR, 1001);
    c->SetColorSpace(host);
    std::vector<uint8_t> out(size_t(w) * h * 4);
    std::vector<std::vector<uint8_t>> packets;
    size_t bytes = 0;
    // Runs one ConvertFrame call and returns the packet's size. A null source leaves the input
    // record without a buffer, which asks for delayed output.
    auto take = [&](const std::vector<uint8_t>* s) {
      DFRAME src{}, dst{};
      src.record_size = dst.record_size = sizeof(DFRAME);
      if (s) {
        src.buffer = const_cast<uint8_t*>(s->data());
        src.buffer_size = src.data_length = uint32_t(s->size());
      }
      dst.buffer = out.data();
      dst.buffer_size = uint32_t(out.size());
      c->ConvertFrame(&src, &dst);
      if (dst.data_length) {
        // The packet is copied out because the next call writes into the same buffer, and LumaPsnr
        // needs the whole stream later.
        packets.emplace_back(out.begin(), out.begin() + dst.data_length);
        bytes += dst.data_length;
      }
      return dst.data_length;
    };
    const auto t0 = Clock::now();
    for (const auto& s : sources) take(&s);
    // Draining ends at the first call that returns nothing. The limit of 64 calls bounds the loop
    // if the codec keeps returning data.
    for (int i = 0; i < 64 && take(nullptr); ++i) {
    }
    const double ours_s = std::chrono::duration<double>(Clock::now() - t0).count();
    QLXVIDEO r{};
    uint32_t size = sizeof r;
    c->GetPrivateData(&r, &size);
    // The box opens with its own length, most significant byte first, followed by a four-byte
    // type. The decoder wants only the payload, so the copy starts at byte 8: a length of 123
    // gives the 115 bytes from 8 to 122. The minimum keeps the end inside the config array.
    const uint32_t box = uint32_t(r.config[0]) << 24 | uint32_t(r.config[1]) << 16 | uint32_t(r.config[2]) << 8 | r.config[3];
    const std::vector<uint8_t> hvcc(r.config + 8, r.config + std::min<uint32_t>(box, sizeof r.config));
    const KvzX265Settings x = KvzLayerLastOpen();
    delete c;
    const double ours_psnr = LumaPsnr(packets, hvcc, lumas);

    // The ffmpeg command line with the same x265 settings.
    const std::string in = dir.file(v210 ? "in.v210" : "in.uyvy"), hevc = dir.file("out.hevc");
    {
      // The file is the frames end to end with no header, so the command below has to state
      // format, size and rate.
      std::vector<uint8_t> all;
      for (const auto& s : sources) all.insert(all.end(), s.begin(), s.end());
      mvtest::WriteFile(in, all.data(), all.size());
    }
    char params[512];
    // Bitrate, key interval, B-frames, references, level and tier come from the settings read back
    // above. The lookahead is the literal 15.
    std::snprintf(params, sizeof params,
                  "bitrate=%d:keyint=%d:min-keyint=1:bframes=%d:ref=%d:level-idc=%d:high-tier=%d:no-open-gop=1:"
                  "rc-lookahead=%d:log-level=error",
                  x.bitrate_kbps, x.keyint, x.bframes, x.refs, x.level, x.high_tier, 15);
    const std::string input = std::string(v210 ? "-f v210 " : "-f rawvideo -pix_fmt uyvy422 ") + "-s 1920x1080 "
                              "-r 30000/1001 -i " + in;
    // Passthrough keeps ffmpeg from repeating or dropping pictures to suit a frame rate, so output
    // picture i still matches source picture i. The input is converted to 10-bit 4:2:0 before x265
    // sees it.
    const std::string cmd = "-v error -y " + input + " -vsync passthrough -pix_fmt yuv420p10le -c:v libx265 -preset " + x.preset +
                            " -x265-params " + params + " -f hevc " + hevc;
    const auto t1 = Clock::now();
    const int rc = mvtest::RunFfmpeg(cmd);
    const double peer_s = std::chrono::duration<double>(Clock::now() - t1).count();
    const std::vector<uint8_t> stream = mvtest::ReadFile(hevc);
    // FFmpeg's luma of its own stream, through the command line (it splits the stream into pictures).
    double peer_psnr = 0;
    const std::string raw = dir.file("peer.yuv");
    // Decoding for the PSNR is a second command, outside the time taken above. If either command
    // fails, peer_psnr stays 0.
    if (rc == 0 && mvtest::RunFfmpeg("-v error -y -f hevc -i " + hevc + " -vsync passthrough -f rawvideo -pix_fmt yuv420p10le " + raw) == 0) {
      const std::vector<uint8_t> y = mvtest::ReadFile(raw);
      // Y'CbCr out (a grey output would be converted to full range): the luma plane of each picture.
      const size_t picture = size_t(w) * h * 3;
      // Stops at the last whole picture but divides by the number of sources, so missing pictures
      // pull the mean down: 29 of 30 pictures at 42 dB give 40.6.
      for (size_t i = 0; i < lumas.size() && (i + 1) * picture <= y.size(); ++i) {
        peer_psnr += mvtest::Psnr16(reinterpret_cast<const uint16_t*>(y.data() + i * picture), lumas[i].data(),
                                    lumas[i].size(), 1023.0) / double(lumas.size());
      }
    }

    // Our host conversion alone, on the same frames.
    std::vector<uint8_t> work(size_t(PixconvV210Pitch(w)) * h);
    // One buffer for three planes, counted in samples: luma at 0, then chroma at w * h = 2,073,600
    // and at w * h * 5 / 4 = 2,592,000.
    std::vector<uint16_t> planes(size_t(w) * h * 3 / 2);
    const auto t2 = Clock::now();
    for (const auto& s : sources) {
      const uint8_t* v = s.data();
      // UYVY is first widened to v210 in the work buffer, so its figure covers two passes over the
      // picture; a v210 frame is read in place.
      if (!v210) {
        cycbcr_uyvy_to_012v(work.data(), s.data(), w, h, int(PixconvV210Pitch(w)), w * 2);
        v = work.data();
      }
      // Strides are in bytes: w * 2 for luma, and w for chroma, which has w / 2 samples of two
      // bytes.
      cycbcr_012v_to_yuv420p10(planes.data(), planes.data() + size_t(w) * h, planes.data() + size_t(w) * h * 5 / 4, v,
                               w, h, w * 2, w, int(PixconvV210Pitch(w)));
    }
    const double conv_ms = std::chrono::duration<double, std::milli>(Clock::now() - t2).count() / frames;

    const double ours_fps = frames / ours_s, peer_fps = frames / peer_s;
    std::printf("%-6s %-10s %8.2f %10zu %8.2f\n", v210 ? "v210" : "UYVY", "ours", ours_fps, bytes, ours_psnr);
    std::printf("%-6s %-10s %8.2f %10zu %8.2f   (process start and file reading included)\n", "", "ffmpeg", peer_fps,
                stream.size(), peer_psnr);
    // The share sets conversion time against encode time per frame: 1.5 ms with 30 frames in 3 s,
    // or 100 ms each, prints 1.5%.
    std::printf("%-6s ratio %.2fx; host conversion %.2f ms a frame, %.1f%% of our frame time\n", "", ours_fps / peer_fps,
                conv_ms, 100.0 * conv_ms / (1000.0 * ours_s / frames));
  }
  return 0;
}
