// The two intra encode paths of CMPGCodec: IMX (D-10) frames, KLV-wrapped or padded to their fixed sizes,
// and general I-frame MPEG-2 pictures.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codecs/mpeg2/engine/bit_writer.h"
#include "codecs/mpeg2/engine/intra_picture.h"
#include "codecs/mpeg2/engine/mpg_encoder.h"
#include "codecs/mpeg2/engine/mpg_fourcc.h"
#include "codecs/mpeg2/engine/picture_loader.h"
#include "codecs/mpeg2/engine/rate_control.h"
#include "codecs/mpeg2/mpg_codec.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/split.h"

using namespace mv::mpeg2;

namespace {

// The value spells 'yuv2' with its first character in the lowest byte. Any other colour space is
// read as 32-bit BGRA, with no further check here.
constexpr uint32_t kYuv2 = 0x32767579;
// Both paths refuse larger pictures before loading, so a BGRA source needs at most 4 * 4096 * 4096
// = 67108864 bytes.
constexpr int32_t kMaxDimension = 4096;

// The D-10 picture element key with its BER length prefix (the three length bytes follow), and the fill
// item's key and length prefix.
const uint8_t kD10PictureKey[17] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D,
                                    0x01, 0x03, 0x01, 0x05, 0x01, 0x01, 0x00, 0x83};
const uint8_t kFillKey[17] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x03,
                              0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00, 0x83};

// Big-endian, as BER lengths are: 0x012345 is stored as 01 23 45. Bits above the low 24 are
// dropped.
void PutLength24(uint8_t* at, uint32_t n) {
  at[0] = static_cast<uint8_t>(n >> 16);
  at[1] = static_cast<uint8_t>(n >> 8);
  at[2] = static_cast<uint8_t>(n);
}

// A data_length of zero means the whole buffer counts as picture data. Otherwise the smaller value
// wins, so a length beyond the buffer cannot pass the size check in LoadIntraPicture.
uint32_t SourceBytes(const DFRAME* f) {
  if (!f->data_length) return f->buffer_size;
  return std::min(f->data_length, f->buffer_size);
}

// These codes get the 20-byte key and length in front of the picture and a fill item behind it.
bool IsWrapped(uint32_t f) {
  return f == kFccMx3n || f == kFccMx3p || f == kFccMx4n || f == kFccMx4p || f == kFccMx5n || f == kFccMx5p;
}

// An encoder for the geometry, made anew when the one there was made for another size.
bool SameGeometry(MpgEncoder* e, int32_t width, int32_t lines) {
  // The height compared is the coded one, so EncodeIMX must pass 512 for a 486-line host picture,
  // or the encoder would be rebuilt on every frame.
  const MpgCodingState* s = CurrentState(e);
  return s->horizontal_size_value == width && s->vertical_size_value == lines;
}

}  // namespace

bool CMPGCodec::LoadIntraPicture(const DFRAME* source, int32_t sourceLines, int32_t skipLines, int32_t blackLines,
                                 int32_t codedLines) {
  MpgCodingState* s = CurrentState(encoder_);
  const int32_t w = width_;
  const bool packed = colour_space_ == kYuv2;
  // 64-bit, so that the product with the line count below cannot overflow.
  const int64_t rowBytes = packed ? 2 * int64_t{w} : 4 * int64_t{w};
  if (!source->buffer || int64_t{SourceBytes(source)} < rowBytes * sourceLines) return false;
  // Bounded by the source lines left after the skip and by the coded lines left below the black
  // ones. Zero is allowed and yields an all-black picture.
  const int32_t count = std::max(0, std::min(sourceLines - skipLines, codedLines - blackLines));
  uint8_t* const* planes = s->current;
  const int32_t ls = s->lumaStride, cs = s->chromaStride;
  const uint8_t* first = source->buffer + rowBytes * skipLines;
  uint8_t* y = planes[0] + static_cast<ptrdiff_t>(blackLines) * ls;
  // 4:2:2 chroma has as many lines as luma, so the same line offset serves all three planes.
  uint8_t* cb = planes[1] + static_cast<ptrdiff_t>(blackLines) * cs;
  uint8_t* cr = planes[2] + static_cast<ptrdiff_t>(blackLines) * cs;
  if (count > 0) {
    if (packed) {
      UyvyToPlanar422(first, static_cast<int32_t>(rowBytes), y, cb, cr, w, count, ls, cs);
    } else {
      // 32-bit BGRA: the colour layer's 4:2:2 conversion with the matrix for the picture's size.
      const PixconvPlanes to{{y, cb, cr}, {ls, cs, cs}};
      // The matrix follows the host height, not the coded one: a 486-line picture is still judged
      // as 486 lines when coded on 512.
      if (cycbcr_RGB32_to_planar(to, PixconvChroma::k422, first, w, count, static_cast<int>(rowBytes),
                                 GetMatrixBySize(w, height_, 0)) != 0)
        return false;
    }
  }
  // Lines the source does not give are black, as the D-10 padding is.
  auto black = [&](int32_t from, int32_t to) {
    for (int32_t r = from; r < to; ++r) {
      std::memset(planes[0] + static_cast<ptrdiff_t>(r) * ls, 16, static_cast<size_t>(w));
      // Chroma is half as wide, rounded up so that an odd width still has its last sample set.
      std::memset(planes[1] + static_cast<ptrdiff_t>(r) * cs, 128, static_cast<size_t>((w + 1) / 2));
      std::memset(planes[2] + static_cast<ptrdiff_t>(r) * cs, 128, static_cast<size_t>((w + 1) / 2));
    }
  };
  black(0, blackLines);
  black(blackLines + count, codedLines);
  // Runs last because it repeats the picture's edges, which must already hold the black lines.
  PadPlanesToGrid422(s, planes, w, codedLines);
  return true;
}

