#include "tests/mpeg2/mpg_test_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pixconv/pixconv.h"
#include "tests/support/test_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace mpgtest {

std::vector<uint8_t> NaturalBgra(int w, int h, uint32_t seed, int frame) {
  const std::vector<uint8_t> rgb = mvtest::To8Bit(mvtest::NaturalPictureRgb16(w, h, seed, frame));
  std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    bgra[4 * i] = rgb[3 * i + 2];
    bgra[4 * i + 1] = rgb[3 * i + 1];
    bgra[4 * i + 2] = rgb[3 * i];
    bgra[4 * i + 3] = 255;
  }
  return bgra;
}

std::vector<uint8_t> BgraToUyvy(const std::vector<uint8_t>& bgra, int w, int h) {
  std::vector<uint8_t> uyvy(static_cast<size_t>(w) * h * 2);
  cycbcr_RGB32_to_uyvy(uyvy.data(), bgra.data(), w, h, 2 * w, 4 * w, GetMatrixBySize(w, h, 0), 0);
  return uyvy;
}

std::vector<uint8_t> NoiseUyvy(int w, int h, uint32_t seed) {
  mvtest::Rng rng(seed);
  std::vector<uint8_t> uyvy(static_cast<size_t>(w) * h * 2);
  for (uint8_t& b : uyvy) b = static_cast<uint8_t>(16 + rng.Below(220));
  return uyvy;
}

mvtest::Mpeg2Picture PlacedPicture(const std::vector<uint8_t>& uyvy, int w, int h, int codedLines, int offset) {
  mvtest::Mpeg2Picture p;
  p.width = w, p.height = codedLines, p.chromaWidth = (w + 1) / 2, p.chromaHeight = codedLines;
  p.plane[0].assign(static_cast<size_t>(w) * codedLines, 16);
  p.plane[1].assign(static_cast<size_t>(p.chromaWidth) * codedLines, 128);
  p.plane[2].assign(static_cast<size_t>(p.chromaWidth) * codedLines, 128);
  for (int y = 0; y < codedLines; ++y) {
    const int s = y - offset;
    if (s < 0 || s >= h) continue;
    const uint8_t* row = uyvy.data() + static_cast<size_t>(s) * w * 2;
    for (int x = 0; x < w; ++x) p.plane[0][static_cast<size_t>(y) * w + x] = row[2 * x + 1];
    for (int x = 0; x < p.chromaWidth; ++x) {
      p.plane[1][static_cast<size_t>(y) * p.chromaWidth + x] = row[4 * x];
      p.plane[2][static_cast<size_t>(y) * p.chromaWidth + x] = row[4 * x + 2];
    }
  }
  return p;
}

Encoded EncodeFrame(MvCodec* codec, const std::vector<uint8_t>& picture, uint32_t frameNumber, size_t capacity,
                    uint32_t flags2) {
  std::vector<uint8_t> source = picture;
  std::vector<uint8_t> out(capacity, 0xA5);
  DFRAME s{}, d{};
  s.record_size = d.record_size = sizeof(DFRAME);
  s.buffer = source.data();
  s.buffer_size = s.data_length = static_cast<uint32_t>(source.size());
  s.header.frame_number = frameNumber;
  s.flags2 = flags2;
  d.buffer = out.data();
  d.buffer_size = static_cast<uint32_t>(out.size());
  Encoded e;
  e.result = codecConvert(codec, &s, &d);
  e.flags = d.flags;
  if (e.result == 0) e.data.assign(out.begin(), out.begin() + d.data_length);
  return e;
}

