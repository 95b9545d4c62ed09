// The ProRes-format codecs as a host sees them: opened by FOURCC through kqcodecOpen, converted through
// codecConvert, nothing but the public header.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mirovane/mirovane.h"
#include "tests/support/test_support.h"

namespace {

// The first character goes into the top byte, so "apcn" gives 0x6170636E. The uint8_t casts keep
// characters above 0x7F from being sign-extended.
constexpr uint32_t Fcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
// The kUYVY value has its characters in the reverse order from Fcc, so Fcc("UYVY") would not equal
// it; the v210, RG64 and b64a values do match Fcc's order.
constexpr uint32_t kUYVY = 0x59565955, kV210 = 0x76323130, kBGRA = 0, kRG64 = 0x52473634, kB64a = 0x62363461;

// Owns one codec for the length of a scope. It must not be copied, because both copies would close
// the same handle.
struct Host {
  MvCodec* codec = nullptr;
  Host(uint8_t compress, uint32_t fourcc, int w, int h, uint32_t colour_space) {
    codec = kqcodecOpen(compress, fourcc, 0, MV_SELECT_ANY);
    // A failed open leaves codec null, so a test that depends on it should check before
    // converting.
    if (!codec) return;
    codecSetItem(codec, MV_ITEM_WIDTH, w);
    codecSetItem(codec, MV_ITEM_HEIGHT, h);
    codecSetColorSpace(codec, colour_space);
  }
  ~Host() { kqcodecClose(codec); }
};

// A frame record with its own storage. The record points into the vector of the same object, so a
// copied Frame would still point at the original's bytes.
struct Frame {
  DFRAME frame{};
  std::vector<uint8_t> bytes;
  // The 64 bytes past capacity are a guard filled with 0xCD. They are left out of buffer_size, so
  // the codec is never told of them. The length must not exceed capacity, or the copy itself would
  // overwrite the guard.
  Frame(size_t capacity, const void* data = nullptr, size_t length = 0) : bytes(capacity + 64, 0xCD) {
    frame.record_size = sizeof(DFRAME);
    frame.buffer = bytes.data();
    frame.buffer_size = static_cast<uint32_t>(capacity);
    if (data) std::memcpy(bytes.data(), data, length);
    frame.data_length = static_cast<uint32_t>(length);
  }
  // Sees overruns only within the 64 guard bytes.
  bool GuardIntact() const {
    for (size_t i = frame.buffer_size; i < bytes.size(); ++i)
      if (bytes[i] != 0xCD) return false;
    return true;
  }
};

// Host pictures of a natural-looking RGB picture.
std::vector<uint8_t> Bgra(const std::vector<uint16_t>& rgb, int w, int h) {
  std::vector<uint8_t> out(size_t(w) * h * 4);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    // The source order is R, G, B and the output order B, G, R, A, hence the index 2 first. The
    // shift keeps the high byte: 0x12FF becomes 0x12, without rounding.
    out[4 * i] = uint8_t(rgb[3 * i + 2] >> 8);
    out[4 * i + 1] = uint8_t(rgb[3 * i + 1] >> 8);
    out[4 * i + 2] = uint8_t(rgb[3 * i] >> 8);
    out[4 * i + 3] = 255;
  }
  return out;
}

// What a host gives a compressed frame: the library sizes frames of every codec within this.
size_t CompressedCapacity(int w, int h) { return size_t(w) * h * 8 + 0x100000; }

TEST(ProResHost, RegistrationListsTheFiveFormats) {
  const char* names[] = {"ProRes 422 HQ", "ProRes 422", "ProRes 422 LT", "ProRes 422 Proxy", "ProRes 4444"};
  const uint32_t fourccs[] = {Fcc("apch"), Fcc("apcn"), Fcc("apcs"), Fcc("apco"), Fcc("ap4h")};
  int found = 0;
  // The list is walked until MV_FAIL, with 64 as a bound in case that never comes. Formats are
  // matched by FOURCC, so their position among other codecs does not matter.
  for (uint32_t i = 0; i < 64; ++i) {
    char name[MV_CODEC_NAME_MAX], description[MV_CODEC_DESCRIPTION_MAX];
    // The second word starts at 9 so that the 0 expected below must have been written by the call.
    uint32_t caps = 0, caps2 = 9;
    uint32_t f = codecInfo(MV_SELECT_ANY, i, name, description, &caps, &caps2);
    if (f == MV_FAIL) break;
    for (int k = 0; k < 5; ++k)
      if (f == fourccs[k]) {
        EXPECT_STREQ(name, names[k]);
        EXPECT_STREQ(description, names[k]);
        EXPECT_EQ(caps, 0x10000023u);
        EXPECT_EQ(caps2, 0u);
        ++found;
      }
  }
  // The checks above run only on a match, so this count is what notices a format that is not
  // listed.
  EXPECT_EQ(found, 5);
}

