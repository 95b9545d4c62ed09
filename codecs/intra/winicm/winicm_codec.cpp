#include "codecs/intra/winicm/winicm_codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "codecs/intra/jpeg/jpeg_codec.h"
#include "codecs/intra/uncompressed/frame_util.h"
#include "mirovane/mirovane.h"
#include "platform/config_store.h"
#include "platform/fourcc.h"
#include "platform/kq_types.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/os_system.h"
#include "platform/pixconv/bitmap_rows.h"
#include "platform/pixconv/pixconv.h"

namespace {

constexpr uint32_t kYuv2 = 0x32767579;  // the host's 8-bit 4:2:2 (UYVY order)
constexpr uint32_t kHost24 = 24;
constexpr uint32_t kUYVY = VcmFourcc("UYVY"), kUYNV = VcmFourcc("UYNV"), kYUY2 = VcmFourcc("YUY2");
constexpr uint32_t kYUNV = VcmFourcc("YUNV"), kYVYU = VcmFourcc("YVYU"), kCyuv = VcmFourcc("cyuv");
constexpr uint32_t k2vuy = VcmFourcc("2vuy"), kYuv2Code = VcmFourcc("yuv2"), kHDYC = VcmFourcc("HDYC");
constexpr uint32_t kV210 = VcmFourcc("v210"), kA12v = VcmFourcc("a12v");
constexpr uint32_t kDvsd = VcmFourcc("dvsd"), kDv25 = VcmFourcc("dv25"), kDv50 = VcmFourcc("dv50");
constexpr uint32_t kDvhd = VcmFourcc("dvhd"), kDvc = VcmFourcc("dvc "), kDvcp = VcmFourcc("dvcp");
constexpr uint32_t kDv5n = VcmFourcc("dv5n"), kDv5p = VcmFourcc("dv5p"), kDvrw = VcmFourcc("dvrw");
constexpr uint32_t kMMES = VcmFourcc("MMES"), kM701 = VcmFourcc("M701"), kMJPG = VcmFourcc("MJPG");
constexpr uint32_t kRLE = VcmFourcc("RLE "), kMrle = VcmFourcc("mrle"), kYVU9 = VcmFourcc("YVU9");
constexpr uint32_t kNfvd = 0x6476666E, kPfvd = 0x64766670;
constexpr uint32_t kCapsWord = 0x10000023;
constexpr uint32_t kRecordBitmapBytes = 1068;  // a record's bitmap area ends before its second FOURCC

constexpr const char* kWinIcmKey = "Sternfield\\Codecs\\WINICM";
constexpr const char* kGlobalKey = "Sternfield\\Codecs\\Global";

// Handlers the listings pass over (the system's own and other codecs'), in memory order.
constexpr uint32_t kSkippedHandlers[] = {0x52473330, 0x43463344, 0x33525942, 0x42595232, 0x43463332,
                                         0x43464844, 0x44484643, 0x59553634, 0x52473438, 0x57503133,
                                         0x58564944, 0x64686663, 0x72323130};

bool Skipped(uint32_t handler) {
  return std::find(std::begin(kSkippedHandlers), std::end(kSkippedHandlers), handler) != std::end(kSkippedHandlers);
}

bool IsDvCode(uint32_t f) {
  return f == kDvsd || f == kDv25 || f == kDv50 || f == kDvhd || f == kDvc || f == kDvcp || f == kDv5n ||
         f == kDv5p || fccIsDv25(f) || fccIsDv50(f) || fccIsDv100(f);
}
bool IsMatrox(uint32_t f) { return (f & 0xFFFFFF) == (kM701 & 0xFFFFFF) || f == kMMES; }
bool Is8Bit422(uint32_t f) {
  return f == kUYVY || f == kUYNV || f == kYUY2 || f == kYUNV || f == kYVYU || f == kCyuv || f == k2vuy ||
         f == kYuv2Code || f == kHDYC;
}

void Warn(const char* text) { ErrFmtOut(kKQLevelWarning, 0, 0, "WARNING(codecUWinICM): %s\n", text); }

uint32_t RgbImageSize(int32_t w, int32_t h, int bits) {
  return uint32_t((int64_t(w) * bits + 31) / 32 * 4 * (h < 0 ? -h : h));
}

void SetRgb(VcmBitmapHeader* f, int32_t w, int32_t h, int bits) {
  f->size = sizeof *f;
  f->width = w;
  f->height = h;
  f->planes = 1;
  f->bit_count = uint16_t(bits);
  f->compression = 0;
  f->image_size = RgbImageSize(w, h, bits);
}

// A driver query inside a guard: a driver that throws answers -1.
intptr_t GuardedSend(HIC ic, uint32_t message, const void* a, const void* b) {
  try {
    return ICSendMessage(ic, message, reinterpret_cast<intptr_t>(a), reinterpret_cast<intptr_t>(b));
  } catch (...) {
    return -1;
  }
}

void FormatHex(uint32_t v, char16_t* out) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", v);
  VcmWiden(text, out, 16);
}

