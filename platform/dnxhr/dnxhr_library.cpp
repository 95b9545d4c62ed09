// libdnxhrcodec.so: the DNxHD / DNxHR codec library behind the DNX_* entry points, coding through
// libavcodec's "dnxhd" encoder and decoder with slice threads. The uncompressed side is converted here
// between the host layouts (2vuy, v210, 32-bit RGB, 64-bit RGB) and libavcodec's planar pictures.
//
// Test builds of this file (DNX_TEST_VARIANT, see tests/dnxhr/CMakeLists.txt) stand in for a library that
// reports another version, fails to initialise, refuses formats, lacks an entry point, or returns the
// library's error codes, so that the codec class's handling of each runs for real.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "platform/dnxhr/dnxhr_api.h"
#include "platform/pixconv/kernels.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/planar422.h"

// C linkage keeps the names unmangled, and default visibility keeps them exported even when the
// library is built with hidden symbols; the run-time lookup by name needs both.
#define DNX_EXPORT extern "C" __attribute__((visibility("default")))

// Test variants (none in the shipped library).
#define DNX_VARIANT_NONE 0
#define DNX_VARIANT_VERSION_276 1   // reports 2.7.6
#define DNX_VARIANT_INIT_FAILS 2    // DNX_Initialize fails
#define DNX_VARIANT_NO_YCBCR_OUT 3  // decoders refuse Y'CbCr outputs
#define DNX_VARIANT_NO_8BIT_IN 4    // encoders refuse 8-bit Y'CbCr input
#define DNX_VARIANT_CODES 5         // DNX_DecodeFrame returns -1013 .. -1000, 4096, 0x1234 in turn
#define DNX_VARIANT_MISSING 6       // no DNX_DeleteDecoder
#define DNX_VARIANT_NO_VERSION 7    // no DNX_GetVersion
#ifndef DNX_TEST_VARIANT
// Variants that drop an entry point or add state are cut by #if; the others are ordinary
// conditions on a constant, which stay false in a plain build.
#define DNX_TEST_VARIANT DNX_VARIANT_NONE
#endif

namespace {

// Count of DNX_Initialize calls not yet matched by DNX_Finalize; the two create calls refuse to
// work while it is zero.
std::atomic<int> g_initialised{0};

// What the encoder can write for each compression ID. DNxHD IDs fix their raster and depth; libavcodec
// picks the ID from raster, depth, field coding and bit rate (the rate below selects it). DNxHR IDs code
// any raster of at least 256 x 120 through the encoder's profile option.
struct CidSpec {
  uint32_t cid;
  // Zero makes CheckEncodeParams skip the exact raster match and apply only its general limits.
  int width, height;  // 0: any
  int bits;
  bool interlaced;
  // Selects 64-bit RGB input and planar G, B, R coding in place of 4:2:2.
  bool four44;
  // Separates IDs that agree in the other columns: 1237 and 1238 are both progressive 8-bit 1920 x
  // 1080, and 145 against 220 Mbit/s tells them apart. Zero leaves the context's rate untouched.
  int64_t bit_rate;     // DNxHD selection rate
  const char* profile;  // DNxHR profile
};

// An ID with a fixed raster also has its frame size in kFixed of DNX_GetCompressedBufferSize;
// without an entry there its size would be measured by a trial encode.
constexpr CidSpec kCids[] = {
    {1235, 1920, 1080, 10, false, false, 185000000, "dnxhd"},
    {1237, 1920, 1080, 8, false, false, 145000000, "dnxhd"},
    {1238, 1920, 1080, 8, false, false, 220000000, "dnxhd"},
    {1241, 1920, 1080, 10, true, false, 220000000, "dnxhd"},
    {1242, 1920, 1080, 8, true, false, 145000000, "dnxhd"},
    {1243, 1920, 1080, 8, true, false, 220000000, "dnxhd"},
    {1250, 1280, 720, 10, false, false, 220000000, "dnxhd"},
    {1251, 1280, 720, 8, false, false, 220000000, "dnxhd"},
    {1252, 1280, 720, 8, false, false, 145000000, "dnxhd"},
    {1253, 1920, 1080, 8, false, false, 36000000, "dnxhd"},
    // Written as the DNxHR 4:4:4 frame it shares every coding table and its size with, relabelled.
    {1256, 1920, 1080, 10, false, true, 0, "dnxhr_444"},
    {1270, 0, 0, 10, false, true, 0, "dnxhr_444"},
    {1271, 0, 0, 10, false, false, 0, "dnxhr_hqx"},
    {1272, 0, 0, 8, false, false, 0, "dnxhr_hq"},
    {1273, 0, 0, 8, false, false, 0, "dnxhr_sq"},
    {1274, 0, 0, 8, false, false, 0, "dnxhr_lb"},
};

// The result points into the static table, so an encoder can keep it without owning it. Null means
// the ID cannot be written, though a decoder may still accept it (see KnownCid).
const CidSpec* FindCid(uint32_t cid) {
  for (const CidSpec& s : kCids)
    if (s.cid == cid) return &s;
  return nullptr;
}

// IDs a decoder accepts (every ID of the format family libavcodec reads).
bool KnownCid(uint32_t cid) {
  // Wider than kCids: 1260, for example, can be read but not written, while 1261 to 1269 are
  // refused on both sides.
  return (cid >= 1235 && cid <= 1260) || (cid >= 1270 && cid <= 1274);
}

// Records may sit at any even address (they are packed to 2 bytes).
bool ValidRecord(const void* r, uint32_t size) {
  if (!r) return false;
  uint32_t field;
  // Copied out rather than read through a uint32_t pointer, because the address may not be a
  // multiple of four.
  std::memcpy(&field, r, sizeof field);
  return field == size;
}

uint32_t ReadBe16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
// ReadBe16 returns 32 bits, so the shift by 16 loses nothing: bytes 00 00 04 D3 give 0x4D3, which
// is 1235.
uint32_t ReadBe32(const uint8_t* p) { return (ReadBe16(p) << 16) | ReadBe16(p + 2); }

void QuietLibav() {
  static std::once_flag once;
  // The log level belongs to the whole process, so this also silences libavcodec for other users
  // of the same libavutil; it is set once and not restored.
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

const pixconv::Kernels& K() { return pixconv::PixconvKernels(); }

// Bytes an uncompressed line needs at least.
int64_t MinRowBytes(uint32_t component, uint32_t colour, int width) {
  // The order of the tests matters: 64-bit RGB is known by its component type, 32-bit RGB by its
  // colour format whatever the component type, and the Y'CbCr layouts are what remains.
  if (component == DNX_CT_RGB64) return int64_t{8} * width;
  if (colour == DNX_CF_RGB32 || colour == DNX_CF_RGB32_ALT) return int64_t{4} * width;
  // v210 packs six pixels into 16 bytes, and a started group counts in full: width 1280 gives 214
  // groups, or 3424 bytes. No further line alignment is demanded.
  if (component == DNX_CT_V210) return 16 * ((int64_t{width} + 5) / 6);
  return PixconvRowBytes422_8(width);
}

bool IsRgb32(uint32_t colour) { return colour == DNX_CF_RGB32 || colour == DNX_CF_RGB32_ALT; }

uint16_t Clip(int64_t v, int max) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, max)); }

