/*
 * Turns one raw Bayer frame into a finished RGB frame on the CPU, offering debayer modes 4, 5 and
 * 7 to OpenCL first. BayerDevelopFrame drives it: Unpack widens the packed source into 16-bit
 * words in the codec's work_plane, the host's table and the black level alter that plane, Demosaic
 * fills work_rgb, then lookup tables, matrix and curve finish the colours before Pack writes the
 * destination. The work buffers, settings and cached tables live in the codec and are changed
 * along the way without a lock, so one codec must not develop two frames at the same time.
 */
#include "colour/bayer/bayer_develop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "colour/bayer/bayer_codec.h"
#include "colour/bayer/bayer_opencl.h"
#include "colour/bayer/demosaic.h"
#include "colour/bayer/half.h"
#include "colour/bayer/hdsdi.h"
#include "colour/bayer/rgb48.h"
#include "mirovane/bayer.h"
#include "platform/fourcc.h"
#include "platform/ipp/cfa_to_rgb.h"
#include "platform/ipp/colour_twist.h"
#include "platform/ipp/demosaic_ahd.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/pixconv/pixconv.h"

namespace {

constexpr uint32_t F(const char (&s)[5]) { return BayerFourcc(s); }

// The test is exact: the lower-case spellings are different FOURCCs and fail it. Unpack uses the
// result to choose byte-swapped words above 12 bits and the BE unpacker at 12 bits.
bool IsUpperPattern(uint32_t f) { return f == F("RGGB") || f == F("GRBG") || f == F("GBRG") || f == F("BGGR"); }

// Counts a partly filled packing group as a whole one: 1920 samples in groups of 48 give 40, 1921
// give 41. b must not be 0.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// The unpacked plane and what the pipeline needs to know of it.
struct Plane {
  uint16_t* samples = nullptr;
  uint32_t full_scale = 65535;  // the largest sample value of the plane's depth
};

// Step 2: unpack the source into the codec's own plane. Returns 0, -1 (no memory) or 0xFFFFFFFF (the
// source is shorter than its geometry, or a depth this pipeline has no unpacker for).
int Unpack(CBayerCodec* c, const DFRAME* src, Plane* plane) {
  const uint32_t s = c->source_fourcc(), bits = c->bits();
  const uint32_t w = c->record_width(), h = c->record_height();
  const uint64_t pixels = uint64_t(w) * h;
  // Rows lie w words apart with no gap, so the extra columns and rows are spare space behind the
  // image. For 1920 x 1080 this is 1924 x 1112 x 2 = 4278976 words.
  const uint64_t plane_words = uint64_t(w + 4) * (h + 32) * (w <= 2048 ? 2 : 1);
  // The plane is made only once the source is known to hold what its packing needs.
  bool no_memory = false;
  uint16_t* out = nullptr;
  auto allocate = [&]() {
    try {
      // The vector only grows, so a smaller frame after a larger one reuses the memory. Its size
      // is therefore no measure of the current frame.
      if (c->work_plane.size() < plane_words) c->work_plane.resize(plane_words);
    } catch (const std::bad_alloc&) {
      c->work_plane = {};
      ErrOut("Unable to allocate bayer 12 to RGB memory");
      no_memory = true;
      return false;
    }
    out = c->work_plane.data();
    // Clears the spare space as well as the image, so nothing of the previous frame is left where
    // an unpacker does not write.
    std::memset(out, 0, plane_words * 2);
    plane->samples = out;
    return true;
  };
  const uint8_t* in = src->buffer;
  const uint64_t have = src->data_length;
  // The length test comes first: a source that is too short fails here without touching the plane,
  // and no_memory stays false so that refused() can tell the two failures apart.
  auto need = [&](uint64_t bytes) { return have >= bytes && allocate(); };
  // A refusal: -1 when the plane could not be had, else the source does not hold its packing.
  auto refused = [&]() { return no_memory ? -1 : int(kCodecFail); };
  auto as_is = [&]() {
    if (!need(pixels * 2)) return false;
    std::memcpy(out, in, pixels * 2);
    // The samples are copied unshifted, so the full scale follows the depth: 14 bits give 16383,
    // 16 bits or more give 65535. Shifting by 32 or more is avoided by the first case.
    plane->full_scale = bits >= 16 ? 65535u : (1u << bits) - 1;
    return true;
  };
  const auto* in32 = reinterpret_cast<const uint32_t*>(in);
  if (s == F("CBYR") || s == F("RYBP")) {
    if (bits == 10) {
      // Three 10-bit samples share a 32-bit word and each row starts on a new word: 1920 samples
      // take 640 words, or 2560 bytes.
      if (!need(CeilDiv(w, 3) * 4 * h)) return refused();
      BayerCanon10In16(out, in32, w, h);
      plane->full_scale = 1023;
      return 0;
    }
    if (bits < 8) return refused();
    return as_is() ? 0 : refused();
  }
  if (s == F("CBY2")) {
    if (bits == 12) {
      // Eight 12-bit samples fill 12 bytes, counted over the whole frame and not row by row.
      if (!need(pixels / 8 * 12)) return refused();
      BayerDWORD_BE_12In16(out, in, w, h);
      plane->full_scale = 4095;
      return 0;
    }
    if (bits < 8) return refused();
    return as_is() ? 0 : refused();
  }
  if (bits == 10) {
    // A packed line of 48-sample groups, 128 bytes each, accounts for two mosaic rows. At 1920 x
    // 1080 that is 540 x 40 x 128 = 2764800 bytes.
    if (!need(uint64_t(h / 2) * CeilDiv(w, 48) * 128)) return refused();
    BayerV210In16(out, in, w, h);
    plane->full_scale = 1023;
    CBayerCodec::Settings& st = c->settings();
    // A gain of exactly 1 counts as not chosen and takes the source's default, so a default of
    // 1500 gives 1.5. The change is written to the codec's settings and stays for later frames.
    // The caller must read the gains after Unpack.
    for (int k = 0; k < 3; ++k)
      if (st.gain[k] == 1.0f) st.gain[k] = float(st.default_gain_x1000[k]) / 1000.0f;
    if (!st.matrix_set) {
      static const float kMatrix10[12] = {1, 0.07f, 0.312f, 0, 0.226f, 1, 0.148f, 0, 0.281f, 0.054f, 1, 0};
      std::memcpy(st.matrix, kMatrix10, sizeof kMatrix10);
    }
    return 0;
  }
  if (s == F("ICPV")) {
    if (!need(CeilDiv(w, 6) * 16 * h)) return refused();
    BayerIndieCamPOV(out, in32, w, h);
    plane->full_scale = 65535;
    return 0;
  }
  if (s == F("IC2K")) {
    // Rows sit 5120 bytes apart with 12 samples in 16 bytes, so widths above 3840 do not fit and
    // are refused. The last row needs only its used bytes: at width 2048 that is 171 x 16 = 2736.
    if (CeilDiv(w, 12) * 16 > 5120 || !need(uint64_t(h ? h - 1 : 0) * 5120 + CeilDiv(w, 12) * 16))
      return refused();
    BayerIndieCam2kRaw(out, in32, w, h);
    plane->full_scale = 65535;
    return 0;
  }
  if (s == F("IC12") || s == F("IC2X")) {
    plane->full_scale = 65535;  // no unpacker for these: the plane stays black
    return allocate() ? 0 : -1;
  }
  if (bits > 12) {
    if (!need(pixels * 2)) return refused();
    if (IsUpperPattern(s))
      EndianConvertWord(out, in, pixels);
    else
      std::memcpy(out, in, pixels * 2);
    if (bits == 14) {
      // Source and target are the same plane here, because the words were already copied into it
      // above.
      Bayer14In16Unshifted(out, out, w, int32_t(h));
      // Takes off an offset of 512, stretches the rest to full scale and weights it by position:
      // 1.8 on even rows and columns, 1.5 on odd ones, 1 elsewhere. A word of 10512 becomes 10078
      // at weight 1 and 18141 at weight 1.8. Words under 512 end at 0, and the upper limit keeps
      // the cast to 16 bits in range.
      for (uint32_t y = 0; y < h; ++y) {
        uint16_t* row = out + uint64_t(y) * w;
        for (uint32_t x = 0; x < w; ++x) {
          const double factor = (y & 1) && (x & 1) ? 1.5 : !(y & 1) && !(x & 1) ? 1.8 : 1.0;
          const double v = std::max(0.0, (double(row[x]) - 512.0) / 65023.0) * factor * 65535.0;
          row[x] = uint16_t(std::min(v, 65535.0));
        }
      }
    }
    plane->full_scale = 65535;
    return 0;
  }
  if (bits == 12) {
    plane->full_scale = 4095;
    if ((s == F("grbg") || s == F("AB12")) && w == 2880 && (h == 2160 || h == 1620)) {
      if (!need(pixels / 8 * 12)) return refused();
      Bayer12In16Unshifted(out, in, w, h);
    } else if (s == F("BGGc") || s == F("RGGc") || s == F("GBRc") || s == F("GRBc")) {
      if (!need(pixels / 8 * 12)) return refused();
      BayerDWORD_LE_12In16(out, in, w, h);
    } else if (s == F("si2k")) {
      // Four samples in three 16-bit words, the same density as the other 12-bit packings but
      // counted in smaller groups.
      if (!need(pixels / 4 * 6)) return refused();
      SI2KBayer12In16(out, reinterpret_cast<const uint16_t*>(in), w, h);
    } else if (s == F("PBYR")) {
      if (!need(pixels / 8 * 12)) return refused();
      BayerDWORD_BE_12In16(out, in, w, h);
    } else if (s == F("RYBP")) {
      return as_is() ? 0 : refused();
    } else if (IsUpperPattern(s) || s == F("DBYR")) {
      if (!need(pixels / 8 * 12)) return refused();
      BayerBE12In16(out, in32, w, h);
    } else {
      if (!need(pixels / 8 * 12)) return refused();
      Bayer12In16Unshifted(out, in, w, h);
    }
    return 0;
  }
  if (bits == 8) {
    if (!need(pixels)) return refused();
    // Values stay 0..255 in 16-bit words. The full scale of 255 is what later stretches them to
    // the whole range.
    for (uint64_t i = 0; i < pixels; ++i) out[i] = in[i];
    plane->full_scale = 255;
    return 0;
  }
  return refused();
}

// Demosaic by debayer mode into rgb (w x h x 3 words).
void Demosaic(uint32_t mode, uint32_t w, uint32_t h, int32_t image_height, const uint16_t* mosaic, uint16_t* rgb,
              uint32_t pattern) {
  BayerGeometry g;
  g.mosaic_width = w;
  g.mosaic_height = h;
  g.image_width = int32_t(w);
  // The sign of the host's height is passed on to the VNG, PPG and directional interpolators
  // through the geometry. The AHD and single-pass calls below get the plain height, and turning
  // the finished picture is left to BayerDevelopFrame.
  g.image_height = image_height < 0 ? -int32_t(h) : int32_t(h);
  switch (mode) {
    case 1: BayerInterpolateVNG(&g, rgb, mosaic, &pattern); return;
    case 2:
    case 5: BayerInterpolatePPG(&g, rgb, mosaic, &pattern); return;
    case 6:
    case 7: BayerInterpolateDirectional(&g, rgb, mosaic, &pattern); return;
    case 3:
      // Only a zero result ends here. After a failure the whole rgb buffer is filled again by the
      // call at the end, which also serves mode 4 and unknown modes.
      if (mvDemosaicAhd16u(mosaic, int(w * 2), rgb, int(w * 6), int(w), int(h), pattern) == 0) return;
      break;  // frames LibRaw refuses (under 22 x 22) take the single-pass interpolation
    default: break;
  }
  mvCfaToRgb16u(mosaic, int(w * 2), rgb, int(w * 6), int(w), int(h), pattern);
}

// Limits before rounding, so lround sees only values between 0 and 65535 and the cast cannot wrap:
// -3 gives 0, 70000 gives 65535, 99.5 gives 100.
uint16_t ToWord(double v) { return v <= 0.0 ? 0 : v >= 65535.0 ? 65535 : uint16_t(std::lround(v)); }

// Packs the developed R, G, B words into the destination by colour space.
void Pack(uint32_t cs, const uint16_t* rgb, uint8_t* dst, uint64_t pixels) {
  const uint16_t* p = rgb;
  if (cs == F("RG48") || cs == F("2SCA")) {
    std::memcpy(dst, rgb, pixels * 6);
    return;
  }
  if (cs == F("BG48")) {
    auto* d = reinterpret_cast<uint16_t*>(dst);
    for (uint64_t i = 0; i < pixels; ++i, p += 3, d += 3) d[0] = p[2], d[1] = p[1], d[2] = p[0];
    return;
  }
  if (cs == F("b48r")) {
    auto* d = reinterpret_cast<uint16_t*>(dst);
    for (uint64_t i = 0; i < pixels * 3; ++i) d[i] = __builtin_bswap16(p[i]);
    return;
  }
  if (cs == F("b64a")) {
    auto* d = reinterpret_cast<uint16_t*>(dst);
    // The fill word 0xFFFF reads the same in either byte order, so it needs no swap.
    for (uint64_t i = 0; i < pixels; ++i, p += 3, d += 4)
      d[0] = 0xFFFF, d[1] = __builtin_bswap16(p[0]), d[2] = __builtin_bswap16(p[1]), d[3] = __builtin_bswap16(p[2]);
    return;
  }
  if (cs == F("RG64") || cs == F("BG64") || cs == F("AB64") || cs == F("AR64")) {
    // The whole frame goes through as a single row of `pixels` pixels. That works because neither
    // buffer has padding between rows, and it makes the two zero strides irrelevant.
    kq_bgr48_rgba64(reinterpret_cast<uint16_t*>(dst), 0, rgb, 0, int32_t(pixels), 1, cs);
    return;
  }
  if (cs == F("RGBf") || cs == F("BGRf") || cs == F("fl16")) {
    const bool bgr = cs == F("BGRf");
    auto* d = reinterpret_cast<uint16_t*>(dst);
    for (uint64_t i = 0; i < pixels; ++i, p += 3, d += 4) {
      const uint16_t r = mvFloatToHalf(p[0] / 65535.0f), g = mvFloatToHalf(p[1] / 65535.0f),
                     b = mvFloatToHalf(p[2] / 65535.0f);
      d[0] = bgr ? b : r;
      d[1] = g;
      d[2] = bgr ? r : b;
      // 0x3C00 is 1.0 as a half float, an opaque fourth channel.
      d[3] = 0x3C00;
    }
    return;
  }
  if (cs == F("RG24")) {
    // Keeps the high byte without rounding, so 0x80FF becomes 0x80. The 8-bit shortcut in
    // BayerDevelopFrame cuts in the same way.
    for (uint64_t i = 0; i < pixels; ++i, p += 3, dst += 3)
      dst[0] = uint8_t(p[0] >> 8), dst[1] = uint8_t(p[1] >> 8), dst[2] = uint8_t(p[2] >> 8);
    return;
  }
  // 8-bit B, G, R and a zero byte.
  kq_bgr48_rgba32(dst, int32_t(pixels * 4), reinterpret_cast<const uint8_t*>(rgb), int32_t(pixels * 6),
                  int32_t(pixels), 1);
}

}  // namespace