// Logs the information of every installed driver (but the skipped) that reports the type or handler.
void ListDrivers(uint32_t handler_asked) {
  for (uint32_t handler : VcmInstalledHandlers(kIcTypeVideo)) {
    if (Skipped(handler)) continue;
    VcmIcInfo info{};
    info.size = sizeof info;
    if (!ICInfo(kIcTypeVideo, handler, &info)) continue;
    HIC ic = ICOpen(info.type, handler, kIcModeCompress);
    if (!ic) continue;
    if (ICGetInfo(ic, &info, sizeof info) &&
        (info.type == kIcTypeVideo || info.handler == handler_asked)) {
      char16_t version[16], icm[16];
      FormatHex(info.version, version);
      FormatHex(info.version_icm, icm);
      ErrOut("\nName        : %s", VcmNarrow(info.name, 16).c_str());
      ErrOut("Desc        : %s", VcmNarrow(info.description, 128).c_str());
      ErrOut("Driver      : %s", VcmNarrow(info.driver, 128).c_str());
      ErrOut("Version     : %s", VcmNarrow(version, 16).c_str());
      ErrOut("ICM Version : %s", VcmNarrow(icm, 16).c_str());
      ErrOut("fccType     : 0x%08X", info.type);
      ErrOut("fccHandler  : 0x%08X\n", info.handler);
    }
    ICClose(ic);
  }
}

}  // namespace

CWinICMCodec::CWinICMCodec(uint32_t fourcc, uint32_t flags, uint32_t* status)
    : CCodec(fourcc, flags, status), requested_fourcc_(fourcc) {
  stream_fourcc_ = fourcc;
  load_icm_ = mvConfigDword(kWinIcmKey, "LoadICM", 1);
  info_.size = sizeof info_;
  rate_numerator_ = 30000;
  rate_denominator_ = 1001;
  format_flag_ = 1;
  // The object is whole whatever the FOURCC: whether a driver serves it shows at Open.
  *status = 0;
}

CWinICMCodec::~CWinICMCodec() {
  Close();
  AVIFileExit();
  CoUninitialize();
}

void CWinICMCodec::EndDriver() {
  if (!driver_) return;
  try {
    ICSendMessage(driver_, decompress_ ? kIcmDecompressEnd : kIcmCompressEnd, 0, 0);
  } catch (...) {
  }
  ICClose(driver_);
  driver_ = nullptr;
}

uint32_t CWinICMCodec::Close() {
  CCodec::Close();
  EndDriver();
  KQFree(work_);
  KQFree(previous_);
  work_ = previous_ = nullptr;
  work_size_ = 0;
  have_previous_ = false;
  return 0;
}

bool CWinICMCodec::CanCompressColorSpace(uint32_t fourcc) { return fourcc == 0 || fourcc == kYuv2 || fourcc == kHost24; }

bool CWinICMCodec::CanDecompressColorSpace(uint32_t fourcc) {
  if (fourcc == 0 || fourcc == kHost24) return true;
  return fourcc == kYuv2 && (fourcc_ == kDv50 || fourcc_ == kDv25 || fourcc_ == kDvsd);
}

uint32_t CWinICMCodec::SetColorSpace(uint32_t fourcc) {
  if (!(decompress_ ? CanDecompressColorSpace(fourcc) : CanCompressColorSpace(fourcc))) return colour_space_;
  colour_space_ = fourcc;
  const uint32_t depth = fourcc == 0 ? 32 : fourcc == kHost24 ? 24 : 8;
  if (decompress_)
    bit_count_ = depth;
  else
    host_depth_ = depth;
  return colour_space_;
}

