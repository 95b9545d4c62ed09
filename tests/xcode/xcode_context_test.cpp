// The transcode context: what xcodeOpenFlags keeps, the options stored before the codecs exist, and every
// setter with and without a codec (the framework's recording test codec in the codec slots).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "framework/parameter_set_hooks.h"
#include "mirovane/xcode.h"
#include "platform/config_store.h"
#include "platform/frame_heap.h"
#include "platform/kq_types.h"
#include "tests/framework/test_codec.h"
#include "tests/support/test_support.h"
#include "xcode/xcode_check.h"
#include "xcode/xcode_context.h"

namespace {

// These tests drive the transcode context through its public functions, from open through the
// setters to close. While no codec exists, options and items are written into the context or its
// two records, and colour space, private data and configuration records are held back.
// XcodeApplyHeldSettings then delivers the held ones to the decoder the test puts in its slot. The
// allocation counter and the recorded builder call are globals of the whole process, so a test
// compares differences or resets them first.
std::atomic<long> g_news{0};

}  // namespace

// Counts allocations, so a refused open can be seen to allocate nothing. (The replacements pair malloc with
// free; the compiler cannot see that through the inlined allocators.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  g_news.fetch_add(1);
  // malloc may answer null for a size of 0, which would look like exhausted memory here, so at
  // least one byte is requested.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Failure is reported by returning null instead of throwing. The count goes up before the attempt,
// so a failed request is counted as well.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  g_news.fetch_add(1);
  return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form ignores the size, because free needs only the pointer that malloc gave.
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// The parameter is a reference to an array of five, four characters and the terminator, so a
// literal of another length does not compile.
constexpr uint32_t F(const char (&s)[5]) { return MvFourcc(s); }
constexpr uint32_t kUyvy = 0x59565955u;  // 'UYVY' in memory order
constexpr uint32_t kV210 = 0x76323130u;
constexpr uint32_t kYuv2 = 0x32767579u;

// Builds a record from raw zero bytes, so the fields no argument covers are known zeros when whole
// records are compared later with memcmp. Both code fields get the same value.
QLXVIDEO Record(uint32_t fourcc, int32_t w, int32_t h, uint16_t bits = 16, uint32_t codec_type = 0) {
  QLXVIDEO r;
  std::memset(&r, 0, sizeof r);
  r.header_size = 40;
  r.width = w;
  r.height = h;
  r.planes = 1;
  r.bit_count = bits;
  r.fourcc = fourcc;
  r.fourcc2 = fourcc;
  xcode::SetCodecType(r, codec_type);
  return r;
}

// Calls the test codec's registration function directly, without the factory. The caller gets the
// codec and puts it in a context slot, where xcodeClose frees it. If creation fails, the
// expectation is recorded and null comes back.
CCodec* RecordingCodec() {
  CCodec* codec = nullptr;
  // EXPECT is needed here because gtest's fatal ASSERT macros return without a value, which does
  // not compile in a function that returns a pointer.
  EXPECT_EQ(RegisterTestCodec(0x7FFFFFFEu, 0xFFFFFFFFu, nullptr, nullptr, nullptr, nullptr, &codec, F("tREC"), 0), 0u);
  return codec;
}

class XcodeContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The final 1 replaces a value already in the environment, so each test gets the path in its
    // own scratch directory. The variable is set before the root is closed, ready for the next use
    // of the store.
    setenv("MIROVANE_CONFIG", dir_.file("config.ini").c_str(), 1);
    kqCFGClose(kKQConfigRoot, 0);
  }
  // gtest runs this before the fixture's members are destroyed, so the store is closed while the
  // scratch directory object still exists.
  void TearDown() override { kqCFGClose(kKQConfigRoot, 0); }
  // Both records are locals that end with this call, so the context returned can only work from
  // its own copies.
  XCODE* OpenPair() {
    QLXVIDEO s = Record(F("dsvd"), 720, 480), d = Record(F("dsvd"), 720, 480);
    return xcodeOpenFlags(&s, &d, 0x55);
  }
  mvtest::ScratchDir dir_;
};

