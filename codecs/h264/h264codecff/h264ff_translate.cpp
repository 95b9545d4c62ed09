// Decoded pictures of Ch264ffCodec into the host's pixel format: 8-bit 4:2:0 / 4:2:2 and 10-bit 4:2:0 / 4:2:2
// pictures into '2vuy' (UYVY order), 'v210' and 32-bit RGB. Reads stay inside the picture (at most the
// codec's size of it); what the picture does not cover is black.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "codecs/h264/h264codecff/h264ff_bands.h"
#include "codecs/h264/h264codecff/h264ff_codec.h"
#include "codecs/intra/uncompressed/frame_util.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/planar_rgb.h"
#include "platform/pixconv/split.h"
#include "platform/pixconv/yuv420p10.h"

namespace {

// Host codes are compared as whole 32-bit numbers, and the table mixes two byte orders: '2vuy' and
// 'v210' have their first letter in the top byte, 'NV16' and 'NV61' in the lowest. A new code has
// to be entered in the order the host delivers it.
constexpr uint32_t k2vuy = 0x32767579;
constexpr uint32_t kYvyuMemory = 0x59565955;  // 'UYVY' in memory order
constexpr uint32_t kV210 = 0x76323130;
// Zero is a real host code here and selects 8-bit B, G, R, A, so Translate accepts it instead of
// treating it as unset.
constexpr uint32_t kRgb32 = 0;
constexpr uint32_t kRG30 = 0x52473330;
constexpr uint32_t kBG48 = 0x42473438;
constexpr uint32_t kBG64 = 0x42473634;
constexpr uint32_t kPlanePointers = 0x50504159;  // 'PPAY'
constexpr uint32_t kF420 = 0x46343230;
constexpr uint32_t kFV20 = 0x46563230;
constexpr uint32_t kNV16 = 0x3631564E;  // the bytes 'N', 'V', '1', '6'
constexpr uint32_t kNV61 = 0x3136564E;

// Little-endian, the word lies in memory as 00 00 00 FF: B, G, R zero and opaque alpha. The count
// is rounded down to whole words, so up to 3 trailing bytes stay as they were.
void BlackBgra(uint8_t* p, size_t bytes) { SetMemoryFast(p, 0xFF000000u, bytes & ~size_t(3)); }
// In memory the word reads 80 10 80 10, which is U 128, Y 16, V 128, Y 16: video-range black for
// two pixels.
void BlackUyvy(uint8_t* p, size_t bytes) { SetMemoryFast(p, 0x10801080u, bytes & ~size_t(3)); }
// v210 black: Cb / Cr 512 and Y 64 in the 32-bit words of a group.
void BlackV210(uint8_t* p, size_t bytes) {
  // Each word holds three 10-bit fields from bit 0 up. 0x20010200 gives 512, 64, 512 (chroma,
  // luma, chroma) and 0x04080040 gives 64, 512, 64. The pattern repeats every 8 bytes, so one run
  // over the whole buffer stays in phase when the row pitch is a multiple of 8.
  static const uint32_t kWords[4] = {0x20010200u, 0x04080040u, 0x20010200u, 0x04080040u};
  const size_t words = bytes / 4;
  for (size_t i = 0; i < words; ++i) std::memcpy(p + 4 * i, &kWords[i & 3], 4);
}

// Byte totals are worked out in 64 bits and must pass here before they are narrowed to data_length
// or an int argument. Zero and negative totals fail too.
bool Fits(int64_t a) { return a > 0 && a <= 0x7FFFFFFF; }

// A plane pointer moved down by rows.
template <typename T>
const T* Down(const T* plane, int stride, int rows) {
  // FFmpeg strides count bytes, even for planes of 16-bit samples, so the step is made on a byte
  // pointer. Two rows at stride 3840 move 7680 bytes, which is 3840 samples. The 64-bit product
  // keeps large offsets from overflowing.
  return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(plane) + int64_t(stride) * rows);
}

