// The codec base class and its conversion wrapper, driven directly (the C host test drives the exports).
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/codec.h"
#include "framework/colour_metadata.h"
#include "framework/factory.h"
#include "platform/config_store.h"
#include "platform/frame_heap.h"
#include "platform/kq_types.h"
#include "platform/log.h"
#include "tests/framework/test_codec.h"
#include "tests/support/test_support.h"

namespace {

// Runs Close while the codec is still a whole object and only then deletes it, so a test that
// returns early from an ASSERT also closes its codec.
struct CodecDeleter {
  void operator()(CCodec* c) const {
    if (c) {
      c->Close();
      delete c;
    }
  }
};
using CodecPtr = std::unique_ptr<CCodec, CodecDeleter>;

// The array reference takes exactly four characters and the terminator, so a shorter code needs
// its trailing space, as in "tOK ", or it doesn't compile. The direction is given twice and both
// must agree: flags 0x1000 goes with compress 1, flags 0 with compress 0.
CodecPtr Make(const char (&fourcc)[5], uint32_t flags, uint8_t compress) {
  CCodec* codec = nullptr;
  EXPECT_EQ(RegisterTestCodec(0x7FFFFFFF, MvFourcc(fourcc), nullptr, nullptr, nullptr, nullptr, &codec, MvFourcc(fourcc),
                              flags),
            0u);
  codec->Open(compress);
  return CodecPtr(codec);
}

// A DFRAME together with the zeroed memory it describes. frame.buffer points into bytes, so bytes
// must not be resized afterwards, and a copy of a Frame would still point at the first one's
// memory.
struct Frame {
  DFRAME frame{};
  std::vector<uint8_t> bytes;
  explicit Frame(size_t capacity, size_t length = 0) : bytes(capacity) {
    frame.record_size = sizeof(DFRAME);
    frame.buffer = bytes.data();
    frame.buffer_size = static_cast<uint32_t>(capacity);
    frame.data_length = static_cast<uint32_t>(length);
  }
};

class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Closes whatever configuration an earlier test left open before the variable changes, so that
    // settings are read from this test's own file and not from the previous one.
    kqCFGClose(kKQConfigRoot, 1);
    setenv("MIROVANE_CONFIG", dir_.file("config.ini").c_str(), 1);
  }
  void TearDown() override {
    // TearDown runs before dir_ is destroyed, so the configuration is closed while its folder
    // still exists.
    kqCFGClose(kKQConfigRoot, 1);
    unsetenv("MIROVANE_CONFIG");
  }
  // GoogleTest builds a new fixture for each test, so each one starts with its own folder and no
  // config.ini from another.
  mvtest::ScratchDir dir_;
};

// Converts picture n (frame number n, time 100 + n, time valid for odd n, data starting with `first`); an
// output picture's label joins `labels` after checking that its data, time and time flag are picture n's.
uint32_t ConvertLabelled(CCodec* codec, uint32_t n, uint8_t first, std::vector<uint32_t>* labels) {
  // Both frames are new on each call and dst starts with length 0, so a length other than 0
  // afterwards means that this call put out a picture.
  Frame src(16, 16), dst(16);
  src.frame.header.frame_number = n;
  src.frame.presentation_time = 100 + n;
  src.frame.flags = (n % 2) ? MV_FRAME_TIME_VALID : 0;
  // The first byte is either the picture's own number, which lets an output be matched to its
  // header, or one of the marker values that make the test codec fail or throw.
  src.bytes[0] = first;
  const uint32_t result = codec->ConvertFrame(&src.frame, &dst.frame);
  // There are three outcomes: a failure must leave length 0, a success with data yields a label,
  // and a success without data means the codec kept the picture, so nothing is recorded.
  if (result != 0) {
    EXPECT_EQ(dst.frame.data_length, 0u);
  } else if (dst.frame.data_length) {
    labels->push_back(dst.frame.header.frame_number);
    EXPECT_EQ(dst.bytes[0], dst.frame.header.frame_number) << "the data and its header travel together";
    EXPECT_EQ(dst.frame.presentation_time, 100 + dst.frame.header.frame_number);
    EXPECT_EQ((dst.frame.flags & MV_FRAME_TIME_VALID) != 0, (dst.frame.header.frame_number % 2) == 1);
  }
  return result;
}

