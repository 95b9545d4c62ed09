/*
 * Compresses and decompresses ProRes frames for a host that hands over pixels in its own layouts.
 * Open creates the one engine its direction needs, SetItem gives the picture size, and
 * SetColorSpace picks the pixel format the engine is to see; all three must be done before Convert
 * can work. Convert then sends a frame to Compress or Decompress, which check the buffer sizes,
 * use the host's pixels directly or through one shared conversion buffer, run the engine and move
 * the metadata record along. The free functions hold the arithmetic behind the numbered items and
 * the private data, and RegisterProResCodec lists the formats or creates the codec.
 */
#include "prores/codec/intra10_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/kq_types.h"
#include "platform/log.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/wide_rgb.h"
#include "prores/codec/prores_class_common.h"
#include "prores/codec/user_data_trailer.h"

namespace {

namespace fc = mv::prores::fourcc;
namespace type = mv::prores::codec_type;

constexpr uint32_t kAprh = MvFourcc("aprh");
// Host colour spaces by value.
constexpr uint32_t kHost2vuy = 0x32767579;  // "2vuy" from the top byte; 'yuv2' in memory
constexpr uint32_t kHostUYVY = 0x59565955;  // 'UYVY' in memory
constexpr uint32_t kHostV210 = 0x76323130;
constexpr uint32_t kHostRG64 = 0x52473634;  // R, G, B, A 16-bit little-endian words
constexpr uint32_t kHostBG64 = 0x42473634;  // B, G, R, A
constexpr uint32_t kHostVU64 = 0x56553634;  // a 64-bit layout no converter here reads or writes
constexpr uint32_t kHostB64a = 0x62363461;  // "b64a": the engine's own 64-bit A, R, G, B big-endian
constexpr uint32_t kYuv2Bytes = 0x32767579;  // "yuv2" as four bytes in memory, for the private block

constexpr uint32_t kInterlacedOddFirst = 0x100;  // private block flags: interlaced, first field odd lines
// A metadata record shorter than this counts as absent when a frame is compressed.
constexpr uint32_t kMetadataMinimum = 5;
// Decompress returns this cast to unsigned, so its caller sees 0xFFFFFFFC.
constexpr int32_t kFrameTooSmall = -4;

bool Is444(uint32_t f) { return f == type::kAp4h || f == type::kAp4x; }

// The frame's matrix code (1 BT.709, 6 BT.601, 9 BT.2020) of a conversion-layer matrix.
int32_t FrameMatrixCode(uint32_t matrix) {
  // BT.2020 is tested first, then BT.601; a matrix with neither bit is reported as BT.709.
  if (matrix & kMatrixBT2020) return 9;
  if (matrix & kMatrixBT601) return 6;
  return 1;
}

// The conversion-layer matrix of a frame matrix code, or 0 for a code the engine does not convert with.
uint32_t ConversionMatrixOfCode(uint32_t code) {
  switch (code) {
    case 1: return kMatrixBT709;
    // Codes 5 and 6 share one matrix, so a source marked 5 is written into the frame as 6 once
    // FrameMatrixCode maps it back.
    case 5: case 6: return kMatrixBT601;
    case 9: return kMatrixBT2020;
    default: return 0;
  }
}

bool IsWideHost(uint32_t host) { return host == kHostRG64 || host == kHostBG64; }

// Defined by exclusion: a value not named here is treated as 32-bit RGB, so a new host format must
// be added to this list as well as to SetColorSpace. 'UYVY' needs no entry, because SetColorSpace
// stores "2vuy" in its place.
bool IsRgb32Host(uint32_t host) {
  return host != kHost2vuy && host != kHostV210 && !IsWideHost(host) && host != kHostVU64 && host != kHostB64a;
}

const uint32_t kAudioRates[6] = {8000, 11025, 22050, 32000, 44100, 48000};

// Bytes a frame's buffer holds, whichever of data length and capacity is smaller.
uint32_t DataBytes(const DFRAME* frame) { return std::min(frame->data_length, frame->buffer_size); }

}  // namespace