// R'G'B' (10-bit, full range) to 10-bit video-range Y'CbCr with the matrix's weights.
struct RgbToYcc10 {
  // Weights of R', B' and G' in the luma sum. They add up to 1, so a grey pixel gets zero colour
  // differences.
  double kr, kb, kg;
  explicit RgbToYcc10(uint32_t matrix) {
    // The BT.2020 bit is tested first and wins if both bits are set; with neither set the BT.601
    // weights apply.
    if (matrix & kMatrixBT2020) {
      kr = 0.2627, kb = 0.0593;
    } else if (matrix & kMatrixBT709) {
      kr = 0.2126, kb = 0.0722;
    } else {
      kr = 0.299, kb = 0.114;
    }
    kg = 1 - kr - kb;
  }
  // Inputs 0..1023.
  void Convert(double r, double g, double b, uint16_t* y, double* cb, double* cr) const {
    // Luma is finished here, but cb and cr leave as unrounded offsets around zero so that the
    // caller can average two pixels first. White (1023 in each channel) gives 64 + 876 = 940; pure
    // blue gives a cb of 448.
    const double yy = kr * r + kg * g + kb * b;
    *y = Clip(std::lround(64 + yy * 876.0 / 1023.0), 1023);
    *cb = (b - yy) / (2 * (1 - kb)) * 896.0 / 1023.0;
    *cr = (r - yy) / (2 * (1 - kr)) * 896.0 / 1023.0;
  }
};

}  // namespace

// --- Encoder ---

struct DNX_Encoder {
  // Points into kCids; not owned.
  const CidSpec* spec = nullptr;
  // Copies of the caller's records, which therefore need not outlive DNX_CreateEncoder.
  DNX_EncodeParams params{};
  DNX_UncompressedParams input{};
  // The context, frame and packet are owned by the encoder and reused for each picture, as is
  // row16, so calls on one encoder must not overlap.
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  // Expected size of a coded frame; DNX_EncodeFrame demands an output buffer of at least this many
  // bytes.
  uint32_t frame_bytes = 0;
  // One unpacked v210 line, used only when 10-bit input goes to an 8-bit ID.
  std::vector<uint16_t> row16;
};

