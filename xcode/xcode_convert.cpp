// The transcode step: one source frame of the context's source format in, one frame of its destination
// format out, through a pixel repack, a decoder writing the destination format, an encoder reading the
// source format, or a decoder and an encoder joined by an intermediate frame. The codecs are made through
// the factory on the first call that needs them and kept in the context until xcodeClose.
#define MIROVANE_BUILDING_LIBRARY
#include <algorithm>
#include <cstring>

#include "framework/factory.h"
#include "mirovane/xcode.h"
#include "platform/config_store.h"
#include "platform/fourcc.h"
#include "platform/frame_heap.h"
#include "platform/jpeg/jpeg_image.h"
#include "platform/jpeg/kqjpeg.h"
#include "platform/kq_types.h"
#include "platform/log.h"
#include "platform/os_system.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/swscale/scaler.h"
#include "xcode/repack.h"
#include "xcode/xcode_context.h"
#include "xcode/xcode_fourcc.h"

namespace {

using xcode::F;
using xcode::In;

constexpr const char* kTag = "codecUXCode";
constexpr const char* kSourcePath = "mirovane\\xcodeif";
constexpr uint32_t kFail = 0xFFFFFFFFu;
constexpr uint32_t kCompressFlag = 0x1000u;
constexpr uint32_t kSlack = 65536;  // bytes allowed beyond an uncompressed picture

constexpr uint32_t kV210 = 0x76323130u;
constexpr uint32_t kV210Swapped = 0x30313276u;
constexpr uint32_t k2vuy = 0x32767579u;
constexpr uint32_t kUyvyMem = 0x59565955u;  // 'UYVY' in memory order
constexpr uint32_t kUyvy = 0x55595659u;
constexpr uint32_t kYuy2Mem = 0x32595559u;  // 'YUY2' in memory order
constexpr uint32_t kYuy2 = 0x59555932u;
constexpr uint32_t kUy16 = 0x36315955u;
constexpr uint32_t kRg48 = F("RG48");
constexpr uint32_t kRg48Mem = 0x38344752u;
constexpr uint32_t kJ2g = F("J2G_");
constexpr uint32_t kSonyHdOutput = F("AVd0");
// Field order in a format record's flags word.
constexpr uint32_t kRecordInterlaced = 0x100;
constexpr uint32_t kRecordTopFieldFirst = 0x4;  // the Sony RAW decoder's colour space for its HD raster

enum class Route { kUy16, kPixel, kRepack, kJpeg, kDecode, kEncode, kPair, kPassThrough };

void Warn(const char* text) { ErrFmtOut(0x80000000u, 0, 0, "WARNING(codecUXCode): %s\n", text); }

uint32_t AbsHeight(int32_t h) { return h < 0 ? 0u - static_cast<uint32_t>(h) : static_cast<uint32_t>(h); }

bool IsPlanar420(uint32_t f) { return In(f, {F("I420"), F("IYUV"), F("YV12"), 0x30323449u, 0x56555949u, 0x32315659u}); }
bool IsYuy2Order(uint32_t f) { return In(f, {kYuy2, kYuy2Mem, F("YUNV"), 0x564E5559u, F("YUYV"), 0x56595559u}); }
bool IsV210(uint32_t f) { return In(f, {kV210, kV210Swapped, F("v21a")}); }
bool IsRgb48(uint32_t f) { return In(f, {kRg48, kRg48Mem}); }

// Formats the step moves as pixels (no decoder needed to read them, no encoder to write them).
bool IsUncompressed(uint32_t f) {
  return f == 0 || f == 3 || fccIsYUV(f) || fccIs8BitD1YUV(f) || fccIsRGB(f) || fccIsRGB_16(f) || IsV210(f) ||
         f == kUy16 || In(f, {F("auv2"), 0x32767561u}) || IsPlanar420(f);
}

bool IsCameraRaw(uint32_t f) {
  return In(f, {0x53463635u, 0x53463648u, 0x53463535u, 0x584F434Eu, 0x52594243u, 0x52594244u, 0x32594243u,
                0x50425952u, 0x52594250u, 0x43524157u});
}
bool IsRawTarget(uint32_t f) {
  return In(f, {0x41435331u, 0x41435332u, 0x41437078u, 0x41436363u, 0x41436367u, 0x41436374u, 0x666C3136u, k2vuy,
                kV210});
}
bool IsDecodeTarget(const QLXVIDEO& d) {
  if (In(d.fourcc, {k2vuy, kUyvy, kUyvyMem}) || IsV210(d.fourcc) || IsRgb48(d.fourcc)) return true;
  return d.fourcc == 0 && (d.bit_count == 24 || d.bit_count == 32 || d.bit_count == 48);
}
bool IsJpeg(uint32_t f) { return f != 0 && KQJPEG_FCC2JpgFlags(f, 0) != 0; }
// The host pictures the JPEG library reads and writes: 8-bit 4:2:2 in the '2vuy' order, or RGB32.
bool IsJpegHost(const QLXVIDEO& r) { return r.fourcc == k2vuy || (r.fourcc == 0 && r.bit_count == 32); }
bool IsH264OrHevc(uint32_t f) { return xcode::IsH264Family(f) || xcode::IsHevcFamily(f); }

// Bytes of one picture of an uncompressed format (the rows as the codecs and repacks write them).
uint64_t PictureBytes(uint32_t f, uint16_t bit_count, int32_t width, int32_t height) {
  const uint64_t w = static_cast<uint64_t>(std::max(width, 0)), h = AbsHeight(height);
  if (IsV210(f)) return static_cast<uint64_t>(PixconvV210Pitch(static_cast<int>(w))) * h;
  if (IsRgb48(f)) return w * 6 * h;
  if (f == kUy16) return w * 4 * h;
  if (IsPlanar420(f)) return w * h + 2 * (((w + 1) / 2) * ((h + 1) / 2));
  if (f == 0 || f == 3 || fccIsRGB(f)) {
    const uint32_t bits = bit_count ? bit_count : 32;
    return ((w * bits + 31) / 32) * 4 * h;
  }
  return static_cast<uint64_t>(PixconvRowBytes422_8(static_cast<int>(w))) * h;
}

// A frame of the frame heap, freed on every path out of the scope that holds it.
class HeapFrame {
 public:
  explicit HeapFrame(int line) : line_(line) {}
  ~HeapFrame() { Free(); }
  HeapFrame(const HeapFrame&) = delete;
  HeapFrame& operator=(const HeapFrame&) = delete;
  bool Allocate(uint64_t bytes, const DFRAME& header_from) {
    if (bytes > 0xFFFFFFFFull - kSlack) return false;
    if (DFrameMemTrace(0x8000000Au, bytes, 16960, &frame_, kTag, line_) != 0 || !frame_) return false;
    std::memcpy(&frame_->header, &header_from.header, sizeof(DFRAME_HEADER));
    frame_->presentation_time = header_from.presentation_time;
    frame_->flags = header_from.flags;
    frame_->data_length = 0;
    return true;
  }
  // Frees the frame; false when the heap refused.
  bool Free() {
    if (!frame_) return true;
    const bool ok = DFrameMemTrace(11, 0, 0, &frame_, kTag, line_) == 0;
    frame_ = nullptr;
    return ok;
  }
  DFRAME* get() const { return frame_; }
  DFRAME* operator->() const { return frame_; }

