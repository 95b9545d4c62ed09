/*
 * Decodes a compressed video stream on the GPU and hands out the pictures in host memory. Decode
 * feeds a packet to the cuvid parser, which calls back before it returns: OnSequence creates or
 * keeps the decoder, OnDecode submits a picture, and OnDisplay copies a finished one into the
 * `ready_` queue that GetFrame empties. Exceptions may not pass through the driver's C code, so
 * the callbacks record the first failure and Decode throws it once the parser is back. Buffers
 * circulate from `ready_` to `current_` to `spare_` and back into Display.
 */
#include "platform/nvidia/nv_decoder.h"

#include <algorithm>
#include <cstdio>

#include "platform/log.h"
#include "platform/nvidia/nv_loader.h"

std::shared_ptr<NvDecodeDriver> NvDecodeDriver::Load(std::string* error) {
  std::string why;
  std::shared_ptr<NvDecodeDriver> driver(new NvDecodeDriver());
  if (cuda_load_functions(&driver->cuda_, &why) != 0) {
    if (why.empty()) why = "Cannot load libcuda.so.1";
  } else if (cuvid_load_functions(&driver->cuvid_, &why) != 0) {
    if (why.empty()) why = "Cannot load libnvcuvid.so.1";
  } else if (!driver->cuvid_->cuvidGetDecoderCaps) {
    why = "libnvcuvid.so.1 has no cuvidGetDecoderCaps (driver too old)";
  }
  // `why` doubles as the failure flag. On this path the driver object goes out of scope, and its
  // destructor frees whichever tables were loaded.
  if (!why.empty()) {
    if (error) *error = why;
    return nullptr;
  }
  if (error) error->clear();
  return driver;
}

NvDecodeDriver::~NvDecodeDriver() {
  // Released in the reverse of the load order. Decoders share ownership of this object, so the
  // libraries stay loaded until the last of them is gone.
  cuvid_free_functions(&cuvid_);
  cuda_free_functions(&cuda_);
}

void NvDecodeDriver::Check(CUresult status, const char* call) const {
  if (status == CUDA_SUCCESS) return;
  const char* name = nullptr;
  // The name is optional: without it the message carries the number, as in "cuvidCreateDecoder
  // returned error 801".
  if (cuda_ && cuda_->cuGetErrorName) cuda_->cuGetErrorName(status, &name);
  throw NVENCException(std::string(call) + " returned " + (name ? name : "error " + std::to_string(int(status))),
                       static_cast<int>(status));
}

namespace {

// Driver status numbers that ffnvcodec's header does not name.
constexpr int kInvalidValue = 1, kNotInitialized = 3, kNotSupported = 801;

// Makes the context current for a scope.
class ContextScope {
 public:
  // If the push fails, Check throws from the constructor and the destructor never runs, so nothing
  // is popped that was not pushed.
  ContextScope(const NvDecodeDriver& d, CUcontext c) : d_(d) { d.Check(d.cuda().cuCtxPushCurrent(c), "cuCtxPushCurrent"); }
  ~ContextScope() {
    CUcontext popped;
    // The status is dropped because this may run while an exception is unwinding, when another
    // throw would end the program.
    d_.cuda().cuCtxPopCurrent(&popped);
  }
  // A copy would pop the context a second time.
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  const NvDecodeDriver& d_;
};

const char* CodecName(cudaVideoCodec c) {
  switch (c) {
    case cudaVideoCodec_MPEG1: return "MPEG-1";
    case cudaVideoCodec_MPEG2: return "MPEG-2";
    case cudaVideoCodec_MPEG4: return "MPEG-4";
    case cudaVideoCodec_VC1: return "VC-1";
    case cudaVideoCodec_H264: return "H.264";
    case cudaVideoCodec_JPEG: return "JPEG";
    case cudaVideoCodec_HEVC: return "HEVC";
    case cudaVideoCodec_VP8: return "VP8";
    case cudaVideoCodec_VP9: return "VP9";
    case cudaVideoCodec_AV1: return "AV1";
    default: return "unknown";
  }
}

const char* ChromaName(cudaVideoChromaFormat c) {
  switch (c) {
    case cudaVideoChromaFormat_Monochrome: return "4:0:0";
    case cudaVideoChromaFormat_420: return "4:2:0";
    case cudaVideoChromaFormat_422: return "4:2:2";
    case cudaVideoChromaFormat_444: return "4:4:4";
    default: return "unknown";
  }
}

}  // namespace

