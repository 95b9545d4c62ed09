/*
 * Decodes compressed video on an NVIDIA GPU through CUDA and hands the pictures back as converted
 * frames. The constructor settles from the settings, the FOURCC and a capability query whether the
 * stream can be served, and keeps driver_ only if it can. Open then builds the context and
 * decoder, and Convert feeds one sample and takes out at most one picture a call. Parameter sets
 * from SetPrivateData wait in config_ until a decoder exists and go in ahead of the next sample.
 * One process-wide mutex covers driver loading and the creation and destruction of contexts.
 */
#include "codecs/h264/nvdec/nvdec_codec.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/config_store.h"
#include "platform/fourcc.h"
#include "platform/log.h"
#include "platform/nvidia/nv_loader.h"

namespace {

constexpr const char* kKey = "Sternfield\\Codecs\\NVDEC";
constexpr uint32_t kStatusUnsupported = 2;

// CUDA start-up and context creation, process-wide.
std::mutex& ProcessLock() {
  // Built on the first call, which C++ makes thread-safe, so the lock does not depend on the order
  // in which globals are initialised.
  static std::mutex m;
  return m;
}

void Status(const char* text) { ErrFmtOut(kKQLevelCaution, 0, 0, "STATUS(codecUNVDEC): %s\n", text); }
void Caution(const char* text) { ErrFmtOut(kKQLevelCaution, 0, 0, "CAUTION(codecUNVDEC): %s\n", text); }
void Error(const char* text) { ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecUNVDEC): %s\n", text); }

// 0xFFFFFFFF doubles as the mark for "not set": a stored value equal to it is replaced by the
// fallback, just like a missing one. The wrote flag is raised but never cleared here, so one flag
// can gather several reads and the caller saves once.
uint32_t ReadDword(const char* name, uint32_t fallback, bool* wrote) {
  uint32_t v = 0xFFFFFFFFu;
  if (kqCFGValueDword(kKQConfigRoot, kKey, name, &v, 0) == 0 && v != 0xFFFFFFFFu) return v;
  kqCFGValueDword(kKQConfigRoot, kKey, name, &fallback, 1);
  *wrote = true;
  return fallback;
}

// Narrower than fccIsh264: a code that passes there but is absent here gets kStatusUnsupported
// instead of kCodecFail. The match is on the exact 32-bit value, so letter case and byte order
// count; 0x31637661 and 0x61766331 hold the same bytes in opposite orders and are both listed.
bool AcceptedH264(uint32_t f) {
  static const uint32_t kList[] = {0x31637661u, 0x34363248u, 0x34363258u, 0x34363268u,
                                   0x34363269u, 0x34363278u, 0x41564331u, 0x61766331u};
  return std::find(std::begin(kList), std::end(kList), f) != std::end(kList);
}
bool IsHvcA(uint32_t f) { return f == 0x68766341u || f == 0x41637668u; }

// What the capability probe asks for: codec, chroma format and depth of the stream the FOURCC names.
struct Probe {
  cudaVideoCodec codec;
  cudaVideoChromaFormat chroma;
  // Bits above 8, as CUVID counts them: 0 asks for 8-bit and 2 for 10-bit.
  unsigned depth_minus8;
};

}  // namespace