TEST_F(XcodeContextTest, ARefusedPairGivesNullAndAllocatesNothing) {
  QLXVIDEO s = Record(F("dsvd"), 720, 480), d = Record(F("dsvd"), 1280, 720);
  xcodeCheck(&s, &d, nullptr);  // the settings are read once, before counting
  // The two reads of the counter enclose both refused opens and their assertions, so an allocation
  // by any of them makes the numbers differ. The null argument calls come after the second read
  // and are not counted.
  const long before = g_news.load();
  EXPECT_EQ(xcodeOpen(&s, &d), nullptr);
  EXPECT_EQ(xcodeOpenFlags(&s, &d, 3), nullptr);
  EXPECT_EQ(g_news.load(), before);
  EXPECT_EQ(xcodeOpen(nullptr, &d), nullptr);
  EXPECT_EQ(xcodeOpen(&s, nullptr), nullptr);
}

TEST_F(XcodeContextTest, OpenKeepsBothRecordsAndTheFlags) {
  QLXVIDEO s = Record(F("AVd5"), 1920, 1080), d = Record(F("AVd8"), 1920, 1080);
  // A non-zero value in a field the pair does not depend on here shows that the whole record is
  // copied, not just its size and code.
  s.quality = 77;
  XCODE* ctx = xcodeOpenFlags(&s, &d, 0x1234);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(std::memcmp(&ctx->source, &s, sizeof s), 0);
  EXPECT_EQ(ctx->destination.fourcc, F("AVd5"));  // as xcodeCheck changed it
  EXPECT_EQ(ctx->flags, 0x1234u);
  EXPECT_EQ(ctx->decoder, nullptr);
  EXPECT_EQ(ctx->encoder, nullptr);
  EXPECT_EQ(ctx->work_frame, nullptr);
  EXPECT_EQ(ctx->rate_option, kXcodeUnset);
  EXPECT_EQ(ctx->frame_limit, 0x7FFFFFFFu);
  EXPECT_EQ(xcodeClose(ctx), 0u);
  XCODE* plain = xcodeOpen(&s, &d);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->flags, 0u);
  xcodeClose(plain);
}

// For the six listed types a kUyvy destination becomes kYuv2 in both code fields, while kV210 and
// a code of 0 stay as given.
TEST_F(XcodeContextTest, HostCodecTypesTake8BitAsYuv2) {
  struct Case {
    uint32_t source, fourcc;
    uint16_t bits;
    uint32_t type, expected;
  };
  std::vector<Case> cases;
  for (uint32_t type : {139u, 146u, 150u, 154u, 155u, 157u}) {
    cases.push_back({kUyvy, kUyvy, 16, type, kYuv2});
    cases.push_back({kUyvy, kV210, 20, type, kV210});
    cases.push_back({0, 0, 32, type, 0});
  }
  // 140 lies between the listed 139 and 146, so this case fails if the types are ever treated as
  // one range.
  cases.push_back({kUyvy, kUyvy, 16, 140, kUyvy});
  cases.push_back({kUyvy, kUyvy, 16, 0, kUyvy});
  for (const Case& c : cases) {
    QLXVIDEO s = Record(c.source, 720, 480, c.bits), d = Record(c.fourcc, 720, 480, c.bits, c.type);
    XCODE* ctx = xcodeOpen(&s, &d);
    ASSERT_NE(ctx, nullptr) << c.type << " " << c.fourcc;
    EXPECT_EQ(ctx->destination.fourcc, c.expected) << c.type << " " << c.fourcc;
    EXPECT_EQ(ctx->destination.fourcc2, c.expected) << c.type << " " << c.fourcc;
    EXPECT_EQ(d.fourcc, c.fourcc);  // the host's record keeps its code
    xcodeClose(ctx);
  }
}

