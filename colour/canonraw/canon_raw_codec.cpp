/*
 * Develops camera RAW frames through the SDK, writing straight into the destination or through a
 * temporary 16-bit RGBA buffer that is then converted. Open reads the settings, picks the device
 * and finds the LUT folder; SetColorSpace picks the output format; Convert splits each frame, has
 * Prime supply the header pack and process reference, and runs the SDK's image calls. The header
 * pack is kept from frame to frame, while the process reference lasts only as long as frame
 * numbers run on by one. A process-wide count of live codecs decides when the SDK is initialised
 * and terminated.
 */
#include "colour/canonraw/canon_raw_codec.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "colour/sonyraw/raw_outputs.h"
#include "mirovane/mirovane.h"
#include "platform/config_store.h"
#include "platform/crmsdk/crmsdk_library.h"
#include "platform/log.h"
#include "platform/os_module.h"
#include "platform/os_sync.h"

namespace {

constexpr const char* kKey = "Sternfield\\Codecs\\CanonCRM";
constexpr uint32_t kRecordBytes = sizeof(QLXVIDEO);
constexpr uint32_t kBG48 = 0x42473438u, kAR64 = 0x41523634u, kRG64 = 0x52473634u, kAB64 = 0x41423634u;
constexpr uint32_t kUYVY = 0x59565955u;
constexpr uint32_t kMaxGpus = 64;

// The SDK is initialised for the first live codec and terminated with the last, both under one lock:
// creators wait for the first initialisation and all see its outcome, and a creation after the last
// destruction initialises again.
struct SdkState {
  std::mutex lock;
  int live = 0;
  bool attempted = false;
  uint32_t status = kCodecFail;
};
// A function-local static is built on first use, and the language makes that construction
// thread-safe.
SdkState& State() {
  static SdkState s;
  return s;
}

std::string LastError(const CrmSdk* sdk) {
  char text[260] = {};
  if (sdk) sdk->GetLastError(text, sizeof text);
  text[sizeof text - 1] = 0;
  return text;
}

// The caller is counted even when initialisation fails, so each Acquire must be matched by one
// Release. A failed attempt is not repeated while a codec is live: later callers get the stored
// status.
uint32_t Acquire(const CrmSdk* sdk) {
  SdkState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  ++s.live;
  if (!s.attempted) {
    s.attempted = true;
    try {
      s.status = sdk->InitializeSDK();
      if (s.status != 0)
        ErrOut("\n CRM Error %s %s 0x%08X", "CrmInitializeSDK", LastError(sdk).c_str(), s.status);
    } catch (...) {
      ErrOut("\nException initializing CrmSDK");
      s.status = kCodecFail;
    }
  }
  return s.status;
}

// Only the last holder goes past the count test. Terminate is called only after a successful
// initialisation, and clearing attempted lets the next Acquire initialise again.
void Release(const CrmSdk* sdk) {
  SdkState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  if (--s.live > 0) return;
  if (s.attempted && s.status == 0) {
    try {
      if (uint32_t r = sdk->TerminateSDK(); r != 0)
        ErrOut("\n CRM Error %s %s 0x%08X", "CrmTerminateSDK", LastError(sdk).c_str(), r);
    } catch (...) {
      ErrOut("\nException terminating CrmSDK");
    }
  }
  s.attempted = false;
  s.status = kCodecFail;
}

// Reads one setting. When the read fails, the held default is stored in the configuration and
// *written is set, so the caller can save once after several settings. v is put back to the
// default first, in case the failed read changed it.
uint32_t Value(const char* name, uint32_t held, bool* written) {
  uint32_t v = held;
  if (kqCFGValueDword(0xFFFFFFFFu, kKey, name, &v, 0) != 0) {
    v = held;
    kqCFGValueDword(0xFFFFFFFFu, kKey, name, &v, 1);
    *written = true;
  }
  return v;
}

char FourccChar(uint32_t f, int shift) { return char((f >> shift) & 0xFF); }

}  // namespace

// Widths up to 4096 are class 1, 4097 to 4999 class 2, and 5000 or more class 3.
uint32_t CanonSizeClass(uint32_t width) { return width < 4097 ? 1 : width < 5000 ? 2 : 3; }