NvDecoder::NvDecoder(std::shared_ptr<NvDecodeDriver> driver, CUcontext context, cudaVideoCodec codec)
    : driver_(std::move(driver)), context_(context), codec_(codec) {
  if (!driver_) throw NVENCException("NvDecoder needs a loaded driver", kNotInitialized);
  const CuvidFunctions& v = driver_->cuvid();
  driver_->Check(v.cuvidCtxLockCreate(&lock_, context_), "cuvidCtxLockCreate");
  CUVIDPARSERPARAMS p{};
  p.CodecType = codec_;
  p.ulMaxNumDecodeSurfaces = 1;  // raised by the sequence callback's answer
  p.ulMaxDisplayDelay = 0;       // every picture as soon as it may be shown
  // The parser keeps this raw pointer and passes it to each callback, so the object must stay at
  // the same address while the parser exists.
  p.pUserData = this;
  p.pfnSequenceCallback = OnSequence;
  p.pfnDecodePicture = OnDecode;
  p.pfnDisplayPicture = OnDisplay;
  const CUresult r = v.cuvidCreateVideoParser(&parser_, &p);
  if (r != CUDA_SUCCESS) {
    // A constructor that throws does not get its destructor run, so the lock has to be released by
    // hand. The Check below then always throws, since `r` is already known to be a failure.
    v.cuvidCtxLockDestroy(lock_);
    lock_ = nullptr;
    driver_->Check(r, "cuvidCreateVideoParser");
  }
}

NvDecoder::~NvDecoder() {
  const CuvidFunctions& v = driver_->cuvid();
  // The parser goes first so that no callback can reach a decoder being torn down. The lock goes
  // last because the decoder was created with it.
  if (parser_) v.cuvidDestroyVideoParser(parser_);
  try {
    DestroyDecoder();
  } catch (const NVENCException&) {
    // Nothing more can be done about a decoder the driver will not release.
  }
  if (lock_) v.cuvidCtxLockDestroy(lock_);
}

void NvDecoder::DestroyDecoder() {
  if (!decoder_) return;
  ContextScope scope(*driver_, context_);
  const CUresult r = driver_->cuvid().cuvidDestroyDecoder(decoder_);
  // Cleared before the status is checked, so a failed destroy is reported once and the handle is
  // not destroyed again.
  decoder_ = nullptr;
  driver_->Check(r, "cuvidDestroyDecoder");
}

void NvDecoder::Fail(const std::string& what, int code) {
  // Only the first failure of a Decode call is kept, as later ones are often its consequences.
  if (error_.empty()) {
    error_ = what;
    error_code_ = code;
  }
}

int CUDAAPI NvDecoder::OnSequence(void* self, CUVIDEOFORMAT* format) {
  NvDecoder* d = static_cast<NvDecoder*>(self);
  try {
    // A result above 1 tells the parser how many decode surfaces to use in place of the 1 set at
    // creation; 0 reports failure.
    return d->Sequence(*format);
  } catch (const NVENCException& e) {
    d->Fail(e.what(), e.getErrorCode());
  } catch (const std::exception& e) {
    d->Fail(e.what(), CUDA_ERROR_UNKNOWN);
  }
  return 0;
}

int CUDAAPI NvDecoder::OnDecode(void* self, CUVIDPICPARAMS* picture) {
  NvDecoder* d = static_cast<NvDecoder*>(self);
  // Also reached when an earlier Sequence threw, for example on an unsupported format; Fail then
  // keeps that first reason.
  if (!d->decoder_) {
    d->Fail("picture before any sequence", kInvalidValue);
    return 0;
  }
  const CUresult r = d->driver_->cuvid().cuvidDecodePicture(d->decoder_, picture);
  if (r != CUDA_SUCCESS) {
    d->Fail("cuvidDecodePicture returned " + std::to_string(int(r)), r);
    return 0;
  }
  return 1;
}

