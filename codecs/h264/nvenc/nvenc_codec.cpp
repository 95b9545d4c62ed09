// CNVENCCodec: construction and the driver probe, configuration values, open and close, items, colour
// space, private data (avcC / hvcC / dvvC records) and the registration.
#include "codecs/h264/nvenc/nvenc_codec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "codecs/h264/nvenc/nvenc_internal.h"
#include "platform/config_store.h"
#include "platform/fourcc.h"
#include "platform/frame_heap.h"
#include "platform/log.h"
#include "platform/nvidia/nv_loader.h"
#include "platform/os_module.h"
#include "platform/paramsets/hevc_sets.h"
#include "platform/paramsets/records.h"

namespace nvenc {

// Being a local static, the mutex is built on first use, even when the first callers race. It is
// not recursive: code holding it must not call LiveContexts, or ReleaseEncoder while a context
// exists, since both take it again.
std::mutex& ProcessLock() {
  static std::mutex lock;
  return lock;
}

namespace {

// Read and set under ProcessLock by the constructor.
bool g_capabilities_listed = false;
int g_contexts = 0;  // CUDA contexts created by the codec and not yet destroyed (under ProcessLock)

// Reads a value; a missing one (or all ones, the store's "unset") takes its default and, when
// `write_back`, is written with creation.
uint32_t ReadDword(const char* name, uint32_t fallback, bool write_back, bool* wrote) {
  // Both a failed read and a stored 0xFFFFFFFF count as unset, so that number cannot be used as a
  // real setting.
  uint32_t v = 0xFFFFFFFFu;
  if (kqCFGValueDword(kKQConfigRoot, kKey, name, &v, 0) == 0 && v != 0xFFFFFFFFu) return v;
  if (write_back) {
    kqCFGValueDword(kKQConfigRoot, kKey, name, &fallback, 1);
    *wrote = true;
  }
  return fallback;
}

// The encoder's capabilities, one line per codec the device offers (once per process).
void ListCapabilities(const std::shared_ptr<NvDriver>& driver) {
  // Failures here are only logged and do not change the constructor's status. The temporary
  // context is not counted in g_contexts.
  const CudaFunctions& cu = driver->cuda();
  CUdevice device = 0;
  CUcontext context = nullptr;
  if (cu.cuDeviceGet(&device, 0) != CUDA_SUCCESS || cu.cuCtxCreate(&context, 0, device) != CUDA_SUCCESS) {
    ErrOut("\nNVENC caps: no context for device 0 ");
    return;
  }
  CUcontext popped;
  // Creation makes the context current on this thread; it is popped so that the caller's thread is
  // left as it was.
  cu.cuCtxPopCurrent(&popped);
  try {
    // The probe lives inside the try block so that it is destroyed before the context it was built
    // on, whether the block ends normally or by an exception.
    NvEncoderCuda probe(driver, context, 1920, 1080, NV_ENC_BUFFER_FORMAT_NV12, 0);
    for (const GUID& g : probe.GetEncodeGUIDs()) {
      const bool h264 = std::memcmp(&g, &NV_ENC_CODEC_H264_GUID, sizeof g) == 0;
      const bool hevc = std::memcmp(&g, &NV_ENC_CODEC_HEVC_GUID, sizeof g) == 0;
      if (!h264 && !hevc) continue;
      ErrOut("\nNVENC caps %s: max %dx%d, 10-bit %d, B-frames %d, field coding %d ", h264 ? "H.264" : "HEVC",
             probe.GetCapabilityValue(g, NV_ENC_CAPS_WIDTH_MAX), probe.GetCapabilityValue(g, NV_ENC_CAPS_HEIGHT_MAX),
             probe.GetCapabilityValue(g, NV_ENC_CAPS_SUPPORT_10BIT_ENCODE),
             probe.GetCapabilityValue(g, NV_ENC_CAPS_NUM_MAX_BFRAMES),
             probe.GetCapabilityValue(g, NV_ENC_CAPS_SUPPORT_FIELD_ENCODING));
    }
  } catch (const NVENCException& e) {
    ErrOut("\nNVENC caps: %s ", e.what());
  }
  // Reached on both paths, after the probe is gone.
  cu.cuCtxDestroy(context);
}

// Compared as exact values, unlike Is(): 'avc1' is accepted in both byte orders because both
// 0x31637661 and 0x61766331 are listed, while a code listed once is accepted in that order alone.
constexpr uint32_t kH264Accepted[] = {0x31637661u, 0x34363248u, 0x34363258u, 0x34363268u,
                                      0x34363269u, 0x34363278u, 0x41564331u, 0x61766331u};

}  // namespace

// Returns the offset of a code within the run kDv00 to kDv04, or -1. A code whose top byte is not
// 'd' is byte-swapped first, so kDv00 + 2 gives 2 in either order.
int DvIndex(uint32_t f) {
  const uint32_t msb = (f >> 24) == 'd' ? f : __builtin_bswap32(f);
  return msb >= kDv00 && msb <= kDv04 ? int(msb - kDv00) : -1;
}

// Matches a four-letter code in either byte order: Is(f, "hvcr") holds for 0x68766372 and
// 0x72637668. The array reference makes the compiler reject literals of another length.
bool Is(uint32_t f, const char (&s)[5]) {
  const uint32_t msb = uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
                       uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
  return f == msb || f == __builtin_bswap32(msb);
}


}  // namespace nvenc

