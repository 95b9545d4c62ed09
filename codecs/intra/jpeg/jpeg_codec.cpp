/*
 * Turns item settings and private-data records into the arguments of one KQJPEG_Encode or
 * KQJPEG_Decode call per picture. SetItem and SetPrivateData keep the members and record_ in step
 * under the lock, and Convert reads them when a frame arrives. Codes from 0x88000000 up take their
 * geometry, field count and data size from the numbered format table, while the other codes step
 * through sizes chosen here. The registration functions at the end list the formats by category
 * and index, or create the codec when given an output pointer.
 */
#include "codecs/intra/jpeg/jpeg_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codecs/intra/uncompressed/frame_util.h"
#include "codecs/intra/uncompressed/uncompressed_base.h"
#include "mirovane/mirovane.h"
#include "platform/fourcc.h"
#include "platform/frame_heap.h"
#include "platform/jpeg/kqjpeg.h"
#include "platform/log.h"
#include "platform/omf/omf_formats.h"

namespace {

constexpr uint32_t kYuv2 = 0x32767579, kUyvy = 0x59565955, kV210 = 0x76323130;
constexpr uint32_t kMjpg = 0x67706A6D, kMJPG = 0x47504A4D, kTVMJ = 0x4A4D5654;
constexpr uint32_t kSingleImage = 0x6A706567;  // "jpeg"
constexpr uint32_t kMotionJpegA = 0x6D6A7061, kMotionJpegB = 0x6D6A7062;
constexpr uint32_t kAvidMeridien = 0x4A445641;  // "AVDJ"
constexpr uint32_t kAVRn = 0x6E525641, kavrn = 0x6E727661;
constexpr uint32_t kAvidBase = 0x88000000u;
constexpr uint32_t kFormat30Code = 0x55594A41u;
constexpr uint32_t kRecordBytes = sizeof(QLXVIDEO);

// These codes have a fixed width of 720, and their height switches between 486 and 576.
bool IsCaptureCard(uint32_t f) { return f == kMjpg || f == kMJPG || f == kTVMJ; }

// Takes 64 bits so that adding 15 to the largest 32-bit size cannot overflow. 481 gives 496, and
// 480 stays 480.
int32_t RoundUp16(int64_t v) { return static_cast<int32_t>((v + 15) / 16 * 16); }

// Heights coded as two fields.
bool TwoFieldHeight(int32_t h) { return (h >= 480 && h <= 496) || h == 525 || h == 526 || h == 576 || h == 625; }

// The 625-line form of a numbered format is asked for by these heights.
bool Is625Lines(int32_t h, int32_t two_field_from) { return (h >= 257 && h <= 303) || h >= two_field_from; }

// Field 1's data falls back to field 0's when the format has no 625-line form.
bool FormatData(uint32_t format, uint32_t field, OmfFormatData* out) {
  // Only a request for field 1 has a fallback; when field 0 is missing the format does not exist
  // and the result is false.
  if (kqomfiAvrGetFormatData(format, field, out) == 0) return true;
  return field == 1 && kqomfiAvrGetFormatData(format, 0, out) == 0;
}

// QuickTime atoms are big-endian, so the bytes are placed one by one whatever the host order.
void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

}  // namespace

// The status tells the caller whether the code is accepted; the defaults are filled in either way.
// They describe a 720 x 486 picture of 16 bits a pixel at 29.97 frames a second.
CJpegCodec::CJpegCodec(uint32_t fourcc, uint32_t flags, uint32_t* status) : CCodec(fourcc, flags, status) {
  *status = (fccIsJpeg(fourcc) || fourcc == kAVRn || fourcc == kavrn) ? 0 : kCodecFail;
  record_.header_size = 40;
  record_.width = 720;
  record_.height = 486;
  record_.bit_count = 16;
  record_.fourcc = fourcc;
  // 720 x 486 pixels of 2 bytes, which is also 486 lines of the 1440-byte pitch set below.
  record_.image_size = 699840;
  record_.reserved0 = 0x73646976;  // "vids", the stream type
  record_.rate_numerator = 2997;
  record_.rate_denominator = 100;
  record_.max_frame_size = 874080;  // suggested buffer size
  record_.line_pitch = 1440;
  width_ = record_.width;
  height_ = record_.height;
  bit_count_ = record_.bit_count;
  audio_rate_ = 48000;
  audio_rate_index_ = 5;
  audio_bits_index_ = 1;
}

