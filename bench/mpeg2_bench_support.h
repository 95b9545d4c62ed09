// What the MPEG-2 benchmarks share: the timing, our encoder opened through the exported interface, and
// the 4:2:2 planar frames libavcodec's mpeg2video is given.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mirovane/mirovane.h"
#include "tests/support/test_support.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace mpgbench {

inline double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Camera grain on a UYVY frame, so that the pictures fill a broadcast rate as real footage does: each
// byte moved by up to `grain` either way, within the video range.
inline void AddGrain(std::vector<uint8_t>* frame, uint64_t seed, int grain) {
  mvtest::Rng rng(seed);
  for (uint8_t& b : *frame)
    b = static_cast<uint8_t>(std::clamp(int{b} + static_cast<int>(rng.Below(2 * grain + 1)) - grain, 16, 235));
}

// Our MPEG-2 encoder of a FOURCC through the exported interface, for UYVY ('yuv2') frames of w x h at
// num / den frames a second; null when it does not open.
inline MvCodec* OpenEncoder(uint32_t fourcc, int w, int h, uint32_t num, uint32_t den) {
  MvCodec* codec = kqcodecOpen(1, fourcc, 0, MV_SELECT_ANY);
  if (!codec) return nullptr;
  codecSetColorSpace(codec, 0x32767579u);
  codecSetItem(codec, MV_ITEM_HEIGHT, h);
  codecSetItem(codec, MV_ITEM_WIDTH, w);
  codecSetItem(codec, MV_ITEM_RATE_NUMERATOR, num);
  codecSetItem(codec, MV_ITEM_RATE_DENOMINATOR, den);
  return codec;
}

// A YUV 4:2:2 planar frame of w x h holding the planes (rows of w luma and `chroma_width` chroma
// samples, packed); the caller sets its scan and time.
inline AVFrame* Planar422Frame(int w, int h, const uint8_t* const planes[3], int chroma_width) {
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_YUV422P;
  f->width = w;
  f->height = h;
  av_frame_get_buffer(f, 0);
  for (int plane = 0; plane < 3; ++plane) {
    const int pw = plane ? chroma_width : w;
    for (int y = 0; y < h; ++y)
      std::memcpy(f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane],
                  planes[plane] + static_cast<size_t>(y) * pw, static_cast<size_t>(pw));
  }
  return f;
}

// Test pictures (planes Y, Cb, Cr of w x h, chroma `chromaWidth` wide) as top-field-first interlaced frames
// for libavcodec.
template <class Pictures>
std::vector<AVFrame*> InterlacedFrames(const Pictures& pictures, int w, int h) {
  std::vector<AVFrame*> frames;
  for (const auto& p : pictures) {
    const uint8_t* const planes[3] = {p.plane[0].data(), p.plane[1].data(), p.plane[2].data()};
    AVFrame* f = Planar422Frame(w, h, planes, p.chromaWidth);
    f->interlaced_frame = 1;
    f->top_field_first = 1;
    frames.push_back(f);
  }
  return frames;
}

}  // namespace mpgbench