 private:
  DFRAME* frame_ = nullptr;
  int line_;
};

void Describe(DFRAME* f, uint32_t fourcc, int32_t width, int32_t height, uint16_t bit_count) {
  f->fourcc = fourcc;
  f->width = width;
  f->height = height;
  f->bit_count = bit_count;
}

// The items every codec of the step receives from a record, besides its size.
void SetRecordItems(CCodec* codec, const QLXVIDEO& r) {
  codec->SetItem(7, r.data_rate);
  codec->SetItem(6, r.quality);
  codec->SetItem(0, r.rate_denominator);  // item 0 is the rate's denominator, 1 its numerator
  codec->SetItem(1, r.rate_numerator);
}

// GOP length and I/P distance for an H.264 or HEVC encoder: "xcodeGOPLength", "xcodeIPDistance" and
// "xcodeQuality" under the codec family's key, each written back when missing.
void SetStreamItems(CCodec* encoder, uint32_t fourcc) {
  const char* key = xcode::IsHevcFamily(fourcc) ? "Sternfield\\Codecs\\H265" : "Sternfield\\Codecs\\H264";
  uint32_t gop = 30, ip = 3, quality = 1000;
  bool save = false;
  for (auto [name, value] : {std::pair<const char*, uint32_t*>{"xcodeGOPLength", &gop},
                             {"xcodeIPDistance", &ip}, {"xcodeQuality", &quality}}) {
    if (kqCFGValueDword(kKQConfigRoot, key, name, value, 0) != 0) {
      kqCFGValueDword(kKQConfigRoot, key, name, value, 1);
      save = true;
    }
  }
  if (save) kqCFGSave(kKQConfigRoot, 0, 0);
  encoder->SetItem(8, gop);
  encoder->SetItem(21, ip);
}

// Makes one codec through the factory and opens it; null when the factory gives none or open fails.
CCodec* MakeCodec(uint32_t selector, uint32_t fourcc, uint32_t flags, bool compress) {
  CCodec* codec = nullptr;
  const uint32_t codec_flags = compress ? (flags | kCompressFlag) : (flags & ~kCompressFlag);
  if (mvInstCodec(selector, 0xFFFFFFFFu, nullptr, nullptr, nullptr, nullptr, &codec, fourcc, codec_flags) != 0 ||
      !codec)
    return nullptr;
  if (codec->Open(compress ? 1 : 0) != 0) {
    delete codec;
    return nullptr;
  }
  return codec;
}

void Destroy(CCodec*& codec) {
  if (!codec) return;
  codec->Close();
  delete codec;
  codec = nullptr;
}

// Sets the colour space and checks that the codec took it: a codec that would write (or read) another
// layout than the route moves must not be used.
bool TakeColourSpace(CCodec* codec, uint32_t fourcc) {
  codec->SetColorSpace(fourcc);
  const uint32_t got = codec->GetColorSpace();
  if (fourcc == kSonyHdOutput) return got == 0;  // the HD raster is written as RGB32
  return got == fourcc || fccIsEqual(got, fourcc);
}

class Step {
 public:
  Step(XcodeContext* ctx, DFRAME** source, DFRAME** destination)
      : ctx_(ctx), src_slot_(source), dst_slot_(destination) {}
  uint32_t Run();

