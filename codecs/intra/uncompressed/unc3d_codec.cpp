/*
 * Converts between host frames and frames that hold two uncompressed views, one behind the other.
 * Decoding brings both views to 32 bits a pixel in a temporary frame, or reads them straight from
 * the source when they are stored that way, and hands them to the display muxer, which composes
 * one picture. Encoding converts the host picture once and duplicates it. Both directions take
 * size and format from the embedded record, so a change of size or depth ends with FormatStep,
 * which recomputes the line pitch. Bayer views go through an inner codec opened on the first
 * decode that needs it.
 */
#include "codecs/intra/uncompressed/unc3d_codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/draw/display_mux.h"
#include "platform/frame_heap.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/pixconv/pixconv.h"

using namespace uncompressed;

namespace {

constexpr char kTag[] = "codecUnc3D";
// These codes keep their first character in the top byte: 3d08 is 0x33, 0x64, 0x30, 0x38 from the
// top down. The Bayer codes returned below run the other way, so 'BGGR' has its 'B' (0x42) in the
// lowest byte.
constexpr uint32_t k3d08 = 0x33643038, k3d10 = 0x33643130, k3d30 = 0x33643330, k3d32 = 0x33643332;
constexpr uint32_t k3dBG = 0x33644247, k3dGB = 0x33644742, k3dGR = 0x33644752, k3dRG = 0x33645247;

// The Bayer FOURCC of the inner codec for a Bayer stereo format, or 0.
uint32_t BayerOf(uint32_t f) {
  switch (f) {
    case k3dBG: return 0x52474742;  // 'BGGR' in memory order
    case k3dGB: return 0x47524247;  // 'GBRG'
    case k3dGR: return 0x47425247;  // 'GRBG'
    case k3dRG: return 0x42474752;  // 'RGGB'
    default: return 0;
  }
}

bool Accepted(uint32_t f) { return f == k3d08 || f == k3d10 || f == k3d30 || f == k3d32 || BayerOf(f) != 0; }

void LogError(const char* text) { ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecUnc3D): %s\n", text); }

}  // namespace

CUnc3DCodec::CUnc3DCodec(uint32_t fourcc, uint32_t flags, uint32_t* status) : CUncompressedCodec(fourcc, flags, status) {
  *status = Accepted(fourcc) ? 0 : kCodecFail;
}

CUnc3DCodec::~CUnc3DCodec() {
  if (bayer_) kqcodecClose(bayer_);
}

uint32_t CUnc3DCodec::Close() {
  CCodec::Close();
  if (bayer_) kqcodecClose(bayer_);
  // Clearing the handle keeps the destructor from closing the inner codec a second time, and makes
  // the next Bayer decode open a new one with the size then in force.
  bayer_ = nullptr;
  return 0;
}

// Clears line_pitch with the rest of the record, so callers run FormatStep afterwards; otherwise
// the pitch would stay 0 and Compress would refuse the frame. At 1920x1080 and 32 bits a line
// takes 7680 bytes and image_size is 8,294,400; max_frame_size adds a quarter of the height,
// giving 1350 lines or 10,368,000 bytes.
void CUnc3DCodec::RebuildRecord() {
  const int32_t h = std::abs(height_);
  const uint32_t line = RecordLineBytes(bit_count_, width_);
  std::memset(&video_, 0, sizeof video_);  // colour table, stream fields, names and the trailing flags cleared
  video_.header_size = 40;
  video_.width = width_;
  video_.height = h;
  video_.planes = 1;
  video_.bit_count = static_cast<uint16_t>(bit_count_);
  video_.fourcc = fourcc_;
  video_.image_size = static_cast<uint32_t>(h) * line;
  video_.reserved0 = 0x73646976;  // stream type "vids"
  video_.rate_numerator = 30000;
  video_.rate_denominator = 1001;
  video_.max_frame_size = static_cast<uint32_t>(h + h / 4) * line;
}

// The depth and line pitch each stored format implies.
void CUnc3DCodec::FormatStep() {
  const int32_t w = width_;
  switch (fourcc_) {
    case k3d08: bit_count_ = 8, video_.line_pitch = static_cast<uint32_t>(PixconvRowBytes422_8(w)); break;
    case k3d10: bit_count_ = 10, video_.line_pitch = static_cast<uint32_t>(PixconvV210Pitch(w)); break;
    case k3d30: bit_count_ = 30, video_.line_pitch = static_cast<uint32_t>(w * 4); break;
    case k3d32: bit_count_ = 32, video_.line_pitch = static_cast<uint32_t>(w * 4); break;
    default: break;  // Bayer: unchanged
  }
  video_.bit_count = static_cast<uint16_t>(bit_count_);
}

