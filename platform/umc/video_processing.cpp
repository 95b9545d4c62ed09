/*
 * Resizes and converts a picture by describing input and output as pixconv pictures over the same
 * memory and passing both to the scaler member. The caller places the output first, since its size
 * and format define the conversion.
 */
#include "platform/umc/video_processing.h"

#include <atomic>

#include "platform/pixconv/pixconv.h"

namespace UMC {

namespace {
// Shared by all VideoProcessing objects, whichever thread they run on.
std::atomic<bool> gRefuse{false};
}  // namespace

bool ToPixconvPicture(const VideoData& v, PixconvPicture* p) {
  switch (v.color_format) {
    case YUY2: p->format = PixconvPictureFormat::kYuy2; break;
    case UYVY: p->format = PixconvPictureFormat::kUyvy; break;
    case YUV422: p->format = PixconvPictureFormat::kPlanar422; break;
    case YUV420: p->format = PixconvPictureFormat::kPlanar420; break;
    case YUV411: p->format = PixconvPictureFormat::kPlanar411; break;
    case RGB32: p->format = PixconvPictureFormat::kBgra; break;
    // RGB24 and V210 end here, with p untouched.
    default: return false;
  }
  p->width = v.width;
  p->height = v.height;
  for (int i = 0; i < 3; ++i) {
    p->plane[i] = v.plane[i];
    p->stride[i] = v.pitch[i];
  }
  return true;
}

void VideoProcessing::RefuseForTesting(bool refuse) { gRefuse = refuse; }

Status VideoProcessing::Init(const VideoProcessingParams& params) {
  params_ = params;
  return UMC_OK;
}

Status VideoProcessing::GetFrame(const VideoData* in, VideoData* out) {
  if (!in || !out) return UMC_ERR_NULL_PTR;
  if (gRefuse) return UMC_ERR_UNSUPPORTED;
  PixconvPicture src, dst;
  if (!ToPixconvPicture(*in, &src) || !ToPixconvPicture(*out, &dst)) return UMC_ERR_UNSUPPORTED;
  // The input's height alone picks the matrix: 1080 rows scaled down to 480 still use BT.709.
  if (scaler_.Scale(src, dst, in->height >= 720 ? kMatrixBT709 : kMatrixBT601) != 0) return UMC_ERR_INVALID_PARAMS;
  out->data_size = out->Bytes();
  return UMC_OK;
}

}  // namespace UMC
