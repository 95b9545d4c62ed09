/*
 * Converts Y'CbCr pictures in many stored layouts to and from one of three host formats: 8-bit
 * 4:2:2, v210 or 32-bit RGB. The FOURCC is reduced to a family of equal layout and the colour
 * space to a host format, and that pair selects the conversion routine. Decompress and Compress
 * first work out row strides and byte counts and refuse buffers that are too small, since the
 * routines themselves get no buffer sizes. One packed 10-bit format takes a detour through v210
 * and may use a threaded service, kept until the codec is destroyed.
 */
#include "codecs/intra/uncompressed/ycbcr_codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mirovane/mirovane.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/pixconv/pixconv.h"

using namespace uncompressed;

namespace {

// Stored formats (memory order).
constexpr uint32_t kUYVY = 0x59565955, kUYNV = 0x564E5955, kCYDH = 0x48445943, kHDYC = 0x43594448;
constexpr uint32_t kYuv2 = 0x32767579, kYuV2 = 0x32567579, k2vuy = 0x79757632, k2Vuy = 0x79755632;
constexpr uint32_t kAuv2 = 0x32767561, kCyuv = 0x76757963, kP7A2 = 0x32413750, kI1A2 = 0x32413149;
constexpr uint32_t kP1A2 = 0x32413150, kYVYU = 0x55595659, kYUNV = 0x564E5559, kYUY2 = 0x32595559;
constexpr uint32_t kYV12 = 0x32315659, kI420 = 0x30323449, kIYUV = 0x56555949, k21vy = 0x79763132;
constexpr uint32_t kP422 = 0x32323450, k422P = 0x50323234, kV210 = 0x30313276, k012v = 0x76323130;
constexpr uint32_t kA12v = 0x76323161, kY444 = 0x34343459, kArby = 0x79627241;

// Host colour spaces as stored.
constexpr uint32_t kHost422 = 0x32767579, kHostV210 = 0x76323130;

constexpr uint32_t kAccepted[] = {kUYVY, kUYNV, kCYDH, kHDYC, kYuv2, kYuV2, k2vuy, k2Vuy, kAuv2, kCyuv, kP7A2,
                                  kI1A2, kP1A2, kYVYU, kYUNV, kYUY2, kYV12, kI420, kIYUV, k21vy, kP422, k422P,
                                  kV210, k012v, kA12v, kY444, kArby};

enum class Family { kUyvy, kYvyu, kYuy2, kI420, kYv12, kP422, kV210, kY444, kArby, kNone };

// Codes in one family share the same pixel layout. What sets single members apart is handled later
// by testing fourcc_: kCyuv is flipped vertically, and kAuv2 and kA12v get an extra block behind
// the picture when written.
Family FamilyOf(uint32_t f) {
  switch (f) {
    case kUYVY: case kUYNV: case kCYDH: case kHDYC: case kYuv2: case kYuV2: case k2vuy: case k2Vuy: case kAuv2:
    case kCyuv: case kP7A2: case kI1A2: case kP1A2: return Family::kUyvy;
    case kYVYU: case kYUNV: return Family::kYvyu;
    case kYUY2: return Family::kYuy2;
    case kI420: case kIYUV: case k21vy: return Family::kI420;
    case kYV12: return Family::kYv12;
    case kP422: return Family::kP422;
    case kV210: case k012v: case kA12v: return Family::kV210;
    case kY444: return Family::kY444;
    case kArby: return Family::kArby;
    default: return Family::kNone;
  }
}

// kBgra is the fallback: it applies whenever the selected colour space is neither of the two
// Y'CbCr ones.
enum class Host { k422, kV210, kBgra };

int64_t HostRowBytes(Host host, int w) {
  switch (host) {
    case Host::k422: return PixconvRowBytes422_8(w);
    case Host::kV210: return PixconvV210Pitch(w);
    default: return int64_t{4} * w;
  }
}

bool Holds(const DFRAME* f, uint64_t bytes) { return f->buffer && f->buffer_size >= bytes; }

}  // namespace

CYCbCrCodec::CYCbCrCodec(uint32_t fourcc, uint32_t flags, uint32_t* status)
    : CUncompressedCodec(fourcc, flags, status) {
  *status = std::find(std::begin(kAccepted), std::end(kAccepted), fourcc) != std::end(kAccepted) ? 0 : kCodecFail;
}

CYCbCrCodec::~CYCbCrCodec() { ThreadedCodecClose(threads_); }

