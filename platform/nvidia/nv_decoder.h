// NVDEC: the CUDA driver (libcuda.so.1) with NVIDIA's video decoder and parser (libnvcuvid.so.1), bound at
// run time as the encoder's driver is (platform/os_module). NvDecoder feeds compressed data to the
// driver's parser and answers its callbacks: on a sequence it checks the decoder's capabilities and
// creates the decoder for the stream's size, chroma format and depth with the surfaces the parser asks
// for; on each picture it has the decoder decode it; on each shown picture it maps the surface, copies
// it to a host picture (NV12 for 8-bit streams, P016 above) and unmaps it. Pictures wait in display
// order until GetFrame takes them. Driver failures raise NVENCException, the layer's exception.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/dynlink_cuviddec.h>
#include <ffnvcodec/dynlink_nvcuvid.h>

#include "platform/nvidia/nv_driver.h"

struct CudaFunctions;
struct CuvidFunctions;

// The CUDA driver and NVDEC with their entry points; each object holds its own references.
class NvDecodeDriver {
 public:
  // The loaded driver, or null with the reason in *error.
  static std::shared_ptr<NvDecodeDriver> Load(std::string* error);
  ~NvDecodeDriver();
  NvDecodeDriver(const NvDecodeDriver&) = delete;
  NvDecodeDriver& operator=(const NvDecodeDriver&) = delete;

  const CudaFunctions& cuda() const { return *cuda_; }
  const CuvidFunctions& cuvid() const { return *cuvid_; }
  // Raises NVENCException for a failure, with the driver's name of the status.
  void Check(CUresult status, const char* call) const;

 private:
  NvDecodeDriver() = default;
  CudaFunctions* cuda_ = nullptr;
  CuvidFunctions* cuvid_ = nullptr;
};

class NvDecoder {
 public:
  // A decoder of `codec` on the caller's context (the caller keeps it alive and destroys it after this).
  NvDecoder(std::shared_ptr<NvDecodeDriver> driver, CUcontext context, cudaVideoCodec codec);
  ~NvDecoder();
  NvDecoder(const NvDecoder&) = delete;
  NvDecoder& operator=(const NvDecoder&) = delete;

  // Feeds one unit of data (CUVID_PKT_* flags; CUVID_PKT_ENDOFPICTURE when it holds one whole picture).
  // Null or empty data ends the stream: every picture still held comes out, and the decoder takes a new
  // stream afterwards. Returns the pictures waiting.
  int Decode(const uint8_t* data, size_t size, uint32_t flags = CUVID_PKT_ENDOFPICTURE, int64_t timestamp = 0);
  // The next picture in display order (host NV12 or P016: luma rows, then interleaved chroma rows, each
  // GetRowBytes() long), or null. It stays valid until the next GetFrame or Decode.
  const uint8_t* GetFrame(int64_t* timestamp = nullptr);
  int FramesWaiting() const { return int(ready_.size()); }

  // The stream's picture, once a sequence was seen.
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetBitDepth() const { return depth_; }
  bool IsP016() const { return sample_bytes_ == 2; }
  int GetRowBytes() const { return row_bytes_; }
  // Row offset of the chroma rows (the luma rows rounded up to even).
  int GetChromaRow() const { return (height_ + 1) & ~1; }
  size_t GetFrameBytes() const { return size_t(row_bytes_) * size_t(GetChromaRow() + (height_ + 1) / 2); }
  const CUVIDEOFORMAT& GetVideoFormat() const { return format_; }
  bool HasFormat() const { return have_format_; }
  int GetDecodeSurfaces() const { return decode_surfaces_; }
  // One line describing the stream (codec, sizes, chroma, depth, rate, colour).
  std::string GetVideoInfo() const;

 private:
  static int CUDAAPI OnSequence(void* self, CUVIDEOFORMAT* format);
  static int CUDAAPI OnDecode(void* self, CUVIDPICPARAMS* picture);
  static int CUDAAPI OnDisplay(void* self, CUVIDPARSERDISPINFO* info);
  int Sequence(const CUVIDEOFORMAT& format);
  void Display(const CUVIDPARSERDISPINFO& info);
  void DestroyDecoder();
  void Fail(const std::string& what, int code);

  std::shared_ptr<NvDecodeDriver> driver_;
  CUcontext context_;
  cudaVideoCodec codec_;
  CUvideoctxlock lock_ = nullptr;
  CUvideoparser parser_ = nullptr;
  CUvideodecoder decoder_ = nullptr;
  CUVIDEOFORMAT format_{};
  bool have_format_ = false;
  int width_ = 0, height_ = 0, depth_ = 8, sample_bytes_ = 1, row_bytes_ = 0, decode_surfaces_ = 0;
  unsigned coded_width_ = 0, coded_height_ = 0;
  cudaVideoChromaFormat chroma_ = cudaVideoChromaFormat_420;

  struct Picture {
    std::vector<uint8_t> bytes;
    int64_t timestamp;
  };
  std::deque<Picture> ready_;
  std::vector<std::vector<uint8_t>> spare_;  // buffers of pictures taken, reused
  std::vector<uint8_t> current_;             // the picture GetFrame gave last

  // A failure inside a callback, raised once the parser returns.
  std::string error_;
  int error_code_ = 0;
};