// The reverse of FormatStep: when compressing, the depth selects the stored format; when
// decompressing, the format stays as it is. It has to run before FormatStep, which would otherwise
// put the depth back to the one the old format implies.
void CUnc3DCodec::FollowDepth() {
  if (decompress_) return;
  switch (bit_count_) {
    case 8: fourcc_ = k3d08; break;
    case 10: fourcc_ = k3d10; break;
    case 30: fourcc_ = k3d30; break;
    case 32: fourcc_ = k3d32; break;
    default: break;
  }
  video_.fourcc = fourcc_;
}

uint32_t CUnc3DCodec::Open(uint8_t compress) {
  CCodec::Open(compress);
  std::copy(std::begin(stereo_config_), std::end(stereo_config_), settings_);  // the settings Open loaded
  RebuildRecord();
  allowed_depth_mask_ = 0xE0;
  depth_index_ = 7;
  FormatStep();
  LogOpened(fourcc_, compress != 0, "UNC3D");
  return 0;
}

uint64_t CUnc3DCodec::GetItem(uint32_t item, int64_t) {
  CCodecGetItemPrologue();
  if (item < 2 || item > 29) return ~uint64_t{0};
  switch (item) {
    case kItemHeight: return static_cast<uint32_t>(height_);
    case kItemWidth: return static_cast<uint32_t>(width_);
    case kItemDepth: return bit_count_;
    case kItemAudioRate:
    case kItemAudioBits: return 0xFFFFFFFFu;
    default: return item >= 22 ? settings_[item - 22] : ~uint64_t{0};
  }
}

uint32_t CUnc3DCodec::SetItem(uint32_t item, int64_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  if (item < 2 || item > 29) return kCodecFail;
  if (item == kItemHeight || item == kItemWidth) {
    (item == kItemHeight ? height_ : width_) = static_cast<int32_t>(v);
    RebuildRecord();
    FormatStep();
    return v;
  }
  if (item == kItemDepth) {
    uint32_t depth;
    const uint32_t current = bit_count_;
    // Listed depths are taken directly, and 16 stands for the current format if that is the 8- or
    // 10-bit one. Other requests count as a step from the current depth: 24 gives 30 when coming
    // from 10, but 10 when coming from 32. The ends wrap round: 48 gives 8, and 4 coming from 8
    // gives 32.
    if (v == 8 || v == 10 || v == 30 || v == 32) depth = v;
    else if (v == 16 && fourcc_ == k3d08) depth = 8;
    else if (v == 16 && fourcc_ == k3d10) depth = 10;
    else if (v > current) depth = v > 32 ? 8 : v >= 31 ? 32 : v >= 11 ? 30 : v >= 9 ? 10 : 8;
    else depth = v >= 32 ? 32 : v >= 30 ? 30 : v >= 10 ? 10 : v >= 8 ? 8 : 32;
    bit_count_ = depth;
    video_.bit_count = static_cast<uint16_t>(depth);
    FollowDepth();
    FormatStep();
    return depth;
  }
  if (item >= 22) {
    settings_[item - 22] = v;
    return v;
  }
  return kCodecFail;
}

uint32_t CUnc3DCodec::GetPrivateData(void* data, uint32_t* size) { return FillRecord(data, size, RecordExtras::kNone); }

uint32_t CUnc3DCodec::SetPrivateData(void* data, uint32_t* size) {
  if (!data || !size) return kCodecFail;
  QLXVIDEO incoming{};
  std::memcpy(&incoming, data, std::min<uint32_t>(*size, sizeof incoming));
  // The flags are read from the zeroed copy, so a record too short to contain them counts as a
  // full update. A partial update leaves the embedded record untouched.
  const bool partial_update = !(incoming.flags & 0x01000000u) && (incoming.flags & 0x02000000u);
  if (*size <= sizeof(QLXVIDEO) && !partial_update) std::memcpy(&video_, data, *size);
  width_ = video_.width;
  // Only the record keeps the sign of the height; Compress reads it there to decide on the
  // vertical flip.
  height_ = std::abs(video_.height);
  bit_count_ = video_.bit_count;
  FollowDepth();
  FormatStep();
  return 0;
}