// Refusals come cheapest first: the flag test, then the settings and the FOURCC, and the driver is
// loaded only if those pass. The flag test returns before any setting is read, so such a request
// writes nothing to the configuration.
CNVDECCodec::CNVDECCodec(uint32_t fourcc, uint32_t flags, uint32_t* status) : CCodec(fourcc, flags, status) {
  uint32_t result = 0;
  auto finish = [&](uint32_t r) {
    if (status) *status = r;
  };
  if (flags & 0x1000u) {
    finish(kCodecFail);
    return;
  }
  bool wrote = false;
  // The default is 0, so the codec refuses all streams until this setting is made nonzero. The
  // switches below it count only after that.
  use_nvdec_ = ReadDword("UseNVDec", 0, &wrote);
  use_avci_ = ReadDword("UseAVCi", 1, &wrote);
  use_h264_ = ReadDword("UseH264", 1, &wrote);
  use_hevc_ = ReadDword("UseHEVC", 1, &wrote);
  use_mpeg2_ = ReadDword("UseMPEG2", 0, &wrote);
  use_vp8_ = ReadDword("UseVP8", 1, &wrote);
  use_vp9_ = ReadDword("UseVP9", 1, &wrote);
  use_av1_ = ReadDword("UseAV1", 1, &wrote);
  use_xdcam_ = ReadDword("UseXDCam", 0, &wrote);
  if (wrote) kqCFGSave(kKQConfigRoot, 0, 0);

  Probe probe{cudaVideoCodec_H264, cudaVideoChromaFormat_420, 0};
  if (!use_nvdec_) {
    result = kCodecFail;
  } else if (fccIsAVCi(fourcc)) {
    // AVC-Intra is 10-bit 4:2:2 (or 4:2:0 at 50 Mbit/s, also 10-bit): asked for as 4:2:2.
    if (!use_avci_) result = kCodecFail;
    // This branch stands ahead of plain H.264, so a code that both helpers accept is governed by
    // UseAVCi and probed at 10 bits.
    probe = {cudaVideoCodec_H264, cudaVideoChromaFormat_422, 2};
  } else if (fccIsh264(fourcc)) {
    if (!use_h264_) result = kCodecFail;
    else if (!AcceptedH264(fourcc)) result = kStatusUnsupported;
  } else if (fccIsHEVC(fourcc)) {
    if (!use_hevc_) result = kCodecFail;
    else if (!IsHvcA(fourcc)) result = kStatusUnsupported;
    // The probe asks for 8 + 2 = 10 bits whatever the stream holds, so a card that reports no
    // 10-bit HEVC support is refused for 8-bit streams too.
    probe = {cudaVideoCodec_HEVC, cudaVideoChromaFormat_420, 2};
  } else if (fccIsMpeg(fourcc)) {
    // XDCAM needs both switches: with UseMPEG2 at 1 and UseXDCam at 0, other MPEG codes go on to
    // the probe and XDCAM codes are refused.
    if (!use_mpeg2_ || (fccIsXDCam(fourcc) && !use_xdcam_)) result = kCodecFail;
    probe.codec = cudaVideoCodec_MPEG2;
  } else if (fccIsVP8(fourcc)) {
    if (!use_vp8_) result = kCodecFail;
    probe.codec = cudaVideoCodec_VP8;
  } else if (fccIsVP9(fourcc)) {
    if (!use_vp9_) result = kCodecFail;
    probe.codec = cudaVideoCodec_VP9;
  } else if (fccIsAV1(fourcc)) {
    if (!use_av1_) result = kCodecFail;
    probe.codec = cudaVideoCodec_AV1;
  } else {
    result = kCodecFail;
  }
  // Open casts this back to choose the decoder; the chroma format and depth serve the capability
  // query alone.
  codec_code_ = int(probe.codec);

  if (result == 0) {
    std::lock_guard<std::mutex> lock(ProcessLock());
    std::string why;
    driver_ = NvDecodeDriver::Load(&why);
    int count = 0;
    constexpr CUresult kNoDevice = static_cast<CUresult>(100);  // what cuInit answers on a machine without one
    // Without a driver the status becomes CUDA_ERROR_UNKNOWN, which the first branch below
    // catches. The later branches can therefore use driver_ without testing it.
    const CUresult started = driver_ ? driver_->cuda().cuInit(0) : CUDA_ERROR_UNKNOWN;
    if (started != CUDA_SUCCESS && started != kNoDevice) {
      Caution("\nWARNING: Unabled to initialize CUDA ");
      result = kCodecFail;
    } else if (started == kNoDevice || driver_->cuda().cuDeviceGetCount(&count) != CUDA_SUCCESS || count <= 0) {
      Status("NVDEC - no compatible NVidia devices found");
      result = kCodecFail;
    } else {
      ErrOut("NVDEC - found %d NVidia devices", count);
      ErrOut("Checking Caps ");
      const CudaFunctions& cu = driver_->cuda();
      CUdevice dev = 0;
      CUcontext ctx = nullptr;
      CUVIDDECODECAPS caps{};
      caps.eCodecType = probe.codec;
      caps.eChromaFormat = probe.chroma;
      caps.nBitDepthMinus8 = probe.depth_minus8;
      bool supported = false;
      // The capability query works on the current context, so a temporary one is made, and
      // cuCtxCreate makes it current on this thread. Device 0 is also the one Open uses, so the
      // answer holds for the card that will decode.
      if (cu.cuDeviceGet(&dev, 0) == CUDA_SUCCESS && cu.cuCtxCreate(&ctx, 0, dev) == CUDA_SUCCESS) {
        supported = driver_->cuvid().cuvidGetDecoderCaps(&caps) == CUDA_SUCCESS && caps.bIsSupported;
        CUcontext popped;
        // Popping gives the calling thread back the context it had before. A failed destroy is
        // only logged and does not change the verdict.
        cu.cuCtxPopCurrent(&popped);
        if (cu.cuCtxDestroy(ctx) != CUDA_SUCCESS) ErrOut("Error destroying cuda context ");
      } else {
        Caution("\nWARNING: Unabled to initialize CUDA ");
      }
      if (!supported) {
        ErrOut("\nWARNING: This codec is not supported by your NVidia card ");
        result = kCodecFail;
      }
    }
    // An empty driver_ marks a refused object: Open fails on it.
    if (result != 0) driver_.reset();
  }
  // The result line belongs to the start-up: a codec switched off says nothing (the factory asks every
  // decompressing request here first, and the class that serves it speaks first).
  if (use_nvdec_) ErrOut("\nNVDec returning %d ", int(result));
  finish(result);
}

