/*
 * Parses length-counted H.264 and HEVC data into start-code form and hands decoded pictures to the
 * pixel converters. The record path finds the box, then walks its parameter sets through a
 * bounds-checked reader into a config whose length_size the sample path needs later. Samples are
 * measured completely before a byte is rewritten. On the output side one format value picks the
 * row size, the total size and the converter, so the three have to agree. Nothing here keeps state
 * between calls.
 */
#include "codecs/h264/nvdec/nvdec_stream.h"

#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/semiplanar.h"

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

// A bounded reader: every read says whether the bytes were there.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool U8(unsigned* v) {
    // at_ never passes n_, so this subtraction cannot wrap, whereas a test of at_ + k against n_
    // could overflow for a huge k.
    if (n_ - at_ < 1) return false;
    *v = p_[at_++];
    return true;
  }
  bool U16(unsigned* v) {
    if (n_ - at_ < 2) return false;
    *v = unsigned(p_[at_]) << 8 | p_[at_ + 1];
    at_ += 2;
    return true;
  }
  bool Skip(size_t k) {
    if (n_ - at_ < k) return false;
    at_ += k;
    return true;
  }
  // A unit of `length` bytes appended behind a start code; zero lengths are damage.
  bool Unit(size_t length, std::vector<uint8_t>* out) {
    // The checks come before both inserts, so a refused unit leaves no stray start code in the
    // output.
    if (length == 0 || n_ - at_ < length) return false;
    out->insert(out->end(), kStartCode, kStartCode + 4);
    out->insert(out->end(), p_ + at_, p_ + at_ + length);
    at_ += length;
    return true;
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
};

// The two-bit field of a record can also express 3, which is refused here.
bool LengthSizeOk(int n) { return n == 1 || n == 2 || n == 4; }

}  // namespace

// Sets are gathered in a local config and moved to *out at the end, so after any failure the
// caller's old config is untouched.
NvdecRecordResult NvdecReadAvcc(const uint8_t* payload, size_t size, NvdecConfig* out) {
  if (!payload || !out) return NvdecRecordResult::kNoRecord;
  Reader r(payload, size);
  NvdecConfig c;
  unsigned version, lengths, count, length;
  // The three skipped bytes are profile, compatibility and level; the decoder finds them again in
  // the sequence set itself.
  if (!r.U8(&version) || !r.Skip(3) || !r.U8(&lengths)) return NvdecRecordResult::kTruncated;
  if (version != 1) return NvdecRecordResult::kBadRecord;
  // The low two bits hold the length size minus one: 0xFF gives 4, 0xFD gives 2, and 0xFE gives 3,
  // which is refused.
  c.length_size = int(lengths & 3) + 1;
  if (!LengthSizeOk(c.length_size)) return NvdecRecordResult::kBadRecord;
  for (int list = 0; list < 2; ++list) {  // sequence sets (count in 5 bits), then picture sets
    if (!r.U8(&count)) return NvdecRecordResult::kTruncated;
    // The top three bits of this byte are reserved, so 0xE1 means one sequence set. The picture
    // set count uses its whole byte and is not masked.
    if (list == 0) count &= 0x1F;
    for (unsigned i = 0; i < count; ++i)
      if (!r.U16(&length) || !r.Unit(length, &c.annexb)) return NvdecRecordResult::kTruncated;
  }
  *out = std::move(c);
  // Bytes after the last picture set, such as the extension of the High profiles, are left unread
  // and are no error.
  return NvdecRecordResult::kOk;
}

NvdecRecordResult NvdecReadHvcc(const uint8_t* payload, size_t size, NvdecConfig* out) {
  if (!payload || !out) return NvdecRecordResult::kNoRecord;
  Reader r(payload, size);
  NvdecConfig c;
  c.hevc = true;
  unsigned version, lengths, arrays, type, count, length;
  // One version byte and 20 skipped bytes put the length-size byte at offset 21 and the array
  // count at offset 22.
  if (!r.U8(&version) || !r.Skip(20) || !r.U8(&lengths) || !r.U8(&arrays)) return NvdecRecordResult::kTruncated;
  if (version != 1) return NvdecRecordResult::kBadRecord;
  c.length_size = int(lengths & 3) + 1;
  if (!LengthSizeOk(c.length_size)) return NvdecRecordResult::kBadRecord;
  for (unsigned a = 0; a < arrays; ++a) {
    if (!r.U8(&type) || !r.U16(&count)) return NvdecRecordResult::kTruncated;
    // The upper two bits are a completeness flag and a reserved bit: 0xA0 becomes 32, a video
    // parameter set.
    type &= 0x3F;
    // Parameter sets and the SEI the record may carry (prefix and suffix); nothing else belongs here.
    if (type != 32 && type != 33 && type != 34 && type != 39 && type != 40) return NvdecRecordResult::kIllegalType;
    for (unsigned i = 0; i < count; ++i)
      if (!r.U16(&length) || !r.Unit(length, &c.annexb)) return NvdecRecordResult::kTruncated;
  }
  *out = std::move(c);
  return NvdecRecordResult::kOk;
}