std::vector<std::vector<uint8_t>> FfmpegMpeg2(const std::vector<std::vector<uint8_t>>& uyvyFrames, int w, int h,
                                              const std::string& rate, const std::string& args) {
  mvtest::ScratchDir dir;
  std::vector<uint8_t> all;
  for (const auto& f : uyvyFrames) all.insert(all.end(), f.begin(), f.end());
  if (!mvtest::WriteFile(dir.file("in.yuv"), all.data(), all.size())) return {};
  char size[32];
  std::snprintf(size, sizeof size, "%dx%d", w, h);
  if (mvtest::RunFfmpeg("-f rawvideo -pix_fmt uyvy422 -s " + std::string(size) + " -r " + rate + " -i " +
                        dir.file("in.yuv") + " -threads 1 " + args + " -f mpeg2video " + dir.file("out.m2v")) != 0)
    return {};
  const std::vector<uint8_t> stream = mvtest::ReadFile(dir.file("out.m2v"));
  // Split at each sequence header (every IMX and I-frame picture carries one) or, without one, at each
  // picture start code.
  std::vector<size_t> starts;
  auto find = [&](uint8_t code) {
    for (size_t i = 0; i + 3 < stream.size(); ++i) {
      if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == code) starts.push_back(i);
    }
  };
  find(0xB3);
  if (starts.size() < uyvyFrames.size()) {
    starts.clear();
    find(0x00);
  }
  std::vector<std::vector<uint8_t>> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
    units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                       stream.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return units;
}

std::string FfmpegImxArgs(int64_t bitRate, double frameRate, const int16_t* lumaMatrix, const int16_t* chromaMatrix) {
  const std::string b = std::to_string(bitRate);
  const std::string buffer = std::to_string(std::min<int64_t>(2000000, static_cast<int64_t>(std::ceil(static_cast<double>(bitRate) / frameRate))));
  auto matrix = [](const int16_t* m) {
    std::string t;
    for (int i = 0; i < 64; ++i) t += (i ? "," : "") + std::to_string(m[i]);
    return t;
  };
  return "-c:v mpeg2video -pix_fmt yuv422p -g 1 -intra_vlc 1 -non_linear_quant 1 -dc 10 -ps 1 -qmin 1 -qmax 12 "
         "-flags +ildct+low_delay -top 1 -b:v " + b + " -minrate " + b + " -maxrate " + b + " -bufsize " + buffer +
         " -rc_init_occupancy " + buffer + " -rc_buf_aggressivity 0.25 -intra_matrix " + matrix(lumaMatrix) +
         " -chroma_intra_matrix " + matrix(chromaMatrix) + (std::getenv("MVTEST_PEER_ARGS") ? std::string(" ") + std::getenv("MVTEST_PEER_ARGS") : std::string());
}

PlanePsnr MeanPsnr(const mvtest::Mpeg2OracleResult& r) {
  PlanePsnr p;
  double* out[3] = {&p.y, &p.cb, &p.cr};
  for (int c = 0; c < 3; ++c) {
    double sum = 0;
    for (double v : r.psnr[c]) sum += std::isinf(v) ? 99.0 : v;
    *out[c] = r.psnr[c].empty() ? 0 : sum / static_cast<double>(r.psnr[c].size());
  }
  return p;
}

int StrictErrDetect() { return AV_EF_CRCCHECK | AV_EF_BUFFER | AV_EF_EXPLODE; }

long TraceValue(const std::string& trace, const std::string& name, size_t from) {
  const std::string key = " " + name + " ";
  size_t at = trace.find(key, from);
  while (at != std::string::npos) {
    const size_t eq = trace.find('=', at + key.size());
    const size_t nl = trace.find('\n', at);
    if (eq != std::string::npos && (nl == std::string::npos || eq < nl)) return std::strtol(trace.c_str() + eq + 1, nullptr, 10);
    at = trace.find(key, at + 1);
  }
  return -1;
}

int TraceCount(const std::string& trace, const std::string& name) {
  int n = 0;
  const std::string key = " " + name + " ";
  for (size_t at = trace.find(key); at != std::string::npos; at = trace.find(key, at + 1)) ++n;
  return n;
}

}  // namespace mpgtest