// The permission is withdrawn before the attempt, so a service that fails to open is not tried
// again for each frame. A null result makes the callers use the unthreaded routines.
MvThreadedConverter* CYCbCrCodec::ArbyThreads() {
  if (!threads_ && may_start_threads_) {
    may_start_threads_ = false;
    threads_ = ThreadedCodecOpen();
  }
  return threads_;
}

// The threaded service gives the same bytes as the routines it splits; it reads the formats' own rows.
int CYCbCrCodec::ArbyToV210(uint8_t* dst, const uint8_t* src, int w, int h, int packing) {
  const int64_t pitch = PixconvV210Pitch(w);
  // A result of 0 from the service means it did not convert; control then falls through and the
  // plain routine does the whole picture again. The function itself returns 0 for success.
  if (MvThreadedConverter* threads = ArbyThreads()) {
    if (ThreadedCodecConvert(threads, kArby, 1, dst, static_cast<int32_t>(pitch), reinterpret_cast<const uint64_t*>(src),
                             static_cast<int32_t>(PixconvRowBytesArby(w)), static_cast<uint32_t>(w),
                             static_cast<uint32_t>(h), 0, static_cast<uint32_t>(packing), 0) != 0)
      return 0;
  }
  return ccnvt_YCbCr10Packed_to_v210(dst, src, w, h, packing);
}

// Unlike ArbyToV210, this returns the number of bytes written, which Compress stores as the data
// length; Compress takes a negative value as failure.
int64_t CYCbCrCodec::V210ToArby(uint8_t* dst, const uint8_t* v210, int w, int h, int v210_stride, int mode) {
  if (MvThreadedConverter* threads = ArbyThreads()) {
    const uint32_t n = ThreadedCodecConvert(threads, kArby, 0, dst, static_cast<int32_t>(PixconvRowBytesArby(w)),
                                            reinterpret_cast<const uint64_t*>(v210), v210_stride,
                                            static_cast<uint32_t>(w), static_cast<uint32_t>(h), 0,
                                            static_cast<uint32_t>(mode), 0);
    if (n != 0) return n;
  }
  return ccnvt_v210_to_YCbCr10Packed(dst, v210, w, h, v210_stride, mode);
}

uint32_t CYCbCrCodec::Open(uint8_t compress) {
  CCodec::Open(compress);
  video_.header_size = 40;
  video_.width = width_;
  video_.height = height_;
  video_.planes = 1;
  video_.bit_count = static_cast<uint16_t>(bit_count_);
  // The record names the 8-bit 4:2:2 format whatever fourcc_ is. The image size follows the depth:
  // 8 bits means 2 bytes a pixel, 4,147,200 bytes at 1920x1080, and other depths use the v210
  // pitch.
  video_.fourcc = kYuv2;
  video_.image_size = static_cast<uint32_t>(
      bit_count_ == 8 ? int64_t{width_} * std::abs(height_) * 2 : PixconvV210Pitch(width_) * std::abs(height_));
  video_.x_pels_per_metre = video_.y_pels_per_metre = 0;
  video_.colours_used = video_.colours_important = 0;
  // Forgets a pitch taken from an earlier record, so a host that wants padded 1280-wide rows has
  // to call SetPrivateData after Open.
  video_.line_pitch = 0;
  ResetSelections();
  LogOpened(fourcc_, compress != 0, "YCbCr");
  return 0;
}

uint32_t CYCbCrCodec::Close() {
  CCodec::Close();
  return 0;
}

// Both 8-bit codes select the same host format and return the same value. A code that is not
// recognised returns 0 and selects 32-bit RGB.
uint32_t CYCbCrCodec::SetColorSpace(uint32_t fourcc) {
  if (fourcc == kYuv2 || fourcc == kUYVY) return colour_space_ = kHost422;
  if (fourcc == kHostV210) return colour_space_ = kHostV210;
  return colour_space_ = 0;
}

uint64_t CYCbCrCodec::GetItem(uint32_t item, int64_t) { return GetCommonItem(item); }

uint32_t CYCbCrCodec::SetItem(uint32_t item, int64_t value) {
  if (item == kItemHeight) value = std::abs(static_cast<int32_t>(value));
  return SetCommonItem(item, value, /*walk_depth=*/true);
}

uint32_t CYCbCrCodec::GetPrivateData(void* data, uint32_t* size) {
  if (!data) {
    if (!size) return kCodecFail;
    *size = sizeof(QLXVIDEO);
    return 0x03000000u;
  }
  return (!size || *size < sizeof(QLXVIDEO)) ? 0xFFFFFFFEu : 0;
}

