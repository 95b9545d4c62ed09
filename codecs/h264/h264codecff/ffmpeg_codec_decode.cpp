// CFFMpegCodec's decode: a compressed frame sent as one packet, the picture that comes out written in the
// host's format. Every decoded layout is read by its own geometry (planes, subsampling, packing, palette),
// at most the picture's size and at most the codec's; the destination holds the codec's size, grown through
// the frame heap when it is smaller, and what the picture does not cover is black.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "codecs/h264/h264codecff/ffmpeg_codec.h"
#include "codecs/h264/h264codecff/ffmpeg_colour_codes.h"
#include "codecs/intra/uncompressed/frame_util.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/planar422.h"
#include "platform/pixconv/planar_rgb.h"
#include "platform/pixconv/split.h"
#include "platform/pixconv/yuv420p10.h"

namespace {

constexpr const char* kTag = "codecFFMpeg";
// Each code is held as a 32-bit number with its first character in the top byte: 0x32767579 reads
// '2', 'v', 'u', 'y' from the top down. kYuy2 is the exception, with its first character in the
// lowest byte, so it must be compared exactly as written here.
constexpr uint32_t k2vuy = 0x32767579;
constexpr uint32_t kV210 = 0x76323130;
constexpr uint32_t kYuy2 = 0x32595559;
constexpr uint32_t kRG30 = 0x52473330;
constexpr uint32_t kBG48 = 0x42473438;
constexpr uint32_t kBG64 = 0x42473634;

// The fill word lies in memory as 00 00 00 FF, which is B, G, R zero and A opaque. The byte count
// is rounded down to whole 32-bit words, as it is in the next function.
void BlackBgra(uint8_t* p, size_t bytes) { SetMemoryFast(p, 0xFF000000u, bytes & ~size_t(3)); }
// In memory the word is 80 10 80 10: Cb 128, Y 16, Cr 128, Y 16, which is video-range black in Cb
// Y0 Cr Y1 order.
void BlackUyvy(uint8_t* p, size_t bytes) { SetMemoryFast(p, 0x10801080u, bytes & ~size_t(3)); }
// A v210 word packs three 10-bit samples from the low bits up. The first constant holds 512, 64,
// 512 (chroma, luma, chroma) and the second 64, 512, 64. Both chroma components have the same
// black value, so alternating the two words fits the whole four-word group, though Cb and Cr
// change places within it.
void BlackV210(uint8_t* p, size_t bytes) {
  static const uint32_t kWords[2] = {0x20010200u, 0x04080040u};
  for (size_t i = 0; i < bytes / 4; ++i) std::memcpy(p + 4 * i, &kWords[i & 1], 4);
}

// What a decoded picture is, as the translation reads it.
enum class Layout { kNone, kPlanar8, kPlanar10, kPacked422, kRgb };
// Filled once per picture by Describe and then only read. The shifts are powers of two: shift_x 2
// means one chroma sample for four pixels, and shift_y 1 means one chroma row for two picture
// rows.
struct PictureLayout {
  Layout layout = Layout::kNone;
  int shift_x = 0, shift_y = 0;  // chroma subsampling of planar pictures
  bool alpha = false;            // an alpha plane (planar) follows the chroma planes
  bool yuyv = false;             // packed 4:2:2 in Y0 Cb Y1 Cr order (else Cb Y0 Cr Y1)
  bool full_range = false;
};

// Maps FFmpeg's pixel format to the few properties the conversions branch on. A format missing
// from the switch keeps Layout::kNone, which Translate turns into an error, so supporting a new
// format starts here.
PictureLayout Describe(const AVFrame* f) {
  PictureLayout d;
  // Full range can come from the frame's own range field or from one of the YUVJ formats below.
  // The lambda ORs the two, so a YUVJ picture counts as full range even when its range field is
  // unspecified.
  d.full_range = FfmpegColourCode(f->color_range) == AVCOL_RANGE_JPEG;
  auto planar = [&](Layout l, int sx, int sy, bool full = false, bool alpha = false) {
    d.layout = l, d.shift_x = sx, d.shift_y = sy, d.alpha = alpha;
    d.full_range = d.full_range || full;
  };
  switch (f->format) {
    case AV_PIX_FMT_YUV420P: planar(Layout::kPlanar8, 1, 1); break;
    case AV_PIX_FMT_YUVJ420P: planar(Layout::kPlanar8, 1, 1, true); break;
    case AV_PIX_FMT_YUV422P: planar(Layout::kPlanar8, 1, 0); break;
    case AV_PIX_FMT_YUVJ422P: planar(Layout::kPlanar8, 1, 0, true); break;
    case AV_PIX_FMT_YUV444P: planar(Layout::kPlanar8, 0, 0); break;
    case AV_PIX_FMT_YUVJ444P: planar(Layout::kPlanar8, 0, 0, true); break;
    case AV_PIX_FMT_YUV440P: planar(Layout::kPlanar8, 0, 1); break;
    case AV_PIX_FMT_YUVJ440P: planar(Layout::kPlanar8, 0, 1, true); break;
    case AV_PIX_FMT_YUV411P: planar(Layout::kPlanar8, 2, 0); break;
    case AV_PIX_FMT_YUVJ411P: planar(Layout::kPlanar8, 2, 0, true); break;
    case AV_PIX_FMT_YUV410P: planar(Layout::kPlanar8, 2, 2); break;
    case AV_PIX_FMT_YUVA420P: planar(Layout::kPlanar8, 1, 1, false, true); break;
    case AV_PIX_FMT_YUVA422P: planar(Layout::kPlanar8, 1, 0, false, true); break;
    case AV_PIX_FMT_YUVA444P: planar(Layout::kPlanar8, 0, 0, false, true); break;
    case AV_PIX_FMT_YUV420P10LE: planar(Layout::kPlanar10, 1, 1); break;
    case AV_PIX_FMT_YUV422P10LE: planar(Layout::kPlanar10, 1, 0); break;
    case AV_PIX_FMT_YUV444P10LE: planar(Layout::kPlanar10, 0, 0); break;
    case AV_PIX_FMT_YUYV422: d.layout = Layout::kPacked422, d.yuyv = true; break;
    case AV_PIX_FMT_UYVY422: d.layout = Layout::kPacked422; break;
    // All of these share one route: RgbRowToBgra brings each row to 8-bit B, G, R, A, so their
    // byte order, palette or word size matters nowhere else. A format added to this list needs a
    // case there too, or its pixels come out opaque black.
    case AV_PIX_FMT_RGB24: case AV_PIX_FMT_BGR24: case AV_PIX_FMT_ARGB: case AV_PIX_FMT_RGBA:
    case AV_PIX_FMT_ABGR: case AV_PIX_FMT_BGRA: case AV_PIX_FMT_0RGB: case AV_PIX_FMT_RGB0:
    case AV_PIX_FMT_0BGR: case AV_PIX_FMT_BGR0: case AV_PIX_FMT_PAL8: case AV_PIX_FMT_GRAY8:
    case AV_PIX_FMT_RGB555LE: case AV_PIX_FMT_RGB565LE: case AV_PIX_FMT_BGR555LE: case AV_PIX_FMT_BGR565LE:
    case AV_PIX_FMT_GBRP: case AV_PIX_FMT_GBRAP: case AV_PIX_FMT_RGB48BE: case AV_PIX_FMT_RGB48LE:
    case AV_PIX_FMT_RGBA64BE: case AV_PIX_FMT_RGBA64LE: case AV_PIX_FMT_GRAY16BE: case AV_PIX_FMT_GRAY16LE:
      d.layout = Layout::kRgb;
      break;
    default:
      break;
  }
  return d;
}

// The planes a layout reads, present.
bool HasPlanes(const AVFrame* f, const PictureLayout& d) {
  // FFmpeg uses a negative linesize for pictures stored bottom up. These are refused too, so every
  // row address after this check may assume that rows run forward from data[0].
  if (!f->data[0] || f->linesize[0] <= 0) return false;
  if (d.layout == Layout::kPlanar8 || d.layout == Layout::kPlanar10) {
    if (!f->data[1] || !f->data[2] || f->linesize[1] <= 0 || f->linesize[2] <= 0) return false;
    if (d.alpha && (!f->data[3] || f->linesize[3] <= 0)) return false;
  }
  const int format = f->format;
  // For a paletted picture data[1] is the colour table and not a plane of rows, so its linesize is
  // not looked at.
  if (format == AV_PIX_FMT_PAL8 && !f->data[1]) return false;
  if ((format == AV_PIX_FMT_GBRP || format == AV_PIX_FMT_GBRAP) &&
      (!f->data[1] || !f->data[2] || f->linesize[1] <= 0 || f->linesize[2] <= 0))
    return false;
  if (format == AV_PIX_FMT_GBRAP && (!f->data[3] || f->linesize[3] <= 0)) return false;
  return true;
}

// The top bits are repeated in the low ones so that the ends of the range are met exactly: 31
// gives 248 | 7 = 255, 16 gives 128 | 4 = 132, and 0 stays 0. A plain shift would stop at 248.
// Expand6 does the same for six bits, 63 giving 252 | 3 = 255.
uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
uint8_t Expand6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// One row of an RGB-family picture (w pixels) as host B, G, R, A.
void RgbRowToBgra(const AVFrame* f, int y, int w, uint8_t* o) {
  const uint8_t* s = f->data[0] + int64_t(f->linesize[0]) * y;
  // Formats with a whole-row converter are finished here and return; the others fall through to
  // the loop, which tests the format for each pixel.
  switch (f->format) {
    case AV_PIX_FMT_RGB24: ccnvt_rgb24_bgra32_inplace(o, w * 4, s, w * 3, w, 1); return;
    case AV_PIX_FMT_BGR24: ccnvt_rgb24_rgba32(o, w * 4, s, w * 3, w, 1); return;
    case AV_PIX_FMT_BGRA: std::memcpy(o, s, size_t(w) * 4); return;
    case AV_PIX_FMT_ARGB: argb2bgra(o, s, size_t(w)); return;
    case AV_PIX_FMT_RGBA: argb2abgr(o, s, size_t(w)); return;
    default: break;
  }
  for (int x = 0; x < w; ++x, o += 4) {
    // Alpha starts opaque, so formats without an alpha channel, and those with a padding byte,
    // need not set it.
    uint8_t b = 0, g = 0, r = 0, a = 255;
    switch (f->format) {
      case AV_PIX_FMT_ABGR: a = s[4 * x], b = s[4 * x + 1], g = s[4 * x + 2], r = s[4 * x + 3]; break;
      case AV_PIX_FMT_0RGB: r = s[4 * x + 1], g = s[4 * x + 2], b = s[4 * x + 3]; break;
      case AV_PIX_FMT_RGB0: r = s[4 * x], g = s[4 * x + 1], b = s[4 * x + 2]; break;
      case AV_PIX_FMT_0BGR: b = s[4 * x + 1], g = s[4 * x + 2], r = s[4 * x + 3]; break;
      case AV_PIX_FMT_BGR0: b = s[4 * x], g = s[4 * x + 1], r = s[4 * x + 2]; break;
      case AV_PIX_FMT_PAL8: {
        // The palette: 256 native-endian 0xAARRGGBB words, bytes B, G, R, A.
        const uint8_t* p = f->data[1] + 4 * size_t(s[x]);
        b = p[0], g = p[1], r = p[2], a = p[3];
        break;
      }
      case AV_PIX_FMT_GRAY8: r = g = b = s[x]; break;
      case AV_PIX_FMT_GRAY16BE: r = g = b = s[2 * x]; break;
      case AV_PIX_FMT_GRAY16LE: r = g = b = s[2 * x + 1]; break;
      case AV_PIX_FMT_RGB555LE: case AV_PIX_FMT_BGR555LE: {
        // The word is put together from its two bytes, low byte first, so neither the alignment of
        // the row nor the host's byte order matters.
        const uint32_t v = s[2 * x] | (uint32_t(s[2 * x + 1]) << 8);
        // The mask after the shift drops the unused bit 15. For 0x7C00 hi is 255 and the others
        // are 0, which is pure red in RGB555 and pure blue in BGR555.
        const uint8_t hi = Expand5((v >> 10) & 31), mid = Expand5((v >> 5) & 31), lo = Expand5(v & 31);
        if (f->format == AV_PIX_FMT_RGB555LE) r = hi, g = mid, b = lo;
        else b = hi, g = mid, r = lo;
        break;
      }
      case AV_PIX_FMT_RGB565LE: case AV_PIX_FMT_BGR565LE: {
        const uint32_t v = s[2 * x] | (uint32_t(s[2 * x + 1]) << 8);
        const uint8_t hi = Expand5((v >> 11) & 31), mid = Expand6((v >> 5) & 63), lo = Expand5(v & 31);
        if (f->format == AV_PIX_FMT_RGB565LE) r = hi, g = mid, b = lo;
        else b = hi, g = mid, r = lo;
        break;
      }
      case AV_PIX_FMT_GBRP: case AV_PIX_FMT_GBRAP:
        // Planar RGB keeps its planes in the order G, B, R and then A, so data[0] is green. Each
        // plane is stepped by its own linesize.
        g = s[x];
        b = f->data[1][int64_t(f->linesize[1]) * y + x];
        r = f->data[2][int64_t(f->linesize[2]) * y + x];
        if (f->format == AV_PIX_FMT_GBRAP) a = f->data[3][int64_t(f->linesize[3]) * y + x];
        break;
      // 16-bit samples: the top byte of each (big-endian words: the first byte).
      case AV_PIX_FMT_RGB48BE: r = s[6 * x], g = s[6 * x + 2], b = s[6 * x + 4]; break;
      case AV_PIX_FMT_RGB48LE: r = s[6 * x + 1], g = s[6 * x + 3], b = s[6 * x + 5]; break;
      case AV_PIX_FMT_RGBA64BE: r = s[8 * x], g = s[8 * x + 2], b = s[8 * x + 4], a = s[8 * x + 6]; break;
      case AV_PIX_FMT_RGBA64LE: r = s[8 * x + 1], g = s[8 * x + 3], b = s[8 * x + 5], a = s[8 * x + 7]; break;
      default: break;
    }
    o[0] = b, o[1] = g, o[2] = r, o[3] = a;
  }
}

// 8-bit planar pictures of any subsampling to Cb Y0 Cr Y1 rows: each pair takes the chroma sample that covers
// its first pixel.
void Planar8ToUyvy(const AVFrame* f, const PictureLayout& d, int w, int h, uint8_t* dst, int64_t stride) {
  // The library joiner is used only where the chroma samples divide the picture evenly: an even
  // width, an even height for 4:2:0, and a width that is a multiple of 4 for 4:1:1. A 720x486
  // 4:2:0 picture qualifies; one 721 wide does not, and neither does any 4:4:4, 4:4:0 or 4:1:0
  // picture. If the joiner returns an error, the loop below does the whole picture instead.
  if (d.shift_y <= 1 && (d.shift_x == 1 || (d.shift_x == 2 && w % 4 == 0 && d.shift_y == 0)) && w % 2 == 0 &&
      (d.shift_y == 0 || h % 2 == 0)) {
    const PixconvChroma chroma = d.shift_x == 2 ? PixconvChroma::k411 : d.shift_y ? PixconvChroma::k420 : PixconvChroma::k422;
    PixconvConstPlanes planes{{f->data[0], f->data[1], f->data[2]}, {f->linesize[0], f->linesize[1], f->linesize[2]}};
    if (cycbcr_planar_to_uyvy(dst, static_cast<int>(stride), planes, chroma, w, h) == 0) return;
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* Y = f->data[0] + int64_t(f->linesize[0]) * y;
    // The shift picks the chroma row that covers this picture row: with shift_y 2, rows 0 to 3 all
    // read chroma row 0.
    const uint8_t* U = f->data[1] + int64_t(f->linesize[1]) * (y >> d.shift_y);
    const uint8_t* V = f->data[2] + int64_t(f->linesize[2]) * (y >> d.shift_y);
    uint8_t* o = dst + stride * y;
    for (int x = 0; x < w; x += 2, o += 4) {
      // With an odd width the last pair repeats its only pixel rather than reading past the row.
      // The pair is still written as four bytes, so a width of 5 fills 12 bytes and the
      // destination stride must allow for it.
      const int x1 = x + 1 < w ? x + 1 : x;
      if (d.shift_x == 0) {  // full-width chroma: the pair's mean
        // The added 1 rounds halves up: 100 and 101 give 101.
        o[0] = uint8_t((U[x] + U[x1] + 1) >> 1);
        o[2] = uint8_t((V[x] + V[x1] + 1) >> 1);
      } else {
        o[0] = U[x >> d.shift_x];
        o[2] = V[x >> d.shift_x];
      }
      o[1] = Y[x];
      o[3] = Y[x1];
    }
  }
}

}  // namespace