// The pitch is in bytes: at width 1920, three 16-bit components give 11520, four give 15360 and
// three 8-bit ones 5760. Only kAR64 follows the destination's own pitch, and only when that is at
// least w * 8. The formats with temp set share one RGBA form and are told apart again after
// decoding, in Convert.
CanonOutputForm CanonFormFor(uint32_t f, uint32_t w, uint32_t destination_pitch) {
  switch (f) {
    case rawout::kRG48: return {16, 3, w * 6, kCrmPixRgb, false, false};
    case kBG48: return {16, 3, w * 6, kCrmPixBgr, false, false};
    case kAR64: return {16, 4, destination_pitch >= w * 8 ? destination_pitch : w * 8, kCrmPixRgba, false, true};
    case rawout::kFl16: return {16, 3, w * 6, kCrmPixRgbHalf, false, false};
    case rawout::kBG64:
    case kRG64:
    case kAB64:
    case rawout::kACS2:
    case rawout::kYuv2:
    case rawout::kV210: return {16, 4, w * 8, kCrmPixRgba, true, false};
    default: return {8, 3, w * 3, kCrmPixRgb, false, false};
  }
}

// An unknown fourcc fails here, but a library that did not load does not: init_status_ then keeps
// kCodecFail and Open refuses. counted_ records that Acquire ran, whatever its outcome, so the
// destructor releases exactly what was taken.
CJPEG2000CanonCodec::CJPEG2000CanonCodec(uint32_t fourcc, uint32_t flags, uint32_t* status)
    : CCodec(fourcc, flags, status) {
  *status = kCodecFail;
  if (fourcc != kCanonCRAW && fourcc != kCanonCraw) return;
  *status = 0;
  const CrmSdk* sdk = CrmSdkLibrary();
  if (!sdk) return;  // every open answers all ones
  init_status_ = Acquire(sdk);
  counted_ = true;
}

// Close comes first because it hands buffers and the process reference back to the SDK, which
// Release may terminate.
CJPEG2000CanonCodec::~CJPEG2000CanonCodec() {
  Close();
  if (counted_) Release(CrmSdkLibrary());
}

// Keeps the SDK's error text and status, logs them and returns the status unchanged. It does not
// end the operation: some callers carry on after it, others return kCodecFail.
uint32_t CJPEG2000CanonCodec::Failed(const char* call, uint32_t status) {
  const CrmSdk* sdk = CrmSdkLibrary();
  std::memset(error_text_, 0, sizeof error_text_);
  if (sdk) sdk->GetLastError(error_text_, sizeof error_text_);
  error_text_[sizeof error_text_ - 1] = 0;
  ErrOut("\n CRM Error %s %s 0x%08X", call, error_text_, status);
  last_status_ = status;
  return status;
}

// Runs at each Open, so a decode quality set earlier through item 30 is replaced by the configured
// one. Missing settings are written with their defaults and saved together at the end.
void CJPEG2000CanonCodec::ReadRegistry() {
  bool written = false;
  allow_opencl_ = Value("AllowOpenCL", 1, &written);
  allow_cuda_ = Value("AllowCuda", 1, &written);
  allow_intel_ = Value("AllowIntel", 1, &written);
  decode_quality_ = Value("DecodeQuality", 2, &written);
  // Only 1 and 2 are used as qualities; another configured value counts as 2, though the stored
  // setting is left as it is.
  if (decode_quality_ != 1 && decode_quality_ != 2) decode_quality_ = 2;
  // The folders searched for "CanonLUTs": absolute folders separated by ':', by default the library's.
  char folders[4096] = {};
  if (kqCFGValueString(0xFFFFFFFFu, kKey, "LUTFolders", folders, sizeof folders, 0) != 0) {
    std::snprintf(folders, sizeof folders, "%s", mvLibraryFolder().c_str());
    kqCFGValueString(0xFFFFFFFFu, kKey, "LUTFolders", folders, sizeof folders, 1);
    written = true;
  }
  lut_search_ = folders;
  if (written) kqCFGSave(0xFFFFFFFFu, 0, 0);
}

