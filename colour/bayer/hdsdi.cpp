/*
 * Converts whole frames from link, word-packed or 8-bit layouts into Bayer or 32-bit pixel
 * layouts, and evaluates two scalar log curves. The three HDSDI converters share HdsdiMosaic,
 * which rebuilds one 12-bit mosaic from two links; they then pack it, copy it or interpolate it,
 * while the other converters read the source buffer directly. Each converter checks lengths and
 * capacity before it writes, and sets data_length last, so a refused frame leaves the destination
 * as it was. Words are loaded and stored in host byte order, so the bit positions presume a
 * little-endian machine.
 */
#include "colour/bayer/hdsdi.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "colour/bayer/bayer_codec.h"
#include "colour/bayer/bayer_develop.h"
#include "platform/fourcc.h"
#include "platform/ipp/cfa_to_rgb.h"
#include "platform/ipp/colour_twist.h"
#include "platform/log.h"
#include "platform/pixconv/pixconv.h"

namespace {

constexpr uint32_t F(const char (&s)[5]) { return BayerFourcc(s); }

// Goes through memcpy because the address need not be aligned for a 32-bit load.
uint32_t Word(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void PutWord(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// One link line (1280 words) to 2880 12-bit samples.
void LinkLine(const uint8_t* line, uint16_t* out) {
  // Sixteen bytes hold four words of three 10-bit fields. Only the low nine bits of a field carry
  // data, so a group yields 12 x 9 = 108 bits, which is nine samples; 320 groups make the 2880.
  for (uint32_t g = 0; g < kHdsdiLinkRow / 16; ++g) {
    uint32_t v[12];
    for (int k = 0; k < 4; ++k) {
      const uint32_t w = Word(line + g * 16 + k * 4);
      v[3 * k] = w & 0x1FF;
      v[3 * k + 1] = w >> 10 & 0x1FF;
      v[3 * k + 2] = w >> 20 & 0x1FF;
    }
    // Four 9-bit values form one 36-bit run, most significant first, cut into three samples. With
    // a[0] = 0x123 and a[1] = 0x0C5, out[0] is 0x918 | 3 = 0x91B, and the six bits left of a[1]
    // open out[1].
    for (int t = 0; t < 3; ++t) {
      const uint32_t* a = v + 4 * t;
      out[0] = uint16_t(a[0] << 3 | a[1] >> 6);
      out[1] = uint16_t((a[1] & 63) << 6 | a[2] >> 3);
      out[2] = uint16_t((a[2] & 7) << 9 | a[3]);
      out += 3;
    }
  }
}

// The dual-link mosaic (2880 x 2 x lines samples), or false when the source is too short.
bool HdsdiMosaic(const DFRAME* src, std::vector<uint16_t>* mosaic, uint32_t* rows) {
  if (!src->buffer || src->data_length > src->buffer_size) return false;
  const uint32_t lines = HdsdiLines(src);
  uint32_t first, second;
  HdsdiLinkOffsets(src->data_length, &first, &second);
  // Testing the end of the second link covers the first as well, since with either pair of offsets
  // the first link ends before the second begins. The sum is taken in 64 bits so that it cannot
  // wrap.
  if (uint64_t(second) + uint64_t(lines) * kHdsdiLinkRow > src->data_length) return false;
  *rows = 2 * lines;
  mosaic->resize(size_t(kHdsdiMosaicWidth) * *rows);
  // The links alternate by row: the first fills the even mosaic rows, the second the odd ones.
  for (uint32_t y = 0; y < lines; ++y) {
    LinkLine(src->buffer + first + size_t(y) * kHdsdiLinkRow, mosaic->data() + size_t(2 * y) * kHdsdiMosaicWidth);
    LinkLine(src->buffer + second + size_t(y) * kHdsdiLinkRow,
             mosaic->data() + size_t(2 * y + 1) * kHdsdiMosaicWidth);
  }
  return true;
}

// Eight samples (mosaic order) into 12 bytes of Bayer12In16Unshifted's packing (stream pairs swapped).
void Pack12Group(const uint16_t* m, uint8_t* out) {
  // The odd sample of each pair goes first, from the top bit of each word down. For m[0] = 0x123,
  // m[1] = 0x456 and m[3] = 0x789 the first word is 0x45612378, and the 9 left over from m[3]
  // starts the second word.
  const uint32_t A = m[1], B = m[0], C = m[3], D = m[2], E = m[5], Fs = m[4], G = m[7], H = m[6];
  PutWord(out, A << 20 | B << 8 | C >> 4);
  PutWord(out + 4, (C & 15) << 28 | D << 16 | E << 4 | Fs >> 8);
  PutWord(out + 8, (Fs & 255) << 24 | G << 12 | H);
}

// True selects low byte first for the 16-bit output of BayerUnpackWH10; it has no effect on the
// 12-bit packing.
bool LowerCaseOrder(uint32_t cs) {
  return cs == F("TLva") || cs == F("rggb") || cs == F("grbg") || cs == F("gbrg") || cs == F("bggr");
}

}  // namespace

// Bits 4 to 7 of the flags select the line count per link; the mosaic has twice as many rows.
uint32_t HdsdiLines(const DFRAME* source) { return (source->flags >> 4 & 15) == 7 ? 810 : 1080; }

void HdsdiLinkOffsets(uint32_t data_length, uint32_t* first, uint32_t* second) {
  // At this length 1080 lines of 5120 bytes from 0x596000 end exactly at the end of the data, so
  // these offsets leave no slack.
  if (data_length == 0xADC000u) {
    *first = 0x28000;
    *second = 0x596000;
  } else {
    *first = 174080;
    *second = 0x59B000;
  }
}

int HdsdiToBayer12Packed(const DFRAME* src, DFRAME* dst) {
  std::vector<uint16_t> mosaic;
  uint32_t rows;
  if (!HdsdiMosaic(src, &mosaic, &rows)) return int(kCodecFail);
  const bool header = src->flags & (1u << 20);
  const uint64_t packed = uint64_t(kHdsdiMosaicWidth) * rows * 3 / 2;
  const uint64_t total = packed + (header ? 4096 : 0);
  if (!dst->buffer || dst->buffer_size < total) return int(kCodecFail);
  uint8_t* out = dst->buffer;
  if (header) {
    // HdsdiMosaic has already required data far beyond 4096 bytes, so this read stays inside the
    // source. Bit 21 tells the reader of dst that the samples start after the header.
    std::memcpy(out, src->buffer, 4096);
    dst->flags |= 1u << 21;
    out += 4096;
  }
  // A row of 2880 samples is a multiple of eight, so no samples remain after the last group.
  for (size_t i = 0; i + 8 <= mosaic.size(); i += 8, out += 12) Pack12Group(mosaic.data() + i, out);
  dst->data_length = uint32_t(total);
  return 0;
}

int HdsdiToBayer16(CBayerCodec* c, const DFRAME* src, DFRAME* dst) {
  std::vector<uint16_t> mosaic;
  uint32_t rows;
  if (!HdsdiMosaic(src, &mosaic, &rows)) return int(kCodecFail);
  // The caller sizes its frame from the codec's record, so a link whose line count disagrees with
  // it is refused rather than cropped.
  if (c->record_width() != kHdsdiMosaicWidth || c->record_height() != rows) return int(kCodecFail);
  const uint64_t bytes = mosaic.size() * 2;
  if (!dst->buffer || dst->buffer_size < bytes) return int(kCodecFail);
  std::memcpy(dst->buffer, mosaic.data(), bytes);
  dst->data_length = uint32_t(bytes);
  return 0;
}

int HdsdiToRGBA32(CBayerCodec* c, const DFRAME* src, DFRAME* dst) {
  std::vector<uint16_t> mosaic;
  uint32_t rows;
  if (!HdsdiMosaic(src, &mosaic, &rows)) return int(kCodecFail);
  const uint32_t w = kHdsdiMosaicWidth;
  if (c->record_width() != w || c->record_height() != rows) return int(kCodecFail);
  const uint64_t bytes = uint64_t(w) * rows * 4;
  if (!dst->buffer || dst->buffer_size < bytes) return int(kCodecFail);
  void* rgb_block = mvIppMalloc(size_t(w) * rows * 6);
  if (!rgb_block) {
    ErrOut("Unable to allocate HDSDI bayer to RGB memory");
    return -1;
  }
  auto* rgb = static_cast<uint16_t*>(rgb_block);
  mvCfaToRgb16u(mosaic.data(), int(w * 2), rgb, int(w * 6), int(w), int(rows), 2);
  // Moves the 12-bit results to the top of 16 bits, as the conversion below is told to expect
  // 16-bit depth: 0xFFF becomes 0xFFF0.
  mvLShiftC16uC3IR(rgb, int(w * 6), int(w), int(rows), 4);
  ccnvt_rgb48_rgba32(dst->buffer, int(w * 4), reinterpret_cast<const uint8_t*>(rgb), int(w * 6), int(w), int(rows),
                     16);
  mvIppFree(rgb_block);
  dst->data_length = uint32_t(bytes);
  return 0;
}

int BayerUnpackWH10(CBayerCodec* c, const DFRAME* src, DFRAME* dst) {
  const uint32_t W = c->record_width(), H = c->record_height();
  if (W == 0 || H == 0 || !src->buffer || src->data_length > src->buffer_size) return int(kCodecFail);
  // Width is padded to 48 before scaling: 2048 becomes 2064 and gives 5504 bytes, so rows start
  // 2752 bytes apart although their 342 groups fill only 2736.
  const uint64_t R = (uint64_t(W) + 47) / 48 * 48 * 8 / 3;  // bytes of one v210 line
  const uint64_t groups = (W + 5) / 6;
  // Rows start half a line apart; the last row reads its groups of two words.
  if (uint64_t(H - 1) * (R / 2) + groups * 8 > src->data_length) return int(kCodecFail);
  const bool sixteen = c->bits() > 12;
  const uint64_t row_bytes = sixteen ? uint64_t(W) * 2 : uint64_t(W) * 3 / 2;
  const uint64_t total = row_bytes * H;
  if (!dst->buffer || dst->buffer_size < total) return int(kCodecFail);
  const bool little = LowerCaseOrder(c->colour_space());
  const uint16_t* curve = BayerCurve4096();
  // Sized in whole groups, since the last group may decode up to five samples beyond W; the output
  // loops stop at W.
  std::vector<uint16_t> row(groups * 6);
  for (uint32_t r = 0; r < H; ++r) {
    const uint8_t* in = src->buffer + r * (R / 2);
    for (uint64_t g = 0; g < groups; ++g) {
      const uint32_t a = Word(in + g * 8), b = Word(in + g * 8 + 4);
      const uint32_t v[6] = {a & 1023, a >> 10 & 1023, a >> 20 & 1023, b & 1023, b >> 10 & 1023, b >> 20 & 1023};
      // Samples are stored swapped within each pair, and the second pair straddles the two words:
      // sample 2 is the low field of b, sample 3 the top field of a.
      const uint32_t order[6] = {v[1], v[0], v[3], v[2], v[5], v[4]};
      for (int k = 0; k < 6; ++k) row[g * 6 + k] = curve[order[k]];
    }
    uint8_t* out = dst->buffer + r * row_bytes;
    if (sixteen) {
      for (uint32_t x = 0; x < W; ++x) {
        // The curve's 12-bit result is put at the top of 16 bits: 0xABC is written as C0 AB when
        // little, otherwise as AB C0.
        const uint16_t s = uint16_t(row[x] << 4);
        out[2 * x] = uint8_t(little ? s : s >> 8);
        out[2 * x + 1] = uint8_t(little ? s >> 8 : s);
      }
    } else {
      for (uint32_t x = 0; x + 1 < W; x += 2, out += 3) {
        const uint32_t p = row[x], q = row[x + 1];
        out[0] = uint8_t(p >> 4);
        out[1] = uint8_t((p & 15) << 4 | q >> 8);
        out[2] = uint8_t(q & 255);
      }
    }
  }
  dst->data_length = uint32_t(total);
  return 0;
}

int BayerRepackWH12(CBayerCodec* c, const DFRAME* src, DFRAME* dst) {
  constexpr uint32_t kLines = 1080, kLineBytes = 5504, kWords = 1366, kLineValues = 4096;
  constexpr uint32_t kGroups = 0x80000, kSamples = 0x300000;
  if (!src->buffer || src->data_length > src->buffer_size) return int(kCodecFail);
  // The last line needs only its 5464 bytes of words, not the full 5504-byte stride.
  if (uint64_t(kLines - 1) * kLineBytes + kWords * 4 > src->data_length) return int(kCodecFail);
  const bool sixteen = c->bits() > 12;
  const uint32_t total = sixteen ? 0x600000u : 0x480000u;
  if (!dst->buffer || dst->buffer_size < total) return int(kCodecFail);
  std::vector<uint16_t> values(size_t(kLines) * kLineValues);
  for (uint32_t y = 0; y < kLines; ++y) {
    const uint8_t* line = src->buffer + size_t(y) * kLineBytes;
    uint16_t* out = values.data() + size_t(y) * kLineValues;
    uint32_t n = 0;
    // 1366 words hold 4098 fields, two more than a line's 4096 values, so the bound on n drops the
    // last two.
    for (uint32_t i = 0; i < kWords && n < kLineValues; ++i) {
      const uint32_t w = Word(line + 4 * i);
      for (int k = 0; k < 3 && n < kLineValues; ++k) out[n++] = uint16_t(w >> (10 * k) & 0x1FF);
    }
  }
  std::vector<uint16_t> samples(kSamples);
  // Eight 9-bit values are 72 bits, or six samples. The bit run goes a[1], a[0], a[3], a[2], a[5],
  // a[4], a[7], a[6] and yields o[1], o[0], o[3], o[2], o[5], o[4], so both sides are swapped in
  // pairs. The groups consume 4194304 values, the first 1024 lines' worth.
  for (uint32_t g = 0; g < kGroups; ++g) {
    const uint16_t* a = values.data() + size_t(g) * 8;
    uint16_t* o = samples.data() + size_t(g) * 6;
    o[0] = uint16_t((a[0] & 63) << 6 | a[3] >> 3);
    o[1] = uint16_t(a[1] << 3 | a[0] >> 6);
    o[2] = uint16_t(a[5] << 3 | a[4] >> 6);
    o[3] = uint16_t((a[3] & 7) << 9 | a[2]);
    o[4] = uint16_t((a[7] & 7) << 9 | a[6]);
    o[5] = uint16_t((a[4] & 63) << 6 | a[7] >> 3);
  }
  if (sixteen) {
    std::memcpy(dst->buffer, samples.data(), size_t(kSamples) * 2);
  } else {
    uint8_t* out = dst->buffer;
    // Writing s1 before s0 undoes the pair swap: s1 = 0xABC and s0 = 0x123 give AB C1 23.
    for (uint32_t i = 0; i < kSamples; i += 2, out += 3) {
      const uint32_t s0 = samples[i], s1 = samples[i + 1];
      out[0] = uint8_t(s1 >> 4);
      out[1] = uint8_t((s1 & 15) << 4 | s0 >> 8);
      out[2] = uint8_t(s0 & 255);
    }
  }
  dst->data_length = total;
  return 0;
}

int IOI10ToBayer(const DFRAME* src, DFRAME* dst) {
  if (!src->buffer || src->data_length > src->buffer_size) return int(kCodecFail);
  // Keeps only the first half of the data, byte for byte; an odd length rounds down.
  const uint32_t half = src->data_length / 2;
  if (!dst->buffer || dst->buffer_size < half) return int(kCodecFail);
  std::memcpy(dst->buffer, src->buffer, half);
  dst->data_length = half;
  return 0;
}

int BayerPreview8(CBayerCodec* c, const DFRAME* src, DFRAME* dst) {
  const uint32_t w = c->record_width(), h = c->record_height();
  const uint64_t pixels = uint64_t(w) * h;
  if (!w || !h || !src->buffer || src->data_length > src->buffer_size || src->data_length < pixels)
    return int(kCodecFail);
  if (!dst->buffer || dst->buffer_size < pixels * 4) return int(kCodecFail);
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::time_point a, Clock::time_point b) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count());
  };
  void* cfa = mvIppMalloc(pixels);
  if (!cfa) {
    ErrOut("Unable to allocate bayer preview CFA memory");
    return -1;
  }
  void* rgb = mvIppMalloc(pixels * 3);
  if (!rgb) {
    // The first block must be released here, as this return bypasses the frees at the end.
    mvIppFree(cfa);
    ErrOut("Unable to allocate bayer preview RGB memory");
    return -1;
  }
  const auto t0 = Clock::now();
  std::memcpy(cfa, src->buffer, pixels);  // the mosaic is already in row order: the shuffle is a copy
  const auto t1 = Clock::now();
  mvCfaToRgb8u(static_cast<const uint8_t*>(cfa), int(w), static_cast<uint8_t*>(rgb), int(w * 3), int(w), int(h),
               3);
  const auto t2 = Clock::now();
  const auto* p = static_cast<const uint8_t*>(rgb);
  for (uint64_t i = 0; i < pixels; ++i, p += 3) {
    // The outer components change places, and the fourth byte is set opaque.
    dst->buffer[4 * i] = p[2];
    dst->buffer[4 * i + 1] = p[1];
    dst->buffer[4 * i + 2] = p[0];
    dst->buffer[4 * i + 3] = 255;
  }
  const auto t3 = Clock::now();
  ErrOut("\nShuffle=%ldms, ", ms(t0, t1));
  ErrOut("CFAToRGB=%ldms, ", ms(t1, t2));
  ErrOut("48->32=%ldms, ", ms(t2, t3));
  mvIppFree(cfa);
  mvIppFree(rgb);
  dst->data_length = uint32_t(pixels * 4);
  return 0;
}