using namespace nvenc;

// ---------------------------------------------------------------------------------------------------

CNVENCCodec::CNVENCCodec(uint32_t fourcc, uint32_t flags, uint32_t* status) : CCodec(fourcc, flags, status) {
  // The encoder interface checks the version stamp of each structure. init_ points at this
  // object's own config_, so later edits of config_ are seen through init_, and a bytewise copy of
  // the object would still point at the first one.
  init_.version = kMvNvInitParamsVer;
  init_.encodeConfig = &config_;
  config_.version = kMvNvConfigVer;
  config_.rcParams.version = kMvNvRcParamsVer;
  picture_template_.version = kMvNvLockBitstreamVer;
  uint32_t st = 0;
  // A constructor has no return value, so the verdict goes through *status: 0 for usable,
  // 0xFFFFFFFF for refused. Every exit below has to call this.
  auto done = [&](uint32_t s) {
    if (status) *status = s;
  };
  // Leaves before any configuration is read or written and before the driver is touched.
  if (!(flags & 0x1000u)) {
    done(0xFFFFFFFFu);
    return;
  }

  // Collects whether any default was written, so the store is saved once at the end and not per
  // value.
  bool wrote = false;
  NvencSettings& c = cfg_;
  c.use_h264 = ReadDword("UseH264", 1, true, &wrote);
  c.force_h264_crf = ReadDword("ForceH264CRF", 0, true, &wrote);
  c.h264_use_crf = ReadDword("H264UseCRF", 0, true, &wrote);
  c.h264_crf = ReadDword("H264CRF", 23, true, &wrote);
  c.h264_rc_mode = ReadDword("H264RCMODE", 0, true, &wrote);
  c.h264_disable_b = ReadDword("H264DisableBFrames", 0, true, &wrote);
  c.h264_kbps = ReadDword("H264KiloBitRate", 20000, true, &wrote);
  c.use_hevc = ReadDword("UseHEVC", 1, true, &wrote);
  c.force_hevc_crf = ReadDword("ForceHEVCCRF", 0, true, &wrote);
  c.hevc_use_crf = ReadDword("HEVCUseCRF", 0, true, &wrote);
  c.hevc_crf = ReadDword("HEVCCRF", 23, true, &wrote);
  c.hevc_use_cqp = ReadDword("HEVCUseCQP", 0, true, &wrote);
  c.hevc_cqp = ReadDword("HEVCCQP", 23, true, &wrote);
  c.hevc_rc_mode = ReadDword("HEVCRCMODE", 1, true, &wrote);
  c.hevc_disable_b = ReadDword("HEVCDisableBFrames", 0, true, &wrote);
  c.hevc_kbps = ReadDword("HEVCKiloBitRate", 50000, true, &wrote);
  c.gop = ReadDword("GOPSize", 30, true, &wrote);
  c.hevc_single_slice = ReadDword("HEVCSingleSlice", 0, true, &wrote);
  c.h264_num_slices = ReadDword("H264NumSlices", 0, true, &wrote);
  c.hevc_disable_repack = ReadDword("HEVCDisableRepack", 0, true, &wrote);
  c.dump_es = ReadDword("DumpES", 0, true, &wrote);
  // Tracked apart from `wrote`: when EncodeMode is new, the save below already covers the defaults
  // written before it, and the second save is skipped.
  bool mode_written = false;
  c.encode_mode = ReadDword("EncodeMode", 0, true, &mode_written);
  if (mode_written) kqCFGSave(kKQConfigRoot, 0, 0);
  // Read without write-back, so a missing value takes 0 and does not appear in the store.
  c.allow_mov_2field = ReadDword("AllowMov2Field", 0, false, &wrote);
  if (wrote && !mode_written) kqCFGSave(kKQConfigRoot, 0, 0);
  gop_ = c.gop;
  field_mode_ = c.encode_mode;

  // Tested after the configuration block, so the defaults are already in the store when this exit
  // is taken.
  if (flags & 0x80000000u) { done(0xFFFFFFFFu); return; }

  // Which streams this class makes.
  if (fourcc == 0x61323634u || fourcc == 0x61766361u) {
    ErrOut("NVEnc(10Bit):NOTE_SUPPORTED ");
    { done(0xFFFFFFFFu); return; }
  }
  // The order of the branches decides the class: H.264 without AVC-Intra, then HEVC without Dolby
  // Vision, then Dolby Vision. An AVC-Intra code skips this branch, so the H.264 switch does not
  // apply to it.
  if (fccIsh264(fourcc) && !fccIsAVCi(fourcc)) {
    if (std::find(std::begin(kH264Accepted), std::end(kH264Accepted), fourcc) == std::end(kH264Accepted))
      { done(0xFFFFFFFFu); return; }
    if (!c.use_h264) {
      ErrOut("NVEnc(h264):DISABLED ");
      { done(0xFFFFFFFFu); return; }
    }
  } else if (fccIsHEVC(fourcc) && !fccIsDolbyVision(fourcc)) {
    if (!c.use_hevc) {
      ErrOut("NVEnc(HEVC):DISABLED ");
      { done(0xFFFFFFFFu); return; }
    }
  } else if (fccIsDolbyVision(fourcc)) {
    // Changes this object's copy alone, after the store was read: Dolby Vision is encoded even
    // with UseHEVC at 0, and the constant-quality settings are dropped for it.
    c.use_hevc = 1;
    c.force_hevc_crf = c.hevc_use_crf = c.hevc_use_cqp = 0;
  } else {
    st = 0xFFFFFFFFu;  // not ours; the driver is still probed
  }

  // Probe: the driver is loaded only to see that it is there.
  KQHandle library = kqOSLoadLibrary(kNvencLibrary, 2);
  if (!library) {
    ErrOut("\nNVENC(load-FAILED)");
    { done(0xFFFFFFFFu); return; }
  }
  std::string why;
  std::shared_ptr<NvDriver> driver = NvDriver::Load(&why);
  if (!driver) {
    kqOSFreeLibrary(library);
    ErrOut("\nNVENC(load-FAILED)");
    { done(0xFFFFFFFFu); return; }
  }
  const CudaFunctions& cu = driver->cuda();
  const CUresult init = cu.cuInit(0);
  int count = 0;
  // Three outcomes share `count`: negative for a driver error, 0 for a working driver without a
  // device, positive for usable devices. Code 100 keeps the 0, so it gets the "no compatible
  // devices" message.
  if (init == CUDA_SUCCESS) {
    if (cu.cuDeviceGetCount(&count) != CUDA_SUCCESS) count = -1;
  } else if (init != CUresult(100)) {  // 100: CUDA_ERROR_NO_DEVICE
    count = -1;
  }
  if (count < 0) {
    st = 0xFFFFFFFFu;
  } else if (count == 0) {
    ErrFmtOut(kKQLevelCaution, 0, 0, "STATUS(codecNVENC): %s\n", "NVENC - no compatible NVidia devices found");
    st = 0xFFFFFFFFu;
  } else {
    ErrOut("NVENC - found %d NVidia devices", count);
  }
  // Accepted constructions alone reach the listing. The flag is set even when the listing failed,
  // so a failure is not repeated for each new codec object.
  if (st == 0) {
    std::lock_guard<std::mutex> hold(ProcessLock());
    if (!g_capabilities_listed) {
      ListCapabilities(driver);
      g_capabilities_listed = true;
    }
  }
  ErrOut("\nNVEnc returning %d ", int(st));
  // `cu` refers into the driver object and must not be used past this point. The probe keeps
  // nothing: Open loads the driver again for itself.
  driver.reset();
  kqOSFreeLibrary(library);
  done(st);
}