// The cases share one context and run in order, so a row's expected value can depend on the row
// before it.
TEST_F(XcodeContextTest, OptionsBeforeTheCodecsAreStored) {
  XCODE* ctx = OpenPair();
  ASSERT_NE(ctx, nullptr);
  const QLXVIDEO source_before = ctx->source;
  struct Case {
    int32_t item;
    uint32_t value;
    uint32_t XcodeContext::*field;  // null: array or record fields, checked below
    uint32_t expected;
  };
  const int32_t opt = int32_t(MV_XCODE_OPTION);
  // For 4121, both 0 and all ones store 2200, and 30 is stored as it is. For 4117, all ones leaves
  // the field alone: it is still unset in the first such row, and still 5 after 5 was stored.
  const Case cases[] = {
      {opt | 4121, 0, &XcodeContext::rate_option, 2200},
      {opt | 4121, 30, &XcodeContext::rate_option, 30},
      {opt | 4121, 0xFFFFFFFFu, &XcodeContext::rate_option, 2200},
      {opt | 4117, 0xFFFFFFFFu, &XcodeContext::first_option, kXcodeUnset},
      {opt | 4117, 5, &XcodeContext::first_option, 5},
      {opt | 4117, 0xFFFFFFFFu, &XcodeContext::first_option, 5},
      {opt | 4118, 6, &XcodeContext::second_option, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xcodeSetCodecOption(ctx, c.item, c.value), 0u);
    EXPECT_EQ(ctx->*c.field, c.expected) << (c.item & 0x7FFFFFFF) << " " << c.value;
  }
  struct CountCase {
    uint32_t option, value;
    int slot;
    uint32_t expected;
  };
  // 9999 is the largest count accepted for 4134: 10000 leaves the slot unset at first and leaves
  // 9999 in place later. 0 is a real count, not a request to clear. Option 4139 uses slot 3, so
  // slots do not follow from the option number by subtraction.
  const CountCase counts[] = {{4134, 10000, 0, kXcodeUnset}, {4134, 9999, 0, 9999}, {4134, 10000, 0, 9999},
                              {4135, 0, 1, 0},               {4136, 12, 2, 12},     {4139, 40000, 3, kXcodeUnset},
                              {4139, 1, 3, 1}};
  for (const CountCase& c : counts) {
    // The answer is 0 even when the value is out of range and ignored, so only the field shows
    // whether it was taken.
    EXPECT_EQ(xcodeSetCodecOption(ctx, opt | int32_t(c.option), c.value), 0u);
    EXPECT_EQ(ctx->frame_count_option[c.slot], c.expected) << c.option << " " << c.value;
  }
  // Unused options change nothing.
  const XcodeContext before = *ctx;
  for (uint32_t option : {4119u, 4120u, 4133u, 4137u, 4138u, 4140u})
    EXPECT_EQ(xcodeSetCodecOption(ctx, opt | int32_t(option), 3), 0u);
  EXPECT_EQ(ctx->first_option, before.first_option);
  EXPECT_EQ(ctx->rate_option, before.rate_option);
  EXPECT_EQ(std::memcmp(ctx->frame_count_option, before.frame_count_option, sizeof before.frame_count_option), 0);

  // Items go into the record fields the codecs are set up from.
  EXPECT_EQ(xcodeSetCodecOption(ctx, 6, 5000), 0u);
  // Items 6 and 7 go into both records, while 8, 21, 33 and 34 are checked in the destination.
  EXPECT_EQ(xcodeSetCodecOption(ctx, 7, 25000), 0u);
  EXPECT_EQ(xcodeSetCodecOption(ctx, 8, 15), 0u);
  EXPECT_EQ(xcodeSetCodecOption(ctx, 21, 3), 0u);
  EXPECT_EQ(xcodeSetCodecOption(ctx, 33, 2), 0u);
  EXPECT_EQ(xcodeSetCodecOption(ctx, 34, 0x7A0029u), 0u);
  EXPECT_EQ(ctx->source.quality, 5000u);
  EXPECT_EQ(ctx->destination.quality, 5000u);
  EXPECT_EQ(ctx->source.data_rate, 25000u);
  EXPECT_EQ(ctx->destination.data_rate, 25000u);
  EXPECT_EQ(ctx->destination.gop_length, 15u);
  EXPECT_EQ(ctx->destination.ip_distance, 3u);
  EXPECT_EQ(ctx->destination.setting, 2u);
  EXPECT_EQ(ctx->destination.word_1096, 0x7A0029u);
  EXPECT_EQ(ctx->source.gop_length, source_before.gop_length);  // destination only
  // These copies are taken after the writes above, so the comparisons below show only what the
  // next loop changes.
  const QLXVIDEO s = ctx->source, d = ctx->destination;
  for (int32_t item : {0, 1, 2, 3, 4, 18, 37})
    EXPECT_EQ(xcodeSetCodecOption(ctx, item, 99), 0u);
  EXPECT_EQ(std::memcmp(&s, &ctx->source, sizeof s), 0);
  EXPECT_EQ(std::memcmp(&d, &ctx->destination, sizeof d), 0);
  xcodeClose(ctx);
}