int BayerToRgb24Packed(CBayerCodec* c, const DFRAME* src, DFRAME* dst) {
  const uint32_t w = c->record_width(), h = c->record_height();
  const uint64_t pixels = uint64_t(w) * h;
  // Width must be even because two photosites share three output bytes.
  if (!w || !h || (w & 1) || !src->buffer || src->data_length > src->buffer_size || src->data_length < pixels * 4)
    return int(kCodecFail);
  const uint64_t bytes = pixels * 3 / 2;
  if (!dst->buffer || dst->buffer_size < bytes) return int(kCodecFail);
  // Pattern of the source FOURCC: colour of (row, col), 0 red, 1 green, 2 blue.
  const uint32_t s = c->source_fourcc();
  // Also the fallback for a FOURCC that matches none of the tests below.
  uint32_t pattern = 0x61616161;  // GRBG
  if (s == F("RGGB") || s == F("rggb")) pattern = 0x94949494;
  if (s == F("BGGR") || s == F("bggr")) pattern = 0x16161616;
  if (s == F("GBRG") || s == F("gbrg")) pattern = 0x49494949;
  uint8_t* out = dst->buffer;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = src->buffer + uint64_t(y) * w * 4;
    for (uint32_t x = 0; x < w; x += 2, out += 3) {
      uint32_t v[2];
      for (int k = 0; k < 2; ++k) {
        const int colour = int(pattern >> ((((y << 1) & 14) + ((x + k) & 1)) << 1) & 3);
        // Keeps the one component the photosite would have seen; red is at byte 2 of the source
        // pixel, green at 1 and blue at 0.
        const uint8_t b = row[(x + k) * 4 + (colour == 0 ? 2 : colour == 1 ? 1 : 0)];
        // Repeating the top bits in the low nibble maps the full range onto itself: 0xAB becomes
        // 0xABA and 255 becomes 4095.
        v[k] = uint32_t(b) << 4 | b >> 4;
      }
      out[0] = uint8_t(v[0] >> 4);
      out[1] = uint8_t((v[0] & 15) << 4 | v[1] >> 8);
      out[2] = uint8_t(v[1] & 255);
    }
  }
  dst->data_length = uint32_t(bytes);
  return 0;
}

int BayerZeroFrame(DFRAME* dst, uint64_t bytes) {
  // data_length holds 32 bits, so a larger size is refused instead of being truncated.
  if (!dst->buffer || dst->buffer_size < bytes || bytes > 0xFFFFFFFFull) return int(kCodecFail);
  std::memset(dst->buffer, 0, bytes);
  dst->data_length = uint32_t(bytes);
  return 0;
}

double VLogToLinear(double v) {
  if (v < 0.0625) return 0.0;
  // The segments meet at the switch: at 0.0695 this line gives 0.007 / 0.7 = 0.01, and the power
  // below gives about the same.
  if (v < 0.0695) return (v - 0.0625) / 0.7;
  return std::pow(10.0, (v - 0.313585) / 0.412059) - 0.24565;
}

double LinearToVLog(double x) {
  // The linear part also takes negative input, so the logarithm's argument never falls below
  // 0.01873. Both parts give about 0.181 at 0.01.
  if (x < 0.01) return x * 5.6 + 0.125;
  return std::log10(x + 0.00873) * 0.241514 + 0.598206;
}