// Scales a per-format factor by the picture's area relative to 1920 x 1080 (2073600 pixels), times
// 128, and drops the fraction. For 'apcn' at 1920 x 1080 that is 4.88 * 128 = 624.64, giving 624.
// Other FOURCCs get width * height * 2.
uint32_t ProResDataRateFigure(uint32_t fourcc, int32_t width, int32_t height) {
  double factor;
  switch (fourcc) {
    case type::kApch: factor = 7.36; break;
    case type::kApcn: factor = 4.88; break;
    case type::kApcs: factor = 3.4; break;
    case type::kApco: factor = 1.52; break;
    case type::kAp4h: factor = 11.0; break;
    case type::kAp4x: factor = 8.0; break;
    default: return static_cast<uint32_t>(int64_t(width) * height * 2);
  }
  return static_cast<uint32_t>(std::trunc(double(width) * double(height) * factor / 2073600.0 * 128.0));
}

// Steps through kAudioRates from the current index towards the request, and moves the index only
// when a rate is found. Going down it takes the first rate not above the request: from 48000
// (index 5), 40000 gives 32000. Going up it takes the first rate not below it: from 32000 (index
// 3), 40000 gives 44100. A request beyond the table, such as 5000, keeps the current rate.
uint32_t ProResAudioRate(uint32_t* index, uint32_t current, int64_t requested) {
  // The index is kept within the six entries before it is used to walk the table.
  uint32_t i = std::min<uint32_t>(*index, 5);
  if (requested == current) return current;
  if (requested < current) {
    for (int j = int(i) - 1; j >= 0; --j)
      if (kAudioRates[j] <= requested) {
        *index = uint32_t(j);
        return kAudioRates[j];
      }
    return current;
  }
  if (i <= 4)
    for (uint32_t j = i + 1; j < 6; ++j)
      if (kAudioRates[j] >= requested) {
        *index = j;
        return kAudioRates[j];
      }
  return current;
}

// Rounds towards the request's own side of the current depth, so a step in either direction takes
// effect: 20 gives 16 when the current depth is 24, but 24 when it is 16. The result is 16, 24 or
// 32, whatever is asked.
uint32_t ProResAudioBits(uint32_t current, int64_t requested) {
  if (requested <= current) return requested >= 32 ? 32 : requested >= 24 ? 24 : 16;
  return requested >= 25 ? 32 : requested >= 17 ? 24 : 16;
}

// A constructor has no return value, so a FOURCC it does not accept is reported through status as
// 0xFFFFFFFF, and an accepted one as 0.
CIntra10Codec::CIntra10Codec(uint32_t fourcc, uint32_t factory_flags, uint32_t* status)
    : CCodec(fourcc, factory_flags, status), engine_fourcc_(fc::k2vuy) {
  colour_space_ = kHost2vuy;
  uint32_t verdict = 0;
  if (!IsProResCodecFourcc(fourcc) && fourcc != kAprh) verdict = 0xFFFFFFFFu;
  // No engine profile knows 'aprh': it is decoded, never encoded.
  if (fourcc == kAprh && (factory_flags & 0x1000)) verdict = 0xFFFFFFFFu;
  if (status) *status = verdict;
}

CIntra10Codec::~CIntra10Codec() { FreeEngines(); }

// The handles go by address. Open, Compress, Decompress and the destructor all depend on a
// released handle reading as null, since this also runs on handles that were never created or were
// already released.
void CIntra10Codec::FreeEngines() {
  mv::prores::ProResEncoderDestroy(&encoder_);
  mv::prores::ProResDecoderDestroy(&decoder_);
}