// The index serves both the CPU interpolators and the choice of OpenCL kernel. A new source FOURCC
// that is not added to a list silently develops as GRBG, which gives wrong colours for other
// mosaics.
uint32_t BayerPatternIndexOf(uint32_t s) {
  for (uint32_t f : {F("BGGR"), F("bggr"), F("si2k"), F("IC2X"), F("BGGc"), F("ICPV"), F("IC2K")})
    if (s == f) return 0;
  for (uint32_t f : {F("RGGB"), F("rggb"), F("RGGc"), F("RYBP"), F("CBYR"), F("DBYR"), F("PBYR"), F("CBY2")})
    if (s == f) return 1;
  for (uint32_t f : {F("GBRG"), F("gbrg"), F("GBRc"), F("IC12")})
    if (s == f) return 2;
  return 3;
}

bool BayerSubtractsBlack(uint32_t s) { return s != F("RYBP") && s != F("PBYR") && s != F("DBYR"); }

bool BayerIsVLogSource(uint32_t s) {
  return s == F("CBY2") || s == F("RYBP") || s == F("CBYR") || s == F("DBYR") || s == F("PBYR");
}

bool BayerDevelopsVLog(uint32_t s, uint32_t mode) { return BayerIsVLogSource(s) && (mode == 4 || mode == 7); }

