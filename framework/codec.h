// CCodec: the base of every codec class. It holds what all codecs share, gives the default answers of the
// operations a codec does not override, and wraps each codec's own conversion (Convert) in ConvertFrame,
// which serialises conversions on one object, carries frame headers and colour metadata across the
// conversion, and times it.
#pragma once
#include <cstdint>
#include <new>

#include "mirovane/frame.h"
#include "platform/info_list.h"
#include "platform/list.h"
#include "platform/os_sync.h"

struct KQDrawObject;

// Results of the operations.
constexpr uint32_t kCodecOk = 0;
constexpr uint32_t kCodecFail = 0xFFFFFFFFu;

// A frame header saved by ConvertFrame until the conversion that outputs it (8416 bytes an entry).
struct SavedFrameHeader {
  d_ListLink link;
  DFRAME_HEADER header;
  uint32_t presentation_time;
  uint32_t flags;
  uint8_t reserved[8];
};
static_assert(sizeof(SavedFrameHeader) == 8416, "a saved header entry is 8416 bytes");

class CCodec {
 public:
  // The constructor sets *status to 0, or to all ones when the FOURCC is not a raw RGB code; each codec
  // class then overwrites it with its own verdict.
  CCodec(uint32_t fourcc, uint32_t factory_flags, uint32_t* status);
  CCodec(const CCodec&) = delete;
  CCodec& operator=(const CCodec&) = delete;

  // The operations, in slot order. The deleting destructor is slot 0.
  virtual ~CCodec();
  virtual uint32_t Open(uint8_t compress);
  virtual uint32_t Close();
  virtual uint32_t SetFlags(uint32_t flags);
  virtual uint32_t GetFlags();
  virtual uint32_t SetItem(uint32_t item, int64_t value);
  virtual uint64_t GetItem(uint32_t item, int64_t value) = 0;
  virtual uint32_t SetColorSpace(uint32_t fourcc);
  virtual uint32_t GetColorSpace();
  virtual bool CanCompressColorSpace(uint32_t fourcc);
  virtual bool CanDecompressColorSpace(uint32_t fourcc);
  virtual uint32_t DoModalSettings();
  virtual uint32_t GetPrivateData(void* data, uint32_t* size);
  virtual uint32_t SetPrivateData(void* data, uint32_t* size);
  virtual uint32_t GetMetaData(void* data, uint32_t key, uint32_t size);
  virtual uint32_t SetMetaData(uint32_t key, const void* data, uint32_t size);
  virtual uint32_t ConvertFrame(DFRAME* source, DFRAME* destination);
  virtual uint32_t Convert(DFRAME* source, DFRAME* destination) = 0;
  virtual bool IsSpecialOutput();
  virtual bool IsFormatAvailable();
  virtual bool WaterMarkFrame(DFRAME* frame);
  virtual uint32_t AppendFrameData(DFRAME** frame, const void* data, uint32_t size);

  // Base routine each codec's GetItem calls first; its result (all ones) is not used.
  uint32_t CCodecGetItemPrologue();
  // Frees entries from the tail of the saved-header list until `count` remain.
  uint32_t ResetSavedHeaders(uint32_t count);

  uint32_t fourcc() const { return fourcc_; }
  // The timing state ("TimeCodecs"), for a caller that times its own work around this codec's conversions.
  uint32_t timing_switch() const { return timing_switch_; }
  uint32_t& timing_total_ms() { return timing_total_ms_; }
  uint32_t& timing_count() { return timing_count_; }
  uint32_t decompressing() const { return decompress_; }
  uint32_t saved_header_count() { return d_ListCount(saved_headers_); }

  // The most saved headers kept: an encoder that holds pictures back never needs more.
  static constexpr uint32_t kMaxSavedHeaders = 64;