CNVDECCodec::~CNVDECCodec() { Release(); }

// Can be called repeatedly, since a null context_ is skipped. It takes ProcessLock, which is not
// recursive, so a caller must not hold that lock. config_ and config_pending_ are left alone, so
// parameter sets handed over before Open survive the Release that Open makes.
void CNVDECCodec::Release() {
  // The decoder was built on context_, so it has to go before the context is destroyed.
  decoder_.reset();
  if (context_ && driver_) {
    std::lock_guard<std::mutex> lock(ProcessLock());
    if (driver_->cuda().cuCtxDestroy(context_) != CUDA_SUCCESS) ErrOut("Error destroying cuda context ");
  }
  context_ = nullptr;
  drained_ = false;
  info_printed_ = false;
}

uint32_t CNVDECCodec::Open(uint8_t compress) {
  CCodec::Open(compress);
  const uint32_t f = fourcc_;
  // Printed from the high byte down: 0x61766331 shows as avc1, and 0x31637661 as 1cva.
  ErrOut("\nCodec:%c%c%c%c-%c-h26xNVDec ", char(f >> 24), char(f >> 16 & 0xFF), char(f >> 8 & 0xFF), char(f & 0xFF),
         compress ? 'C' : 'D');
  if (compress || !driver_) return kCodecFail;
  // Opening again without Close would otherwise overwrite context_ and leak the earlier context.
  Release();
  try {
    {
      // The inner block ends the lock before the decoder is built. An exception also unlocks it on
      // the way out, which lets the handler below call Release without deadlock.
      std::lock_guard<std::mutex> lock(ProcessLock());
      const CudaFunctions& cu = driver_->cuda();
      int count = 0;  // (CUDA was started by the constructor)
      driver_->Check(cu.cuDeviceGetCount(&count), "cuDeviceGetCount");
      const int ordinal = 0;
      if (ordinal >= count) {
        const std::string text = "GPU ordinal out of range. Should be within [0, " + std::to_string(count - 1) + "]";
        Error(text.c_str());
        return kCodecFail;
      }
      driver_->Check(cu.cuDeviceGet(&device_, ordinal), "cuDeviceGet");
      char name[80] = {};
      cu.cuDeviceGetName(name, sizeof name, device_);
      driver_->Check(cu.cuCtxCreate(&context_, 0, device_), "cuCtxCreate");
      CUcontext popped;
      // cuCtxCreate left the context current on this thread; it is taken off again, and the
      // decoder receives it explicitly instead.
      cu.cuCtxPopCurrent(&popped);
    }
    decoder_ = std::make_unique<NvDecoder>(driver_, context_, cudaVideoCodec(codec_code_));
  } catch (const NVENCException& e) {
    Error(e.what());
    // If building the decoder throws, the context already exists and is destroyed here.
    Release();
    return kCodecFail;
  }
  // Covers a SetPrivateData that came before Open, when there was no decoder to feed.
  if (config_pending_ && !FeedConfiguration()) return kCodecFail;
  return kCodecOk;
}

uint32_t CNVDECCodec::Close() {
  Release();
  return CCodec::Close();
}