// Both 0 and 0xFFFFFFFF mean unset. The upper value only switches the first level on; its size
// comes from white and black. With range 4096, white 4095 and black 256 it is 1 - 3839 / 4096,
// about 0.063. The signed 64-bit difference keeps a black above white from wrapping.
void BayerVLogLevels(uint32_t upper, uint32_t second, uint32_t s, uint32_t white, uint32_t black, float* range,
                     float* level1, float* level2) {
  *range = (s == F("RYBP") || s == F("PBYR")) ? 1024.0f : 4096.0f;
  const bool upper_set = upper != 0 && upper != 0xFFFFFFFFu, second_set = second != 0 && second != 0xFFFFFFFFu;
  *level1 = upper_set ? 1.0f - float(int64_t(white) - int64_t(black)) / *range : 1.0f;
  *level2 = second_set ? float(second) / *range : 1.0f;
}

// The size check, the flip and data_length in BayerDevelopFrame rest on this, so it must agree
// with what Pack writes for the same colour space.
uint32_t BayerOutputBytes(uint32_t cs) {
  if (cs == F("RG24")) return 3;
  if (cs == F("RG48") || cs == F("BG48") || cs == F("b48r") || cs == F("2SCA")) return 6;
  if (cs == F("RG64") || cs == F("BG64") || cs == F("AB64") || cs == F("AR64") || cs == F("b64a") ||
      cs == F("RGBf") || cs == F("BGRf") || cs == F("fl16"))
    return 8;
  return 4;
}

