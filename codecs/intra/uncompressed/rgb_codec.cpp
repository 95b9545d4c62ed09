/*
 * Converts between stored RGB pictures and host frames, which are mostly 32-bit B, G, R, A. Open
 * fills the record video_ from the codec's size and depth, and SetColorSpace picks another host
 * layout for the codes that offer one. Convert goes to Decompress or Compress by decompress_, and
 * both switch on fourcc_ to a pixel converter or a helper. Decoders take their size from video_,
 * except the half-float one, which like the encoders uses width_ and height_. Only 8-bit
 * run-length decoding carries a picture from one frame to the next, in reference_.
 */
#include "codecs/intra/uncompressed/rgb_codec.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/fourcc.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/pixconv/pixconv.h"

using namespace uncompressed;

namespace {

constexpr char kTag[] = "codecURGB";

// Storage and host formats, as 32-bit numbers.
constexpr uint32_t kRG64 = 0x52473634, kBG64 = 0x42473634, kRG48 = 0x52473438, kBG48 = 0x42473438;
constexpr uint32_t kAR64 = 0x41523634, kAB64 = 0x41423634, kBGRf = 0x42475266, kRGBf = 0x52474266;
constexpr uint32_t kR12B = 0x52313242, kR12L = 0x5231324C, kFl16 = 0x666c3136;
constexpr uint32_t kB16g = 0x62313667, kG61b = 0x67363162, kAVUI = 0x41565549, kUYVY = 0x59565955;
// These codes hold their first character in the low byte: 0x38454C52 reads 'RLE8' from the low
// byte up. kRG64, 0x52473634, has its 'R' in the high byte instead, so the two styles cannot be
// swapped for one another.
constexpr uint32_t kMrle = 0x656C726D, kRLE8 = 0x38454C52, kRGBT = 0x54424752, kRAW = 0x20574152;
constexpr uint32_t kRGB2 = 0x32424752, kRGBA = 0x41424752, kDIB = 0x20424944;

constexpr uint32_t kResultUnsupported = 0xFFFFFFFFu;  // -1
// Returned when Compress has no writer for the depth; the next code is its counterpart for a
// stored depth that DecompressBitmap cannot read.
constexpr uint32_t kResultBadDepth = static_cast<uint32_t>(-33);
constexpr uint32_t kResultBadBitCount = static_cast<uint32_t>(-44);
constexpr uint32_t kResultGrowRefused = 0xE810800Bu;

bool Accepted(uint32_t f) {
  if (fccIsRawRGB(f)) return true;
  for (uint32_t a : {3u, kAVUI, kRG48, kBG48, kRG64, kBG64, kB16g, kG61b, kFl16, kR12B, kR12L})
    if (f == a) return true;
  return false;
}

// Component depth of the wide conversions, from the codec depth.
int WideBits(uint32_t depth) {
  // 24 and 32 count the whole pixel and so mean 8 bits a component, as 30 means 10. Any other
  // depth is treated as 16.
  if (depth == 8 || depth == 24 || depth == 32) return 8;
  if (depth == 10 || depth == 30) return 10;
  return 16;
}

// Channel masks in the order they lie in the first 16 bytes of video_.config. The same bytes serve
// as the colour table for 8-bit and run-length pictures, so they are read as masks only where the
// format calls for it.
struct Masks {
  uint32_t r, g, b, a;
  bool Is(uint32_t mr, uint32_t mg, uint32_t mb, uint32_t ma) const { return r == mr && g == mg && b == mb && a == ma; }
};

uint16_t FloatToHalf(float f) {
  uint32_t x;
  std::memcpy(&x, &f, 4);
  const uint32_t sign = (x >> 16) & 0x8000;
  const int exp = static_cast<int>((x >> 23) & 0xFF) - 127 + 15;
  uint32_t mant = x & 0x7FFFFF;
  if (exp <= 0) {  // subnormal or zero (the values here lie in [0, 1])
    if (exp < -10) return static_cast<uint16_t>(sign);
    // A subnormal half has no implied leading one, so it is made explicit before the shift, and
    // half of the last place is added to round. 2^-15 gives exp 0 and shift 14, hence 0x200, which
    // is 512 steps of 2^-24.
    mant |= 0x800000;
    const int shift = 14 - exp;
    return static_cast<uint16_t>(sign | ((mant + (1u << (shift - 1))) >> shift));
  }
  const uint32_t h = sign | (static_cast<uint32_t>(exp) << 10) | ((mant + 0x1000) >> 13);  // rounding may carry
  return static_cast<uint16_t>(h);
}

// Copies bytes because a pixel may start at an address that is not aligned for uint16_t.
void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

}  // namespace