CJpegCodec::~CJpegCodec() { CCodec::Close(); }

// Copies the working size to the record and to video_. StepWidth reads the height from record_,
// not from height_, so a height change has to pass through here before the next width request.
void CJpegCodec::WriteSize() {
  record_.width = width_;
  record_.height = height_;
  video_.width = width_;
  video_.height = height_;
  video_.picture_width = static_cast<uint32_t>(width_);
  video_.picture_height = height_;
}

// Puts the settings back to their defaults on each opening, so quality, audio and bit depth set
// earlier are lost. The picture size survives, except for a numbered format found in the table.
uint32_t CJpegCodec::Open(uint8_t compress) {
  CCodec::Open(compress);
  KQLock lock(&lock_);
  bit_count_ = 24;
  audio_rate_ = 48000;
  audio_bits_ = 16;
  audio_rate_index_ = 5;
  audio_bits_index_ = 1;
  quality_ = 10000;
  if (avid()) {
    OmfFormatData f0{}, f1{};
    if (kqomfiAvrGetFormatData(avid_format(), 0, &f0) == 0) {
      if (kqomfiAvrGetFormatData(avid_format(), 1, &f1) != 0) f1 = f0;
      width_ = f0.width;
      // The table counts lines per field: 243 lines in 2 fields give a picture height of 486.
      height_ = f0.lines * f0.fields;
      WriteSize();
    }
  }
  uncompressed::LogOpened(fourcc_, compress != 0, "JPEG");
  return 0;
}

// The three YCbCr codes all select the one 4:2:2 host form, and 0 selects RGB. Any other code
// leaves the former choice in force, so a caller learns from the result whether its request was
// taken.
uint32_t CJpegCodec::SetColorSpace(uint32_t fourcc) {
  if (fourcc == kYuv2 || fourcc == kUyvy || fourcc == kV210)
    colour_space_ = kYuv2;
  else if (fourcc == 0)
    colour_space_ = 0;
  return colour_space_;
}

uint64_t CJpegCodec::GetItem(uint32_t item, int64_t) {
  // The base class's answer is fetched first and serves as the result for items not handled below.
  const uint32_t base = CCodecGetItemPrologue();
  switch (item) {
    case MV_ITEM_HEIGHT: return static_cast<uint32_t>(height_);
    case MV_ITEM_WIDTH: return static_cast<uint32_t>(width_);
    case MV_ITEM_BIT_DEPTH: return bit_count_;
    case MV_ITEM_QUALITY:
      // Quality does not apply to numbered formats: reading it stores and returns the all-ones
      // mark. Convert passes 0 as quality for them, so this write does not reach the encoder.
      if (avid()) {
        quality_ = 0xFFFFFFFFu;
        return 0xFFFFFFFFu;
      }
      return quality_;
    case MV_ITEM_BIT_RATE_KBPS: return 0xFFFFFFFFu;
    case MV_ITEM_AUDIO_RATE: return audio_rate_;
    case MV_ITEM_AUDIO_BITS: return audio_bits_;
    default: return base;
  }
}