uint32_t CMPGCodec::EncodeIMX(DFRAME* source, DFRAME* destination) {
  const uint32_t f = stream_fourcc_;
  const int32_t h = height_, w = width_;
  if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension) return kCodecFail;
  // Coded geometry: NTSC frames are coded on 512 lines at 29.97 Hz, PAL frames on 608 lines at 25 Hz.
  int32_t lines = h;
  uint32_t num = rate_numerator_, den = static_cast<uint32_t>(rate_denominator_);
  if (h == 480 || h == 486 || h == 512) {
    lines = 512, num = 30000, den = 1001;
  } else if (h == 576 || h == 608) {
    lines = 608, num = 25, den = 1;
  }
  if (encoder_ && !SameGeometry(encoder_, w, lines)) DestroyEncoder();
  if (!encoder_ready_) {
    encoder_ = CreateMpgEncoder(f, static_cast<uint32_t>(lines), static_cast<uint32_t>(w), bit_rate_, num, den);
    if (!encoder_) return kCodecFail;
    encoder_ready_ = 1;
    CurrentState(encoder_)->ownsBuffers = 1;
    // Rate control starts only with a new encoder here, so its state carries over from frame to
    // frame.
    RcInitSequence(encoder_);
  }
  // Looked up by host height, not coded lines. Zero means no fixed size, and the output then
  // follows the coded bytes.
  uint32_t frameSize = ImxFrameSize(f, h);
  const bool wrapped = IsWrapped(f);
  const uint32_t header = wrapped ? 20 : 0;
  if (!destination->buffer || destination->buffer_size < std::max<uint32_t>(frameSize, header + 64)) return kCodecFail;

  // The coded picture. The D-10 padding puts black lines above a 480-, 486- or 576-line picture (32, 26 or
  // 32 of them); NTSC pictures then start one line down, so that the coded picture's last line is black.
  const bool padded = f == kFccMD10 || f == kFccMD30 || f == kFccMD40;
  const int32_t pad = padded && (h == 480 || h == 486 || h == 576) ? lines - h : 0;
  const int32_t shift = h < 526 ? 1 : 0;
  const int32_t blackLines = std::max(0, pad - shift);
  const int32_t skipLines = std::max(0, shift - pad);
  if (!LoadIntraPicture(source, h, skipLines, blackLines, lines)) return kCodecFail;

  uint8_t* d = destination->buffer;
  MpgCodingState* s = CurrentState(encoder_);
  // The picture is coded straight into its final place behind the header space, since its length
  // is known only afterwards. The room check above keeps the subtraction from wrapping.
  SetBitArea(&s->writer, d + header, destination->buffer_size - header);
  if (!CodeIMXPicture(encoder_, source->header.frame_number)) return kCodecFail;
  FlushBits(encoder_);
  const uint32_t bytes = s->writer.bytesOut;
  // Cleared before the overflow test, so a picture that did not fit leaves no count behind for the
  // next one.
  s->writer.bytesOut = 0;
  if (s->writer.overflow) return kCodecFail;
  if (wrapped) {
    // 20 bytes of picture key and length plus 20 of fill key and length, so this is where the fill
    // item's value begins.
    const uint32_t end = 40 + bytes;
    // Taken when fewer than 15 fill bytes would remain, which includes the free size of 0. The
    // result is a multiple of 512 with at least 526 fill bytes: 100000 coded bytes give end 100040
    // and a frame of 100864, with 824 of fill.
    if (frameSize <= end + 14) frameSize = (end + 1037) / 512 * 512;
    // The size may just have grown past what was checked on entry, so it is tested again before
    // the tail is written.
    if (frameSize > destination->buffer_size) return kCodecFail;
    std::memcpy(d, kD10PictureKey, sizeof kD10PictureKey);
    PutLength24(d + 17, bytes);
    std::memcpy(d + 20 + bytes, kFillKey, sizeof kFillKey);
    PutLength24(d + end - 3, frameSize - end);
    std::memset(d + end, 0, frameSize - end);
    destination->data_length = frameSize;
  } else {
    if (frameSize > bytes) std::memset(d + bytes, 0, frameSize - bytes);
    // A picture larger than its fixed size is kept whole and reported at its real length, not cut.
    destination->data_length = std::max(bytes, frameSize);
  }
  return 0;
}