namespace {

int32_t CheckEncodeParams(const DNX_EncodeParams* p, const CidSpec** spec) {
  // The record is checked before any field is read. *spec is set only on success, so callers must
  // test the result before using it.
  if (!ValidRecord(p, DNX_ENCODE_RECORD_SIZE)) return DNX_ERR_INVALID_ARGUMENT;
  if (p->alpha) return DNX_ERR_ALPHA;
  const CidSpec* s = FindCid(p->compression_id);
  if (!s) return DNX_ERR_UNSUPPORTED_ID;
  if (p->width <= 0 || p->height <= 0) return DNX_ERR_UNSUPPORTED_RASTER;
  // IDs with a raster of their own need an exact match: 1237 takes 1920 x 1080 and refuses 1920 x
  // 1088.
  if (s->width && (p->width != s->width || p->height != s->height)) return DNX_ERR_UNSUPPORTED_RASTER;
  if (p->width < 256 || p->height < 120 || p->width > 8192 || p->height > 8192) return DNX_ERR_UNSUPPORTED_RASTER;
  *spec = s;
  return DNX_OK;
}

AVPixelFormat EncodePixelFormat(const CidSpec& s) {
  // The 4:4:4 IDs are coded as planar G, B, R, which is why FillEncoderFrame writes the planes in
  // that order.
  if (s.four44) return AV_PIX_FMT_GBRP10;
  return s.bits == 10 ? AV_PIX_FMT_YUV422P10 : AV_PIX_FMT_YUV422P;
}

// Also takes an encoder that OpenEncoderContext left half built, since the libav free calls accept
// pointers that are still null. It ends in delete, so it is only for encoders made with new.
void FreeEncoder(DNX_Encoder* e) {
  if (!e) return;
  avcodec_free_context(&e->ctx);
  av_frame_free(&e->frame);
  av_packet_free(&e->packet);
  delete e;
}

// On failure whatever was allocated stays in e, and the caller has to release it.
int32_t OpenEncoderContext(DNX_Encoder* e, int threads) {
  const AVCodec* codec = avcodec_find_encoder_by_name("dnxhd");
  if (!codec) return DNX_ERR_BACKEND;
  e->ctx = avcodec_alloc_context3(codec);
  e->frame = av_frame_alloc();
  e->packet = av_packet_alloc();
  if (!e->ctx || !e->frame || !e->packet) return DNX_ERR_OUT_OF_MEMORY;
  const CidSpec& s = *e->spec;
  AVCodecContext* c = e->ctx;
  c->width = e->params.width;
  c->height = e->params.height;
  c->pix_fmt = EncodePixelFormat(s);
  // The parameters carry no frame rate, but libavcodec wants a time base before it opens an
  // encoder, so 25 frames a second is set for every ID.
  c->time_base = AVRational{1, 25};
  c->framerate = AVRational{25, 1};
  c->thread_count = threads;
  // Slice threads split the work inside one picture. Frame threads would hold pictures back, and
  // EncodeCurrent counts on a packet for each frame it sends.
  c->thread_type = FF_THREAD_SLICE;
  if (s.bit_rate) c->bit_rate = s.bit_rate;
  if (s.interlaced) c->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
  // The profile is a private option of the encoder and has to be set before avcodec_open2 reads
  // it.
  av_opt_set(c->priv_data, "profile", s.profile, 0);
  if (avcodec_open2(c, codec, nullptr) < 0) return DNX_ERR_BACKEND;
  // av_frame_get_buffer sizes the planes from the format, width and height, so these come first.
  e->frame->format = c->pix_fmt;
  e->frame->width = c->width;
  e->frame->height = c->height;
  if (av_frame_get_buffer(e->frame, 64) < 0) return DNX_ERR_OUT_OF_MEMORY;
  // Interlaced IDs are coded top field first; the parameter record's field_layout is not
  // consulted, the ID alone decides.
  e->frame->interlaced_frame = s.interlaced ? 1 : 0;
  e->frame->top_field_first = s.interlaced ? 1 : 0;
  return DNX_OK;
}

// Encodes the picture now in e->frame into e->packet.
int32_t EncodeCurrent(DNX_Encoder* e) {
  if (avcodec_send_frame(e->ctx, e->frame) < 0) return DNX_ERR_ENCODE;
  av_packet_unref(e->packet);
  // The packet must be ready at once: a reply that more input is needed counts as a failure too.
  if (avcodec_receive_packet(e->ctx, e->packet) < 0) return DNX_ERR_ENCODE;
  return DNX_OK;
}

// The input picture into the encoder's planes.
int32_t FillEncoderFrame(DNX_Encoder* e, const uint8_t* picture) {
  AVFrame* f = e->frame;
  // The encoder may still hold a reference to the previous picture's buffers. This call can
  // replace them with a copy, so the plane pointers are taken only afterwards.
  if (av_frame_make_writable(f) < 0) return DNX_ERR_OUT_OF_MEMORY;
  const int w = e->params.width, h = e->params.height;
  // Held in 64 bits so that the line offsets rb * y are not computed in int.
  const int64_t rb = e->input.row_bytes;
  const uint32_t ct = e->input.component_type;
  // Chroma samples per line, rounded up: an odd width of 257 has 129.
  const int cw = (w + 1) / 2;
  if (e->spec->four44) {
    // 16-bit R, G, B, A words to 10-bit planes (G, B, R order).
    for (int y = 0; y < h; ++y) {
      const uint16_t* s = reinterpret_cast<const uint16_t*>(picture + rb * y);
      uint16_t* g = reinterpret_cast<uint16_t*>(f->data[0] + int64_t{f->linesize[0]} * y);
      uint16_t* b = reinterpret_cast<uint16_t*>(f->data[1] + int64_t{f->linesize[1]} * y);
      uint16_t* r = reinterpret_cast<uint16_t*>(f->data[2] + int64_t{f->linesize[2]} * y);
      for (int x = 0; x < w; ++x) {
        // Adding 32 rounds to the nearest 10-bit step, and the limit is needed at the top: 65535 +
        // 32 shifted right by 6 is 1024, one past the range. The fourth word, alpha, is skipped.
        r[x] = static_cast<uint16_t>(std::min(1023, (s[4 * x] + 32) >> 6));
        g[x] = static_cast<uint16_t>(std::min(1023, (s[4 * x + 1] + 32) >> 6));
        b[x] = static_cast<uint16_t>(std::min(1023, (s[4 * x + 2] + 32) >> 6));
      }
    }
    return DNX_OK;
  }
  if (e->spec->bits == 10) {
    if (ct != DNX_CT_V210) return DNX_ERR_UNSUPPORTED_FORMAT;
    // The pixconv call reports success as 0, which is mapped to this library's own codes here.
    return cycbcr_012v_to_yuv422p10(reinterpret_cast<uint16_t*>(f->data[0]), reinterpret_cast<uint16_t*>(f->data[1]),
                                    reinterpret_cast<uint16_t*>(f->data[2]), picture, w, h, f->linesize[0],
                                    f->linesize[1], static_cast<int>(rb)) == 0
               ? DNX_OK
               : DNX_ERR_INVALID_ARGUMENT;
  }
  if (ct == DNX_CT_V210) {
    // 10-bit input for an 8-bit ID: unpacked, then rounded to 8 bits.
    e->row16.resize(pixconv::Row16Samples(w) + 16);
    for (int y = 0; y < h; ++y) {
      uint16_t* t = e->row16.data();
      // The unpacked line holds Cb, Y0, Cr, Y1 for each pixel pair, hence the offsets 0 to 3
      // below.
      K().v210_unpack(t, picture + rb * y, w);
      uint8_t* py = f->data[0] + int64_t{f->linesize[0]} * y;
      uint8_t* pu = f->data[1] + int64_t{f->linesize[1]} * y;
      uint8_t* pv = f->data[2] + int64_t{f->linesize[2]} * y;
      for (int x = 0; x < cw; ++x) {
        // Rounds 10 bits to 8: 940 becomes 942 >> 2 = 235, and 1023 would become 256 without the
        // limit.
        pu[x] = static_cast<uint8_t>(std::min(255, (t[4 * x] + 2) >> 2));
        py[2 * x] = static_cast<uint8_t>(std::min(255, (t[4 * x + 1] + 2) >> 2));
        pv[x] = static_cast<uint8_t>(std::min(255, (t[4 * x + 2] + 2) >> 2));
        // With an odd width the last pair has only one real luma sample; the test keeps the write
        // inside the picture's width.
        if (2 * x + 1 < w) py[2 * x + 1] = static_cast<uint8_t>(std::min(255, (t[4 * x + 3] + 2) >> 2));
      }
    }
    return DNX_OK;
  }
  return cycbcr_uyvy_to_yuv422p(f->data[0], f->data[1], f->data[2], picture, w, h, f->linesize[0], f->linesize[1],
                                static_cast<int>(rb)) == 0
             ? DNX_OK
             : DNX_ERR_INVALID_ARGUMENT;
}

// --- Decoder output conversions ---

// One decoded line as 10-bit Cb Y0 Cr Y1 samples (4:2:2): from any of the decoder's picture formats.
void LineTo422_10(const AVFrame* f, int y, int w, uint16_t* out, uint32_t matrix) {
  // The picture's own format descriptor drives the conversion, not the ID, so 8, 10 and 12-bit
  // pictures share this code. The out buffer needs four samples per pixel pair, with an odd width
  // rounded up.
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  const int depth = d->comp[0].depth;
  const int pairs = (w + 1) / 2;
  const bool rgb = d->flags & AV_PIX_FMT_FLAG_RGB;
  // Reads one sample of line y; planes deeper than 8 bits hold 16-bit words.
  auto at = [&](int plane, int x) -> int {
    const uint8_t* row = f->data[plane] + int64_t{f->linesize[plane]} * y;
    return depth == 8 ? row[x] : reinterpret_cast<const uint16_t*>(row)[x];
  };
  // Brings a sample to the 10-bit scale: 8-bit 235 becomes 940, and 12-bit 3760 becomes 940 as
  // well.
  auto to10 = [&](int v) -> int { return depth == 8 ? v << 2 : depth == 10 ? v : (v + 2) >> 2; };
  if (rgb) {
    const RgbToYcc10 m(matrix);
    for (int p = 0; p < pairs; ++p) {
      double cb = 0, cr = 0;
      for (int i = 0; i < 2; ++i) {
        // At an odd width the last pixel stands in for its missing neighbour: with w = 5 the third
        // pair reads pixel 4 twice.
        const int x = std::min(2 * p + i, w - 1);
        // Planes G, B, R.
        const double scale = 1023.0 / ((1 << depth) - 1);
        double b1, r1;
        // The planes are G, B, R while Convert takes R, G, B, hence the indexes 2, 0, 1. Luma goes
        // straight to slot 1 or 3 of the pair's four samples.
        m.Convert(at(2, x) * scale, at(0, x) * scale, at(1, x) * scale, &out[4 * p + 1 + 2 * i], &b1, &r1);
        cb += b1, cr += r1;
      }
      // The mean of the two offsets, moved to the 10-bit chroma centre: two pure blue pixels give
      // 512 + 896 / 2 = 960.
      out[4 * p] = Clip(std::lround(512 + cb / 2), 1023);
      out[4 * p + 2] = Clip(std::lround(512 + cr / 2), 1023);
    }
    return;
  }
  // A zero horizontal shift means one chroma sample per pixel, which must be halved for 4:2:2.
  const bool full_chroma = d->log2_chroma_w == 0;
  for (int p = 0; p < pairs; ++p) {
    const int x0 = 2 * p, x1 = std::min(2 * p + 1, w - 1);
    out[4 * p + 1] = static_cast<uint16_t>(to10(at(0, x0)));
    out[4 * p + 3] = static_cast<uint16_t>(to10(at(0, x1)));
    if (full_chroma) {
      // 4:4:4 chroma: the mean of the pair.
      out[4 * p] = static_cast<uint16_t>((to10(at(1, x0)) + to10(at(1, x1)) + 1) >> 1);
      // The added 1 rounds halves up: 500 and 503 give 502.
      out[4 * p + 2] = static_cast<uint16_t>((to10(at(2, x0)) + to10(at(2, x1)) + 1) >> 1);
    } else {
      // 4:2:2 chroma already has one sample per pair, so it is indexed by p, not by pixel.
      out[4 * p] = static_cast<uint16_t>(to10(at(1, p)));
      out[4 * p + 2] = static_cast<uint16_t>(to10(at(2, p)));
    }
  }
}

// One decoded 4:4:4 line to B, G, R, A.
void Line444ToBgra(const AVFrame* f, int y, int w, uint8_t* out, uint32_t matrix) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  const int depth = d->comp[0].depth;
  // Samples are read as 16-bit words, so this routine is for depths above 8.
  const uint16_t* p0 = reinterpret_cast<const uint16_t*>(f->data[0] + int64_t{f->linesize[0]} * y);
  const uint16_t* p1 = reinterpret_cast<const uint16_t*>(f->data[1] + int64_t{f->linesize[1]} * y);
  const uint16_t* p2 = reinterpret_cast<const uint16_t*>(f->data[2] + int64_t{f->linesize[2]} * y);
  // Bits to drop to reach 8: 2 for a 10-bit picture, 4 for a 12-bit one.
  const int shift = depth - 8;
  if (d->flags & AV_PIX_FMT_FLAG_RGB) {
    for (int x = 0; x < w; ++x) {
      // No matrix is involved for R, G, B pictures, only a reorder from planes G, B, R to bytes B,
      // G, R and a rounding; 10-bit 1023 rounds to 256 and is held at 255.
      out[4 * x] = static_cast<uint8_t>(std::min(255, (p1[x] + (1 << (shift - 1))) >> shift));
      out[4 * x + 1] = static_cast<uint8_t>(std::min(255, (p0[x] + (1 << (shift - 1))) >> shift));
      out[4 * x + 2] = static_cast<uint8_t>(std::min(255, (p2[x] + (1 << (shift - 1))) >> shift));
      out[4 * x + 3] = 255;
    }
    return;
  }
  // Integer factors for this matrix and depth. The products stay at the scaled precision until the
  // rounding term is added and the sum shifted down once.
  const pixconv::YuvToRgb k = pixconv::MakeYuvToRgb(matrix, depth);
  for (int x = 0; x < w; ++x) {
    const int yy = k.cy * (p0[x] - k.yoff);
    const int cb = p1[x] - k.coff, cr = p2[x] - k.coff;
    // Blue depends on Cb, red on Cr and green on both. The clamp is needed because many Y'CbCr
    // triples lie outside the RGB cube.
    out[4 * x] = static_cast<uint8_t>(std::clamp((yy + k.cbu * cb + k.rnd) >> k.shift, 0, 255));
    out[4 * x + 1] = static_cast<uint8_t>(std::clamp((yy + k.cgu * cb + k.cgv * cr + k.rnd) >> k.shift, 0, 255));
    out[4 * x + 2] = static_cast<uint8_t>(std::clamp((yy + k.crv * cr + k.rnd) >> k.shift, 0, 255));
    out[4 * x + 3] = 255;
  }
}

}  // namespace

