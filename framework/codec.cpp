/*
 * Gives codec objects their shared lifetime, settings, default answers and conversion wrapper.
 * Open loads the settings, ConvertFrame then runs around the virtual Convert for each picture, and
 * the destructor frees what is left. ConvertFrame puts a copy of the source header at the head of
 * saved_headers_ and takes one from the tail when Convert delivers data, so headers follow
 * pictures through a codec that delays them. While decompressing, header_copy_ collects colour
 * metadata across calls. Open, Close and ConvertFrame hold lock_ while they work.
 */
#include "framework/codec.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "framework/colour_metadata.h"
#include "mirovane/mirovane.h"
#include "platform/config_store.h"
#include "platform/draw/draw.h"
#include "platform/fourcc.h"
#include "platform/frame_heap.h"
#include "platform/kq_types.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/os_system.h"

namespace {

constexpr char kCodecsKey[] = "Sternfield\\Codecs";

// Reads one configuration value into `field`; a missing value is written back with the field's value.
void ReadConfig(const char* name, uint32_t* field) {
  if (kqCFGValueDword(kKQConfigRoot, kCodecsKey, name, field, 0) != 0) {
    kqCFGValueDword(kKQConfigRoot, kCodecsKey, name, field, 1);
    kqCFGSave(kKQConfigRoot, 0, 0);
  }
}

const char* const kStereoNames[10] = {"d3DConfig",        "d3DWipe",           "d3DMix",
                                      "d3DThreshold",     "d3DSplitHorizontal", "d3DSplitVertical",
                                      "d3DGridType",      "d3DGridSizePercent", "d3DGridSizePixelX",
                                      "d3DGridSizePixelY"};

char Byte(uint32_t v, int shift) { return static_cast<char>((v >> shift) & 0xFF); }

uint32_t LowAddress(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

CCodec::CCodec(uint32_t fourcc, uint32_t factory_flags, uint32_t* status)
    : fourcc_(fourcc), stream_fourcc_(fourcc), factory_flags_(factory_flags),
      decompress_((factory_flags & 0x1000) ? 0 : 1) {
  kqOSInitializeCriticalSection(&lock_);
  if (status) *status = 0;
  // The order of the writes matters: all 196 bytes become 0xFF, bytes 0 to 15 are then cleared,
  // and bytes 16 to 23 take the 64-bit limit, which leaves 24 to 195 at 0xFF.
  std::memset(option_block_, 0xFF, sizeof option_block_);
  std::memset(option_block_, 0, 16);  // the words codecs read as settings start cleared
  uint64_t max_gop = 0x7FFFFFFF;
  std::memcpy(option_block_ + 16, &max_gop, sizeof max_gop);
  if (status && !fccIsRawRGB(fourcc)) *status = 0xFFFFFFFFu;
  timing_switch_ = mvConfigDword(kCodecsKey, "TimeCodecs", 0);
  saved_headers_ = d_ListInit();
}

CCodec::~CCodec() {
  if ((timing_switch_ & 2) && timing_total_ms_ != 0 && timing_count_ != 0)
    ErrOut("\nCDC%c 0x%08X: %0.2fms", decompress_ ? 'r' : 'w', LowAddress(this),
           static_cast<double>(static_cast<float>(timing_total_ms_) / static_cast<float>(timing_count_)));
  // The list's entries belong to this object, so they are freed before the list itself is closed.
  ResetSavedHeaders(0);
  d_ListClose(saved_headers_);
  {
    // The inner block ends the lock's scope before the critical section is deleted below.
    KQLock lock(&lock_);
    ReleaseDraw(draw_);
    draw_ = nullptr;
  }
  qlxInfoDelete(info_block_);
  kqOSDeleteCriticalSection(&lock_);
}

uint32_t CCodec::Open(uint8_t compress) {
  KQLock lock(&lock_);
  try {
    std::memset(&header_copy_, 0, sizeof header_copy_);
    // Turns compress 1 into decompress_ 0 and 0 into 1. The exclusive-or flips just the lowest
    // bit, so the argument is expected to be 0 or 1.
    decompress_ = compress ^ 1u;
    ReadConfig("CompressType", &compress_type_);
    ReadConfig("CompressFilter", &compress_filter_);
    ReadConfig("DecompressType", &decompress_type_);
    ReadConfig("DecompressFilter", &decompress_filter_);
    ReadConfig("DecompressForceLin", &decompress_force_lin_);
    for (int i = 0; i < 10; ++i) ReadConfig(kStereoNames[i], &stereo_config_[i]);
  } catch (...) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecUBase): %s\n", "exception-CCodec::Open() ");
  }
  return 0;
}