uint32_t CMPGCodec::EncodeIFrameMPEG(DFRAME* source, DFRAME* destination) {
  const int32_t h = height_, w = width_;
  if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension) return kCodecFail;
  const uint32_t f = stream_fourcc_;
  const auto den = static_cast<uint32_t>(rate_denominator_);
  const bool restart = (source->flags2 & MV_FRAME2_RESTART) != 0;
  if (encoder_ && !SameGeometry(encoder_, w, h)) DestroyEncoder();
  if (!encoder_ready_) {
    encoder_ = CreateMpgEncoder(f, static_cast<uint32_t>(h), static_cast<uint32_t>(w), bit_rate_, rate_numerator_, den);
    if (!encoder_) return kCodecFail;
    encoder_ready_ = 1;
    CurrentState(encoder_)->ownsBuffers = 1;
    RcInitSequence(encoder_);
  } else if (restart) {
    // A restart reuses the existing encoder; one created in this same call is already fresh and
    // skips this branch.
    if (InitMpgEncoder(encoder_, f, static_cast<uint32_t>(h), static_cast<uint32_t>(w), bit_rate_, rate_numerator_,
                       den) != 0)
      return kCodecFail;
    MpgCodingState* s = CurrentState(encoder_);
    // The reciprocal tables derive from the quantiser matrices, so they are rebuilt after the
    // initialisation and before any picture is coded.
    BuildReciprocals(s->intraMatrix, s->intraReciprocals);
    BuildReciprocals(s->nonIntraMatrix, s->nonIntraReciprocals);
    BuildReciprocals(s->chromaIntraMatrix, s->chromaIntraReciprocals);
    BuildReciprocals(s->chromaNonIntraMatrix, s->chromaNonIntraReciprocals);
    // This counter is a member that the long-GOP path also uses to work out which picture is due.
    coded_count_ = 0;
    s->ownsBuffers = 1;
    RcInitSequence(encoder_);
  }
  if (!destination->buffer || destination->buffer_size < 64) return kCodecFail;
  // No skipped or black lines: the coded height is the host height, and only the macroblock grid
  // padding is added.
  if (!LoadIntraPicture(source, h, 0, 0, h)) return kCodecFail;
  MpgCodingState* s = CurrentState(encoder_);
  SetBitArea(&s->writer, destination->buffer, destination->buffer_size);
  if (!CodeIntraPicture(encoder_, source->header.frame_number)) return kCodecFail;
  FinishBits(encoder_);
  const uint32_t bytes = s->writer.bytesOut;
  s->writer.bytesOut = 0;
  if (s->writer.overflow) return kCodecFail;
  destination->data_length = bytes;
  // Only the picture type bits are replaced; the host's other flags pass through.
  destination->flags = (destination->flags & ~MV_FRAME_PICTURE_MASK) | MV_FRAME_PICTURE_I;
  return 0;
}
