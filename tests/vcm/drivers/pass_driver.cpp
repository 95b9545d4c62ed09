// A pass-through compression driver: its "compressed" frame is a 16-byte header and the input bitmap as
// it is. It codes from earlier frames (temporal) and takes a quality, so the bridge's paths for both run.
// Accepts 32- and 24-bit uncompressed bitmaps; decompresses to the same layout, or any bitmap it is
// offered of that depth at the stream's size.
#include <cstdlib>

#include "tests/vcm/drivers/driver_common.h"

namespace {

// Copies bitmaps behind a 16-byte header and back, and records what it was asked so that tests can
// check the caller. There is no state per stream: each accepted open returns the id 1, and the
// counters are shared by the whole process. The query functions decide which formats pass, and the
// compress and decompress messages run them again before they touch any pixels. The byte count of
// a bitmap sizes the buffers, the copies and the length check.
constexpr uint32_t kPass = VcmFourcc("PASS");
VcmDriverStats g_stats;

bool Uncompressed(const VcmBitmapHeader* f) {
  return f && f->compression == 0 && (f->bit_count == 32 || f->bit_count == 24) && f->width > 0 && f->height != 0;
}

uint32_t Bytes(const VcmBitmapHeader* f) {
  const int64_t h = f->height < 0 ? -f->height : f->height;
  // Rows are padded to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, so 16 bytes for 15 of pixels.
  return uint32_t((int64_t(f->width) * f->bit_count + 31) / 32 * 4 * h);
}

intptr_t CompressQuery(const VcmBitmapHeader* in, const VcmBitmapHeader* out) {
  if (!Uncompressed(in)) return kIcErrBadFormat;
  // Heights are compared with their sign, so the output header must keep the row order of the
  // input. A null output asks about the input alone.
  if (out && (out->compression != kPass || out->width != in->width || out->height != in->height))
    return kIcErrBadFormat;
  return kIcErrOk;
}

intptr_t DecompressQuery(const VcmBitmapHeader* in, const VcmBitmapHeader* out) {
  if (!in || in->compression != kPass) return kIcErrBadFormat;
  // Here only the size of the height counts, so a stream may be asked for with either sign. The
  // depth must match because the pixels are copied without conversion.
  if (out && (out->compression != 0 || out->bit_count != in->bit_count || out->width != in->width ||
              (out->height < 0 ? -out->height : out->height) != (in->height < 0 ? -in->height : in->height)))
    return kIcErrBadFormat;
  return kIcErrOk;
}

}  // namespace

// Hands out the live counters, not a copy, so a test sees later messages through the same pointer
// and can also reset them.
VCM_DRIVER_EXPORT VcmDriverStats* vcm_driver_stats() { return &g_stats; }

VCM_DRIVER_EXPORT intptr_t DriverProc(uintptr_t id, void*, uint32_t message, intptr_t p1, intptr_t p2) {
  switch (message) {
    case kDrvLoad: ++g_stats.loads; return 1;
    case kDrvEnable: case kDrvDisable: return 1;
    case kDrvFree: ++g_stats.frees; return 1;
    case kDrvOpen: {
      const auto* open = reinterpret_cast<const VcmIcOpen*>(p2);
      if (open && open->type != kIcTypeVideo) return 0;
      // Another handler is counted but still opened; only a type other than video is refused, and
      // that before opens is counted.
      if (open && open->handler != kPass) ++g_stats.foreign_opens;
      ++g_stats.opens;
      return 1;
    }
    case kDrvClose: ++g_stats.closes; return id == 1;
    case kIcmGetInfo:
      ++g_stats.get_info;
      return FillDriverInfo(p1, p2, kPass, kVidcfQuality | kVidcfTemporal, "Pass", "Pass-through test driver");
    case kIcmGetDefaultKeyFrameRate:
      ++g_stats.key_rate_asks;
      *reinterpret_cast<uint32_t*>(p1) = 3;
      return kIcErrOk;
    case kIcmGetDefaultQuality:
      ++g_stats.quality_asks;
      *reinterpret_cast<uint32_t*>(p1) = 7500;
      return kIcErrOk;
    case kIcmCompressQuery:
      ++g_stats.compress_queries;
      return CompressQuery(reinterpret_cast<const VcmBitmapHeader*>(p1), reinterpret_cast<const VcmBitmapHeader*>(p2));
    case kIcmCompressGetFormat: {
      ++g_stats.get_formats;
      const auto* in = reinterpret_cast<const VcmBitmapHeader*>(p1);
      auto* out = reinterpret_cast<VcmBitmapHeader*>(p2);
      if (!Uncompressed(in)) return kIcErrBadFormat;
      if (!out) return sizeof(VcmBitmapHeader);
      *out = *in;
      out->compression = kPass;
      // The same sum as the answer to kIcmCompressGetSize: a 2 x 2 bitmap at 32 bits gives 16 + 16
      // = 32.
      out->image_size = Bytes(in) + 16;
      return kIcErrOk;
    }
    case kIcmCompressGetSize: return intptr_t(Bytes(reinterpret_cast<const VcmBitmapHeader*>(p1)) + 16);
    case kIcmCompressBegin: ++g_stats.compress_begin; return kIcErrOk;
    case kIcmCompressEnd: ++g_stats.compress_end; return kIcErrOk;
    case kIcmCompress: {
      // Counted before the format check, so refused calls are included, while the last_ fields
      // change only when a frame is written.
      ++g_stats.compress_calls;
      auto* c = reinterpret_cast<VcmIcCompress*>(p1);
      if (CompressQuery(c->input_format, nullptr) != kIcErrOk) return kIcErrBadFormat;
      const uint32_t n = Bytes(c->input_format);
      auto* out = static_cast<uint8_t*>(c->output);
      std::memcpy(out, "PASS", 4);
      std::memcpy(out + 4, &c->input_format->bit_count, 2);
      std::memset(out + 6, 0, 10);
      std::memcpy(out + 16, c->input, n);
      c->output_format->image_size = n + 16;
      // The flag repeats what the caller asked for; the bytes written are the same for key and
      // other frames.
      if (c->frame_flags) *c->frame_flags = (c->flags & kIcCompressKeyFrame) ? kAviifKeyFrame : 0;
      g_stats.last_compress_flags = c->flags;
      // Only the presence of a previous frame is noted; its pixels are not read.
      g_stats.last_had_previous = c->previous != nullptr;
      g_stats.last_quality = c->quality;
      g_stats.last_frame_number = c->frame_number;
      return kIcErrOk;
    }
    case kIcmDecompressQuery:
      ++g_stats.decompress_queries;
      return DecompressQuery(reinterpret_cast<const VcmBitmapHeader*>(p1), reinterpret_cast<const VcmBitmapHeader*>(p2));
    case kIcmDecompressBegin: ++g_stats.decompress_begin; return kIcErrOk;
    case kIcmDecompressEnd: ++g_stats.decompress_end; return kIcErrOk;
    case kIcmDecompress: {
      ++g_stats.decompress_calls;
      auto* d = reinterpret_cast<VcmIcDecompress*>(p1);
      if (DecompressQuery(d->input_format, d->output_format) != kIcErrOk) return kIcErrBadFormat;
      const uint32_t n = Bytes(d->output_format);
      // The stored length must cover the header and the whole bitmap, or the copy would read past
      // the frame.
      if (d->input_format->image_size < n + 16) return kIcErrBadFormat;
      std::memcpy(d->output, static_cast<const uint8_t*>(d->input) + 16, n);
      g_stats.last_decompress_flags = d->flags;
      return kIcErrOk;
    }
    default: return kIcErrUnsupported;
  }
}