bool CNVDECCodec::FeedConfiguration() {
  // Cleared before the attempt, so a set that the decoder rejects is reported once and not sent
  // again with each sample.
  config_pending_ = false;
  if (!decoder_ || config_.annexb.empty()) return true;
  try {
    decoder_->Decode(config_.annexb.data(), config_.annexb.size(), CUVID_PKT_ENDOFPICTURE);
  } catch (const NVENCException& e) {
    Error(e.what());
    return false;
  }
  return true;
}

uint32_t CNVDECCodec::SetItem(uint32_t item, int64_t value) {
  switch (item) {
    case 0: rate_denominator_ = uint64_t(value); return kCodecOk;
    case 1: rate_numerator_ = uint32_t(value); return kCodecOk;
    // Only the magnitude is kept for height and width: -1080 is stored as 1080.
    case 2: height_ = int32_t(value < 0 ? -value : value); return kCodecOk;
    case 3: width_ = int32_t(value < 0 ? -value : value); return kCodecOk;
    case 4: bit_count_ = uint32_t(value); return kCodecOk;
    case 7: data_rate_ = uint32_t(value); return kCodecOk;
    default: return kCodecFail;
  }
}

uint64_t CNVDECCodec::GetItem(uint32_t item, int64_t) {
  CCodecGetItemPrologue();
  switch (item) {
    case 0: return rate_denominator_;
    case 1: return rate_numerator_;
    case 2: return uint32_t(height_);
    case 3: return uint32_t(width_);
    // The stream's own depth takes over once the decoder knows the format; until then the caller's
    // value from SetItem is returned.
    case 4: return decoder_ && decoder_->HasFormat() ? uint32_t(decoder_->GetBitDepth()) : bit_count_;
    case 7: return data_rate_;
    default: return kCodecFail;
  }
}

// Success returns the FOURCC itself, not kCodecOk. A refused code leaves the previous colour space
// in force.
uint32_t CNVDECCodec::SetColorSpace(uint32_t fourcc) {
  if (NvdecOutputOf(fourcc) == NvdecOutput::kNone) return kCodecFail;
  colour_space_ = fourcc;
  return fourcc;
}

uint32_t CNVDECCodec::GetPrivateData(void* data, uint32_t* size) {
  if (!size) return kCodecFail;
  if (!data) {
    *size = sizeof(QLXVIDEO);
    return kCodecOk;
  }
  // The caller's size is left unchanged on this failure; a call with null data tells how much room
  // is needed.
  if (*size < sizeof(QLXVIDEO)) return 0xFFFFFFFEu;
  std::memcpy(data, &video_, sizeof(QLXVIDEO));
  *size = sizeof(QLXVIDEO);
  return kCodecOk;
}

uint32_t CNVDECCodec::SetPrivateData(void* data, uint32_t* size) {
  if (!data || !size || *size == 0) return kCodecFail;
  // Bytes past the size of QLXVIDEO are neither stored nor parsed, and a shorter record is padded
  // with zeros in video_.
  const size_t n = std::min<size_t>(*size, sizeof(QLXVIDEO));
  std::memset(&video_, 0, sizeof video_);
  std::memcpy(&video_, data, n);
  if (!ParameterSetCodec()) return kCodecOk;
  NvdecConfig config;
  switch (NvdecReadPrivateData(static_cast<const uint8_t*>(data), n, &config)) {
    case NvdecRecordResult::kOk: break;
    case NvdecRecordResult::kNoRecord: return kCodecOk;  // nothing to configure: the samples carry their sets
    case NvdecRecordResult::kIllegalType: Error("Illegal HEVC type in MP4 hvcC atom "); return kCodecFail;
    default: Error("damaged decoder configuration record"); return kCodecFail;
  }
  // Replaced only after the whole record has been read without error, so a bad one leaves the
  // earlier config_ in use, although video_ already holds the new bytes.
  config_ = std::move(config);
  config_pending_ = true;
  if (decoder_ && !FeedConfiguration()) return kCodecFail;
  return kCodecOk;
}