// Takes the first listed folder that has a CanonLUTs subfolder. With "/a::/b" the loop tries "/a",
// skips the empty piece and tries "/b"; start then lies past the end and the loop stops. With no
// match lut_found_ stays false and the SDK is given a null folder.
void CJPEG2000CanonCodec::FindLutFolder() {
  lut_folder_.clear();
  lut_absolute_ = 0;
  lut_found_ = false;
  size_t start = 0;
  while (start <= lut_search_.size() && !lut_found_) {
    size_t end = lut_search_.find(':', start);
    if (end == std::string::npos) end = lut_search_.size();
    const std::string folder = lut_search_.substr(start, end - start);
    start = end + 1;
    if (folder.empty() || folder[0] != '/') continue;  // never relative to the working folder
    // The error_code overload makes an unreadable or missing path count as "not a directory"
    // instead of throwing.
    std::error_code ec;
    const std::string candidate = folder + "/CanonLUTs";
    if (std::filesystem::is_directory(candidate, ec)) {
      lut_folder_ = candidate;
      lut_absolute_ = 1;
      lut_found_ = true;
    }
  }
}

// Tries CUDA, then OpenCL, and stays with the CPU when neither is both present and allowed. The
// caller must have checked that the SDK is loaded and have read the allow settings. A failed
// system query is logged and the next kind is tried.
void CJPEG2000CanonCodec::ChooseDevice() {
  const CrmSdk* sdk = CrmSdkLibrary();
  std::free(gpu_list_);
  gpu_list_ = nullptr;
  device_kind_ = kCrmDeviceCpu;
  for (uint32_t kind : {kCrmDeviceCuda, kCrmDeviceOpenCl}) {
    const bool allowed = kind == kCrmDeviceCuda ? allow_cuda_ != 0 : allow_opencl_ != 0;
    gpu_info_ = CrmGpuSystemInfo{};
    if (uint32_t s = sdk->GetGpuSystemInfoWithDevice(&gpu_info_, kind); s != 0) {
      Failed("CrmGetGpuSystemInfoWithDevice", s);
      continue;
    }
    if (gpu_info_.gpu_count == 0 || !allowed) continue;
    const uint32_t count = gpu_info_.gpu_count < kMaxGpus ? gpu_info_.gpu_count : kMaxGpus;
    gpu_list_ = static_cast<CrmGpuInfo*>(std::calloc(count + 1, sizeof(CrmGpuInfo)));
    if (!gpu_list_) return;
    // A failure to fill the list is logged but does not undo the choice of this device kind.
    if (uint32_t s = sdk->GetGpuInfoListWithDevice(gpu_list_, kind); s != 0) Failed("CrmGetGpuInfoListWithDevice", s);
    device_kind_ = kind;
    return;
  }
}

// The order matters: ReadRegistry supplies the allow settings that ChooseDevice tests and the
// search list that FindLutFolder walks. The SDK is tested before ChooseDevice because that method
// calls it unchecked.
uint32_t CJPEG2000CanonCodec::Open(uint8_t compress) {
  if (uint32_t r = CCodec::Open(compress); r != 0) return r;
  KQLock lock(&lock_);
  ReadRegistry();
  if ((stream_fourcc_ != kCanonCRAW && stream_fourcc_ != kCanonCraw) || init_status_ != 0) return kCodecFail;
  const CrmSdk* sdk = CrmSdkLibrary();
  if (!sdk) return kCodecFail;
  ChooseDevice();
  FindLutFolder();
  // A refused LUT folder is logged and Open still succeeds; Prime sets the folder again before it
  // creates a process reference.
  if (uint32_t s = sdk->SetLUTsDirectory(lut_found_ ? lut_folder_.c_str() : nullptr, lut_absolute_); s != 0)
    Failed("CrmSetLUTsDirectory", s);
  bit_count_ = 24;
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf answers -1 when the count is not available; one thread is assumed then.
  threads_ = cpus > 0 ? uint32_t(cpus) : 1;
  video_.header_size = 40;
  video_.width = width_;
  video_.height = height_;
  video_.planes = 1;
  video_.bit_count = 24;
  video_.fourcc = rawout::kYuv2;
  video_.image_size = uint32_t(uint64_t(uint32_t(width_)) * uint32_t(height_) * 3);
  ErrOut("\nCodec:%c%c%c%c-%c-CanonRAW ", FourccChar(fourcc_, 24), FourccChar(fourcc_, 16), FourccChar(fourcc_, 8),
         FourccChar(fourcc_, 0), compress ? 'C' : 'D');
  return 0;
}