// Resets the private block and the depth and audio indices to their starting values, then replaces
// any engine left from an earlier Open. What SetPrivateData stored before this call is lost, so it
// has to be called afterwards.
uint32_t CIntra10Codec::Open(uint8_t compress) {
  open_ = true;
  CCodec::Open(compress);
  KQLock lock(&lock_);
  std::memset(&private_block_, 0, sizeof private_block_);
  bit_count_ = fourcc_ == type::kAp4h ? 32 : 24;
  private_block_.header_size = 40;
  private_block_.width = width_;
  private_block_.height = height_;
  private_block_.planes = 1;
  private_block_.bit_count = static_cast<uint16_t>(bit_count_);
  private_block_.fourcc = kYuv2Bytes;
  // Four bytes a pixel at 24 bits and six at 32: 1920 x 1080 gives 8294400 or 12441600. The
  // product is formed in 64 bits before it is narrowed.
  private_block_.image_size = static_cast<uint32_t>((bit_count_ == 24 ? 4 : 6) * int64_t(width_) * height_);
  allowed_depth_mask_ = 224;
  depth_index_ = 7;
  audio_rate_index_ = 5;
  audio_bits_index_ = 1;
  engine_row_bytes_ = 0;
  FreeEngines();
  try {
    if (compress)
      encoder_ = mv::prores::ProResEncoderCreate(0, nullptr);
    else
      decoder_ = mv::prores::ProResDecoderCreate(0, nullptr);
  } catch (const std::bad_alloc&) {
    encoder_ = nullptr;
    decoder_ = nullptr;
  }
  ErrOut("\nCodec:%c%c%c%c-%c-ProRes ", char(fourcc_), char(fourcc_ >> 8), char(fourcc_ >> 16), char(fourcc_ >> 24),
         compress ? 'C' : 'D');
  // Only one of the two is created for a direction, so failure means that both are null.
  if (!encoder_ && !decoder_) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecUProRes): %s\n", "cannot start the ProRes engine");
    return kCodecFail;
  }
  return 0;
}

// The conversion buffer is kept for a later Open; the engines are not, so Convert fails until
// then.
uint32_t CIntra10Codec::Close() {
  CCodec::Close();
  KQLock lock(&lock_);
  FreeEngines();
  open_ = false;
  return 0;
}

// Records the host's layout in colour_space_ and the layout the engine is given in engine_fourcc_,
// and returns the latter. The RGB branch depends on decompress_, so the direction must be settled
// before this call. A result of 0 marks a format that cannot be converted, and Compress and
// Decompress refuse to run with it.
uint32_t CIntra10Codec::SetColorSpace(uint32_t requested) {
  KQLock lock(&lock_);
  if (requested == kHost2vuy || requested == kHostUYVY) {
    engine_fourcc_ = fc::k2vuy;
    colour_space_ = kHost2vuy;
  } else if (requested == kHostV210) {
    engine_fourcc_ = fc::kV210;
    colour_space_ = kHostV210;
  } else if (requested == kHostB64a) {
    engine_fourcc_ = fc::kB64a;
    colour_space_ = requested;
  } else if (IsWideHost(requested)) {
    // The engine reads and writes 64-bit pixels as "b64a"; the host's order is converted around it.
    engine_fourcc_ = fc::kB64a;
    colour_space_ = requested;
  } else if (requested == kHostVU64) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecUProRes): %s\n", "the 64-bit host format 0x56553634 is not supported");
    engine_fourcc_ = 0;
    colour_space_ = requested;
  } else {
    // 32-bit RGB: decoded straight into the engine's "BGRA" (with alpha); encoded through "2vuy" for the
    // 4:2:2 types, and for the 4:4:4 types through the engine's own RGB loader (format code 32, A R G B),
    // so their frames stay 4:4:4 and keep the host's alpha.
    engine_fourcc_ = decompress_ ? fc::kBgra : Is444(fourcc_) ? fc::kArgb32 : fc::k2vuy;
    colour_space_ = requested;
  }
  // Worked out after colour_space_ is set, because HostRowBytes reads it. Compress and Decompress
  // replace it with the row size really handed to the engine.
  engine_row_bytes_ = static_cast<int32_t>(HostRowBytes());
  return engine_fourcc_;
}

// The 4:2:2 layouts take their row size from the pixel-conversion layer, while RGB rows are packed
// without padding: a width of 1920 gives 7680 bytes for 32-bit pixels and 15360 for 64-bit ones.
int64_t CIntra10Codec::HostRowBytes() const {
  const int w = width_;
  if (colour_space_ == kHost2vuy) return PixconvRowBytes422_8(w);
  if (colour_space_ == kHostV210) return PixconvV210Pitch(w);
  if (IsWideHost(colour_space_) || colour_space_ == kHostB64a) return int64_t(w) * 8;
  return int64_t(w) * 4;
}