NvdecRecordResult NvdecReadPrivateData(const uint8_t* record, size_t size, NvdecConfig* out) {
  constexpr size_t kAt = 40;  // the configuration area of the format record
  if (!record || size < kAt + 8) return NvdecRecordResult::kNoRecord;
  const uint8_t* box = record + kAt;
  const size_t room = size - kAt;
  const uint32_t box_size = uint32_t(box[0]) << 24 | uint32_t(box[1]) << 16 | uint32_t(box[2]) << 8 | box[3];
  const bool avcc = box[4] == 'a' && box[5] == 'v' && box[6] == 'c' && box[7] == 'C';
  const bool hvcc = box[4] == 'h' && box[5] == 'v' && box[6] == 'c' && box[7] == 'C';
  if (!avcc && !hvcc) return NvdecRecordResult::kNoRecord;
  // box_size counts its own 8 header bytes, so anything below 8 would wrap in the subtraction that
  // follows.
  if (box_size < 8 || box_size > room) return NvdecRecordResult::kTruncated;
  return avcc ? NvdecReadAvcc(box + 8, box_size - 8, out) : NvdecReadHvcc(box + 8, box_size - 8, out);
}

namespace {
// Whether the whole sample reads as NAL units behind lengths, each length inside the sample, none zero,
// each unit's forbidden bit clear.
bool WholeLengthPrefixed(const uint8_t* data, size_t size, int length_size) {
  size_t at = 0;
  while (at < size) {
    if (size - at < size_t(length_size)) return false;
    size_t length = 0;
    for (int i = 0; i < length_size; ++i) length = length << 8 | data[at + size_t(i)];
    at += size_t(length_size);
    // The order matters: a length of at least 1 that fits the remainder proves data[at] exists
    // before its top bit is read.
    if (length == 0 || length > size - at || (data[at] & 0x80)) return false;
    at += length;
  }
  return true;
}
}  // namespace

bool NvdecSampleToAnnexB(const uint8_t* data, size_t size, int length_size, std::vector<uint8_t>* out) {
  out->clear();
  if (!data || size == 0 || !LengthSizeOk(length_size)) return false;
  const bool start3 = size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1;
  const bool start4 = size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
  // A four-byte length of 256 to 511 begins 00 00 01: a sample that starts like a start code is still
  // read as lengths when the lengths cover it exactly.
  const bool prefixed = WholeLengthPrefixed(data, size, length_size);
  // Example: 00 00 01 00 followed by exactly 256 bytes is one unit of length 256, not a start
  // code, provided the unit's first byte has its top bit clear.
  if ((start3 || start4) && !prefixed) {
    out->assign(data, data + size);
    return true;
  }
  if (!prefixed) return false;
  size_t at = 0;
  // With four-byte lengths the output is exactly as long as the input. Shorter prefixes grow by 2
  // or 3 bytes per unit, and the vector may then reallocate.
  out->reserve(size + 16);
  while (at < size) {
    size_t length = 0;
    // No bounds checks are needed here, because WholeLengthPrefixed walked the same bytes with the
    // same length_size.
    for (int i = 0; i < length_size; ++i) length = length << 8 | data[at + size_t(i)];
    at += size_t(length_size);
    out->insert(out->end(), kStartCode, kStartCode + 4);
    out->insert(out->end(), data + at, data + at + length);
    at += length;
  }
  return true;
}

