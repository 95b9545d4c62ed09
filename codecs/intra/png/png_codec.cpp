/*
 * Decodes PNG pictures for the host and refuses to encode. Open describes a 32-bit picture in
 * video_, and Convert hands the source bytes to DecodePngIntoFrame, which writes the pixels and
 * sets the data length from the picture's own size. The width and height given to Open therefore
 * do not limit the decoded frame.
 */
#include "codecs/intra/png/png_codec.h"

#include <cstdlib>

#include "codecs/intra/png/png_decode.h"

using namespace uncompressed;

namespace {

constexpr uint32_t kPng = 0x706E6720;  // 'png '

}  // namespace

// Overrides the status left by the base constructor: the codec is accepted only for kPng and only
// when flag 0x1000 is clear.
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

// Whatever is asked for, the selection stays 0, since the decoder has a single output layout.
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
  // The destination is marked on this refusal too; only a null frame returns with the flags
  // untouched.
  if (!decompress_) {
    MarkConverted(dst);
    return kCodecFail;
  }
  // A data length beyond the buffer would send the decoder past its end.
  if (!src->buffer || src->data_length > src->buffer_size) {
    MarkConverted(dst);
    return kCodecFail;
  }
  const uint32_t error = DecodePngIntoFrame(src->buffer, src->data_length, dst);
  MarkConverted(dst);
  return error;
}

uint32_t RegisterPngCodec(uint32_t, uint32_t index, char* name, char* description, uint32_t* caps, uint32_t* caps2,
                          CCodec** out, uint32_t fourcc, uint32_t flags) {
  if (out) return mvCreateCodec<CPNGCodec>(out, fourcc, flags);
  static const CodecListEntry kEntries[] = {{kPng, "Generic PNG", "Generic PNG 8-64 Bits", 0x10000022u, 0}};
  return mvListCodecEntry(kEntries, 1, index, name, description, caps, caps2);
}