// Takes nothing but the line pitch, and only from a record of the exact full size. The pitch can
// grow but not shrink, and Compress uses it for v210 rows of 1280-wide pictures. Records of other
// sizes are accepted without effect.
uint32_t CYCbCrCodec::SetPrivateData(void* data, uint32_t* size) {
  if (!data || !size) return kCodecFail;
  if (*size == sizeof(QLXVIDEO)) {
    QLXVIDEO r;
    std::memcpy(&r, data, sizeof r);
    if (r.line_pitch > video_.line_pitch) video_.line_pitch = r.line_pitch;
  }
  return 0;
}

// The top bit of the factory flags forces BT.709; otherwise the picture size decides.
uint32_t CYCbCrCodec::Matrix() const {
  if (factory_flags_ & 0x80000000u) return kMatrixBT709;
  return GetMatrixBySize(width_, std::abs(height_), kMatrixBySizeUhdIs2020);
}

uint32_t CYCbCrCodec::Convert(DFRAME* source, DFRAME* destination) {
  if (!source || !destination) return kCodecFail;
  SourceApart apart(source, destination);
  const uint32_t r = decompress_ ? Decompress(apart.get(), destination) : Compress(apart.get(), destination);
  MarkConverted(destination);
  return r;
}

uint32_t CYCbCrCodec::Decompress(DFRAME* src, DFRAME* dst) {
  const int W = width_, H = std::abs(height_);
  const Family family = FamilyOf(fourcc_);
  if (W <= 0 || H <= 0 || family == Family::kNone) return kCodecFail;  // '422P' included
  if (!src->buffer || src->data_length > src->buffer_size) return kCodecFail;
  const uint32_t M = Matrix();
  const int P = static_cast<int>(PixconvV210Pitch(W));
  const Host host = colour_space_ == kHost422 ? Host::k422 : colour_space_ == kHostV210 ? Host::kV210 : Host::kBgra;
  const int ds = static_cast<int>(HostRowBytes(host, W));
  const uint64_t out_bytes = static_cast<uint64_t>(ds) * H;
  // The output size is known from the host format alone, so a destination that is too small is
  // refused before the source is examined further.
  if (!Holds(dst, out_bytes)) return kCodecFail;

  // Source rows and the bytes they need.
  int ss = 0;
  uint64_t need = 0;
  switch (family) {
    case Family::kUyvy: case Family::kYvyu: case Family::kYuy2:
      ss = static_cast<int>(PixconvRowBytes422_8(W));
      need = static_cast<uint64_t>(ss) * H;
      break;
    case Family::kI420: case Family::kYv12:
      ss = W;
      need = static_cast<uint64_t>(PixconvPlanar420Bytes(W, H));
      break;
    case Family::kP422:
      ss = 2 * W;
      need = static_cast<uint64_t>(PixconvP422Bytes(ss, H));
      break;
    case Family::kV210:
      ss = P;
      // 1280-wide v210 files come with their own padded lines: their stride is the length over the lines.
      if (W == 1280 && host != Host::kBgra) ss = static_cast<int>(std::min<uint64_t>(src->data_length / H, 1u << 30));
      // The smallest row that holds W pixels at 6 pixels in 16 bytes: 1280 pixels need 214 * 16 =
      // 3424 bytes. A 720-line source of 2,488,320 bytes gives a stride of 3456 and passes; a
      // truncated source fails here instead of yielding overlapping rows.
      if (ss < (W + 5) / 6 * 16) return kCodecFail;
      need = static_cast<uint64_t>(ss) * H;
      break;
    case Family::kY444:
      ss = 4 * W;
      need = static_cast<uint64_t>(ss) * H;
      break;
    case Family::kArby:
      need = static_cast<uint64_t>(PixconvRowBytesArby(W)) * H;
      break;
    default: return kCodecFail;
  }
  // The conversion routines receive strides but no source length, so this test is what keeps them
  // from reading past the data.
  if (src->data_length < need) return kCodecFail;
  const uint8_t* s = src->buffer;
  uint8_t* d = dst->buffer;
  int r = -1;
  switch (family) {
    case Family::kUyvy:
      r = host == Host::k422 ? cycbcr_uyvy_to_uyvy(d, s, W, H, ds, ss)
          : host == Host::kV210 ? cycbcr_uyvy_to_012v(d, s, W, H, ds, ss)
                                : cycbcr_uyvy_to_rgb32(d, s, W, H, ds, ss, M, 0);
      break;
    case Family::kYvyu:
      r = host == Host::k422 ? cycbcr_yvyu_to_uyvy(d, s, W, H, ds, ss)
          : host == Host::kV210 ? cycbcr_yvyu_to_012v(d, s, W, H, ds, ss)
                                : cycbcr_yvyu_to_rgb32(d, s, W, H, ds, ss, M, 0);
      break;
    case Family::kYuy2:
      r = host == Host::k422 ? cycbcr_yuy2_to_uyvy(d, s, W, H, ds, ss)
          : host == Host::kV210 ? cycbcr_yuy2_to_012v(d, s, W, H, ds, ss)
                                : cycbcr_yuy2_to_rgb32(d, s, W, H, ds, ss, M, 0);
      break;
    case Family::kI420:
      r = host == Host::k422 ? cycbcr_i420_to_uyvy(d, s, W, H, ds, ss)
          : host == Host::kV210 ? cycbcr_i420_to_012v(d, s, W, H, ds, ss)
                                : cycbcr_i420_to_rgb32(d, s, W, H, ds, ss, M, 0);
      break;
    case Family::kYv12:
      r = host == Host::k422 ? cycbcr_yv12_to_uyvy(d, s, W, H, ds, ss)
          : host == Host::kV210 ? cycbcr_yv12_to_012v(d, s, W, H, ds, ss)
                                : cycbcr_yv12_to_rgb32(d, s, W, H, ds, ss, M, 0);
      break;
    case Family::kP422:
      r = host == Host::k422 ? cycbcr_p422_to_uyvy(d, s, W, H, ds, ss)
          : host == Host::kV210 ? cycbcr_p422_to_012v(d, s, W, H, ds, ss)
                                : cycbcr_p422_to_rgb32(d, s, W, H, ds, ss, M, 0);
      break;
    case Family::kV210:
      r = host == Host::k422 ? cycbcr_012v_to_uyvy(d, s, W, H, ds, ss)
          : host == Host::kV210 ? cycbcr_012v_to_012v(d, s, W, H, ds, ss)
                                : cycbcr_012v_to_rgb32(d, s, W, H, ds, ss, M, 0);
      break;
    case Family::kY444:
      r = host == Host::k422 ? cycbcr_y444_to_uyvy(d, s, W, H, ds, ss)
          : host == Host::kV210 ? cycbcr_y444_to_012v(d, s, W, H, ds, ss)
                                : cycbcr_y444_to_rgb32(d, s, W, H, ds, ss);
      break;
    case Family::kArby: {
      const int packing = (video_.flags >> 8) & 1;  // the same packing whatever the host format
      // For a v210 host ds equals P, so the unpacker can write straight into the destination. The
      // other two hosts need the temporary v210 picture and a second conversion.
      if (host == Host::kV210) {  // rows of P bytes, as the unpacker writes
        r = ArbyToV210(d, s, W, H, packing);
        break;
      }
      std::vector<uint8_t> v210(static_cast<size_t>(P) * H);
      r = ArbyToV210(v210.data(), s, W, H, packing);
      if (r == 0)
        r = host == Host::k422 ? cycbcr_012v_to_uyvy(d, v210.data(), W, H, ds, P)
                               : cycbcr_012v_to_rgb32(d, v210.data(), W, H, ds, P, M & ~1u, 0);
      break;
    }
    default: break;
  }
  if (r != 0) return kCodecFail;
  // The kCyuv rows are stored in reverse order. The routines above were called without a flip, so
  // the finished host picture is turned over in place, using the host stride.
  if (fourcc_ == kCyuv) ccnvt_flip_vert(d, d, W, H, ds);
  dst->data_length = static_cast<uint32_t>(out_bytes);
  return 0;
}