CRgbCodec::CRgbCodec(uint32_t fourcc, uint32_t flags, uint32_t* status) : CUncompressedCodec(fourcc, flags, status) {
  *status = Accepted(fourcc) ? 0 : kCodecFail;
}

CRgbCodec::~CRgbCodec() = default;

uint32_t CRgbCodec::Open(uint8_t compress) {
  CCodec::Open(compress);
  video_.header_size = 40;
  video_.width = width_;
  video_.height = height_;
  video_.planes = 1;
  video_.bit_count = static_cast<uint16_t>(bit_count_);
  video_.fourcc = 0;
  // Widened before multiplying so that a large picture does not overflow an int. 1920 x 1080 at 24
  // bits gives 2,073,600 pixels and an image_size of 6,220,800; depths below 9 count one byte a
  // pixel.
  const uint64_t pixels = static_cast<uint64_t>(std::abs(width_)) * static_cast<uint32_t>(std::abs(height_));
  video_.image_size = static_cast<uint32_t>(bit_count_ < 9 ? pixels : pixels * bit_count_ / 8);
  video_.x_pels_per_metre = video_.y_pels_per_metre = 0;
  video_.colours_used = video_.colours_important = 0;
  ResetSelections();
  LogOpened(fourcc_, compress != 0, "RGB");
  return 0;
}

uint32_t CRgbCodec::Close() {
  CCodec::Close();
  reference_.clear();
  // clear() alone keeps the capacity, so this asks for the memory back. With the reference empty,
  // the next 8-bit run-length picture starts without an earlier one under it.
  reference_.shrink_to_fit();
  return 0;
}

// Returns the selection now in force. An unlisted code is not an error: it drops any earlier
// choice and goes back to 0, the default host layout.
uint32_t CRgbCodec::SetColorSpace(uint32_t fourcc) {
  for (uint32_t a : {kRG64, kBG48, kBG64, kRG48, kUYVY, kFl16})
    if (fourcc == a) return colour_space_ = fourcc;
  return colour_space_ = 0;
}

uint64_t CRgbCodec::GetItem(uint32_t item, int64_t) { return GetCommonItem(item); }

uint32_t CRgbCodec::SetItem(uint32_t item, int64_t value) {
  return SetCommonItem(item, value, /*walk_depth=*/decompress_ == 0);
}

uint32_t CRgbCodec::GetPrivateData(void* data, uint32_t* size) { return FillRecord(data, size, RecordExtras::kAvid); }

uint32_t CRgbCodec::SetPrivateData(void* data, uint32_t* size) { return TakeRecord(data, size); }

// A negative stored height asks for the rows to be reversed unless the destination has control bit
// 0x800000 set. With a height of -1080 and the bit clear, the picture is flipped.
bool CRgbCodec::FlipApplies(const DFRAME* destination) const {
  return video_.height < 0 && !(destination->control & 0x800000u);
}

uint32_t CRgbCodec::Convert(DFRAME* source, DFRAME* destination) {
  if (!source || !destination) return kResultUnsupported;
  bool touch_flags = true;
  // Made before any work and kept until the return, since apart.get() may point into its copy.
  // Growing or writing the destination then leaves the pixels still to be read intact.
  SourceApart apart(source, destination);
  const uint32_t r =
      decompress_ ? Decompress(apart.get(), destination) : Compress(apart.get(), destination, &touch_flags);
  if (touch_flags) MarkConverted(destination);
  return r;
}