TEST(ProResHost, OpensEveryFourccAndRefusesAprhForCompression) {
  for (const char* f : {"apch", "apcn", "apcs", "apco", "ap4h", "ap4x"}) {
    MvCodec* c = kqcodecOpen(1, Fcc(*reinterpret_cast<const char(*)[5]>(f)), 0, MV_SELECT_ANY);
    EXPECT_NE(c, nullptr) << f;
    kqcodecClose(c);
  }
  // 'aprh' can be opened for decompression only.
  EXPECT_EQ(kqcodecOpen(1, Fcc("aprh"), 0, MV_SELECT_ANY), nullptr);
  MvCodec* d = kqcodecOpen(0, Fcc("aprh"), 0, MV_SELECT_ANY);
  EXPECT_NE(d, nullptr);
  kqcodecClose(d);
}

// Our encoder's frames back through our decoder, for each host format and codec type.
TEST(ProResHost, CompressThenDecompressEachHostFormat) {
  // Neither 360 nor 200 is a multiple of 16, so the right and bottom edges end in partly filled 16
  // x 16 blocks.
  const int w = 360, h = 200;
  auto rgb = mvtest::NaturalPictureRgb16(w, h, 5);
  std::vector<uint8_t> bgra = Bgra(rgb, w, h);
  for (const char* type : {"apch", "apcn", "apcs", "apco", "ap4h", "ap4x"}) {
    const uint32_t fourcc = Fcc(*reinterpret_cast<const char(*)[5]>(type));
    Host enc(1, fourcc, w, h, kBGRA), dec(0, fourcc, w, h, kBGRA);
    ASSERT_NE(enc.codec, nullptr);
    ASSERT_NE(dec.codec, nullptr);
    Frame src(bgra.size(), bgra.data(), bgra.size()), coded(CompressedCapacity(w, h));
    coded.frame.flags = MV_FRAME_PICTURE_I;
    ASSERT_EQ(codecConvert(enc.codec, &src.frame, &coded.frame), 0u) << type;
    ASSERT_GT(coded.frame.data_length, 100u);
    EXPECT_TRUE(coded.GuardIntact());
    // The mask picks four bits; two must be set and the other two clear.
    EXPECT_EQ(coded.frame.flags & 0x30030000u, 0x10020000u) << "converted frames carry the codec's flag bits";
    // The input's size is exactly the coded length, so the decoder is offered no spare room after
    // the frame.
    Frame in(coded.frame.data_length, coded.bytes.data(), coded.frame.data_length), out(bgra.size());
    ASSERT_EQ(codecConvert(dec.codec, &in.frame, &out.frame), 0u) << type;
    EXPECT_EQ(out.frame.data_length, bgra.size());
    EXPECT_TRUE(out.GuardIntact());
    double psnr = mvtest::Psnr(out.bytes.data(), bgra.data(), bgra.size());
    // One floor serves all six types, so it has to be low enough for the smallest frames. The
    // comparison includes the alpha bytes, which are 255 throughout the source.
    EXPECT_GT(psnr, 28.0) << type;
  }
}

TEST(ProResHost, DecodeChecksTheDestinationAndAnyWidthWorks) {
  // Widths that are not a multiple of 16 for hosts whose rows are exactly the picture's.
  for (int w : {1000, 17, 722}) {
    const int h = 40;
    auto rgb = mvtest::NaturalPictureRgb16(w, h, 7);
    std::vector<uint8_t> bgra = Bgra(rgb, w, h);
    Host enc(1, Fcc("apcn"), w, h, kBGRA);
    Frame src(bgra.size(), bgra.data(), bgra.size()), coded(CompressedCapacity(w, h));
    ASSERT_EQ(codecConvert(enc.codec, &src.frame, &coded.frame), 0u) << w;
    for (uint32_t host : {kUYVY, kBGRA, kV210, kRG64, kB64a}) {
      Host dec(0, Fcc("apcn"), w, h, host);
      // Smallest row for each host format. At width 17, UYVY rounds up to 9 pairs or 36 bytes,
      // v210 to one block of 128, the 64-bit formats take 136 and BGRA 68.
      const size_t row = host == kUYVY ? size_t((w + 1) / 2) * 4
                         : host == kV210 ? size_t((w + 47) / 48) * 128
                         : (host == kRG64 || host == kB64a) ? size_t(w) * 8
                                                            : size_t(w) * 4;
      Frame in(coded.frame.data_length, coded.bytes.data(), coded.frame.data_length), out(row * h);
      EXPECT_EQ(codecConvert(dec.codec, &in.frame, &out.frame), 0u) << w << " " << std::hex << host;
      EXPECT_EQ(out.frame.data_length, row * h);
      EXPECT_TRUE(out.GuardIntact());
      // With one byte too few the decode must fail as a whole: an error, a data length of 0 and an
      // untouched guard.
      Frame small(row * h - 1);
      // A fresh input, so nothing the first conversion did to its record can affect this one.
      Frame in2(coded.frame.data_length, coded.bytes.data(), coded.frame.data_length);
      EXPECT_NE(codecConvert(dec.codec, &in2.frame, &small.frame), 0u) << "one byte short";
      EXPECT_EQ(small.frame.data_length, 0u);
      EXPECT_TRUE(small.GuardIntact());
    }
  }
}