uint32_t CUnc3DCodec::Convert(DFRAME* source, DFRAME* destination) {
  if (!source || !destination) return kCodecFail;
  const uint32_t r = decompress_ ? Decompress(source, destination) : Compress(source, destination);
  ShrinkDestination(destination);
  MarkConverted(destination);
  return r;
}

uint32_t CUnc3DCodec::DevelopBayerViews(DFRAME* src, DFRAME* work) {
  if (!bayer_) {
    bayer_ = kqcodecOpen(0, BayerOf(fourcc_), 0, 0x7FFFFFFFu);
    if (!bayer_) {
      LogError("Bayer stereo views need the Bayer codec, which could not be opened");
      return kCodecFail;
    }
    codecSetItem(bayer_, kItemHeight, height_);
    codecSetItem(bayer_, kItemWidth, width_);
    codecSetItem(bayer_, kItemDepth, 32);
  }
  // Each view through its own frame records, so that neither the caller's frames nor the working frame
  // are changed, and each view writes only its half of the working frame.
  const uint32_t half_in = src->data_length / 2, half_out = work->buffer_size / 2;
  uint32_t produced = 0;
  for (int view = 0; view < 2; ++view) {
    DFRAME in = *src, out = *work;
    in.buffer = src->buffer + view * half_in;
    in.data_length = in.buffer_size = half_in;
    out.buffer = work->buffer + produced;
    out.buffer_size = half_out;
    out.data_length = 0;
    // Refusing a view longer than half_out also keeps the start of the second view at or before
    // the middle of the working frame, so its own half_out bytes still fit.
    if (codecConvert(bayer_, &in, &out) != 0 || out.data_length > half_out) return kCodecFail;
    produced += out.data_length;
  }
  work->data_length = produced;
  return 0;
}

uint32_t CUnc3DCodec::Decompress(DFRAME* src, DFRAME* dst) {
  const int w = video_.width, h = std::abs(video_.height);
  if (w <= 0 || h <= 0 || !src->buffer || src->data_length > src->buffer_size) return kCodecFail;
  const uint64_t half = static_cast<uint64_t>(w) * h * 4;
  const uint32_t kind = video_.fourcc;
  DFRAME* work = nullptr;
  // Views stored as 32-bit pixels need no working frame: work stays null and release does nothing.
  // The other formats need room for two views, at 1920x1080 twice 8,294,400 bytes, and a total
  // that does not fit 32 bits is refused before the allocation.
  if (kind == k3d32) {
    if (src->data_length < 2 * half) return kCodecFail;
  } else if (half * 2 > 0xFFFFFFFFull || DFrameMemTrace(0x8000000Au, half * 2, 8480, &work, kTag, __LINE__) != 0 || !work) {
    return kCodecFail;
  }
  auto release = [&] {
    if (work) DFrameMemTrace(11, 0, 0, &work, kTag, __LINE__);
  };
  std::memcpy(&dst->header, &src->header, sizeof dst->header);
  dst->header.span = 0;

  const uint32_t M = GetMatrixBySize(width_, std::abs(height_), kMatrixBySizeUhdIs2020);
  int r = 0;
  switch (kind) {
    case k3d32: break;
    case k3d08: {
      const int ss = static_cast<int>(PixconvRowBytes422_8(w));
      // Asking for 2 * h lines converts both views in one call, since the second starts right
      // after the last row of the first.
      r = src->data_length < static_cast<uint64_t>(ss) * 2 * h
              ? -1
              : cycbcr_uyvy_to_rgb32(work->buffer, src->buffer, w, 2 * h, w * 4, ss, M, 0);
      break;
    }
    case k3d10: {
      // The stride is the source length spread over the 2 * h rows, so padded rows are followed.
      // v210 packs 6 pixels into 16 bytes: 1920 pixels need 320 * 16 = 5120 bytes, and a smaller
      // stride is refused.
      const uint32_t ss = src->data_length / static_cast<uint32_t>(h) / 2;
      r = ss < static_cast<uint32_t>((w + 5) / 6 * 16)
              ? -1
              : cycbcr_012v_to_rgb32(work->buffer, src->buffer, w, 2 * h, w * 4, static_cast<int>(ss), M, 0);
      break;
    }
    case k3d30:
      if (src->data_length < 2 * half) r = -1;
      else std::memcpy(work->buffer, src->buffer, 2 * half);
      break;
    default:
      r = BayerOf(kind) ? static_cast<int>(DevelopBayerViews(src, work)) : -1;
      break;
  }
  if (r != 0) {
    release();
    return kCodecFail;
  }
  const uint8_t* views = kind == k3d32 ? src->buffer : work->buffer;
  const uint32_t mode = settings_[7];
  // Mode 2 passes settings_[8] where the other modes pass settings_[6]. The working frame can be
  // released only after this call, because views may point into it.
  r = KQDraw_DisplayMuxRGBA(views, static_cast<uint32_t>(half), views + half, static_cast<uint32_t>(half),
                            dst->buffer, dst->buffer ? dst->buffer_size : 0, settings_[0], settings_[1], settings_[2],
                            settings_[3], settings_[4], settings_[5], mode, mode == 2 ? settings_[8] : settings_[6],
                            settings_[9], w, h, w * 4);
  release();
  if (r != 0) return kCodecFail;  // a destination smaller than the picture
  dst->data_length = static_cast<uint32_t>(half);
  return 0;
}