// --- Decoder ---

struct DNX_Decoder {
  // The raster given at creation; DNX_DecodeFrame refuses frames of another size.
  DNX_CompressedInfo info{};
  DNX_UncompressedParams output{};
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  // The compressed frame plus the zeroed tail that libavcodec requires behind its input; it must
  // stay unchanged while the packet points at it.
  std::vector<uint8_t> padded;
  // Scratch lines for WriteOutput, 10-bit and 8-bit. Together with the frame and packet they tie a
  // decoder to one call at a time.
  std::vector<uint16_t> row16;
  std::vector<uint8_t> row8;
#if DNX_TEST_VARIANT == DNX_VARIANT_CODES
  int next_code = 0;
#endif
};

namespace {

void FreeDecoder(DNX_Decoder* d) {
  if (!d) return;
  // The members may still be null when DNX_CreateDecoder gives up half way; the libav calls accept
  // that.
  avcodec_free_context(&d->ctx);
  av_frame_free(&d->frame);
  av_packet_free(&d->packet);
  delete d;
}

// The decoded picture (any depth, 4:2:2 or 4:4:4, Y'CbCr or RGB) into the decoder's output layout.
int32_t WriteOutput(DNX_Decoder* d, uint8_t* out) {
  const AVFrame* f = d->frame;
  const int w = f->width, h = f->height;
  const int64_t rb = d->output.row_bytes;
  const uint32_t ct = d->output.component_type, cf = d->output.colour_format;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  if (!desc || desc->nb_components < 3) return DNX_ERR_DECODE;
  // The full-range bit is dropped, so the decoded samples are converted without it whatever the
  // caller's matrix code says.
  const uint32_t matrix = d->output.matrix & ~kMatrixFullRange;
  // Exact matches of decoded format and output layout take the two whole-frame repacks below,
  // which change no sample values; other combinations go line by line.
  const bool planar422_8 = f->format == AV_PIX_FMT_YUV422P;
  const bool planar422_10 = f->format == AV_PIX_FMT_YUV422P10;
  const int pairs = (w + 1) / 2;
  // The layouts that are plain repacks of the decoded planes, whole frames at a time.
  if (!IsRgb32(cf) && ct == DNX_CT_V210 && planar422_10)
    return cycbcr_yuv422p10_to_012v(out, reinterpret_cast<const uint16_t*>(f->data[0]),
                                    reinterpret_cast<const uint16_t*>(f->data[1]),
                                    reinterpret_cast<const uint16_t*>(f->data[2]), w, h, static_cast<int>(rb),
                                    f->linesize[0], f->linesize[1]) == 0
               ? DNX_OK
               : DNX_ERR_DECODE;
  if (!IsRgb32(cf) && ct != DNX_CT_V210 && planar422_8)
    return cycbcr_yuv422p_to_uyvy(out, f->data[0], f->data[1], f->data[2], w, h, static_cast<int>(rb), f->linesize[0],
                                  f->linesize[1]) == 0
               ? DNX_OK
               : DNX_ERR_DECODE;
  // Four samples per pixel pair with some slack. Later frames of the same raster find the vectors
  // already large enough.
  d->row16.resize(4 * pairs + 16);
  d->row8.resize(4 * pairs + 16);
  for (int y = 0; y < h; ++y) {
    uint8_t* o = out + rb * y;
    if (IsRgb32(cf)) {
      if (desc->log2_chroma_w == 0) {
        // 4:4:4 pictures go to RGB directly; passing through a 4:2:2 line would halve the chroma
        // for nothing.
        Line444ToBgra(f, y, w, o, matrix);
      } else if (planar422_8) {
        // A call for a single line of height 1: the plane pointers are advanced to line y here,
        // and the packed result feeds the 8-bit RGB kernel.
        cycbcr_yuv422p_to_uyvy(d->row8.data(), f->data[0] + int64_t{f->linesize[0]} * y,
                               f->data[1] + int64_t{f->linesize[1]} * y, f->data[2] + int64_t{f->linesize[2]} * y, w,
                               1, static_cast<int>(d->row8.size()), f->linesize[0], f->linesize[1]);
        K().uyvy_to_bgra(o, d->row8.data(), w, pixconv::MakeYuvToRgb(matrix, 8));
      } else {
        // Reached by 4:2:2 pictures deeper than 8 bits; the RGB factors are therefore made for
        // depth 10, the scale LineTo422_10 writes.
        LineTo422_10(f, y, w, d->row16.data(), matrix);
        K().cbycry16_to_bgra(o, d->row16.data(), w, pixconv::MakeYuvToRgb(matrix, 10));
      }
      continue;
    }
    // Other depths and samplings through 10-bit 4:2:2 lines.
    LineTo422_10(f, y, w, d->row16.data(), matrix);
    if (ct == DNX_CT_V210) K().v210_pack(o, d->row16.data(), w);
    else K().narrow16(o, d->row16.data(), 4 * pairs, 2);
  }
  return DNX_OK;
}

const char* ErrorText(int32_t code) {
  switch (code) {
    case DNX_OK: return "no error";
    case DNX_ERR_GENERAL: return "general failure";
    case DNX_ERR_INVALID_FRAME: return "not a DNxHD/DNxHR frame";
    case DNX_ERR_NOT_INITIALIZED: return "library not initialised";
    case DNX_ERR_INVALID_ARGUMENT: return "invalid argument";
    case DNX_ERR_UNSUPPORTED_ID: return "compression ID not supported";
    case DNX_ERR_UNSUPPORTED_RASTER: return "raster not supported by the compression ID";
    case DNX_ERR_UNSUPPORTED_FORMAT: return "uncompressed format not supported";
    case DNX_ERR_BUFFER_TOO_SMALL: return "buffer too small";
    case DNX_ERR_OUT_OF_MEMORY: return "out of memory";
    case DNX_ERR_ENCODE: return "encoding failed";
    case DNX_ERR_DECODE: return "decoding failed";
    case DNX_ERR_TRUNCATED: return "frame truncated";
    case DNX_ERR_RASTER_MISMATCH: return "frame raster differs from the decoder's";
    case DNX_ERR_BACKEND: return "coding engine unavailable";
    case DNX_ERR_ALPHA: return "alpha not supported";
    // Null marks a code without a text, which DNX_GetErrorString reports as an error; a new
    // DNX_ERR_* code needs its own case above.
    default: return nullptr;
  }
}

}  // namespace