// The qualified name states what a destructor does anyway: overrides of a derived class are not
// reached from here.
CNVENCCodec::~CNVENCCodec() { CNVENCCodec::Close(); }

bool CNVENCCodec::IsH264() const { return fccIsh264(fourcc_) != 0; }
bool CNVENCCodec::IsDolbyVision() const { return fccIsDolbyVision(fourcc_) != 0; }
bool CNVENCCodec::LengthPrefixed() const {
  // The MP4-style codes carry 4-byte lengths; 'hvcr' and the AVI-style H.264 codes keep start codes.
  const uint32_t f = fourcc_;
  // These three are exact values. Any other H.264 code, such as 0x34363248, gets start codes; any
  // non-H.264 code except 'hvcr' gets lengths.
  if (f == 0x31637661u || f == 0x41564331u || f == 0x61766331u) return true;
  if (IsH264()) return false;
  return !Is(f, "hvcr");
}
// Returns a reference so that SetItem can write through it to the setting of the codec in use.
uint32_t& CNVENCCodec::BitRateKbps() { return IsH264() ? cfg_.h264_kbps : cfg_.hevc_kbps; }

int CNVENCCodec::LiveContexts() {
  std::lock_guard<std::mutex> hold(ProcessLock());
  return g_contexts;
}

// Teardown runs from the user inward: flush, encoder, queues, context. It is reached from the
// destructor through Close, where an escaping exception would end the process, hence the catch-all
// handlers. The driver stays loaded, because its function table is needed to destroy the context.
void CNVENCCodec::ReleaseEncoder() {
  if (encoder_) {
    try {
      // A session that was started but not ended is flushed first; the packets it still yields are
      // discarded.
      if (started_ && !ended_) {
        std::vector<std::vector<uint8_t>> rest;
        encoder_->EndEncode(rest);
      }
    } catch (...) {
    }
    // Must come before cuCtxDestroy, since the encoder works inside that context.
    encoder_.reset();
  }
  started_ = ended_ = false;
  packets_.clear();
  records_.clear();
  captions_.clear();
  if (context_ && driver_) {
    std::lock_guard<std::mutex> hold(ProcessLock());
    try {
      driver_->cuda().cuCtxDestroy(context_);
    } catch (...) {
    }
    if (g_contexts > 0) --g_contexts;
  }
  context_ = nullptr;
}