TEST(ProResHost, MetadataRecordSurvivesCompressThenDecompress) {
  const int w = 128, h = 64;
  auto rgb = mvtest::NaturalPictureRgb16(w, h, 9);
  std::vector<uint8_t> bgra = Bgra(rgb, w, h);
  std::vector<uint8_t> record(150);
  // 37 is odd, so the 150 values do not repeat modulo 256 before one is replaced below.
  for (size_t i = 0; i < record.size(); ++i) record[i] = uint8_t(i * 37 + 11);
  record[7] = 0x96;  // looks like a caption packet start: must not matter
  // The record can reach the encoder in two ways: set on the codec beforehand, or carried by the
  // source frame with its flag. Both must give the same result on decoding.
  for (bool through_frame : {false, true}) {
    Host enc(1, Fcc("apch"), w, h, kBGRA), dec(0, Fcc("apch"), w, h, kBGRA);
    Frame src(bgra.size(), bgra.data(), bgra.size()), coded(CompressedCapacity(w, h));
    if (through_frame) {
      std::memcpy(src.frame.header.caption, record.data(), record.size());
      src.frame.header.caption_length = uint32_t(record.size());
      src.frame.flags |= MV_FRAME_METADATA;
    } else {
      ASSERT_EQ(codecSetMetaData(enc.codec, 0x6D657461, record.data(), uint32_t(record.size())), 0u);
    }
    ASSERT_EQ(codecConvert(enc.codec, &src.frame, &coded.frame), 0u);
    Frame in(coded.frame.data_length, coded.bytes.data(), coded.frame.data_length), out(bgra.size());
    ASSERT_EQ(codecConvert(dec.codec, &in.frame, &out.frame), 0u);
    ASSERT_TRUE(out.frame.flags & MV_FRAME_METADATA);
    ASSERT_EQ(out.frame.header.caption_length, record.size());
    EXPECT_EQ(std::memcmp(out.frame.header.caption, record.data(), record.size()), 0);
    std::vector<uint8_t> got(record.size());
    // The decoder also keeps the record for this call. The tag is the second argument here, but
    // comes before the data in codecSetMetaData.
    codecGetMetaData(dec.codec, got.data(), 0x6D657461, uint32_t(got.size()));
    EXPECT_EQ(got, record);

    // The same frame with its trailer's length damaged decodes, without metadata.
    Frame damaged(coded.frame.data_length, coded.bytes.data(), coded.frame.data_length);
    const uint8_t tag[4] = {0x8B, 0x40, 0x01, 0x61};
    // The search stops at the coded length, not at the end of the vector, which also holds the
    // guard.
    auto at = std::search(damaged.bytes.begin(), damaged.bytes.begin() + coded.frame.data_length, tag, tag + 4);
    ASSERT_NE(at, damaged.bytes.begin() + coded.frame.data_length);
    // The two bytes before the tag are the block's length; 0xFFFF makes it run past the frame.
    at[-2] = 0xFF;
    at[-1] = 0xFF;
    Frame out2(bgra.size());
    // Bad metadata must not cost the picture. The same decoder has just returned a valid record,
    // so the clear flag also shows that the old one is not reported again.
    EXPECT_EQ(codecConvert(dec.codec, &damaged.frame, &out2.frame), 0u);
    EXPECT_FALSE(out2.frame.flags & MV_FRAME_METADATA);
  }

  // A frame with no trailer decodes without metadata.
  Host enc(1, Fcc("apch"), w, h, kBGRA), dec(0, Fcc("apch"), w, h, kBGRA);
  // These codecs are new, so no record set on an earlier encoder can end up in this frame.
  Frame src(bgra.size(), bgra.data(), bgra.size()), coded(CompressedCapacity(w, h));
  ASSERT_EQ(codecConvert(enc.codec, &src.frame, &coded.frame), 0u);
  Frame in(coded.frame.data_length, coded.bytes.data(), coded.frame.data_length), out(bgra.size());
  EXPECT_EQ(codecConvert(dec.codec, &in.frame, &out.frame), 0u);
  EXPECT_FALSE(out.frame.flags & MV_FRAME_METADATA);
}

}  // namespace
