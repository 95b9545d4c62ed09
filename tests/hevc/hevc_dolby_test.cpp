// The Dolby Vision codes of the HEVC codec over the test packetiser (tests/hevc/ambrin_test_module.cpp,
// found on this program's module path only): the calls and their arguments, the record's configuration
// bits, units FFmpeg decodes, refused sources and pushes, and a packetiser that answers late or never.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "codecs/h264/hevc/hevc_codec.h"
#include "platform/os_module.h"
#include "tests/hevc/hevc_support.h"
#include "tests/support/avcodec_decode.h"
#include "tests/support/test_support.h"
#include "tests/uncompressed/codec_harness.h"

using hevctest::Msb;

namespace {

struct Packetiser {
  void (*set)(int mode, int push_result) = nullptr;
  const char* (*calls)() = nullptr;
  Packetiser() {
    const std::string path = mvFindModule("libambrin.so");
    void* h = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW);
    if (!h) return;
    set = reinterpret_cast<void (*)(int, int)>(dlsym(h, "AmbrinTest_Set"));
    calls = reinterpret_cast<const char* (*)()>(dlsym(h, "AmbrinTest_Calls"));
  }
};

Packetiser& Module() {
  static Packetiser p;
  return p;
}

CHEVCENCCodec* Create(uint32_t fourcc, int w, int h) {
  CCodec* c = nullptr;
  RegisterHevcCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, fourcc, 0x1000);
  if (c) {
    c->SetItem(MV_ITEM_WIDTH, w);
    c->SetItem(MV_ITEM_HEIGHT, h);
    c->SetItem(MV_ITEM_RATE_NUMERATOR, 25);
    c->SetItem(MV_ITEM_RATE_DENOMINATOR, 1);
  }
  return static_cast<CHEVCENCCodec*>(c);
}

// 16-bit R, G, B, A rows stored bottom-up, as Dolby Vision hosts give them.
std::vector<uint8_t> Rgba64(int w, int h, int frame) {
  const std::vector<uint16_t> rgb = mvtest::NaturalPictureRgb16(w, h, 9, frame, true);
  std::vector<uint8_t> out(size_t(w) * h * 8);
  for (int row = 0; row < h; ++row)
    std::memcpy(out.data() + size_t(h - 1 - row) * w * 8, rgb.data() + size_t(row) * w * 4, size_t(w) * 8);
  for (size_t i = 0; i < size_t(w) * h; ++i) reinterpret_cast<uint16_t*>(out.data())[4 * i + 3] = 65535;
  for (size_t i = 0; i < size_t(w) * h * 4; ++i) reinterpret_cast<uint16_t*>(out.data())[i] >>= 1;  // doubled back
  return out;
}

TEST(HevcDolbyVision, UnitsThroughThePacketiserDecode) {
  ASSERT_TRUE(Module().set) << "the test packetiser is on this program's module path";
  struct Case {
    uint32_t fourcc;
    uint32_t bits;
    int compat;
    const char* modes;
    const char* images;
  };
  const Case kCases[] = {{Msb("dv00"), (1u << 7) | 0xA008u, 1, "modes 2 3 1", "image 2;image 4;"},
                         {Msb("dv01"), (1u << 7) | 0xA008u, 4, "modes 3 3 1", "image 2;image 4;"},
                         {Msb("dv04"), (1u << 7) | 0xA005u, 0, "modes 1 3 1", "image 3;image 6;"}};
  for (const Case& k : kCases) {
    SCOPED_TRACE(std::hex);
    SCOPED_TRACE(k.fourcc);
    Module().set(0, 0);
    CHEVCENCCodec* c = Create(k.fourcc, 640, 360);
    ASSERT_NE(nullptr, c);
    std::vector<std::vector<uint8_t>> units;
    std::vector<uint8_t> out(640 * 360 * 4);
    const int kFrames = 4;
    for (int i = 0; i < kFrames + 16; ++i) {
      std::vector<uint8_t> src = i < kFrames ? Rgba64(640, 360, i) : std::vector<uint8_t>();
      unctest::Frame s(src), d(out.size());
      ASSERT_EQ(0u, c->ConvertFrame(&s, &d)) << i;
      if (d.length()) units.push_back(d.data());
      else if (i >= kFrames) break;
    }
    EXPECT_EQ(k.bits, c->record().word_1136);
    EXPECT_EQ(k.compat, c->record().byte_1140);
    EXPECT_EQ(1u, c->dolby_vision_level());
    const std::string calls = Module().calls();
    EXPECT_NE(std::string::npos, calls.find("create " + std::to_string(k.fourcc))) << calls;
    EXPECT_NE(std::string::npos, calls.find("init 640x360 25/1 " + std::string(k.modes))) << calls;
    EXPECT_NE(std::string::npos, calls.find(k.images)) << calls;
    EXPECT_NE(std::string::npos, calls.find("dts 9223372036854775808")) << calls;  // the input's decode time
    delete c;
    ASSERT_EQ(size_t(kFrames), units.size());
    std::vector<std::vector<uint8_t>> stream = units;
    if (k.fourcc == Msb("dv04") || k.fourcc == Msb("dv01")) {
      // Without the sets in every unit the decoder takes them from the first.
      ASSERT_EQ(0, std::memcmp(units[0].data(), "\0\0\0\1", 4));
    }
    const mvtest::AvDecodeResult r = mvtest::DecodeWithLibavcodec("hevc", stream);
    EXPECT_TRUE(r.clean()) << r.error;
    EXPECT_EQ(size_t(kFrames), r.frames.size());
    if (!r.frames.empty()) {
      EXPECT_EQ("yuv420p10le", r.frames[0].pixelFormat);
    }
  }
}