// Undoes a failed Prime. The header buffer goes back with the device kind it was allocated for,
// and the null pointer makes the next Prime build the pack again from that frame.
void CJPEG2000CanonCodec::FreeSdkBuffers() {
  const CrmSdk* sdk = CrmSdkLibrary();
  if (sdk && header_buffer_) sdk->Deallocate(header_buffer_, device_kind_);
  header_buffer_ = nullptr;
  header_pack_size_ = 0;
  std::free(gpu_list_);
  gpu_list_ = nullptr;
}

// Each pointer is cleared after its release, so closing again, as the destructor does after an
// explicit Close, frees nothing twice. device_kind_ must still be the one the header buffer was
// allocated with.
uint32_t CJPEG2000CanonCodec::Close() {
  CCodec::Close();
  KQLock lock(&lock_);
  delete[] tables_.markers;
  delete[] tables_.size_words;
  tables_ = CanonHeaderTables{};
  const CrmSdk* sdk = CrmSdkLibrary();
  if (sdk && header_buffer_) sdk->Deallocate(header_buffer_, device_kind_);
  header_buffer_ = nullptr;
  header_pack_size_ = 0;
  if (sdk && process_ref_) sdk->ReleaseProcessRef(process_ref_);
  process_ref_ = nullptr;
  std::free(gpu_list_);
  gpu_list_ = nullptr;
  first_frame_ = 1;
  return 0;
}

uint32_t CJPEG2000CanonCodec::SetItem(uint32_t item, int64_t value) {
  KQLock lock(&lock_);
  const int32_t v = int32_t(value);
  switch (item) {
    case 0: rate_denominator_ = uint64_t(uint32_t(v)); return 0;
    case 1: rate_numerator_ = uint32_t(v); return 0;
    case 2:
      // Only the magnitude of the height is kept. INT32_MIN has no positive counterpart in 32
      // bits, so INT32_MAX stands in for it.
      height_ = v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v;
      video_.height = height_;
      return uint32_t(height_);
    case 3:
      width_ = v;
      video_.width = v;
      return uint32_t(v);
    case 4:
      bit_count_ = uint32_t(value) & 0xFFFF;
      video_.bit_count = uint16_t(bit_count_);
      return bit_count_;
    case 6: item6_ = uint32_t(v); return 0;
    // Held in thousandths: 25 is stored and returned as 25000, and GetItem divides it back to 25.
    case 7: frame_rate_x1000_ = uint32_t(v) * 1000u; return frame_rate_x1000_;
    case 10: audio_rate_ = kCodecFail; return kCodecFail;
    case 11: audio_bits_ = kCodecFail; return kCodecFail;
    case 18: threads_ = item32_ = uint32_t(v); return 0;
    // Values 0 and 4 select quality 2 and all others quality 1, because only bit 2 is ignored: 4 &
    // ~4 is 0, while 5 & ~4 is 1.
    case 30: decode_quality_ = (uint32_t(v) & ~4u) == 0 ? 2 : 1; return 0;
    case 32: item32_ = uint32_t(v); return 0;
    default: return kCodecFail;
  }
}

uint64_t CJPEG2000CanonCodec::GetItem(uint32_t item, int64_t) {
  CCodecGetItemPrologue();
  KQLock lock(&lock_);
  switch (item) {
    case 2: return uint32_t(height_);
    case 3: return uint32_t(width_);
    case 4: return bit_count_;
    case 6: return item6_;
    case 7: return frame_rate_x1000_ / 1000;
    // Unknown items answer 64 one bits, which no 32-bit item value can equal.
    default: return ~uint64_t(0);
  }
}

// Maps the host's format to the one Convert will write and returns it, so the caller can see a
// substitution such as kUYVY becoming kYuv2. A format not listed gives 0.
uint32_t CJPEG2000CanonCodec::SetColorSpace(uint32_t f) {
  KQLock lock(&lock_);
  switch (f) {
    case kUYVY:
    case rawout::kYuv2: output_fourcc_ = rawout::kYuv2; break;
    case rawout::kFl16: case 0x58593634u: case rawout::kBG64: case rawout::kRG48: case rawout::kV210:
    // The values 3 and 24 are kept as they are and reach the default case of CanonFormFor, which
    // is packed 8-bit RGB.
    case 0x58593438u: case 3: case 24:
      output_fourcc_ = f;
      break;
    case 0x41435331u: case 0x41435332u: case 0x41436363u: case 0x41436367u: case 0x41437078u: case 0x41436374u:
      output_fourcc_ = rawout::kACS2;
      break;
    // Zero does not stop Convert: CanonFormFor answers it with 8-bit RGB.
    default: output_fourcc_ = 0; break;
  }
  colour_space_ = output_fourcc_;
  return output_fourcc_;
}

