// The 10-bit x264 codec as a host runs it: 1920x1080p25 'v210' and 'UYVY' frames through codecConvert for
// 'ai52' (AVC-Intra class 100) and 'a264' (long GOP), beside libx264 called directly with the parameters
// the codec opened (x264_encoder_parameters) on the same frames as v210, and beside the ffmpeg command
// line with the same x264 settings (preset, tune, class, GOP, B-frames, rate, threads) on a file of the
// same frames (its -benchmark real time), in the same run. Prints frames per second and the ratios (ours
// / theirs; above 1 is faster).
//
//   x264conv10_bench [frames] [threads]
#include <cstdint>
#include <x264.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codecs/h264/x264/x264_codec10.h"
#include "mirovane/mirovane.h"
#include "platform/pixconv/pixconv.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr uint32_t kV210 = 0x76323130u, kUyvy = 0x59565955u;

double Seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Pictures {
  std::vector<std::vector<uint8_t>> v210, uyvy;
};

Pictures MakePictures(int distinct) {
  Pictures p;
  const int pitch = int(PixconvV210Pitch(kW));
  for (int i = 0; i < distinct; ++i) {
    const auto rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(kW, kH, 3, i));
    std::vector<uint8_t> bgra(size_t(kW) * kH * 4);
    for (size_t k = 0; k < size_t(kW) * kH; ++k) {
      bgra[4 * k] = rgb[3 * k + 2], bgra[4 * k + 1] = rgb[3 * k + 1], bgra[4 * k + 2] = rgb[3 * k], bgra[4 * k + 3] = 255;
    }
    std::vector<uint8_t> v(size_t(pitch) * kH), u(size_t(kW) * 2 * kH);
    cycbcr_RGB32_to_uyvy(u.data(), bgra.data(), kW, kH, kW * 2, kW * 4, kMatrixBT709, 0);
    cycbcr_uyvy_to_012v(v.data(), u.data(), kW, kH, pitch, kW * 2);
    p.v210.push_back(std::move(v));
    p.uyvy.push_back(std::move(u));
  }
  return p;
}

struct Run {
  double fps = 0;
  x264_param_t params{};
};

// Ours: every frame through codecConvert, then the drain.
Run Ours(uint32_t code, uint32_t host, const std::vector<std::vector<uint8_t>>& frames, int count, int threads) {
  MvCodec* c = kqcodecOpen(1, code, 0, MV_SELECT_ANY);
  if (!c) {
    std::fprintf(stderr, "cannot open the codec\n");
    std::exit(1);
  }
  QLXVIDEO rec{};
  rec.header_size = 40, rec.width = kW, rec.height = kH, rec.rate_numerator = 25, rec.rate_denominator = 1;
  uint32_t size = sizeof rec;
  codecSetPrivateData(c, &rec, &size);
  codecSetItem(c, MV_ITEM_WIDTH, kW);
  codecSetItem(c, MV_ITEM_HEIGHT, kH);
  codecSetItem(c, MV_ITEM_RATE_NUMERATOR, 25);
  codecSetItem(c, MV_ITEM_RATE_DENOMINATOR, 1);
  codecSetItem(c, MV_ITEM_THREADS, threads);
  codecSetColorSpace(c, host);
  std::vector<uint8_t> out(4 << 20);
  Run run;
  auto convert = [&](const std::vector<uint8_t>* in, uint32_t number) {
    DFRAME src{}, dst{};
    if (in) {
      src.buffer = const_cast<uint8_t*>(in->data());
      src.buffer_size = src.data_length = uint32_t(in->size());
    }
    src.header.frame_number = number;
    dst.buffer = out.data();
    dst.buffer_size = uint32_t(out.size());
    if (codecConvert(c, &src, &dst) != 0) {
      std::fprintf(stderr, "conversion failed\n");
      std::exit(1);
    }
    return dst.data_length;
  };
  // The first frame opens the encoder; the timing starts after it, as for x264 called directly.
  convert(&frames[0], 0);
  const double t = Seconds([&] {
    for (int i = 1; i <= count; ++i) convert(&frames[size_t(i) % frames.size()], uint32_t(i));
    while (convert(nullptr, 0)) {
    }
  });
  run.fps = count / t;
  run.params = reinterpret_cast<Ch264x264Codec10*>(c)->encoder_parameters();
  kqcodecClose(c);
  return run;
}

// libx264 with the codec's opened parameters, on the v210 frames.
double Direct(x264_param_t p, const std::vector<std::vector<uint8_t>>& frames, int count) {
  p.pf_log = [](void*, int, const char*, va_list) {};
  p.p_log_private = nullptr;
  p.i_log_level = X264_LOG_NONE;
  x264_t* x = x264_encoder_open(&p);
  if (!x) {
    std::fprintf(stderr, "x264 refused the codec's parameters\n");
    std::exit(1);
  }
  x264_picture_t pic, out;
  x264_nal_t* nals;
  int n;
  auto one = [&](int i) {
    x264_picture_init(&pic);
    pic.img.i_csp = X264_CSP_V210 | X264_CSP_HIGH_DEPTH;
    pic.img.i_plane = 1;
    pic.img.i_stride[0] = int(PixconvV210Pitch(kW));
    pic.img.plane[0] = const_cast<uint8_t*>(frames[size_t(i) % frames.size()].data());
    pic.i_pts = int64_t(p.i_fps_den) * i;
    if (p.i_keyint_min <= 1) pic.i_type = X264_TYPE_KEYFRAME;
    x264_encoder_encode(x, &nals, &n, &pic, &out);
  };
  one(0);
  const double t = Seconds([&] {
    for (int i = 1; i <= count; ++i) one(i);
    while (x264_encoder_delayed_frames(x) > 0 && x264_encoder_encode(x, &nals, &n, nullptr, &out) >= 0) {
    }
  });
  x264_encoder_close(x);
  return count / t;
}