int CUDAAPI NvDecoder::OnDisplay(void* self, CUVIDPARSERDISPINFO* info) {
  NvDecoder* d = static_cast<NvDecoder*>(self);
  if (!info) return 1;  // the end-of-stream notice
  try {
    d->Display(*info);
    return 1;
  } catch (const NVENCException& e) {
    d->Fail(e.what(), e.getErrorCode());
  } catch (const std::exception& e) {
    d->Fail(e.what(), CUDA_ERROR_UNKNOWN);
  }
  return 0;
}

// Checks the new format against the GPU, then keeps the current decoder or builds another, and
// returns its surface count. The checks throw before the old decoder or `format_` is touched.
int NvDecoder::Sequence(const CUVIDEOFORMAT& f) {
  const int surfaces = std::max<int>(f.min_num_decode_surfaces, 1);
  const int depth = 8 + f.bit_depth_luma_minus8;
  CUVIDDECODECAPS caps{};
  caps.eCodecType = f.codec;
  caps.eChromaFormat = f.chroma_format;
  caps.nBitDepthMinus8 = f.bit_depth_luma_minus8;
  {
    ContextScope scope(*driver_, context_);
    driver_->Check(driver_->cuvid().cuvidGetDecoderCaps(&caps), "cuvidGetDecoderCaps");
  }
  char what[160];
  if (!caps.bIsSupported) {
    std::snprintf(what, sizeof what, "%s %s %d-bit is not supported by this GPU", CodecName(f.codec),
                  ChromaName(f.chroma_format), depth);
    throw NVENCException(what, kNotSupported);
  }
  // The last test counts 16x16 macroblocks: 1920x1088 is 120 x 68 = 8160.
  if (f.coded_width > caps.nMaxWidth || f.coded_height > caps.nMaxHeight || f.coded_width < caps.nMinWidth ||
      f.coded_height < caps.nMinHeight || (f.coded_width >> 4) * (f.coded_height >> 4) > caps.nMaxMBCount) {
    std::snprintf(what, sizeof what, "%ux%u is outside this GPU's range (%ux%u to %ux%u)", f.coded_width,
                  f.coded_height, unsigned(caps.nMinWidth), unsigned(caps.nMinHeight), caps.nMaxWidth, caps.nMaxHeight);
    throw NVENCException(what, kNotSupported);
  }
  // The host conversions take 4:2:0 pictures.
  if (f.chroma_format != cudaVideoChromaFormat_420) {
    std::snprintf(what, sizeof what, "%s %s pictures cannot be output", CodecName(f.codec), ChromaName(f.chroma_format));
    throw NVENCException(what, kNotSupported);
  }
  // Samples deeper than 8 bits need 16-bit words: a bit_depth_luma_minus8 of 2 means depth 10 and
  // P016.
  const cudaVideoSurfaceFormat output = depth > 8 ? cudaVideoSurfaceFormat_P016 : cudaVideoSurfaceFormat_NV12;
  // The mask has one bit for each surface format, at the position of its enum value: NV12 is bit 0
  // and P016 bit 1.
  if (!(caps.nOutputFormatMask & (1u << unsigned(output))))
    throw NVENCException(depth > 8 ? "P016 output is not supported" : "NV12 output is not supported",
                         kNotSupported);
  const int w = f.display_area.right - f.display_area.left, h = f.display_area.bottom - f.display_area.top;
  if (w <= 0 || h <= 0) throw NVENCException("the stream has an empty display area", kInvalidValue);

  // Fewer surfaces than before are no reason to rebuild: with 8 in place, a sequence that needs 6
  // keeps the decoder and answers 8.
  const bool same = decoder_ && f.coded_width == coded_width_ && f.coded_height == coded_height_ && w == width_ &&
                    h == height_ && depth == depth_ && f.chroma_format == chroma_ && surfaces <= decode_surfaces_;
  // Stored even when the decoder is kept, because the frame rate or colour description may have
  // changed and GetVideoInfo reports them.
  format_ = f;
  have_format_ = true;
  if (same) return decode_surfaces_;
  DestroyDecoder();

  CUVIDDECODECREATEINFO info{};
  info.ulWidth = f.coded_width;
  info.ulHeight = f.coded_height;
  info.ulNumDecodeSurfaces = tcu_ulong(surfaces);
  info.CodecType = f.codec;
  info.ChromaFormat = f.chroma_format;
  info.ulCreationFlags = cudaVideoCreate_PreferCUVID;
  info.bitDepthMinus8 = f.bit_depth_luma_minus8;
  info.ulMaxWidth = f.coded_width;
  info.ulMaxHeight = f.coded_height;
  info.display_area.left = short(f.display_area.left);
  info.display_area.top = short(f.display_area.top);
  info.display_area.right = short(f.display_area.right);
  info.display_area.bottom = short(f.display_area.bottom);
  info.OutputFormat = output;
  // Progressive pictures pass through unchanged; interlaced ones are deinterlaced by the driver.
  info.DeinterlaceMode = f.progressive_sequence ? cudaVideoDeinterlaceMode_Weave : cudaVideoDeinterlaceMode_Adaptive;
  // The target has the size of the display area, so the picture is cropped but not scaled: coded
  // 1920x1088 with a 1920x1080 display area comes out as 1920x1080.
  info.ulTargetWidth = tcu_ulong(w);
  info.ulTargetHeight = tcu_ulong(h);
  info.ulNumOutputSurfaces = 2;
  info.vidLock = lock_;
  {
    ContextScope scope(*driver_, context_);
    driver_->Check(driver_->cuvid().cuvidCreateDecoder(&decoder_, &info), "cuvidCreateDecoder");
  }
  // Set only once creation has succeeded. After a failure they still describe the previous
  // decoder.
  width_ = w;
  height_ = h;
  depth_ = depth;
  chroma_ = f.chroma_format;
  coded_width_ = f.coded_width;
  coded_height_ = f.coded_height;
  sample_bytes_ = depth > 8 ? 2 : 1;
  // The width is rounded up to even because interleaved chroma stores a Cb and Cr pair for every
  // two pixels: 1919 wide at 10 bits gives 1920 x 2 = 3840 bytes.
  row_bytes_ = ((w + 1) & ~1) * sample_bytes_;
  decode_surfaces_ = surfaces;
  return surfaces;
}