uint32_t CRgbCodec::Decompress(DFRAME* src, DFRAME* dst) {
  // One size for every count and stride: the stored picture's record.
  const int w = video_.width, h = std::abs(video_.height), signed_h = video_.height;
  if (w <= 0 || h <= 0) return kResultUnsupported;
  const uint64_t px = static_cast<uint64_t>(w) * h;
  // Shared path of the 48- and 64-bit codes. The source is checked before the destination grows,
  // and data_length is set only after the converter succeeds. The height keeps its sign for the
  // converter, while the byte counts use its absolute value.
  auto wide_to_host = [&](int in_bytes, auto fn) -> uint32_t {
    if (!HasData(src, px * in_bytes)) return kCodecFail;
    if (!EnsureCapacity(dst, px * 4, false, kTag, __LINE__)) return kResultGrowRefused;
    if (fn(dst->buffer, w * 4, src->buffer, w * in_bytes, w, signed_h, 16) != 0) return kResultUnsupported;
    dst->data_length = static_cast<uint32_t>(px * 4);
    return 0;
  };
  switch (fourcc_) {
    case kRG64: return wide_to_host(8, ccnvt_rgba64_rgba32);
    case kBG64: return wide_to_host(8, ccnvt_bgra64_rgba32);
    case kRG48: return wide_to_host(6, ccnvt_rgb48_rgba32);
    case kBG48: return wide_to_host(6, ccnvt_bgr48_rgba32);
    case kR12B:
    case kR12L: {
      const bool le = fourcc_ == kR12L;
      // The two packings have their own row sizes, so the source check multiplies whole rows and
      // does not derive the total from the pixel count.
      const int row12 = static_cast<int>(le ? PixconvRowBytesRgb12LE(w) : PixconvRowBytesRgb12(w));
      if (!HasData(src, static_cast<uint64_t>(row12) * h)) return kCodecFail;
      if (colour_space_ == 0) {
        if (!EnsureCapacity(dst, px * 4, false, kTag, __LINE__)) return kResultGrowRefused;
        (le ? ccnvt_rgb12LE_rgba32 : ccnvt_rgb12_rgba32)(dst->buffer, w * 4, src->buffer, row12, w, h);
        dst->data_length = static_cast<uint32_t>(px * 4);
        return 0;
      }
      // Both orders use one converter, whose last argument picks blue first. Another selection,
      // such as kUYVY, is accepted by SetColorSpace but refused here.
      if (colour_space_ == kBG48 || colour_space_ == kRG48) {
        if (!EnsureCapacity(dst, px * 6, false, kTag, __LINE__)) return kResultGrowRefused;
        (le ? ccnvt_rgb12LE_bgr48 : ccnvt_rgb12BE_bgr48)(dst->buffer, w * 6, src->buffer, row12, w, h,
                                                         colour_space_ == kBG48);
        dst->data_length = static_cast<uint32_t>(px * 6);
        return 0;
      }
      return kResultUnsupported;
    }
    case kFl16: return DecompressHalfFloat(src, dst);
    case kMrle:
    case kRLE8:
    case 1: return DecompressRle(src, dst, false);
    case 2: return DecompressRle(src, dst, true);
    case kRGBT:
    case kAVUI:
    case kRAW:
    case kRGB2:
    case kRGBA:
    case kDIB:
    case 0:
    case 3: return DecompressBitmap(src, dst);
    default: return kResultUnsupported;  // a storage code with no decoder: nothing was written
  }
}