// --- Entry points ---

#if DNX_TEST_VARIANT != DNX_VARIANT_NO_VERSION
DNX_EXPORT int32_t DNX_GetVersion(int32_t* major, int32_t* minor, int32_t* patch, int32_t* build, char* release) {
  // Each output pointer may be null, so a caller can ask for just the parts it wants.
  if (major) *major = DNX_VERSION_MAJOR;
  if (minor) *minor = DNX_VERSION_MINOR;
  if (patch) *patch = DNX_TEST_VARIANT == DNX_VARIANT_VERSION_276 ? 6 : DNX_VERSION_PATCH;
  if (build) *build = 0;
  if (release) *release = 'R';
  return DNX_OK;
}
#endif

DNX_EXPORT int32_t DNX_Initialize(void) {
  if (DNX_TEST_VARIANT == DNX_VARIANT_INIT_FAILS) return DNX_ERR_BACKEND;
  QuietLibav();
  // Both directions must exist in the linked libavcodec, even for a caller that only decodes.
  if (!avcodec_find_encoder_by_name("dnxhd") || !avcodec_find_decoder_by_name("dnxhd")) return DNX_ERR_BACKEND;
  // Counted last, so a failed call leaves nothing for DNX_Finalize to undo.
  g_initialised.fetch_add(1);
  return DNX_OK;
}

