// The media classes' H.264 engines as the codecs that hold them see them: types with their construction,
// release and type identity only. No H.264 picture is coded through them; the codecs that hold them
// refuse every request (the H.264 codecs of this library are the FFmpeg bridge and the x264 encoder).
#pragma once
#include <cstdint>

#include "platform/umc/umc_structures.h"

namespace UMC {

// Parameters common to the media classes' codecs.
struct BaseCodecParams {
  uint32_t profile = 0, level = 0;  // the two fields the holders clear
  int32_t num_threads = 1;
  ColorFormat color_format = NONE;
};

struct H264EncoderParams : VideoEncoderParams {
  int32_t key_frame_interval = 0, b_frames = 0, slices = 1;
};

// Type identity of the media classes: a class answers for its own name and its bases'.
class BaseCodec {
 public:
  virtual ~BaseCodec();
  virtual Status Close() { return UMC_OK; }
  virtual Status Reset() { return UMC_OK; }
  virtual bool IsTypeOf(const char* name) const;
  virtual const char* ClassName() const { return "BaseCodec"; }
};

class VideoDecoder : public BaseCodec {
 public:
  bool IsTypeOf(const char* name) const override;
  const char* ClassName() const override { return "VideoDecoder"; }
};

class H264VideoDecoder : public VideoDecoder {
 public:
  bool IsTypeOf(const char* name) const override;
  const char* ClassName() const override { return "H264VideoDecoder"; }
};

class H264VideoEncoder : public BaseCodec {
 public:
  bool IsTypeOf(const char* name) const override;
  const char* ClassName() const override { return "H264VideoEncoder"; }
};

}  // namespace UMC