TEST_F(FrameworkTest, OutputsCarryTheHeaderOfThePictureSubmittedThatManyCallsEarlier) {
  CodecPtr codec = Make("tHLD", 0x1000, 1);
  std::vector<uint32_t> labels;
  // The codec holds two pictures back, so call 3 puts out picture 1 and call 6 puts out picture 4.
  // Pictures 5 and 6 are still inside at the end, which is why two headers remain until the reset
  // drops them.
  for (uint32_t n = 1; n <= 6; ++n) ASSERT_EQ(ConvertLabelled(codec.get(), n, static_cast<uint8_t>(n), &labels), 0u);
  EXPECT_EQ(labels, (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(codec->saved_header_count(), 2u);
  CCodecReset(codec.get(), 0);
  EXPECT_EQ(codec->saved_header_count(), 0u);
}

// A picture that fails (an error or an exception) never comes out, so its header must not label the
// pictures after it: for a codec that outputs each picture at once and for one that holds two back.
TEST_F(FrameworkTest, AFailedConversionLeavesNoHeaderBehind) {
  for (const char* name : {"tOK ", "tHLD"}) {
    SCOPED_TRACE(name);
    // Make needs a real five-character array, and the loop variable is only a pointer, so the code
    // is copied with its terminator.
    const char fourcc[5] = {name[0], name[1], name[2], name[3], 0};
    CodecPtr codec = Make(fourcc, 0x1000, 1);
    std::vector<uint32_t> labels;
    for (uint32_t n = 1; n <= 9; ++n) {
      // Picture 3 fails with an error and picture 6 with an exception, so both failure paths are
      // crossed in one run, with good pictures before, between and after them.
      const uint8_t first = n == 3 ? kFailingPicture : n == 6 ? kThrowingPicture : static_cast<uint8_t>(n);
      EXPECT_EQ(ConvertLabelled(codec.get(), n, first, &labels) != 0, n == 3 || n == 6) << "picture " << n;
    }
    if (std::string(name) == "tOK ") {
      EXPECT_EQ(labels, (std::vector<uint32_t>{1, 2, 4, 5, 7, 8, 9}));
      EXPECT_EQ(codec->saved_header_count(), 0u);
    } else {
      // Calls 4, 5, 7, 8 and 9 put out pictures 1, 2, 4, 5 and 7, leaving 8 and 9 held. Had the
      // header of picture 3 stayed queued, picture 4 would have come out labelled 3.
      EXPECT_EQ(labels, (std::vector<uint32_t>{1, 2, 4, 5, 7}));
      EXPECT_EQ(codec->saved_header_count(), 2u) << "only the two held pictures' headers wait";
    }
  }
}

TEST_F(FrameworkTest, ADecodersCaptionsSurviveTheHeaderCarriedFromTheSource) {
  CodecPtr codec = Make("tCAP", 0, 0);
  Frame src(16, 16), dst(16);
  src.frame.header.frame_number = 12;
  ASSERT_EQ(codec->ConvertFrame(&src.frame, &dst.frame), 0u);
  EXPECT_EQ(dst.frame.header.frame_number, 12u);
  // The source carries no caption, so copying its header over the destination as a whole would
  // wipe what the codec wrote. The frame number must come from the source and the caption fields
  // from the codec.
  EXPECT_EQ(dst.frame.header.caption_length, 7u);
  EXPECT_EQ(dst.frame.header.caption_kind, 4096u);
  EXPECT_EQ(std::memcmp(dst.frame.header.caption, "CAPTION", 7), 0);
}

TEST_F(FrameworkTest, SavedHeadersStayBoundedWhenNothingIsOutput) {
  CodecPtr codec = Make("tNIL", 0, 0);
  Frame src(16, 16), dst(16);
  // Each call succeeds without output, so no saved header is ever used up. 200 calls must exceed
  // kMaxSavedHeaders for the limit to show; raise the count if that constant grows past it.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(codec->ConvertFrame(&src.frame, &dst.frame), 0u);
  EXPECT_EQ(codec->saved_header_count(), CCodec::kMaxSavedHeaders);
}

// Reads the base class's fields as the constructor left them.
struct DefaultsProbe : CCodec {
  // Deriving from CCodec gives Check access to the base's fields. The two overrides below are
  // stubs that return 0 and play no part in the checks.
  DefaultsProbe(uint32_t fourcc, uint32_t flags, uint32_t* status) : CCodec(fourcc, flags, status) {}
  uint64_t GetItem(uint32_t, int64_t) override { return 0; }
  uint32_t Convert(DFRAME*, DFRAME*) override { return 0; }
  void Check() const {
    // Widening to int64_t lets signed and unsigned fields share one table. It also keeps all ones
    // apart from minus one: an unsigned 32-bit field reads 4294967295, while the last frame number
    // must be a signed -1.
    const struct {
      const char* field;
      int64_t value, want;
    } fields[] = {
        {"flags", flags_, 0},
        {"switch 1", switch1_, 1},
        {"switch 2", switch2_, 1},
        {"stream FOURCC", stream_fourcc_, fourcc_},
        {"colour space", colour_space_, 0},
        {"width", width_, 720},
        {"height", height_, 480},
        {"bit count", bit_count_, 32},
        {"quality", quality_, 10000},
        {"bit rate", bit_rate_, 5000000},
        {"rate numerator", rate_numerator_, 30000},
        {"rate denominator", static_cast<int64_t>(rate_denominator_), 1001},
        {"audio rate", audio_rate_, 48000},
        {"audio bits", audio_bits_, 16},
        {"audio scale", audio_scale_, 10000},
        {"audio channels", audio_channels_, 1},
        {"audio block", audio_block_, 0xFFFFFFFF},
        {"file type", file_type_, 0xFFFFFFFF},
        {"time-code mode", timecode_mode_, 0},
        {"last frame number", last_frame_number_, -1},
        {"preview width", preview_width_, 960},
        {"preview height", preview_height_, 540},
        {"source header word", source_header_word_, 0xFFFFFFFF},
        {"timing switch", timing_switch_, 0},
    };
    for (const auto& f : fields) EXPECT_EQ(f.value, f.want) << f.field;
    // The option block: 16 cleared setting bytes, the largest GOP, the rest all ones.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(option_block_[i], 0) << "option byte " << i;
    uint64_t max_gop = 0;
    // The block is an array of bytes, so the 64-bit value at offset 16 is copied out instead of
    // being read through a cast pointer. It fills bytes 16 to 23, and the all-ones part starts at
    // 24.
    std::memcpy(&max_gop, option_block_ + 16, sizeof max_gop);
    EXPECT_EQ(max_gop, 0x7FFFFFFFu);
    for (size_t i = 24; i < sizeof option_block_; ++i) EXPECT_EQ(option_block_[i], 0xFF) << "option byte " << i;
    const uint32_t stereo[10] = {1, 0, 32768, 32768, 960, 540, 2000, 0, 40, 20};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(stereo_config_[i], stereo[i]) << "stereo setting " << i;
  }
  uint32_t decompressing() const { return decompress_; }
};

TEST_F(FrameworkTest, ConstructorDefaultsAndTimeCodecsWriteBack) {
  // Starts at 1 so that the 0 expected below proves the constructor wrote it; v is preset to 99
  // for the same reason.
  uint32_t status = 1;
  DefaultsProbe decoder(0, 0, &status);  // 0 is a raw RGB code
  EXPECT_EQ(status, 0u);
  decoder.Check();
  EXPECT_EQ(decoder.decompressing(), 1u) << "without the compress flag";
  uint32_t v = 99;
  EXPECT_EQ(kqCFGValueDword(kKQConfigRoot, "Sternfield\\Codecs", "TimeCodecs", &v, 0), 0u);
  EXPECT_EQ(v, 0u) << "written back as 0 on the first construction";

  DefaultsProbe encoder(0, 0x1000, &status);
  EXPECT_EQ(encoder.decompressing(), 0u) << "factory flag 0x1000 compresses";
  // The same table holds for an encoder, including flags of 0: the 0x1000 passed in shows up in
  // decompress_ and is not kept in flags_.
  encoder.Check();

  uint32_t not_rgb = 0;
  // Only the status tells of the refusal, since the constructor still completes. The status starts
  // at 0 here, so all ones must have been written.
  DefaultsProbe other(MvFourcc("apch"), 0, &not_rgb);
  EXPECT_EQ(not_rgb, 0xFFFFFFFFu) << "the base reports a FOURCC that is not raw RGB";

  // The base answers of the operations a codec does not override.
  CodecPtr codec(NewPassThroughCodec(0, 0));
  EXPECT_EQ(codec->GetColorSpace(), 0u);
  EXPECT_EQ(codec->SetItem(2, 5), kCodecFail);
  EXPECT_TRUE(codec->CanCompressColorSpace(0));
  EXPECT_FALSE(codec->CanDecompressColorSpace(0x59565955));
  EXPECT_EQ(codec->DoModalSettings(), kCodecFail);
  uint32_t size = 0;
  EXPECT_EQ(codec->GetPrivateData(&size, &size), kCodecFail);
  // With no buffer the base answers 0, while the same request with a buffer fails.
  EXPECT_EQ(codec->GetPrivateData(nullptr, &size), 0u);
  EXPECT_EQ(codec->SetMetaData(7, "abc", 3), 0u);
  char meta[4] = {};
  // The key comes second here but first in SetMetaData. Three bytes are stored without a
  // terminator; the zeroed fourth byte of meta ends the string for the comparison.
  EXPECT_EQ(codec->GetMetaData(meta, 7, 3), 0u);
  EXPECT_STREQ(meta, "abc");
}

TEST_F(FrameworkTest, PerCallTimingLinesFollowTheFormat) {
  FILE* f = std::fopen(dir_.file("config.ini").c_str(), "wb");
  std::fputs("[Sternfield\\Codecs]\nTimeCodecs=dword:00000001\n", f);
  std::fclose(f);
  // The file was written behind the configuration's back, so it is closed here, before the codec
  // is constructed and reads TimeCodecs.
  kqCFGClose(kKQConfigRoot, 1);
  std::vector<std::string> lines;
  // The callback captures nothing, so it converts to a plain function pointer and reaches the
  // vector through ctx. The capture must be taken off again before lines goes out of scope.
  mvLogSetCapture([](void* ctx, uint32_t, const char* t) { static_cast<std::vector<std::string>*>(ctx)->push_back(t); },
                  &lines);
  {
    // The inner scope closes and deletes the codec while the capture is still on, so lines logged
    // at that point are collected too.
    CodecPtr codec = Make("tOK ", 0x1000, 1);
    codec->SetColorSpace(0);
    Frame src(8, 8), dst(8);
    codec->ConvertFrame(&src.frame, &dst.frame);
  }
  mvLogSetCapture(nullptr, nullptr);
  bool found = false;
  // rfind with position 0 is a prefix test. The digits after 0x and the measured time differ from
  // run to run, so only the fixed text around them is compared.
  for (const std::string& l : lines)
    if (l.rfind("\nCodecbase CDCw tOK ->RGBA 0x", 0) == 0 && l.find(" ms (") != std::string::npos) found = true;
  EXPECT_TRUE(found);
}

TEST_F(FrameworkTest, AppendFrameDataGrowsHeapFramesAndRefusesOverflow) {
  CodecPtr codec = Make("tOK ", 0, 0);
  DFRAME* frame = nullptr;
  ASSERT_EQ(DFrameMemTrace(10, 8, 0x2120, &frame, "test", __LINE__), 0u);
  frame->header.frame_number = 5;
  std::memcpy(frame->buffer, "abcd", 4);
  frame->data_length = 4;
  const char more[] = "0123456789";
  // Takes the address of the pointer because growing may replace the frame, so use frame
  // afterwards and no older copy of it. Here 1 means appended and 0 refused, unlike ConvertFrame,
  // where 0 is success. The length 10 leaves out the terminator: 4 + 10 = 14.
  ASSERT_EQ(codec->AppendFrameData(&frame, more, 10), 1u);
  EXPECT_EQ(frame->data_length, 14u);
  EXPECT_EQ(std::memcmp(frame->buffer, "abcd0123456789", 14), 0);
  EXPECT_EQ(frame->header.frame_number, 5u) << "the grown frame keeps its header";
  EXPECT_EQ(codec->AppendFrameData(&frame, nullptr, 10), 0u);
  EXPECT_EQ(codec->AppendFrameData(&frame, more, 0), 0u);
  // A length near 4 GiB must not wrap the size check.
  uint32_t real_length = frame->data_length;
  frame->data_length = 0xFFFFFFF0u;
  // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, and 16 bytes would seem to fit. The length is
  // faked only for this call and then restored.
  EXPECT_EQ(codec->AppendFrameData(&frame, more, 0x20), 0u);
  frame->data_length = real_length;
  // Frames flagged 0x1000 are not grown.
  frame->flags |= 0x1000;
  // As many bytes as the whole buffer, on top of the 14 already in it, can't fit without growing.
  std::vector<uint8_t> big(frame->buffer_size);
  EXPECT_EQ(codec->AppendFrameData(&frame, big.data(), static_cast<uint32_t>(big.size())), 0u);
  DFrameMemTrace(11, 0, 0, &frame, "test", __LINE__);
}

TEST(ColourBlock, MergeAndNormalise) {
  DFRAME_COLOUR a{}, b{};
  b.flags = MV_COLOUR_PRIMARIES | MV_COLOUR_MAX_CLL | MV_COLOUR_FLAG_BIT24;
  b.primaries = 9;
  b.max_cll = 1000;
  b.matrix = 5;  // not valid in b: not copied
  a.matrix = 1;
  a.flags = MV_COLOUR_MATRIX;
  mvColourMerge(&a, b);
  EXPECT_EQ(a.primaries, 9u);
  EXPECT_EQ(a.matrix, 1u);
  const double max_cll = a.max_cll;  // packed field: compared by value
  EXPECT_EQ(max_cll, 1000.0);
  // The flags are the union of both blocks, and fields b doesn't flag keep a's value, as the
  // matrix does.
  EXPECT_EQ(a.flags, MV_COLOUR_MATRIX | MV_COLOUR_PRIMARIES | MV_COLOUR_MAX_CLL | MV_COLOUR_FLAG_BIT24);

  struct Case {
    uint32_t flags, transfer, hdr;
    uint32_t want_flags, want_transfer, want_hdr;
  };
  // In turn: an HDR transfer alone also fills the plain transfer; transfer 16 (PQ) is copied to
  // the HDR field and sets the flag; transfer 1 (BT.709) stays as it is; transfer 14 with the HDR
  // flag already set is copied as well.
  const Case cases[] = {
      {MV_COLOUR_HDR_TRANSFER, 0, 18, MV_COLOUR_HDR_TRANSFER | MV_COLOUR_TRANSFER | MV_COLOUR_FLAG_HDR, 18, 18},
      {MV_COLOUR_TRANSFER, 16, 0, MV_COLOUR_TRANSFER | MV_COLOUR_HDR_TRANSFER | MV_COLOUR_FLAG_HDR, 16, 16},
      {MV_COLOUR_TRANSFER, 1, 0, MV_COLOUR_TRANSFER, 1, 0},
      {MV_COLOUR_TRANSFER | MV_COLOUR_FLAG_HDR, 14, 0, MV_COLOUR_TRANSFER | MV_COLOUR_HDR_TRANSFER | MV_COLOUR_FLAG_HDR, 14, 14},
  };
  for (const Case& c : cases) {
    DFRAME_COLOUR x{};
    x.flags = c.flags;
    x.transfer = c.transfer;
    x.hdr_transfer = c.hdr;
    mvColourNormalise(&x);
    EXPECT_EQ(x.flags, c.want_flags);
    EXPECT_EQ(x.transfer, c.want_transfer);
    EXPECT_EQ(x.hdr_transfer, c.want_hdr);
  }
}

// Colour codes in real compressed frames made by FFmpeg.
class CompressedColourTest : public FrameworkTest {
 protected:
  std::string Probe(const std::string& path) {
    std::string out = dir_.file("probe.txt");
    mvtest::RunCommand("ffprobe -v error -select_streams v -show_frames -show_entries "
                       "frame=color_primaries,color_transfer,color_space -of compact=p=0:nk=1 " + path + " > " + out);
    auto bytes = mvtest::ReadFile(out);
    std::string text(bytes.begin(), bytes.end());
    // Only the first line is kept, so further frames don't matter.
    text = text.substr(0, text.find('\n'));
    // The three colour fields; side data may follow.
    size_t bar = text.find('|');
    // Steps to the third bar and cuts there, so "a|b|c|d" becomes "a|b|c". With fewer bars, bar
    // ends as npos and substr keeps the whole text.
    if (bar != std::string::npos) bar = text.find('|', bar + 1);
    if (bar != std::string::npos) bar = text.find('|', bar + 1);
    return text.substr(0, bar);
  }

  static const char* Colours() {
    // setparams only labels the pictures and converts no pixels. The names stand for primaries 9,
    // transfer 16 and matrix 9, the numbers the tests expect back.
    return "-vf setparams=color_primaries=bt2020:color_trc=smpte2084:colorspace=bt2020nc";
  }
};

// Decodes through a pass-through codec: the compressed data's colour codes land in the colour block.
DFRAME_COLOUR DecodeColour(uint32_t fourcc, const std::vector<uint8_t>& data) {
  CodecPtr codec(NewPassThroughCodec(fourcc, 0));
  codec->Open(0);
  // The new destination header has no colour codes, and neither has the source's, so codes found
  // afterwards were read from the data.
  Frame src(data.size(), data.size()), dst(data.size());
  std::memcpy(src.bytes.data(), data.data(), data.size());
  EXPECT_EQ(codec->ConvertFrame(&src.frame, &dst.frame), 0u);
  return dst.frame.header.colour;
}

// Encodes through a pass-through codec with other codes in the source's colour block.
std::vector<uint8_t> EncodeColour(uint32_t fourcc, const std::vector<uint8_t>& data, uint32_t primaries,
                                  uint32_t transfer, uint32_t matrix, uint32_t buffer_size) {
  CodecPtr codec(NewPassThroughCodec(fourcc, 0x1000));
  codec->Open(1);
  // The vector has 64 spare bytes whatever buffer_size claims, so a caller can state a tight size.
  // buffer_size must not exceed data.size() + 64.
  Frame src(data.size(), data.size()), dst(data.size() + 64);
  dst.frame.buffer_size = buffer_size;  // what the host says the destination holds
  std::memcpy(src.bytes.data(), data.data(), data.size());
  src.frame.header.colour.flags = MV_COLOUR_PRIMARIES | MV_COLOUR_TRANSFER | MV_COLOUR_MATRIX;
  src.frame.header.colour.primaries = primaries;
  src.frame.header.colour.transfer = transfer;
  src.frame.header.colour.matrix = matrix;
  dst.frame.flags = MV_FRAME_PICTURE_I;
  EXPECT_EQ(codec->ConvertFrame(&src.frame, &dst.frame), 0u);
  return std::vector<uint8_t>(dst.bytes.begin(), dst.bytes.begin() + dst.frame.data_length);
}

TEST_F(CompressedColourTest, ProResFrameCodesReadAndWritten) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
  std::string mov = dir_.file("c.mov");
  // Clearing write_colr keeps the colour atom out of the container, so what ffprobe reports comes
  // from the frame itself.
  ASSERT_EQ(mvtest::RunFfmpeg(std::string("-f lavfi -i testsrc2=size=128x96:rate=1 -frames:v 1 ") + Colours() +
                              " -c:v prores_ks -profile:v 3 -movflags -write_colr " + mov),
            0);
  std::vector<uint8_t> file = mvtest::ReadFile(mov);
  // std::end("icpf") - 1 leaves the string's terminator out of the search.
  auto tag = std::search(file.begin(), file.end(), std::begin("icpf"), std::end("icpf") - 1);
  ASSERT_NE(tag, file.end());
  // A frame begins with its big-endian size, four bytes ahead of the tag, and that size counts
  // itself and the tag. Bytes 00 00 12 34 would mean 4660 bytes from start.
  size_t start = static_cast<size_t>(tag - file.begin()) - 4;
  uint32_t size = (uint32_t(file[start]) << 24) | (uint32_t(file[start + 1]) << 16) | (uint32_t(file[start + 2]) << 8) |
                  file[start + 3];
  std::vector<uint8_t> frame(file.begin() + start, file.begin() + start + size);

  DFRAME_COLOUR c = DecodeColour(MvFourcc("apch"), frame);
  EXPECT_EQ(c.primaries, 9u);
  EXPECT_EQ(c.transfer, 16u);
  EXPECT_EQ(c.matrix, 9u);

  std::vector<uint8_t> rewritten = EncodeColour(MvFourcc("apch"), frame, 1, 1, 1, size + 64);
  ASSERT_EQ(rewritten.size(), frame.size());
  // The equal size checked above lets the frame be laid over the old one without moving anything
  // else in the file.
  std::copy(rewritten.begin(), rewritten.end(), file.begin() + start);
  std::string patched = dir_.file("patched.mov");
  mvtest::WriteFile(patched, file.data(), file.size());
  EXPECT_EQ(Probe(patched), "bt709|bt709|bt709");
  // ffprobe prints matrix, primaries, transfer, whatever order the request names them in. The
  // unpatched file still shows its first codes, so the change came from the rewrite.
  EXPECT_EQ(Probe(mov), "bt2020nc|bt2020|smpte2084");
}

TEST_F(CompressedColourTest, Mpeg2SequenceDisplayExtensionReadAndWritten) {
  if (!mvtest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
  std::string m2v = dir_.file("c.m2v");
  ASSERT_EQ(mvtest::RunFfmpeg(std::string("-f lavfi -i testsrc2=size=128x96:rate=25 -frames:v 1 ") + Colours() +
                              " -c:v mpeg2video -f mpeg2video " + m2v),
            0);
  std::vector<uint8_t> stream = mvtest::ReadFile(m2v);
  DFRAME_COLOUR c = DecodeColour(MvFourcc("mpg2"), stream);
  EXPECT_EQ(c.flags & (MV_COLOUR_PRIMARIES | MV_COLOUR_TRANSFER | MV_COLOUR_MATRIX),
            MV_COLOUR_PRIMARIES | MV_COLOUR_TRANSFER | MV_COLOUR_MATRIX);
  EXPECT_EQ(c.primaries, 9u);
  EXPECT_EQ(c.transfer, 16u);
  EXPECT_EQ(c.matrix, 9u);

  // The destination is declared exactly as large as the stream, so the codes must be replaced
  // without adding a byte.
  std::vector<uint8_t> rewritten = EncodeColour(MvFourcc("mpg2"), stream, 5, 6, 6, uint32_t(stream.size()));
  std::string patched = dir_.file("patched.m2v");
  mvtest::WriteFile(patched, rewritten.data(), rewritten.size());
  // Matrix 6, primaries 5 and transfer 6, in ffprobe's order. The differing primaries would expose
  // swapped fields, which three equal codes could not.
  EXPECT_EQ(Probe(patched), "smpte170m|bt470bg|smpte170m");
}

TEST(CompressedColour, TruncatedDataIsLeftAlone) {
  // The size field claims 30 bytes and the header length 148, but only ten bytes are there, so
  // neither number may be used to reach further.
  std::vector<uint8_t> tiny = {0, 0, 0, 30, 'i', 'c', 'p', 'f', 0, 148};
  DFRAME_COLOUR c{};
  EXPECT_FALSE(mvReadCompressedColour(MvFourcc("apch"), tiny.data(), uint32_t(tiny.size()), &c));
  DFRAME_COLOUR want{};
  want.flags = MV_COLOUR_PRIMARIES;
  want.primaries = 1;
  std::vector<uint8_t> copy = tiny;
  EXPECT_FALSE(mvWriteCompressedColour(MvFourcc("apch"), copy.data(), uint32_t(copy.size()), want));
  // A refused write must leave the data as it was, down to the last byte.
  EXPECT_EQ(copy, tiny);
  // An MPEG-2 extension header at the very end, without its three code bytes.
  std::vector<uint8_t> mpeg = {0, 0, 1, 0xB3, 1, 2, 3, 4, 5, 6, 0, 0, 1, 0xB5, 0x23};
  // In the last byte, 0x23, the upper four bits (2) name the sequence display extension and the
  // lowest bit promises colour codes, so a reader must check the length before fetching them.
  EXPECT_FALSE(mvReadCompressedColour(MvFourcc("mpg2"), mpeg.data(), uint32_t(mpeg.size()), &c));
}

}  // namespace