uint64_t CIntra10Codec::GetItem(uint32_t item, int64_t) {
  CCodecGetItemPrologue();
  switch (item) {
    case 0: return rate_denominator_;
    case 1: return rate_numerator_;
    // Widened through int64_t so that the sign would be kept in the 64-bit result.
    case 2: return static_cast<uint64_t>(static_cast<int64_t>(height_));
    case 3: return static_cast<uint64_t>(static_cast<int64_t>(width_));
    case 4: return bit_count_;
    case 10: return audio_rate_;
    case 11: return audio_bits_;
    // All bits set, which reads as -1 when taken as signed.
    default: return ~uint64_t(0);
  }
}

// Returns the value actually in force for most items, which may differ from the one asked for; the
// host should use the result. Width and height are copied into the private block as well, so that
// the two stay in step.
uint32_t CIntra10Codec::SetItem(uint32_t item, int64_t value) {
  KQLock lock(&lock_);
  switch (item) {
    case 0:
      rate_denominator_ = static_cast<uint64_t>(value);
      return kCodecFail;
    case 1:
      rate_numerator_ = static_cast<uint32_t>(value);
      return kCodecFail;
    case 2:
      // The sign, which marks row order in bitmap headers, is dropped here: -1080 is stored as
      // 1080.
      height_ = static_cast<int32_t>(value < 0 ? -value : value);
      private_block_.height = height_;
      return static_cast<uint32_t>(height_);
    case 3:
      width_ = static_cast<int32_t>(value);
      private_block_.width = width_;
      return static_cast<uint32_t>(width_);
    case 4:
      // The requested depth is ignored, as the FOURCC alone decides it.
      bit_count_ = Is444(fourcc_) ? 32 : 24;
      private_block_.bit_count = static_cast<uint16_t>(bit_count_);
      return bit_count_;
    case 6:
    case 13:
      quality_ = 10000;
      return 10000;
    case 7:
      // Nothing is stored; the figure follows the current picture size, so width and height should
      // be set first.
      return ProResDataRateFigure(fourcc_, width_, height_);
    case 9:
      item9_ = 0;
      return 0;
    case 10:
      audio_rate_ = ProResAudioRate(&audio_rate_index_, audio_rate_, value);
      return audio_rate_;
    case 11:
      audio_bits_ = ProResAudioBits(audio_bits_, value);
      return audio_bits_;
    case 12:
      return 2;
    default:
      return kCodecFail;
  }
}

// Works in two steps: with null data it gives the record's size and returns 0x3000000, and with a
// buffer of at least that size it fills the record and returns 0. A smaller buffer gets 0xFFFFFFFE
// and is left untouched.
uint32_t ProResGetPrivateData(void* data, uint32_t* size, uint32_t fourcc, int32_t width, int32_t height,
                              uint32_t* bit_count) {
  if (!data) {
    if (!size) return kCodecFail;
    *size = sizeof(QLXVIDEO);
    return 0x3000000;
  }
  if (!size || *size < sizeof(QLXVIDEO)) return 0xFFFFFFFEu;
  auto* record = static_cast<QLXVIDEO*>(data);
  const uint32_t bits = Is444(fourcc) ? 32 : 24;
  *bit_count = bits;
  const int64_t w = width, h = height < 0 ? -int64_t(height) : height;
  // Rows are rounded up to whole 64-bit units: 1921 pixels at 24 bits are 5763 bytes, which become
  // 5768.
  int64_t row = ((bits * w + 63) / 64) * 8;
  if (row == 0) row = (bits * w + 7) / 8;
  // Reads the caller's own value and keeps it when it is larger than 40, so the field must be
  // initialised before the call.
  record->header_size = std::max<uint32_t>(record->header_size, 40);
  record->bit_count = static_cast<uint16_t>(bits);
  record->width = static_cast<int32_t>(w);
  record->height = static_cast<int32_t>(h);
  record->fourcc = fourcc;
  record->line_pitch = static_cast<uint32_t>(row);
  record->image_size = static_cast<uint32_t>(h * row);
  record->picture_width = static_cast<uint32_t>(w);
  record->picture_height = static_cast<int32_t>(h);
  // A quarter more rows than the picture has: at 1920 x 1080 and 24 bits, 1350 rows of 5760 bytes
  // give 7776000.
  record->max_frame_size = static_cast<uint32_t>((h + h / 4) * row);
  record->word_1116 = 0;
  record->word_1096 = 0;
  return 0;
}