void NvDecoder::Display(const CUVIDPARSERDISPINFO& info) {
  if (!decoder_) throw NVENCException("picture shown before any sequence", kInvalidValue);
  CUVIDPROCPARAMS proc{};
  proc.progressive_frame = info.progressive_frame;
  proc.top_field_first = info.top_field_first;
  // The parser marks a lone field with a negative repeat_first_field.
  proc.unpaired_field = info.repeat_first_field < 0;
  proc.second_field = 0;

  std::vector<uint8_t> bytes;
  if (!spare_.empty()) {
    bytes = std::move(spare_.back());
    spare_.pop_back();
  }
  // A recycled buffer may date from a sequence of another size.
  bytes.resize(GetFrameBytes());

  const CudaFunctions& cu = driver_->cuda();
  ContextScope scope(*driver_, context_);
  unsigned long long surface = 0;
  unsigned int pitch = 0;
  driver_->Check(driver_->cuvid().cuvidMapVideoFrame(decoder_, info.picture_index, &surface, &pitch, &proc),
                 "cuvidMapVideoFrame");
  CUresult copied = CUDA_SUCCESS;
  // Each pair is a first row and a row count. For 1080 lines, luma is 1080 rows from row 0, and
  // chroma is 540 rows from GetChromaRow().
  const int planes[2][2] = {{0, height_}, {GetChromaRow(), (height_ + 1) / 2}};
  for (const auto& plane : planes) {
    CUDA_MEMCPY2D c{};
    c.srcMemoryType = CU_MEMORYTYPE_DEVICE;
    // The same row index is scaled by the driver's pitch on the device side and by `row_bytes_` on
    // the host side, so the host copy has no padding at the row ends.
    c.srcDevice = CUdeviceptr(surface + static_cast<unsigned long long>(pitch) * unsigned(plane[0]));
    c.srcPitch = pitch;
    c.dstMemoryType = CU_MEMORYTYPE_HOST;
    c.dstHost = bytes.data() + size_t(row_bytes_) * size_t(plane[0]);
    c.dstPitch = size_t(row_bytes_);
    c.WidthInBytes = size_t(row_bytes_);
    c.Height = size_t(plane[1]);
    if (copied == CUDA_SUCCESS) copied = cu.cuMemcpy2D(&c);
  }
  // The unmap must happen even when a copy failed, or the output surface would stay taken. That is
  // why both statuses are held and checked only afterwards.
  const CUresult unmapped = driver_->cuvid().cuvidUnmapVideoFrame(decoder_, surface);
  driver_->Check(copied, "cuMemcpy2D");
  driver_->Check(unmapped, "cuvidUnmapVideoFrame");
  ready_.push_back(Picture{std::move(bytes), info.timestamp});
}