// Keeps the records by value, so they can be examined after the call that passed their pointers
// has ended.
struct BuilderCall {
  int calls = 0;
  CCodec* codec = nullptr;
  QLXVIDEO source{}, destination{};
};
BuilderCall g_builder_call;
// Reads both records without a null test, so it must be called with two real ones. The unusual
// result 0x5E lets a test recognise the builder's answer when a setter passes it on.
uint32_t RecordBuilder(CCodec* codec, QLXVIDEO* source, QLXVIDEO* destination) {
  ++g_builder_call.calls;
  g_builder_call.codec = codec;
  g_builder_call.source = *source;
  g_builder_call.destination = *destination;
  return 0x5E;
}

TEST_F(XcodeContextTest, SettersKeepWhatComesBeforeTheCodecsAndHandItOver) {
  mvSetDecoderConfigurationBuilder(RecordBuilder);
  // The call counts below are absolute, so an earlier run's state has to be cleared first.
  g_builder_call = {};
  XCODE* ctx = OpenPair();
  ASSERT_NE(ctx, nullptr);
  // Without a codec: 0, and nothing is lost.
  int64_t value = 41;
  EXPECT_EQ(xcodeGetCodecOption(ctx, 3, &value, 8), 0u);
  EXPECT_EQ(value, 41);
  EXPECT_EQ(xcodeSetCodecColorSpace(ctx, kV210), 0u);
  std::vector<uint8_t> record(1428);
  // 7 is odd, so the byte pattern repeats only every 256 bytes, and a shifted or shortened copy
  // would not compare equal. Index 37, for example, gives 259, stored as 3.
  for (size_t i = 0; i < record.size(); ++i) record[i] = uint8_t(i * 7);
  uint32_t size = uint32_t(record.size());
  EXPECT_EQ(xcodeSetPrivateData(ctx, record.data(), &size), 0u);
  record[0] ^= 0xFF;  // the context keeps its own copy
  uint32_t out_size = 0;
  EXPECT_EQ(xcodeGetPrivateData(ctx, nullptr, &out_size), 0u);
  const char meta[] = "reel 7";
  EXPECT_EQ(xcodeSetMetaData(ctx, 0x20, meta, sizeof meta), 0u);
  char back[16] = {};
  // The size returned includes the terminator: six characters and a zero make 7.
  EXPECT_EQ(qlxInfoGet(ctx->metadata, 0x20, back, sizeof back), sizeof meta);
  EXPECT_STREQ(back, meta);
  QLXVIDEO hs = Record(F("avc1"), 1920, 1080), hd = Record(F("avc1"), 1280, 720);
  EXPECT_EQ(xcodesetHevcAvcc(ctx, &hs, &hd), 0u);
  EXPECT_EQ(g_builder_call.calls, 0);
  // A missing source record is refused with all ones. The pair held by the previous call survives,
  // as the widths and heights checked after the hand-over show.
  EXPECT_EQ(xcodesetHevcAvcc(ctx, nullptr, &hd), 0xFFFFFFFFu);

  // The step makes its codec, sets it up for its route, then hands over what was kept.
  ctx->decoder = RecordingCodec();
  ASSERT_NE(ctx->decoder, nullptr);
  // A different colour space is set first, so finding kV210 afterwards proves that the held value
  // replaced it.
  ctx->decoder->SetColorSpace(F("2vuy"));
  EXPECT_EQ(XcodeApplyHeldSettings(ctx), kRecordedColourSpace);
  EXPECT_EQ(ctx->decoder->GetColorSpace(), kV210);
  std::vector<uint8_t> got(1428);
  uint32_t got_size = uint32_t(got.size());
  EXPECT_EQ(ctx->decoder->GetPrivateData(got.data(), &got_size), kRecordedPrivateData);
  // Undoes the earlier flip of the first byte, so the vector again matches what was passed in when
  // the context copied it.
  record[0] ^= 0xFF;
  EXPECT_EQ(got, record);
  EXPECT_EQ(g_builder_call.calls, 1);
  EXPECT_EQ(g_builder_call.codec, ctx->decoder);
  EXPECT_EQ(g_builder_call.source.width, 1920);
  EXPECT_EQ(g_builder_call.destination.height, 720);
  // Each is handed over once.
  ctx->decoder->SetColorSpace(F("2vuy"));
  // With nothing left to hand over the answer is 0, and the colour space set on the line before is
  // left alone.
  EXPECT_EQ(XcodeApplyHeldSettings(ctx), 0u);
  EXPECT_EQ(ctx->decoder->GetColorSpace(), F("2vuy"));
  EXPECT_EQ(g_builder_call.calls, 1);

  // With the codec, every setter forwards and answers its result.
  EXPECT_EQ(xcodeSetCodecOption(ctx, 3, 1280), kRecordedItem);
  EXPECT_EQ(ctx->destination.width, 720);  // forwarded, not stored
  // Without a codec a value of 0 would have stored 2200. Now the option goes to the codec and the
  // field stays unset.
  EXPECT_EQ(xcodeSetCodecOption(ctx, int32_t(MV_XCODE_OPTION | 4121), 0), kRecordedItem);
  EXPECT_EQ(ctx->rate_option, kXcodeUnset);
  value = 0;
  EXPECT_EQ(xcodeGetCodecOption(ctx, 3, &value, 8), 1280u);
  EXPECT_EQ(value, 1280);
  value = 5;
  // The recording codec adds the incoming value to the item number, 100 + 5 = 105, so the result
  // shows that the argument was read as well as written.
  EXPECT_EQ(xcodeGetCodecOption(ctx, 100, &value, 8), 105u);  // the value argument reaches the codec
  value = 5;
  EXPECT_EQ(xcodeGetCodecOption(ctx, 100, &value, 4), 100u);  // too small to be read or written
  EXPECT_EQ(value, 5);
  EXPECT_EQ(xcodeSetCodecColorSpace(ctx, kUyvy), kRecordedColourSpace);
  EXPECT_EQ(ctx->decoder->GetColorSpace(), kUyvy);
  uint8_t small[3] = {1, 2, 3};
  uint32_t small_size = 3;
  EXPECT_EQ(xcodeSetPrivateData(ctx, small, &small_size), kRecordedPrivateData);
  uint8_t small_back[3] = {};
  // The size is passed by pointer, so it is set again before each call that uses it.
  small_size = 3;
  EXPECT_EQ(xcodeGetPrivateData(ctx, small_back, &small_size), kRecordedPrivateData);
  EXPECT_EQ(small_back[2], 3);
  const char meta2[] = "scene 2";
  // Metadata goes to both places once there is a codec: the context's own list and the codec.
  EXPECT_EQ(xcodeSetMetaData(ctx, 0x21, meta2, sizeof meta2), kRecordedMetaData);
  char meta_back[16] = {};
  EXPECT_EQ(qlxInfoGet(ctx->metadata, 0x21, meta_back, sizeof meta_back), sizeof meta2);
  EXPECT_EQ(ctx->decoder->GetMetaData(meta_back, 0x21, sizeof meta_back), 0u);
  EXPECT_STREQ(meta_back, meta2);
  EXPECT_EQ(xcodesetHevcAvcc(ctx, &hs, &hd), 0x5Eu);
  EXPECT_EQ(g_builder_call.calls, 2);

  // The encoder's private data is the one asked for once there is an encoder.
  ctx->encoder = RecordingCodec();
  // These bytes differ from the decoder's 1, 2, 3, so a first byte of 9 shows which codec
  // answered.
  uint8_t enc[2] = {9, 8};
  uint32_t enc_size = 2;
  ctx->encoder->SetPrivateData(enc, &enc_size);
  uint8_t enc_back[2] = {};
  enc_size = 2;
  EXPECT_EQ(xcodeGetPrivateData(ctx, enc_back, &enc_size), kRecordedPrivateData);
  EXPECT_EQ(enc_back[0], 9);

  // Close frees the codecs and the work frame.
  const uint32_t frames = mvFrameHeapLiveCount();
  // The live count was read before this allocation, so it returns to that number only if close
  // releases the frame now owned by the context.
  ASSERT_EQ(DFrameMemTrace(10, 4096, 0, &ctx->work_frame, "test", __LINE__), 0u);
  EXPECT_EQ(xcodeClose(ctx), 0u);
  EXPECT_EQ(mvFrameHeapLiveCount(), frames);
  // The builder is shared by the process, so it is removed to keep later tests from calling this
  // one.
  mvSetDecoderConfigurationBuilder(nullptr);
}