// Prepares the device and a context but no encoder. The format fields are filled before the first
// check that can fail, so they are set even when the call is refused. A driver that was loaded
// stays loaded after a later failure, until Close.
uint32_t CNVENCCodec::Open(uint8_t compress) {
  CCodec::Open(compress);
  const uint32_t f = fourcc_;
  ErrOut("\nCodec:%c%c%c%c-%c-h26XNvEnc ", char(f >> 24), char(f >> 16 & 0xFF), char(f >> 8 & 0xFF), char(f & 0xFF),
         compress ? 'C' : 'D');
  // The height may be negative; its magnitude is what is checked and stored in the record.
  const int32_t h = height_ < 0 ? -height_ : height_;
  video_.height = h;
  video_.width = width_;
  video_.header_size = 40;
  video_.planes = 1;
  // Length of a frame in 90 kHz ticks: 30000/1001 gives 1001 * 90000 / 30000 = 3003, and 25/1
  // gives 3600. Without a rate the 29.97 value is used.
  frame_duration_ = rate_numerator_ ? uint32_t(rate_denominator_ * 90000u / rate_numerator_) : 3003u;
  if (width_ < 200 || h < 200) return 0xFFFFFFFFu;
  // A second Open keeps the existing context, but has already refreshed the size and frame
  // duration above.
  if (context_) return 0;
  if (!driver_) driver_ = NvDriver::Load(nullptr);
  if (!driver_) return 0xFFFFFFFFu;
  const CudaFunctions& cu = driver_->cuda();
  char name[80] = {};
  if (cu.cuInit(0) != CUDA_SUCCESS || cu.cuDeviceGet(&device_, 0) != CUDA_SUCCESS ||
      cu.cuDeviceGetName(name, sizeof name, device_) != CUDA_SUCCESS)
    return 0xFFFFFFFFu;
  ErrOut("Using CUDA Device: %s", name);
  // Held to the end of the function, so creating the context and counting it look like one step to
  // LiveContexts.
  std::lock_guard<std::mutex> hold(ProcessLock());
  CUcontext context = nullptr;
  if (cu.cuCtxCreate(&context, 0, device_) != CUDA_SUCCESS) return 0xFFFFFFFFu;
  // The context is made current by its creation; the encoder pushes it whenever it needs it.
  CUcontext popped;
  cu.cuCtxPopCurrent(&popped);
  context_ = context;
  ++g_contexts;
  return 0;
}

// ReleaseEncoder goes first because it needs driver_; the driver is dropped near the end. Handles
// are nulled or set to -1 as they go, so a repeated Close, as from the destructor, does not
// release the exporter or the dump file twice.
uint32_t CNVENCCodec::Close() {
  ReleaseEncoder();
  if (out_) DFrameMemTrace(11, 0, 0, &out_, kTag, __LINE__);
  if (exporter_ && ambrin_) ambrin_->export_destroy(exporter_);
  exporter_ = nullptr;
  if (dump_fd_ >= 0) ::close(dump_fd_);
  dump_fd_ = -1;
  // ExtractParameterSets does nothing while pps_ is filled, so the sets must be emptied here or
  // the next encoder's would not be read.
  vps_.clear();
  sps_.clear();
  pps_.clear();
  frame_counter_ = 0;
  driver_.reset();
  return CCodec::Close();
}

