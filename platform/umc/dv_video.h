// The media classes' DV video encoder and decoder (DV25, DVCPRO, DVCPRO50, DVCPRO HD), backed by
// libavcodec's dvvideo.
//
// The DV rasters are fixed by the formats: DV100 1280x1080 (29.97), 1440x1080 (25), 960x720 (59.94 and 50);
// DV50 and DV25 720x480 (29.97) and 720x576 (25). The encoder takes a planar picture of any chroma at the
// stream's raster or at a full raster (1920x1080, 1280x720), which it scales to the DV raster; the decoder
// gives any format of the layer at any size, scaling the decoded picture to it when the size differs.
#pragma once
#include <memory>

#include "platform/pixconv/swscale/scaler.h"
#include "platform/umc/umc_structures.h"

namespace UMC {

// The engine family: which DV profile a stream type and raster take.
enum class DVFamily {
  kDV100,   // DVCPRO HD
  kDV,      // IEC 61834 DV (DV25: 4:2:0 at 625 lines, 4:1:1 at 525) and DVCPRO50
  kDVCPRO,  // SMPTE 314M (DV25: 4:1:1 at both line counts) and DVCPRO50
};

struct DVRaster {
  int32_t width = 0, height = 0;
  int rate_num = 0, rate_den = 1;
  ColorFormat chroma = YUV422;
  size_t frame_bytes = 0;
};
// The raster a stream of this family, stream type, height and frame rate is coded at; frame_bytes 0 when
// the combination is not a DV format.
DVRaster DVRasterFor(DVFamily family, uint32_t stream_type, int32_t height, double frame_rate);

struct AvCodecState;  // libavcodec's context and picture

class DVVideoEncoder {
 public:
  explicit DVVideoEncoder(DVFamily family);
  ~DVVideoEncoder();
  DVVideoEncoder(const DVVideoEncoder&) = delete;
  DVVideoEncoder& operator=(const DVVideoEncoder&) = delete;
  Status Init(const VideoEncoderParams& params);
  // Codes one planar picture (YUV422, YUV420 or YUV411) into out's buffer; out.data_size is the frame size.
  Status GetFrame(const VideoData* in, MediaData* out);
  Status Close();
  const DVRaster& raster() const { return raster_; }

 private:
  DVFamily family_;
  DVRaster raster_;
  std::unique_ptr<AvCodecState> av_;
  PixconvScaler scaler_;
};

class DVVideoDecoder {
 public:
  explicit DVVideoDecoder(DVFamily family);
  ~DVVideoDecoder();
  DVVideoDecoder(const DVVideoDecoder&) = delete;
  DVVideoDecoder& operator=(const DVVideoDecoder&) = delete;
  Status Init(const VideoDecoderParams& params);
  // Decodes one frame into out (its format and size; pitches as placed); out.data_size is set.
  Status GetFrame(MediaData* in, VideoData* out);
  Status Close();

 private:
  DVFamily family_;
  VideoDecoderParams params_;
  std::unique_ptr<AvCodecState> av_;
  PixconvScaler scaler_;
  std::unique_ptr<uint8_t[]> scratch_;
  size_t scratch_bytes_ = 0;
};

// The factories of the media classes: the DV100 engines, the DV engines, the DVCPRO engines.
DVVideoEncoder* CreateDV100VideoEncoder();
DVVideoDecoder* CreateDV100VideoDecoder();
DVVideoEncoder* CreateDVVideoEncoder();
DVVideoDecoder* CreateDVVideoDecoder();
DVVideoEncoder* CreateDVCPROVideoEncoder();
DVVideoDecoder* CreateDVCPROVideoDecoder();

}  // namespace UMC
