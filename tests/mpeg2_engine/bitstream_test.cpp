// The MPEG-2 engine's bit writer, the start-code-level header writers and the small syntax writers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "codecs/mpeg2/engine/headers.h"
#include "codecs/mpeg2/engine/mpg_encoder.h"
#include "codecs/mpeg2/engine/mpg_fourcc.h"
#include "tests/mpeg2_engine/test_bits.h"

namespace mv::mpeg2 {
namespace {

using mvtest::StreamBits;
using mvtest::WriterArea;

struct Area {
  explicit Area(size_t words, uint32_t fill = 0) : w(words, fill) { SetBitArea(&writer, w.data(), words * 4); }
  std::vector<uint32_t> w;
  MpgBitWriter writer;
};

TEST(Mpeg2BitWriter, AppendCases) {
  {  // n = 0 changes nothing
    Area a(4);
    PutBitsAt(&a.writer, 0xFFFFFFFF, 0);
    EXPECT_EQ(a.writer.bitsFree, 32);
    EXPECT_EQ(BitCount(&a.writer), 0);
  }
  {  // an exact 32-bit fill moves to the next word and does not write it
    Area a(4, 0xDEADBEEF);
    PutBitsAt(&a.writer, 0x12345678, 32);
    EXPECT_EQ(a.writer.bitsFree, 32);
    EXPECT_EQ(a.writer.bitPtr, a.w.data() + 1);
    EXPECT_EQ(a.w[0], 0x12345678u);
    EXPECT_EQ(a.w[1], 0xDEADBEEFu);
    EXPECT_EQ(BitCount(&a.writer), 32);
  }
  {  // 32 bits with 5 free: 5 in the old word, 27 at the top of the new one
    Area a(4);
    PutBitsAt(&a.writer, 0x7FFFFFF, 27);
    ASSERT_EQ(a.writer.bitsFree, 5);
    PutBitsAt(&a.writer, 0xA5A5A5A5, 32);
    EXPECT_EQ(a.writer.bitsFree, 5);
    EXPECT_EQ(a.w[0], (0x7FFFFFFu << 5) | (0xA5A5A5A5u >> 27));
    EXPECT_EQ(a.w[1], 0xA5A5A5A5u << 5);
    EXPECT_EQ(BitCount(&a.writer), 59);
  }
  {  // only the low n bits of a wider value reach the stream
    Area a(4);
    PutBitsAt(&a.writer, 0xFFFFFFF5, 4);
    EXPECT_EQ(a.w[0], 0x50000000u);
  }
}

TEST(Mpeg2BitWriter, AlignAndFlush) {
  {  // aligned: nothing written, the byte count returned
    Area a(4);
    PutBitsAt(&a.writer, 0xAB, 8);
    EXPECT_EQ(AlignBits(&a.writer), 1u);
    EXPECT_EQ(BitCount(&a.writer), 8);
  }
  {  // 3 free bits: 3 zero bits, and the pointer moves on
    Area a(4);
    PutBitsAt(&a.writer, 0x1FFFFFFF, 29);
    EXPECT_EQ(AlignBits(&a.writer), 4u);
    EXPECT_EQ(a.writer.bitPtr, a.w.data() + 1);
    EXPECT_EQ(a.writer.bitsFree, 32);
    EXPECT_EQ(a.w[0], 0xFFFFFFF8u);
  }
  {  // 40 bits: 5 bytes in stream order, both words big-endian
    Area a(4, 0xFFFFFFFF);  // the stream must not depend on a cleared area
    PutBitsAt(&a.writer, 0x01234567, 32);
    PutBitsAt(&a.writer, 0x89, 8);
    FinishBits(&a.writer);
    EXPECT_EQ(a.writer.bytesOut, 5u);
    EXPECT_EQ(a.writer.bytesTotal, 5u);
    const auto* b = reinterpret_cast<const uint8_t*>(a.w.data());
    const uint8_t want[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0, 0, 0};
    EXPECT_EQ(std::memcmp(b, want, 8), 0);
    EXPECT_EQ(a.writer.bitPtr, a.w.data());
  }
  {  // 37 bits: also 5 bytes, the last ending in 3 zero bits
    Area a(4, 0xFFFFFFFF);
    PutBitsAt(&a.writer, 0xFFFFFFFF, 32);
    PutBitsAt(&a.writer, 0x1F, 5);
    FlushBits(&a.writer);
    EXPECT_EQ(a.writer.bytesOut, 5u);
    const auto* b = reinterpret_cast<const uint8_t*>(a.w.data());
    EXPECT_EQ(b[4], 0xF8);
  }
}

TEST(Mpeg2BitWriter, StopsAtTheEndOfItsArea) {
  // An area of exactly 8 bytes on the heap: AddressSanitizer sees any store past it.
  std::unique_ptr<uint32_t[]> area(new uint32_t[2]);
  MpgBitWriter w;
  SetBitArea(&w, area.get(), 8);
  for (int i = 0; i < 40; ++i) PutBitsAt(&w, 0x155, 9);
  EXPECT_NE(w.overflow, 0u);
  EXPECT_EQ(BitCount(&w), 360);  // positions keep counting
  FinishBits(&w);
  EXPECT_NE(w.overflow, 0u);
  // What fitted is in stream order.
  StreamBits bits(reinterpret_cast<const uint8_t*>(area.get()), 8);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(bits.Read(9), 0x155u);
  ResetBitWriter(&w);
  EXPECT_EQ(w.overflow, 0u);
  PutBitsAt(&w, 1, 32);
  PutBitsAt(&w, 2, 32);
  EXPECT_EQ(w.overflow, 0u);  // exactly full is not an overflow
  PutBitsAt(&w, 3, 1);
  EXPECT_NE(w.overflow, 0u);
}

// An encoder of the given format with its writer on a fresh area.
struct Enc {
  Enc(uint32_t fourcc, uint32_t w, uint32_t h, uint32_t rate = 30000, uint32_t scale = 1001, uint32_t bits = 50000000)
      : e(CreateMpgEncoder(fourcc, h, w, bits, rate, scale)) {}
  ~Enc() { DestroyMpgEncoder(e); }
  MpgCodingState* s() { return CurrentState(e); }
  MpgEncoder* e;
};

TEST(Mpeg2Headers, SequenceHeaderAndExtensions) {
  struct Case {
    double bitRate;
    uint32_t value, extension;
  } cases[] = {{800, 2, 0}, {801, 3, 0}, {400.0 * ((1 << 18) + 5), 5, 1}};
  for (const Case& c : cases) {
    Enc enc(kFccXd5b, 1920, 1080);
    ASSERT_NE(enc.e, nullptr);
    enc.s()->bitRate = c.bitRate;
    WriterArea area(enc.e);
    PutSequenceHeader(enc.e);
    PutSequenceExtension(enc.e);
    PutSequenceDisplayExtension(enc.e);
    const std::vector<uint8_t> out = area.Finish();
    StreamBits b(out);
    EXPECT_EQ(b.Read(32), 0x1B3u);
    EXPECT_EQ(b.Read(12), 1920u);
    EXPECT_EQ(b.Read(12), 1080u);
    EXPECT_EQ(b.Read(4), 3u);  // aspect
    EXPECT_EQ(b.Read(4), 4u);  // frame_rate_code
    EXPECT_EQ(b.Read(18), c.value) << c.bitRate;
    EXPECT_EQ(b.Read(1), 1u);
    EXPECT_EQ(b.Read(10), 64u);  // vbv 1088 = 64 + 1 * 1024
    EXPECT_EQ(b.Read(1), 0u);
    EXPECT_EQ(b.Read(1), 1u);  // intra matrix follows, in zigzag order
    const int16_t* m = enc.s()->intraMatrix;
    EXPECT_EQ(b.Read(8), static_cast<uint32_t>(m[0]));
    EXPECT_EQ(b.Read(8), static_cast<uint32_t>(m[1]));
    EXPECT_EQ(b.Read(8), static_cast<uint32_t>(m[8]));
    b.Read(8 * 61);
    EXPECT_EQ(b.Read(1), 1u);
    b.Read(8 * 64);
    b.Align();
    EXPECT_EQ(b.Read(32), 0x1B5u);
    EXPECT_EQ(b.Read(4), 1u);
    EXPECT_EQ(b.Read(8), 0x82u);
    EXPECT_EQ(b.Read(1), 0u);  // progressive_sequence ('xd5b' is interlaced)
    EXPECT_EQ(b.Read(2), 2u);  // 4:2:2
    EXPECT_EQ(b.Read(2), 0u);
    EXPECT_EQ(b.Read(2), 0u);
    EXPECT_EQ(b.Read(12), c.extension);
    EXPECT_EQ(b.Read(1), 1u);
    EXPECT_EQ(b.Read(8), 1u);  // vbv extension
    EXPECT_EQ(b.Read(1), 0u);  // low_delay
    EXPECT_EQ(b.Read(7), 0u);
    b.Align();
    EXPECT_EQ(b.Read(32), 0x1B5u);
    EXPECT_EQ(b.Read(4), 2u);
    EXPECT_EQ(b.Read(3), 0u);
    EXPECT_EQ(b.Read(1), 1u);
    EXPECT_EQ(b.Read(24), 0x010101u);
    EXPECT_EQ(b.Read(14), 1920u);
    EXPECT_EQ(b.Read(1), 1u);
    EXPECT_EQ(b.Read(14), 1080u);
    EXPECT_FALSE(b.over());
  }
  Enc hd(kFccXdv9, 1440, 1080);
  ASSERT_NE(hd.e, nullptr);
  WriterArea area(hd.e);
  PutSequenceExtension(hd.e);
  StreamBits b(area.Finish());
  b.Read(36);
  EXPECT_EQ(b.Read(8), 0x44u);
}

TEST(Mpeg2Headers, GopTimeCode) {
  struct Case {
    uint32_t rate, scale, picture;
    uint32_t hours, minutes, seconds, pictures;
  } cases[] = {{30000, 1001, 1805, 0, 1, 0, 5}, {25, 1, 90000, 1, 0, 0, 0}, {24, 1, 24 * 3600 * 24 + 30, 0, 0, 1, 6}};
  for (const Case& c : cases) {
    Enc enc(kFccXdv9, 1920, 1080, c.rate, c.scale);
    ASSERT_NE(enc.e, nullptr);
    WriterArea area(enc.e);
    PutGopHeader(enc.e, c.picture, 1);
    StreamBits b(area.Finish());
    EXPECT_EQ(b.Read(32), 0x1B8u);
    const uint32_t tc = b.Read(25);
    EXPECT_EQ(tc, (c.hours << 19) + (c.minutes << 13) + (1u << 12) + (c.seconds << 6) + c.pictures) << c.picture;
    EXPECT_EQ(b.Read(1), 1u);
    EXPECT_EQ(b.Read(1), 0u);
  }
  EXPECT_EQ((1u << 13) + (1u << 12) + 5u, 0x3005u);
}

TEST(Mpeg2Headers, PictureHeadersAndExtensions) {
  Enc enc(kFccXd5b, 1920, 1080);
  ASSERT_NE(enc.e, nullptr);
  for (uint32_t type : {1u, 2u, 3u}) {
    enc.s()->picture_coding_type = type;
    enc.s()->temporal_reference = 5;
    WriterArea area(enc.e);
    PutPictureHeader(enc.e);
    EXPECT_EQ(BitCount(enc.e), 62 + (type >= 2 ? 4 : 0) + (type == 3 ? 4 : 0));
    StreamBits b(area.Finish());
    EXPECT_EQ(b.Read(32), 0x100u);
    EXPECT_EQ(b.Read(10), 5u);
    EXPECT_EQ(b.Read(3), type);
    EXPECT_EQ(b.Read(16), 26419u);
    if (type >= 2) {
      EXPECT_EQ(b.Read(4), 7u);
    }
    if (type == 3) {
      EXPECT_EQ(b.Read(4), 7u);
    }
  }
  // Picture coding extension: 34 bits after the start code; a field picture carries top_field_first 0.
  for (uint32_t structure : {3u, 1u}) {
    MpgCodingState* s = enc.s();
    s->picture_structure = structure;
    s->top_field_first = 1;
    s->f_code[0] = 1, s->f_code[1] = 2, s->f_code[2] = 3, s->f_code[3] = 4;
    s->intra_dc_precision = 2;
    s->q_scale_type = 1;
    s->intra_vlc_format = 1;
    s->alternate_scan = 0;
    WriterArea area(enc.e);
    PutPictureCodingExtension(enc.e);
    EXPECT_EQ(BitCount(enc.e), 32 + 34);
    StreamBits b(area.Finish());
    b.Read(32);
    EXPECT_EQ(b.Read(4), 8u);
    EXPECT_EQ(b.Read(16), 0x1234u);
    EXPECT_EQ(b.Read(2), 2u);
    EXPECT_EQ(b.Read(2), structure);
    EXPECT_EQ(b.Read(1), structure == 3 ? 1u : 0u);
    EXPECT_EQ(b.Read(1), 0u);  // frame_pred_frame_dct
    EXPECT_EQ(b.Read(1), 0u);  // concealment
    EXPECT_EQ(b.Read(3), 6u);  // q_scale_type 1, intra_vlc 1, alternate 0
  }
  // Quant matrix extensions: both matrices, or intra and chroma intra.
  {
    WriterArea area(enc.e);
    PutQuantMatrixExtension(enc.e);
    EXPECT_EQ(BitCount(enc.e), 32 + 4 + 1 + 512 + 1 + 512 + 2);
    StreamBits b(area.Finish());
    b.Read(32);
    EXPECT_EQ(b.Read(4), 3u);
    EXPECT_EQ(b.Read(1), 1u);
    EXPECT_EQ(b.Read(8), 8u);
  }
  {
    WriterArea area(enc.e);
    PutIntraMatrixExtension(enc.e);
    EXPECT_EQ(BitCount(enc.e), 32 + 4 + 1 + 512 + 1 + 1 + 512 + 1);
    StreamBits b(area.Finish());
    b.Read(36 + 1 + 512);
    EXPECT_EQ(b.Read(2), 1u);  // no non-intra, chroma intra follows
    EXPECT_EQ(b.Read(8), 8u);
    EXPECT_EQ(b.Read(8), 16u);  // reduced matrix, zigzag position 1
  }
}

TEST(Mpeg2Headers, SliceHeaders) {
  struct Case {
    uint32_t height, row, startCode, extension;
    int bits;
  } cases[] = {{1080, 0, 0x101, 0, 38}, {1080, 67, 0x144, 0, 38}, {4096, 200, 0x101 + 72, 1, 41}};
  for (const Case& c : cases) {
    Enc enc(kFccMpg2, 64, c.height, 25, 1);
    ASSERT_NE(enc.e, nullptr);
    enc.s()->quantiserScale = 30;
    enc.s()->q_scale_type = 1;
    WriterArea area(enc.e);
    PutSliceHeader(enc.e, c.row);
    EXPECT_EQ(BitCount(enc.e), c.bits);
    StreamBits b(area.Finish());
    EXPECT_EQ(b.Read(32), c.startCode);
    if (c.extension) {
      EXPECT_EQ(b.Read(3), c.extension);
    }
    EXPECT_EQ(b.Read(5), 18u);
    EXPECT_EQ(b.Read(1), 0u);
  }
}

TEST(Mpeg2Headers, QuantiserScaleCodes) {
  struct Case {
    int type, value, code;
  } cases[] = {{0, 1, 1},  {0, 2, 1},  {0, 3, 1},  {0, 4, 2},   {0, 62, 31}, {0, 63, 31}, {1, 1, 1},  {1, 8, 8},
               {1, 9, 8},  {1, 10, 9}, {1, 11, 9}, {1, 26, 16}, {1, 27, 17}, {1, 30, 18}, {1, 60, 24}, {1, 61, 25},
               {1, 100, 29}, {1, 101, 30}, {1, 107, 30}, {1, 108, 31}, {1, 112, 31}};
  EXPECT_EQ(kQuantiserScaleCodeTable[0], 0);
  EXPECT_EQ(kQuantiserScaleCodeTable[64], 0);
  for (const Case& c : cases) EXPECT_EQ(kQuantiserScaleCodeTable[c.type * 64 + c.value], c.code) << c.type << "/" << c.value;
}

TEST(Mpeg2SyntaxWriters, UserDataIncrementsMotionCodes) {
  Enc enc(kFccXd5b, 1920, 1080);
  ASSERT_NE(enc.e, nullptr);
  {  // user data after 29 free bits: 5 zero bits, start code, 8 bytes; 101 bits after the 3 used
    WriterArea area(enc.e);
    PutBits(enc.e, 7, 3);
    PutUserData(enc.e, 8);
    EXPECT_EQ(BitCount(enc.e), 3 + 101);
    StreamBits b(area.Finish());
    EXPECT_EQ(b.Read(8), 0xE0u);
    EXPECT_EQ(b.Read(32), 0x1B2u);
    const uint8_t want[8] = {0x00, 0x01, 0x09, 0x00, 0x95, 0xFF, 0x40, 0x00};
    for (uint8_t v : want) EXPECT_EQ(b.Read(8), v);
  }
  struct Inc {
    uint32_t increment;
    std::string bits;
  } incs[] = {{1, "1"},
              {2, "011"},
              {8, "0000111"},
              {16, "0000010111"},
              {22, "00000100011"},
              {33, "00000011000"},
              {34, "000000010001"},
              {67, "00000001000000000010001"},
              {100, "000000010000000000100000000001000" "1"}};
  for (const Inc& c : incs) {
    WriterArea area(enc.e);
    PutAddressIncrement(enc.e, c.increment);
    const int n = BitCount(enc.e);
    std::vector<uint8_t> out = area.Finish();
    StreamBits b(out);
    EXPECT_EQ(b.Text(0, static_cast<size_t>(n)), c.bits) << c.increment;
  }
  struct Mv {
    int32_t delta;
    uint32_t fCode;
    std::string bits;
  } mvs[] = {{-40, 1, "0000010111"}, {3, 2, "00100"}, {0, 3, "1"}, {1, 1, "010"}, {-1, 1, "011"},
             {15, 1, "00000011010"}, {-16, 1, "00000011001"}, {16, 1, "00000011001"}, {30, 2, "000000110101"}};
  for (const Mv& c : mvs) {
    WriterArea area(enc.e);
    PutMotionCode(enc.e, c.delta, c.fCode);
    const int n = BitCount(enc.e);
    std::vector<uint8_t> out = area.Finish();
    StreamBits b(out);
    EXPECT_EQ(b.Text(0, static_cast<size_t>(n)), c.bits) << c.delta << " at f_code " << c.fCode;
  }
}

}  // namespace
}  // namespace mv::mpeg2