 protected:
  // Timing ("TimeCodecs": bit 0 logs every conversion, bit 1 the mean every 47 and at destruction).
  uint32_t timing_switch_ = 0;
  uint32_t timing_total_ms_ = 0;
  uint32_t timing_count_ = 0;
  uint32_t timing_last_end_ms_ = 0;
  uint32_t source_header_word_ = 0xFFFFFFFFu;  // first word of the last decompressed source header
  KQCriticalSection lock_;
  uint32_t flags_ = 0;
  uint8_t switch1_ = 1, switch2_ = 1;
  uint32_t fourcc_;         // the codec's format code (printed in timing lines)
  uint32_t stream_fourcc_;  // the working FOURCC read by the operations; a class may replace it
  uint32_t factory_flags_;  // bit 0x1000: compress
  DFRAME_HEADER header_copy_{};  // carries colour metadata from frame to frame
  uint32_t colour_space_ = 0;    // FOURCC of the uncompressed side; 0 is RGBA
  int32_t width_ = 720, height_ = 480;
  uint32_t bit_count_ = 32;
  uint32_t quality_ = 10000;
  uint32_t bit_rate_ = 5000000;
  uint32_t rate_numerator_ = 30000;
  uint64_t rate_denominator_ = 1001;
  uint64_t reserved_ = 0;
  uint32_t audio_rate_ = 48000, audio_bits_ = 16, audio_scale_ = 10000, audio_channels_ = 1;
  uint32_t audio_block_ = 0xFFFFFFFFu;
  uint32_t file_type_ = 0xFFFFFFFFu;  // item 37
  uint32_t timecode_mode_ = 0;        // 4 and 32 are drop-frame modes
  int32_t last_frame_number_ = -1;
  uint32_t preview_width_ = 960, preview_height_ = 540;
  KQDrawObject* draw_ = nullptr;
  uint32_t decompress_;  // 1 when decompressing
  alignas(8) uint8_t info_block_[kQlxInfoBlockBytes] = {};  // metadata items set by SetMetaData
  uint8_t option_block_[196];
  d_List* saved_headers_ = nullptr;
  QLXVIDEO video_{};  // format record of the stored (compressed or storage) side
  // Selection state of the uncompressed codecs' item steppers.
  uint32_t allowed_depth_mask_ = 0, depth_index_ = 0, audio_rate_index_ = 0, audio_bits_index_ = 0;
  // Configuration read by Open.
  uint32_t compress_type_ = 0, compress_filter_ = 0, decompress_type_ = 0, decompress_filter_ = 0;
  uint32_t decompress_force_lin_ = 0;
  // "d3DConfig" .. "d3DGridSizePixelY": the stereo codec's items 22 to 28, its 3D mode, and the two grid
  // sizes after them, starting at the base's further defaults.
  uint32_t stereo_config_[10] = {1, 0, 32768, 32768, 960, 540, 2000, 0, 40, 20};

 private:
  void LogConversionTime(uint32_t start_ms);
};

// The registration contract. Each codec class has one registration function that only the factory calls:
// without `out` it lists its entries (name, description, capability words; returns the entry's FOURCC,
// 0xFFFFFFFF past the end); with `out` it creates its object for the FOURCC and flags (0 and the object,
// or the constructor's non-zero status and null; 0xFFFFFFFF when it does not serve the request).
using CodecRegistration = uint32_t (*)(uint32_t selector, uint32_t index, char* name, char* description,
                                       uint32_t* caps, uint32_t* caps2, CCodec** out, uint32_t fourcc,
                                       uint32_t flags);

// One listed format of a registration function.
struct CodecListEntry {
  uint32_t fourcc;
  const char* name;
  const char* description;
  uint32_t caps;
  uint32_t caps2;
};

// Listing half of a registration function: answers entry `index` of `entries` (bounded copies into the
// caller's buffers of the sizes the public header states).
uint32_t mvListCodecEntry(const CodecListEntry* entries, uint32_t count, uint32_t index, char* name,
                          char* description, uint32_t* caps, uint32_t* caps2);

// Creating half: constructs T(fourcc, flags, &status); a non-zero status deletes the object again.
template <typename T>
uint32_t mvCreateCodec(CCodec** out, uint32_t fourcc, uint32_t flags) {
  uint32_t status = 0;
  T* codec = new (std::nothrow) T(fourcc, flags, &status);
  if (!codec) {
    *out = nullptr;
    return kCodecFail;
  }
  if (status != 0) {
    delete codec;
    *out = nullptr;
    return status;
  }
  *out = codec;
  return 0;
}

// Frees saved headers from the tail until `count` remain; returns 0.
uint32_t CCodecReset(CCodec* codec, uint32_t count);
uint32_t CCodecGetItemPrologue();
