// The 8-bit x264 codec as a host runs it: 1920x1080 UYVY and v210 through codecConvert at speed mode 1
// ("ultrafast"/"fastdecode") and at "medium", beside `ffmpeg -f rawvideo ... -c:v libx264` with the same
// settings as far as its options reach, on the same frames in the same run. Prints frames per second,
// bytes, luma PSNR and the ratio (ours / FFmpeg's; above 1 is faster), the wrapper's own cost a frame,
// and the XAVC and intra classes the codec sets up ('xavc' 1080p29.97 at 50 Mbit/s, 'xavs', 'aivI'):
// level, slices, keyint, PSNR, the rate against the target and a leaky-bucket check of the VBV.
//
//   x264_codec_bench [frames]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "mirovane/mirovane.h"
#include "platform/os_system.h"
#include "platform/paramsets/h264_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/records.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/split.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr uint32_t kUyvy = 0x59565955u, kV210 = 0x76323130u;
constexpr uint32_t kAvc1 = 0x61766331u, kXavc = 0x78617663u, kXavs = 0x78617673u, kAivI = 0x61697649u;

double Seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Source {
  std::vector<std::vector<uint8_t>> uyvy, v210, y, cb, cr;  // planes: the 4:2:0 reference
};

Source Pictures(int n) {
  Source s;
  const int64_t pitch = PixconvV210Pitch(kW);
  for (int i = 0; i < n; ++i) {
    const auto rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(kW, kH, 5, i));
    std::vector<uint8_t> bgra(size_t(kW) * kH * 4);
    for (size_t p = 0; p < size_t(kW) * kH; ++p)
      bgra[4 * p] = rgb[3 * p + 2], bgra[4 * p + 1] = rgb[3 * p + 1], bgra[4 * p + 2] = rgb[3 * p], bgra[4 * p + 3] = 255;
    std::vector<uint8_t> u(size_t(kW) * kH * 2);
    cycbcr_RGB32_to_uyvy(u.data(), bgra.data(), kW, kH, kW * 2, kW * 4, GetMatrixBySize(kW, kH, 0), 0);
    std::vector<uint8_t> v(size_t(pitch) * kH);
    cycbcr_uyvy_to_012v(v.data(), u.data(), kW, kH, int(pitch), kW * 2);
    std::vector<uint8_t> y(size_t(kW) * kH), cb(size_t(kW) * kH / 4), cr(size_t(kW) * kH / 4);
    const PixconvPlanes planes{{y.data(), cb.data(), cr.data()}, {kW, kW / 2, kW / 2}};
    cycbcr_uyvy_to_planar(planes, PixconvChroma::k420, u.data(), kW, kH, kW * 2);
    s.uyvy.push_back(std::move(u));
    s.v210.push_back(std::move(v));
    s.y.push_back(std::move(y));
    s.cb.push_back(std::move(cb));
    s.cr.push_back(std::move(cr));
  }
  return s;
}

struct Run {
  double seconds = 0;
  size_t bytes = 0;
  std::vector<std::vector<uint8_t>> units;
  std::vector<uint8_t> avcc;
};