uint32_t CUnc3DCodec::Compress(DFRAME* src, DFRAME* dst) {
  const int w = video_.width, h = std::abs(video_.height);
  if (w <= 0 || h <= 0 || !src->buffer || src->data_length > src->buffer_size) return kCodecFail;
  const uint64_t view = static_cast<uint64_t>(video_.line_pitch) * h;
  if (BayerOf(fourcc_)) {
    LogError("Bayer stereo frames cannot be written: there is no Bayer encoder");
    return kCodecFail;
  }
  if (!dst->buffer || dst->buffer_size < 2 * view || view == 0) return kCodecFail;
  if (src->data_length < static_cast<uint64_t>(w) * 4 * h) return kCodecFail;
  const uint32_t M = GetMatrixBySize(width_, std::abs(height_), kMatrixBySizeUhdIs2020);
  const uint32_t flip = video_.height < 0 ? kPixconvFlipVertical : 0;
  const int p = static_cast<int>(video_.line_pitch);
  int r;
  switch (fourcc_) {
    case k3d08: r = cycbcr_RGB32_to_uyvy(dst->buffer, src->buffer, w, h, p, w * 4, M, flip); break;
    case k3d10: r = cycbcr_RGB32_to_012v(dst->buffer, src->buffer, w, h, p, w * 4, M, flip); break;
    case k3d30:
    // FormatStep sets the pitch of these two formats to w * 4, so view equals the source size
    // tested above and the copy stays within the source.
    case k3d32: std::memcpy(dst->buffer, src->buffer, view); r = 0; break;
    default: r = -1; break;
  }
  if (r != 0) return kCodecFail;
  std::memcpy(dst->buffer + view, dst->buffer, view);  // the same picture for both eyes
  dst->data_length = static_cast<uint32_t>(2 * view);
  return 0;
}

// Gives back the unused part of the buffer if available is below three times the buffer size and
// the picture fills at most half of it. For a 32 MB buffer that means less than 96 MB available
// and at most 16 MB used.
void CUnc3DCodec::ShrinkDestination(DFRAME* dst) {
  if (!dst->buffer || dst->data_length == 0) return;
  const uint64_t available = DFrameMemTrace(20, 0, 0, nullptr, kTag, __LINE__);
  if (available < 3ull * dst->buffer_size && dst->data_length <= dst->buffer_size / 2) {
    DFRAME* slot = dst;
    DFrameMemTrace(16, dst->data_length, 1, &slot, kTag, __LINE__);  // a refusal keeps the larger buffer
  }
}

uint32_t RegisterStereoCodec(uint32_t, uint32_t index, char* name, char* description, uint32_t* caps, uint32_t* caps2,
                             CCodec** out, uint32_t fourcc, uint32_t flags) {
  // A caller that passes out gets a codec for fourcc; otherwise the entry at index is described.
  // The Bayer formats can be created but are not in the list.
  if (out) return mvCreateCodec<CUnc3DCodec>(out, fourcc, flags);
  static const CodecListEntry kEntries[] = {
      {k3d08, "3D 8 Bit YCbCr", "Uncompressed 3D 8 Bit YCbCr", 0x10000023u, 0},
      {k3d10, "3D 10 Bit YCbCr", "Uncompressed 3D 10 Bit YCbCr", 0x10000023u, 0},
      {k3d32, "3D 8 Bit ARGB", "Uncompressed 3D 8 Bit ARGB", 0x10000023u, 0},
      {k3d30, "3D 10 Bit RGB (DPX)", "Uncompressed 3D 10 Bit RGB (DPX)", 0x10000023u, 0},
  };
  return mvListCodecEntry(kEntries, 4, index, name, description, caps, caps2);
}
