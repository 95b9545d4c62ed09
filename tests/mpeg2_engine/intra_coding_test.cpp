// The intra coders' worked values: rate-control targets and quantisers, the zero stuffing of both
// variants, the first vbv_delay, the DC quantiser, the picture finish, and the loader's padding.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "codecs/mpeg2/engine/intra_picture.h"
#include "codecs/mpeg2/engine/mpg_encoder.h"
#include "codecs/mpeg2/engine/mpg_fourcc.h"
#include "codecs/mpeg2/engine/picture_loader.h"
#include "codecs/mpeg2/engine/rate_control.h"

using namespace mv::mpeg2;

namespace {

// Checks the intra coding path against worked numbers. Enc is the fixture: it creates an encoder
// and points the current state's bit writer at a 1 MiB buffer it owns, so a test writes with
// PutBits and reads the effect from BitCount, bytesOut or the coding state. The quantiser test
// depends on call order: RcInitSequence, then RcInitPicture, then the quantiser calls. The
// constructor takes width before height, while CreateMpgEncoder takes height first.
struct Enc {
  MpgEncoder* e;
  std::vector<uint32_t> area;
  Enc(uint32_t fourcc, uint32_t w, uint32_t h, uint32_t rate, uint32_t num, uint32_t den)
      : e(CreateMpgEncoder(fourcc, h, w, rate, num, den)), area(1 << 18) {
    if (e) SetBitArea(&CurrentState(e)->writer, area.data(), area.size() * 4);
  }
  ~Enc() { DestroyMpgEncoder(e); }
  MpgCodingState* s() { return CurrentState(e); }
};

TEST(IntraRateControl, PictureTargetsByRateAndBitRate) {
  // The size is the bit rate over the frame rate, with 30.0 standing for 30000/1001: 30e6 * 1001 /
  // 30000 = 1001000. Uneven results are cut: 50e6 gives 1668333.3, lowered to 1668328 (a multiple
  // of 8) for kImx and to 1668320 (a multiple of 32) for kRowSlice. The 7e6 row expects the size
  // of 50e6, and the 24.0 row the figures of 30.0.
  struct T {
    RcVariant v;
    double rate, bitRate, target, size;
  } cases[] = {{RcVariant::kImx, 25.0, 30e6, 750000, 1200000},      {RcVariant::kRowSlice, 25.0, 30e6, 850000, 1200000},
               {RcVariant::kImx, 25.0, 40e6, 1120000, 1600000},     {RcVariant::kRowSlice, 25.0, 40e6, 1400000, 1600000},
               {RcVariant::kImx, 25.0, 50e6, 1500000, 2000000},     {RcVariant::kRowSlice, 25.0, 7e6, 1750000, 2000000},
               {RcVariant::kImx, 30.0, 30e6, 600000, 1001000},      {RcVariant::kRowSlice, 30.0, 30e6, 750000, 1001000},
               {RcVariant::kImx, 30.0, 40e6, 1167000, 1334664},     {RcVariant::kRowSlice, 30.0, 40e6, 1167000, 1334664},
               {RcVariant::kImx, 30.0, 50e6, 1400000, 1668328},     {RcVariant::kRowSlice, 30.0, 50e6, 1450000, 1668320},
               {RcVariant::kImx, 24.0, 40000000.7, 1167000, 1334664}};
  for (const T& c : cases) {
    const RcPictureTargets t = RcTargetsFor(c.v, c.rate, c.bitRate);
    EXPECT_EQ(c.target, t.targetBits) << c.rate << " " << c.bitRate;
    EXPECT_EQ(c.size, t.pictureSizeBits) << c.rate << " " << c.bitRate;
  }
}

TEST(IntraRateControl, NonLinearQuantisersAreLegalLevels) {
  struct Q {
    // Ties go either way: 26 lies midway between 24 and 28 and drops, 30 lies midway between 28
    // and 32 and rises.
    int in, out;
  } cases[] = {{30, 32}, {26, 24}, {27, 28}, {9, 8}, {10, 10}, {112, 112}, {100, 96}, {101, 104}, {1, 1}};
  for (const Q& c : cases) EXPECT_EQ(c.out, kNonLinearQuantTable[kNonLinearQuantMap[c.in]]) << c.in;
  for (int code = 1; code < 32; ++code) EXPECT_EQ(code, kNonLinearQuantMap[kNonLinearQuantTable[code]]);
  // The first macroblock takes the finest quantiser; a large surplus saturates at 112 (non-linear) or 62.
  Enc enc(kFccMx5n, 720, 512, 50000000, 30000, 1001);
  MpgCodingState* s = enc.s();
  RcInitSequence(enc.e);
  for (uint32_t type : {1u, 0u}) {
    s->q_scale_type = type;
    RcInitPicture(enc.e, RcVariant::kImx);
    EXPECT_EQ(type ? 1 : 2, RcStartQuant(enc.e));
    // 1,600,000 bits, more than the 1,400,000 targeted for the whole picture, so macroblock 5 is
    // far over its share.
    for (int i = 0; i < 50000; ++i) PutBits(enc.e, 0x55555555, 32);
    const int32_t q = RcMacroblockQuant(enc.e, RcVariant::kImx, 5);
    EXPECT_EQ(type ? 112 : 62, q);
    // Clears the count, so that the next scale type and the kRowSlice check after the loop start
    // without a surplus.
    ResetBitWriter(enc.e);
  }
  // A macroblock of mean activity has normalised activity 1; below the planned bits the quantiser is the
  // smallest, always even on the linear scale.
  s->q_scale_type = 0;
  RcInitPicture(enc.e, RcVariant::kRowSlice);
  for (int j = 1; j < 50; ++j) {
    const int32_t q = RcMacroblockQuant(enc.e, RcVariant::kRowSlice, j);
    EXPECT_EQ(2, q);
  }
}

TEST(IntraRateControl, StuffingFillsToThePictureSize) {
  // The picture size here is 1,001,000 bits. kRowSlice fills in whole 32-bit words: the 101,000
  // missing bits hold 3156 words, which ends at 1,000,992. A picture already over the size keeps
  // its length.
  struct S {
    RcVariant v;
    int bits;
    int after;
  } cases[] = {{RcVariant::kImx, 900000, 1001000}, {RcVariant::kRowSlice, 900000, 1000992},
               {RcVariant::kImx, 1100000, 1100000}, {RcVariant::kRowSlice, 1100000, 1100000}};
  for (const S& c : cases) {
    Enc enc(kFccMx3n, 720, 512, 30000000, 30000, 1001);
    MpgCodingState* s = enc.s();
    s->pictureSizeBits = RcTargetsFor(c.v, s->frameRate, s->bitRate).pictureSizeBits;
    for (int i = 0; i < c.bits / 32; ++i) PutBits(enc.e, 0xFFFFFFFF, 32);
    PutBits(enc.e, 0xF, c.bits % 32);
    RcUpdatePicture(enc.e, c.v);
    EXPECT_EQ(c.after, BitCount(enc.e)) << c.bits;
  }
}

TEST(IntraRateControl, TheFirstVbvDelayIsTheSevenEighthsBuffer) {
  Enc enc(kFccMpg2, 720, 512, 50000000, 30000, 1001);
  MpgCodingState* s = enc.s();
  RcInitSequence(enc.e);
  PutBits(enc.e, 0, 32);
  PutBits(enc.e, 0, 32);
  CalcVbvDelay(enc.e);
  // 14336 is seven eighths of the 16384-bit unit of vbv_buffer_size. The 64 bits already written
  // are taken off, and both terms are in 90 kHz ticks.
  const double first = std::floor(s->vbv_buffer_size * 14336.0 * 90000 / 50e6 - 64 * 90000 / 50e6);
  EXPECT_EQ(static_cast<uint32_t>(first), s->vbv_delay);
  const uint32_t before = s->vbv_delay;
  CalcVbvDelay(enc.e);  // an interlaced frame adds two fields (the engine counts 29.97 Hz as 30)
  EXPECT_EQ(before + 3000, s->vbv_delay);
}

TEST(IntraPicture, DcQuantiserAndPictureFinish) {
  // Halves round away from zero on both sides: with divisor 8, 1020 is 127.5 and gives 128, and
  // -12 is -1.5 and gives -2. At precision 3 the divisor is 1 and the rounding term 0, so values
  // pass unchanged.
  struct D {
    int precision, in, out;
  } cases[] = {{0, 1020, 128}, {0, 4, 1}, {0, 3, 0}, {0, -4, -1}, {0, -12, -2}, {3, 1020, 1020}, {3, -7, -7}, {2, 5, 3}};
  for (const D& c : cases) {
    const int32_t divisor = 8 >> c.precision;
    EXPECT_EQ(c.out, QuantiseDc(c.in, divisor, divisor / 2)) << c.precision << " " << c.in;
  }
  // The sizes fit 31 added bits rounded up to bytes: 100 gives 131 bits, 17 bytes; 1 gives 32
  // bits, 4 bytes.
  for (auto [bits, bytes] : {std::pair{100, 17u}, {64, 12u}, {1, 4u}, {32, 8u}}) {
    Enc enc(kFccMpg2, 64, 64, 50000000, 25, 1);
    for (int i = 0; i < bits; ++i) PutBits(enc.e, 1, 1);
    FinishPicture(enc.e);
    EXPECT_EQ(bytes, Writer(enc.e)->bytesOut) << bits;
    const auto* b = reinterpret_cast<const uint8_t*>(enc.area.data());
    EXPECT_EQ(bits >= 8 ? 0xFF : 0x80, b[0]);
    for (uint32_t k = static_cast<uint32_t>(bits + 7) / 8; k < bytes; ++k) EXPECT_EQ(0, b[k]) << bits;
  }
}

TEST(IntraPicture, LoaderRepeatsEdgesOutToTheGrid) {
  // 20x10 4:2:2 into a 32x32 grid: last column and row repeated; the chroma alignment tail is 128.
  Enc enc(kFccMpg2, 20, 10, 50000000, 25, 1);
  MpgCodingState* s = enc.s();
  ASSERT_EQ(32, s->lumaStride);
  std::vector<uint8_t> uyvy(20 * 10 * 2);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) {
      uyvy[(y * 20 + x) * 2 + 1] = static_cast<uint8_t>(10 * y + x);
      // Even x lands in U and odd x in V, so U column c of row y holds 100 + 10y + 2c.
      uyvy[(y * 20 + x) * 2] = static_cast<uint8_t>(100 + 10 * y + x);
    }
  }
  uint8_t** p = s->current;
  UyvyToPlanar422(uyvy.data(), 40, p[0], p[1], p[2], 20, 10, s->lumaStride, s->chromaStride);
  // Must follow the conversion, since it extends the picture's last column and row.
  PadPlanesToGrid422(s, p, 20, 10);
  EXPECT_EQ(19, p[0][25]);                                   // row 0, beyond the width
  EXPECT_EQ(10 * 9 + 19, p[0][31 * s->lumaStride + 31]);      // last grid row and column
  EXPECT_EQ(100 + 18, p[1][15]);                             // chroma column 9 repeated to 15
  EXPECT_EQ(100 + 90 + 18, p[1][31 * s->chromaStride + 15]);
  if (s->chromaStride > 16) {
    EXPECT_EQ(128, p[1][16]);
  }
}

}  // namespace