// The planes from picture row `first` on; 4:2:0 chroma rows are halved (bands start on even rows).
PixconvConstPlanes From(const PixconvConstPlanes& p, int first, bool c420) {
  // For a 4:2:0 band starting at row 270, luma starts at row 270 and chroma at row 135. An odd
  // start would share a chroma row with the band before it.
  const int c = c420 ? first / 2 : first;
  return PixconvConstPlanes{{Down(p.plane[0], p.stride[0], first), Down(p.plane[1], p.stride[1], c),
                             Down(p.plane[2], p.stride[2], c)},
                            {p.stride[0], p.stride[1], p.stride[2]}};
}

}  // namespace

H264ffBands& Ch264ffCodec::Bands() {
  // The bands are built on the first conversion and kept for the codec's later pictures, so
  // threads are not started per frame.
  if (!bands_) {
    // The repack's threads: as many as the machine has, up to 8 with the caller.
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0 when the count is unknown. The clamp turns that into 1,
    // which leaves 0 extra threads and the caller doing the work; 16 cores give 7.
    bands_ = std::make_unique<H264ffBands>(std::clamp(cores, 1, 8) - 1);
  }
  return *bands_;
}

// Picks a conversion path from the host code and the decoded format, returning 0 or kCodecFail.
// The order of the tests matters: planar hosts leave first, then unknown hosts are refused, then
// deep formats leave, and what remains is 8- or 10-bit 4:2:0 / 4:2:2. A return of 0 can come with
// data_length 0, which means there was no picture to deliver.
uint32_t Ch264ffCodec::Translate(const AVFrame* f, DFRAME* d, uint32_t matrix, uint32_t pitch) {
  const int W = width_, H = height_;
  // The converted area is the overlap of picture and codec size: a larger picture is cropped, and
  // a smaller one leaves an area to be blackened.
  const int w = std::min(f->width, W), h = std::min(f->height, H);
  const uint32_t host = colour_space_;
  const int format = f->format;
  // Cleared before any test, so every early return leaves the frame marked as empty; each path
  // sets it again once its output is complete.
  d->data_length = 0;
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return kCodecFail;
  // These hosts have to leave before the next host test, which does not list them and would refuse
  // them.
  if (host == kPlanePointers || host == kF420 || host == kFV20 || host == kNV16 || host == kNV61)
    return TranslatePlanes(f, d);
  const bool wide_rgb = host == kRG30 || host == kBG48 || host == kBG64;
  if (host != k2vuy && host != kYvyuMemory && host != kV210 && host != kRgb32 && !wide_rgb) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecUh264f): %s\n", "host format not supported by this decoder");
    return kCodecFail;
  }
  const bool ten = format == AV_PIX_FMT_YUV420P10LE || format == AV_PIX_FMT_YUV422P10LE;
  const bool eight = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUV422P ||
                     format == AV_PIX_FMT_YUVJ422P;
  const bool twelve444 = format == AV_PIX_FMT_YUV444P12LE;
  const bool gbr = format == AV_PIX_FMT_GBRP10LE || format == AV_PIX_FMT_GBRP12LE;
  if (twelve444 || gbr) return TranslateDeep(f, d, matrix, pitch);
  if (!ten && !eight) {
    // Monochrome, 4:4:4, 12-bit and RGB pictures are not laid out as these paths read them.
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecUh264f): %s\n", "decoded pixel format not supported");
    return kCodecFail;
  }
  // A 10-bit frame without its planes counts as no output yet and returns 0 with data_length 0; an
  // 8-bit one is an error.
  if (!f->data[0] || !f->data[1] || !f->data[2]) return ten ? 0 : kCodecFail;

  // 4:2:0 or 4:2:2, from the picture itself.
  if (ten) is_chroma420_ = format == AV_PIX_FMT_YUV420P10LE;
  else is_chroma420_ = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
  const bool c420 = is_chroma420_;

  const int64_t P = pitch;
  // For 1920 x 1080 with a pitch of 5120 these are 4147200, 5529600 and 8294400 bytes. full_uyvy
  // is half of full_rgb and needs no range test of its own. The v210 total is tested for every
  // host that gets here, so a pitch of 0 fails even for RGB output.
  const int64_t full_uyvy = int64_t(W) * H * 2, full_v210 = P * H, full_rgb = int64_t(W) * H * 4;
  if (!Fits(full_rgb) || !Fits(full_v210)) return kCodecFail;
  // The paths read d->buffer only after this call has succeeded, because it may have to grow the
  // frame.
  auto ensure = [&](int64_t bytes) {
    return uncompressed::EnsureCapacity(d, static_cast<uint64_t>(bytes), false, "codecUh264f", __LINE__);
  };
  // A picture that covers the codec's size leaves no byte unwritten: no black fill first.
  const bool partial = w < W || h < H;
  H264ffBands& bands = Bands();

  // The 30-, 48- and 64-bit hosts share the planar row converter with the 10-bit pictures; 8-bit
  // B, G, R, A has its own faster path below.
  if (eight && wide_rgb) return PlanarToRgb(f, d, matrix, c420 ? 1 : 0);
  if (eight) {
    PixconvConstPlanes planes{{f->data[0], f->data[1], f->data[2]}, {f->linesize[0], f->linesize[1], f->linesize[2]}};
    const PixconvChroma chroma = c420 ? PixconvChroma::k420 : PixconvChroma::k422;
    if (host == k2vuy || host == kYvyuMemory) {
      // Rows are packed at the picture's width here. A 1920 x 1080 picture in a 1920 x 1088 codec
      // fills 4147200 bytes, and the remaining 30720 up to full_uyvy are blackened after the bands
      // have finished.
      const int64_t bytes = int64_t(w) * h * 2;
      if (!ensure(h < H ? full_uyvy : bytes)) return kCodecFail;
      // Each band works out its source and destination from its own first row and writes just
      // those rows, so the threads need no lock between them.
      bands.Run(h, [&](int first, int end) {
        cycbcr_planar_to_uyvy(d->buffer + int64_t(first) * w * 2, w * 2, From(planes, first, c420), chroma, w,
                              end - first);
      });
      d->data_length = static_cast<uint32_t>(bytes);
      if (h < H) {
        BlackUyvy(d->buffer + bytes, static_cast<size_t>(full_uyvy - bytes));
        d->data_length = static_cast<uint32_t>(full_uyvy);
      }
      return 0;
    }
    if (host == kV210) {
      if (!ensure(full_v210)) return kCodecFail;
      // Sized before the bands start, since they hold pointers into it and a resize during the run
      // could move it.
      temp_buffer_.resize(static_cast<size_t>(int64_t(w) * 2 * h + 64));
      if (partial) BlackV210(d->buffer, static_cast<size_t>(full_v210));
      bands.Run(h, [&](int first, int end) {
        // Each band goes through U Y V Y in its own slice of the shared buffer and packs that
        // slice to v210 itself, so no band waits for another's rows.
        uint8_t* uyvy = temp_buffer_.data() + int64_t(first) * w * 2;
        cycbcr_planar_to_uyvy(uyvy, w * 2, From(planes, first, c420), chroma, w, end - first);
        cycbcr_uyvy_to_012v(d->buffer + P * first, uyvy, w, end - first, static_cast<int>(P), w * 2);
      });
      d->data_length = static_cast<uint32_t>(full_v210);
      return 0;
    }
    const int64_t bytes = int64_t(w) * h * 4;
    if (!ensure(h < H ? full_rgb : bytes)) return kCodecFail;
    bands.Run(h, [&](int first, int end) {
      // 8-bit 4:2:2 and 4:2:0 straight from the planes; other samplings through U Y V Y rows.
      uint8_t* rows = d->buffer + int64_t(first) * w * 4;
      // A non-zero result means the direct converter did not take this band; the general one then
      // writes the same rows at the same pitch.
      if (cycbcr_planar8_to_bgra(rows, int64_t(w) * 4, From(planes, first, c420), chroma, w, end - first, matrix) != 0)
        cycbcr_planar_to_rgb32(rows, w * 4, From(planes, first, c420), chroma, w, end - first, matrix);
    });
    d->data_length = static_cast<uint32_t>(bytes);
    if (h < H) {
      BlackBgra(d->buffer + bytes, static_cast<size_t>(full_rgb - bytes));
      d->data_length = static_cast<uint32_t>(full_rgb);
    }
    return 0;
  }

  // 10-bit pictures.
  if (f->linesize[1] != f->linesize[2]) return kCodecFail;
  // Samples are 16-bit words while the strides stay in bytes, which is why rows are reached
  // through Down and not by indexing. The converters take a single chroma stride, hence the
  // equality test just before.
  const auto* y = reinterpret_cast<const uint16_t*>(f->data[0]);
  const auto* u = reinterpret_cast<const uint16_t*>(f->data[1]);
  const auto* v = reinterpret_cast<const uint16_t*>(f->data[2]);
  // Writes a picture of the codec's size, full_v210 bytes, to whatever buffer it is given: the
  // host's frame for 'v210', or temp_buffer_ as the halfway stage for 4:2:2 to U Y V Y.
  auto to_v210 = [&](uint8_t* out) {
    if (partial) BlackV210(out, static_cast<size_t>(full_v210));
    const int ys = f->linesize[0], cs = f->linesize[1];
    bands.Run(h, [&](int first, int end) {
      const int c = c420 ? first / 2 : first;
      if (c420)
        cycbcr_yuv420p10_to_012v(out + P * first, Down(y, ys, first), Down(u, cs, c), Down(v, cs, c), w,
                                 end - first, static_cast<int>(P), ys, cs);
      else
        cycbcr_yuv422p10_to_012v(out + P * first, Down(y, ys, first), Down(u, cs, c), Down(v, cs, c), w,
                                 end - first, static_cast<int>(P), ys, cs);
    });
  };
  if (host == kV210) {
    if (!ensure(full_v210)) return kCodecFail;
    to_v210(d->buffer);
    d->data_length = static_cast<uint32_t>(full_v210);
    return 0;
  }
  // 10-bit 4:2:0 has a direct converter. Rows lie W * 2 bytes apart, so a narrower picture keeps
  // the black laid down beforehand on its right.
  if ((host == k2vuy || host == kYvyuMemory) && c420) {
    if (!ensure(full_uyvy)) return kCodecFail;
    if (partial) BlackUyvy(d->buffer, static_cast<size_t>(full_uyvy));
    const int ys = f->linesize[0], cs = f->linesize[1];
    bands.Run(h, [&](int first, int end) {
      cycbcr_yuv420p10_to_uyvy(d->buffer + int64_t(first) * W * 2, Down(y, ys, first), Down(u, cs, first / 2),
                               Down(v, cs, first / 2), w, end - first, W * 2, ys, cs);
    });
    d->data_length = static_cast<uint32_t>(full_uyvy);
    return 0;
  }
  if (host == k2vuy || host == kYvyuMemory) {
    // 4:2:2 through a v210 picture of the codec's size.
    temp_buffer_.resize(static_cast<size_t>(full_v210 + 2 * P));
    to_v210(temp_buffer_.data());
    if (!ensure(full_uyvy)) return kCodecFail;
    // This pass covers all H rows and the full width W, not the picture's h and w: to_v210 has
    // already put black around the picture, and it is converted along with the rest.
    bands.Run(H, [&](int first, int end) {
      cycbcr_012v_to_uyvy(d->buffer + int64_t(first) * W * 2, temp_buffer_.data() + P * first, W, end - first, W * 2,
                          static_cast<int>(P));
    });
    d->data_length = static_cast<uint32_t>(full_uyvy);
    return 0;
  }
  // The hosts left at this point are the RGB ones. The last argument is the vertical chroma shift,
  // 1 when two picture rows share a chroma row.
  return PlanarToRgb(f, d, matrix, c420 ? 1 : 0);
}

