// The media classes' picture resizer: converts a picture into another of another size and format.
#pragma once
#include "platform/pixconv/swscale/scaler.h"
#include "platform/umc/umc_structures.h"

namespace UMC {

struct VideoProcessingParams {
  uint32_t mode = 0;  // interpolation mode of the media classes; this layer always uses its one filter
};

class VideoProcessing {
 public:
  Status Init(const VideoProcessingParams& params);
  // Scales `in` into `out` (packed or planar 4:2:2 Y'CbCr, or RGB32). UMC_ERR_UNSUPPORTED for a format
  // pair it does not convert.
  Status GetFrame(const VideoData* in, VideoData* out);
  Status Close() { return UMC_OK; }

  // Tests: while set, every GetFrame answers UMC_ERR_UNSUPPORTED, as the media classes do for the
  // conversions they lack.
  static void RefuseForTesting(bool refuse);

 private:
  VideoProcessingParams params_;
  PixconvScaler scaler_;
};

// The pixconv picture over a layer picture; false for a format pixconv does not scale.
bool ToPixconvPicture(const VideoData& v, PixconvPicture* p);

}  // namespace UMC