uint32_t CRgbCodec::DecompressRle(DFRAME* src, DFRAME* dst, bool four_bit) {
  const int w = video_.width, h = std::abs(video_.height);
  if (w <= 0 || h <= 0 || !src->buffer || src->data_length > src->buffer_size) return kCodecFail;
  const uint64_t bytes = static_cast<uint64_t>(w) * h * 4;
  if (!EnsureCapacity(dst, bytes, false, kTag, __LINE__)) return kResultGrowRefused;
  // Run-length data may skip pixels that have not changed, and the decoder leaves those as they
  // are in the destination. The previous picture is therefore laid down first; 4-bit data keeps no
  // such reference.
  if (!four_bit && reference_.size() >= bytes) kqOSCopyMemorySafeFast(dst->buffer, reference_.data(), bytes, dst->buffer_size);
  const uint8_t* table = video_.config;
  const int r = (four_bit ? ccnvt_rle4_rgba32 : ccnvt_rle8_rgba32)(dst->buffer, w * 4, src->buffer, src->data_length,
                                                                    w, h, table);
  if (r != 0) return kCodecFail;  // damaged data: the reference keeps the last good picture
  if (!four_bit) {
    if (reference_.size() != bytes + 16376) reference_.assign(bytes + 16376, 0);
    std::memcpy(reference_.data(), dst->buffer, bytes);
  }
  dst->data_length = static_cast<uint32_t>(bytes);
  return 0;
}

// Unlike the other decoders, this one never grows the destination: the host must supply a buffer
// with at least one byte to spare. The length is zeroed first, so a refused conversion leaves an
// empty frame.
uint32_t CRgbCodec::DecompressHalfFloat(DFRAME* src, DFRAME* dst) {
  const int W = width_, H = std::abs(height_);
  dst->data_length = 0;
  if (W <= 0 || H <= 0) return kResultUnsupported;
  const uint64_t px = static_cast<uint64_t>(W) * H;
  uint32_t step = 0;
  switch (colour_space_) {
    case kBG64: case kRG64: case kBGRf: case kRGBf: case kAB64: case kAR64: step = 8; break;
    case kBG48: case kRG48: step = 6; break;
    case 0: step = 4; break;
    case 3: case 24: step = 3; break;
    default: break;
  }
  // The frame is taken only when the buffer is strictly larger than it.
  if (step == 0 || !dst->buffer || dst->buffer_size <= px * step) return kResultUnsupported;
  if (!HasData(src, px * 8)) return kCodecFail;
  // The power is about 0.6576 and brightens the values between 0 and 1. A stored 0.5 becomes about
  // 0.634, which b8 cuts to 161. Alpha goes through the same curve as the colours.
  const double exponent = 1.0 - std::log10(2.2);
  const uint8_t* s = src->buffer;
  uint8_t* d = dst->buffer;
  for (uint64_t i = 0; i < px; ++i, s += 8, d += step) {
    double c[4];  // r, g, b, a
    for (int k = 0; k < 4; ++k) {
      uint16_t half;
      std::memcpy(&half, s + 2 * k, 2);
      double v = PixconvHalfToFloat(half);
      if (!(v > 0)) v = 0;  // negatives and NaN
      v = std::pow(v, exponent);
      // Clamped after the power so that values above 1 cannot overflow the integer casts below,
      // which truncate: 1.0 gives exactly 255 or 65535.
      c[k] = v > 1 ? 1 : v;
    }
    const double r = c[0], g = c[1], b = c[2], a = c[3];
    auto b8 = [](double v) { return static_cast<uint8_t>(v * 255); };
    auto w16 = [](double v) { return static_cast<uint16_t>(v * 65535); };
    switch (colour_space_) {
      case 0: d[0] = b8(b), d[1] = b8(g), d[2] = b8(r), d[3] = b8(a); break;
      case 3: case 24: d[0] = b8(r), d[1] = b8(g), d[2] = b8(b); break;
      case kBG48: Put16(d, w16(b)), Put16(d + 2, w16(g)), Put16(d + 4, w16(r)); break;
      case kRG48: Put16(d, w16(r)), Put16(d + 2, w16(g)), Put16(d + 4, w16(b)); break;
      case kBG64: Put16(d, w16(b)), Put16(d + 2, w16(g)), Put16(d + 4, w16(r)), Put16(d + 6, w16(a)); break;
      case kRG64: Put16(d, w16(r)), Put16(d + 2, w16(g)), Put16(d + 4, w16(b)), Put16(d + 6, w16(a)); break;
      case kAB64: Put16(d, w16(a)), Put16(d + 2, w16(b)), Put16(d + 4, w16(g)), Put16(d + 6, w16(r)); break;
      case kAR64: Put16(d, w16(a)), Put16(d + 2, w16(r)), Put16(d + 4, w16(g)), Put16(d + 6, w16(b)); break;
      default:  // 'BGRf', 'RGBf': half floats of the clamped values, a, r, g, b
        Put16(d, FloatToHalf(static_cast<float>(a))), Put16(d + 2, FloatToHalf(static_cast<float>(r)));
        Put16(d + 4, FloatToHalf(static_cast<float>(g))), Put16(d + 6, FloatToHalf(static_cast<float>(b)));
        break;
    }
  }
  dst->data_length = static_cast<uint32_t>(px * step);
  return 0;
}