// 8-bit BGRA of a 10- or 12-bit picture, straight from its planes; lines below the picture are black.
uint32_t Ch264ffCodec::PlanarToRgb(const AVFrame* f, DFRAME* d, uint32_t matrix, int chroma_shift_y) {
  const int W = width_, H = height_;
  const int w = std::min(f->width, W), h = std::min(f->height, H);
  // The pixel of each RGB host code: bits and component order of the planar-to-RGB rows.
  uint32_t bits = 32, order = 0, bytes = 4;
  // The default case is 32-bit B, G, R, A. Size follows from the pixel: a row of 1920 pixels takes
  // 7680 bytes at 32 or 30 bits, 11520 at 48 and 15360 at 64.
  switch (colour_space_) {
    case kRG30: bits = 30, order = 2, bytes = 4; break;
    case kBG48: bits = 48, order = 2, bytes = 6; break;
    case kBG64: bits = 64, order = 2, bytes = 8; break;
    default: break;
  }
  const int64_t stride = int64_t(W) * bytes, full = stride * H;
  if (!uncompressed::EnsureCapacity(d, static_cast<uint64_t>(full), false, "codecUh264f", __LINE__))
    return kCodecFail;
  // Zero bytes are black in the wider RGB layouts, but the 32-bit one needs its alpha set to 0xFF,
  // so it has its own fill.
  if (w < W || h < H) {
    if (bits == 32)
      BlackBgra(d->buffer, static_cast<size_t>(full));
    else
      std::memset(d->buffer, 0, static_cast<size_t>(full));
  }
  const int format = f->format;
  const bool c444 = format == AV_PIX_FMT_YUV444P12LE;
  // The value 8 is the fallback for whatever is not named here; it is right because Translate
  // sends no other depth this way. A new deep format must be added to this line as well.
  const int depth = c444 ? 12 : (format == AV_PIX_FMT_YUV420P10LE || format == AV_PIX_FMT_YUV422P10LE) ? 10 : 8;
  PlanarPicture picture{{f->data[0], f->data[1], f->data[2]},
                        {f->linesize[0], f->linesize[1], f->linesize[2]},
                        w,
                        h,
                        depth,
                        c444 ? 0 : 1,
                        chroma_shift_y};
  // Bands run on several threads and any of them may report a failure, so the flag is atomic. It
  // is read after Run, before data_length is set, and a failed conversion therefore leaves the
  // frame marked as empty.
  std::atomic<bool> failed{false};
  Bands().Run(h, [&](int first, int end) {
    if (cycbcr_planar_to_rgb_rows(d->buffer, stride, picture, first, end, matrix, order, bits) != 0) failed = true;
  });
  if (failed) return kCodecFail;
  d->data_length = static_cast<uint32_t>(full);
  return 0;
}