uint64_t CWinICMCodec::GetItem(uint32_t item, int64_t) {
  const uint32_t base = CCodecGetItemPrologue();
  switch (item) {
    case MV_ITEM_HEIGHT: return uint32_t(output_.header.height);
    case MV_ITEM_WIDTH: return uint32_t(output_.header.width);
    case MV_ITEM_BIT_DEPTH: return allowed_depth_mask_ ? output_.header.bit_count : bit_count_;
    case MV_ITEM_QUALITY: return (info_.flags & kVidcfQuality) && fourcc_ ? quality_ : 0xFFFFFFFFu;
    case MV_ITEM_BIT_RATE_KBPS:
      bit_rate_ = 0;
      return 0xFFFFFFFFu;
    case MV_ITEM_GOP_LENGTH: return Temporal() ? key_rate_ : 0xFFFFFFFFu;
    case MV_ITEM_AUDIO_RATE: return audio_rate_;
    case MV_ITEM_AUDIO_BITS: return audio_bits_;
    default: return item >= 2 && item <= 11 ? 0xFFFFFFFFu : base;
  }
}

uint32_t CWinICMCodec::SetItem(uint32_t item, int64_t value) {
  const uint32_t v = uint32_t(value);
  switch (item) {
    case MV_ITEM_RATE_DENOMINATOR:
      if (v) rate_denominator_ = v;
      return uint32_t(rate_denominator_);
    case MV_ITEM_RATE_NUMERATOR:
      if (v) rate_numerator_ = v;
      return rate_numerator_;
    case MV_ITEM_HEIGHT: {
      int32_t lines = int32_t(value < 0 ? -value : value);
      // The DV and Matrox formats have their sizes.
      if (IsDvCode(stream_fourcc_) && stream_fourcc_ != kDvhd) lines = lines <= 480 ? 480 : 576;
      else if (stream_fourcc_ == kDvhd || stream_fourcc_ == kM701) lines = 1080;
      else if (stream_fourcc_ == kMMES) lines = lines <= 512 ? 512 : 608;
      height_ = lines;
      return uint32_t(height_);
    }
    case MV_ITEM_WIDTH:
      width_ = int32_t(value < 0 ? -value : value);
      if (IsDvCode(stream_fourcc_) && stream_fourcc_ != kDvhd) width_ = 720;
      else if (stream_fourcc_ == kDvhd || stream_fourcc_ == kM701) width_ = 1920;
      else if (stream_fourcc_ == kMMES) width_ = 720;
      return uint32_t(width_);
    case MV_ITEM_BIT_DEPTH:
      if (v == 8 || v == 16 || v == 24 || v == 32) bit_count_ = v;
      return bit_count_;
    case MV_ITEM_QUALITY:
      if (info_.flags & kVidcfQuality) quality_ = std::min<uint32_t>(v, 10000);
      return quality_;
    case MV_ITEM_GOP_LENGTH:
      if (Temporal()) key_rate_ = v;
      return key_rate_;
    case MV_ITEM_AUDIO_RATE:
      audio_rate_ = v;
      return audio_rate_;
    case MV_ITEM_AUDIO_BITS:
      audio_bits_ = v;
      return audio_bits_;
    default:
      return item <= 11 ? 0xFFFFFFFFu : 0xFFFFFFFFu;
  }
}

// The input format for the codec FOURCC: bit count, compression and image size of each storage format.
void CWinICMCodec::FillStorageFormat() {
  std::memset(&input_, 0, sizeof input_);
  VcmBitmapHeader& f = input_.header;
  const uint32_t c = stream_fourcc_;
  const int32_t w = width_, h = height_;
  f.size = sizeof f;
  f.width = w;
  f.height = h;
  f.planes = 1;
  f.compression = c;
  format_flag_ = 0;
  if (c == 0) {
    SetRgb(&f, w, h, 32);
    format_flag_ = 1;
  } else if (Is8Bit422(c)) {
    f.bit_count = 16;
    f.image_size = uint32_t(PixconvRowBytes422_8(w) * h);
  } else if (c == kV210 || c == kA12v) {
    f.bit_count = 20;
    f.image_size = uint32_t(PixconvV210Pitch(w) * h);
  } else if (c == kDvsd || c == kDv25 || c == kDvc || c == kDvcp) {
    f.bit_count = 24;
    f.image_size = h <= 480 ? 120000 : 144000;
  } else if (c == kDv50 || c == kDv5n || c == kDv5p) {
    f.bit_count = 24;
    f.image_size = h <= 480 ? 240000 : 288000;
  } else if (c == kDvhd) {
    f.bit_count = 24;
    f.image_size = 576000;
  } else if (IsMatrox(c)) {
    f.bit_count = 24;
    f.image_size = uint32_t(int64_t(w) * h * 2);
  } else {
    f.bit_count = 24;
    f.image_size = uint32_t(int64_t(w) * h * 3);
  }
  std::memcpy(&output_, &input_, sizeof output_);
  output_.header.image_size = uint32_t(int64_t(output_.header.bit_count) / 8 * h * w);
}