uint32_t CYCbCrCodec::Compress(DFRAME* src, DFRAME* dst) {
  const int W = width_, H = std::abs(height_);
  const Family family = FamilyOf(fourcc_);
  if (W <= 0 || H <= 0 || !src->buffer || src->data_length > src->buffer_size) return kCodecFail;
  const uint32_t M = Matrix();
  const int P = static_cast<int>(PixconvV210Pitch(W));
  const Host host = colour_space_ == kHost422 ? Host::k422 : colour_space_ == kHostV210 ? Host::kV210 : Host::kBgra;
  // Source rows: the host format's own, or for tall pictures the rows the source length gives (padded lines).
  const int64_t min_row = HostRowBytes(host, W);
  int64_t S = min_row;
  // A 1920x1080 RGB source needs 7680 bytes a row; a length of 8,847,360 gives 8192, which is then
  // used as the stride. Pictures of up to 625 lines are read with unpadded rows whatever their
  // length. The cap keeps the later cast to int in range.
  if (H > 625 && static_cast<int64_t>(src->data_length / H) > min_row) S = std::min<int64_t>(src->data_length / H, 1 << 30);
  if (static_cast<uint64_t>(S) * H > src->data_length) return kCodecFail;
  const int ss = static_cast<int>(S);
  const uint8_t* s = src->buffer;
  uint8_t* d = dst->buffer;

  // Selects one of three routines by host format. Only the RGB routine takes a matrix and flags,
  // so a flip requested through rgb_flags has no effect for the two Y'CbCr hosts.
  auto to_packed = [&](auto from422, auto from210, auto fromrgb, uint32_t rgb_flags) -> int {
    if (host == Host::k422) return from422(d, s, W, H, static_cast<int>(PixconvRowBytes422_8(W)), ss);
    if (host == Host::kV210) return from210(d, s, W, H, static_cast<int>(PixconvRowBytes422_8(W)), ss);
    return fromrgb(d, s, W, H, static_cast<int>(PixconvRowBytes422_8(W)), ss, M, rgb_flags);
  };
  const uint64_t packed_bytes = static_cast<uint64_t>(PixconvRowBytes422_8(W)) * H;
  switch (family) {
    case Family::kYuy2:
    case Family::kUyvy:
    case Family::kYvyu: {
      const bool auv2 = fourcc_ == kAuv2;
      // kAuv2 needs one more byte a pixel behind the packed picture, 2,073,600 bytes at 1920x1080.
      // The room for both parts is tested before anything is written.
      const uint64_t total = packed_bytes + (auv2 ? static_cast<uint64_t>(W) * H : 0);
      if (!Holds(dst, total)) return kCodecFail;
      int r;
      if (family == Family::kYuy2) r = to_packed(cycbcr_uyvy_to_yuy2, cycbcr_012v_to_yuy2, cycbcr_RGB32_to_yuy2, 0);
      else if (family == Family::kYvyu) r = to_packed(cycbcr_uyvy_to_yvyu, cycbcr_012v_to_yvyu, cycbcr_RGB32_to_yvyu, 0);
      else r = to_packed(cycbcr_uyvy_to_uyvy, cycbcr_012v_to_uyvy, cycbcr_RGB32_to_uyvy,
                         fourcc_ == kCyuv ? kPixconvFlipVertical : 0);
      if (r != 0) return kCodecFail;
      // From RGB the flip was already done during the conversion through kPixconvFlipVertical.
      // Flipping here as well would turn the picture back, so this covers just the other two
      // hosts.
      if (fourcc_ == kCyuv && host != Host::kBgra)
        ccnvt_flip_vert(d, d, W, H, static_cast<int>(PixconvRowBytes422_8(W)));
      if (auv2) SetMemoryFast(d + packed_bytes, 0x10801080u, static_cast<size_t>(W) * H);
      dst->data_length = static_cast<uint32_t>(total);
      return 0;
    }
    case Family::kYv12:
    case Family::kI420: {
      const uint64_t bytes = static_cast<uint64_t>(PixconvPlanar420Bytes(W, H));
      if (!Holds(dst, bytes)) return kCodecFail;
      const bool yv12 = family == Family::kYv12;
      int r;
      // The two families pair up routine by routine; size, destination stride (W) and arguments
      // are the same for both.
      if (host == Host::k422) r = (yv12 ? cycbcr_uyvy_to_yv12 : cycbcr_uyvy_to_i420)(d, s, W, H, W, ss);
      else if (host == Host::kV210) r = (yv12 ? cycbcr_012v_to_yv12 : cycbcr_012v_to_i420)(d, s, W, H, W, ss);
      else r = (yv12 ? cycbcr_RGB32_to_yv12 : cycbcr_RGB32_to_i420)(d, s, W, H, W, ss, M, 0);
      if (r != 0) return kCodecFail;
      dst->data_length = static_cast<uint32_t>(bytes);
      return 0;
    }
    case Family::kV210: {
      // Raises the pitch to at least one full v210 row, which also covers the 0 left by Open. A
      // larger pitch from the host counts only at width 1280, the same width for which Decompress
      // derives the stride from the source length.
      if (video_.line_pitch < static_cast<uint32_t>(P)) video_.line_pitch = static_cast<uint32_t>(P);
      const int pitch = W == 1280 ? static_cast<int>(video_.line_pitch) : P;
      const uint64_t image = static_cast<uint64_t>(pitch) * H;
      const bool a12v = fourcc_ == kA12v;
      const uint64_t total = image + (a12v ? image / 2 : 0);
      if (!Holds(dst, total)) return kCodecFail;
      int r;
      if (host == Host::k422) r = cycbcr_uyvy_to_012v(d, s, W, H, pitch, ss);
      else if (host == Host::kV210) r = cycbcr_012v_to_012v(d, s, W, H, pitch, ss);
      else r = cycbcr_RGB32_to_012v(d, s, W, H, pitch, ss, M, 0);
      if (r != 0) return kCodecFail;
      if (a12v) {
        const uint64_t pattern = 0x2000020000800000ull;
        uint8_t* block = d + image;
        // Repeats the 8-byte pattern from its lowest byte up: 00 00 80 00 00 02 00 20. The block
        // is half as long as the picture, and its room is included in total.
        for (uint64_t i = 0; i < image / 2; ++i) block[i] = static_cast<uint8_t>(pattern >> (8 * (i & 7)));
      }
      dst->data_length = static_cast<uint32_t>(total);
      return 0;
    }
    case Family::kArby: {
      const uint64_t bytes = static_cast<uint64_t>(PixconvRowBytesArby(W)) * H;
      if (!Holds(dst, bytes)) return kCodecFail;
      std::vector<uint8_t> temp;
      const uint8_t* v210 = s;
      int v210_stride = ss;
      // A v210 source is packed directly with its own stride, padding included. Other hosts are
      // converted first to a temporary picture with rows of P bytes, so the stride has to change
      // together with the pointer.
      if (host != Host::kV210) {
        temp.resize(static_cast<size_t>(P) * H);
        const int r = host == Host::k422 ? cycbcr_uyvy_to_012v(temp.data(), s, W, H, P, ss)
                                         : cycbcr_RGB32_to_012v(temp.data(), s, W, H, P, ss, M & ~1u, 0);
        if (r != 0) return kCodecFail;
        v210 = temp.data();
        v210_stride = P;
      }
      // Both bits, 17 and 18, must be set to give mode 1; one of them alone gives 0.
      const int mode = (src->control & 0x60000u) == 0x60000u ? 1 : 0;
      const int64_t written = V210ToArby(d, v210, W, H, v210_stride, mode);
      if (written < 0) return kCodecFail;
      dst->data_length = static_cast<uint32_t>(written);
      return 0;
    }
    // Reached for kY444, which can be decoded but not written, and for codes without a family.
    default: return kCodecFail;
  }
}

