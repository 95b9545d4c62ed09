/*
 * Converts a 4:2:2 frame between 8-bit and 10-bit v210 pixels, with the byte order Cb Y0 Cr Y1 as
 * the common 8-bit form. RepackYuv422 picks the direction from the two FOURCCs and checks the
 * sizes before it writes anything. When widening, FixupYuv422Order runs ahead of the conversion on
 * a copy of the source. When narrowing, it runs afterwards on the destination itself, within the
 * data length just set.
 */
#include "xcode/repack.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/fourcc.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/pixconv/kernels.h"
#include "platform/pixconv/pixconv.h"
#include "xcode/xcode_fourcc.h"

namespace xcode {

namespace {

constexpr uint32_t kCyuv = 0x76757963u;       // 'cyuv' in memory order: UYVY with the rows bottom-up
constexpr uint32_t kYuy2 = 0x32595559u;       // YUY2
constexpr uint32_t kYunv = 0x564E5559u;       // YUNV (YUY2 order)
constexpr uint32_t kYvyu = 0x55595659u;       // YVYU: memory order Y0 Cr Y1 Cb
constexpr uint32_t kQtYuv2 = 0x79757632u;     // QuickTime 'yuv2': Y0 Cb Y1 Cr, full-range luma, signed chroma
constexpr uint32_t kAuv2 = 0x32767561u;       // 'auv2' ('2vua' from the most significant byte)
constexpr uint32_t k3d08 = 0x33643038u, k3d10 = 0x33643130u;

void Warn(const char* text) { ErrFmtOut(kKQLevelWarning, 0, 0, "WARNING(codecUXCode): %s\n", text); }

// Negating in unsigned arithmetic keeps INT32_MIN defined: it gives 2147483648, where -v would
// overflow.
uint32_t Magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

uint8_t Clamp8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// QuickTime 'yuv2' to and from Cb Y0 Cr Y1 studio range, one pixel pair (4 bytes) at a time.
void Yuv2To2vuy(uint8_t* p, size_t pairs) {
  for (size_t i = 0; i < pairs; ++i, p += 4) {
    const uint8_t y0 = p[0], c0 = p[1], y1 = p[2], c1 = p[3];
    // The XOR turns signed chroma into offset chroma: a stored 0 becomes 128, 128 * 224 / 255
    // truncates to 112, and adding 16 gives the neutral code 128. Luma 255 becomes 235. The four
    // bytes are read first because the pair is overwritten in place.
    p[0] = static_cast<uint8_t>((c0 ^ 0x80) * 224 / 255 + 16);
    p[1] = static_cast<uint8_t>(y0 * 219 / 255 + 16);
    p[2] = static_cast<uint8_t>((c1 ^ 0x80) * 224 / 255 + 16);
    p[3] = static_cast<uint8_t>(y1 * 219 / 255 + 16);
  }
}
void Yuv2From2vuy(uint8_t* p, size_t pairs) {
  // Clamping is needed because codes outside studio range overshoot: 235 gives 255, but 240 would
  // give 261 and is held at 255.
  auto luma = [](uint8_t y) { return Clamp8(static_cast<int>(std::lround((y - 16) * 255.0 / 219.0))); };
  auto chroma = [](uint8_t c) {
    // Neutral chroma 128 gives 127.5, which rounds to 128, and the XOR stores it as 0, the value
    // the other direction started from.
    return static_cast<uint8_t>(Clamp8(static_cast<int>(std::lround((c - 16) * 255.0 / 224.0))) ^ 0x80);
  };
  for (size_t i = 0; i < pairs; ++i, p += 4) {
    const uint8_t cb = p[0], y0 = p[1], cr = p[2], y1 = p[3];
    p[0] = luma(y0);
    p[1] = chroma(cb);
    p[2] = luma(y1);
    p[3] = chroma(cr);
  }
}

}  // namespace

bool IsAvidDnxFourcc(uint32_t f) {
  return In(f, {0x4156646Eu, 0x41566430u, 0x41563130u, 0x646E7868u, 0x646E7241u, 0x646E7268u, 0x646E726Cu,
                0x646E7271u, 0x646E7273u}) ||
         InRange(f, 0x41566432u, 0x41566439u);
}

void FixupYuv422Order(const QLXVIDEO& format, DFRAME* frame, FixupDirection direction) {
  if (!frame || !frame->buffer) return;
  uint8_t* data = frame->buffer;
  const uint32_t length = std::min(frame->data_length, frame->buffer_size);
  const uint32_t w = Magnitude(format.width), h = Magnitude(format.height);
  switch (format.fourcc) {
    case kCyuv: {
      // The cap keeps the cast to int positive, and the product with h below is taken in 64 bits
      // so that a huge size cannot wrap past the length test.
      const int64_t row = PixconvRowBytes422_8(static_cast<int>(std::min<uint32_t>(w, 0x3FFFFFFF)));
      if (w == 0 || h == 0 || row * h > length) return;  // a flip needs the whole picture
      ccnvt_flip_vert(data, data, static_cast<int>(w), static_cast<int>(h), static_cast<int>(row));
      return;
    }
    case kYuy2:
    case kYunv:
      // Swapping the bytes of a word undoes itself, so the direction plays no part here.
      EndianConvertWord(data, data, length / 2);
      return;
    case kYvyu:
      // Y0 Cr Y1 Cb <-> Cb Y0 Cr Y1: a rotation of each pair's four bytes.
      if (direction == FixupDirection::kTo2vuy) pixconv::PixconvKernels().rotl8_32(data, data, length / 4);
      else pixconv::PixconvKernels().rotr8_32(data, data, length / 4);
      return;
    case kQtYuv2:
      if (direction == FixupDirection::kTo2vuy) Yuv2To2vuy(data, length / 4);
      else Yuv2From2vuy(data, length / 4);
      return;
    default:
      return;
  }
}

bool IsRepack8BitSource(uint32_t f) { return fccIs8BitD1YUV(f) || f == kAuv2; }
bool IsRepack10Bit(uint32_t f) { return In(f, {0x76323130u, 0x30313276u, 0x76323161u}); }

uint32_t RepackYuv422(const QLXVIDEO& source_format, const QLXVIDEO& destination_format, DFRAME** source,
                      DFRAME** destination) {
  const uint32_t sf = source_format.fourcc, df = destination_format.fourcc;
  bool widen;
  if (sf == k3d10 && df == k3d08) widen = false;
  else if (sf == k3d08 && df == k3d10) widen = true;
  else if (IsRepack8BitSource(sf) && IsRepack10Bit(df)) widen = true;
  else if (IsRepack10Bit(sf) && IsRepack8BitSource(df)) widen = false;
  else return 0xFFFFFFFFu;
  const char* too_small = widen ? "8->10 Bit YUV buffer too small" : "10->8 Bit YUV buffer too small";

  DFRAME* src = source ? *source : nullptr;
  DFRAME* dst = destination ? *destination : nullptr;
  const uint32_t w = Magnitude(source_format.width), h = Magnitude(source_format.height);
  if (!src || !dst || !src->buffer || !dst->buffer || w == 0 || h == 0 || w > 0x3FFFFFFF) {
    Warn(too_small);
    return 0xFFFFFFFFu;
  }
  const int64_t row8 = PixconvRowBytes422_8(static_cast<int>(w));
  const int64_t v210_pitch = PixconvV210Pitch(static_cast<int>(w));
  const QLXVIDEO& ten_bit = widen ? destination_format : source_format;
  // The 10-bit record may ask for longer rows but not shorter ones: at width 1920 the layout needs
  // 40 groups of 128 bytes, so a pitch of 0 becomes 5120.
  const int64_t row10 = std::max<int64_t>(ten_bit.line_pitch, v210_pitch);
  const int64_t bytes8 = row8 * h, bytes10 = row10 * h;
  const int64_t need_in = widen ? bytes8 : bytes10, need_out = widen ? bytes10 : bytes8;
  const bool in_place = src == dst;
  const int64_t src_data = std::min(src->data_length, src->buffer_size);
  // This test precedes every write, so a failure here leaves both frames as they were. It also
  // bounds the byte counts by the buffer sizes, which the later narrowing casts rely on.
  if (src_data < need_in || dst->buffer_size < need_out || row10 > 0x7FFFFFFF || (in_place && dst->buffer_size < need_in)) {
    Warn(too_small);
    return 0xFFFFFFFFu;
  }

  uint8_t* out = dst->buffer;
  const uint8_t* in = src->buffer;
  if (widen) {
    // The source keeps its data: a layout that needs a fix-up is fixed in a copy first.
    std::vector<uint8_t> fixed;
    // These layouts go to the converter directly; the rest pay for a copy.
    if (sf != k3d08 && sf != kAuv2 && sf != 0x32767579u && sf != 0x59565955u && sf != 0x43594448u) {
      fixed.assign(in, in + need_in);
      DFRAME copy{};
      copy.buffer = fixed.data();
      copy.buffer_size = copy.data_length = static_cast<uint32_t>(need_in);
      FixupYuv422Order(source_format, &copy, FixupDirection::kTo2vuy);
      in = fixed.data();
    }
    if (ccnvt_2vuy_v210(out, in, static_cast<int>(w), static_cast<int>(h), static_cast<int>(row10)) != 0) {
      Warn(too_small);
      return 0xFFFFFFFFu;
    }
    dst->data_length = static_cast<uint32_t>(bytes10);
    return 0;
  }
  // Taken before data_length changes. In place, with 1080 rows going from 5120 to 3840 bytes,
  // 1382400 stale bytes are left to clear.
  const uint32_t old_length = std::min(dst->data_length, dst->buffer_size);
  if (ccnvt_v210_2vuy(out, in, static_cast<int>(w), static_cast<int>(h), static_cast<int>(row10)) != 0) {
    Warn(too_small);
    return 0xFFFFFFFFu;
  }
  // Must be set before the fix-up, which works only within data_length; an old length of 0 would
  // make it do nothing.
  dst->data_length = static_cast<uint32_t>(bytes8);
  // What was left of the frame's earlier data past the new picture is cleared.
  if (old_length > bytes8) std::memset(out + bytes8, 0, old_length - static_cast<size_t>(bytes8));
  if (df != k3d08) FixupYuv422Order(destination_format, dst, FixupDirection::kFrom2vuy);
  return 0;
}

}  // namespace xcode