TEST(HevcDolbyVision, RefusedSourcesAndPushes) {
  ASSERT_TRUE(Module().set);
  // A source that is not w x h x 8 bytes is refused before anything is submitted.
  Module().set(0, 0);
  {
    CHEVCENCCodec* c = Create(Msb("dv00"), 640, 360);
    std::vector<uint8_t> small(640 * 360 * 8 - 8, 0);
    unctest::Frame s(small), d(640 * 360 * 4);
    EXPECT_EQ(0xFFFFFFFFu, c->ConvertFrame(&s, &d));
    EXPECT_EQ(0u, d.length());
    EXPECT_EQ(std::string::npos, std::string(Module().calls()).find("push"));
    delete c;
  }
  struct Case {
    int push_result;
    uint32_t result;
  };
  for (const Case k : {Case{23, 0u}, Case{0, 0u}, Case{5, 0xFFFFFFFFu}, Case{-1, 0xFFFFFFFFu}}) {
    Module().set(0, k.push_result);
    CHEVCENCCodec* c = Create(Msb("dv02"), 640, 360);
    uint32_t result = 0;
    bool pushed = false;
    // Frames, then empty ones that drain the encoder, until a unit is pushed.
    for (int i = 0; i < 40 && !pushed; ++i) {
      std::vector<uint8_t> src = i < 4 ? Rgba64(640, 360, i) : std::vector<uint8_t>();
      unctest::Frame s(src), d(640 * 360 * 4);
      result = c->ConvertFrame(&s, &d);
      pushed = std::string(Module().calls()).find("push") != std::string::npos;
    }
    EXPECT_TRUE(pushed);
    EXPECT_EQ(k.result, result) << k.push_result;
    delete c;
  }
}

TEST(HevcDolbyVision, APacketiserThatAnswersLateOrNever) {
  ASSERT_TRUE(Module().set);
  for (int mode : {3, 2}) {
    SCOPED_TRACE(mode);
    Module().set(mode, 0);
    CHEVCENCCodec* c = Create(Msb("dv00"), 640, 360);
    std::vector<uint8_t> out(640 * 360 * 4, 0xA5);
    unctest::Frame d(out.size(), 0xA5);
    bool pushed = false;
    double waited = 0;
    for (int i = 0; i < 40 && !pushed; ++i) {
      std::vector<uint8_t> src = i < 4 ? Rgba64(640, 360, i) : std::vector<uint8_t>();
      unctest::Frame s(src);
      const auto t0 = std::chrono::steady_clock::now();
      EXPECT_EQ(0u, c->ConvertFrame(&s, &d));
      waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      pushed = std::string(Module().calls()).find("push") != std::string::npos;
    }
    ASSERT_TRUE(pushed);
    EXPECT_EQ(0u, d.length());
    // The codec waits about 1.3 s for the packetiser and then goes on. The same call also codes a picture,
    // whose time swings with the machine's load (several seconds under the sanitizers on a busy machine), so
    // the upper bound only says the wait ended.
    EXPECT_GE(waited, 1.2);
    EXPECT_LE(waited, 30.0);
    // A unit that arrives after the wait writes nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(mode == 2 ? 400 : 0));
    size_t touched = 0;
    for (size_t i = 0; i < 4096; ++i) touched += d.bytes[i] != 0xA5;
    EXPECT_EQ(0u, touched);
    delete c;
  }
}

}  // namespace