// The return value is not a success flag: items 2, 3 and 8 echo the value, while the others store
// theirs and still return 0xFFFFFFFF.
uint32_t CNVENCCodec::SetItem(uint32_t item, int64_t value) {
  const uint32_t v = uint32_t(value);
  switch (item) {
    case 0:
      rate_denominator_ = v;
      init_.frameRateDen = v;
      break;
    case 1:
      rate_numerator_ = v;
      init_.frameRateNum = v;
      break;
    case 2: {
      // The sign is dropped in 64 bits before narrowing: -1080 is stored as 1080, though the
      // return value still carries the original bits. Display size equals coded size, which gives
      // square pixels.
      height_ = int32_t(value < 0 ? -value : value);
      init_.encodeHeight = init_.darHeight = uint32_t(height_);
      return v;
    }
    case 3:
      width_ = int32_t(value);
      init_.encodeWidth = init_.darWidth = v;
      return v;
    case 6:
      // Five times the value, computed in 64 bits so the product by 50000 cannot overflow: 4000
      // gives 20000 kbit/s. Zero leaves the rate alone.
      if (v) BitRateKbps() = uint32_t(uint64_t(v) * 50000 / 10000);
      break;
    case 7:
      // Values below 100 are replaced by 1000: 99 gives 1000, while 100 stays 100.
      BitRateKbps() = v < 100 ? 1000 : v;
      break;
    case 8:
      gop_ = v;
      // The two codec configurations share one union, so writing the member of the other codec
      // would overwrite unrelated fields.
      if (IsH264()) config_.encodeCodecConfig.h264Config.idrPeriod = v;
      else config_.encodeCodecConfig.hevcConfig.idrPeriod = v;
      return v;
    case 21:
      ip_distance_ = (!IsH264() && cfg_.hevc_disable_b) ? 1 : v;
      break;
    case 33:
      encoder_mode_ = v;
      break;
    case 34:
      if (Is(fourcc_, "wrtc")) return 0xFFFFFFFFu;
      profile_level_ = v;
      break;
    default:
      break;
  }
  return 0xFFFFFFFFu;
}

uint64_t CNVENCCodec::GetItem(uint32_t item, int64_t) {
  CCodecGetItemPrologue();
  switch (item) {
    case 2: return uint32_t(height_ < 0 ? -height_ : height_);
    case 3: return uint32_t(width_);
    // Bits per pixel; GetPrivateData derives its row size from this item.
    case 4: return (Is(fourcc_, "hvca") || IsDolbyVision()) ? 30u : 24u;
    case 7: return IsH264() ? cfg_.h264_kbps : cfg_.hevc_kbps;
    case 8: return gop_;
    // This and item 11 return what is in video_: the sizes last computed by GetPrivateData or
    // copied in by SetPrivateData.
    case 10: return video_.image_size;
    case 11: return video_.max_frame_size;
    case 21: return ip_distance_;
    default: return 0xFFFFFFFFu;
  }
}

// Never refuses: an unknown format falls back to 0, or to kAR64 for Dolby Vision, and the caller
// learns the choice from the return value. The 'UYVY' and 'yuv2' codes keep the caller's byte
// order, while 'v210' is normalised to kV210.
uint32_t CNVENCCodec::SetColorSpace(uint32_t f) {
  if (Is(f, "UYVY") || Is(f, "yuv2")) colour_space_ = f;
  else if (Is(f, "v210")) colour_space_ = kV210;
  else colour_space_ = IsDolbyVision() ? kAR64 : 0;
  return colour_space_;
}

// Takes a whole or a shortened record. The encoder settings inside it are applied only when the
// record is complete; width_ and height_ are not changed from it.
uint32_t CNVENCCodec::SetPrivateData(void* data, uint32_t* size) {
  if (!data || !size) return 0xFFFFFFFFu;
  // A short record overwrites just its leading bytes of video_, and the rest keeps its earlier
  // values.
  const uint32_t n = std::min<uint32_t>(*size, sizeof(QLXVIDEO));
  std::memcpy(&video_, data, n);
  if (*size >= sizeof(QLXVIDEO)) {
    const QLXVIDEO& r = *static_cast<const QLXVIDEO*>(data);
    // Zero and all ones both mean "not given". The P-frame distance is taken only together with a
    // given GOP length, and only below 128.
    if (r.gop_length != 0 && r.gop_length != 0xFFFFFFFFu) {
      gop_ = r.gop_length;
      if (r.ip_distance < 128) ip_distance_ = (!IsH264() && cfg_.hevc_disable_b) ? 1 : r.ip_distance;
    }
    if (r.setting) encoder_mode_ = r.setting;
  }
  // Runs the stored format through the selection again, so a Dolby Vision object with no format
  // set ends up with kAR64.
  SetColorSpace(colour_space_);
  return 0;
}

// ---------------------------------------------------------------------------------------------------
// Parameter sets and the decoder configuration record