 private:
  Route Choose() const;
  uint32_t Uy16();
  uint32_t Pixel();
  uint32_t Repack();
  uint32_t Jpeg(DFRAME* src, DFRAME* dst);
  uint32_t Decode(DFRAME* src, DFRAME* dst);
  uint32_t Encode(DFRAME* src, DFRAME* dst);
  uint32_t Pair(DFRAME* src, DFRAME* dst);
  uint32_t PassThrough(DFRAME* src, DFRAME* dst);
  bool MakeDecoder(uint32_t selector, uint32_t colour_space, uint32_t depth);
  bool MakeEncoder(uint32_t selector, uint32_t colour_space, uint32_t depth);
  bool MakeEncodeOnly(uint32_t selector);
  uint32_t Selector() const {
    const uint32_t d = ctx_->destination.fourcc;
    return In(d, {F("I264"), F("avc1"), F("wrtc")}) ? 0x7FFFFFFFu : 0x7FFFFFFEu;
  }
  uint32_t Intermediate() const { return ctx_->destination.fourcc == kJ2g ? kV210 : k2vuy; }
  bool IsSonyHd() const {
    const QLXVIDEO& d = ctx_->destination;
    return fccIsSonyRaw(ctx_->source.fourcc) && d.fourcc == 0 && d.width == 1920 && AbsHeight(d.height) == 1080;
  }
  // Resizes an 8-bit 4:2:2 or RGB32 picture from src (source geometry) into dst (destination geometry).
  bool Resize(const DFRAME* src, int32_t sw, int32_t sh, DFRAME* dst, uint32_t fourcc, uint16_t bits);

