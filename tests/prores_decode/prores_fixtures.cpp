#include "tests/prores_decode/prores_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "tests/support/test_support.h"

namespace mv::prores::test {

std::string FixtureSpec::Describe() const {
  std::ostringstream s;
  s << encoder << " profile " << profile << " " << width << "x" << height << " interlace " << interlace
    << " mbs " << mbsPerSlice << " alpha " << alphaBits << " bits/mb " << bitsPerMb << " seed " << seed;
  return s.str();
}

namespace {

std::string ReferencePixFmt(bool chroma444, bool alpha) {
  return alpha ? "yuva444p10le" : chroma444 ? "yuv444p10le" : "yuv422p10le";
}

bool ReadPlanes(const std::string& path, int width, int height, bool chroma444, bool alpha, Fixture* out) {
  const std::vector<uint8_t> raw = mvtest::ReadFile(path);
  const int cw = chroma444 ? width : (width + 1) / 2;
  const size_t luma = static_cast<size_t>(width) * height, chroma = static_cast<size_t>(cw) * height;
  const size_t samples = luma + 2 * chroma + (alpha ? luma : 0);
  if (raw.size() != samples * 2) {
    ADD_FAILURE() << "reference decode has " << raw.size() << " bytes, expected " << samples * 2;
    return false;
  }
  const uint16_t* p = reinterpret_cast<const uint16_t*>(raw.data());
  out->y.assign(p, p + luma);
  out->cb.assign(p + luma, p + luma + chroma);
  out->cr.assign(p + luma + chroma, p + luma + 2 * chroma);
  if (alpha) out->alpha.assign(p + luma + 2 * chroma, p + samples);
  out->chromaWidth = cw;
  out->chroma444 = chroma444;
  return true;
}

}  // namespace

bool MakeFixture(const FixtureSpec& spec, Fixture* out) {
  if (!mvtest::HaveFfmpeg()) {
    ADD_FAILURE() << "ffmpeg is needed to make ProRes fixtures";
    return false;
  }
  mvtest::ScratchDir dir;
  *out = Fixture{};
  out->spec = spec;
  const bool alpha = spec.alphaBits > 0;
  const bool chroma444 = spec.profile >= 4;
  const std::vector<uint16_t> rgb = mvtest::NaturalPictureRgb16(spec.width, spec.height, spec.seed, 0, alpha);
  mvtest::WriteFile(dir.file("in.rgb"), rgb.data(), rgb.size() * 2);
  std::ostringstream enc;
  enc << "-f rawvideo -pix_fmt " << (alpha ? "rgba64le" : "rgb48le") << " -s " << spec.width << "x" << spec.height
      << " -i " << dir.file("in.rgb") << " -frames:v 1";
  if (spec.interlace) enc << " -vf setfield=" << (spec.interlace == 1 ? "tff" : "bff") << " -flags +ildct";
  enc << " -c:v " << spec.encoder << " -profile:v " << spec.profile;
  if (spec.encoder == "prores_ks") {
    enc << " -mbs_per_slice " << spec.mbsPerSlice;
    if (spec.bitsPerMb) enc << " -bits_per_mb " << spec.bitsPerMb;
    if (chroma444) enc << " -alpha_bits " << spec.alphaBits;
  }
  enc << " -pix_fmt " << ReferencePixFmt(chroma444, alpha) << " " << dir.file("out.mov");
  if (mvtest::RunFfmpeg(enc.str()) != 0) {
    ADD_FAILURE() << "ffmpeg could not encode " << spec.Describe();
    return false;
  }
  if (mvtest::RunFfmpeg("-i " + dir.file("out.mov") + " -map 0:v -c copy -f data " + dir.file("frame.bin")) != 0 ||
      mvtest::RunFfmpeg("-i " + dir.file("out.mov") + " -f rawvideo -pix_fmt " + ReferencePixFmt(chroma444, alpha) +
                        " " + dir.file("ref.yuv")) != 0) {
    ADD_FAILURE() << "ffmpeg could not extract or decode " << spec.Describe();
    return false;
  }
  out->frame = mvtest::ReadFile(dir.file("frame.bin"));
  return ReadPlanes(dir.file("ref.yuv"), spec.width, spec.height, chroma444, alpha, out);
}

bool DecodeWithFfmpeg(const std::vector<uint8_t>& frame, int width, int height, bool chroma444, bool alpha,
                      Fixture* out) {
  mvtest::ScratchDir dir;
  // A one-frame QuickTime file around the frame, by stream copy from a raw ProRes elementary stream.
  mvtest::WriteFile(dir.file("frame.bin"), frame.data(), frame.size());
  std::ostringstream dec;
  dec << "-f rawvideo -c:v prores -s " << width << "x" << height << " -i " << dir.file("frame.bin")
      << " -f rawvideo -pix_fmt " << ReferencePixFmt(chroma444, alpha) << " " << dir.file("ref.yuv");
  if (mvtest::RunFfmpeg(dec.str()) != 0) return false;
  return ReadPlanes(dir.file("ref.yuv"), width, height, chroma444, alpha, out);
}

Planes422 Unpack422(uint32_t code, const uint8_t* base, int32_t rowBytes, int width, int height) {
  Planes422 p;
  const int cw = (width + 1) / 2;
  p.y.resize(static_cast<size_t>(width) * height);
  p.cb.resize(static_cast<size_t>(cw) * height);
  p.cr.resize(static_cast<size_t>(cw) * height);
  for (int r = 0; r < height; ++r) {
    const uint8_t* row = base + static_cast<intptr_t>(r) * rowBytes;
    std::vector<int> samples;  // Cb Y' Cr Y' ... for the row, 10-bit
    if (code == fourcc::kV210) {
      for (int g = 0; g < (width + 5) / 6; ++g) {
        for (int k = 0; k < 4; ++k) {
          const uint8_t* w = row + 16 * g + 4 * k;
          const uint32_t word = w[0] | (w[1] << 8) | (w[2] << 16) | (static_cast<uint32_t>(w[3]) << 24);
          for (int f = 0; f < 3; ++f) samples.push_back((word >> (10 * f)) & 1023);
        }
      }
    } else if (code == fourcc::kV216) {
      for (int i = 0; i < 2 * width + 2; ++i) samples.push_back(((row[2 * i] | (row[2 * i + 1] << 8)) + 32) >> 6);
    } else {
      for (int i = 0; i < 2 * width + 2; ++i) samples.push_back(row[i] * 4);
    }
    for (int x = 0; x < width; ++x) p.y[static_cast<size_t>(r) * width + x] = samples[2 * x + 1];
    for (int k = 0; k < cw; ++k) {
      p.cb[static_cast<size_t>(r) * cw + k] = samples[4 * k];
      p.cr[static_cast<size_t>(r) * cw + k] = samples[4 * k + 2];
    }
  }
  return p;
}

Comparison Compare422(const Planes422& ours, const Fixture& ref, bool eightBit) {
  Comparison c;
  double sq = 0;
  size_t n = 0;
  const int width = ref.spec.width, height = ref.spec.height, cw = (width + 1) / 2;
  auto add = [&](int mine, int theirs) {
    if (eightBit) {
      theirs = (theirs + 2) / 4 * 4;  // FFmpeg's 10-bit value at 8-bit precision
    } else {
      mine = std::clamp(mine, 4, 1019);
    }
    const int d = std::abs(mine - theirs);
    c.maxDiff = std::max(c.maxDiff, d);
    sq += double(d) * d;
    ++n;
  };
  for (int r = 0; r < height; ++r) {
    for (int x = 0; x < width; ++x) add(ours.y[size_t(r) * width + x], ref.y[size_t(r) * width + x]);
    for (int k = 0; k < cw; ++k) {
      const size_t refIndex = size_t(r) * ref.chromaWidth + (ref.chroma444 ? 2 * k : k);
      add(ours.cb[size_t(r) * cw + k], ref.cb[refIndex]);
      add(ours.cr[size_t(r) * cw + k], ref.cr[refIndex]);
    }
  }
  const double mse = sq / double(n);
  c.psnr = mse == 0 ? 99.0 : 10 * std::log10(1023.0 * 1023.0 / mse);
  return c;
}

}  // namespace mv::prores::test
