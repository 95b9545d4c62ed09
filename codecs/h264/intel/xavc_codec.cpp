#include "codecs/h264/intel/xavc_codec.h"

#include <atomic>
#include <cstring>

#include "mirovane/mirovane.h"

namespace {
std::atomic<int> g_live{0};
}  // namespace

bool CXAVCVideoDecoder::IsTypeOf(const char* name) const {
  return (name && !std::strcmp(name, "CXAVCVideoDecoder")) || UMC::H264VideoDecoder::IsTypeOf(name);
}

CXAVCIPPCodec::CXAVCIPPCodec(uint32_t fourcc, uint32_t flags, uint32_t* status) : CCodec(fourcc, flags, status) {
  processing_params_.color_format = UMC::ColorFormat(4);
  input_ = new UMC::MediaData();
  width_ = picture_width_;
  height_ = picture_height_;
  bit_count_ = 32;
  ++g_live;
  // The media classes' decoder is not part of this library: every request is refused, and OpenCL, which
  // only an accepted object would take, is left alone.
  if (status) *status = 0xFFFFFFFFu;
}

CXAVCIPPCodec::~CXAVCIPPCodec() {
  CCodec::Close();
  if (decoder_) {
    decoder_->Close();
    delete decoder_;
  }
  if (kernel_) kqOpenCLReleaseKernel(kernel_);
  delete input_;
  // Only this object's own use of the process-wide OpenCL state is given back.
  if (opencl_held_) kqOpenCLQuit();
  --g_live;
}

int CXAVCIPPCodec::live_count() { return g_live.load(); }

uint32_t RegisterXavcCodec(uint32_t, uint32_t, char*, char*, uint32_t*, uint32_t*, CCodec** out, uint32_t fourcc,
                           uint32_t flags) {
  if (!out) return 0xFFFFFFFFu;
  mvCreateCodec<CXAVCIPPCodec>(out, fourcc, flags);
  *out = nullptr;
  return 0xFFFFFFFFu;
}