uint32_t CCodec::Close() {
  KQLock lock(&lock_);
  ReleaseDraw(draw_);
  draw_ = nullptr;
  return 0;
}

uint32_t CCodec::SetFlags(uint32_t flags) {
  flags_ = flags;
  return 0;
}

uint32_t CCodec::GetFlags() { return flags_; }

uint32_t CCodec::SetItem(uint32_t, int64_t) { return kCodecFail; }

uint32_t CCodec::SetColorSpace(uint32_t) {
  colour_space_ = 0;
  return 0;
}

uint32_t CCodec::GetColorSpace() { return colour_space_; }

bool CCodec::CanCompressColorSpace(uint32_t fourcc) { return fourcc == 0; }

bool CCodec::CanDecompressColorSpace(uint32_t fourcc) { return fourcc == 0; }

uint32_t CCodec::DoModalSettings() { return kCodecFail; }

uint32_t CCodec::GetPrivateData(void* data, uint32_t*) { return data ? kCodecFail : 0; }

uint32_t CCodec::SetPrivateData(void*, uint32_t*) { return kCodecFail; }

uint32_t CCodec::GetMetaData(void* data, uint32_t key, uint32_t size) {
  qlxInfoGet(info_block_, key, data, size);
  return 0;
}

uint32_t CCodec::SetMetaData(uint32_t key, const void* data, uint32_t size) {
  qlxInfoSet(info_block_, key, data, size);
  return 0;
}

bool CCodec::IsSpecialOutput() { return false; }

bool CCodec::IsFormatAvailable() { return true; }

bool CCodec::WaterMarkFrame(DFRAME*) { return true; }

uint32_t CCodec::CCodecGetItemPrologue() { return kCodecFail; }

uint32_t CCodecGetItemPrologue() { return kCodecFail; }

// ConvertFrame adds at the head, so the tail is the oldest entry and the newest ones survive; a
// count of 0 empties the list.
uint32_t CCodec::ResetSavedHeaders(uint32_t count) {
  while (d_ListCount(saved_headers_) > count) delete static_cast<SavedFrameHeader*>(d_ListRemoveTail(saved_headers_));
  return 0;
}

uint32_t CCodecReset(CCodec* codec, uint32_t count) { return codec ? codec->ResetSavedHeaders(count) : 0; }