uint32_t CWinICMCodec::Open(uint8_t compress) {
  CCodec::Open(compress);
  EndDriver();
  FillStorageFormat();
  ListDrivers(stream_fourcc_);
  if (!ICInfo(kIcTypeVideo, stream_fourcc_, &info_)) return kCodecFail;
  if (!compress) {
    HIC ic = ICOpen(info_.type, info_.handler, kIcModeDecompress);
    if (!ic) return kCodecFail;
    ICClose(ic);  // the conversion opens its own
    if (!IsDvCode(stream_fourcc_) && !IsMatrox(stream_fourcc_)) {
      input_.header.bit_count = uint16_t(bit_count_);
      input_.header.compression = stream_fourcc_;
    }
    SetRgb(&output_.header, width_, height_, 32);
    uncompressed::LogOpened(fourcc_, false, "WinICM");
    return 0;
  }
  const uint32_t result = OpenCompress();
  uncompressed::LogOpened(fourcc_, true, "WinICM");
  return result;
}

uint32_t CWinICMCodec::OpenCompress() {
  HIC ic = ICOpen(info_.type, info_.handler, kIcModeCompress);
  if (!ic && info_.handler != stream_fourcc_) {
    info_.handler = stream_fourcc_;
    ic = ICOpen(info_.type, info_.handler, kIcModeCompress);
  }
  if (!ic) {
    if (requested_fourcc_ != kUYVY) return kCodecFail;
    stream_fourcc_ = kUYNV;
    if (!ICInfo(kIcTypeVideo, kUYNV, &info_)) return kCodecFail;
    ic = ICOpen(info_.type, info_.handler, kIcModeCompress);
    if (!ic) return kCodecFail;
  }
  ICGetInfo(ic, &info_, sizeof info_);
  FormatHex(info_.version, version_);
  FormatHex(info_.version_icm, icm_version_);
  SetRgb(&input_.header, width_, height_, 32);
  if (Temporal() && fourcc_) {
    uint32_t rate = 0;
    if (GuardedSend(ic, kIcmGetDefaultKeyFrameRate, &rate, nullptr) == kIcErrOk) key_rate_ = rate;
  }
  if (info_.flags & kVidcfQuality) {
    uint32_t quality = 0;
    if (GuardedSend(ic, kIcmGetDefaultQuality, &quality, reinterpret_cast<void*>(sizeof quality)) == kIcErrOk)
      quality_ = quality;
  }
  // The output format, for the input layouts in turn: the host's own first, then 32 and 24 bits.
  struct Layout {
    uint32_t compression;
    int bits;
  };
  Layout layouts[3] = {{0, 32}, {0, 24}, {0, 32}};
  int count = 2;
  if (host_depth_ == 24) layouts[0] = {0, 24}, layouts[1] = {0, 32};
  if (host_depth_ == 8) layouts[0] = {kUYVY, 16}, layouts[1] = {0, 32}, layouts[2] = {0, 24}, count = 3;
  intptr_t result = kIcErrBadFormat;
  for (int i = 0; i < count; ++i) {
    VcmBitmapHeader& in = input_.header;
    SetRgb(&in, width_, height_, layouts[i].bits);
    if (layouts[i].compression) {
      in.compression = layouts[i].compression;
      in.image_size = uint32_t(PixconvRowBytes422_8(width_) * height_);
    }
    // The driver's format must fit the block.
    const intptr_t need = GuardedSend(ic, kIcmCompressGetFormat, &in, nullptr);
    if (need < intptr_t(sizeof(VcmBitmapHeader)) || need > intptr_t(sizeof output_)) {
      result = need < 0 ? need : kIcErrBadFormat;
      continue;
    }
    std::memset(&output_, 0, sizeof output_);
    if (GuardedSend(ic, kIcmCompressGetFormat, &in, &output_) != kIcErrOk) continue;
    result = GuardedSend(ic, kIcmCompressQuery, &in, &output_);
    if (result == kIcErrOk) break;
  }
  ICClose(ic);
  return result == kIcErrOk ? 0 : kCodecFail;
}

bool CWinICMCodec::IsSpecialOutput() { return Temporal(); }