uint32_t CRgbCodec::DecompressBitmap(DFRAME* src, DFRAME* dst) {
  const int w = video_.width, h = std::abs(video_.height), signed_h = video_.height;
  if (w <= 0 || h <= 0) return kResultUnsupported;
  const uint32_t bits = video_.bit_count;
  const uint64_t px = static_cast<uint64_t>(w) * h;
  // The real bytes of the stored picture (a depth below 8 has no decoder and is refused below).
  uint64_t need = 0;
  // Bytes the source must hold. 15-bit pixels occupy two bytes just as 16-bit ones do, and 36-bit
  // rows are sized by the packing helper.
  switch (bits) {
    case 8: need = px; break;
    case 15: case 16: need = px * 2; break;
    case 24: need = px * 3; break;
    case 32: need = px * 4; break;
    case 36: need = static_cast<uint64_t>(PixconvRowBytesRgb12(w)) * h; break;
    case 48: need = px * 6; break;
    case 64: need = px * 8; break;
    default: need = px * (bits / 8); break;
  }
  if (!HasData(src, need)) {
    ErrOut("CRgbCodec ::Convert input is not the right size %s %d", "rgbcodec", 680);
    return kCodecFail;
  }
  const bool same = src == dst || src->buffer == dst->buffer;
  const bool wide_out = bits == 36 && (colour_space_ == kRG64 || colour_space_ == kBG64);
  const uint64_t out_bytes = px * (wide_out ? 8 : 4);
  if (!EnsureCapacity(dst, out_bytes, same, kTag, __LINE__)) {
    ErrOut("Unable to resize video memory %s %d", "rgbcodec", 686);
    return kCodecFail;
  }
  uint8_t* d = dst->buffer;
  const uint8_t* s = src->buffer;  // may have moved if the frames are one and it grew
  if (same) s = d;
  Masks m{};
  std::memcpy(&m, video_.config, sizeof m);
  const bool flip = FlipApplies(dst);
  // Runs after the conversion, when the rows are already 32-bit, so one stride of w * 4 serves
  // whichever source depth came before.
  auto flip_in_place = [&] {
    if (flip) ccnvt_flip_vert(d, d, w, h, w * 4);
  };
  // Holds for the 32-bit results; the wide 36-bit output and the refused depths correct it below.
  dst->data_length = static_cast<uint32_t>(px * 4);
  switch (bits) {
    case 8:
      ccnvt_rgb8_rgba32(d, w * 4, s, w, w, h, video_.config);
      flip_in_place();
      return 0;
    case 15:
    case 16:
      ccnvt_rgb16_rgba32(d, w * 4, s, w * 2, w, h);
      flip_in_place();
      return 0;
    case 24:
      if (video_.header_size == 52 && (m.r == 0xFF || m.r == 0xFF00)) ccnvt_rgb24_bgra32_inplace(d, w * 4, s, w * 3, w, h);
      else if (same) ccnvt_rgb24_rgba32_inplace(d, w * 4, s, w * 3, w, h);
      else ccnvt_rgb24_rgba32(d, w * 4, s, w * 3, w, h);
      flip_in_place();
      return 0;
    // Masks are little-endian numbers, so red 0xFF0000 means the third byte. Red 0xFF0000 with
    // blue 0xFF is B, G, R, A, already the host's order, and is copied. Red 0xFF00 with alpha 0xFF
    // is A, R, G, B and has to be reordered. A 40-byte header is taken as host order without
    // looking at the masks, and masks that match no known order are copied unchanged.
    case 32:
      if (same) {
        flip_in_place();
      } else if (video_.header_size == 40 || m.Is(0xFF0000, 0xFF00, 0xFF, 0xFF000000)) {
        if (flip) ccnvt_flip_vert(d, s, w, h, w * 4);
        else kqOSCopyMemorySafeFast(d, s, px * 4, dst->buffer_size);
      } else if (m.Is(0xFF00, 0xFF0000, 0xFF000000, 0xFF)) {
        bgra2argb(d, s, px);
        flip_in_place();
      } else if (m.Is(0xFF, 0xFF00, 0xFF0000, 0xFF000000)) {
        ccnvt_rgba32_bgra32_inplace(d, w * 4, s, w * 4, w, h);
        flip_in_place();
      } else if (m.Is(0xFF000000, 0xFF0000, 0xFF00, 0xFF)) {
        ccnvt_argb32_rgba32(d, w * 4, s, w * 4, w, h);
        flip_in_place();
      } else if (flip) {
        ccnvt_flip_vert(d, s, w, h, w * 4);
      } else {
        kqOSCopyMemorySafeFast(d, s, px * 4, dst->buffer_size);
      }
      return 0;
    case 36:
      if (wide_out) {
        ccnvt_rgb12_rgba64(d, w * 8, s, static_cast<int>(PixconvRowBytesRgb12(w)), w, h, colour_space_ == kBG64);
        dst->data_length = static_cast<uint32_t>(px * 8);
      } else {
        ccnvt_rgb12_rgba32(d, w * 4, s, static_cast<int>(PixconvRowBytesRgb12(w)), w, h);
      }
      return 0;
    case 48:
      if (video_.header_size == 52 && m.r == 0xFF) ccnvt_bgr48_rgba32(d, w * 4, s, w * 6, w, signed_h, 16);
      else ccnvt_rgb48_rgba32(d, w * 4, s, w * 6, w, signed_h, 16);
      return 0;
    case 64:
      if (fourcc_ != 0) ccnvt_bgra64_rgba32(d, w * 4, s, w * 8, w, signed_h, 16);
      else ccnvt_rgba64_rgba32(d, w * 4, s, w * 8, w, signed_h, 16);
      return 0;
    default:
      dst->data_length = 0;
      return kResultBadBitCount;
  }
}