int NvDecoder::Decode(const uint8_t* data, size_t size, uint32_t flags, int64_t timestamp) {
  CUVIDSOURCEDATAPACKET packet{};
  // Null or empty input ends the stream, which makes the parser deliver the pictures it still
  // holds.
  if (!data || size == 0) {
    packet.flags = CUVID_PKT_ENDOFSTREAM;
  } else {
    packet.flags = flags | CUVID_PKT_TIMESTAMP;
    packet.payload = data;
    packet.payload_size = tcu_ulong(size);
    packet.timestamp = timestamp;
  }
  // Starts each call afresh, so a failure already thrown is not thrown again.
  error_.clear();
  error_code_ = 0;
  const CUresult r = driver_->cuvid().cuvidParseVideoData(parser_, &packet);
  // The recorded error comes before the parser's own status because it names the actual cause.
  if (!error_.empty()) throw NVENCException(error_, error_code_);
  driver_->Check(r, "cuvidParseVideoData");
  // Counts every picture waiting, including those left over from earlier calls.
  return int(ready_.size());
}

const uint8_t* NvDecoder::GetFrame(int64_t* timestamp) {
  if (ready_.empty()) return nullptr;
  // The previous picture's buffer goes back for reuse, so its pointer is good only until the next
  // call that returns a picture. The test keeps the empty first `current_` out of the pool.
  if (!current_.empty()) spare_.push_back(std::move(current_));
  current_ = std::move(ready_.front().bytes);
  if (timestamp) *timestamp = ready_.front().timestamp;
  ready_.pop_front();
  return current_.data();
}

// Describes the last accepted sequence, so it can be called before any picture is ready.
std::string NvDecoder::GetVideoInfo() const {
  if (!have_format_) return "no sequence yet";
  const CUVIDEOFORMAT& f = format_;
  char text[384];
  std::snprintf(text, sizeof text,
                "Codec %s, coded %ux%u, display %dx%d at (%d,%d), chroma %s, %d bit, %u/%u fps, %s, "
                "colour %u/%u/%u %s range, %d decode surfaces",
                CodecName(f.codec), f.coded_width, f.coded_height, f.display_area.right - f.display_area.left,
                f.display_area.bottom - f.display_area.top, f.display_area.left, f.display_area.top,
                ChromaName(f.chroma_format), 8 + f.bit_depth_luma_minus8, f.frame_rate.numerator,
                f.frame_rate.denominator, f.progressive_sequence ? "progressive" : "interlaced",
                unsigned(f.video_signal_description.color_primaries),
                unsigned(f.video_signal_description.transfer_characteristics),
                unsigned(f.video_signal_description.matrix_coefficients),
                f.video_signal_description.video_full_range_flag ? "full" : "video", decode_surfaces_);
  return text;
}