// With null data it reports a size of 0. Otherwise the caller's record is filled in part: the
// first 40 bytes, the configuration area, fourcc2 and the flags.
uint32_t CJPEG2000CanonCodec::GetPrivateData(void* data, uint32_t* size) {
  if (!data) {
    if (!size) return kCodecFail;
    *size = 0;
    return 0;
  }
  if (size && *size < kRecordBytes) return kCodecFail;
  KQLock lock(&lock_);
  video_.header_size = 40;
  video_.width = width_;
  video_.height = height_;
  video_.bit_count = 24;
  video_.fourcc = stream_fourcc_;
  video_.fourcc2 = stream_fourcc_;
  auto* r = static_cast<QLXVIDEO*>(data);
  std::memcpy(r, &video_, 40);
  std::memcpy(r->config, video_.config, sizeof r->config);
  r->fourcc2 = video_.fourcc2;
  // Sets bit 25 and clears bits 24, 26 and 27; the other flag bits stay as the record had them.
  r->flags = (r->flags & ~0x0D000000u) | 0x02000000u;
  return 0;
}

// With null data it reports the record size. The size then decides what is taken: an exact record
// replaces video_, while a longer one gives only its flags and the codestream header that follows
// it.
uint32_t CJPEG2000CanonCodec::SetPrivateData(void* data, uint32_t* size) {
  if (!data) {
    if (!size) return kCodecFail;
    *size = kRecordBytes;
    return 0x3000000u;
  }
  if (!size) return kCodecFail;
  if (*size < kRecordBytes) return 0xFFFFFFFEu;
  KQLock lock(&lock_);
  const auto* r = static_cast<const QLXVIDEO*>(data);
  if (*size == kRecordBytes) std::memcpy(&video_, r, kRecordBytes);
  record_flags_ = r->flags;
  if (*size > kRecordBytes) {
    // The codestream header after the record: its markers and image-size words.
    if (!tables_.markers) tables_.markers = new CanonMarkerEntry[kCanonMarkerEntries]();
    // Both tables are allocated once and live until Close. A later parse resets the counts but not
    // the old entries, so only those below the counts are valid.
    if (!tables_.size_words) tables_.size_words = new uint16_t[kCanonSizeWords]();
    // The parser's result is not passed on: after an error the entries read before it remain and
    // the call still returns 0.
    CanonParseHeader(static_cast<const uint8_t*>(data) + kRecordBytes, *size - kRecordBytes, &tables_);
  }
  return 0;
}

// Makes sure a header pack and a process reference exist, and does nothing when both do. The pack
// comes first because the process reference needs the format id read from it. On failure no partly
// built state stays behind, so the next frame starts afresh.
uint32_t CJPEG2000CanonCodec::Prime(const CanonFrameBlocks& b) {
  const CrmSdk* sdk = CrmSdkLibrary();
  if (!header_buffer_) {
    if (uint32_t s = sdk->Allocate(&header_buffer_, kCrmHeaderBufferBytes, device_kind_); s != 0 || !header_buffer_) {
      header_buffer_ = nullptr;
      Failed("CrmAllocate headerBuffer", s ? s : kCodecFail);
      return kCodecFail;
    }
    pack_input_.block[0] = {b.header, b.header_length};
    pack_input_.block[1] = {b.second, b.second_length};
    pack_input_.block[2] = {b.image, b.image_length};
    uint32_t s = sdk->CreateHeaderPack(&pack_input_, 3, header_buffer_, kCrmHeaderBufferBytes, &header_pack_size_);
    // A reported size larger than the buffer is treated as a failure, since later calls pass that
    // size along with the buffer.
    if (s != 0 || header_pack_size_ > kCrmHeaderBufferBytes) {
      Failed("CrmCreateHeaderPack", s ? s : kCodecFail);
      FreeSdkBuffers();
      return kCodecFail;
    }
    // Failures of these three queries are only logged; the pack stays in use.
    if ((s = sdk->GetFormatId(header_buffer_, header_pack_size_, &format_id_)) != 0) Failed("CrmGetFormatId", s);
    if ((s = sdk->GetImageInfo(format_id_, header_buffer_, header_pack_size_, kCrmInfoCaptureWidth, &capture_width_)) != 0)
      Failed("CrmGetImageInfo", s);
    if ((s = sdk->GetImageInfo(format_id_, header_buffer_, header_pack_size_, kCrmInfoCaptureHeight, &capture_height_)) != 0)
      Failed("CrmGetImageInfo", s);
  }
  if (!process_ref_) {
    if (uint32_t s = sdk->SetLUTsDirectory(lut_found_ ? lut_folder_.c_str() : nullptr, lut_absolute_); s != 0)
      Failed("CrmSetLUTsDirectory", s);
    // A negative width counts as 0 and gives class 1; cast directly it would become a huge number
    // and give class 3.
    const uint32_t size_class = CanonSizeClass(uint32_t(width_ < 0 ? 0 : width_));
    if (uint32_t s = sdk->CreateProcessRef(&process_ref_, format_id_, device_kind_, device_word1_, process_parameter_,
                                           size_class);
        s != 0 || !process_ref_) {
      process_ref_ = nullptr;
      Failed("CrmCreateProcessRef", s ? s : kCodecFail);
      FreeSdkBuffers();
      return kCodecFail;
    }
    first_frame_ = 1;
  }
  return 0;
}

