// libswscale as the oracle of the conversion tests and the peer of the benchmark.
#pragma once
extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#include <cstdint>
#include <vector>

#include "platform/pixconv/pixconv.h"

namespace mvtest {

// One picture in a libswscale format: up to three planes with their strides.
struct SwsPicture {
  AVPixelFormat format;
  int width, height;
  std::vector<uint8_t> plane[3];
  int stride[3] = {0, 0, 0};
  SwsPicture(AVPixelFormat f, int w, int h);
  uint8_t* data(int i) { return plane[i].empty() ? nullptr : plane[i].data(); }
};

// A reusable libswscale context for one conversion at one size and matrix (BT.601/709/2020 code as
// GetMatrixBySize gives it), video-range Y'CbCr and full-range RGB, nearest chroma (as ours: 4:2:2 chroma
// repeated on both pixels of a pair).
class SwsConverter {
 public:
  SwsConverter(AVPixelFormat from, AVPixelFormat to, int w, int h, uint32_t matrix, int flags = SWS_POINT | SWS_FULL_CHR_H_INT);
  ~SwsConverter();
  SwsConverter(const SwsConverter&) = delete;
  SwsConverter& operator=(const SwsConverter&) = delete;
  void Run(SwsPicture& in, SwsPicture& out);
  void Run(const uint8_t* const in[], const int in_stride[], uint8_t* const out[], const int out_stride[]);

 private:
  SwsContext* ctx_;
  int h_;
};

}  // namespace mvtest