// Moves from the current height to the next one the format can have, taking the direction from
// whether the request lies above or below it. The result may therefore differ from the request,
// and a caller stepping by one line lands on a usable height.
int32_t CJpegCodec::StepHeight(int32_t v) {
  const int32_t cur = height_;
  if (v == cur) return cur;
  if (IsCaptureCard(fourcc_)) {
    // The two heights form a cycle: from 486 a request for 487 gives 576, and from 576 a request
    // for 577 goes round to 486. Downwards, 485 asked from 486 gives 576.
    if (v > cur) return (v >= 487 && v <= 576) ? 576 : 486;
    return (v < 486 || v == 576) ? 576 : 486;
  }
  if (avid()) {
    OmfFormatData f0{}, f1{};
    if (!FormatData(avid_format(), 0, &f0) || !FormatData(avid_format(), 1, &f1)) return cur;
    // The two table forms are sorted, so the steps work whichever is taller. With 486 and 576, any
    // request above 486 moves to 576 and any request below 576 moves back to 486; beyond either
    // end the height stays.
    const int32_t a = f0.lines * f0.fields, b = f1.lines * f1.fields;
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    if (v > cur) return cur < lo ? lo : cur < hi ? hi : cur;
    return cur > hi ? hi : cur > lo ? lo : cur;
  }
  if (v > cur) {
    // 243 and 486 are not multiples of 16 and would be skipped by the rounding, so they are caught
    // first. From 480, a request for 481 gives 486; from 486, a request for 487 gives 496.
    if (v >= 241 && v <= 243) return 243;
    if (v >= 481 && v <= 486) return 486;
    return RoundUp16(std::abs(int64_t{v}));
  }
  // The way down mirrors the way up: 495 asked from 496 gives 486, and 485 asked from 486 gives
  // 469 after the subtraction, rounded up to 480.
  if (v >= 243 && v <= 255) return 243;
  if (v >= 487 && v <= 495) return 486;
  // Without this case an exact request for 480 from above would be lowered by 16 and end at 464.
  if (v == 480) return 480;
  return RoundUp16(std::abs(int64_t{v} - 16));
}

// A numbered format has one width for each line standard, so the request is ignored and the height
// in the record picks the table entry. If the format is not in the table the width stays as it is.
int32_t CJpegCodec::StepWidth(int32_t v) {
  if (avid()) {
    OmfFormatData f{};
    const uint32_t field = Is625Lines(record_.height, 513) ? 1 : 0;
    return FormatData(avid_format(), field, &f) ? f.width : width_;
  }
  if (IsCaptureCard(fourcc_)) return 720;
  const int32_t cur = width_;
  if (v == cur) return cur;
  // A small step down must cross a multiple of 16 or the rounding would bring it back up: 719
  // asked from 720 becomes 703, then 704. A request 16 or more below is only rounded, so 700 also
  // gives 704.
  if (v < cur) return RoundUp16(cur - v < 16 ? int64_t{v} - 16 : int64_t{v});
  return RoundUp16(v);
}

// Returns the value now in force, which can differ from the one asked for. When decompressing,
// width and height are taken as given; the stepping applies to compression only.
uint32_t CJpegCodec::SetItem(uint32_t item, int64_t value) {
  KQLock lock(&lock_);
  const int32_t v = static_cast<int32_t>(value);
  switch (item) {
    case MV_ITEM_HEIGHT:
      height_ = decompress_ ? v : StepHeight(v);
      WriteSize();
      return static_cast<uint32_t>(height_);
    case MV_ITEM_WIDTH:
      width_ = decompress_ ? v : StepWidth(v);
      WriteSize();
      return static_cast<uint32_t>(width_);
    case MV_ITEM_BIT_DEPTH:
      bit_count_ = 24;
      return 24;
    case MV_ITEM_QUALITY: {
      // The conversion to unsigned comes before the range check, so a negative value becomes a
      // large one and ends at 10000. The kept range is 1 to 10000.
      uint32_t q = static_cast<uint32_t>(value);
      if (avid()) q = 10000;
      else if (q == 0) q = 1;
      else if (q > 10000) q = 10000;
      quality_ = q;
      record_.quality = q;
      return q;
    }
    case MV_ITEM_BIT_RATE_KBPS:
      bit_rate_ = 0xFFFFFFFFu;
      return 0xFFFFFFFFu;
    case MV_ITEM_AUDIO_RATE:
      // Numbered formats have fixed audio settings of 48000 Hz and 16 bits; the other formats move
      // through the shared tables, and the index is kept for the next step.
      if (avid()) {
        audio_rate_index_ = 5;
        return audio_rate_ = 48000;
      }
      return audio_rate_ = uncompressed::StepTable(static_cast<uint32_t>(value), uncompressed::kAudioRates, 6,
                                                   &audio_rate_index_);
    case MV_ITEM_AUDIO_BITS:
      if (avid()) {
        audio_bits_index_ = 1;
        return audio_bits_ = 16;
      }
      return audio_bits_ = uncompressed::StepTable(static_cast<uint32_t>(value), uncompressed::kAudioBits, 2,
                                                   &audio_bits_index_);
    // Accepted without effect, so the caller gets 0 here and not the failure of an unknown item.
    case 5: case 8: case 9:
      return 0;
    default:
      return kCodecFail;
  }
}

