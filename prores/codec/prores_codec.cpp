/*
 * Moves metadata between a frame's caption block and the trailer behind its coded pictures,
 * leaving the pictures as they are. Convert picks the direction from decompress_ and turns
 * exceptions into a failure result. When compressing, the destination must hold the coded frame
 * before the call, because the trailer is placed relative to the end of its pictures. The stored
 * size and rate matter there too: they determine how large the output buffer should be, so they
 * are set through SetItem or SetPrivateData beforehand.
 */
#include "prores/codec/prores_codec.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/fourcc.h"
#include "platform/frame_heap.h"
#include "platform/log.h"
#include "prores/codec/intra10_codec.h"
#include "prores/codec/prores_class_common.h"
#include "prores/codec/user_data_trailer.h"
#include "prores/engine/prores_encoder.h"

namespace {

namespace fc = mv::prores::fourcc;
namespace type = mv::prores::codec_type;

void LogError(const char* text) { ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecUProRes): %s\n", text); }
void LogWarning(const char* text) { ErrFmtOut(kKQLevelWarning, 0, 0, "WARNING(codecUProRes): %s\n", text); }

}  // namespace

CProResCodec::CProResCodec(uint32_t fourcc, uint32_t factory_flags, uint32_t* status)
    : CCodec(fourcc, factory_flags, status) {
  // The object is constructed even for a FOURCC outside the table, so status is what tells the
  // caller that it was refused; a null status skips the report.
  if (status) *status = IsProResCodecFourcc(fourcc) ? 0 : 0xFFFFFFFFu;
}

uint32_t CProResCodec::Open(uint8_t compress) {
  CCodec::Open(compress);
  KQLock lock(&lock_);
  allowed_depth_mask_ = 224;
  depth_index_ = 7;
  audio_rate_index_ = 5;
  audio_bits_index_ = 1;
  bit_count_ = fourcc_ == type::kAp4h ? 32 : 24;
  ErrOut("\nCodec:%c%c%c%c-%c-ProRes ", char(fourcc_), char(fourcc_ >> 8), char(fourcc_ >> 16), char(fourcc_ >> 24),
         compress ? 'C' : 'D');
  return 0;
}

uint32_t CProResCodec::Close() {
  CCodec::Close();
  return 0;
}

uint64_t CProResCodec::GetItem(uint32_t item, int64_t) {
  CCodecGetItemPrologue();
  switch (item) {
    case 0: return rate_denominator_;
    case 1: return rate_numerator_;
    // The cast through int64_t keeps the sign, so a negative value comes back as the same negative
    // number when the caller reads the result as signed.
    case 2: return static_cast<uint64_t>(static_cast<int64_t>(height_));
    case 3: return static_cast<uint64_t>(static_cast<int64_t>(width_));
    case 4: return bit_count_;
    default: return ~uint64_t(0);
  }
}

// Items 0, 1 and 4 take effect although they return kCodecFail, so that result does not mean the
// field was left unchanged. Items 2 and 3 return the value now stored.
uint32_t CProResCodec::SetItem(uint32_t item, int64_t value) {
  KQLock lock(&lock_);
  switch (item) {
    case 0: rate_denominator_ = static_cast<uint64_t>(value); return kCodecFail;
    case 1: rate_numerator_ = static_cast<uint32_t>(value); return kCodecFail;
    // The sign is dropped here, so -1080 is stored and returned as 1080.
    case 2: height_ = static_cast<int32_t>(value < 0 ? -value : value); return static_cast<uint32_t>(height_);
    case 3: width_ = static_cast<int32_t>(value); return static_cast<uint32_t>(width_);
    // The passed value is ignored; the depth follows from the FOURCC alone.
    case 4: bit_count_ = (fourcc_ == type::kAp4h || fourcc_ == type::kAp4x) ? 32 : 24; return kCodecFail;
    case 6: quality_ = 10000; return 10000;
    // Nothing is stored: the figure is worked out from the current width and height, so items 2
    // and 3 have to be set first.
    case 7: return ProResDataRateFigure(fourcc_, width_, height_);
    default: return kCodecFail;
  }
}