// Also refreshes bit_count_ from the FOURCC, since the helper writes through the pointer when it
// fills a record.
uint32_t CIntra10Codec::GetPrivateData(void* data, uint32_t* size) {
  KQLock lock(&lock_);
  return ProResGetPrivateData(data, size, fourcc_, width_, height_, &bit_count_);
}

uint32_t CIntra10Codec::SetPrivateData(void* data, uint32_t* size) {
  if (!data || !size) return kCodecFail;
  // A record of another size is ignored, yet the call still returns 0. Of a stored record,
  // Compress uses the flags for the field order; width_ and height_ do not change.
  if (*size != sizeof(QLXVIDEO)) return 0;
  KQLock lock(&lock_);
  std::memcpy(&private_block_, data, sizeof private_block_);
  return 0;
}

// Grows when needed and never shrinks, so frames of one size reuse the memory. The contents are
// left over from the previous use, and a later call that grows the buffer invalidates the pointer.
// Returns null when memory runs out, leaving the buffer empty so that the next call tries again.
uint8_t* CIntra10Codec::ConversionBuffer(size_t bytes) {
  if (conversion_.size() < bytes) {
    try {
      conversion_.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
      conversion_.clear();
      return nullptr;
    }
  }
  return conversion_.data();
}

uint32_t CIntra10Codec::Convert(DFRAME* source, DFRAME* destination) {
  uint32_t result = decompress_ ? Decompress(source, destination) : Compress(source, destination);
  SetConvertedFlags(destination);
  return result;
}