// With no buffer this is a size query. A buffer smaller than the record is refused before anything
// is written to it.
uint32_t CJpegCodec::GetPrivateData(void* data, uint32_t* size) {
  if (!data) {
    if (!size) return kCodecFail;
    *size = kRecordBytes;
    return 0;
  }
  if (!size || *size < kRecordBytes) return 0xFFFFFFFEu;
  KQLock lock(&lock_);
  // The changes are made on a copy, so the atom and the compressor name never enter the codec's
  // own record.
  QLXVIDEO r = record_;
  // SetPrivateData stores what the caller sends, which may hold a smaller header size.
  r.header_size = std::max<uint32_t>(r.header_size, 40);
  r.fourcc = fourcc_;
  r.width = width_;
  r.height = height_;
  // The QuickTime image-description extras of the formats that have them: a "fiel" atom (field count,
  // then 1 for the top field first: 258 as a little-endian word when interlaced, 1 when not) at byte 0
  // of the configuration area, and the compressor name as a 32-byte Pascal string at byte 16.
  const char* label = nullptr;
  if (fourcc_ == kMotionJpegA || fourcc_ == kMotionJpegB) {
    // Clears the 16 bytes of the atom area and the 32 bytes of the name together.
    std::memset(r.config, 0, 48);
    // The atom's size counts itself: 4 bytes of size, 4 of type and 2 of data make 10.
    PutBe32(r.config, 10);
    std::memcpy(r.config + 4, "fiel", 4);
    const bool two = TwoFieldHeight(std::abs(height_));
    r.config[8] = two ? 2 : 1;
    r.config[9] = two ? 1 : 0;
    label = fourcc_ == kMotionJpegA ? "Motion JPEG A" : "Motion JPEG B";
  } else if (fourcc_ == kAvidMeridien || avid()) {
    // Only the name field is cleared here; the first 16 configuration bytes keep what the record
    // holds.
    std::memset(r.config + 16, 0, 32);
    label = " Avid Meridien Compressed";
  }
  if (label) {
    const size_t n = std::strlen(label);
    // A length byte comes first and no terminator is needed. The field leaves room for 31
    // characters, which a new label must respect.
    r.config[16] = static_cast<uint8_t>(n);
    std::memcpy(r.config + 17, label, n);
  }
  std::memcpy(data, &r, sizeof r);
  *size = kRecordBytes;
  return 0;
}

// Takes a record from the caller, possibly shorter or longer than the codec's own. All checks come
// before the copy, so a refused record changes nothing.
uint32_t CJpegCodec::SetPrivateData(void* data, uint32_t* size) {
  if (!data || !size || *size == 0) return kCodecFail;
  const uint32_t bytes = std::min(*size, kRecordBytes);
  uint32_t record_flags = 0;
  // The flags decide whether an odd size is allowed, so they are read ahead of the copy, and only
  // if the data reaches that far. Data too short to hold them counts as having none set and is
  // refused below.
  if (bytes >= offsetof(QLXVIDEO, flags) + 4) std::memcpy(&record_flags, static_cast<uint8_t*>(data) + offsetof(QLXVIDEO, flags), 4);
  if (!(record_flags & 0x01000000u) && *size != kRecordBytes && !(record_flags & 0x02000000u)) return 0xFFFFFFFEu;
  KQLock lock(&lock_);
  // A short record replaces only its own leading bytes, and the fields after them keep their
  // former values.
  std::memcpy(&record_, data, bytes);
  width_ = record_.width;
  height_ = record_.height;
  bit_count_ = record_.bit_count;
  video_.width = width_;
  video_.height = height_;
  return 0;
}