uint32_t CCodec::ConvertFrame(DFRAME* source, DFRAME* destination) {
  if (!source || !destination) return kCodecFail;
  KQLock lock(&lock_);
  const uint32_t start_ms = timing_switch_ ? vsyncGetCurMs() : 0;
  const bool preprocess = (source->flags & MV_FRAME_NO_PREPROCESS) == 0;
  uint32_t result = 0;
  SavedFrameHeader* added = nullptr;  // this call's entry while it is in the list
  try {
    DFRAME_HEADER local;
    std::memset(&local, 0, sizeof local);
    if (!decompress_ && preprocess) WaterMarkFrame(source);
    std::memcpy(&destination->header, &source->header, 20);

    auto* entry = new SavedFrameHeader;
    std::memset(static_cast<void*>(entry), 0, sizeof *entry);
    std::memcpy(&entry->header, &source->header, sizeof entry->header);
    mvColourNormalise(&entry->header.colour);
    if (decompress_) {
      // Later merges win, so colour found in the compressed data overrides the frame header, and
      // both override what earlier frames left in header_copy_. If the header says transfer 1 and
      // the data says 16, the entry ends with 16; a following frame that states no transfer
      // inherits 16.
      mvColourMerge(&header_copy_.colour, entry->header.colour);
      DFRAME_COLOUR found;
      // The reader only adds groups, so its output block must start empty.
      mvColourClear(&found);
      if (source->buffer && source->data_length) {
        // Limits the read to the buffer when its size is given: length 5000 with size 4096 reads
        // 4096, while size 0 leaves 5000.
        uint32_t length = source->buffer_size && source->data_length > source->buffer_size ? source->buffer_size
                                                                                          : source->data_length;
        mvReadCompressedColour(fourcc_, source->buffer, length, &found);
      }
      mvColourMerge(&header_copy_.colour, found);
      mvColourMerge(&entry->header.colour, header_copy_.colour);
      mvColourClear(&destination->header.colour);
    }
    entry->presentation_time = source->presentation_time;
    entry->flags = source->flags;
    if (d_ListAddHead(saved_headers_, entry))
      added = entry;
    else
      delete entry;
    // A codec that never outputs must not grow the list without end: the oldest headers go first.
    while (d_ListCount(saved_headers_) > kMaxSavedHeaders)
      delete static_cast<SavedFrameHeader*>(d_ListRemoveTail(saved_headers_));

    destination->field_count = 0;
    result = Convert(source, destination);

    // A failed call outputs nothing, so it takes no header from the list.
    if (result == 0 && destination->data_length) {
      if (decompress_) {
        std::memcpy(&local, &destination->header, sizeof local);
        mvColourNormalise(&local.colour);
      }
      // Pairs outputs with inputs in arrival order. If a codec delivers nothing on calls 1 and 2
      // and its first data on call 3, that data gets the header and time saved by call 1.
      if (auto* oldest = static_cast<SavedFrameHeader*>(d_ListRemoveTail(saved_headers_))) {
        // A decoder that found captions or metadata in the compressed frame keeps them: the source's
        // header carries none of its own for them.
        const bool keep_caption = decompress_ && destination->header.caption_length != 0;
        if (keep_caption) {
          oldest->header.caption_kind = destination->header.caption_kind;
          oldest->header.caption_length = destination->header.caption_length;
          std::memcpy(oldest->header.caption, destination->header.caption, sizeof oldest->header.caption);
        }
        std::memcpy(&destination->header, &oldest->header, sizeof destination->header);
        destination->presentation_time = oldest->presentation_time;
        // Just the time-valid bit comes from the saved entry; the other bits stay as they were
        // after Convert.
        destination->flags = (destination->flags & ~MV_FRAME_TIME_VALID) | (oldest->flags & MV_FRAME_TIME_VALID);
        // Without a delay the oldest entry is the one from this call. Forgetting it here keeps the
        // failure path from removing and freeing it a second time if a later step throws.
        if (oldest == added) added = nullptr;
        delete oldest;
      }
    }
    if (!decompress_) {
      mvColourNormalise(&destination->header.colour);
      if (result == 0) mvWriteFrameColour(fourcc_, destination);
    } else {
      // With no output, local is still all zero and this merge changes nothing. Otherwise the
      // codec's own findings update the running description first, and the destination then
      // receives the result.
      mvColourMerge(&header_copy_.colour, local.colour);
      mvColourMerge(&destination->header.colour, header_copy_.colour);
      source_header_word_ = source->header.frame_number;
      if (preprocess) WaterMarkFrame(destination);
    }
  } catch (const std::exception&) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecUBase): %s\n", "exception-Mirovane::ConvertSAFE() ");
    if (result == 0) result = kCodecFail;
  } catch (...) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecUBase): %s\n", "exception-Mirovane::ConvertSAFE() ");
    if (result == 0) result = kCodecFail;
  }
  // The picture of a failed call never comes out: its header must not label a later picture.
  if (result != 0 && added) delete static_cast<SavedFrameHeader*>(d_ListRemove(saved_headers_, added));
  if (timing_switch_) LogConversionTime(start_ms);
  if (result != 0) destination->data_length = 0;
  return result;
}