// Encodes the frames through the exported interface (and drains).
Run Ours(uint32_t fourcc, uint32_t host, const std::vector<std::vector<uint8_t>>& frames, int count, uint32_t speed,
         uint32_t kbps, uint32_t rate, uint32_t scale) {
  Run r;
  MvCodec* c = kqcodecOpen(1, fourcc, 0, MV_SELECT_ANY);
  if (!c) {
    std::fprintf(stderr, "cannot open the x264 codec\n");
    std::exit(1);
  }
  codecSetItem(c, MV_ITEM_WIDTH, kW);
  codecSetItem(c, MV_ITEM_HEIGHT, kH);
  codecSetItem(c, MV_ITEM_RATE_NUMERATOR, rate);
  codecSetItem(c, MV_ITEM_RATE_DENOMINATOR, scale);
  codecSetItem(c, MV_ITEM_BIT_RATE_KBPS, kbps);
  codecSetItem(c, MV_ITEM_PRESET, speed);
  codecSetColorSpace(c, host);
  static DFRAME src, dst;
  std::vector<uint8_t> out(16 << 20);
  r.seconds = Seconds([&] {
    for (int i = 0; i <= count + 64; ++i) {
      src = DFRAME{};
      dst = DFRAME{};
      src.record_size = dst.record_size = sizeof(DFRAME);
      src.fourcc = host;
      src.width = kW, src.height = kH;
      if (i < count) {
        const auto& f = frames[size_t(i) % frames.size()];
        src.buffer = const_cast<uint8_t*>(f.data());
        src.buffer_size = src.data_length = uint32_t(f.size());
        src.header.frame_number = uint32_t(i);
      }
      dst.buffer = out.data();
      dst.buffer_size = uint32_t(out.size());
      if (codecConvert(c, &src, &dst) != 0) {
        std::fprintf(stderr, "conversion failed\n");
        std::exit(1);
      }
      if (dst.data_length) r.units.emplace_back(out.begin(), out.begin() + dst.data_length);
      else if (i >= count) break;
    }
  });
  for (const auto& u : r.units) r.bytes += u.size();
  QLXVIDEO rec{};
  uint32_t size = sizeof rec;
  if (codecGetPrivateData(c, &rec, &size) == 0) {
    const uint32_t n = uint32_t(rec.config[2]) << 8 | rec.config[3];
    r.avcc.assign(rec.config + 8, rec.config + std::min<uint32_t>(n, sizeof rec.config));
  }
  kqcodecClose(c);
  return r;
}

double Psnr(const mvtest::AvDecodeResult& d, const Source& s) {
  double sum = 0;
  for (size_t i = 0; i < d.frames.size(); ++i) {
    const auto& f = d.frames[i];
    const auto& ref = s.y[i % s.y.size()];
    std::vector<uint8_t> a(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) a[size_t(y) * kW + x] = uint8_t(f.plane[0][size_t(y) * f.planeWidth[0] + x]);
    sum += mvtest::Psnr(a.data(), ref.data(), a.size());
  }
  return d.frames.empty() ? 0 : sum / double(d.frames.size());
}

// Most bits the VBV of `kbps` (a quarter-second buffer, starting full) runs short by over the stream, as a
// share of the buffer (0: the stream stays inside it).
double LeakyBucket(const std::vector<std::vector<uint8_t>>& units, double kbps, double fps) {
  const double size = kbps * 1000 / 4, fill = kbps * 1000 / fps;
  double level = size, worst = 0;
  for (const auto& u : units) {
    level -= double(u.size()) * 8;
    worst = std::max(worst, -level);
    level = std::min(size, level + fill);
  }
  return worst / size;
}