// Encodes one host frame and appends its metadata record. An engine failure returns before
// data_length is written, so the destination's length is meaningful only when the result is 0.
uint32_t CIntra10Codec::Compress(DFRAME* source, DFRAME* destination) {
  using namespace mv::prores;
  if (!encoder_ || !source->buffer || !destination->buffer || engine_fourcc_ == 0) return kCodecFail;
  const int w = width_, h = height_ < 0 ? -height_ : height_;
  if (w <= 0 || h <= 0) return kCodecFail;
  const int64_t host_row = HostRowBytes();
  // Checked against the bytes present, not just the capacity: a 1920 x 1080 frame of 32-bit RGB
  // must hold 7680 * 1080 = 8294400 bytes.
  if (int64_t(DataBytes(source)) < host_row * h) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecUProRes): %s\n", "the source frame is smaller than its picture");
    return kCodecFail;
  }
  PixelBufferDesc picture;
  picture.base = source->buffer;
  picture.rowBytes = static_cast<int32_t>(host_row);
  picture.fourcc = engine_fourcc_;
  picture.width = static_cast<uint32_t>(w);
  picture.height = static_cast<uint32_t>(h);
  if (IsWideHost(colour_space_)) {
    uint8_t* buffer = ConversionBuffer(size_t(w) * h * 8);
    if (!buffer) return static_cast<uint32_t>(kProResEncodeOutOfMemory);
    // The last argument tells the converter whether blue comes first in the host's pixels.
    ccnvt_rgba64_b64a(buffer, int64_t(w) * 8, source->buffer, host_row, w, h, colour_space_ == kHostBG64);
    picture.base = buffer;
    picture.rowBytes = w * 8;
  }
  // From RGB the frame must declare the matrix its Y'CbCr was made with: the one the host's colour block
  // names, else the one the picture's size gives. The engine writes that code and its own RGB loader
  // converts with it; Y'CbCr hosts keep the engine's default.
  int32_t matrix_code = 2;
  if (IsRgb32Host(colour_space_)) {
    uint32_t matrix = 0;
    if (source->header.colour.flags & MV_COLOUR_MATRIX) matrix = ConversionMatrixOfCode(source->header.colour.matrix);
    // Reached both when the colour block names no matrix and when it names a code without a
    // conversion here.
    if (matrix == 0) matrix = GetMatrixBySize(w, h, kMatrixBySizeUhdIs2020);
    matrix_code = FrameMatrixCode(matrix);
    if (engine_fourcc_ == fc::kArgb32) {
      uint8_t* buffer = ConversionBuffer(size_t(w) * h * 4);
      if (!buffer) return static_cast<uint32_t>(kProResEncodeOutOfMemory);
      // Treats the picture as one run of w * h pixels, which holds because 32-bit host rows have
      // no padding.
      bgra2argb(buffer, source->buffer, size_t(w) * h);
      picture.base = buffer;
      picture.rowBytes = w * 4;
    } else {
      const int64_t row = PixconvRowBytes422_8(w);
      uint8_t* buffer = ConversionBuffer(size_t(row) * h);
      if (!buffer) return static_cast<uint32_t>(kProResEncodeOutOfMemory);
      // Converts with the same matrix that matrix_code declares; if the two differed, decoded
      // colours would be shifted.
      cycbcr_RGB32_to_uyvy(buffer, source->buffer, w, h, static_cast<int>(row), w * 4, matrix, 0);
      picture.base = buffer;
      picture.rowBytes = static_cast<int32_t>(row);
    }
  }
  // Set for each frame, even with the default 2, so that a code given for an earlier RGB frame
  // does not carry over to a Y'CbCr one. It must come before the encode call.
  ProResEncoderSetProperty(encoder_, encoder_property::kMatrix, sizeof matrix_code, &matrix_code);
  engine_row_bytes_ = picture.rowBytes;
  int64_t largest = 0;
  ProResMaxFrameSize(fourcc_, 1, w, h, &largest, nullptr);
  // Tested against the worst case before encoding, so a destination that might have held this
  // particular frame is still refused when it is below the bound.
  if (int64_t(destination->buffer_size) < largest) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecUProRes): the destination holds %u bytes, a frame may need %lld\n",
              destination->buffer_size, static_cast<long long>(largest));
    return static_cast<uint32_t>(kProResEncodeBadArgument);
  }

  EncodeParams params;
  params.codecType = fourcc_;
  params.interlaceMode = (private_block_.flags & kInterlacedOddFirst) ? 2 : 0;
  params.alphaFlag = 1;
  int32_t frame_size = 0;
  // The engine takes a signed size; a buffer of 2 GiB or more would otherwise turn negative.
  const int32_t capacity = static_cast<int32_t>(std::min<uint32_t>(destination->buffer_size, 0x7FFFFFFF));
  const int32_t status =
      ProResEncodeFrame(encoder_, &params, &picture, destination->buffer, capacity, &frame_size, nullptr);
  if (status != kProResEncodeOk) return static_cast<uint32_t>(status);
  destination->data_length = static_cast<uint32_t>(frame_size);

  // The frame's metadata record, or the one the host set on the codec, travels after the pictures.
  const uint8_t* record = nullptr;
  uint32_t record_size = 0;
  uint8_t stored[sizeof source->header.caption];
  // The frame's own record wins over the one stored on the codec. Its stated length is capped at
  // the size of the caption field, so a larger figure cannot cause a read past it.
  if ((source->flags & MV_FRAME_METADATA) && source->header.caption_length >= kMetadataMinimum) {
    record = source->header.caption;
    record_size = std::min<uint32_t>(source->header.caption_length, sizeof source->header.caption);
  } else if (uint32_t n = qlxInfoGet(info_block_, kMetadataRecordKey, stored, sizeof stored); n >= kMetadataMinimum) {
    record = stored;
    record_size = std::min<uint32_t>(n, sizeof stored);
  }
  if (record) {
    int64_t grown = WriteUserDataTrailer(destination->buffer, destination->data_length, destination->buffer_size,
                                         record, record_size);
    // When the trailer cannot be added, the encoded frame is kept as it is and the call still
    // succeeds, without the metadata.
    if (grown > 0) destination->data_length = static_cast<uint32_t>(grown);
  }
  return 0;
}

