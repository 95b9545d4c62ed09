// The HEVC encoder layer with Kvazaar's API table over libx265: results, the option grammar, what an
// open refuses, chunks, headers and the drain, against libavcodec's hevc decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kvazaar/kvazaar.h"
#include "platform/kvazaar/kvazaar_testing.h"
#include "platform/paramsets/nal_scan.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/test_support.h"

namespace {

// Drives the encoder layer straight through its API table, with no codec class in between. Each
// Layer owns one kvz_config, allocated and initialised on construction and destroyed at scope end,
// and the cases change it by field or through config_parse. Where an encoder is needed,
// encoder_open takes the filled configuration and the case closes the encoder before its Layer
// goes. The list of recorded calls belongs to the layer as a whole and not to one Layer, so the
// case that inspects it clears it first.
struct Layer {
  const kvz_api* api = kvz_api_get(0);
  kvz_config* cfg = nullptr;
  Layer() {
    cfg = api->config_alloc();
    api->config_init(cfg);
  }
  ~Layer() { api->config_destroy(cfg); }
};

// The table is handed out for 0 and for the selected depth only: at 10 bits, asking for 8 gives
// null. Layer asks with 0.
TEST(KvazaarLayer, ApiTableByDepth) {
  EXPECT_EQ(10, KvzLayerBitDepth());
  EXPECT_NE(nullptr, kvz_api_get(0));
  EXPECT_NE(nullptr, kvz_api_get(10));
  EXPECT_EQ(nullptr, kvz_api_get(8));
  Layer l;
  EXPECT_EQ(10, l.cfg->input_bitdepth);
  EXPECT_EQ(22, l.cfg->qp);
  EXPECT_EQ(64, l.cfg->intra_period);
}

TEST(KvazaarLayer, OptionGrammar) {
  struct Case {
    const char* name;
    const char* value;
    int result;
  };
  // A result of 1 means taken and 0 refused. The low-delay rows sit on the limits: g32 passes and
  // g33 fails, t15 passes and t16 fails, and a form without its t part fails.
  const Case kCases[] = {
      {"bitrate", "5000000", 1}, {"bitrate", "-1", 0},           {"bitrate", "5M", 0},
      {"gop", "0", 1},           {"gop", "8", 1},                {"gop", "16", 1},
      {"gop", "4", 0},           {"gop", "60", 0},               {"gop", "lp-g30d2t1", 1},
      {"gop", "lp-g32d8t15", 1}, {"gop", "lp-g33d1t1", 0},       {"gop", "lp-g60d2t1", 0},
      {"gop", "lp-g8d9t1", 0},   {"gop", "lp-g8d1t16", 0},       {"gop", "lp-g8d1", 0},
      {"period", "30", 1},       {"period", "x", 0},             {"preset", "faster", 1},
      {"preset", "Fast", 0},     {"preset", "placebo", 1},       {"tiles", "3x4", 1},
      {"tiles", "0x4", 0},       {"tiles", "3", 0},              {"slices", "tiles", 1},
      {"slices", "rows", 0},     {"mv-constraint", "frametilemargin", 1}, {"mv-constraint", "margin", 0},
      {"level", "5.1", 1},       {"level", "51", 1},             {"level", "5.3", 0},
      {"level", "6.2", 1},       {"source-scan-type", "tff", 1}, {"source-scan-type", "top", 0},
      {"colorprim", "bt2020", 1}, {"transfer", "smpte2084", 1},  {"colormatrix", "bt2020nc", 1},
      {"colorprim", "p3", 0},    {"no-such-option", "1", 0},
  };
  // A new configuration for each row keeps an option parsed earlier from influencing the next
  // result.
  for (const Case& k : kCases) {
    Layer l;
    EXPECT_EQ(k.result, l.api->config_parse(l.cfg, k.name, k.value)) << k.name << " " << k.value;
  }
  // From here one configuration is reused on purpose, to show what each option writes and what a
  // later one overwrites.
  Layer l;
  ASSERT_EQ(1, l.api->config_parse(l.cfg, "gop", "lp-g30d2t1"));
  EXPECT_EQ(30, l.cfg->gop_len);
  EXPECT_EQ(1, l.cfg->gop_lowdelay);
  EXPECT_EQ(2, l.cfg->gop_lp_distance);
  // The low-delay GOP of 30 becomes a plain GOP of 8, so a caller that wants its own GOP has to
  // send "gop" after "preset".
  ASSERT_EQ(1, l.api->config_parse(l.cfg, "preset", "fast"));  // a preset sets the GOP too
  EXPECT_EQ(8, l.cfg->gop_len);
  EXPECT_EQ(0, l.cfg->gop_lowdelay);
  ASSERT_EQ(1, l.api->config_parse(l.cfg, "tiles", "3x4"));
  EXPECT_EQ(3, l.cfg->tiles_width_count);
  EXPECT_EQ(4, l.cfg->tiles_height_count);
  // Levels are stored as ten times their number, so "4.1" becomes 41.
  ASSERT_EQ(1, l.api->config_parse(l.cfg, "level", "4.1"));
  EXPECT_EQ(41, l.cfg->level);
}

TEST(KvazaarLayer, OpenRefusesWhatKvazaarRefuses) {
  struct Case {
    const char* what;
    int w, h, num, den;
    int level, high;
    int bitrate;
    const char* gop;
    int period;
    const char* tiles;
    bool opens;
  };
  // Most refusals are paired with a near case that opens. 1280x720 is 921,600 samples and fits
  // level 3.1, while 1920x1080 is 2,073,600 and does not. A period of 30 is no multiple of GOP 8
  // but 32 is; the low-delay rows open with period 30 and g4, so that rule does not bind them.
  // With 64-sample coding tree units, 128x192 has 2 columns and 3 rows, too few for 3x4 tiles, and
  // 129x193 has just 3 and 4.
  const Case kCases[] = {
      {"fits", 1280, 720, 25, 1, 31, 0, 5000000, "lp-g4d1t1", 30, nullptr, true},
      {"picture above 3.1", 1920, 1080, 25, 1, 31, 0, 5000000, "lp-g4d1t1", 30, nullptr, false},
      {"sample rate above 4.1", 1920, 1080, 120, 1, 41, 0, 5000000, "lp-g4d1t1", 30, nullptr, false},
      {"bit rate above 4.1 main", 1920, 1080, 25, 1, 41, 0, 25000000, "lp-g4d1t1", 30, nullptr, false},
      {"bit rate within 4.1 high", 1920, 1080, 25, 1, 41, 1, 25000000, "lp-g4d1t1", 30, nullptr, true},
      {"high tier below 4", 1280, 720, 25, 1, 31, 1, 5000000, "lp-g4d1t1", 30, nullptr, false},
      {"period not a multiple of the GOP", 640, 360, 25, 1, 31, 0, 1000000, "8", 30, nullptr, false},
      {"period a multiple of the GOP", 640, 360, 25, 1, 31, 0, 1000000, "8", 32, nullptr, true},
      {"3x4 tiles on 128x192", 128, 192, 25, 1, 31, 0, 1000000, "lp-g4d1t1", 30, "3x4", false},
      {"3x4 tiles on 129x193", 129, 193, 25, 1, 31, 0, 1000000, "lp-g4d1t1", 30, "3x4", true},
      {"no frame rate", 640, 360, 0, 1, 31, 0, 1000000, "lp-g4d1t1", 30, nullptr, false},
  };
  for (const Case& k : kCases) {
    Layer l;
    l.cfg->width = k.w;
    l.cfg->height = k.h;
    l.cfg->framerate_num = k.num;
    l.cfg->framerate_denom = k.den;
    l.cfg->level = int8_t(k.level);
    l.cfg->high_tier = int8_t(k.high);
    l.cfg->target_bitrate = k.bitrate;
    // Comes before "gop", since a preset would replace the GOP of the row.
    l.api->config_parse(l.cfg, "preset", "ultrafast");
    ASSERT_EQ(1, l.api->config_parse(l.cfg, "gop", k.gop));
    l.cfg->intra_period = k.period;
    if (k.tiles) {
      ASSERT_EQ(1, l.api->config_parse(l.cfg, "tiles", k.tiles));
    }
    kvz_encoder* e = l.api->encoder_open(l.cfg);
    EXPECT_EQ(k.opens, e != nullptr) << k.what;
    // Also reached with null for the refused rows, so encoder_close has to accept null.
    l.api->encoder_close(e);
  }
}

// A small 10-bit 4:2:0 picture, moving a little each frame.
void FillPicture(kvz_picture* p, int frame) {
  const std::vector<uint16_t> rgb = mvtest::NaturalPictureRgb16(p->width, p->height, 11, frame);
  uint16_t* y = reinterpret_cast<uint16_t*>(p->y);
  // Green stands in for luma: the shift brings 16 bits down to 0..1023, and the scaling maps that
  // to 64..940, the 10-bit narrow range. A full 65535 gives 1023, then 64 + 876 = 940. Rows are
  // written back to back, which relies on a stride equal to the width.
  for (int i = 0; i < p->width * p->height; ++i) y[i] = uint16_t(64 + (rgb[3 * i + 1] >> 6) * 876 / 1023);
  uint16_t* u = reinterpret_cast<uint16_t*>(p->u);
  uint16_t* v = reinterpret_cast<uint16_t*>(p->v);
  for (int i = 0; i < (p->width / 2) * (p->height / 2); ++i) {
    // Chroma stays near the neutral 512 (u 494..530, v 498..526) and is the same in each frame;
    // only luma moves.
    u[i] = uint16_t(512 + (i % 37) - 18);
    v[i] = uint16_t(512 - (i % 29) + 14);
  }
}

TEST(KvazaarLayer, ChunksHeadersAndDrain) {
  Layer l;
  l.cfg->width = 320;
  l.cfg->height = 240;
  l.cfg->framerate_num = 25;
  l.cfg->target_bitrate = 800000;
  l.api->config_parse(l.cfg, "preset", "ultrafast");
  ASSERT_EQ(1, l.api->config_parse(l.cfg, "gop", "8"));
  // A multiple of the GOP of 8, as encoder_open demands. The 12 frames end inside a GOP, so the
  // drain has to finish an incomplete one.
  l.cfg->intra_period = 16;
  kvz_encoder* e = l.api->encoder_open(l.cfg);
  ASSERT_NE(nullptr, e) << KvzLayerCalls().back().args;

  // Headers: VPS, SPS and PPS, each after a 4-byte start code, and nothing else.
  kvz_data_chunk* h = nullptr;
  uint32_t hlen = 0;
  ASSERT_EQ(1, l.api->encoder_headers(e, &h, &hlen));
  std::vector<uint8_t> headers;
  // The bytes are copied out before chunk_free releases the list.
  for (kvz_data_chunk* c = h; c; c = c->next) headers.insert(headers.end(), c->data, c->data + c->len);
  l.api->chunk_free(h);
  ASSERT_EQ(hlen, headers.size());
  std::vector<int> types;
  for (const mvps::NalUnit& u : mvps::ScanAnnexB(headers.data(), headers.size())) {
    types.push_back(mvps::HevcNalType(headers[u.offset]));
    EXPECT_GE(u.offset, 4u);
    EXPECT_EQ(0, std::memcmp(headers.data() + u.offset - 4, "\0\0\0\1", 4));
  }
  EXPECT_EQ((std::vector<int>{32, 33, 34}), types);

  std::vector<std::vector<uint8_t>> packets;
  std::vector<int> slice_types;
  // Makes one encode call, checks its output and returns its byte count. Null input asks for
  // pictures still held back, and a return of 0 means that nothing came out.
  auto take = [&](kvz_picture* in) {
    kvz_data_chunk* chunks = nullptr;
    uint32_t len = 0;
    kvz_picture *recon = nullptr, *src = nullptr;
    kvz_frame_info info;
    EXPECT_EQ(1, l.api->encoder_encode(e, in, &chunks, &len, &recon, &src, &info));
    std::vector<uint8_t> out;
    for (kvz_data_chunk* c = chunks; c; c = c->next) {
      EXPECT_LE(c->len, uint32_t(kKvzDataChunkSize));
      // Only the last chunk of a list may be short; the others are filled to kKvzDataChunkSize.
      if (c->next) {
        EXPECT_EQ(uint32_t(kKvzDataChunkSize), c->len);
      }
      out.insert(out.end(), c->data, c->data + c->len);
    }
    EXPECT_EQ(len, out.size());
    l.api->chunk_free(chunks);
    // A source picture comes back only with a finished one, so info is read only then. Reordering
    // may make its decode time earlier than its presentation time, never later.
    if (src) {
      EXPECT_LE(src->dts, src->pts);
      slice_types.push_back(info.slice_type);
    }
    l.api->picture_free(recon);
    l.api->picture_free(src);
    if (!out.empty()) packets.push_back(out);
    return len;
  };
  const int kFrames = 12;
  for (int i = 0; i < kFrames; ++i) {
    kvz_picture* p = l.api->picture_alloc_csp(KVZ_CSP_420, 320, 240);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(2, p->bytes_per_sample);
    FillPicture(p, i);
    // 3600 ticks a frame is 25 frames a second on a 90 kHz clock.
    p->pts = p->dts = 90000 + i * 3600;
    take(p);
    // The caller lets go of its picture at once, although its output may come several calls later.
    l.api->picture_free(p);
  }
  // Stops at the first empty answer, so a drain that paused early would show up as a missing
  // packet below.
  while (take(nullptr) != 0) {
  }
  l.api->encoder_close(e);
  ASSERT_EQ(size_t(kFrames), packets.size());
  EXPECT_EQ(KVZ_SLICE_I, slice_types.front());
  // A B slice shows that the GOP of 8 really reorders pictures.
  EXPECT_NE(slice_types.end(), std::find(slice_types.begin(), slice_types.end(), int(KVZ_SLICE_B)));
  // The first output carries the parameter sets, as Kvazaar's does.
  EXPECT_EQ(0, std::memcmp(packets[0].data(), headers.data(), headers.size()));
  // No extradata is passed, so decoding depends on the parameter sets inside the first packet.
  const mvtest::AvDecodeResult d = mvtest::DecodeWithLibavcodec("hevc", packets);
  ASSERT_TRUE(d.clean()) << d.error;
  EXPECT_EQ(size_t(kFrames), d.frames.size());
  EXPECT_EQ("yuv420p10le", d.frames[0].pixelFormat);
}

TEST(KvazaarLayer, CallsAreRecorded) {
  KvzLayerClearCalls();
  Layer l;
  l.api->config_parse(l.cfg, "bitrate", "5000000");
  l.api->config_parse(l.cfg, "gop", "7");
  const auto calls = KvzLayerCalls();
  // Building the Layer is recorded too, so the two parse calls are looked up from the end of the
  // list.
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ("config_parse", calls[calls.size() - 2].name);
  EXPECT_EQ("bitrate=5000000", calls[calls.size() - 2].args);
  EXPECT_EQ(1, calls[calls.size() - 2].result);
  // A refused option is recorded as well, with result 0.
  EXPECT_EQ("gop=7", calls.back().args);
  EXPECT_EQ(0, calls.back().result);
}

}  // namespace