// Codes or decodes one picture with the settings in force. The destination is marked as converted
// on the library's failures too, so the result alone tells whether the picture is good.
uint32_t CJpegCodec::Convert(DFRAME* source, DFRAME* destination) {
  if (!source || !destination) return kCodecFail;
  const uint32_t colour_bit = colour_space_ == kYuv2 ? kKqJpegHostYCbCr422 : 0;
  // Three sources make up the flags: the format code with the codec flags, the host colour bit,
  // and bits 16 to 23 of the factory flags.
  const uint32_t flags = KQJPEG_FCC2JpgFlags(fourcc_, flags_) | colour_bit | (factory_flags_ & 0xFF0000u);
  // A negative height is allowed in the settings; the library gets the magnitude.
  const int32_t height = std::abs(height_);
  uint32_t result;
  if (decompress_) {
    if (source->data_length == 0) {
      uncompressed::MarkConverted(destination);
      return kCodecFail;
    }
    result = KQJPEG_Decode(source, destination, flags, record_.setting, width_, height);
  } else if (!avid()) {
    // A single image is one field whatever its height. Otherwise 486 lines are coded as two fields
    // and 240 lines as one.
    const uint32_t field_mode = fourcc_ == kSingleImage ? 1 : TwoFieldHeight(height) ? 2 : 1;
    uint32_t field1 = 0, field2 = 0;
    result = KQJPEG_Encode(source, destination, flags, width_, height, bit_rate_, &field1, &field2, record_.setting,
                           field_mode, fourcc_, quality_, height);
  } else {
    const uint16_t *luma = nullptr, *chroma = nullptr;
    kqomfiGetAVRTables(avid_format(), &luma, &chroma, 0);
    OmfFormatData f{};
    // 576 lines select the table's field 1 entry and 486 lines the field 0 entry.
    if (!FormatData(avid_format(), Is625Lines(height, 497) ? 1 : 0, &f)) {
      uncompressed::MarkConverted(destination);
      return kCodecFail;
    }
    const uint32_t field_mode = static_cast<uint32_t>(f.fields);
    uint32_t field1 = 0, field2 = 0;
    result = KQJPEG_Encode(source, destination, flags, width_, height, bit_rate_, &field1, &field2,
                           f.field_data_size * field_mode, field_mode, fourcc_, 0, height);
  }
  uncompressed::MarkConverted(destination);
  return result;
}

// A frame that is already large enough is kept: with 1000 bytes present, a request for 800 changes
// nothing. Otherwise a new frame is requested and the old contents are not carried over.
int32_t JpegResizeFrame(DFRAME** frame, uint32_t size) {
  if (!frame) return -1;
  if (*frame && (*frame)->buffer_size >= size) return 0;
  if (*frame) DFrameMemTrace(11, 0, 0, frame, "codecUJpeg", __LINE__);
  if (DFrameMemTrace(10, size, 8480, frame, "codecUJpeg", __LINE__) != 0 || !*frame) {
    *frame = nullptr;
    // The smaller frame was given up before the request, so after a failure the caller holds no
    // frame at all.
    return -1;
  }
  return 0;
}

// --- registration ---