// Sizes come from width_ and height_, not from video_. Each path checks the source, then makes
// room in the destination, then converts, and sets data_length last, so a failed call does not
// announce a picture.
uint32_t CRgbCodec::Compress(DFRAME* src, DFRAME* dst, bool* touch_flags) {
  const int W = width_, H = std::abs(height_);
  if (W <= 0 || H <= 0) return kResultUnsupported;
  const uint64_t px = static_cast<uint64_t>(W) * H;
  const int bits = WideBits(bit_count_);
  const bool same = src == dst || src->buffer == dst->buffer;
  const bool flip = FlipApplies(dst);
  // Every path below reads a 32-bit host picture unless it says otherwise.
  auto host_in = [&](uint64_t bytes_per_px) { return HasData(src, px * bytes_per_px); };
  auto out = [&](uint64_t bytes) { return EnsureCapacity(dst, bytes, same, kTag, __LINE__); };
  // Shared path of the codes that widen a 32-bit host picture to 6 or 8 bytes a pixel. The
  // component depth comes from WideBits, so the same converter serves 8-, 10- and 16-bit settings.
  auto wide = [&](int out_step, auto fn) -> uint32_t {
    if (!host_in(4)) return kCodecFail;
    if (same) return kResultUnsupported;  // a wider picture cannot be written over its own source
    if (!out(px * out_step)) return kResultGrowRefused;
    fn(dst->buffer, W * out_step, src->buffer, W * 4, W, H, bits);
    dst->data_length = static_cast<uint32_t>(px * out_step);
    return 0;
  };
  switch (fourcc_) {
    case kB16g:
    case kG61b: {
      // Either 64-bit host order will do, because the mean of three colours does not depend on
      // their order. The fourth component is ignored.
      const bool wide_in = colour_space_ == kBG64 || colour_space_ == kRG64;
      if (!host_in(wide_in ? 8 : 4)) return kCodecFail;
      if (same || !out(px * 2)) return same ? kResultUnsupported : kResultGrowRefused;
      const uint8_t* s = src->buffer;
      uint8_t* d = dst->buffer;
      for (uint64_t i = 0; i < px; ++i) {
        uint32_t grey;
        if (wide_in) {
          uint16_t c[3];
          std::memcpy(c, s + 8 * i, 6);
          grey = (uint32_t{c[0]} + c[1] + c[2]) / 3;
        } else {
          // Three bytes summed and multiplied by 85 equal their mean times 255. White gives 765 *
          // 85 = 65025, so the result fits in 16 bits.
          grey = (uint32_t{s[4 * i]} + s[4 * i + 1] + s[4 * i + 2]) * 85;
        }
        uint16_t v = static_cast<uint16_t>(grey);
        // On a little-endian host 65025, or 0xFE01, becomes 0x01FE and is stored as FE 01. The
        // other code stores 01 FE.
        if (fourcc_ == kB16g) v = static_cast<uint16_t>((v >> 8) | (v << 8));  // high byte first
        Put16(d + 2 * i, v);
      }
      dst->data_length = static_cast<uint32_t>(px * 2);
      return 0;
    }
    case kRG64: return wide(8, ccnvt_rgba32_rgba64);
    case kAR64: return wide(8, ccnvt_rgba32_argb64);
    case kBG48: return wide(6, ccnvt_rgba32_bgr48);
    case kRG48: return wide(6, ccnvt_rgba32_rgb48);
    case kR12B:
    case kR12L: {
      const int row12 = static_cast<int>(fourcc_ == kR12L ? PixconvRowBytesRgb12LE(W) : PixconvRowBytesRgb12(W));
      // These codes read a 48-bit host picture, six bytes a pixel, not the usual 32-bit one.
      if (!host_in(6)) return kCodecFail;
      if (same || !out(static_cast<uint64_t>(row12) * H)) return same ? kResultUnsupported : kResultGrowRefused;
      (fourcc_ == kR12L ? ccnvt_rgb48_rgb12LE : ccnvt_rgb48_rgb12BE)(dst->buffer, row12, src->buffer, W * 6, W, H);
      dst->data_length = static_cast<uint32_t>(static_cast<uint64_t>(row12) * H);
      return 0;
    }
    case 3: {
      if (!host_in(4)) return kCodecFail;
      Masks m{};
      std::memcpy(&m, video_.config, sizeof m);
      // The masks describe the layout to store. A 24-bit depth drops alpha, but only for red in
      // the first or second byte; the last test in to24 is the argb one with alpha left out, as a
      // 24-bit picture may give no alpha mask. Other masks leave the host's 32-bit order as it is.
      const bool rgba = m.Is(0xFF, 0xFF00, 0xFF0000, 0xFF000000), argb = m.Is(0xFF00, 0xFF0000, 0xFF000000, 0xFF);
      const bool to24 = bit_count_ == 24 && (rgba || argb || (m.r == 0xFF00 && m.g == 0xFF0000 && m.b == 0xFF000000));
      if (!out(px * (to24 ? 3 : 4))) return kResultGrowRefused;
      const uint8_t* s = same ? dst->buffer : src->buffer;
      if (to24) ccnvt_rgba32_bgr24_inplace(dst->buffer, W * 3, s, W * 4, W, H);
      else if (rgba) argb2abgr(dst->buffer, s, px);
      else if (argb) argb2bgra(dst->buffer, s, px);
      else if (!same) kqOSCopyMemorySafeFast(dst->buffer, s, px * 4, dst->buffer_size);
      dst->data_length = static_cast<uint32_t>(px * (to24 ? 3 : 4));
      return 0;
    }
    case kRGBA: return CompressPassThrough(src, dst, touch_flags);
    case kRAW:
    case 0:
    case kRGB2:
    case kDIB: {
      if (bit_count_ == 32) return CompressPassThrough(src, dst, touch_flags);
      // Bytes a stored pixel takes, with 0 for a depth that has no writer. Rows are packed without
      // padding: 1920 pixels take 5760 bytes at 24 bits and 3840 at 15 or 16.
      const int step = bit_count_ == 24 ? 3 : (bit_count_ == 15 || bit_count_ == 16) ? 2 : 0;
      if (step == 0) return kResultBadDepth;  // 8 bits included: there is no 8-bit writer
      if (!host_in(4)) return kCodecFail;
      if (!out(px * step)) return kResultGrowRefused;
      const uint8_t* s = same ? dst->buffer : src->buffer;
      if (step == 2) ccnvt_rgba32_rgb16(dst->buffer, W * 2, s, W * 4, W, H);
      else if (same) ccnvt_rgba32_rgb24_inplace(dst->buffer, W * 3, s, W * 4, W, H);
      else ccnvt_rgba32_rgb24(dst->buffer, W * 3, s, W * 4, W, H);
      // The stored rows take the flipped order; the host's source frame is left as it was.
      if (flip) ccnvt_flip_vert(dst->buffer, dst->buffer, W, H, W * step);
      dst->data_length = static_cast<uint32_t>(px * step);
      return 0;
    }
    default: return kResultUnsupported;
  }
}