// Decodes one frame into the host's layout, directly when the engine's rows fit the host's and
// through the conversion buffer otherwise, then takes out the metadata record.
uint32_t CIntra10Codec::Decompress(DFRAME* source, DFRAME* destination) {
  using namespace mv::prores;
  if (!decoder_ || !source->buffer || !destination->buffer || engine_fourcc_ == 0) return kCodecFail;
  const int w = width_, h = height_ < 0 ? -height_ : height_;
  if (w <= 0 || h <= 0) return kCodecFail;
  const int64_t host_row = HostRowBytes();
  if (int64_t(destination->buffer_size) < host_row * h) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecUProRes): %s\n", "the destination frame is smaller than its picture");
    return static_cast<uint32_t>(kFrameTooSmall);
  }
  const uint32_t engine = engine_fourcc_;
  const int64_t engine_row = LineBytesForFourcc(w, engine, 0);
  if (engine_row <= 0) return kCodecFail;
  // The engine writes whole macroblocks: rows shorter than that, and hosts it does not write, go through
  // a buffer whose rows have room.
  const bool through_buffer = IsWideHost(colour_space_) || engine_row > host_row;
  PixelBufferDesc picture;
  picture.base = destination->buffer;
  picture.rowBytes = static_cast<int32_t>(host_row);
  picture.fourcc = engine;
  picture.width = static_cast<uint32_t>(w);
  picture.height = static_cast<uint32_t>(h);
  if (through_buffer) {
    uint8_t* buffer = ConversionBuffer(size_t(engine_row) * h);
    if (!buffer) return static_cast<uint32_t>(kProResEncodeOutOfMemory);
    picture.base = buffer;
    picture.rowBytes = static_cast<int32_t>(engine_row);
  }
  engine_row_bytes_ = picture.rowBytes;
  // Chooses the alpha argument of the decode call below: 0 for hosts whose pixels have an alpha
  // channel, 1 for the 4:2:2 ones.
  const bool host_has_alpha = IsRgb32Host(colour_space_) || IsWideHost(colour_space_) || colour_space_ == kHostB64a;
  ProResDecodeReport report;
  const uint32_t size = DataBytes(source);
  const int32_t status = ProResDecodeFrame(decoder_, source->buffer, static_cast<int32_t>(std::min<uint32_t>(size, 0x7FFFFFFF)),
                                           &picture, 0, host_has_alpha ? 0 : 1, &report);
  // Only a negative status is a failure. Damaged slices are logged as a warning, and the picture
  // is still delivered.
  if (status < 0) return static_cast<uint32_t>(status);
  if (report.damagedSlices)
    ErrFmtOut(kKQLevelWarning, 0, 0, "WARNING(codecUProRes): %u of %u slices were damaged\n", report.damagedSlices,
              report.slices);
  if (through_buffer) {
    if (IsWideHost(colour_space_)) {
      ccnvt_b64a_rgba64(destination->buffer, host_row, picture.base, picture.rowBytes, w, h, colour_space_ == kHostBG64);
    } else {
      // Copies only the host's part of each row and leaves out the extra bytes at the end of the
      // engine's longer rows.
      for (int y = 0; y < h; ++y)
        std::memcpy(destination->buffer + host_row * y, picture.base + int64_t(picture.rowBytes) * y, size_t(host_row));
    }
  }
  destination->data_length = static_cast<uint32_t>(host_row * h);

  // Keeps the record on the codec too, so that it can be read after the call by its key. Nothing
  // is stored when the frame yields no record.
  if (uint32_t n = TakeTrailerIntoMetadata(source, destination))
    qlxInfoSet(info_block_, kMetadataRecordKey, destination->header.caption, n);
  return 0;
}

// Serves two requests: with a null out it describes the entry at index among the five listed
// formats, and otherwise it creates a codec for fourcc. 'aprh' passes the check here, but the
// constructor rejects it when flags has 0x1000 set.
uint32_t RegisterProResCodec(uint32_t, uint32_t index, char* name, char* description, uint32_t* caps,
                             uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags) {
  if (!out) return mvListCodecEntry(kProResFormats, 5, index, name, description, caps, caps2);
  if (!IsProResCodecFourcc(fourcc) && fourcc != kAprh) return kCodecFail;
  return mvCreateCodec<CIntra10Codec>(out, fourcc, flags);
}
