/*
 * Makes ProRes test frames by running ffmpeg on a generated picture, and measures decoder output
 * against ffmpeg's own decode of the same frame. MakeFixture encodes first, then decodes the
 * resulting bytes into reference planes. A test later turns its 4:2:2 output into 10-bit planes
 * with Unpack422 and passes them with the fixture to Compare422. The planes on both sides use
 * 10-bit units, which is what makes the formats comparable.
 */
#include "tests/prores_decode/prores_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>


#include "tests/support/prores_oracle.h"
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
  // Alpha is tested first because the format with alpha is already 4:4:4; the chroma flag matters
  // only without it.
  return alpha ? "yuva444p10le" : chroma444 ? "yuv444p10le" : "yuv422p10le";
}

}  // namespace

// Writes raw RGB, encodes one frame into a movie, then copies the packet out of it. Most failures
// are also recorded as test failures, but an empty result only returns false.
bool EncodeFrame(const FixtureSpec& spec, std::vector<uint8_t>* frame) {
  if (!mvtest::HaveFfmpeg()) {
    ADD_FAILURE() << "ffmpeg is needed to make ProRes fixtures";
    return false;
  }
  mvtest::ScratchDir dir;
  const bool alpha = spec.alphaBits > 0;
  const bool chroma444 = spec.profile >= 4;
  const std::vector<uint16_t> rgb = mvtest::NaturalPictureRgb16(spec.width, spec.height, spec.seed, 0, alpha);
  mvtest::WriteFile(dir.file("in.rgb"), rgb.data(), rgb.size() * 2);
  std::ostringstream enc;
  enc << "-f rawvideo -pix_fmt " << (alpha ? "rgba64le" : "rgb48le") << " -s " << spec.width << "x" << spec.height
      << " -i " << dir.file("in.rgb") << " -frames:v 1";
  // 1 means top field first and any other nonzero value bottom field first. The field order alone
  // is not enough; the ildct flag asks for interlaced coding.
  if (spec.interlace) enc << " -vf setfield=" << (spec.interlace == 1 ? "tff" : "bff") << " -flags +ildct";
  enc << " -c:v " << spec.encoder << " -profile:v " << spec.profile;
  // These options belong to prores_ks, so they are not passed to other encoders. A bitsPerMb of 0
  // leaves the rate to the encoder.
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
  // Stream copy with the data muxer writes the packet bytes without a container, so the file holds
  // just the coded frame.
  if (mvtest::RunFfmpeg("-i " + dir.file("out.mov") + " -map 0:v -c copy -f data " + dir.file("frame.bin")) != 0) {
    ADD_FAILURE() << "ffmpeg could not extract the frame of " << spec.Describe();
    return false;
  }
  *frame = mvtest::ReadFile(dir.file("frame.bin"));
  return !frame->empty();
}

bool MakeFixture(const FixtureSpec& spec, Fixture* out) {
  *out = Fixture{};
  if (!EncodeFrame(spec, &out->frame)) return false;
  if (!DecodeWithFfmpeg(out->frame, spec.width, spec.height, spec.profile >= 4, spec.alphaBits > 0, out)) {
    ADD_FAILURE() << "FFmpeg's decoder refused " << spec.Describe();
    return false;
  }
  // Set last because DecodeWithFfmpeg fills in only the width and height of the spec.
  out->spec = spec;
  return true;
}

// MakeFixture passes out->frame as the input, so this function must not modify that member.
// Nothing in out changes unless every check below passes.
bool DecodeWithFfmpeg(const std::vector<uint8_t>& frame, int width, int height, bool chroma444, bool alpha,
                      Fixture* out) {
  mvtest::prores::DecodedPicture d = mvtest::prores::DecodeWithFfmpeg(frame.data(), frame.size(), true);
  const int cw = chroma444 ? width : (width + 1) / 2;
  if (!d.decoded || d.depth != 10 || d.width != width || d.height != height || d.chromaWidth != cw) return false;
  // The alpha plane must be present exactly when it was asked for; an unexpected one is refused
  // too.
  if (alpha != !d.plane[3].empty()) return false;
  out->y = std::move(d.plane[0]);
  out->cb = std::move(d.plane[1]);
  out->cr = std::move(d.plane[2]);
  if (alpha) out->alpha = std::move(d.plane[3]);
  out->chromaWidth = cw;
  out->chroma444 = chroma444;
  out->spec.width = width;
  out->spec.height = height;
  return true;
}

Planes422 Unpack422(uint32_t code, const uint8_t* base, int32_t rowBytes, int width, int height) {
  Planes422 p;
  const int cw = (width + 1) / 2;
  p.y.resize(static_cast<size_t>(width) * height);
  p.cb.resize(static_cast<size_t>(cw) * height);
  p.cr.resize(static_cast<size_t>(cw) * height);
  for (int r = 0; r < height; ++r) {
    // The signed multiplication lets rowBytes be negative, with base pointing at the top picture
    // row.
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
      // Two samples past 2 * width are read so that an odd width gets its last Cr: width 5 needs
      // index 10. Rows must be readable that far. Rounding can reach 1024, as 65528 does, which
      // Compare422 clamps.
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

// Pools Y', Cb and Cr into one maximum and one PSNR; alpha is not compared.
Comparison Compare422(const Planes422& ours, const Fixture& ref, bool eightBit) {
  Comparison c;
  double sq = 0;
  size_t n = 0;
  const int width = ref.spec.width, height = ref.spec.height, cw = (width + 1) / 2;
  auto add = [&](int mine, int theirs) {
    if (eightBit) {
      // Rounds to the nearest multiple of four, so 513 becomes 512 and 514 becomes 516.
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
      // Against a 4:4:4 reference, pair k is compared with the chroma of its even pixel, column
      // 2k, with no filtering.
      const size_t refIndex = size_t(r) * ref.chromaWidth + (ref.chroma444 ? 2 * k : k);
      add(ours.cb[size_t(r) * cw + k], ref.cb[refIndex]);
      add(ours.cr[size_t(r) * cw + k], ref.cr[refIndex]);
    }
  }
  const double mse = sq / double(n);
  // Identical planes would divide by zero, so 99 stands for a perfect match. An error of one in
  // every sample gives about 60.2 dB.
  c.psnr = mse == 0 ? 99.0 : 10 * std::log10(1023.0 * 1023.0 / mse);
  return c;
}

}  // namespace mv::prores::test