// Unsigned subtraction keeps the elapsed time right when the millisecond counter wraps: from
// 0xFFFFFFF0 to 0x10 is 32 ms.
void CCodec::LogConversionTime(uint32_t start_ms) {
  const uint32_t now = vsyncGetCurMs();
  const uint32_t elapsed = now - start_ms;
  const char direction = decompress_ ? 'r' : 'w';
  char space[4];
  if (colour_space_ == 0) {
    std::memcpy(space, "RGBA", 4);
  } else {
    for (int i = 0; i < 4; ++i) space[i] = Byte(colour_space_, 24 - 8 * i);
  }
  if (timing_switch_ & 2) {
    timing_total_ms_ += elapsed;
    const uint32_t before = timing_count_++;
    // The value tested is the count ahead of this conversion. Starting from 0, the report comes
    // when it is 46, on the 47th conversion, and the sums then restart.
    if (before > 45) {
      ErrOut("\nCDC%c %c%c%c%c->%c%c%c%c 0x%08X: %0.2fms", direction, Byte(fourcc_, 24), Byte(fourcc_, 16),
             Byte(fourcc_, 8), Byte(fourcc_, 0), space[0], space[1], space[2], space[3], LowAddress(this),
             static_cast<double>(static_cast<float>(timing_total_ms_) / static_cast<float>(timing_count_)));
      timing_total_ms_ = 0;
      timing_count_ = 0;
    }
  }
  if (timing_switch_ & 1) {
    ErrOut("\nCodecbase CDC%c %c%c%c%c->%c%c%c%c 0x%08X: %d ms (%d)", direction, Byte(fourcc_, 24),
           Byte(fourcc_, 16), Byte(fourcc_, 8), Byte(fourcc_, 0), space[0], space[1], space[2], space[3],
           LowAddress(this), static_cast<int>(elapsed), static_cast<int>(now - timing_last_end_ms_));
    timing_last_end_ms_ = now;
  }
}

// Returns 1 when the data was appended and 0 when it was refused. Growing may put another frame in
// the caller's slot, so pointers to the old frame or its buffer must not be used afterwards.
uint32_t CCodec::AppendFrameData(DFRAME** frame_slot, const void* data, uint32_t size) {
  if (!frame_slot || !*frame_slot || !data || size == 0) return 0;
  DFRAME* frame = *frame_slot;
  // The sum is formed in 64 bits so that it cannot wrap to a small value and pass the size test.
  const uint64_t needed = uint64_t(frame->data_length) + size;
  if (needed > frame->buffer_size) {
    if (frame->flags & 0x1000) return 0;
    // Leaves 4096 spare bytes so that small appends after this one need no new growth: with 1000
    // bytes held, 200 added and room for 1024, the request is 5296.
    const uint64_t capacity = needed + 4096;
    if (capacity > 0xFFFFFFFFull) return 0;
    DFRAME* old_frame = nullptr;
    if (DFrameMemTrace(15, capacity, reinterpret_cast<uintptr_t>(frame_slot), &old_frame, "gen", __LINE__) == 0)
      return 0;
    frame = *frame_slot;
    if (old_frame) {
      if (old_frame->buffer && frame->buffer != old_frame->buffer)
        CopyMemoryFast(frame->buffer, old_frame->buffer, old_frame->data_length);
      frame->data_length = old_frame->data_length;
      DFrameMemTrace(11, 0, 0, &old_frame, "gen", __LINE__);
    }
    // Checks the room really obtained, so the copy below cannot run past the stated buffer size.
    if (uint64_t(frame->data_length) + size > frame->buffer_size) return 0;
  }
  CopyMemoryFast(frame->buffer + frame->data_length, data, size);
  frame->data_length += size;
  return 1;
}

uint32_t mvListCodecEntry(const CodecListEntry* entries, uint32_t count, uint32_t index, char* name,
                          char* description, uint32_t* caps, uint32_t* caps2) {
  // An index at or past count gives all ones, so a caller can list entries from 0 upward until
  // that value comes back.
  if (index >= count) return kCodecFail;
  const CodecListEntry& e = entries[index];
  if (name) std::snprintf(name, MV_CODEC_NAME_MAX, "%s", e.name);
  if (description) std::snprintf(description, MV_CODEC_DESCRIPTION_MAX, "%s", e.description);
  if (caps) *caps = e.caps;
  if (caps2) *caps2 = e.caps2;
  return e.fourcc;
}
