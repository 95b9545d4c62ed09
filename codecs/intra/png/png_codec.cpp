#include "codecs/intra/png/png_codec.h"

#include <lodepng.h>

#include <cstdlib>

#include "platform/pixconv/pixconv.h"

using namespace uncompressed;

namespace {

constexpr char kTag[] = "codecUPNG";
constexpr uint32_t kPng = 0x706E6720;  // 'png '

}  // namespace

CPNGCodec::CPNGCodec(uint32_t fourcc, uint32_t flags, uint32_t* status) : CUncompressedCodec(fourcc, flags, status) {
  *status = ((flags & 0x1000) || fourcc != kPng) ? kCodecFail : 0;
}

CPNGCodec::~CPNGCodec() { std::free(buffer_); }

uint32_t CPNGCodec::Open(uint8_t compress) {
  CCodec::Open(compress);
  video_.header_size = 40;
  video_.width = width_;
  video_.height = height_;
  video_.planes = 1;
  video_.bit_count = 32;
  bit_count_ = 32;
  video_.x_pels_per_metre = video_.y_pels_per_metre = 0;
  video_.colours_used = video_.colours_important = 0;
  ResetSelections();
  LogOpened(fourcc_, compress != 0, "PNG");
  return 0;
}

uint32_t CPNGCodec::Close() {
  CCodec::Close();
  std::free(buffer_);
  buffer_ = nullptr;
  return 0;
}

uint32_t CPNGCodec::SetColorSpace(uint32_t) { return colour_space_ = 0; }

uint64_t CPNGCodec::GetItem(uint32_t item, int64_t) { return GetCommonItem(item); }

uint32_t CPNGCodec::SetItem(uint32_t item, int64_t value) {
  return SetCommonItem(item, value, /*walk_depth=*/decompress_ == 0);
}

uint32_t CPNGCodec::GetPrivateData(void* data, uint32_t* size) {
  return FillRecord(data, size, RecordExtras::kAvidWithoutGop);
}

uint32_t CPNGCodec::SetPrivateData(void* data, uint32_t* size) { return TakeRecord(data, size); }

uint32_t CPNGCodec::Convert(DFRAME* src, DFRAME* dst) {
  if (!src || !dst) return kCodecFail;
  if (!decompress_) {
    MarkConverted(dst);
    return kCodecFail;
  }
  if (!src->buffer || src->data_length > src->buffer_size) {
    MarkConverted(dst);
    return kCodecFail;
  }
  unsigned char* pixels = nullptr;
  unsigned w = static_cast<unsigned>(width_), h = static_cast<unsigned>(std::abs(height_));
  unsigned error = lodepng_decode32(&pixels, &w, &h, src->buffer, src->data_length);
  if (error == 0) {
    // The picture's own size, never the codec's: the decoded buffer holds exactly w x h pixels.
    const uint64_t bytes = uint64_t{w} * h * 4;
    if (bytes == 0 || !EnsureCapacity(dst, bytes, false, kTag, __LINE__)) {
      error = kCodecFail;
    } else {
      argb2abgr(dst->buffer, pixels, uint64_t{w} * h);  // R G B A to B G R A
      dst->data_length = static_cast<uint32_t>(bytes);
    }
  }
  std::free(pixels);
  MarkConverted(dst);
  return error;
}

uint32_t RegisterPngCodec(uint32_t, uint32_t index, char* name, char* description, uint32_t* caps, uint32_t* caps2,
                          CCodec** out, uint32_t fourcc, uint32_t flags) {
  if (out) return mvCreateCodec<CPNGCodec>(out, fourcc, flags);
  static const CodecListEntry kEntries[] = {{kPng, "Generic PNG", "Generic PNG 8-64 Bits", 0x10000022u, 0}};
  return mvListCodecEntry(kEntries, 1, index, name, description, caps, caps2);
}