uint32_t CWinICMCodec::GetPrivateData(void* data, uint32_t* size) {
  if (!data) {
    if (!size) return kCodecFail;
    *size = sizeof(QLXVIDEO);
    return 0x01000000u;
  }
  if (!size || *size < sizeof(QLXVIDEO)) return 0xFFFFFFFEu;
  QLXVIDEO* record = static_cast<QLXVIDEO*>(data);
  const VcmFormatBlock& block = decompress_ ? input_ : output_;
  std::memcpy(record, &block, kRecordBitmapBytes);
  if (!decompress_) {
    if (requested_fourcc_ == kNfvd || requested_fourcc_ == kPfvd)
      record->fourcc = record->fourcc2 = requested_fourcc_;
    else
      record->fourcc2 = record->fourcc;
  }
  if (stream_fourcc_ == kYVU9) {
    record->bit_count = 9;
    record->quality = 0xFFFFFFFFu;
    record->word_1080 = 0;
  }
  record->flags = (record->flags & ~0x0E000000u) | 0x01000000u;
  return 0;
}

uint32_t CWinICMCodec::SetPrivateData(void* data, uint32_t* size) {
  if (!data || !size) return kCodecFail;
  if (*size < sizeof(QLXVIDEO)) return 0xFFFFFFFEu;
  const QLXVIDEO* record = static_cast<const QLXVIDEO*>(data);
  VcmFormatBlock& block = decompress_ ? input_ : output_;
  std::memset(&block, 0, sizeof block);
  // The header and as much of the colour table as the record's bitmap area holds.
  const uint32_t table = std::min<uint32_t>(record->colours_used, (kRecordBitmapBytes - 40) / 4);
  std::memcpy(&block.header, record, 40);
  std::memcpy(block.rest, record->config, std::max<uint32_t>(table * 4, 16));
  block.header.size = 40;
  uint32_t& c = block.header.compression;
  if (c == kDvc || c == kDvcp) c = kDvsd;
  else if (c == kDv5n || c == kDv5p) c = kDv50;
  else if (IsDvCode(c) && c != kDvsd && c != kDv50) c = kDv25;
  else if (fccIsJpeg(c)) c = kMJPG;
  else if (IsMatrox(c)) c = kMMES;
  const int32_t w = block.header.width, h = block.header.height < 0 ? -block.header.height : block.header.height;
  if (c == kV210 || c == kA12v) block.header.image_size = uint32_t(PixconvV210Pitch(w) * h);
  else if (Is8Bit422(c)) block.header.image_size = uint32_t(PixconvRowBytes422_8(w) * h);
  if (c) stream_fourcc_ = c;
  return 0;
}

uint32_t CWinICMCodec::Convert(DFRAME* source, DFRAME* destination) {
  if (!source || !destination) return kCodecFail;
  const uint32_t start = vsyncGetCurMs();
  const uint32_t result = decompress_ ? Decompress(source, destination) : Compress(source, destination);
  if (decompress_ && result == 0) uncompressed::MarkConverted(destination);
  ErrOut("\nWinIcm Convert %ld Ms", long(vsyncGetCurMs() - start));
  return result;
}