// The ffmpeg command line with the same x264 settings, on a yuv422p10le file of the frames.
double CommandLine(const x264_param_t& p, const std::string& file, int count, const std::string& preset,
                   const std::string& tune) {
  char opts[512];
  std::snprintf(opts, sizeof opts,
                "keyint=%d:min-keyint=%d:bframes=%d:ref=%d:threads=%d:sliced-threads=%d:rc-lookahead=0:"
                "sync-lookahead=0:no-deblock=1:aud=1:slice-max-size=%d",
                p.i_keyint_max, p.i_keyint_min, p.i_bframe, p.i_frame_reference, p.i_threads, p.b_sliced_threads,
                p.i_slice_max_size);
  std::string rate = p.i_avcintra_class ? " -avcintra-class " + std::to_string(p.i_avcintra_class)
                                        : " -b:v " + std::to_string(p.rc.i_bitrate) + "k -maxrate " +
                                              std::to_string(p.rc.i_vbv_max_bitrate) + "k -bufsize " +
                                              std::to_string(p.rc.i_vbv_buffer_size) + "k";
  const std::string cmd = "ffmpeg -nostdin -hide_banner -benchmark -y -f rawvideo -pix_fmt yuv422p10le -s 1920x1080 -r 25"
                          " -i " + file + " -frames:v " + std::to_string(count) + " -c:v libx264 -preset " + preset +
                          " -tune " + tune + rate + " -x264-params " + opts + " -f null - 2>&1";
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return 0;
  char line[1024];
  double rtime = 0;
  while (std::fgets(line, sizeof line, f)) {
    const char* r = std::strstr(line, "rtime=");
    if (std::strstr(line, "bench:") && r) rtime = std::atof(r + 6);
  }
  pclose(f);
  return rtime > 0 ? count / rtime : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(4, std::atoi(argv[1])) : 50;
  const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
  setenv("MIROVANE_LOG", "off", 1);
  std::printf("10-bit x264 codec, 1920x1080p25, %d frames, %d threads, best of 5 passes; the timing starts after the first frame\n", count, threads);
  const Pictures pics = MakePictures(10);
  mvtest::ScratchDir dir;
  const std::string file = dir.file("frames.yuv");
  {
    // The v210 frames as yuv422p10le, repeated to the count.
    FILE* f = std::fopen(file.c_str(), "wb");
    std::vector<uint16_t> y(size_t(kW) * kH), cb(size_t(kW / 2) * kH), cr(size_t(kW / 2) * kH);
    for (int i = 0; i < count; ++i) {
      cycbcr_012v_to_yuv422p10(y.data(), cb.data(), cr.data(), pics.v210[size_t(i) % pics.v210.size()].data(), kW, kH,
                               kW * 2, kW, int(PixconvV210Pitch(kW)));
      std::fwrite(y.data(), 2, y.size(), f);
      std::fwrite(cb.data(), 2, cb.size(), f);
      std::fwrite(cr.data(), 2, cr.size(), f);
    }
    std::fclose(f);
  }
  struct Case {
    uint32_t code;
    const char* name;
  };
  // v210 frames in buffers of 1088 lines: what x264 reads of a long-GOP picture without the padded copy
  // that a 1080-line buffer needs.
  std::vector<std::vector<uint8_t>> tall = pics.v210;
  for (auto& t : tall) t.resize(size_t(PixconvV210Pitch(kW)) * 1088);
  constexpr uint32_t kTallV210 = 1;
  for (Case k : {Case{0x61693532u, "ai52 (class 100)"}, Case{0x61323634u, "a264 (long GOP)"}}) {
    for (uint32_t which : {kV210, kTallV210, kUyvy}) {
      if (which == kTallV210 && k.code != 0x61323634u) continue;
      const uint32_t host = which == kUyvy ? kUyvy : kV210;
      const auto& frames = which == kUyvy ? pics.uyvy : which == kV210 ? pics.v210 : tall;
      Run best;
      double direct = 0, cli = 0;
      for (int pass = 0; pass < 5; ++pass) {
        const Run r = Ours(k.code, host, frames, count, threads);
        if (r.fps > best.fps) best = r;
        // x264 reads whole macroblock rows: it is given the frames in buffers of 1088 lines.
        direct = std::max(direct, Direct(r.params, tall, count));
        // The codec's preset mode 1 is x264's ultrafast with the fastdecode tune.
        cli = std::max(cli, CommandLine(r.params, file, count, "ultrafast", "fastdecode"));
      }
      std::printf("%s from %s: ours %.2f fps, x264 direct %.2f fps (ratio %.3f), ffmpeg command line %.2f fps "
                  "(ratio %.3f)\n",
                  k.name, which == kUyvy ? "UYVY" : which == kV210 ? "v210" : "v210 in 1088-line buffers", best.fps, direct, best.fps / direct, cli,
                  cli > 0 ? best.fps / cli : 0.0);
    }
  }
  return 0;
}