// Copies only what the stream states: an unspecified primaries, transfer or matrix code leaves
// both the field and its flag as the caller had them. Decode calls this before it tests for
// decode-only frames, so those get the description as well.
void CFFMpegCodec::TakeColourDescription(const AVFrame* f, DFRAME* d) {
  DFRAME_COLOUR& c = d->header.colour;
  const int primaries = FfmpegColourCode(f->color_primaries), trc = FfmpegColourCode(f->color_trc),
            matrix = FfmpegColourCode(f->colorspace);
  if (primaries != AVCOL_PRI_UNSPECIFIED) {
    c.primaries = static_cast<uint32_t>(primaries);
    c.flags |= MV_COLOUR_PRIMARIES;
  }
  if (trc != AVCOL_TRC_UNSPECIFIED) {
    c.transfer = static_cast<uint32_t>(trc);
    c.flags |= MV_COLOUR_TRANSFER;
    // The PQ and HLG curves are recorded a second time as the HDR transfer, and the HDR mark goes
    // into range rather than flags.
    if (trc == AVCOL_TRC_SMPTE2084 || trc == AVCOL_TRC_ARIB_STD_B67) {
      c.hdr_transfer = static_cast<uint32_t>(trc);
      c.flags |= MV_COLOUR_HDR_TRANSFER;
      c.range |= MV_COLOUR_FLAG_HDR;
    }
  }
  if (matrix != AVCOL_SPC_UNSPECIFIED) {
    c.matrix = static_cast<uint32_t>(matrix);
    c.flags |= MV_COLOUR_MATRIX;
  }
  // Unlike the codes above, bit 0 is rewritten for every picture, and an unspecified range counts
  // as video range. The mask keeps the other bits of range, so this must not become a plain
  // assignment.
  c.range = (c.range & ~1u) | (FfmpegColourCode(f->color_range) == AVCOL_RANGE_JPEG ? 1u : 0u);
}

