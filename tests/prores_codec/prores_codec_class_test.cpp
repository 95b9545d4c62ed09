// The ProRes-format codec classes' own rules: items, colour spaces, private data, and the user-data
// trailer that carries a frame's metadata record.
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/config_store.h"
#include "platform/kq_types.h"
#include "prores/codec/intra10_codec.h"
#include "prores/codec/prores_codec.h"
#include "prores/codec/user_data_trailer.h"
#include "prores/engine/frame_format.h"
#include "tests/support/test_support.h"

namespace {

using mv::prores::PicturesEnd;
using mv::prores::ReadUserDataTrailer;
using mv::prores::WriteUserDataTrailer;

// The status starts at 1, so the check passes only if the constructor writes 0 into it. The check
// is non-fatal, and the codec is returned either way.
std::unique_ptr<CIntra10Codec> Make(const char (&fourcc)[5], bool compress) {
  uint32_t status = 1;
  auto codec = std::make_unique<CIntra10Codec>(MvFourcc(fourcc), compress ? 0x1000 : 0, &status);
  EXPECT_EQ(status, 0u);
  return codec;
}

TEST(Intra10Items, ColourSpacesRowBytesAndDataRate) {
  auto c = Make("apch", false);
  c->SetItem(3, 1920);
  c->SetItem(2, -1080);
  // Item 2 went in as -1080 and must be read back as 1080.
  EXPECT_EQ(c->GetItem(2, 0), 1080u) << "heights are kept as magnitudes";
  EXPECT_EQ(c->SetColorSpace(0x76323130), 0x76323130u);
  // v210 rows are padded to whole 128-byte blocks of 48 pixels: 1920 / 48 is exactly 40 blocks, or
  // 5120 bytes.
  EXPECT_EQ(c->engine_row_bytes(), 5120);
  c->SetItem(3, 1280);
  c->SetColorSpace(0x76323130);
  // 1280 pixels need 26.7 blocks, so 27 are counted: 27 * 128 = 3456. UYVY below has no such
  // padding, just 2 bytes a pixel: 2560.
  EXPECT_EQ(c->engine_row_bytes(), 3456);
  EXPECT_EQ(c->SetColorSpace(0x59565955), 0x32767579u) << "UYVY is the engine's 2vuy";
  EXPECT_EQ(c->engine_row_bytes(), 2560);

  struct Rate {
    const char* fourcc;
    uint32_t want;
  };
  for (const Rate& r : {Rate{"apch", 942}, Rate{"apcn", 624}, Rate{"apcs", 435}, Rate{"apco", 194},
                        Rate{"ap4h", 1408}, Rate{"ap4x", 1024}}) {
    // The cast gives the pointer the array type Make takes. It holds only for codes of exactly
    // four characters plus the terminator.
    auto k = Make(*reinterpret_cast<const char(*)[5]>(r.fourcc), true);
    k->SetItem(3, 1920);
    k->SetItem(2, 1080);
    // For item 7 the value passed in is irrelevant here; the answer is a rate that depends on the
    // codec type at the same picture size.
    EXPECT_EQ(k->SetItem(7, 0), r.want) << r.fourcc;
  }
  // The same request for 10 is answered with the depth the codec type uses: 24 for 'apch', 32 for
  // 'ap4x'.
  EXPECT_EQ(c->SetItem(4, 10), 24u);
  EXPECT_EQ(Make("ap4x", false)->SetItem(4, 10), 32u);
  EXPECT_EQ(c->SetItem(6, 5), 10000u);
  EXPECT_EQ(c->SetItem(12, 0), 2u);
  EXPECT_EQ(c->SetItem(14, 0), 0xFFFFFFFFu);
  // All ones is not a refusal here: the 1001 is stored all the same, as the next line reads it
  // back.
  EXPECT_EQ(c->SetItem(0, 1001), 0xFFFFFFFFu);
  EXPECT_EQ(c->GetItem(0, 0), 1001u);
}

// Both steppers round in the direction of the change from the current value, not to the nearest
// one.
TEST(Intra10Items, AudioSteppers) {
  struct Case {
    uint32_t index, current;
    int64_t requested;
    uint32_t want, want_index;
  };
  const Case rates[] = {
      {5, 48000, 48000, 48000, 5}, {5, 48000, 44000, 32000, 3}, {5, 48000, 44100, 44100, 4},
      {0, 8000, 9000, 11025, 1},   {5, 48000, 96000, 48000, 5}, {0, 8000, 1000, 8000, 0},
  };
  // The index is read and written, so each case uses its own copy. From 48000, a request for 44000
  // goes down past 44100 to 32000 at index 3; from 8000, a request for 9000 goes up to 11025 at
  // index 1. Requests beyond either end stay at 8000 or 48000.
  for (const Case& c : rates) {
    uint32_t index = c.index;
    EXPECT_EQ(ProResAudioRate(&index, c.current, c.requested), c.want) << c.requested;
    EXPECT_EQ(index, c.want_index);
  }
  EXPECT_EQ(ProResAudioBits(16, 16), 16u);
  EXPECT_EQ(ProResAudioBits(32, 24), 24u);
  // Going down from 32, a request for 20 lands on 16; going up from 16, a request for 17 lands on
  // 24.
  EXPECT_EQ(ProResAudioBits(32, 20), 16u);
  EXPECT_EQ(ProResAudioBits(16, 17), 24u);
  EXPECT_EQ(ProResAudioBits(16, 25), 32u);
}

TEST(Intra10PrivateData, SizesAndFields) {
  auto c = Make("ap4h", false);
  c->SetItem(3, 1920);
  c->SetItem(2, 1080);
  uint32_t size = 0;
  // A null record with a size pointer is a size query: the answer comes through the pointer, with
  // a return value that is neither 0 nor an error code.
  EXPECT_EQ(c->GetPrivateData(nullptr, &size), 0x3000000u);
  EXPECT_EQ(size, 1428u);
  EXPECT_EQ(c->GetPrivateData(nullptr, nullptr), 0xFFFFFFFFu);
  QLXVIDEO record{};
  size = 1000;
  // A record size other than the full 1428 has its own error code, distinct from the one for null
  // pointers.
  EXPECT_EQ(c->GetPrivateData(&record, &size), 0xFFFFFFFEu);
  size = 1428;
  ASSERT_EQ(c->GetPrivateData(&record, &size), 0u);
  EXPECT_EQ(record.header_size, 40u);
  EXPECT_EQ(record.bit_count, 32);
  EXPECT_EQ(record.fourcc, MvFourcc("ap4h"));
  EXPECT_EQ(record.line_pitch, 7680u);
  EXPECT_EQ(record.image_size, 7680u * 1080);
  // The limit is the picture plus a quarter more rows: 1080 / 4 = 270, so 1350 rows of 7680 bytes.
  EXPECT_EQ(record.max_frame_size, (1080u + 270) * 7680);
  EXPECT_EQ(c->SetPrivateData(&record, &size), 0u);
  uint32_t other = 1427;
  EXPECT_EQ(c->SetPrivateData(&record, &other), 0u) << "the wrong size is ignored, not refused";
  EXPECT_EQ(c->SetPrivateData(nullptr, &size), 0xFFFFFFFFu);
}

// A minimal progressive frame with one picture of `picture_bytes` (slice data need not decode here).
std::vector<uint8_t> TinyFrame(size_t picture_bytes, size_t stuffing, size_t capacity) {
  // The 0xEE fill marks bytes beyond the frame, so a stray write there can be seen. Capacity must
  // cover 156 + picture_bytes + stuffing.
  std::vector<uint8_t> f(capacity, 0xEE);
  mv::prores::FrameHeaderInfo info;
  info.width = 16;
  info.height = 16;
  info.chromaFormat = 2;
  mv::prores::WriteFrameHeader(info, f.data() + 8);
  const size_t picture = 8 + 148;
  // Clearing has to come before the picture header is written, or it would wipe that header.
  std::memset(f.data() + picture, 0, picture_bytes + stuffing);
  mv::prores::WritePictureHeader(f.data() + picture, static_cast<uint32_t>(picture_bytes), 1, 3);
  // The frame size includes the stuffing: with 40 and 56 bytes it is 156 + 40 + 56 = 252, while
  // the picture ends at 196.
  mv::prores::WriteFramePrefix(f.data(), static_cast<uint32_t>(picture + picture_bytes + stuffing));
  return f;
}

TEST(UserDataTrailer, WriteThenReadIsTheIdentityAndGrowsTheFrame) {
  std::vector<uint8_t> record(150);
  // The 150 values are all different, so a shifted or repeated byte shows up in the comparison.
  for (size_t i = 0; i < record.size(); ++i) record[i] = uint8_t(255 - i);
  const size_t pictures_end = 8 + 148 + 40;
  std::vector<uint8_t> f = TinyFrame(40, 56, 1000);
  ASSERT_EQ(PicturesEnd(f.data(), 8 + 148 + 40 + 56), pictures_end);
  int64_t size = WriteUserDataTrailer(f.data(), 8 + 148 + 40 + 56, f.size(), record.data(), record.size());
  // The block (7 + 150 bytes) runs past the 56 stuffing bytes: the frame ends at its end, rounded up to 4.
  EXPECT_EQ(size, int64_t((pictures_end + 157 + 3) & ~size_t(3)));
  // Growing the frame must also update the big-endian size at its start, and the low bit of byte
  // 20 must announce the trailer.
  EXPECT_EQ(mv::prores::LoadBe32(f.data()), uint32_t(size));
  EXPECT_EQ(f[20] & 1, 1);
  std::vector<uint8_t> back(8192);
  ASSERT_EQ(ReadUserDataTrailer(f.data(), size_t(size), back.data(), back.size()), record.size());
  back.resize(record.size());
  EXPECT_EQ(back, record);
  EXPECT_EQ(f[size_t(size)], 0xEE) << "nothing written past the new frame size";
}

TEST(UserDataTrailer, RefusesWhatDoesNotFitAndReadsNothingFromDamage) {
  std::vector<uint8_t> record(200, 7);
  std::vector<uint8_t> f = TinyFrame(40, 56, 300);
  std::vector<uint8_t> before = f;
  // The block would need 196 + 7 + 200 = 403 bytes, more than the 300 available.
  EXPECT_EQ(WriteUserDataTrailer(f.data(), 252, 300, record.data(), record.size()), -1);
  EXPECT_EQ(f, before) << "a trailer that does not fit leaves the frame as it was";
  EXPECT_EQ(WriteUserDataTrailer(f.data(), 252, 300, record.data(), 0), -1);

  // Trailer bit set but nothing there; short and tiny frames; a length past the data.
  std::vector<uint8_t> g = TinyFrame(40, 56, 400);
  g[20] |= 1;
  uint8_t out[64];
  EXPECT_EQ(ReadUserDataTrailer(g.data(), 252, out, sizeof out), 0u);
  EXPECT_EQ(ReadUserDataTrailer(g.data(), 10, out, sizeof out), 0u);
  std::vector<uint8_t> small_record(20, 3);
  ASSERT_GT(WriteUserDataTrailer(g.data(), 252, 400, small_record.data(), small_record.size()), 0);
  // The block opens with its own big-endian length at offset 196. The true value is 7 + 20 = 27,
  // and 0x7FFF points far past the frame.
  mv::prores::StoreBe16(g.data() + 196, 0x7FFF);
  EXPECT_EQ(ReadUserDataTrailer(g.data(), 252, out, sizeof out), 0u);
  // A record larger than the reader's room is refused whole.
  mv::prores::StoreBe16(g.data() + 196, 27);
  EXPECT_EQ(ReadUserDataTrailer(g.data(), 252, out, 10), 0u);
  EXPECT_EQ(ReadUserDataTrailer(g.data(), 252, out, sizeof out), 20u);
}

TEST(UserDataTrailer, OlderBlocksAreReadByTheirCaptionPacket) {
  // An older encoder's block: version 1, and the caption packet (0x96 0x69) three bytes after a
  // 0x61 0x01 <count> header, itself after the block's first bytes.
  std::vector<uint8_t> f = TinyFrame(40, 120, 400);
  const size_t end = 8 + 148 + 40;
  // The packet header 0x61 0x01 0x05 is at index 9 and the packet itself at index 12.
  const uint8_t block[] = {0x00, 0x20, 0x8B, 0x40, 0x01, 0x61, 0x01, 0x80, 0x80, 0x61, 0x01, 0x05,
                           0x96, 0x69, 0x05, 0x4F, 0x97};
  std::memcpy(f.data() + end, block, sizeof block);
  f[20] |= 1;
  uint8_t out[64];
  const size_t n = ReadUserDataTrailer(f.data(), 8 + 148 + 40 + 120, out, sizeof out);
  ASSERT_EQ(n, 12u) << "count 5 + 7";
  // The result is four zero bytes, the three header bytes and the five counted packet bytes, which
  // makes the 12.
  const uint8_t want[] = {0, 0, 0, 0, 0x61, 0x01, 0x05, 0x96, 0x69, 0x05, 0x4F, 0x97};
  EXPECT_EQ(std::memcmp(out, want, sizeof want), 0);
  // A frame under 511 bytes with no packet: the backward search stays inside the frame.
  f[end + 12] = 0;
  EXPECT_EQ(ReadUserDataTrailer(f.data(), 8 + 148 + 40 + 120, out, sizeof out), 0u);
}

TEST(ProResPassThrough, InsertsAndExtractsTheTrailer) {
  uint32_t status = 1;
  CProResCodec enc(MvFourcc("apcn"), 0x1000, &status);
  ASSERT_EQ(status, 0u);
  // The constructor reports refusal through the status alone, so callers must check it before
  // using the object.
  CProResCodec bad(MvFourcc("aprh"), 0, &status);
  EXPECT_EQ(status, 0xFFFFFFFFu);
  enc.Open(1);
  enc.SetItem(3, 16);
  enc.SetItem(2, 16);
  std::vector<uint8_t> frame = TinyFrame(40, 56, 4096);
  DFRAME src{}, dst{};
  // The space after the last \x80 ends the hex escape. sizeof counts the terminator too, so the
  // record is 28 bytes and its block 35, within the 56 of stuffing.
  const char meta[] = "\x80\x80\x80\x80 metadata for the frame";
  std::memcpy(src.header.caption, meta, sizeof meta);
  src.header.caption_length = sizeof meta;
  src.flags = MV_FRAME_METADATA;
  dst.buffer = frame.data();
  dst.buffer_size = 4096;
  // The destination already holds the finished frame, and the source brings only metadata; the
  // trailer is added in place.
  dst.data_length = 252;
  ASSERT_EQ(enc.ConvertFrame(&src, &dst), 0u);
  EXPECT_EQ(dst.data_length, 252u) << "the block fits in the frame's stuffing";

  CProResCodec dec(MvFourcc("apcn"), 0, &status);
  dec.Open(0);
  // The output has no buffer, since only the metadata record is looked at here.
  DFRAME in{}, out{};
  in.buffer = frame.data();
  in.buffer_size = dst.data_length;
  in.data_length = dst.data_length;
  ASSERT_EQ(dec.ConvertFrame(&in, &out), 0u);
  EXPECT_TRUE(out.flags & MV_FRAME_METADATA);
  ASSERT_EQ(out.header.caption_length, sizeof meta);
  EXPECT_EQ(std::memcmp(out.header.caption, meta, sizeof meta), 0);

  // An output frame that holds no ProRes-format frame is refused before anything is written.
  std::vector<uint8_t> junk(512, 0);
  DFRAME bad_dst{};
  bad_dst.buffer = junk.data();
  bad_dst.buffer_size = 512;
  bad_dst.data_length = 100;
  // The source still carries its metadata, so the refusal comes from the destination's content.
  EXPECT_NE(enc.ConvertFrame(&src, &bad_dst), 0u);
  EXPECT_EQ(junk, std::vector<uint8_t>(512, 0));
}

}  // namespace
