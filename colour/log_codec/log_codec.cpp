/*
 * Converts between packed 10-bit log or linear RGB and 32-bit pictures through a lookup table. The
 * table lut_ is the master copy; packed_ holds a form derived from it for the current direction.
 * Open loads a standard table, and SetPrivateData can replace it with given data or a named file.
 * Each change of lut_ must be followed by RebuildTables, or Convert goes on using the old derived
 * tables. Convert checks sizes and picks the row order before handing the frame to the decoder or
 * encoder.
 */
#include "colour/log_codec/log_codec.h"

#include <cstdlib>
#include <cstring>

#include "mirovane/colour.h"
#include "platform/log.h"
#include "platform/os_sync.h"

using namespace logcodec;

namespace {

constexpr uint32_t kR10g = 0x52313067;
constexpr size_t kPackedBytes = 45056;  // 11 pages: room for either direction's tables
constexpr size_t kPackedAlign = 4096;
constexpr char kFileCommand[] = "::FileNameFor_LUT=";
constexpr char kFolderCommand[] = "::SearchDirectory=";
// Both command strings are 18 characters without their terminating null, so one length serves both
// comparisons.
constexpr uint32_t kCommandLength = 18;
constexpr uint32_t kVideoRecordBytes = 1428;
constexpr uint32_t kVideoTextBytes = 1024;  // the record's configuration area, from byte 40
// With both sides at most 2^24, a picture of 4 bytes a pixel is at most 2^50 bytes, well within 64
// bits.
constexpr int32_t kMaxSide = 1 << 24;

// One allocation serves both directions, so it must hold the larger of the two table sets.
static_assert(sizeof(DecodeTables) <= kPackedBytes && sizeof(EncodeTables) <= kPackedBytes);

}  // namespace

CLOGCodec::CLOGCodec(uint32_t fourcc, uint32_t flags, uint32_t* status) : CCodec(fourcc, flags, status) {
  *status = IsLogFourcc(fourcc) ? 0 : kCodecFail;
}

CLOGCodec::~CLOGCodec() { FreeTables(); }

void CLOGCodec::FreeTables() {
  std::free(packed_);
  packed_ = nullptr;
}

// Derives the tables for the current direction from lut_, reusing the block once it is allocated.
// aligned_alloc wants a size that is a multiple of the alignment, and 45056 is 11 * 4096.
void CLOGCodec::RebuildTables() {
  if (!packed_) packed_ = std::aligned_alloc(kPackedAlign, kPackedBytes);
  if (!packed_) return;  // decoding then reads the record itself
  if (decompress_)
    BuildDecodeTables(lut_, static_cast<DecodeTables*>(packed_));
  else
    BuildEncodeTables(lut_, IsLittleEndianGroup(fourcc_), static_cast<EncodeTables*>(packed_));
}

// Loads a standard table each time, so a table set before Open is lost and must be given again.
// Only kR10g gets the default curve, and when decompressing only if decompress_force_lin_ is 0;
// the rest are linear.
uint32_t CLOGCodec::Open(uint8_t compress) {
  const uint32_t result = CCodec::Open(compress);
  if (!compress) {
    if (fourcc_ == kR10g && decompress_force_lin_ == 0)
      kqLUT_Default(0, lut_);
    else
      kqLUT_Linear(0, lut_);
  } else {
    if (fourcc_ == kR10g)
      kqLUT_Default(1, lut_);
    else
      kqLUT_Linear(1, lut_);
  }
  // Convert passes this depth to LayoutFor, so it takes part in choosing the packed layout.
  bit_count_ = compress ? 30 : 32;
  RebuildTables();
  if (result == 0)
    ErrOut("\nCodec:%c%c%c%c-%c-LOG ", char(fourcc_ & 0xFF), char((fourcc_ >> 8) & 0xFF), char((fourcc_ >> 16) & 0xFF),
           char(fourcc_ >> 24), compress ? 'C' : 'D');
  return result;
}

uint32_t CLOGCodec::Close() {
  CCodec::Close();
  FreeTables();
  return 0;
}