const uint16_t* BayerCurve4096() {
  // Built once on first use and shared afterwards, so callers must not free the pointer. 257 maps
  // to 258 and 4095 to 65504.
  static const std::vector<uint16_t> curve = [] {
    std::vector<uint16_t> t(4096);
    for (uint32_t v = 0; v < 4096; ++v) t[v] = uint16_t(v <= 256 ? v : std::min<uint32_t>(v * v / 256, 65535));
    return t;
  }();
  return curve.data();
}

int BayerDevelopFrame(CBayerCodec* c, const DFRAME* src, DFRAME* dst) {
  const uint32_t s = c->source_fourcc(), cs = c->colour_space();
  const uint32_t w = c->record_width(), h = c->record_height();
  if (w == 0 || h == 0 || w > 65535 || h > 65535) return int(kCodecFail);
  if (cs == F("R12B") || cs == F("R12L")) return int(kCodecFail);  // no 12-bit packed RGB packer
  const uint64_t pixels = uint64_t(w) * h;
  const uint64_t out_bytes = pixels * BayerOutputBytes(cs);
  // Checked before any work, so the steps below may write the full frame without testing the size
  // again.
  if (!dst->buffer || dst->buffer_size < out_bytes) return int(kCodecFail);
  CBayerCodec::Settings& st = c->settings();

  // Step 1 and 2.
  uint32_t black = st.black > 65535 ? 0 : st.black;
  if (s == F("RYBP")) black = 0;
  Plane plane;
  // Must come before the gains are read, because unpacking a 10-bit source can change them, and
  // before white is chosen, because the plane's full scale is the fallback.
  int unpacked = Unpack(c, src, &plane);
  if (unpacked != 0) return unpacked;
  uint16_t* mosaic = plane.samples;
  const uint32_t white = st.white_set ? std::min<uint32_t>(st.white, 65535) : plane.full_scale;

  // Step 3: bottom-up when the host's height is negative or the source says so.
  const bool bottom_up = c->header_height() < 0 || (src->flags & (1u << 23));
  st.kernel_flags = (st.kernel_flags & ~1u) | (bottom_up ? 1u : 0u);

  // Step 4: the host's sample table.
  const std::vector<uint16_t>& lut = c->lut();
  // A table whose first entry is 0 is treated as absent. With 65536 entries any 16-bit sample is a
  // valid index.
  if (lut.size() == 65536 && lut[0] != 0)
    for (uint64_t i = 0; i < pixels; ++i) mosaic[i] = lut[mosaic[i]];

  // Step 5: modes 4, 5 and 7 on OpenCL when it is allowed; any failure there develops on the CPU.
  const uint32_t mode = st.debayer_mode;
  // Offered before black is subtracted, because the kernels get black as an argument and would
  // otherwise take it off twice. The mosaic is passed as const, so after a failure the CPU path
  // starts from the same samples. On success the CPU flip below is skipped; the orientation
  // travels in kernel_flags.
  if (cs != F("2SCA") && st.matrix_set != 2 && c->use_opencl() && (mode == 4 || mode == 5 || mode == 7) &&
      BayerDevelopOpenCL(c, dst, mosaic, black, white, st.gain[0], st.gain[1], st.gain[2]) == 0)
    return 0;

  // The V-Log sources in modes 4 and 7 (but for the 2SCA log step) develop with black 0 and their range.
  const bool vlog = BayerDevelopsVLog(s, mode) && cs != F("2SCA");
  // Black subtraction (not for the log sources that carry their own).
  if (!vlog && BayerSubtractsBlack(s) && black)
    for (uint64_t i = 0; i < pixels; ++i) mosaic[i] = mosaic[i] <= black ? 0 : uint16_t(mosaic[i] - black);

  try {
    if (c->work_rgb.size() < pixels * 3) c->work_rgb.resize(pixels * 3);
  } catch (const std::bad_alloc&) {
    c->work_rgb = {};
    ErrOut("Unable to allocate 48 bit RGB memory");
    return -1;
  }
  uint16_t* rgb = c->work_rgb.data();
  Demosaic(st.debayer_mode, w, h, c->header_height(), mosaic, rgb, BayerPatternIndexOf(s));
  const int row_pitch = int(w * 6);

  // These sources leave here as half floats, without gains, matrix, exposure, gamma or tone table.
  // The top value is the largest code of a 10-bit or 12-bit sample.
  if (cs == F("2SCA") && BayerIsVLogSource(s)) {
    auto* out = reinterpret_cast<uint16_t*>(dst->buffer);
    const float top = (s == F("RYBP") || s == F("CBYR")) ? 1023.0f : 4095.0f;
    if (s == F("CBY2") || s == F("CBYR"))
      RGB48ToHalfMatrix(out, rgb, w, h, 0, top);
    else {
      std::memcpy(out, rgb, pixels * 6);
      BayerLogToHalf(out, out, w, h, 0, top);
    }
    if (bottom_up) ccnvt_flip_vert(dst->buffer, dst->buffer, int(w), int(h), row_pitch);
    dst->data_length = uint32_t(pixels * 6);
    return 0;
  }

  // Normalisation and gains per channel, limited to 0..1 (as 0..65535), and the gamma exponent and tone
  // curve: one table per channel when no matrix or exposure stands between them.
  float vlog_range = 0, level1 = 1, level2 = 1;
  BayerVLogLevels(st.vlog_upper, st.vlog_second, s, white, black, &vlog_range, &level1, &level2);
  // White at or below black would give a zero or wrapped divisor, so the range falls back to 1.
  const double range = vlog ? double(vlog_range) : white > black ? double(white - black) : 1.0;
  const float levels = vlog ? level1 * level2 : 1.0f;
  // A setting of 0 gives factor 1 for most outputs but 0.5 for BG64, which reaches 1 only at a
  // setting of 1.
  const float exposure = cs == F("BG64") ? st.exposure * 0.5f + 0.5f : st.exposure + 1.0f;
  float twist[3][4];
  bool identity = exposure == 1.0f;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) {
      const float m = st.matrix_set ? st.matrix[i * 4 + j] : (i == j ? 1.0f : 0.0f);
      // The fourth column holds offsets as fractions of full scale, so 0.1 becomes 6553.5 in word
      // units. Exposure scales the offsets along with the rest of the row.
      twist[i][j] = exposure * (j == 3 ? m * 65535.0f : m);
      identity = identity && m == (i == j ? 1.0f : 0.0f);
    }
  // Gamma 1 leaves the exponent at 1, gamma 2 gives about 0.699, and zero or negative values count
  // as no gamma because they have no logarithm.
  const double exponent = st.gamma > 0.0 ? 1.0 - std::log10(st.gamma) : 1.0;
  const float* tone = c->ToneTable();
  const bool has_curve = vlog || exponent != 1.0 || tone;
  // Takes and returns values on the 0..65535 scale. V-Log replaces the gamma exponent, and the
  // tone table comes last, indexed by the rounded result of the step before it.
  auto curve_of = [&](double x) {
    if (vlog)
      x = LinearToVLog(x / 65535.0) * 65535.0;
    else if (exponent != 1.0)
      x = std::pow(x / 65535.0, exponent) * 65535.0;
    if (tone) x = tone[ToWord(x)];
    return ToWord(x);
  };
  // Whatever the table contents depend on has to be in this key. An input left out would let a
  // later frame use tables built for old settings.
  CBayerCodec::TableKey key;
  key.range = range;
  key.exponent = exponent;
  std::memcpy(key.gain, st.gain, sizeof key.gain);
  key.tone = tone;
  key.with_curve = identity && has_curve;
  key.vlog = vlog;
  key.levels = levels;
  if (c->tables.size() != 3 * 65536 || !(c->table_key == key)) {
    c->tables.resize(3 * 65536);
    for (int k = 0; k < 3; ++k) {
      uint16_t* t = c->tables.data() + 65536 * k;
      // For gain 1, white 4095 and black 256, a sample of 1920 (black already taken off) gives
      // 1920 / 3839 x 65535, stored as 32776. Gains that push past full scale are cut at 65535
      // before the curve.
      const double scale = double(st.gain[k]) / range * 65535.0 * double(levels);
      for (uint32_t v = 0; v < 65536; ++v) {
        const uint16_t n = ToWord(std::min(v * scale, 65535.0));
        t[v] = key.with_curve ? curve_of(n) : n;
      }
    }
    c->table_key = key;
  }
  const uint16_t* const tables[3] = {c->tables.data(), c->tables.data() + 65536, c->tables.data() + 2 * 65536};
  const bool eight_bit = BayerOutputBytes(cs) == 4 && cs != F("R12B") && cs != F("R12L");
  if (identity && eight_bit) {
    // The common case in one pass: table lookups straight into 8-bit B, G, R, 0.
    const uint16_t *t0 = tables[0], *t1 = tables[1], *t2 = tables[2];
    const uint16_t* p = rgb;
    uint8_t* d = dst->buffer;
    for (uint64_t i = 0; i < pixels; ++i, p += 3, d += 4) {
      d[0] = uint8_t(t2[p[2]] >> 8);
      d[1] = uint8_t(t1[p[1]] >> 8);
      d[2] = uint8_t(t0[p[0]] >> 8);
      d[3] = 0;
    }
  } else {
    // With a matrix or exposure in play the tables hold only normalisation and gain. The matrix
    // has to see linear values, so the curve follows in a second lookup, the same for the three
    // channels.
    mvLut16uC3IR(rgb, row_pitch, int(w), int(h), tables);
    if (!identity) mvColorTwist32f16uC3R(rgb, row_pitch, rgb, row_pitch, int(w), int(h), twist);
    if (has_curve && !identity) {
      std::vector<uint16_t> curve(65536);
      for (uint32_t v = 0; v < 65536; ++v) curve[v] = curve_of(v);
      const uint16_t* const same[3] = {curve.data(), curve.data(), curve.data()};
      mvLut16uC3IR(rgb, row_pitch, int(w), int(h), same);
    }
    Pack(cs, rgb, dst->buffer, pixels);
  }
  // Turned in place after packing, so the row length is that of the output pixel and not of the
  // 48-bit work buffer.
  if (bottom_up) {
    const uint64_t row = uint64_t(w) * BayerOutputBytes(cs);
    ccnvt_flip_vert(dst->buffer, dst->buffer, int(w), int(h), int(row));
  }
  dst->data_length = uint32_t(out_bytes);
  return 0;
}