DNX_EXPORT int32_t DNX_Finalize(void) {
  int now = g_initialised.load();
  // Lowers the count without passing zero, even when threads race: a failed exchange reloads now,
  // and the test runs again. Surplus calls do nothing and still return success.
  while (now > 0 && !g_initialised.compare_exchange_weak(now, now - 1)) {
  }
  return DNX_OK;
}

DNX_EXPORT int32_t DNX_GetInfoFromCompressedFrame(const uint8_t* data, uint32_t length, DNX_CompressedInfo* info) {
  if (!data || !ValidRecord(info, DNX_INFO_RECORD_SIZE)) return DNX_ERR_INVALID_ARGUMENT;
  // Must precede the header reads: the fixed offsets used below all lie within the first 640
  // bytes.
  if (length < DNX_HEADER_BYTES) return DNX_ERR_TRUNCATED;
  // Bytes 2-3 hold the header's size: 640 bytes, more for DNxHR rasters with more macroblock rows.
  const uint32_t header = ReadBe16(data + 2);
  // A normal prefix starts 00 00 02 80, a header size of 640. Larger sizes pass in multiples of
  // four up to 0x2170, or 8560 bytes, and the following byte must be 1, 2 or 3.
  if (ReadBe16(data) != 0 || header < DNX_HEADER_BYTES || header > 0x2170 || (header & 3) || data[4] < 1 ||
      data[4] > 3)
    return DNX_ERR_INVALID_FRAME;
  if (length < header) return DNX_ERR_TRUNCATED;
  const uint32_t cid = ReadBe32(data + 40);
  if (!KnownCid(cid)) return DNX_ERR_INVALID_FRAME;
  const uint32_t lines = ReadBe16(data + 24), width = ReadBe16(data + 26);
  if (lines == 0 || width == 0) return DNX_ERR_INVALID_FRAME;
  // In a field-coded frame the header counts the lines of one field, so a stored 540 is reported
  // as a height of 1080.
  const bool fields = data[5] == 0x02 || data[5] == 0x03;
  info->compression_id = cid;
  info->width = static_cast<int32_t>(width);
  info->height = static_cast<int32_t>(fields ? 2 * lines : lines);
  info->field_layout = fields ? DNX_LAYOUT_INTERLACED : DNX_LAYOUT_PROGRESSIVE;
  // The depth sits in the top three bits: 0x58 >> 5 is 2, meaning 10 bits. An unknown code gives
  // depth 0 rather than an error.
  const uint32_t depth_code = data[0x21] >> 5;
  info->bit_depth = depth_code == 1 ? 8 : depth_code == 2 ? 10 : depth_code == 3 ? 12 : 0;
  const bool four44 = data[0x2C] & 0x40;
  info->sampling = four44 ? DNX_SAMPLING_444 : DNX_SAMPLING_422;
  // The low bit of the same byte tells Y'CbCr from R, G, B and is looked at only for 4:4:4 frames.
  info->rgb = four44 && !(data[0x2C] & 0x01);
  info->frame_bytes = length;
  return DNX_OK;
}

DNX_EXPORT int32_t DNX_GetErrorString(int32_t code, char* text, uint32_t text_size) {
  if (!text || text_size == 0) return DNX_ERR_INVALID_ARGUMENT;
  const char* t = ErrorText(code);
  if (!t) {
    // snprintf cuts the text to the buffer and terminates it, so even an unknown code leaves a
    // readable string behind.
    std::snprintf(text, text_size, "unknown code");
    return DNX_ERR_INVALID_ARGUMENT;
  }
  std::snprintf(text, text_size, "%s", t);
  return DNX_OK;
}

// Declared ahead because DNX_CreateEncoder calls it before its definition.
DNX_EXPORT int32_t DNX_GetCompressedBufferSize(const DNX_EncodeParams* params, uint32_t* bytes);

DNX_EXPORT int32_t DNX_CreateEncoder(const DNX_EncodeParams* params, const DNX_UncompressedParams* input,
                                     const DNX_ThreadParams* threads, DNX_Encoder** out) {
  // After this test *out is cleared, so the failures further down leave the caller with null
  // instead of a stale pointer.
  if (!out) return DNX_ERR_INVALID_ARGUMENT;
  *out = nullptr;
  if (g_initialised.load() <= 0) return DNX_ERR_NOT_INITIALIZED;
  if (!ValidRecord(input, DNX_UNCOMPRESSED_RECORD_SIZE) || !ValidRecord(threads, DNX_THREAD_RECORD_SIZE))
    return DNX_ERR_INVALID_ARGUMENT;
  const CidSpec* spec = nullptr;
  if (int32_t r = CheckEncodeParams(params, &spec)) return r;
  // The input layouts each ID takes: 64-bit RGB for 4:4:4, v210 for 10-bit, 2vuy or v210 for 8-bit.
  const uint32_t ct = input->component_type, cf = input->colour_format;
  // Decided from the ID's own row in kCids; the component type and colour format in the encode
  // parameters are not compared with the input record.
  bool accepted;
  if (spec->four44)
    accepted = ct == DNX_CT_RGB64 && cf == DNX_CF_RGB444;
  else if (spec->bits == 10)
    accepted = ct == DNX_CT_V210 && cf == DNX_CF_YCBCR422;
  else
    accepted = (ct == DNX_CT_UCHAR || ct == DNX_CT_V210) && cf == DNX_CF_YCBCR422;
  if (DNX_TEST_VARIANT == DNX_VARIANT_NO_8BIT_IN && ct == DNX_CT_UCHAR) accepted = false;
  if (!accepted) return DNX_ERR_UNSUPPORTED_FORMAT;
  // The minimum is positive, so this also rejects zero and negative strides; DNX_EncodeFrame
  // relies on that when it casts row_bytes to unsigned.
  if (input->row_bytes < MinRowBytes(ct, cf, params->width)) return DNX_ERR_INVALID_ARGUMENT;
  DNX_Encoder* e = new (std::nothrow) DNX_Encoder;
  if (!e) return DNX_ERR_OUT_OF_MEMORY;
  e->spec = spec;
  e->params = *params;
  e->input = *input;
  // Held to 1 through 16, so a request for 0 threads gets 1 and 40 gets 16. The braces make a
  // copy, since clamp takes references and the record is packed.
  const int n = static_cast<int>(std::clamp<uint32_t>(uint32_t{threads->threads}, 1, 16));
  if (int32_t r = OpenEncoderContext(e, n)) {
    FreeEncoder(e);
    return r;
  }
  // Every frame of one ID and raster has the same size.
  if (int32_t r = DNX_GetCompressedBufferSize(params, &e->frame_bytes)) {
    // The context is already open here, so it has to be released although only the size query
    // failed.
    FreeEncoder(e);
    return r;
  }
  *out = e;
  return DNX_OK;
}