// Decodes one frame. Checks on the input, the output size and the destination's capacity come
// before the first image call, so a refused frame leaves no partial picture.
uint32_t CJPEG2000CanonCodec::Convert(DFRAME* source, DFRAME* destination) {
  if (!source || !destination || !source->buffer || source->data_length == 0 || !decompress_) return kCodecFail;
  const CrmSdk* sdk = CrmSdkLibrary();
  if (!sdk || init_status_ != 0 || !destination->buffer) return kCodecFail;
  try {
    CanonFrameBlocks blocks;
    if (source->data_length > source->buffer_size && source->buffer_size != 0) return kCodecFail;
    if (!CanonSplitFrame(source->buffer, source->data_length, &blocks)) {
      ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecCanonRAW): %s\n", "frame blocks overrun the frame");
      return kCodecFail;
    }
    const uint32_t frame = source->header.frame_number;
    // The reference is kept only for the direct successor: after frame 10, frame 11 reuses it,
    // while 12 or a repeated 10 starts a new one. A failed frame does not move last_frame_, so the
    // frame after it also starts anew.
    if (process_ref_ && frame != last_frame_ + 1) {
      sdk->ReleaseProcessRef(process_ref_);
      process_ref_ = nullptr;
      first_frame_ = 1;
    }
    if (uint32_t s = Prime(blocks); s != 0) return s;

    decode_ = CrmDecodeParams();
    decode_.format_id = format_id_;
    decode_.decode_quality = decode_quality_;
    decode_.device_kind = device_kind_;
    decode_.device_word1 = device_word1_;
    decode_.device_word2 = device_word2_;
    const uint32_t development[5] = {5600, 5, 1, 2, 1};
    std::memcpy(decode_.development, development, sizeof development);
    decode_.colour_temperature = 3200;
    out_size_ = CrmOutSizeParams();
    const uint32_t output[5] = {1, 2, 16, 0x20001, 1};
    std::memcpy(out_size_.output, output, sizeof output);
    uint32_t ow = 0, oh = 0;
    if (uint32_t s = sdk->GetOutImageSize(&out_size_, &ow, &oh, header_buffer_, header_pack_size_); s != 0) {
      Failed("CrmGetOutImageSize", s);
      return kCodecFail;
    }
    // Bounds the picture at 8 bytes a pixel, the largest form, so that the 32-bit pitch and buffer
    // sizes below cannot wrap. The first limit is 16777215 pixels across; 8192 x 4320 needs
    // 283115520 bytes and passes.
    if (ow == 0 || oh == 0 || ow > 0x7FFFFFFu / 8 || uint64_t(ow) * oh * 8 > (uint64_t(1) << 32) - 1) return kCodecFail;

    // A row_bytes of zero or less is passed as 0, which makes kAR64 fall back to the packed pitch.
    const CanonOutputForm form =
        CanonFormFor(output_fourcc_, ow, destination->row_bytes > 0 ? uint32_t(destination->row_bytes) : 0);
    // The temporary route needs the size of the converted picture, the direct route pitch times
    // height: 8-bit RGB at 1920 x 1080 takes 5760 * 1080 = 6220800 bytes.
    const uint64_t need = form.temp ? rawout::PictureBytes(output_fourcc_, ow, oh) : uint64_t(form.pitch) * oh;
    // The destination must hold the whole picture: nothing is written otherwise.
    if (need == 0 || destination->buffer_size < need) return kCodecFail;
    if (!form.temp && form.bits == 8) std::memset(destination->buffer, 0, size_t(need));

    void* target = destination->buffer;
    uint32_t target_size = destination->buffer_size;
    void* temp = nullptr;
    if (form.temp) {
      target_size = ow * oh * 8;
      if (uint32_t s = sdk->Allocate(&temp, target_size, device_kind_); s != 0 || !temp) {
        Failed("CrmAllocate TempBuffer", s ? s : kCodecFail);
        return kCodecFail;
      }
      target = temp;
    }
    // The three image calls take the same arguments, so one lambda serves them all and logs a
    // failure under the given name.
    auto image = [&](CrmImage_t call, const char* name) {
      const uint32_t s = call(process_ref_, target, target_size, form.bits, form.components, form.pitch, form.format,
                              blocks.image, blocks.image_length, &decode_, &out_size_, header_buffer_,
                              header_pack_size_);
      if (s != 0) Failed(name, s);
      return s;
    };
    uint32_t s = 0;
    // A new process reference takes its first frame through enqueue and dequeue before GetImage;
    // later frames go to GetImage alone. The mark is cleared only when both calls succeed, so a
    // failed start is repeated.
    if (first_frame_) {
      s = image(sdk->EnqueueImage, form.temp ? "CrmEnqueueImage tmpBuffer" : "CrmEnqueueImage PDFrame");
      if (s == 0) s = image(sdk->DequeueImage, form.temp ? "CrmDequeueImage tmpBuffer" : "CrmDequeueImage PDFrame");
      if (s == 0) first_frame_ = 0;
    }
    if (s == 0) s = image(sdk->GetImage, form.temp ? "CrmGetImage tmpBuffer" : "CrmGetImage PDFrame");
    uint64_t written = need;
    if (s == 0 && form.temp) {
      const auto* rgba = static_cast<const uint8_t*>(temp);
      uint8_t* dst = destination->buffer;
      switch (output_fourcc_) {
        case rawout::kACS2: written = rawout::Rgba64ToAces(dst, rgba, ow, oh, size_t(ow) * 8, 1); break;
        case rawout::kYuv2: written = rawout::Rgba64ToYuv2(dst, rgba, ow, oh, size_t(ow) * 8); break;
        case rawout::kV210: written = rawout::Rgba64ToV210(dst, rgba, ow, oh, size_t(ow) * 8); break;
        default: written = rawout::CopyRgba64(dst, rgba, ow, oh, size_t(ow) * 8); break;
      }
    }
    // Freed before the status is tested, so a failed decode gives the buffer back too.
    if (temp) sdk->Deallocate(temp, device_kind_);
    if (s != 0) return kCodecFail;
    last_frame_ = frame;
    destination->data_length = uint32_t(written);
    // Sets bits 28 and 17, clears bits 31, 29 and 16, and keeps the rest of the destination's
    // flags.
    destination->flags = (destination->flags & 0x4FFCFFFFu) | 0x10020000u;
    return 0;
  } catch (...) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecCanonRAW): %s\n", "exception-Convert() ");
  }
  return kCodecFail;
}

// With out given it creates a codec for either spelling of the fourcc. Without it, it describes
// the single list entry, whose name depends on selector.
uint32_t RegisterCanonRawCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                               uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags) {
  if (out) {
    if (fourcc != kCanonCRAW && fourcc != kCanonCraw) return kCodecFail;
    return mvCreateCodec<CJPEG2000CanonCodec>(out, fourcc, flags);
  }
  const CodecListEntry entry = {kCanonCRAW, selector == 2 ? "JPEG2000" : "Std JPEG2000", "Canon CRM", 0x10000023u, 0};
  return mvListCodecEntry(&entry, 1, index, name, description, caps, caps2);
}