  XcodeContext* ctx_;
  DFRAME** src_slot_;
  DFRAME** dst_slot_;
};

Route Step::Choose() const {
  const QLXVIDEO& s = ctx_->source;
  const QLXVIDEO& d = ctx_->destination;
  const bool same_size = s.width == d.width && AbsHeight(s.height) == AbsHeight(d.height);
  if (IsSonyHd()) return Route::kDecode;
  if (IsCameraRaw(s.fourcc) && IsRawTarget(d.fourcc)) return Route::kDecode;
  if (s.fourcc == kUy16 && d.fourcc == k2vuy) return Route::kUy16;
  if (s.fourcc != d.fourcc && cycbcr_can_transcode(s.fourcc, d.fourcc) && same_size) return Route::kPixel;
  if (((xcode::IsRepack8BitSource(s.fourcc) && xcode::IsRepack10Bit(d.fourcc)) ||
       (xcode::IsRepack10Bit(s.fourcc) && xcode::IsRepack8BitSource(d.fourcc)) ||
       (s.fourcc == F("3d10") && d.fourcc == F("3d08")) || (s.fourcc == F("3d08") && d.fourcc == F("3d10"))) &&
      same_size)
    return Route::kRepack;
  if (((IsJpeg(s.fourcc) && (IsJpegHost(d) || IsJpeg(d.fourcc))) || (IsJpegHost(s) && IsJpeg(d.fourcc))) && same_size)
    return Route::kJpeg;
  if (!IsUncompressed(s.fourcc) && IsDecodeTarget(d)) return Route::kDecode;
  if (xcode::IsH264Family(s.fourcc) && xcode::IsH264Family(d.fourcc) && same_size &&
      std::memcmp(s.config, d.config, sizeof s.config) == 0)
    return Route::kPassThrough;
  if (IsUncompressed(s.fourcc) && !IsPlanar420(s.fourcc) && !IsUncompressed(d.fourcc)) return Route::kEncode;
  return Route::kPair;
}

uint32_t Step::Uy16() {
  DFRAME* src = *src_slot_;
  DFRAME* dst = *dst_slot_;
  const QLXVIDEO& s = ctx_->source;
  const uint64_t samples = static_cast<uint64_t>(std::max(s.width, 0)) * AbsHeight(s.height) * 2;
  if (std::min(src->data_length, src->buffer_size) < samples * 2 || dst->buffer_size < samples) return kFail;
  // The high byte of each little-endian 16-bit sample; front to back, so in place is safe too.
  for (uint64_t i = 0; i < samples; ++i) dst->buffer[i] = src->buffer[2 * i + 1];
  dst->data_length = static_cast<uint32_t>(samples);
  return 0;
}

uint32_t Step::Pixel() {
  const QLXVIDEO& s = ctx_->source;
  const QLXVIDEO& d = ctx_->destination;
  DFRAME* src = *src_slot_;
  DFRAME* dst = *dst_slot_;
  const uint64_t in_bytes = PictureBytes(s.fourcc, s.bit_count, s.width, s.height);
  const uint64_t out_bytes = PictureBytes(d.fourcc, d.bit_count, d.width, d.height);
  const int h = static_cast<int>(AbsHeight(s.height));
  if (std::min(src->data_length, src->buffer_size) < in_bytes || dst->buffer_size < out_bytes || h == 0) return kFail;
  HeapFrame copy(__LINE__);
  const uint8_t* in = src->buffer;
  if (src == dst || (src->buffer == dst->buffer)) {
    // In place: read from a copy of the source picture.
    if (!copy.Allocate(in_bytes, *src)) {
      ErrOut("\n%s(%ld) : Unable to xcode, bad frame swap", kSourcePath, static_cast<long>(__LINE__));
      return kFail;
    }
    std::memcpy(copy->buffer, src->buffer, in_bytes);
    in = copy->buffer;
  }
  const int src_stride = static_cast<int>(in_bytes / static_cast<uint64_t>(h));
  const int dst_stride = static_cast<int>(out_bytes / static_cast<uint64_t>(h));
  const uint32_t matrix = GetMatrixBySize(s.width, h, 4096);
  if (cycbcr_transcode(s.fourcc, d.fourcc, dst->buffer, in, s.width, h, dst_stride, src_stride, matrix) != 0)
    return kFail;
  dst->data_length = static_cast<uint32_t>(out_bytes);
  return 0;
}

uint32_t Step::Repack() { return xcode::RepackYuv422(ctx_->source, ctx_->destination, src_slot_, dst_slot_); }

bool Step::MakeDecoder(uint32_t selector, uint32_t colour_space, uint32_t depth) {
  if (ctx_->decoder) return true;
  QLXVIDEO& s = ctx_->source;
  CCodec* codec = MakeCodec(selector, s.fourcc, ctx_->flags, false);
  if (!codec) return false;
  codec->SetItem(2, s.height);
  codec->SetItem(3, s.width);
  codec->SetItem(4, depth);
  codec->SetItem(0, s.rate_denominator);
  codec->SetItem(1, s.rate_numerator);
  codec->SetItem(6, s.quality);
  codec->SetItem(7, ctx_->destination.data_rate);
  codec->SetItem(37, s.file_type);
  s.setting = 32768;
  codec->SetItem(33, 32768);
  uint32_t size = sizeof(QLXVIDEO);
  codec->SetPrivateData(&s, &size);
  ctx_->decoder = codec;
  if (!TakeColourSpace(codec, colour_space) || XcodeApplyHeldSettings(ctx_) == kFail) {
    Destroy(ctx_->decoder);
    return false;
  }
  return true;
}

bool Step::MakeEncoder(uint32_t selector, uint32_t colour_space, uint32_t depth) {
  if (ctx_->encoder) return true;
  QLXVIDEO& d = ctx_->destination;
  CCodec* codec = MakeCodec(selector, d.fourcc, ctx_->flags, true);
  if (!codec) return false;
  uint32_t size = sizeof(QLXVIDEO);
  codec->SetPrivateData(&d, &size);
  codec->SetItem(2, d.height);
  codec->SetItem(3, d.width);
  SetRecordItems(codec, d);
  codec->SetItem(4, depth);
  if (IsH264OrHevc(d.fourcc)) SetStreamItems(codec, d.fourcc);
  if (!TakeColourSpace(codec, colour_space)) {
    Destroy(codec);
    return false;
  }
  ctx_->encoder = codec;
  return true;
}

// The encode-only route keeps its encoder in the first slot.
bool Step::MakeEncodeOnly(uint32_t selector) {
  if (ctx_->decoder) return true;
  QLXVIDEO& s = ctx_->source;
  QLXVIDEO& d = ctx_->destination;
  CCodec* codec = MakeCodec(selector, d.fourcc, ctx_->flags, true);
  if (!codec) return false;
  uint32_t size = sizeof(QLXVIDEO);
  codec->SetPrivateData(&s, &size);
  codec->SetItem(32, 1);
  codec->SetItem(2, d.height);
  codec->SetItem(3, d.width);
  codec->SetItem(4, IsV210(s.fourcc) || IsRgb48(s.fourcc) ? 10 : 8);
  codec->SetItem(7, 0);
  codec->SetItem(6, 0);
  codec->SetItem(1, d.rate_numerator);
  codec->SetItem(0, d.rate_denominator);
  if (IsH264OrHevc(d.fourcc)) {
    SetStreamItems(codec, d.fourcc);
    setHevcAvcc(codec, &s, &d);
  }
  // An uncompressed source with no code of its own is 8-bit 4:2:2 when it has 16 bits a pixel.
  const uint32_t colour_space = s.fourcc == 0 && s.bit_count == 16 ? k2vuy : s.fourcc;
  ctx_->decoder = codec;
  if (!TakeColourSpace(codec, colour_space) || XcodeApplyHeldSettings(ctx_) == kFail) {
    Destroy(ctx_->decoder);
    return false;
  }
  return true;
}

bool Step::Resize(const DFRAME* src, int32_t sw, int32_t sh, DFRAME* dst, uint32_t fourcc, uint16_t bits) {
  const QLXVIDEO& d = ctx_->destination;
  const int src_h = static_cast<int>(AbsHeight(sh)), dst_h = static_cast<int>(AbsHeight(d.height));
  const uint64_t out = PictureBytes(fourcc, bits, d.width, d.height);
  if (dst->buffer_size < out || src_h == 0 || dst_h == 0) return false;
  if (std::min(src->data_length, src->buffer_size) < PictureBytes(fourcc, bits, sw, sh)) return false;
  const int src_stride = static_cast<int>(PictureBytes(fourcc, bits, sw, sh) / static_cast<uint64_t>(src_h));
  const int dst_stride = static_cast<int>(out / static_cast<uint64_t>(dst_h));
  int r = -1;
  if (fourcc == 0 && bits == 32) {
    PixconvRgbResizer resizer;
    r = resizer.Resize(dst->buffer, dst_stride, d.width, dst_h, src->buffer, src_stride, sw, src_h);
  } else if (fccIs8BitD1YUV(fourcc) || fccIsEqual(fourcc, k2vuy)) {
    PixconvYuv422Resizer resizer(IsYuy2Order(fourcc));
    r = resizer.Resize(dst->buffer, dst_stride, d.width, dst_h, src->buffer, src_stride, sw, src_h);
  }
  if (r != 0) return false;
  dst->data_length = static_cast<uint32_t>(out);
  Describe(dst, fourcc, d.width, d.height, bits);
  return true;
}

// JPEG frames in and out without codec objects: the JPEG library decodes into the host picture or codes
// it; between two JPEG layouts the coefficients move unchanged, and only two fields going into one image
// pass through the context's work frame (8-bit 4:2:2).
uint32_t Step::Jpeg(DFRAME* src, DFRAME* dst) {
  const QLXVIDEO& s = ctx_->source;
  const QLXVIDEO& d = ctx_->destination;
  const int32_t w = s.width, h = static_cast<int32_t>(AbsHeight(s.height));
  auto host_flag = [](const QLXVIDEO& r) { return r.fourcc == k2vuy ? kKqJpegHostYCbCr422 : 0u; };
  auto decode = [&](DFRAME* out, uint32_t host) {
    if (out->buffer_size < PictureBytes(host ? k2vuy : 0, host ? 16 : 32, w, h)) return kFail;
    return KQJPEG_Decode(src, out, KQJPEG_FCC2JpgFlags(s.fourcc, ctx_->flags) | host, 0, w, h);
  };
  auto encode = [&](const DFRAME* in, uint32_t host) {
    const uint32_t flags = KQJPEG_FCC2JpgFlags(d.fourcc, ctx_->flags) | host;
    const uint32_t field_mode = (flags & kKqJpegLayoutMask) == kKqJpegLayoutSingle ? 1 : 2;
    const uint32_t quality = xcode::IsAvidDnxFourcc(d.fourcc) || (d.fourcc >> 16) == 0x4156u ? 10000 : 1000;
    uint32_t field1 = 0, field2 = 0;
    return KQJPEG_Encode(in, dst, flags, w, h, 0, &field1, &field2, 0, field_mode, d.fourcc, quality, h);
  };
  if (!IsJpeg(d.fourcc)) return decode(dst, host_flag(d));
  if (!IsJpeg(s.fourcc)) return encode(src, host_flag(s));
  // Another JPEG layout, or the other field order (of two interlaced records), in the coefficient domain.
  const uint32_t from = KQJPEG_FCC2JpgFlags(s.fourcc, ctx_->flags), to = KQJPEG_FCC2JpgFlags(d.fourcc, ctx_->flags);
  auto interlaced = [](const QLXVIDEO& r) { return (r.flags & kRecordInterlaced) != 0; };
  auto top_first = [](const QLXVIDEO& r) { return (r.flags & kRecordTopFieldFirst) != 0; };
  uint32_t r;
  if (interlaced(s) && interlaced(d) && top_first(s) != top_first(d)) {
    const uint32_t ordered = (from & ~kKqJpegBottomFirst) | (top_first(s) ? 0 : kKqJpegBottomFirst);
    r = KQJPEG_ChangeField(src, dst, ordered, to, top_first(d) ? kKqJpegFieldTopFirst : kKqJpegFieldBottomFirst, w,
                           h, d.fourcc);
  } else {
    r = KQJPEG_Transcode(src, dst, from, to, w, h, d.fourcc);
  }
  if (r != static_cast<uint32_t>(kJpegErrUnsupported)) return r;
  // Two fields into one image: decoded and coded again through the work frame, which a new one replaces
  // only once the old one is freed.
  if (ctx_->work_frame && DFrameMemTrace(11, 0, 0, &ctx_->work_frame, kTag, __LINE__) != 0) return kFail;
  ctx_->work_frame = nullptr;
  const uint64_t bytes = PictureBytes(k2vuy, 16, w, h);
  if (DFrameMemTrace(0x8000000Au, bytes + kSlack, 16960, &ctx_->work_frame, kTag, __LINE__) != 0 ||
      !ctx_->work_frame) {
    ctx_->work_frame = nullptr;
    return kFail;
  }
  DFRAME* work = ctx_->work_frame;
  std::memcpy(&work->header, &src->header, sizeof(DFRAME_HEADER));
  Describe(work, k2vuy, w, h, 16);
  r = decode(work, kKqJpegHostYCbCr422);
  if (r == 0) {
    work->data_length = static_cast<uint32_t>(bytes);
    r = encode(work, kKqJpegHostYCbCr422);
  }
  return r;
}

uint32_t Step::Decode(DFRAME* src, DFRAME* dst) {
  const QLXVIDEO& s = ctx_->source;
  const QLXVIDEO& d = ctx_->destination;
  const uint32_t out_fourcc = d.fourcc;
  const uint16_t out_bits = d.bit_count;
  // The Sony RAW library develops straight to the HD raster when asked for 'AVd0' (the codec then
  // answers RGB32, which it writes at 1920 x 1080): no resize follows.
  const bool sony_hd = IsSonyHd();
  // RAW decoders unpack by the source's sample depth; the others are told the depth they write.
  const uint32_t depth = IsCameraRaw(s.fourcc) || fccIsBayer(s.fourcc) || sony_hd ? s.bit_count
                         : IsV210(out_fourcc) || IsRgb48(out_fourcc) ? 10
                                                                     : 8;
  if (!MakeDecoder(0x7FFFFFFEu, sony_hd ? kSonyHdOutput : out_fourcc, depth)) return kFail;
  const bool resize = !sony_hd && !(s.width == d.width && std::max(AbsHeight(s.height), AbsHeight(d.height)) -
                                                                  std::min(AbsHeight(s.height), AbsHeight(d.height)) <
                                                              17);
  if (!resize) {
    if (sony_hd) {
      if (dst->buffer_size < PictureBytes(0, 32, d.width, d.height)) return kFail;
      return ctx_->decoder->ConvertFrame(src, dst);
    }
    if (dst->buffer_size < PictureBytes(out_fourcc, out_bits, s.width, s.height)) return kFail;
    return ctx_->decoder->ConvertFrame(src, dst);
  }
  // Decode at the source's size into a frame sized for it, then resize into the destination.
  HeapFrame work(__LINE__);
  if (!work.Allocate(PictureBytes(out_fourcc, out_bits, s.width, s.height) + kSlack, *src)) {
    ErrOut("\n%s(%ld) : Unable to xcode, bad frame alloc", kSourcePath, static_cast<long>(__LINE__));
    return kFail;
  }
  Describe(work.get(), out_fourcc, s.width, s.height, out_bits);
  const uint32_t r = ctx_->decoder->ConvertFrame(src, work.get());
  if (r != 0) return r;
  if (work->data_length == 0) {
    dst->data_length = 0;
    return 0;
  }
  if (!Resize(work.get(), s.width, s.height, dst, out_fourcc, out_bits)) {
    ErrOut("\n%s(%ld) : Unable to xcode, bad frame resize", kSourcePath, static_cast<long>(__LINE__));
    return kFail;
  }
  return 0;
}

uint32_t Step::Encode(DFRAME* src, DFRAME* dst) {
  const QLXVIDEO& s = ctx_->source;
  const QLXVIDEO& d = ctx_->destination;
  if (!MakeEncodeOnly(Selector())) return kFail;
  if (std::min(src->data_length, src->buffer_size) < PictureBytes(s.fourcc, s.bit_count, s.width, s.height))
    return kFail;
  if (s.width == d.width && AbsHeight(s.height) == AbsHeight(d.height)) return ctx_->decoder->ConvertFrame(src, dst);
  HeapFrame resized(__LINE__);
  if (!resized.Allocate(PictureBytes(s.fourcc, s.bit_count, d.width, d.height) + kSlack, *src)) {
    ErrOut("\n%s(%ld) : Unable to xcode, bad frame alloc", kSourcePath, static_cast<long>(__LINE__));
    return kFail;
  }
  if (!Resize(src, s.width, s.height, resized.get(), s.fourcc, s.bit_count)) {
    ErrOut("\n%s(%ld) : Unable to xcode, bad frame resize", kSourcePath, static_cast<long>(__LINE__));
    return kFail;
  }
  return ctx_->decoder->ConvertFrame(resized.get(), dst);
}

uint32_t Step::Pair(DFRAME* src, DFRAME* dst) {
  const QLXVIDEO& s = ctx_->source;
  const QLXVIDEO& d = ctx_->destination;
  const uint32_t mid = Intermediate();
  const uint32_t depth = mid == kV210 ? 10 : 8;
  if (!MakeDecoder(0x7FFFFFFEu, mid, depth) || !MakeEncoder(0x7FFFFFFEu, mid, depth)) return kFail;
  HeapFrame decoded(__LINE__);
  if (!decoded.Allocate(PictureBytes(mid, 16, s.width, s.height) + kSlack, *src)) {
    Warn("Unable to alloc memory for transcode");
    return kFail;
  }
  Describe(decoded.get(), mid, s.width, s.height, 16);
  uint32_t result = ctx_->decoder->ConvertFrame(src, decoded.get());
  if (result != 0) {
    Warn("Unable to decode transocode");
  } else if (decoded->data_length == 0) {
    dst->data_length = 0;
  } else {
    DFRAME* picture = decoded.get();
    HeapFrame resized(__LINE__);
    if (s.width != d.width || AbsHeight(s.height) != AbsHeight(d.height)) {
      if (!resized.Allocate(PictureBytes(mid, 16, d.width, d.height) + kSlack, *src)) {
        Warn("Unable to alloc memory for transcode");
        return kFail;
      }
      if (!Resize(decoded.get(), s.width, s.height, resized.get(), mid, 16)) {
        ErrOut("\n%s(%ld) : Unable to xcode, bad frame resize", kSourcePath, static_cast<long>(__LINE__));
        return kFail;
      }
      if (!decoded.Free()) Warn("Unable to free memory from transcode");
      picture = resized.get();
    }
    result = ctx_->encoder->ConvertFrame(picture, dst);
    if (result != 0) Warn("Unable to encode transcode");
    if (!resized.Free()) Warn("Unable to free memory from transcode");
  }
  if (!decoded.Free()) Warn("Unable to free memory from transcode");
  return result;
}

// Access units of one H.264 stream (same size and configuration record on both sides) go on unchanged.
uint32_t Step::PassThrough(DFRAME* src, DFRAME* dst) {
  const uint32_t n = std::min(src->data_length, src->buffer_size);
  if (dst->buffer_size < n) return kFail;
  if (src != dst) {
    std::memcpy(&dst->header, &src->header, sizeof(DFRAME_HEADER));
    std::memmove(dst->buffer, src->buffer, n);
    dst->flags = src->flags;
  }
  dst->data_length = n;
  return 0;
}

uint32_t Step::Run() {
  const uint32_t start = vsyncGetCurMs();
  uint32_t result = 0;
  // A source without data may come without a buffer (a drain of a decoder that holds pictures back).
  if (!src_slot_ || !dst_slot_ || !*src_slot_ || !*dst_slot_ || !(*dst_slot_)->buffer ||
      (!(*src_slot_)->buffer && (*src_slot_)->data_length != 0))
    return kFail;
  const Route route = Choose();
  switch (route) {
    case Route::kUy16: result = Uy16(); break;
    case Route::kPixel: result = Pixel(); break;
    case Route::kRepack: result = Repack(); break;
    default: {
      DFRAME* src = *src_slot_;
      DFRAME* dst = *dst_slot_;
      // In place: the codecs read from a copy of the caller's frame and write into the frame itself.
      HeapFrame copy(__LINE__);
      if (src == dst && route != Route::kPassThrough && src->data_length != 0) {
        const uint32_t n = std::min(src->data_length, src->buffer_size);
        if (!copy.Allocate(n, *src)) {
          ErrOut("\n%s(%ld) : Unable to xcode, bad frame swap", kSourcePath, static_cast<long>(__LINE__));
          return kFail;
        }
        std::memcpy(copy->buffer, src->buffer, n);
        Describe(copy.get(), src->fourcc, src->width, src->height, static_cast<uint16_t>(src->bit_count));
        copy->row_bytes = src->row_bytes;
        copy->data_length = n;
        copy->flags2 = src->flags2;
        src = copy.get();
      }
      if (route == Route::kJpeg) result = Jpeg(src, dst);
      else if (route == Route::kDecode) result = Decode(src, dst);
      else if (route == Route::kEncode) result = Encode(src, dst);
      else if (route == Route::kPair) result = Pair(src, dst);
      else result = PassThrough(src, dst);
      break;
    }
  }

  CCodec* timed = ctx_->decoder;
  if (timed && timed->timing_switch() != 0) {
    const QLXVIDEO& s = ctx_->source;
    const QLXVIDEO& d = ctx_->destination;
    const uint32_t elapsed = vsyncGetCurMs() - start;
    auto c = [](uint32_t f, int i) { return static_cast<int>((f >> (24 - 8 * i)) & 0xFF); };
    const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(timed));
    if (timed->timing_switch() & 2) {
      if (start != 0) timed->timing_total_ms() += elapsed;
      const uint32_t before = timed->timing_count()++;
      if (before > 45) {
        ErrOut("\nCDCx%c %c%c%c%c->%c%c%c%c 0x%08X: %0.2fms", timed->decompressing() ? 'r' : 'w', c(s.fourcc, 0),
               c(s.fourcc, 1), c(s.fourcc, 2), c(s.fourcc, 3), c(d.fourcc, 0), c(d.fourcc, 1), c(d.fourcc, 2),
               c(d.fourcc, 3), address,
               static_cast<double>(static_cast<float>(timed->timing_total_ms()) /
                                   static_cast<float>(timed->timing_count())));
        timed->timing_total_ms() = 0;
        timed->timing_count() = 0;
      }
    } else if (timed->timing_switch() & 1) {
      ErrOut("\n XCode CDCi %c%c%c%c->%c%c%c%c 0x%08X: %d ms ", c(s.fourcc, 0), c(s.fourcc, 1), c(s.fourcc, 2),
             c(s.fourcc, 3), c(d.fourcc, 0), c(d.fourcc, 1), c(d.fourcc, 2), c(d.fourcc, 3), address,
             static_cast<int>(elapsed));
    }
  }
  return result;
}

}  // namespace

extern "C" MV_EXPORT uint32_t xcodeConvert(XCODE* ctx, DFRAME** source, DFRAME** destination) {
  if (!ctx) return kFail;
  try {
    Step step(ctx, source, destination);
    return step.Run();
  } catch (...) {
    ErrFmtOut(0xC0000000u, 0, 0, "ERROR(codecUXCode): %s\n", "exception in the transcode step");
    return kFail;
  }
}
