// A DV compression driver over this library's own DV25 codec, reached through the exported interface:
// 720 x 480 32-bit bitmaps to 'dvsd' frames and back.
#include <vector>

#include "mirovane/mirovane.h"
#include "tests/vcm/drivers/driver_common.h"

namespace {

// Answers the driver messages for one fixed picture size by running each frame through the
// library's codec. Opening makes an Instance whose address is the id that later messages bring
// back; it holds both codecs and a scratch picture until the close message deletes it. To
// compress, rows are flipped into the scratch picture and coded from there; to decompress, the
// codec fills the scratch picture and its rows are flipped out.
constexpr uint32_t kDvsd = VcmFourcc("dvsd");
constexpr int kW = 720, kH = 480;
constexpr uint32_t kFrameBytes = 120000;

struct Instance {
  MvCodec* encoder = nullptr;
  MvCodec* decoder = nullptr;
  // One picture of 720 x 480 x 4 = 1382400 bytes, shared by both directions, so one instance can't
  // compress and decompress at the same time.
  std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(kW) * kH * 4);
};

bool Picture(const VcmBitmapHeader* f) {
  return f && f->compression == 0 && f->bit_count == 32 && f->width == kW && (f->height == kH || f->height == -kH);
}

MvCodec* OpenCodec(bool compress) {
  MvCodec* c = kqcodecOpen(compress ? 1 : 0, kDvsd, 0, MV_SELECT_ANY);
  if (!c) return nullptr;
  codecSetItem(c, MV_ITEM_WIDTH, kW);
  codecSetItem(c, MV_ITEM_HEIGHT, kH);
  codecSetColorSpace(c, 0);
  return c;
}

// A source gives its byte count as both size and length; a destination starts with length 0, and
// the compress step reads the coded length back from data_length.
DFRAME Frame(void* buffer, uint32_t size, uint32_t length) {
  DFRAME f{};
  f.record_size = sizeof f;
  f.buffer = static_cast<uint8_t*>(buffer);
  f.buffer_size = size;
  f.data_length = length;
  return f;
}

// Rows of a bottom-up bitmap from top-down rows, or the other way.
void Flip(uint8_t* dst, const uint8_t* src) {
  const size_t row = size_t(kW) * 4;
  // Row 0 comes from source row 479. The buffers must not overlap, as later rows would read ones
  // already overwritten.
  for (int y = 0; y < kH; ++y) std::memcpy(dst + row * y, src + row * (kH - 1 - y), row);
}

}  // namespace

VCM_DRIVER_EXPORT intptr_t DriverProc(uintptr_t id, void*, uint32_t message, intptr_t p1, intptr_t p2) {
  Instance* inst = reinterpret_cast<Instance*>(id);
  switch (message) {
    case kDrvLoad: case kDrvEnable: case kDrvDisable: case kDrvFree: return 1;
    case kDrvOpen: return reinterpret_cast<intptr_t>(new Instance);
    case kDrvClose:
      if (inst) {
        if (inst->encoder) kqcodecClose(inst->encoder);
        if (inst->decoder) kqcodecClose(inst->decoder);
        delete inst;
      }
      return 1;
    case kIcmGetInfo: return FillDriverInfo(p1, p2, kDvsd, 0, "DV test", "DV25 through the library");
    case kIcmCompressQuery: {
      const auto* out = reinterpret_cast<const VcmBitmapHeader*>(p2);
      return Picture(reinterpret_cast<const VcmBitmapHeader*>(p1)) && (!out || out->compression == kDvsd)
                 ? kIcErrOk
                 : kIcErrBadFormat;
    }
    case kIcmCompressGetFormat: {
      const auto* in = reinterpret_cast<const VcmBitmapHeader*>(p1);
      auto* out = reinterpret_cast<VcmBitmapHeader*>(p2);
      if (!Picture(in)) return kIcErrBadFormat;
      if (!out) return sizeof(VcmBitmapHeader);
      *out = *in;
      out->compression = kDvsd;
      out->bit_count = 24;
      out->image_size = kFrameBytes;
      return kIcErrOk;
    }
    // The compress step gives the codec this same figure as its buffer size, so the caller's
    // output must hold that much.
    case kIcmCompressGetSize: return kFrameBytes;
    case kIcmCompressBegin: case kIcmDecompressBegin: case kIcmCompressEnd: case kIcmDecompressEnd: return kIcErrOk;
    case kIcmCompress: {
      auto* c = reinterpret_cast<VcmIcCompress*>(p1);
      if (!Picture(c->input_format)) return kIcErrBadFormat;
      // Opened at the first frame and kept for the rest; after a failed open the pointer stays
      // null, so the next frame tries again.
      if (!inst->encoder && !(inst->encoder = OpenCodec(true))) return kIcErrInternal;
      Flip(inst->pixels.data(), static_cast<const uint8_t*>(c->input));
      DFRAME src = Frame(inst->pixels.data(), uint32_t(inst->pixels.size()), uint32_t(inst->pixels.size()));
      DFRAME dst = Frame(c->output, kFrameBytes, 0);
      if (codecConvert(inst->encoder, &src, &dst) != 0 || dst.data_length == 0) return kIcErrInternal;
      c->output_format->image_size = dst.data_length;
      if (c->frame_flags) *c->frame_flags = kAviifKeyFrame;
      return kIcErrOk;
    }
    case kIcmDecompressQuery: {
      const auto* in = reinterpret_cast<const VcmBitmapHeader*>(p1);
      const auto* out = reinterpret_cast<const VcmBitmapHeader*>(p2);
      return in && in->compression == kDvsd && (!out || Picture(out)) ? kIcErrOk : kIcErrBadFormat;
    }
    case kIcmDecompress: {
      auto* d = reinterpret_cast<VcmIcDecompress*>(p1);
      if (!Picture(d->output_format)) return kIcErrBadFormat;
      if (!inst->decoder && !(inst->decoder = OpenCodec(false))) return kIcErrInternal;
      // The coded length comes from the input header, so the caller must carry over the image_size
      // that compressing stored.
      DFRAME src = Frame(const_cast<void*>(d->input), d->input_format->image_size, d->input_format->image_size);
      DFRAME dst = Frame(inst->pixels.data(), uint32_t(inst->pixels.size()), 0);
      if (codecConvert(inst->decoder, &src, &dst) != 0) return kIcErrInternal;
      // Reached only after a successful conversion, so a failed frame leaves the caller's bitmap
      // untouched.
      Flip(static_cast<uint8_t*>(d->output), inst->pixels.data());
      return kIcErrOk;
    }
    default: return kIcErrUnsupported;
  }
}