uint32_t CWinICMCodec::Decompress(DFRAME* source, DFRAME* destination) {
  destination->data_length = 0;
  if (!uncompressed::HasData(source, 1)) return kCodecFail;
  input_.header.image_size = source->data_length;
  const int32_t w = width_, h = height_;
  if (!driver_) {
    driver_ = ICLocate(kIcTypeVideo, 0, &input_.header, nullptr, kIcModeDecompress);
    if (!driver_) {
      Warn("Unable to open codec for decompress");
      return kCodecFail;
    }
    bool found;
    if (colour_space_ == kYuv2) {
      std::memset(&output_, 0, sizeof output_);
      output_.header = input_.header;
      output_.header.compression = kUYVY;
      output_.header.bit_count = 16;
      output_.header.height = h;
      output_.header.width = w;
      output_.header.image_size = uint32_t(PixconvRowBytes422_8(w) * h);
      found = GuardedSend(driver_, kIcmDecompressQuery, &input_, &output_) == kIcErrOk;
    } else {
      found = ICGetDisplayFormat(driver_, &input_.header, &output_.header, int(bit_count_), w, h) != nullptr ||
              ICGetDisplayFormat(driver_, &input_.header, &output_.header, 0, 0, 0) != nullptr;
      found = found && GuardedSend(driver_, kIcmDecompressQuery, &input_, &output_) == kIcErrOk;
    }
    if (!found) {
      Warn("Unable to find compatible decompression format");
      ICClose(driver_);
      driver_ = nullptr;
      return kCodecFail;
    }
    GuardedSend(driver_, kIcmDecompressBegin, &input_, &output_);
  }
  const VcmBitmapHeader& out = output_.header;
  const int32_t ow = out.width, oh = out.height < 0 ? -out.height : out.height;
  const uint32_t out_bytes = out.compression ? out.image_size : RgbImageSize(ow, oh, out.bit_count);
  if (ow <= 0 || oh <= 0 || out_bytes == 0) return kCodecFail;
  if (work_size_ < out_bytes) {
    KQFree(work_);
    work_ = static_cast<uint8_t*>(KQAlloc(out_bytes));
    work_size_ = work_ ? out_bytes : 0;
    if (!work_) return kCodecFail;
  }
  const uint32_t flags = (source->flags & 0x10000000u) ? 0 : kIcDecompressNotKeyFrame;
  intptr_t r;
  try {
    r = ICDecompress(driver_, flags, &input_.header, source->buffer, &output_.header, work_);
  } catch (...) {
    r = kIcErrInternal;
  }
  if (r != kIcErrOk) return kCodecFail;

  // To the host: top-down rows of the host's pixel.
  const int host_bpp = colour_space_ == kYuv2 ? 2 : colour_space_ == kHost24 ? 3 : 4;
  const int64_t host_row = colour_space_ == kYuv2 ? PixconvRowBytes422_8(w) : int64_t(w) * host_bpp;
  const uint64_t need = uint64_t(host_row) * h;
  if (!uncompressed::EnsureCapacity(destination, need, false, "WinICM", __LINE__)) return kCodecFail;
  uint8_t* dst = destination->buffer;
  const int out_row = int((int64_t(ow) * out.bit_count + 31) / 32 * 4);
  const bool bottom_up = out.height > 0;
  const int rows = std::min(oh, h);
  if (colour_space_ == kYuv2) {
    if (out.compression != kUYVY || ow < w) return kCodecFail;
    for (int y = 0; y < rows; ++y) std::memcpy(dst + host_row * y, work_ + int64_t(PixconvRowBytes422_8(ow)) * y, size_t(host_row));
  } else {
    if (out.compression != 0) return kCodecFail;
    const int cw = std::min(ow, w);
    // Convert rows to the host pixel at the driver's width, then widen when the driver's picture is narrower.
    const bool widen = ow < w;
    std::vector<uint8_t> narrow;
    uint8_t* target = dst;
    int target_row = int(host_row);
    if (widen) {
      narrow.resize(size_t(ow) * host_bpp * rows);
      target = narrow.data();
      target_row = ow * host_bpp;
    }
    int rc = -1;
    bool flipped = false;
    if (host_bpp == 4) {
      switch (out.bit_count) {
        case 32:
          if (out_row != target_row) break;
          // Straight into place: the flip is the copy.
          if (bottom_up && !widen) {
            rc = ccnvt_flip_vert(target, work_, cw, rows, target_row);
            flipped = true;
          } else {
            rc = kqOSCopyMemorySafeFast(target, work_, size_t(out_row) * rows, size_t(target_row) * rows) ? 0 : -1;
          }
          break;
        case 24: rc = ccnvt_rgb24_rgba32(target, target_row, work_, out_row, widen ? ow : cw, rows); break;
        case 16: rc = ccnvt_rgb16_rgba32(target, target_row, work_, out_row, widen ? ow : cw, rows); break;
        case 8: rc = ccnvt_rgb8_rgba32(target, target_row, work_, out_row, widen ? ow : cw, rows, output_.rest); break;
        default: break;
      }
    } else if (out.bit_count == 24) {
      rc = out_row == target_row ? 0 : -1;
      if (rc == 0) std::memcpy(target, work_, size_t(out_row) * rows);
    } else if (out.bit_count == 32) {
      rc = ccnvt_rgba32_rgb24(target, target_row, work_, out_row, widen ? ow : cw, rows);
    }
    if (rc != 0) return kCodecFail;
    if (widen) {
      rc = host_bpp == 4 ? kqExpand_Width_RGB32(dst, int(host_row), w, target, target_row, ow, rows)
                         : kqExpand_Width_RGB24(dst, int(host_row), w, target, target_row, ow, rows);
      if (rc != 0) return kCodecFail;
    }
    if (bottom_up && !flipped) ccnvt_flip_vert(dst, dst, w, rows, int(host_row));
  }
  destination->data_length = uint32_t(need);
  return 0;
}