// Stores the host's 32-bit picture without changing a pixel; only the row order may change. When a
// flip applies, the flip itself does the copying, so the picture is moved once.
uint32_t CRgbCodec::CompressPassThrough(DFRAME* src, DFRAME* dst, bool* touch_flags) {
  const int W = width_, H = std::abs(height_);
  const uint64_t bytes = static_cast<uint64_t>(W) * H * 4;
  if (!HasData(src, bytes)) return kCodecFail;
  const bool flip = FlipApplies(dst);
  if (src == dst || src->buffer == dst->buffer) {
    if (flip) ccnvt_flip_vert(dst->buffer, dst->buffer, W, H, W * 4);
    dst->data_length = static_cast<uint32_t>(bytes);
    *touch_flags = false;
    return 0;
  }
  if (!EnsureCapacity(dst, bytes, false, kTag, __LINE__)) return kResultGrowRefused;
  if (flip) ccnvt_flip_vert(dst->buffer, src->buffer, W, H, W * 4);
  else kqOSCopyMemorySafeFast(dst->buffer, src->buffer, bytes, dst->buffer_size);
  dst->data_length = static_cast<uint32_t>(bytes);
  return 0;
}

// With out set this creates a codec; without it the call describes the single list entry. That
// entry has code 0, though Accepted lets the constructor take many more.
uint32_t RegisterRgbCodec(uint32_t, uint32_t index, char* name, char* description, uint32_t* caps, uint32_t* caps2,
                          CCodec** out, uint32_t fourcc, uint32_t flags) {
  if (out) return mvCreateCodec<CRgbCodec>(out, fourcc, flags);
  static const CodecListEntry kEntries[] = {{0, "Generic RGB", "Generic RGB 8-32 Bits", 0x10000023u, 0}};
  return mvListCodecEntry(kEntries, 1, index, name, description, caps, caps2);
}