// 12-bit 4:4:4 and 10- / 12-bit planar RGB pictures.
uint32_t Ch264ffCodec::TranslateDeep(const AVFrame* f, DFRAME* d, uint32_t matrix, uint32_t pitch) {
  const int W = width_, H = height_;
  const int w = std::min(f->width, W), h = std::min(f->height, H);
  const uint32_t host = colour_space_;
  if (!f->data[0] || !f->data[1] || !f->data[2]) return kCodecFail;
  // The row offset is in bytes and the column index in 16-bit samples, so the cast comes between
  // the two.
  auto sample = [&](int plane, int x, int y) {
    return reinterpret_cast<const uint16_t*>(f->data[plane] + int64_t(f->linesize[plane]) * y)[x];
  };
  auto ensure = [&](int64_t bytes) {
    return uncompressed::EnsureCapacity(d, static_cast<uint64_t>(bytes), false, "codecUh264f", __LINE__);
  };
  if (f->format == AV_PIX_FMT_YUV444P12LE) {
    if (host == kRgb32 || host == kRG30 || host == kBG48 || host == kBG64) return PlanarToRgb(f, d, matrix, 0);
    if (host == kV210) {
      const int64_t full = int64_t(pitch) * H;
      if (!ensure(full)) return kCodecFail;
      BlackV210(d->buffer, static_cast<size_t>(full));
      cycbcr_yuv444p12_to_012v(d->buffer, reinterpret_cast<const uint16_t*>(f->data[0]),
                               reinterpret_cast<const uint16_t*>(f->data[1]),
                               reinterpret_cast<const uint16_t*>(f->data[2]), w, h, static_cast<int>(pitch),
                               f->linesize[0], f->linesize[1]);
      d->data_length = static_cast<uint32_t>(full);
      return 0;
    }
    // 8-bit U Y V Y: the even pixel's chroma, each sample's top 8 bits.
    const int64_t full = int64_t(W) * H * 2;
    if (!ensure(full)) return kCodecFail;
    BlackUyvy(d->buffer, static_cast<size_t>(full));
    for (int y = 0; y < h; ++y) {
      uint8_t* o = d->buffer + int64_t(y) * W * 2;
      for (int x = 0; x < w; x += 2, o += 4) {
        // The clamp guards against bits above the 12 valid ones: 4095 >> 4 is 255, but 4096 >> 4
        // is 256 and would wrap to 0, turning white into black.
        o[0] = uint8_t(std::min(4095, int(sample(1, x, y))) >> 4);
        o[1] = uint8_t(std::min(4095, int(sample(0, x, y))) >> 4);
        o[2] = uint8_t(std::min(4095, int(sample(2, x, y))) >> 4);
        // With an odd width the last pixel has no right neighbour and its own luma is used twice:
        // at w = 5 and x = 4, sample 4 is read again, not sample 5.
        o[3] = uint8_t(std::min(4095, int(sample(0, x + 1 < w ? x + 1 : x, y))) >> 4);
      }
    }
    d->data_length = static_cast<uint32_t>(full);
    return 0;
  }
  // Planar G, B, R: 32-bit B, G, R, A only.
  if (host != kRgb32) return kCodecFail;
  // The shift brings full scale to 255 at either depth: 1023 >> 2 for 10-bit and 4095 >> 4 for
  // 12-bit. The clamp to top keeps stray high bits from wrapping.
  const int s = f->format == AV_PIX_FMT_GBRP10LE ? 2 : 4;
  const int top = (1 << (s == 2 ? 10 : 12)) - 1;
  const int64_t full = int64_t(W) * H * 4;
  if (!ensure(full)) return kCodecFail;
  BlackBgra(d->buffer, static_cast<size_t>(full));
  for (int y = 0; y < h; ++y) {
    uint8_t* o = d->buffer + int64_t(y) * W * 4;
    for (int x = 0; x < w; ++x, o += 4) {
      // FFmpeg stores these planes as G, B, R, so plane 1 comes first to give B, G, R, A in
      // memory.
      o[0] = uint8_t(std::min(top, int(sample(1, x, y))) >> s);
      o[1] = uint8_t(std::min(top, int(sample(0, x, y))) >> s);
      o[2] = uint8_t(std::min(top, int(sample(2, x, y))) >> s);
      o[3] = 0xFF;
    }
  }
  d->data_length = static_cast<uint32_t>(full);
  return 0;
}