uint32_t CWinICMCodec::Compress(DFRAME* source, DFRAME* destination) {
  destination->data_length = 0;
  if (!driver_) {
    driver_ = ICLocate(kIcTypeVideo, stream_fourcc_, &input_.header, &output_.header, kIcModeCompress);
    if (!driver_) driver_ = ICLocate(kIcTypeVideo, stream_fourcc_, &input_.header, nullptr, kIcModeCompress);
    if (!driver_) return kCodecFail;
    GuardedSend(driver_, kIcmCompressBegin, &input_, &output_);
    frame_number_ = 0;
  }
  VcmBitmapHeader& in = input_.header;
  const int32_t w = in.width, h = in.height < 0 ? -in.height : in.height;
  const int64_t host_row = host_depth_ == 8 ? PixconvRowBytes422_8(w) : int64_t(w) * (host_depth_ / 8);
  if (w <= 0 || h <= 0 || !uncompressed::HasData(source, uint64_t(host_row) * h)) return kCodecFail;
  const uint32_t in_bytes = in.compression ? in.image_size : RgbImageSize(w, h, in.bit_count);
  if (work_size_ < in_bytes) {
    KQFree(work_);
    KQFree(previous_);
    work_ = static_cast<uint8_t*>(KQAlloc(in_bytes));
    previous_ = static_cast<uint8_t*>(KQAlloc(in_bytes));
    work_size_ = work_ && previous_ ? in_bytes : 0;
    have_previous_ = false;
    if (!work_size_) return kCodecFail;
  }
  const uint8_t* src = source->buffer;
  int rc = -1;
  const int in_row = int((int64_t(w) * in.bit_count + 31) / 32 * 4);
  if (in.compression == kUYVY && host_depth_ == 8) {
    std::memcpy(work_, src, size_t(host_row) * h);
    rc = 0;
  } else if (in.compression == 0 && host_depth_ == 32 && in.bit_count == 32) {
    rc = ccnvt_flip_vert(work_, src, w, h, int(host_row));
  } else if (in.compression == 0 && host_depth_ == 32 && in.bit_count == 24) {
    rc = ccnvt_rgba32_rgb24_invert(work_, in_row, src, int(host_row), w, h);
  } else if (in.compression == 0 && host_depth_ == 24 && in.bit_count == 32) {
    rc = ccnvt_rgba24_rgb32_invert(work_, in_row, src, int(host_row), w, h);
  } else if (in.compression == 0 && host_depth_ == 24 && in.bit_count == 24 && in_row == host_row) {
    rc = ccnvt_flip_vert(work_, src, w, h, int(host_row));
  }
  if (rc != 0) return kCodecFail;
  in.image_size = in_bytes;

  intptr_t max = GuardedSend(driver_, kIcmCompressGetSize, &input_, &output_);
  if (max <= 0) max = intptr_t(output_.header.image_size ? output_.header.image_size : in_bytes);
  if (!uncompressed::EnsureCapacity(destination, uint64_t(max), false, "WinICM", __LINE__)) return kCodecFail;
  const bool key = !Temporal() || key_rate_ == 0 || frame_number_ % int32_t(key_rate_) == 0 || !have_previous_;
  uint32_t chunk = 0, frame_flags = 0;
  intptr_t r;
  try {
    r = ICCompress(driver_, key ? kIcCompressKeyFrame : 0, &output_.header, destination->buffer, &input_.header,
                   work_, &chunk, &frame_flags, frame_number_, 0, quality_, have_previous_ ? &input_.header : nullptr,
                   have_previous_ ? previous_ : nullptr);
  } catch (...) {
    r = kIcErrInternal;
  }
  if (r != kIcErrOk || output_.header.image_size > destination->buffer_size) return kCodecFail;
  destination->data_length = output_.header.image_size;
  if (frame_flags & kAviifKeyFrame)
    destination->flags = (destination->flags & ~0x80000000u) | 0x10000000u;
  else
    destination->flags = (destination->flags & ~0x10000000u) | 0x80000000u;
  std::swap(work_, previous_);
  have_previous_ = true;
  ++frame_number_;
  return 0;
}

// --- Registration ---