uint32_t CLOGCodec::SetItem(uint32_t item, int64_t value) {
  switch (item) {
    case 2: {
      const int32_t v = static_cast<int32_t>(value);
      // INT32_MIN cannot be negated in 32 bits and becomes INT32_MAX. The sign survives in flip_,
      // which Convert uses for the row order.
      const int32_t magnitude = v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v;
      height_ = magnitude;
      if (v < 0) flip_ = true;
      return uint32_t(magnitude);
    }
    case 3:
      width_ = static_cast<int32_t>(value);
      return uint32_t(value);
    case 4:
      bit_count_ = static_cast<uint32_t>(value);
      return uint32_t(value);
    case 6:
      // The given value is ignored: quality is fixed at 10000.
      quality_ = 10000;
      return 10000;
    case 7:
      bit_rate_ = kCodecFail;
      return kCodecFail;
    case 10:
      audio_rate_ = kCodecFail;
      return kCodecFail;
    case 11:
      audio_bits_ = kCodecFail;
      return kCodecFail;
    default:  // 5, 8, 9 and everything outside 2..11
      return kCodecFail;
  }
}

uint64_t CLOGCodec::GetItem(uint32_t item, int64_t) {
  CCodecGetItemPrologue();
  switch (item) {
    case 2: return uint32_t(height_);
    case 3: return uint32_t(width_);
    case 4: return bit_count_;
    case 6: return quality_;
    default: return kCodecFail;
  }
}

// Any value is accepted and returned; Convert does not consult it.
uint32_t CLOGCodec::SetColorSpace(uint32_t fourcc) { return colour_space_ = fourcc; }

// With null data it reports the size that suits the current direction. With data the size alone
// selects the form, so either form can be read in either direction.
uint32_t CLOGCodec::GetPrivateData(void* data, uint32_t* size) {
  if (!size) return kCodecFail;
  KQLock lock(&lock_);  // conversions hold the lock: the table is never read half replaced
  if (!data) {
    *size = decompress_ ? kRecordBytes : kRunsBytes;
    return 8;
  }
  if (*size == kRecordBytes) {
    std::memcpy(data, lut_, kRecordBytes);
    return 0;
  }
  if (*size == kRunsBytes) {
    // Entries 0..255 of red, green and blue: what SetPrivateData takes, so Get then Set changes nothing.
    auto* out = static_cast<uint32_t*>(data);
    // Each colour has 1024 entries in lut_ but only 256 in the short form: green is read from
    // entry 1024 and written at entry 256.
    for (int c = 0; c < 3; ++c) std::memcpy(out + 256 * c, lut_ + 1024 * c, 256 * 4);
    return 0;
  }
  return kCodecFail;
}

// "::FileNameFor_LUT=<name>": the name must end inside the `bound` bytes of the text, else nothing is opened.
uint32_t CLOGCodec::LoadTableFile(const char* text, uint32_t bound) {
  const char* name = text + kCommandLength;
  if (!std::memchr(name, '\0', bound - kCommandLength)) return 0;
  // The derived tables are rebuilt only after a successful load. The method returns 0 either way,
  // so the caller does not learn of a failed one.
  if (kqLUT_Load(name, lut_, nullptr, &table_file_flags_) == 0) RebuildTables();
  return 0;
}

// Looks for a text command first, in the data itself or in the configuration area of a video
// record. Only then is the data taken as a table, whose size must match the direction.
uint32_t CLOGCodec::SetPrivateData(void* data, uint32_t* size) {
  if (!data || !size) return kCodecFail;
  KQLock lock(&lock_);  // conversions (which hold the lock) never see a half-replaced table
  const char* text = static_cast<const char*>(data);
  uint32_t bound = *size;
  if (*size == kVideoRecordBytes) {
    auto* record = static_cast<QLXVIDEO*>(data);
    text = reinterpret_cast<const char*>(record->config);
    bound = kVideoTextBytes;
    // The record's image size is at least the frame's B, G, R, A bytes (saturating).
    const uint64_t h = record->height < 0 ? uint64_t(-int64_t(record->height)) : uint64_t(record->height);
    const uint64_t w = record->width < 0 ? 0 : uint64_t(record->width);
    // This cannot wrap: the largest case, 4 * (2^31 - 1) * 2^31, is 2^64 - 2^33. A 1920 x 1080
    // frame needs 8294400 bytes.
    const uint64_t need = 4 * w * h;
    const uint32_t need32 = need > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(need);
    if (record->image_size < need32) record->image_size = need32;
  }
  // Strictly greater, because LoadTableFile searches the bytes after the command for a null and
  // needs at least one. The folder command below has its text ignored, so an exact fit is enough
  // there.
  if (bound > kCommandLength && std::memcmp(text, kFileCommand, kCommandLength) == 0)
    return LoadTableFile(text, bound);
  if (bound >= kCommandLength && std::memcmp(text, kFolderCommand, kCommandLength) == 0) return 0;
  if (decompress_) {
    if (*size != kRecordBytes) return kCodecFail;
    std::memcpy(lut_, data, kRecordBytes);
  } else {
    if (*size != kRunsBytes) return kCodecFail;
    const auto* runs = static_cast<const uint32_t*>(data);
    for (int c = 0; c < 3; ++c) {
      std::memcpy(lut_ + 1024 * c, runs + 256 * c, 256 * 4);
      // The short form fills only the first 256 entries of each colour; the other 768 are cleared
      // so nothing of the earlier table remains.
      std::memset(lut_ + 1024 * c + 256, 0, 768 * 4);
    }
  }
  RebuildTables();
  return 0;
}