TEST_F(XcodeContextTest, NullContextsAndOversizedPrivateData) {
  uint32_t size = 4;
  int64_t value = 3;
  uint8_t data[4] = {};
  // A null context is answered with 0 by close and by every setter and getter here, even when the
  // other arguments are null too.
  EXPECT_EQ(xcodeClose(nullptr), 0u);
  EXPECT_EQ(xcodeSetCodecOption(nullptr, 3, 1), 0u);
  EXPECT_EQ(xcodeGetCodecOption(nullptr, 3, &value, 8), 0u);
  EXPECT_EQ(xcodeSetCodecColorSpace(nullptr, kV210), 0u);
  EXPECT_EQ(xcodeSetPrivateData(nullptr, data, &size), 0u);
  EXPECT_EQ(xcodeGetPrivateData(nullptr, data, &size), 0u);
  EXPECT_EQ(xcodeSetMetaData(nullptr, 1, data, 4), 0u);
  EXPECT_EQ(xcodesetHevcAvcc(nullptr, nullptr, nullptr), 0u);

  XCODE* ctx = OpenPair();
  ASSERT_NE(ctx, nullptr);
  // One byte more than the context will hold. The data is refused whole, with nothing kept, rather
  // than cut to the limit.
  std::vector<uint8_t> big(kXcodeMaxHeldPrivateData + 1);
  uint32_t big_size = uint32_t(big.size());
  EXPECT_EQ(xcodeSetPrivateData(ctx, big.data(), &big_size), 0xFFFFFFFFu);
  EXPECT_FALSE(ctx->held_private_data);
  xcodeClose(ctx);
}

}  // namespace