uint32_t CNVDECCodec::Convert(DFRAME* source, DFRAME* destination) {
  if (!decoder_ || !source || !destination) return kCodecFail;
  // Set first, so each failure below leaves a length of 0. The same 0 together with kCodecOk means
  // that no picture is ready yet, so callers must look at the length as well as the status.
  destination->data_length = 0;
  const NvdecOutput output = NvdecOutputOf(colour_space_);
  if (output == NvdecOutput::kNone) return kCodecFail;
  try {
    // The claimed length is cut to the buffer's size, and a null buffer counts as an empty source.
    const uint32_t length = source->buffer ? std::min(source->data_length, source->buffer_size) : 0;
    if (length == 0) {
      // An empty source drains the decoder, one picture a call; with nothing left it is an error.
      if (!drained_) {
        // The null packet tells the decoder that the stream has ended, and drained_ keeps it to
        // one. With three pictures waiting, three empty calls return one each and the fourth
        // fails.
        decoder_->Decode(nullptr, 0);
        drained_ = true;
      }
      if (decoder_->FramesWaiting() == 0) return kCodecFail;
    } else {
      // New data ends the drain, so the next empty source signals the end of the stream again.
      drained_ = false;
      if (config_pending_ && !FeedConfiguration()) return kCodecFail;
      const uint8_t* data = source->buffer;
      size_t size = length;
      if (ParameterSetCodec()) {
        if (!NvdecSampleToAnnexB(source->buffer, length, config_.length_size, &sample_)) {
          Error("damaged sample: a NAL length runs past the data");
          return kCodecFail;
        }
        // These samples carry length-prefixed NAL units while the decoder takes Annex B, so it is
        // given the rewritten copy. That copy lives in sample_ and must stay untouched until
        // Decode returns.
        data = sample_.data();
        size = sample_.size();
      }
      // The flag says that the packet completes a picture, so the parser need not wait for the
      // next sample to see where it ends. The frame number travels as the timestamp and comes back
      // with its own picture.
      decoder_->Decode(data, size, CUVID_PKT_ENDOFPICTURE, int64_t(source->header.frame_number));
    }
    if (!info_printed_ && decoder_->HasFormat()) {
      ErrOut("\nVideoInfo: %s ", decoder_->GetVideoInfo().c_str());
      info_printed_ = true;
    }
    if (decoder_->FramesWaiting() == 0) return kCodecOk;  // the picture comes with a later call

    // The destination is checked before the picture is taken, so that a bigger one gets it.
    const int w = decoder_->GetWidth(), h = decoder_->GetHeight();
    const int64_t need = NvdecOutputBytes(output, w, h);
    if (!destination->buffer || need <= 0 || uint64_t(need) > destination->buffer_size) {
      Error("destination buffer too small for the decoded picture");
      return kCodecFail;
    }
    const CUVIDEOFORMAT& f = decoder_->GetVideoFormat();
    const uint32_t matrix = NvdecMatrix(f.video_signal_description.matrix_coefficients,
                                        f.video_signal_description.video_full_range_flag, w, h);
    int64_t timestamp = 0;
    // The picture leaves the queue here, so a conversion that fails below does not offer it again.
    const uint8_t* picture = decoder_->GetFrame(&timestamp);
    const int64_t written = NvdecConvertPicture(output, picture, decoder_->GetFrameBytes(), decoder_->IsP016(), w, h,
                                                decoder_->GetRowBytes(), decoder_->GetChromaRow(), matrix,
                                                destination->buffer, destination->buffer_size);
    if (written < 0) {
      Error("cannot convert the decoded picture");
      return kCodecFail;
    }
    // From here GetItem reports the decoded size in place of what SetItem gave.
    width_ = w;
    height_ = h;
    destination->data_length = uint32_t(written);
    // The number belongs to the picture, not to the sample just fed: with reordering, sample 7 may
    // go in while picture 5 comes out, and the header then says 5.
    destination->header.frame_number = uint32_t(timestamp);
    destination->flags = (destination->flags | MV_FRAME_AFTER_CONVERT_SET) & ~MV_FRAME_AFTER_CONVERT_CLEAR;
    return kCodecOk;
  } catch (const NVENCException& e) {
    Error(e.what());
    return kCodecFail;
  }
}

// The 0x1000 test repeats the constructor's own, which spares building an object that would refuse
// itself.
uint32_t CreateNvdecCodec(uint32_t, uint32_t, char*, char*, uint32_t*, uint32_t*, CCodec** out, uint32_t fourcc,
                          uint32_t flags) {
  // Nothing to list; created for decompression only.
  if (!out || (flags & 0x1000u)) return kCodecFail;
  return mvCreateCodec<CNVDECCodec>(out, fourcc, flags);
}