void CNVENCCodec::ExtractParameterSets() {
  // A filled pps_ marks the work as done. This also protects the rewritten sets that BuildRecord
  // stores from being replaced by the encoder's originals.
  if (!encoder_ || !pps_.empty()) return;
  std::vector<uint8_t> seq;
  encoder_->GetSequenceParams(seq);
  vps_.clear();
  sps_.clear();
  pps_.clear();
  std::vector<uint8_t>* target = nullptr;
  // Splits the sequence header at four-byte start codes. Bytes before the first code, and units of
  // other types, have no target and are dropped.
  for (size_t i = 0; i < seq.size(); ++i) {
    if (i + 4 <= seq.size() && seq[i] == 0 && seq[i + 1] == 0 && seq[i + 2] == 0 && seq[i + 3] == 1) {
      i += 4;
      if (i >= seq.size()) break;
      // The HEVC type formula is applied to H.264 too: HEVC headers 0x40, 0x42 and 0x44 give 32,
      // 33 and 34, while the H.264 bytes 0x67 and 0x68 give 51 and 52. HEVC leaves 48 to 63
      // unspecified, so the two ranges do not collide.
      const int t = (seq[i] >> 1) & 63;
      target = t == 32 || t == 50 ? &vps_ : t == 33 || t == 51 ? &sps_ : t == 34 || t == 52 ? &pps_ : nullptr;
    }
    // After a start code, i stands on the unit's header byte, so each stored set begins with its
    // header and has no start code.
    if (target) target->push_back(seq[i]);
  }
}

namespace {

// An HEVC set parsed and written back with the encoder's field signalling.
void MarkSourceFlags(mvps::HevcVps* vps, mvps::HevcSps* sps, bool fields) {
  if (fields) {
    mvps::MarkHevcFieldCoded(vps, sps);
    sps->vui.aspectRatioInfoPresent = true;
    // 255 announces an explicit ratio. A field has half the lines of its frame, so its samples are
    // 1:2, twice as tall as wide.
    sps->vui.aspectRatioIdc = 255;
    sps->vui.sarWidth = 1;
    sps->vui.sarHeight = 2;
    // 544 is 540 rounded up to whole coding blocks. The crop counts in chroma units of two lines
    // for 4:2:0, so 2 removes 4 lines: 540 per field, 1080 per frame.
    if (sps->picWidth == 1920 && sps->picHeight == 544 && !sps->conformanceWindow) {
      sps->conformanceWindow = true;
      sps->confBottom = 2;
    }
    return;
  }
  // The third argument hands each profile its own NonPacked() value back, so that property
  // survives the rewrite.
  for (mvps::HevcProfile* p : {&vps->ptl.general, &sps->ptl.general}) p->SetSourceFlags(true, false, p->NonPacked(), true);
  // The structure is reset before the flag's fields are used, so no leftover value is written out
  // as if the encoder had set it.
  if (!sps->vuiPresent) {
    sps->vuiPresent = true;
    sps->vui = mvps::HevcVui();
  }
  sps->vui.fieldSeq = false;
  sps->vui.frameFieldInfoPresent = true;
}

}  // namespace