namespace {

// The position in each of these tables is the listing index. A code may occur more than once under
// different names, so a code alone does not identify an entry.
const CodecListEntry kCategory2[] = {
    {kMotionJpegB, "Media 100 Macintosh", "Media 100 Macintosh", 0x10000023u, 0},
    {kMotionJpegB, "Media 100 NT", "Media 100 and Finish NT", 0x10000023u, 0},
    {kTVMJ, "Targa Motion JPEG", "Targa RTX Motion JPEG", 0x10000023u, 0},
};
const CodecListEntry kCategory3[] = {
    {kMjpg, "Korvath QLX 3000 Series", "Korvath QLX 3x000 series Native Format", 0x10000023u, 0},
    {kMJPG, "Pinnacle / Miro DCx0", "Pinnacle / Miro DC30/50", 0x10000023u, 0},
    {kMjpg, "Matrox DigiSuite OpenDML Motion JPEG", "Matrox - DigiSuite OpenDML Motion JPEG", 0x10000023u, 0},
    {0x646D6231, "Matrox RainbowRunner MJPEG", "Matrox Rainbow Runner MJPEG", 0x10000023u, 0},
    {kTVMJ, "Targa Motion JPEG", "Targa RTX Motion JPEG - Edit Option 2", 0x10000023u, 0},
    {0x61706A6D, "ReelTime Motion JPEG", "Pinnacle ReelTime Motion JPEG", 0x10000023u, 0},
};
// Index 1 is served by the RGB codec; index 2's code is the QuickTime 'raw ' RGB, which it serves too.
const CodecListEntry kCategory45[] = {
    {kTVMJ, "Avid MCXpress NT", "Avid MCXpress NT", 0x10000023u, 0},
    {0x41424752, "TIFF Uncompressed RGB", "TIFF Uncompressed RGB stream container", 0x10000023u, 0},
    {0x20776172, "RGBA Uncompressed", "Uncompressed RGBA stream container", 0x10000023u, 0},
};

// Counts up from 0 to the first missing number, so the formats must be numbered without gaps. The
// limit of 256 matches the low byte that carries the number in a code.
uint32_t FormatCount() {
  uint32_t n = 0;
  OmfFormatData f{};
  while (n < 256 && kqomfiAvrGetFormatData(n, 0, &f) == 0) ++n;
  return n;
}

// Fills in whichever outputs the caller supplied and returns the code to list, or 0xFFFFFFFF when
// the table has no such format.
uint32_t ListFormat(uint32_t format, uint32_t code, char* name, char* description, uint32_t* caps, uint32_t* caps2) {
  OmfFormatData f{};
  if (kqomfiAvrGetFormatData(format, 0, &f) != 0) return 0xFFFFFFFFu;
  if (name)
    std::snprintf(name, MV_CODEC_NAME_MAX, "Avid %s %d x %d(%dP) x %dF ", f.name, f.width, f.lines, f.picture_lines,
                  f.fields);
  if (description)
    std::snprintf(description, MV_CODEC_DESCRIPTION_MAX, "Avid %s %d x %d(%dP) x %dF (%d-%dP)", f.name, f.width,
                  f.lines, f.picture_lines, f.fields, f.first_line, f.last_line);
  if (caps) *caps = 35;
  if (caps2) *caps2 = 0;
  return code;
}

// Turns the failure for an index past the table into 0.
uint32_t ListFixed(const CodecListEntry* entries, uint32_t count, uint32_t index, char* name, char* description,
                   uint32_t* caps, uint32_t* caps2) {
  const uint32_t r = mvListCodecEntry(entries, count, index, name, description, caps, caps2);
  return r == kCodecFail ? 0 : r;
}

}  // namespace

uint32_t JpegFormatCount(uint32_t category) {
  // Three fixed entries and the numbered formats less format 30 make N + 2.
  if (category == 2) return FormatCount() + 2;
  if (category == 4 || category == 5) return FormatCount() + 3;
  return 6;
}

uint32_t RegisterJpegCodec(uint32_t category, uint32_t index, char* name, char* description, uint32_t* caps,
                           uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags) {
  // Creation depends on the code alone; category and index matter only for listing.
  if (out) return mvCreateCodec<CJpegCodec>(out, fourcc, flags);
  switch (category) {
    case 2:
      if (index < 3) return ListFixed(kCategory2, 3, index, name, description, caps, caps2);
      {
        // The numbered formats from 0, format 30 left out (it is listed in categories 4 and 5).
        const uint32_t k = index - 3;
        // Index 32 gives format 29 and index 33 gives format 31, so the list has no hole where
        // format 30 would be.
        const uint32_t format = k < 30 ? k : k + 1;
        return ListFormat(format, format | kAvidBase, name, description, caps, caps2);
      }
    case 3:
      return ListFixed(kCategory3, 6, index, name, description, caps, caps2);
    case 4:
    case 5:
      if (index < 3) return ListFixed(kCategory45, 3, index, name, description, caps, caps2);
      {
        const uint32_t format = index - 3;
        // Format 30, at index 33, is listed under its own code; its neighbours get the base code
        // with their number, such as 0x8800001F for 31.
        return ListFormat(format, format == 30 ? kFormat30Code : format | kAvidBase, name, description, caps, caps2);
      }
    default:
      return 0;
  }
}

uint32_t RegisterJpegCodecInFactory(uint32_t category, uint32_t index, char* name, char* description, uint32_t* caps,
                                    uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags) {
  // Creation passes before the category checks, which limit the listing only.
  if (out) return RegisterJpegCodec(category, index, name, description, caps, caps2, out, fourcc, flags);
  // Category 3 is listed by the driver bridge's registration, which answers it through RegisterJpegCodec.
  if (category < 2 || category == 3 || category > 5 || index >= JpegFormatCount(category)) return kCodecFail;
  return RegisterJpegCodec(category, index, name, description, caps, caps2, out, fourcc, flags);
}