// One call sends at most one packet and hands out at most one picture. Returning 0 with
// data_length 0 is therefore normal: the decoder holds pictures back for reordering and gives them
// up on later calls or while draining. Only a successful Translate leaves data_length nonzero.
// av_ctx_ and av_frame_ must exist before the call; packet_ is created here on first use.
uint32_t CFFMpegCodec::Decode(DFRAME* source, DFRAME* destination, uint32_t matrix) {
  const FfmpegEntryPoints& ff = Ffmpeg();
  destination->data_length = 0;
  try {
    const bool empty = !source || !source->buffer || source->data_length == 0;
    if (empty) {
      // Drain: the null packet once, then one held picture a call.
      if (!decoder_flushed_) {
        // AVERROR_EOF means the decoder was already draining, so it counts as done. After any
        // other error the flag stays false and the next empty call sends the null packet again.
        const int r = ff.avcodec_send_packet(av_ctx_, nullptr);
        if (r == 0 || r == AVERROR_EOF) decoder_flushed_ = true;
      }
    } else {
      const int32_t number = static_cast<int32_t>(source->header.frame_number);
      // A drained decoder takes no packet until it is reset; a frame out of sequence starts afresh too.
      if (decoder_flushed_ || number != last_frame_number_ + 1) {
        ff.avcodec_flush_buffers(av_ctx_);
        CCodecReset(this, 1);
      }
      decoder_flushed_ = false;
      // Recorded before the packet is sent, so a refused frame still counts as the predecessor of
      // the next one and a single damaged packet does not force a flush.
      last_frame_number_ = number;
      if (!packet_) packet_ = ff.av_packet_alloc();
      if (!packet_) return kCodecFail;
      // The host's bytes in a packet of FFmpeg's own buffer, zero padded for its readers (which may look
      // up to 64 bytes past the end); the decoder takes a reference to it rather than a copy.
      const uint32_t size = std::min(source->data_length, source->buffer_size ? source->buffer_size : source->data_length);
      // av_new_packet sets up the packet without releasing what it held, so a payload left by a
      // call that ended in an exception would leak without this.
      ff.av_packet_unref(packet_);
      if (ff.av_new_packet(packet_, static_cast<int>(size)) < 0) return kCodecFail;
      std::memcpy(packet_->data, source->buffer, size);
      // The fields are set after av_new_packet because that call resets them to defaults.
      packet_->pts = number;
      packet_->dts = AV_NOPTS_VALUE;
      packet_->flags = (source->flags & 0x10000000u) ? AV_PKT_FLAG_KEY : 0;
      int r = ff.avcodec_send_packet(av_ctx_, packet_);
      if (r == AVERROR(EAGAIN)) {
        // A picture is waiting: it comes out now and the packet follows it in.
        const int got = ff.avcodec_receive_frame(av_ctx_, av_frame_);
        // Taking one picture out makes room, so the same packet is offered again; it must not be
        // released before this second send. The send result is checked before the received picture
        // is used, so a damaged packet fails the call even when a picture was waiting.
        r = ff.avcodec_send_packet(av_ctx_, packet_);
        ff.av_packet_unref(packet_);
        if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF) return kCodecFail;
        if (got < 0) return 0;
        TakeColourDescription(av_frame_, destination);
        // A decode-only frame still goes through the decoder, because later pictures may refer to
        // it; only the conversion is skipped, and data_length stays 0.
        return (destination->flags & MV_FRAME_DECODE_ONLY) ? 0 : Translate(av_frame_, destination, matrix);
      }
      ff.av_packet_unref(packet_);
      // A packet the decoder refuses is damaged: an error, nothing out.
      if (r < 0 && r != AVERROR_EOF) return kCodecFail;
    }
    // Receiving first releases whatever av_frame_ held, so a picture is valid only until the next
    // receive and must be converted within this call.
    const int got = ff.avcodec_receive_frame(av_ctx_, av_frame_);
    // EAGAIN means the decoder wants more packets first, EOF that the drain has given up its last
    // picture. Both are success without output.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return 0;
    if (got < 0) return kCodecFail;
    TakeColourDescription(av_frame_, destination);
    if (destination->flags & MV_FRAME_DECODE_ONLY) return 0;
    return Translate(av_frame_, destination, matrix);
  } catch (const std::exception& e) {
    // Growing temp_ or temp2_ in Translate can throw when memory runs out; here that becomes an
    // ordinary failure code instead of passing into the host.
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecFFMpeg): %s\n", e.what());
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecFFMpeg): %s\n", "exception-CFFMpegCodec::Convert(decode)");
    destination->data_length = 0;
    return kCodecFail;
  }
}