// Each refusal sets data_length to 0, so the destination does not keep the length of an earlier
// frame. Only null frame pointers return without touching it.
uint32_t CLOGCodec::Convert(DFRAME* source, DFRAME* destination) {
  if (!source || !destination) return kCodecFail;
  // Frames larger than a 32-bit buffer can hold are refused before any size is computed, so no product
  // below can wrap.
  if (width_ <= 0 || height_ <= 0 || width_ > kMaxSide || height_ > kMaxSide || !source->buffer ||
      !destination->buffer || source->data_length > source->buffer_size) {
    destination->data_length = 0;
    return kCodecFail;
  }
  const uint32_t width = uint32_t(width_), height = uint32_t(height_);
  const Layout layout = LayoutFor(fourcc_, bit_count_);
  const uint64_t packed_bytes = FrameBytes(layout, width, height);
  const uint64_t picture_bytes = uint64_t(width) * height * 4;
  // The little-endian group is stored bottom-up unless the height was given negative; the others top-down
  // unless it was.
  const bool mirror = layout.little_endian ? !flip_ : flip_;
  uint64_t written;
  if (decompress_) {
    // Both buffers are checked for the full frame here, before DecodeFrame, which is given no
    // buffer sizes.
    if (source->data_length < packed_bytes || destination->buffer_size < picture_bytes) {
      destination->data_length = 0;
      return kCodecFail;
    }
    // A null pointer says that the derived tables could not be allocated; lut_ is passed as well
    // for that case.
    const DecodeTables* tables = packed_ ? static_cast<const DecodeTables*>(packed_) : nullptr;
    DecodeFrame(layout, source->buffer, width, height, mirror, lut_, tables, destination->buffer);
    written = picture_bytes;
  } else {
    if (source->data_length < picture_bytes || destination->buffer_size < packed_bytes) {
      destination->data_length = 0;
      return kCodecFail;
    }
    const EncodeTables* tables = packed_ ? static_cast<const EncodeTables*>(packed_) : nullptr;
    EncodeFrame(layout, source->buffer, width, height, mirror, lut_, tables, destination->buffer);
    written = packed_bytes;
  }
  // The cast loses nothing, because written was found above to be no larger than the destination's
  // buffer_size.
  destination->data_length = uint32_t(written);
  destination->flags = (destination->flags & ~MV_FRAME_AFTER_CONVERT_CLEAR) | MV_FRAME_AFTER_CONVERT_SET;
  return 0;
}

// With out given it creates a codec, and the constructor judges the fourcc. Otherwise selector 2
// lists the four entries of the first table, and other values the single entry of the second.
uint32_t RegisterLogCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                          uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags) {
  if (out) return mvCreateCodec<CLOGCodec>(out, fourcc, flags);
  static const CodecListEntry kAja[] = {
      {0x52313067, "10 Bit RGB Log", "Aja Log 10 bit log format", 0x10000023u, 0},
      {0x7231306B, "10 Bit RGB Linear", "Aja Log 10 bit linear format", 0x10000023u, 0},
      {0x72313067, "10 Bit RGB Log", "Aja-FCP Log 10 bit log format", 0x10000023u, 0},
      {0x5231306B, "10 Bit RGB Linear", "Aja-FCP Log 10 bit linear format", 0x10000023u, 0},
  };
  static const CodecListEntry kCineon[] = {
      {0x4C313052, "Log 10 Bit", "Cineon-DPix Log 10 bit format", 0x10000023u, 0},
  };
  if (selector == 2) return mvListCodecEntry(kAja, 4, index, name, description, caps, caps2);
  return mvListCodecEntry(kCineon, 1, index, name, description, caps, caps2);
}