uint32_t RegisterYCbCrCodec(uint32_t, uint32_t index, char* name, char* description, uint32_t* caps, uint32_t* caps2,
                            CCodec** out, uint32_t fourcc, uint32_t flags) {
  // Creation accepts the codes in kAccepted, while the list below offers just seven of them to a
  // host that enumerates formats.
  if (out) return mvCreateCodec<CYCbCrCodec>(out, fourcc, flags);
  static const CodecListEntry kEntries[] = {
      {0x32767579, "QuickTime 8 Bit YCbCr", "QuickTime YCbCr 8 Bit yuv2 UYVY", 0x10000023u, 0},
      {0x59565955, "AVI 8 Bit YCbCr (UYVY)", "AVI YCbCr 8 Bit UYVY", 0x10000023u, 0},
      {0x76323130, "Standard 10 Bit YCbCr", "Standard YCbCr 10 Bit v210", 0x10000023u, 0},
      {0x32595559, "AVI YUY2 8 Bit YCbCr", "AVI YUY2 YCbCr 8 Bit", 0x10000023u, 0},
      {0x32315659, "AVI YV12 4:2:0 8 Bit YCbCr", "AVI YV12 YCbCr 4:2:0 8 Bit", 0x10000023u, 0},
      {0x30323449, "AVI I420 4:2:0 8 Bit YCbCr", "AVI I420 YCbCr 4:2:0 8 Bit", 0x10000023u, 0},
      {0x56555949, "AVI IYUV 4:2:0 8 Bit YCbCr", "AVI IYUV YCbCr 4:2:0 8 Bit", 0x10000023u, 0},
  };
  return mvListCodecEntry(kEntries, 7, index, name, description, caps, caps2);
}