// Works in a fixed order: classify the picture, size and grow the destination, lay down the
// background, then take the one branch that fits the source layout and the host format. Each
// branch sets data_length as its last step, so after a failure it is still 0 even if some pixels
// were written.
uint32_t CFFMpegCodec::Translate(const AVFrame* f, DFRAME* d, uint32_t matrix) {
  d->data_length = 0;
  const int W = width_, H = height_;
  // The common area is anchored at the top left. A 1920x1088 picture in a 1920x1080 codec loses
  // its last 8 rows; a smaller picture leaves a margin on the right and at the bottom.
  const int w = std::min(f->width, W), h = std::min(f->height, H);
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return kCodecFail;
  const PictureLayout L = Describe(f);
  if (L.layout == Layout::kNone || !HasPlanes(f, L)) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecFFMpeg): %s\n", "decoded pixel format not supported");
    return kCodecFail;
  }
  uint32_t host = colour_space_;
  const bool yuv_host = host == k2vuy || host == kV210 || host == kYuy2;
  const bool wide = host == kRG30 || host == kBG48 || host == kBG64;
  // From here on 0 stands for the 32-bit B, G, R, A host, which is also the answer to any colour
  // space not named above.
  if (!yuv_host && !wide) host = 0;
  // The range bit passed in by the caller is replaced by the picture's own, so the RGB writers
  // expand full-range and video-range sources correctly without a separate pass.
  const uint32_t rgb_matrix = (matrix & ~kMatrixFullRange) | (L.full_range ? uint32_t(kMatrixFullRange) : 0u);

  // The destination: the codec's size in the host's layout.
  int64_t stride = 0;
  switch (host) {
    case k2vuy: case kYuy2: stride = PixconvRowBytes422_8(W); break;
    case kV210: stride = PixconvV210Pitch(W); break;
    case kBG48: stride = int64_t(W) * 6; break;
    case kBG64: stride = int64_t(W) * 8; break;
    default: stride = int64_t(W) * 4; break;
  }
  const int64_t full = stride * H;
  // Sizes and strides are later narrowed to 32 bits. For example 32768x16384 at 4 bytes a pixel is
  // 2147483648 bytes, one more than allowed, and is refused.
  if (full > 0x7FFFFFFF) return kCodecFail;
  if (!uncompressed::EnsureCapacity(d, static_cast<uint64_t>(full), false, kTag, __LINE__)) return kCodecFail;
  // Read only after EnsureCapacity, which may have replaced the buffer; a pointer taken earlier
  // could be stale.
  uint8_t* out = d->buffer;
  // Black where the picture does not reach (all of it, for v210 rows, whose last group may be partial).
  if (w < W || h < H || host == kV210) {
    if (host == k2vuy || host == kYuy2) BlackUyvy(out, size_t(full));
    else if (host == kV210) BlackV210(out, size_t(full));
    else if (host == 0 || host == kRG30) BlackBgra(out, size_t(full));
    else std::memset(out, 0, size_t(full));
  }
  // An odd width is rounded up to a whole pair, so a width of 5 takes 12 bytes a row, exactly what
  // Planar8ToUyvy writes.
  const int64_t uyvy_stride = int64_t(w + (w & 1)) * 2;

  // Packed 4:2:2 and 8-bit planar pictures: 4:2:2 rows first for the Y'CbCr hosts.
  auto to_uyvy = [&](uint8_t* dst, int64_t s) {
    if (L.layout == Layout::kPacked422) {
      const uint8_t* src = f->data[0];
      if (L.yuyv) cycbcr_yuy2_to_uyvy(dst, src, w, h, static_cast<int>(s), f->linesize[0]);
      else cycbcr_uyvy_to_uyvy(dst, src, w, h, static_cast<int>(s), f->linesize[0]);
    } else if (L.full_range && L.layout == Layout::kPlanar8 && L.shift_x == 1 && L.shift_y <= 1 && w % 2 == 0) {
      // JPEG-range 4:2:2 / 4:2:0: joined and mapped to video range a row at a time.
      PixconvConstPlanes planes{{f->data[0], f->data[1], f->data[2]}, {f->linesize[0], f->linesize[1], f->linesize[2]}};
      cycbcr_planar8_full_to_uyvy(dst, s, planes, L.shift_y ? PixconvChroma::k420 : PixconvChroma::k422, w, h);
    } else {
      // Takes the remaining planar cases, such as 4:4:4, 4:1:1 and odd widths. Here the range is
      // mapped in a second pass over the rows just written, so dst must hold the joined picture
      // before that pass runs.
      Planar8ToUyvy(f, L, w, h, dst, s);
      if (L.full_range) cycbcr_uyvy_full_to_video(dst, s, w, h);
    }
  };
  // RGB pictures: host B, G, R, A rows of w pixels.
  auto to_bgra = [&]() {
    // The returned pointer is into temp_, so it holds only until temp_ is next resized.
    temp_.resize(size_t(w) * 4 * size_t(h));
    for (int y = 0; y < h; ++y) RgbRowToBgra(f, y, w, temp_.data() + size_t(y) * w * 4);
    return temp_.data();
  };

  if (L.layout == Layout::kPlanar10) {
    const auto* y16 = reinterpret_cast<const uint16_t*>(f->data[0]);
    const auto* u16 = reinterpret_cast<const uint16_t*>(f->data[1]);
    const auto* v16 = reinterpret_cast<const uint16_t*>(f->data[2]);
    // Only the Y'CbCr hosts are handled in this block. With an RGB host a 10-bit picture goes on
    // to the general plane writer near the end, which reads it at its full depth.
    if (yuv_host) {
      // The converters below take one stride for both chroma planes and expect half-width chroma.
      // A 4:4:4 10-bit picture is therefore refused for Y'CbCr hosts, though RGB hosts accept it.
      if (L.shift_x != 1 || f->linesize[1] != f->linesize[2]) {
        ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecFFMpeg): %s\n", "decoded pixel format not supported");
        return kCodecFail;
      }
      uint8_t* v210 = out;
      // v210 is the common step: a v210 host receives it directly, while the 8-bit hosts get it
      // built in temp_ at the picture's own width and converted from there.
      if (host != kV210) {
        temp_.assign(size_t(PixconvV210Pitch(w)) * h, 0);
        v210 = temp_.data();
      }
      const int vs = static_cast<int>(host == kV210 ? stride : PixconvV210Pitch(w));
      if (L.shift_y) cycbcr_yuv420p10_to_012v(v210, y16, u16, v16, w, h, vs, f->linesize[0], f->linesize[1]);
      else cycbcr_yuv422p10_to_012v(v210, y16, u16, v16, w, h, vs, f->linesize[0], f->linesize[1]);
      if (host == k2vuy) cycbcr_012v_to_uyvy(out, v210, w, h, static_cast<int>(stride), vs);
      if (host == kYuy2) cycbcr_012v_to_yuy2(out, v210, w, h, static_cast<int>(stride), vs);
      d->data_length = static_cast<uint32_t>(full);
      return 0;
    }
  }

  if (L.layout == Layout::kRgb) {
    const uint8_t* bgra = to_bgra();
    const int bs = w * 4;
    switch (host) {
      // The full-range bit is cleared for all three Y'CbCr hosts, so the caller's setting of it
      // has no effect on how RGB pictures are coded.
      case k2vuy: cycbcr_RGB32_to_uyvy(out, bgra, w, h, static_cast<int>(stride), bs, matrix & ~kMatrixFullRange, 0); break;
      case kYuy2: cycbcr_RGB32_to_yuy2(out, bgra, w, h, static_cast<int>(stride), bs, matrix & ~kMatrixFullRange, 0); break;
      case kV210: cycbcr_RGB32_to_012v(out, bgra, w, h, static_cast<int>(stride), bs, matrix & ~kMatrixFullRange, 0); break;
      case kBG48: ccnvt_rgba32_bgr48(out, static_cast<int>(stride), bgra, bs, w, h, 16); break;
      case kBG64: ccnvt_rgba32_bgra64(out, static_cast<int>(stride), bgra, bs, w, h, 16); break;
      case kRG30: ccnvt_rgba32_rgb30(out, static_cast<int>(stride), bgra, bs, w, h); break;
      default:
        // Rows are copied one at a time because the strides can differ: a picture 1280 wide in a
        // codec 1920 wide has 5120 bytes a row against 7680.
        for (int y = 0; y < h; ++y) std::memcpy(out + stride * y, bgra + int64_t(bs) * y, size_t(bs));
        break;
    }
    d->data_length = static_cast<uint32_t>(full);
    return 0;
  }

  // Only packed 4:2:2 and 8-bit planar pictures are left for these hosts, since the 10-bit and RGB
  // layouts have returned above; to_uyvy relies on that.
  if (host == k2vuy || host == kYuy2 || host == kV210) {
    if (host == k2vuy) {
      // 2vuy has the byte order to_uyvy produces, so it is written straight into the host's rows.
      // The other two formats need the joined picture in temp_ first.
      to_uyvy(out, stride);
    } else {
      temp_.resize(size_t(uyvy_stride) * h);
      to_uyvy(temp_.data(), uyvy_stride);
      if (host == kYuy2)
        cycbcr_uyvy_to_yuy2(out, temp_.data(), w, h, static_cast<int>(stride), static_cast<int>(uyvy_stride));
      else
        cycbcr_uyvy_to_012v(out, temp_.data(), w, h, static_cast<int>(stride), static_cast<int>(uyvy_stride));
    }
    d->data_length = static_cast<uint32_t>(full);
    return 0;
  }

  // RGB hosts from Y'CbCr pictures.
  if (L.layout == Layout::kPacked422) {
    // Both byte orders are first made Cb Y0 Cr Y1, so one set of converters serves them. The wide
    // hosts then split temp_ into planes in temp2_; the two buffers must stay separate because one
    // is read while the other is written.
    temp_.resize(size_t(uyvy_stride) * h);
    to_uyvy(temp_.data(), uyvy_stride);
    if (host == 0) {
      cycbcr_uyvy_to_rgb32(out, temp_.data(), w, h, static_cast<int>(stride), static_cast<int>(uyvy_stride), rgb_matrix, 0);
    } else {
      // The pairs as 4:2:2 planes, for the wide writers.
      temp2_.resize(size_t(w) * h * 2 + 16);
      uint8_t* py = temp2_.data();
      uint8_t* pu = py + size_t(w) * h;
      uint8_t* pv = pu + size_t((w + 1) / 2) * h;
      cycbcr_uyvy_to_yuv422p(py, pu, pv, temp_.data(), w, h, w, (w + 1) / 2, static_cast<int>(uyvy_stride));
      PlanarPicture p{{py, pu, pv}, {w, (w + 1) / 2, (w + 1) / 2}, w, h, 8, 1, 0};
      const uint32_t bits = host == kRG30 ? 30 : host == kBG48 ? 48 : 64;
      cycbcr_planar_to_rgb_rows(out, stride, p, 0, h, rgb_matrix, host == kRG30 ? 2 : 0, bits);
    }
    d->data_length = static_cast<uint32_t>(full);
    return 0;
  }
  // The direct route needs a 32-bit host, 8 bits and half-width chroma. 4:4:4, 4:4:0, 4:1:1,
  // 4:1:0, 10-bit pictures and the wide hosts use the general writer, which is told the depth and
  // both shifts.
  const bool fast = host == 0 && L.layout == Layout::kPlanar8 && L.shift_x == 1 && L.shift_y <= 1;
  if (fast) {
    // 4:2:2 and 4:2:0: straight from the planes into the host's rows.
    const PixconvChroma chroma = L.shift_y ? PixconvChroma::k420 : PixconvChroma::k422;
    PixconvConstPlanes planes{{f->data[0], f->data[1], f->data[2]}, {f->linesize[0], f->linesize[1], f->linesize[2]}};
    if (cycbcr_planar8_to_bgra(out, stride, planes, chroma, w, h, rgb_matrix) != 0) return kCodecFail;
  } else {
    PlanarPicture p{{f->data[0], f->data[1], f->data[2]},
                    {f->linesize[0], f->linesize[1], f->linesize[2]},
                    w, h, L.layout == Layout::kPlanar10 ? 10 : 8, L.shift_x, L.shift_y};
    const uint32_t bits = host == kRG30 ? 30 : host == kBG48 ? 48 : host == kBG64 ? 64 : 32;
    if (cycbcr_planar_to_rgb_rows(out, stride, p, 0, h, rgb_matrix, host == kRG30 ? 2 : 0, bits) != 0)
      return kCodecFail;
  }
  // Must follow the colour conversion, which writes whole pixels and would overwrite the alpha.
  // Only the 32-bit and BG64 hosts take it; for RG30 and BG48 the plane is ignored.
  if (L.alpha) {
    // The alpha plane: byte 3 of each 32-bit pixel, the top byte of each 16-bit alpha word.
    for (int y = 0; y < h; ++y) {
      const uint8_t* a = f->data[3] + int64_t(f->linesize[3]) * y;
      uint8_t* o = out + stride * y;
      if (host == 0) {
        for (int x = 0; x < w; ++x) o[4 * x + 3] = a[x];
      } else if (host == kBG64) {
        // Writing the byte twice multiplies it by 257, so 255 becomes 65535 and 0x80 becomes
        // 0x8080. With both bytes equal, the byte order of the word does not matter.
        for (int x = 0; x < w; ++x) o[8 * x + 6] = o[8 * x + 7] = a[x];
      }
    }
  }
  d->data_length = static_cast<uint32_t>(full);
  return 0;
}