DNX_EXPORT int32_t DNX_GetCompressedBufferSize(const DNX_EncodeParams* params, uint32_t* bytes) {
  if (!bytes) return DNX_ERR_INVALID_ARGUMENT;
  *bytes = 0;
  const CidSpec* spec = nullptr;
  if (int32_t r = CheckEncodeParams(params, &spec)) return r;
  // The frame sizes libavcodec's encoder writes: fixed for DNxHD IDs, per raster for DNxHR.
  struct Known {
    uint32_t cid, bytes;
  };
  // With these sizes no trial encode is needed: 1237 answers 606208 at once.
  static constexpr Known kFixed[] = {{1235, 917504}, {1237, 606208}, {1238, 917504}, {1241, 917504},
                                     {1242, 606208}, {1243, 917504}, {1250, 458752}, {1251, 458752},
                                     {1252, 303104}, {1253, 188416}, {1256, 1835008}};
  for (const Known& k : kFixed)
    if (k.cid == spec->cid) return *bytes = k.bytes, DNX_OK;
  // DNxHR: the size depends on the raster; it is measured once per ID and raster (a one-thread encode of
  // a flat picture) and kept.
  static std::mutex cache_lock;
  struct Cached {
    uint32_t cid;
    int w, h;
    uint32_t bytes;
  };
  static std::vector<Cached> cache;
  {
    // Held only for the search, so the slow trial encode below does not block other callers. Two
    // threads may then measure the same raster and store it twice, with equal sizes.
    std::lock_guard<std::mutex> g(cache_lock);
    for (const Cached& c : cache)
      if (c.cid == spec->cid && c.w == params->width && c.h == params->height) return *bytes = c.bytes, DNX_OK;
  }
  DNX_UncompressedParams in{};
  in.size = DNX_UNCOMPRESSED_RECORD_SIZE;
  in.component_type = spec->four44 ? DNX_CT_RGB64 : DNX_CT_V210;
  in.colour_format = spec->four44 ? DNX_CF_RGB444 : DNX_CF_YCBCR422;
  in.row_bytes = static_cast<int32_t>(MinRowBytes(in.component_type, in.colour_format, params->width));
  // Lives on the stack and is opened with the same routine as a real encoder, so ID, raster and
  // profile are those of the frames to come.
  DNX_Encoder probe;
  probe.spec = spec;
  probe.params = *params;
  probe.input = in;
  int32_t r = OpenEncoderContext(&probe, 1);
  if (r == DNX_OK) {
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < probe.frame->height; ++y) {
        uint8_t* row = probe.frame->data[p] + int64_t{probe.frame->linesize[p]} * y;
        // The line is cleared over its full stride; zero bytes are valid samples at 8 and 10 bits
        // alike, so one loop serves each pixel format.
        std::memset(row, 0, probe.frame->linesize[p]);
      }
    r = EncodeCurrent(&probe);
  }
  if (r == DNX_OK) *bytes = static_cast<uint32_t>(probe.packet->size);
  // Released by hand, because FreeEncoder would also delete the probe, which was not made with
  // new.
  avcodec_free_context(&probe.ctx);
  av_frame_free(&probe.frame);
  av_packet_free(&probe.packet);
  if (r != DNX_OK) return r;
  std::lock_guard<std::mutex> g(cache_lock);
  // Caps the cache at 64 rasters; later ones are still answered, but measured again on each
  // request.
  if (cache.size() < 64) cache.push_back({spec->cid, params->width, params->height, *bytes});
  return DNX_OK;
}

DNX_EXPORT int32_t DNX_EncodeFrame(DNX_Encoder* e, const uint8_t* picture, uint8_t* output, uint32_t picture_bytes,
                                   uint32_t output_bytes, uint32_t* length) {
  if (!e || !picture || !output || !length) return DNX_ERR_INVALID_ARGUMENT;
  *length = 0;
  // Multiplied in 64 bits to rule out overflow. For v210 at 1920 x 1080 with lines of 5120 bytes,
  // the picture must supply 5529600 bytes.
  if (uint64_t{picture_bytes} < uint64_t(e->input.row_bytes) * uint64_t(e->params.height)) return DNX_ERR_BUFFER_TOO_SMALL;
  if (output_bytes < e->frame_bytes) return DNX_ERR_BUFFER_TOO_SMALL;
  if (int32_t r = FillEncoderFrame(e, picture)) return r;
  if (int32_t r = EncodeCurrent(e)) return r;
  const uint32_t size = static_cast<uint32_t>(e->packet->size);
  // frame_bytes was only a prediction; the packet's real size is checked again before the copy.
  if (size > output_bytes || size < DNX_HEADER_BYTES) return DNX_ERR_ENCODE;
  std::memcpy(output, e->packet->data, size);
  if (e->spec->cid == 1256) {
    // The 4:4:4 DNxHD header: progressive DNxHD prefix and its own ID.
    output[4] = 0x01;
    // 0x04E8 is 1256, stored big-endian in the four bytes from which
    // DNX_GetInfoFromCompressedFrame reads the ID. Without this the frame would be reported under
    // the DNxHR ID it was coded with.
    output[40] = 0, output[41] = 0, output[42] = 0x04, output[43] = 0xE8;
  }
  *length = size;
  return DNX_OK;
}