// Codes arrive in either byte order, so each format is listed both ways. The match is on exact
// values and letter case counts.
NvdecOutput NvdecOutputOf(uint32_t f) {
  switch (f) {
    case 0x59565955u:  // 'UYVY' in memory order
    case 0x55595659u:  // 'UYVY' as a constant
    case 0x32767579u:  // '2vuy' ('yuv2' in memory)
    case 0x79757632u:
      return NvdecOutput::kUyvy;
    case 0x76323130u:  // 'v210'
    case 0x30313276u:
      return NvdecOutput::kV210;
    case 0u:           // RGB
    case 0x41524742u:  // 'BGRA' in memory order
    case 0x42475241u:
      return NvdecOutput::kRgb32;
    default:
      return NvdecOutput::kNone;
  }
}

int64_t NvdecOutputRowBytes(NvdecOutput format, int width) {
  if (width <= 0) return 0;
  switch (format) {
    case NvdecOutput::kUyvy: return PixconvRowBytes422_8(width);
    case NvdecOutput::kV210: return PixconvV210Pitch(width);
    case NvdecOutput::kRgb32: return int64_t(width) * 4;
    default: return 0;
  }
}

int64_t NvdecOutputBytes(NvdecOutput format, int width, int height) {
  return height > 0 ? NvdecOutputRowBytes(format, width) * height : 0;
}

uint32_t NvdecMatrix(int mc, bool full_range, int width, int height) {
  uint32_t m;
  switch (mc) {
    case 1: m = kMatrixBT709; break;
    case 5:
    case 6: m = kMatrixBT601; break;
    case 9:
    case 10: m = kMatrixBT2020; break;
    default: m = GetMatrixBySize(width, height, kMatrixBySizeUhdIs2020); break;
  }
  // The range bit is set or cleared outright, so the stream's flag wins over whatever the chosen
  // matrix carried.
  return full_range ? (m | kMatrixFullRange) : (m & ~uint32_t(kMatrixFullRange));
}

int64_t NvdecConvertPicture(NvdecOutput format, const uint8_t* picture, size_t picture_bytes, bool p016, int width,
                            int height, int row_bytes, int chroma_row, uint32_t matrix, uint8_t* dst, uint64_t capacity) {
  const int64_t need = NvdecOutputBytes(format, width, height);
  // An unknown format or an empty picture gives a need of 0 and is refused here, before the
  // switch.
  if (need <= 0 || !picture || !dst || uint64_t(need) > capacity) return -1;
  const int sample = p016 ? 2 : 1;
  // The picture must hold its rows: luma rows of width samples, then (height + 1) / 2 chroma rows of
  // whole pairs.
  if (row_bytes < ((width + 1) & ~1) * sample || chroma_row < height) return -1;
  // Chroma starts at chroma_row, not at height: a 1080-line picture with chroma at row 1088 needs
  // 1088 + 540 = 1628 rows. An odd height rounds its chroma rows up.
  const uint64_t rows = uint64_t(chroma_row) + uint64_t((height + 1) / 2);
  if (rows * uint64_t(row_bytes) > picture_bytes) return -1;
  const uint8_t* y = picture;
  const uint8_t* uv = picture + size_t(row_bytes) * size_t(chroma_row);
  // Output rows are packed at the same row size that produced `need`, so the capacity test above
  // covers what the stride implies.
  const int dst_stride = int(NvdecOutputRowBytes(format, width));
  int r = -1;
  switch (format) {
    case NvdecOutput::kUyvy:
      r = p016 ? cycbcr_p016_to_uyvy(dst, y, uv, width, height, dst_stride, row_bytes, row_bytes)
               : cycbcr_nv12_to_uyvy(dst, y, uv, width, height, dst_stride, row_bytes, row_bytes);
      break;
    case NvdecOutput::kV210:
      r = p016 ? cycbcr_p016_to_012v(dst, y, uv, width, height, dst_stride, row_bytes, row_bytes)
               : cycbcr_nv12_to_012v(dst, y, uv, width, height, dst_stride, row_bytes, row_bytes);
      break;
    case NvdecOutput::kRgb32:
      r = p016 ? cycbcr_p016_to_rgb32(dst, y, uv, width, height, dst_stride, row_bytes, row_bytes, matrix, 0)
               : cycbcr_nv12_to_rgb32(dst, y, uv, width, height, dst_stride, row_bytes, row_bytes, matrix, 0);
      break;
    default:
      break;
  }
  // The converters report success as 0; a format without a converter keeps the initial -1.
  return r == 0 ? need : -1;
}