// v210 frames in a NUT file: FFmpeg's raw demuxer cannot cut v210 into frames.
bool WriteV210Nut(const std::string& path, const std::vector<std::vector<uint8_t>>& pictures, int frames) {
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, "nut", path.c_str()) < 0) return false;
  AVStream* st = avformat_new_stream(oc, nullptr);
  st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  st->codecpar->codec_id = AV_CODEC_ID_V210;
  st->codecpar->width = kW;
  st->codecpar->height = kH;
  st->time_base = {1001, 30000};
  st->avg_frame_rate = st->r_frame_rate = {30000, 1001};
  st->codecpar->format = AV_PIX_FMT_YUV422P10LE;
  st->codecpar->bits_per_coded_sample = 20;
  bool ok = avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0;
  AVPacket* pkt = av_packet_alloc();
  for (int i = 0; ok && i < frames; ++i) {
    const auto& p = pictures[size_t(i) % pictures.size()];
    ok = av_new_packet(pkt, int(p.size())) >= 0;
    if (!ok) break;
    std::memcpy(pkt->data, p.data(), p.size());
    pkt->pts = pkt->dts = i;
    pkt->duration = 1;
    pkt->flags |= AV_PKT_FLAG_KEY;
    pkt->stream_index = 0;
    av_packet_rescale_ts(pkt, AVRational{1001, 30000}, st->time_base);
    ok = av_interleaved_write_frame(oc, pkt) >= 0;
  }
  av_packet_free(&pkt);
  if (ok) av_write_trailer(oc);
  avio_closep(&oc->pb);
  avformat_free_context(oc);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(8, std::atoi(argv[1])) : 60;
  const int unique = std::min(frames, 30);
  const uint32_t threads = kqOSGetNumCpu(1);
  setenv("MIROVANE_LOG", "off", 0);
  std::printf("x264 codec, 1920x1080 29.97p, %d frames (%d pictures), 5 Mbit/s, GOP 30, 2 B-frames, %u threads\n",
              frames, unique, threads);
  const Source s = Pictures(unique);
  mvtest::ScratchDir dir;
  for (const bool v210 : {false, true}) {
    const std::string raw = dir.file(v210 ? "in.nut" : "in.uyvy");
    if (v210) {
      if (!WriteV210Nut(raw, s.v210, frames)) std::fprintf(stderr, "cannot write the v210 input\n");
    } else {
      std::FILE* f = std::fopen(raw.c_str(), "wb");
      for (int i = 0; i < frames; ++i) {
        const auto& p = (v210 ? s.v210 : s.uyvy)[size_t(i) % s.uyvy.size()];
        std::fwrite(p.data(), 1, p.size(), f);
      }
      std::fclose(f);
    }
    for (const uint32_t speed : {1u, 2u}) {
      const char* preset = speed == 1 ? "ultrafast" : "medium";
      Run ours = Ours(kAvc1, v210 ? kV210 : kUyvy, v210 ? s.v210 : s.uyvy, frames, speed, 5000, 30000, 1001);
      mvtest::AvDecodeOptions o;
      o.extradata = ours.avcc;
      o.threads = 8;
      const double ours_psnr = Psnr(mvtest::DecodeWithLibavcodec("h264", ours.units, o), s);
      // FFmpeg's libx264 with the settings the codec gives x264; its intra analysis (I8x8 only) and slice
      // rows cannot be set through FFmpeg's options and stay x264's preset values there.
      const std::string params =
          "keyint=30:min-keyint=30:bframes=2:ref=2:b-pyramid=none:open-gop=0:bitrate=4875:vbv-maxrate=5000:"
          "vbv-bufsize=1250:vbv-init=1.0:ratetol=0.05:qpmin=0:qpmax=51:qpstep=15:slice-max-size=5000:"
          "slices-max=32:cqm=jvt:8x8dct=1:cabac=1:aud=1:partitions=i8x8,p8x8,b8x8:force-cfr=1:threads=" +
          std::to_string(threads);
      const std::string in = v210 ? "-f nut" : "-f rawvideo -pixel_format uyvy422 -video_size 1920x1080 -framerate 30000/1001";
      const std::string out = dir.file("ffmpeg.h264");
      const double ff_seconds = Seconds([&] {
        mvtest::RunFfmpeg("-threads 1 " + in + " -i " + raw +
                          " -frames:v " + std::to_string(frames) + " -fps_mode passthrough -pix_fmt yuv420p -c:v libx264 -preset " + preset + " -tune fastdecode -x264-params " +
                          params + " -f h264 " + out);
      });
      const std::vector<uint8_t> ff = mvtest::ReadFile(out);
      mvtest::AvDecodeOptions fo;
      fo.threads = 8;
      // The 4:2:0 reference planes come from the same 8-bit UYVY frames; FFmpeg's v210 path dithers
      // nothing either (both sides see the same 8-bit values shifted to 10 bits).
      const auto ff_decoded = mvtest::DecodeWithLibavcodec("h264", [&] {
        std::vector<std::vector<uint8_t>> aus;
        std::vector<uint8_t> cur;
        for (const auto& u : mvps::ScanAnnexB(ff.data(), ff.size())) {
          if ((ff[u.offset] & 0x1F) == 9 && !cur.empty()) aus.push_back(std::move(cur)), cur.clear();
          cur.insert(cur.end(), {0, 0, 0, 1});
          cur.insert(cur.end(), ff.begin() + u.offset, ff.begin() + u.offset + u.length);
        }
        if (!cur.empty()) aus.push_back(cur);
        return aus;
      }(), fo);
      const double ff_psnr = Psnr(ff_decoded, s);
      if (ff_decoded.frames.size() != size_t(frames))
        std::printf("(FFmpeg's stream holds %zu pictures of %d)\n", ff_decoded.frames.size(), frames);
      const double ours_fps = frames / ours.seconds, ff_fps = frames / ff_seconds;
      std::printf("%-5s %-9s  ours %6.1f fps %8zu bytes %.2f dB | ffmpeg %6.1f fps %8zu bytes %.2f dB | ratio %.3f\n",
                  v210 ? "v210" : "UYVY", preset, ours_fps, ours.bytes, ours_psnr, ff_fps, ff.size(), ff_psnr,
                  ours_fps / ff_fps);
    }
  }
  // The wrapper's own work a frame: the host picture into x264's planes (the rest is x264's).
  {
    std::vector<uint8_t> y(size_t(kW) * 1088), cb(size_t(kW) * 1088 / 4), cr(size_t(kW) * 1088 / 4);
    const PixconvPlanes planes{{y.data(), cb.data(), cr.data()}, {kW, kW / 2, kW / 2}};
    const int n = 50;
    const double t_uyvy = Seconds([&] {
      for (int i = 0; i < n; ++i) cycbcr_uyvy_to_planar(planes, PixconvChroma::k420, s.uyvy[0].data(), kW, kH, kW * 2);
    });
    const double t_v210 = Seconds([&] {
      for (int i = 0; i < n; ++i)
        cycbcr_012v_to_planar(planes, PixconvChroma::k420, s.v210[0].data(), kW, kH, int(PixconvV210Pitch(kW)));
    });
    std::printf("wrapper a frame: UYVY split %.3f ms, v210 to planes %.3f ms\n", t_uyvy * 1000 / n, t_v210 * 1000 / n);
  }
  // The classes the codec sets up.
  struct Class {
    const char* name;
    uint32_t fourcc, kbps;
  } classes[] = {{"xavc", kXavc, 50000}, {"xavs", kXavs, 50000}, {"aivI", kAivI, 100000}};
  for (const Class& c : classes) {
    Run r = Ours(c.fourcc, kUyvy, s.uyvy, frames, 1, c.kbps, 30000, 1001);
    mvtest::AvDecodeOptions o;
    o.extradata = r.avcc;
    o.threads = 8;
    const auto d = mvtest::DecodeWithLibavcodec("h264", r.units, o);
    mvps::H264Sps sps;
    mvps::H264Pps pps;
    mvps::ReadAvccSets(r.avcc.data(), r.avcc.size(), &sps, &pps);
    int slices = 0, keyint = 0, last_key = -1;
    for (size_t i = 0; i < r.units.size(); ++i) {
      std::vector<mvps::NalUnit> units;
      mvps::ScanLengthPrefixed(r.units[i].data(), r.units[i].size(), 4, &units);
      int n = 0;
      bool idr = false;
      for (const auto& u : units) {
        const int t = r.units[i][u.offset] & 0x1F;
        n += t == 1 || t == 5;
        idr |= t == 5;
      }
      if (i == 0) slices = n;
      if (idr) {
        if (last_key >= 0 && !keyint) keyint = int(i) - last_key;
        last_key = int(i);
      }
    }
    // x264's own target is the rate less half the tolerance (0.05 for XAVC, 0.25 for the intra class).
    const double fps = 30000.0 / 1001, rate = double(r.bytes) * 8 * fps / double(r.units.size()) / 1000;
    const double x264_rate = c.kbps * (1 - (c.fourcc == kAivI ? 0.25 : 0.05) / 2);
    std::printf("%s: level %d, profile %d, %d slices, keyint %d, %.2f dB, %.0f kbit/s: %+.1f%% of %u, %+.1f%% of "
                "x264's %.0f; VBV short by %.1f%% of the buffer, %zu pictures decoded\n",
                c.name, sps.levelIdc, sps.profileIdc, slices, keyint ? keyint : 1, Psnr(d, s), rate,
                100 * (rate / c.kbps - 1), c.kbps, 100 * (rate / x264_rate - 1), x264_rate,
                100 * LeakyBucket(r.units, c.kbps, fps), d.frames.size());
  }
  return 0;
}