DNX_EXPORT int32_t DNX_CreateDecoder(const DNX_CompressedInfo* info, const DNX_UncompressedParams* output,
                                     const DNX_ThreadParams* threads, DNX_Decoder** out) {
  if (!out) return DNX_ERR_INVALID_ARGUMENT;
  *out = nullptr;
  if (g_initialised.load() <= 0) return DNX_ERR_NOT_INITIALIZED;
  if (!ValidRecord(info, DNX_INFO_RECORD_SIZE) || !ValidRecord(output, DNX_UNCOMPRESSED_RECORD_SIZE) ||
      !ValidRecord(threads, DNX_THREAD_RECORD_SIZE))
    return DNX_ERR_INVALID_ARGUMENT;
  // Only upper limits apply here; the encoder's minimum of 256 x 120 is not demanded of frames to
  // be read.
  if (info->width <= 0 || info->height <= 0 || info->width > 8192 || info->height > 8192)
    return DNX_ERR_UNSUPPORTED_RASTER;
  const uint32_t ct = output->component_type, cf = output->colour_format;
  // Output is 2vuy, v210 or 32-bit RGB. There is no 64-bit RGB output, so 4:4:4 frames are reduced
  // to one of these.
  const bool ycc = cf == DNX_CF_YCBCR422 && (ct == DNX_CT_UCHAR || ct == DNX_CT_V210);
  const bool rgb = IsRgb32(cf) && ct == DNX_CT_UCHAR;
  if (!ycc && !rgb) return DNX_ERR_UNSUPPORTED_FORMAT;
  if (DNX_TEST_VARIANT == DNX_VARIANT_NO_YCBCR_OUT && ycc) return DNX_ERR_UNSUPPORTED_FORMAT;
  if (output->row_bytes < MinRowBytes(ct, cf, info->width)) return DNX_ERR_INVALID_ARGUMENT;
  const AVCodec* codec = avcodec_find_decoder_by_name("dnxhd");
  if (!codec) return DNX_ERR_BACKEND;
  DNX_Decoder* d = new (std::nothrow) DNX_Decoder;
  if (!d) return DNX_ERR_OUT_OF_MEMORY;
  d->info = *info;
  d->output = *output;
  d->ctx = avcodec_alloc_context3(codec);
  d->frame = av_frame_alloc();
  d->packet = av_packet_alloc();
  // Tested together after all three allocations; FreeDecoder copes with whichever of them are
  // null.
  if (!d->ctx || !d->frame || !d->packet) {
    FreeDecoder(d);
    return DNX_ERR_OUT_OF_MEMORY;
  }
  d->ctx->thread_count = static_cast<int>(std::clamp<uint32_t>(uint32_t{threads->threads}, 1, 16));
  // As for the encoder, slice threads add no delay, so DNX_DecodeFrame can expect the picture
  // straight after its packet.
  d->ctx->thread_type = FF_THREAD_SLICE;
  if (avcodec_open2(d->ctx, codec, nullptr) < 0) {
    FreeDecoder(d);
    return DNX_ERR_BACKEND;
  }
  *out = d;
  return DNX_OK;
}

DNX_EXPORT int32_t DNX_DecodeFrame(DNX_Decoder* d, const uint8_t* data, uint8_t* output, uint32_t length,
                                   uint32_t output_bytes) {
  if (!d || !data || !output) return DNX_ERR_INVALID_ARGUMENT;
#if DNX_TEST_VARIANT == DNX_VARIANT_CODES
  static constexpr int32_t kCodes[] = {-1013, -1012, -1011, -1010, -1009, -1008, -1007, -1006, -1005,
                                       -1004, -1003, -1002, -1001, -1000, 4096,  0x1234};
  // Each call returns the next entry without decoding; after 0x1234 the index wraps to the start.
  const int32_t code = kCodes[d->next_code];
  d->next_code = (d->next_code + 1) % static_cast<int>(sizeof(kCodes) / sizeof(kCodes[0]));
  return code;
#endif
  if (length < DNX_HEADER_BYTES) return DNX_ERR_TRUNCATED;
  DNX_CompressedInfo info{};
  info.size = DNX_INFO_RECORD_SIZE;
  if (int32_t r = DNX_GetInfoFromCompressedFrame(data, length, &info)) return r;
  // Only the raster is compared. The ID and depth may differ from the record given at creation,
  // since WriteOutput follows the decoded picture's own format.
  if (info.width != d->info.width || info.height != d->info.height) return DNX_ERR_RASTER_MISMATCH;
  if (uint64_t(output_bytes) < uint64_t(d->output.row_bytes) * uint64_t(info.height)) return DNX_ERR_BUFFER_TOO_SMALL;
  d->padded.assign(data, data + length);
  // libavcodec may read a little past the end of its input, and the caller's buffer promises
  // nothing there; hence the copy with a zeroed tail.
  d->padded.resize(size_t{length} + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  av_packet_unref(d->packet);
  // The packet only borrows this memory. No buffer reference is set, so unreferencing it later
  // frees nothing.
  d->packet->data = d->padded.data();
  // The true length, without the padding.
  d->packet->size = static_cast<int>(length);
  if (avcodec_send_packet(d->ctx, d->packet) < 0) return DNX_ERR_DECODE;
  av_frame_unref(d->frame);
  if (avcodec_receive_frame(d->ctx, d->frame) < 0) return DNX_ERR_DECODE;
  // WriteOutput takes its width and height from the picture, while the output buffer was measured
  // against the header, so the two must agree before anything is written.
  if (d->frame->width != info.width || d->frame->height != info.height) return DNX_ERR_RASTER_MISMATCH;
  // libavcodec can return a picture despite damaged data; such a picture is refused and the output
  // buffer left untouched.
  if (d->frame->decode_error_flags) return DNX_ERR_DECODE;
  return WriteOutput(d, output);
}

DNX_EXPORT int32_t DNX_DeleteEncoder(DNX_Encoder* e) {
  // Null is accepted and reported as success.
  FreeEncoder(e);
  return DNX_OK;
}

#if DNX_TEST_VARIANT != DNX_VARIANT_MISSING
DNX_EXPORT int32_t DNX_DeleteDecoder(DNX_Decoder* d) {
  FreeDecoder(d);
  return DNX_OK;
}
#endif