// Builds the configuration box in a local buffer and copies it to video_.config at the end, so a
// false return leaves the previous record bytes and header_size in place. H.264 gives a record
// even without sets; HEVC fails until all three are there.
bool CNVENCCodec::BuildRecord() {
  ExtractParameterSets();
  // Twice the final area, so a somewhat overlong record can be built completely and then refused
  // by the size test near the end.
  uint8_t box[2 * sizeof video_.config];
  size_t total = 0;
  if (IsH264()) {
    // avcC: version 1, profile / compatibility / level of the SPS, 4-byte lengths, one SPS, one PPS.
    std::vector<uint8_t> r = {0, 0, 0, 0, 'a', 'v', 'c', 'C', 1};
    // Byte 0 of the set is its NAL header, so bytes 1 to 3 are profile, compatibility and level:
    // 67 64 00 28 gives 64 00 28. Missing bytes become 0.
    for (int i = 1; i <= 3; ++i) r.push_back(sps_.size() > size_t(i) ? sps_[size_t(i)] : 0);
    // Six reserved one bits and the length size minus one: 0xFC | 3 means four-byte lengths.
    r.push_back(0xFF);
    // Three reserved one bits above a five-bit count of 0 or 1.
    r.push_back(sps_.empty() ? 0xE0 : 0xE1);
    if (!sps_.empty()) {
      r.push_back(uint8_t(sps_.size() >> 8));
      r.push_back(uint8_t(sps_.size()));
      r.insert(r.end(), sps_.begin(), sps_.end());
    }
    r.push_back(pps_.empty() ? 0 : 1);
    if (!pps_.empty()) {
      r.push_back(uint8_t(pps_.size() >> 8));
      r.push_back(uint8_t(pps_.size()));
      r.insert(r.end(), pps_.begin(), pps_.end());
    }
    // Checked before the copy into box. A set over 65535 bytes would not fit its 16-bit length
    // field.
    if (r.size() > sizeof box || sps_.size() > 0xFFFF || pps_.size() > 0xFFFF) return false;
    const uint32_t n = uint32_t(r.size());
    // The size was a placeholder of zeros until now. Without sets the box is 15 bytes long, and
    // header_size becomes 55.
    r[0] = uint8_t(n >> 24), r[1] = uint8_t(n >> 16), r[2] = uint8_t(n >> 8), r[3] = uint8_t(n);
    std::memcpy(box, r.data(), n);
    total = n;
  } else {
    if (vps_.empty() || sps_.empty() || pps_.empty()) return false;
    mvps::HevcVps vps;
    mvps::HevcSps sps;
    mvps::HevcPps pps;
    if (!mvps::ReadHevcVps(vps_.data(), vps_.size(), &vps) || !mvps::ReadHevcSps(sps_.data(), sps_.size(), &sps) ||
        !mvps::ReadHevcPps(pps_.data(), pps_.size(), &pps))
      return false;
    const bool dv = IsDolbyVision();
    // For Dolby Vision these copies go into the record exactly as the encoder gave them; the
    // rewriting below is for other HEVC.
    std::vector<uint8_t> v = vps_, s = sps_, p = pps_;
    if (!dv) {
      MarkSourceFlags(&vps, &sps, two_fields_);
      uint8_t buf[kSetBytes];
      size_t n;
      // A writer returns 0 when it fails; the encoder's own bytes are then kept for that set.
      if ((n = mvps::WriteHevcVps(vps, buf, sizeof buf)) != 0) v.assign(buf, buf + n);
      if ((n = mvps::WriteHevcSps(sps, buf, sizeof buf)) != 0) s.assign(buf, buf + n);
      if ((n = mvps::WriteHevcPps(pps, buf, sizeof buf)) != 0) p.assign(buf, buf + n);
      // The stored sets are the rewritten ones from now on (the two-field joiner reads this SPS).
      vps_ = v, sps_ = s, pps_ = p;
      // Parsed again so that the record's summary fields describe the bytes that are stored. The
      // picture set is not needed for those fields.
      if (!mvps::ReadHevcVps(v.data(), v.size(), &vps) || !mvps::ReadHevcSps(s.data(), s.size(), &sps)) return false;
    }
    const mvps::HvccParams params = mvps::HvccForEncoder(vps, sps);
    const size_t n = mvps::WriteHvcc(params, v.data(), v.size(), s.data(), s.size(), p.data(), p.size(), box + 8,
                                     sizeof box - 8);
    if (n == 0) return false;
    const uint32_t size = uint32_t(n + 8);
    box[0] = uint8_t(size >> 24), box[1] = uint8_t(size >> 16), box[2] = uint8_t(size >> 8), box[3] = uint8_t(size);
    std::memcpy(box + 4, "hvcC", 4);
    total = size;
    if (dv) {
      // Whole frames per second, rounded down: 30000/1001 gives 29. The record's own rate comes
      // first, then the one from SetItem, then 0.
      const uint32_t rate = video_.rate_denominator ? video_.rate_numerator / video_.rate_denominator
                                                    : (rate_denominator_ ? uint32_t(rate_numerator_ / rate_denominator_) : 0);
      const uint8_t level = mvps::DoviLevel(uint32_t(width_), rate);
      mvps::DoviConfig dc;
      uint8_t record[24];
      if (!mvps::DoviConfigForProfile(fourcc_, level, &dc) || mvps::WriteDoviConfig(dc, record, sizeof record) != 24)
        return false;
      // The 8-byte box header and the 24-byte record make 32; it follows directly behind the hvcC
      // box.
      const size_t b = mvps::WriteBox(mvps::BoxType("dvvC"), record, sizeof record, box + total, sizeof box - total);
      if (b != 32) return false;
      total += b;
    }
    video_.flags = (video_.flags & ~0x0F000000u) | 0x02000000u;
  }
  // The record area holds 1024 bytes: a longer record is refused rather than cut.
  if (total > sizeof video_.config) return false;
  // Cleared first, so a shorter record leaves no tail of a longer one behind it.
  std::memset(video_.config, 0, sizeof video_.config);
  std::memcpy(video_.config, box, total);
  // The configuration area starts at byte 40, so the header size covers the fixed part plus the
  // boxes.
  video_.header_size = uint32_t(total + 40);
  return true;
}