// Returns the format settled on, which can differ from the one asked for: UYVY is answered with
// "2vuy". Zero means refused, and it also replaces an earlier choice.
uint32_t CProResCodec::SetColorSpace(uint32_t value) {
  KQLock lock(&lock_);
  switch (value) {
    case 0x32767579:  // "2vuy"
    case 0x59565955:  // UYVY
      engine_fourcc_ = fc::k2vuy;
      return 0x32767579;
    case 0x76323130:
      engine_fourcc_ = fc::kV210;
      return engine_fourcc_;
    case 0x56553634:
    case 0x42473634:
    case 0x52473634:
      // These three values are accepted for kAp4h only; with another FOURCC the stored choice
      // becomes 0.
      engine_fourcc_ = fourcc_ == type::kAp4h ? value : 0;
      return engine_fourcc_;
    default:
      engine_fourcc_ = 0;
      return 0;
  }
}

uint32_t CProResCodec::GetPrivateData(void* data, uint32_t* size) {
  KQLock lock(&lock_);
  return ProResGetPrivateData(data, size, fourcc_, width_, height_, &bit_count_);
}

uint32_t CProResCodec::SetPrivateData(void* data, uint32_t* size) {
  if (!data || !size) return kCodecFail;
  // A record of another size changes no field, yet returns the same 0 as one that was stored.
  if (*size != sizeof(QLXVIDEO)) return 0;
  const auto* record = static_cast<const QLXVIDEO*>(data);
  KQLock lock(&lock_);
  height_ = record->height < 0 ? -record->height : record->height;
  width_ = record->width;
  rate_denominator_ = record->rate_denominator;
  rate_numerator_ = record->rate_numerator;
  return 0;
}

uint32_t CProResCodec::Convert(DFRAME* source, DFRAME* destination) {
  uint32_t result;
  try {
    result = decompress_ ? ExtractTrailer(source, destination) : InsertTrailer(source, destination);
  } catch (...) {
    LogError(decompress_ ? "exception-Intra10::Compress(dec)" : "exception-Intra10::Compress()");
    result = kCodecFail;
  }
  // Runs after the try block, so the flags are updated on failed and throwing conversions as well.
  SetConvertedFlags(destination);
  return result;
}

uint32_t CProResCodec::InsertTrailer(DFRAME* source, DFRAME* destination) {
  // The output frame must already hold a readable ProRes-format frame within its buffer.
  if (!destination->buffer || destination->data_length > destination->buffer_size ||
      mv::prores::PicturesEnd(destination->buffer, destination->data_length) == 0) {
    LogError("the output frame holds no ProRes-format frame");
    // A zero length keeps the unusable buffer contents from being taken for a coded frame.
    destination->data_length = 0;
    return kCodecFail;
  }
  const uint32_t needed = fccGetMaxFrameSize(fourcc_, uint32_t(width_), uint32_t(height_ < 0 ? -height_ : height_), 10,
                                             rate_numerator_, static_cast<uint32_t>(rate_denominator_));
  // Enlarging is an attempt, not a condition: if it fails, WriteUserDataTrailer still checks the
  // block against buffer_size and refuses one that does not fit.
  if (destination->buffer_size < needed) {
    DFRAME* slot = destination;
    if (DFrameMemTrace(16, needed, 1, &slot, "codecUProRes", __LINE__) != 0) {
      // Logged by the frame heap; the frame's own buffer is used as it is.
    }
  }
  // A source without the flag, or with a record of 4 bytes or fewer, leaves the coded frame
  // unchanged and counts as success.
  if ((source->flags & MV_FRAME_METADATA) && source->header.caption_length > 4) {
    const uint32_t record_size = std::min<uint32_t>(source->header.caption_length, sizeof source->header.caption);
    const int64_t size = mv::prores::WriteUserDataTrailer(destination->buffer, destination->data_length,
                                                          destination->buffer_size, source->header.caption, record_size);
    // The writer makes its checks before its first store, so on this path the frame and its
    // data_length are still those of the frame without the new trailer.
    if (size < 0) {
      LogWarning("PCodec overflowed compressed buffer size");
      return kCodecFail;
    }
    destination->data_length = static_cast<uint32_t>(size);
  }
  return 0;
}

// A frame without a trailer is not an error; only a missing source buffer fails.
uint32_t CProResCodec::ExtractTrailer(DFRAME* source, DFRAME* destination) {
  if (!source->buffer) return kCodecFail;
  TakeTrailerIntoMetadata(source, destination);
  return 0;
}

uint32_t RegisterProResPassThroughCodec(uint32_t, uint32_t index, char* name, char* description, uint32_t* caps,
                                        uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags) {
  // A null out selects listing by index; otherwise an object is created and the listing arguments
  // go unused.
  if (!out) return mvListCodecEntry(kProResFormats, 6, index, name, description, caps, caps2);
  return mvCreateCodec<CProResCodec>(out, fourcc, flags);
}