// The planar host codes: the picture's own plane pointers ('PPAY', valid until the next conversion), or
// copies of its planes. Copies take the picture's height and must fit the destination (grown through the
// frame heap, else -1).
uint32_t Ch264ffCodec::TranslatePlanes(const AVFrame* f, DFRAME* d) {
  const uint32_t host = colour_space_;
  const int format = f->format;
  const bool ten = format == AV_PIX_FMT_YUV420P10LE || format == AV_PIX_FMT_YUV422P10LE;
  if (!f->data[0] || !f->data[1] || !f->data[2]) return ten ? 0 : kCodecFail;
  // A 10-bit 4:2:0 picture returns 0 with data_length 0 under this host code, so the caller sees
  // no picture rather than an error.
  if (host == kPlanePointers) {
    // 10-bit 4:2:2 and 8-bit 4:2:2 pictures only: the planes go to a planar 4:2:2 consumer.
    if (!(format == AV_PIX_FMT_YUV422P || format == AV_PIX_FMT_YUV422P10LE)) return format == AV_PIX_FMT_YUV420P10LE ? 0 : kCodecFail;
    // The block is three 64-bit plane addresses followed by three 64-bit strides: 6 x 8 = 48
    // bytes.
    if (!uncompressed::EnsureCapacity(d, 48, false, "codecUh264f", __LINE__)) return kCodecFail;
    uint64_t words[6];
    for (int i = 0; i < 3; ++i) {
      words[i] = reinterpret_cast<uintptr_t>(f->data[i]);
      // Widening through int64_t keeps the sign, so a negative stride reads back correctly as a
      // signed 64-bit value.
      words[3 + i] = static_cast<uint64_t>(static_cast<int64_t>(f->linesize[i]));
    }
    std::memcpy(d->buffer, words, sizeof(words));
    d->data_length = 48;
    return 0;
  }
  if (!ten) return kCodecFail;
  // Each plane is copied in one block upwards from its data pointer, which needs positive strides;
  // a bottom-up plane would start at its last row.
  if (f->linesize[0] <= 0 || f->linesize[1] <= 0 || f->linesize[2] <= 0) return kCodecFail;
  const int64_t h = f->height;
  // Planes are copied with their stride padding, so the size follows linesize and not the width:
  // 1080 rows of 3840 bytes are 4147200 bytes.
  const int64_t luma = h * f->linesize[0];
  if (host == kF420 || host == kFV20) {
    const int64_t c1 = h * f->linesize[1] / 2, c2 = h * f->linesize[2] / 2;
    if (!uncompressed::EnsureCapacity(d, static_cast<uint64_t>(luma + c1 + c2), false, "codecUh264f", __LINE__))
      return kCodecFail;
    // The two codes differ in which chroma plane comes first. Sizes below follow the plane, not
    // its position, because c1 and c2 may differ.
    const int second = host == kF420 ? 1 : 2, third = host == kF420 ? 2 : 1;
    std::memcpy(d->buffer, f->data[0], static_cast<size_t>(luma));
    std::memcpy(d->buffer + luma, f->data[second], static_cast<size_t>(second == 1 ? c1 : c2));
    std::memcpy(d->buffer + luma + (second == 1 ? c1 : c2), f->data[third], static_cast<size_t>(third == 1 ? c1 : c2));
    d->data_length = static_cast<uint32_t>(luma + c1 + c2);
    return 0;
  }
  // Plane 0, then the chroma samples interleaved (U, V for 'NV16'; V, U for 'NV61').
  const int64_t pairs = luma / 8;
  // The bytes one chroma plane holds. 4:2:0 rows are rounded up, so 1081 picture rows have 541
  // chroma rows. The test that follows keeps the loop from reading past the plane.
  const int64_t chroma_bytes = int64_t((f->height + (format == AV_PIX_FMT_YUV420P10LE ? 1 : 0)) >>
                                       (format == AV_PIX_FMT_YUV420P10LE ? 1 : 0)) * f->linesize[1];
  if (pairs * 2 > chroma_bytes || f->linesize[1] != f->linesize[2]) return kCodecFail;
  if (!uncompressed::EnsureCapacity(d, static_cast<uint64_t>(luma + pairs * 4), false, "codecUh264f", __LINE__))
    return kCodecFail;
  std::memcpy(d->buffer, f->data[0], static_cast<size_t>(luma));
  // For 'NV61' the pointers are swapped, so u then means the first sample of a pair and not the U
  // plane.
  const auto* u = reinterpret_cast<const uint16_t*>(f->data[host == kNV16 ? 1 : 2]);
  const auto* v = reinterpret_cast<const uint16_t*>(f->data[host == kNV16 ? 2 : 1]);
  uint8_t* o = d->buffer + luma;
  for (int64_t i = 0; i < pairs; ++i, o += 4) {
    std::memcpy(o, &u[i], 2);
    std::memcpy(o + 2, &v[i], 2);
  }
  d->data_length = static_cast<uint32_t>(luma + pairs * 4);
  return 0;
}