// With null data this is a size query, answered by 0x3000000. Otherwise video_ is refreshed, the
// record rebuilt and the whole structure copied out; a caller's buffer that is too small gets
// 0xFFFFFFFE before anything changes.
uint32_t CNVENCCodec::GetPrivateData(void* data, uint32_t* size) {
  if (!data) {
    if (!size) return 0xFFFFFFFFu;
    *size = sizeof(QLXVIDEO);
    return 0x3000000u;
  }
  if (!size || *size < sizeof(QLXVIDEO)) return 0xFFFFFFFEu;
  const uint32_t bits = uint32_t(GetItem(4, 0));
  const int32_t h = height_ < 0 ? -height_ : height_;
  // Rows are rounded up to 8 bytes: 1366 pixels of 24 bits are 32784 bits, so 513 units and 4104
  // bytes.
  uint32_t row = uint32_t((uint64_t(width_) * bits + 63) / 64 * 8);
  if (row == 0) row = uint32_t((uint64_t(width_) * bits + 7) / 8);
  video_.header_size = std::max<uint32_t>(video_.header_size, 40);
  video_.width = width_;
  video_.height = h;
  video_.bit_count = uint16_t(bits);
  video_.fourcc = fourcc_;
  video_.image_size = row * uint32_t(h);
  video_.picture_width = uint32_t(width_);
  video_.picture_height = h;
  // A quarter more lines than the picture: 1080 lines give room for 1350.
  video_.max_frame_size = row * uint32_t(h + h / 4);
  // H.264 always carries its avcC (without sets before the first frame); HEVC once the encoder has them.
  if ((IsH264() || encoder_ || !sps_.empty()) && !BuildRecord()) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecNVENC): %s\n", "decoder configuration record does not fit 1024 bytes");
    return 0xFFFFFFFFu;
  }
  // A header size above 40 means BuildRecord stored a box; HEVC before its first sets skips these
  // fields.
  if (!IsH264() && video_.header_size > 40) {
    video_.reserved0 = 1023;
    video_.reserved1[0] = 0x10001u;
    video_.reserved1[1] = 0x41564944u;
    video_.word_1080 = 1023;
    video_.x_pels_per_metre = 0x480000;
    video_.y_pels_per_metre = 0x480000;
    video_.colours_used = 0xFFFFFFFFu;
  }
  std::memcpy(data, &video_, sizeof video_);
  *size = sizeof video_;
  return 0;
}

// ---------------------------------------------------------------------------------------------------
// "DumpES": the stream as the encoder gave it, into a folder of the configuration store's own.

std::string CNVENCCodec::DumpFolder() {
  // Replaces the last path component: /a/b/settings gives /a/b/nvenc_dump. An empty path, or one
  // without a slash, gives "", which OpenDump takes as no dump.
  const std::string config = mvConfigPath();
  const size_t slash = config.rfind('/');
  if (config.empty() || slash == std::string::npos) return "";
  return config.substr(0, slash) + "/nvenc_dump";
}

void CNVENCCodec::OpenDump() {
  // Any failure below leaves dump_fd_ at -1, which turns Dump into a no-op; encoding does not
  // depend on it.
  if (!cfg_.dump_es || dump_fd_ >= 0) return;
  const std::string folder = DumpFolder();
  if (folder.empty()) return;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
  // The folder must be a real folder of this user's (a link in its place is refused), and the file is
  // made anew in it without following a link.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) {
    ErrOut("\nNVENC dump folder %s refused ", folder.c_str());
    return;
  }
  struct stat st {};
  // The owner is read from the open descriptor, not from the path, so the folder checked is the
  // very one the file is created in.
  if (::fstat(dir, &st) == 0 && st.st_uid == ::getuid()) {
    ::unlinkat(dir, "nvenc_dump.265", 0);
    // The old dump was unlinked just before, so O_EXCL succeeds in the normal case, and each
    // opening starts an empty file.
    dump_fd_ = ::openat(dir, "nvenc_dump.265", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  ::close(dir);
}

void CNVENCCodec::Dump(const uint8_t* data, size_t size) {
  if (dump_fd_ < 0) return;
  // write may take fewer bytes than asked, so the loop continues from where it stopped. An error
  // drops the rest of this block, but the file stays open for the next one.
  while (size) {
    const ssize_t n = ::write(dump_fd_, data, size);
    if (n <= 0) return;
    data += n;
    size -= size_t(n);
  }
}

// ---------------------------------------------------------------------------------------------------

uint32_t RegisterNvencCodec(uint32_t, uint32_t index, char* name, char* description, uint32_t* caps,
                            uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags) {
  static const CodecListEntry kEntries[] = {
      {0x61766331u, "h.264 4:2:0 NVENC", "h.264 4:2:0 NVENC", 0x10000021u, 0},
      {0x68766331u, "HEVC 4:2:0 10 Bit NVENC", "HEVC 4:2:0 10 Bit NVENC", 0x10000021u, 0},
      {0x68766361u, "HEVC 4:2:0 10 Bit NVENC", "HEVC 4:2:0 10 Bit NVENC", 0x10000021u, 0},
      {0x68766372u, "HEVC 4:2:0 Raw NVENC", "HEVC 4:2:0 Raw NVENC", 0x10000021u, 0}};
  // A null `out` asks for the list entry at `index`, not for a codec. The literal 4 has to match
  // the number of entries above.
  if (!out) return mvListCodecEntry(kEntries, 4, index, name, description, caps, caps2);
  // The same bit the constructor tests; checking it here avoids building an object that would
  // refuse.
  if (!(flags & 0x1000u)) return 0xFFFFFFFFu;
  return mvCreateCodec<CNVENCCodec>(out, fourcc, flags);
}