namespace {

struct BuiltIn {
  uint32_t fourcc;
  const char* name;
  const char* description;
};

constexpr BuiltIn kBuiltIns[] = {
    {0, "Uncompressed RGB", "Uncompressed (no codec)"},
    {kDvsd, "Standard DV", "Standard DV-25"},
    {kUYNV, "UYNV NVidia 8 Bit Y'CrCb", "yuv NVidia D1 8 Bit Y'CrCb"},
    {kCyuv, "cyuv Creative 8 Bit Y'CrCb", "yuv Creative Flip D1 8 Bit Y'CrCb"},
    {kYVYU, "YVYU Chroma Invert Y'CbCr", "yuv Chroma Invert D1 8 Bit Y'CbCr"},
    {kYUY2, "YUY2 Pixel Invert", "yuv Pixel Invert D1 8 Bit CrCbY"},
    {kYUNV, "YUNV NVidia Pixel Invert CrCbY", "yuv NVidia Pixel Invert D1 8 Bit CrCbY"},
    {kUYVY, "uyvy Targa 3000 YCbCr", "uyvy Targa 3000 4:2:2 8 Bit Y'CbCr"},
    {kDv50, "DVCPro 50", "DVCPro 50"},
    {VcmFourcc("dvhd"), "DV 100/DVHD", "DVCPro 100/DVHD"},
    {0x41566476, "Avid DV 50", "Avid DVCPro 50"},
    {0x41566431, "Avid DV 100/DVHD", "Avid DVCPro 100/DVHD"},
    {kMMES, "Matrox SD MPEG (mmes)", "Matrox SD MPEG (mmes) I-Frame"},
    {kM701, "Matrox HD MPEG (m701)", "Matrox HD MPEG (m701) I-Frame"},
};

std::mutex g_settings_mutex;
bool g_settings_read = false;
uint32_t g_internal_yuv = 0;

uint32_t InternalYuvCodecs() {
  std::lock_guard<std::mutex> lock(g_settings_mutex);
  if (!g_settings_read) {
    g_internal_yuv = mvConfigDword(kGlobalKey, "EnableInternalYUVCodecs", 0);
    g_settings_read = true;
  }
  return g_internal_yuv;
}

void CopyOut(const std::string& text, char* out, size_t capacity) {
  if (!out) return;
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// The installed drivers a listing shows: those that open, but the skipped handlers (never opened).
uint32_t ListInstalledDriver(uint32_t index, char* name, char* description, uint32_t* caps, uint32_t* caps2) {
  uint32_t seen = 0;
  for (uint32_t handler : VcmInstalledHandlers(kIcTypeVideo)) {
    if (Skipped(handler)) continue;
    HIC ic = ICOpen(kIcTypeVideo, handler, kIcModeCompress);
    if (!ic) continue;
    VcmIcInfo info{};
    const bool have = ICGetInfo(ic, &info, sizeof info) != 0;
    ICClose(ic);
    if (!have) continue;
    if (seen++ != index) continue;
    CopyOut(VcmNarrow(info.name, 16), name, MV_CODEC_NAME_MAX);
    CopyOut(VcmNarrow(info.description, 128), description, MV_CODEC_DESCRIPTION_MAX);
    if (caps) *caps = kCapsWord;
    if (caps2) *caps2 = 0;
    return handler;
  }
  return kCodecFail;
}

}  // namespace

void WinIcmForgetSettings() {
  std::lock_guard<std::mutex> lock(g_settings_mutex);
  g_settings_read = false;
}

uint32_t RegisterUncompressedCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                                   uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags) {
  const uint32_t internal = InternalYuvCodecs();
  if (out) {
    if (fccIsJpeg(fourcc)) return RegisterJpegCodec(selector, index, name, description, caps, caps2, out, fourcc, flags);
    if (fourcc == kDvrw) fourcc = kDvc;
    if (fourcc == kRLE) fourcc = kMrle;
    return mvCreateCodec<CWinICMCodec>(out, fourcc, flags);
  }
  const uint32_t jpeg = JpegFormatCount(3);
  if (index < jpeg) return RegisterJpegCodec(3, index, name, description, caps, caps2, nullptr, 0, 0);
  uint32_t k = index - jpeg;
  for (uint32_t entry = 0; entry < std::size(kBuiltIns); ++entry) {
    if (!internal && entry >= 2 && entry <= 6) continue;
    if (k-- != 0) continue;
    const BuiltIn& b = kBuiltIns[entry];
    CopyOut(b.name, name, MV_CODEC_NAME_MAX);
    CopyOut(b.description, description, MV_CODEC_DESCRIPTION_MAX);
    if (caps) *caps = kCapsWord;
    if (caps2) *caps2 = 0;
    return b.fourcc;
  }
  return ListInstalledDriver(k, name, description, caps, caps2);
}
