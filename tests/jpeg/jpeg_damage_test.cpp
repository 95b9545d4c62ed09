// Damaged frames give error codes, never a crash or a read outside the frame (run under ASan in CI).
#include <gtest/gtest.h>

#include <cstring>

#include "tests/jpeg/jpeg_test_support.h"
#include "tests/support/test_support.h"

using namespace jpegtest;

namespace {

constexpr uint32_t kMissingField = uint32_t(-8);

struct Coded {
  uint32_t fourcc;
  int w, h;
  std::vector<uint8_t> data;
};

const std::vector<Coded>& Frames() {
  static const std::vector<Coded> frames = [] {
    std::vector<Coded> out;
    for (uint32_t fourcc : {kSingle, kMjpg, kMjpa, kMjpb})
      for (auto [w, h] : {std::pair{720, 486}, std::pair{160, 120}}) {
        const auto uyvy = HostUyvy(HostBgra(w, h), w, h);
        Coded c{fourcc, w, h, {}};
        EXPECT_EQ(0u, Compress(fourcc, kUyvy, w, h, uyvy, &c.data));
        out.push_back(std::move(c));
      }
    return out;
  }();
  return frames;
}

uint32_t Decode(const Coded& c, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  // The frame's bytes in a buffer of exactly their size, so that any read past them is caught.
  return Decompress(c.fourcc, kUyvy, c.w, c.h, data, &out);
}

void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

}  // namespace

TEST(JpegDamage, EveryTruncationFails) {
  for (const Coded& c : Frames()) {
    ASSERT_FALSE(c.data.empty());
    ASSERT_EQ(0u, Decode(c, c.data));
    const size_t step = std::max<size_t>(1, c.data.size() / 301);
    for (size_t n = 1; n + 1 < c.data.size(); n += step) {
      std::vector<uint8_t> cut(c.data.begin(), c.data.begin() + n);
      EXPECT_NE(0u, Decode(c, cut)) << std::hex << c.fourcc << std::dec << " " << c.h << " cut at " << n << " of " << c.data.size();
    }
  }
}

TEST(JpegDamage, DamagedBytesNeverCrash) {
  mvtest::Rng rng(7);
  for (const Coded& c : Frames()) {
    for (int trial = 0; trial < 300; ++trial) {
      std::vector<uint8_t> bad = c.data;
      const int hits = 1 + int(rng.Below(8));
      for (int k = 0; k < hits; ++k) {
        // Mostly the headers, where a bad byte changes the structure; sometimes the coded data.
        const size_t limit = trial % 3 ? std::min<size_t>(bad.size(), 700) : bad.size();
        bad[rng.Below(uint32_t(limit))] = uint8_t(rng.Next());
      }
      Decode(c, bad);
      // A damaged frame leaves nothing behind: the next good frame decodes.
      if (trial % 10 == 0) {
        ASSERT_EQ(0u, Decode(c, c.data)) << trial;
      }
    }
    std::vector<uint8_t> noise(c.data.size());
    for (auto& b : noise) b = uint8_t(rng.Next());
    EXPECT_NE(0u, Decode(c, noise));
  }
}

TEST(JpegDamage, SecondFieldMissingOrDamagedFails) {
  for (const Coded& c : Frames()) {
    if (c.h != 486 || c.fourcc == kSingle) continue;
    SCOPED_TRACE(testing::Message() << std::hex << c.fourcc);
    if (c.fourcc == kMjpb) {
      std::vector<uint8_t> no_second = c.data;
      PutBe32(no_second.data() + 16, 0);
      EXPECT_EQ(kMissingField, Decode(c, no_second));
      std::vector<uint8_t> outside = c.data;
      PutBe32(outside.data() + 16, uint32_t(c.data.size() + 100));
      EXPECT_EQ(kMissingField, Decode(c, outside));
      const uint32_t second = (uint32_t(c.data[16]) << 24) | (c.data[17] << 16) | (c.data[18] << 8) | c.data[19];
      std::vector<uint8_t> cut(c.data.begin(), c.data.begin() + second + 20);
      EXPECT_EQ(kMissingField, Decode(c, cut));
      continue;
    }
    // The first field's image alone.
    size_t end = 0;
    for (size_t i = 2; i + 1 < c.data.size(); ++i)
      if (c.data[i] == 0xFF && c.data[i + 1] == 0xD9) {
        end = i + 2;
        break;
      }
    ASSERT_GT(end, 0u);
    std::vector<uint8_t> first(c.data.begin(), c.data.begin() + end);
    EXPECT_EQ(kMissingField, Decode(c, first));
    // The second field's frame header damaged.
    std::vector<uint8_t> bad = c.data;
    bad[end + 2] = 0x00;
    EXPECT_EQ(kMissingField, Decode(c, bad));
  }
}

// Offsets and sizes in the Motion JPEG A and B headers that point outside the frame.
TEST(JpegDamage, HeaderOffsetsOutsideTheFrame) {
  for (const Coded& c : Frames()) {
    if (c.fourcc != kMjpb && c.fourcc != kMjpa) continue;
    const size_t record = c.fourcc == kMjpb ? 0 : 6;  // the record's first byte (after SOI, marker, length)
    for (size_t word = 2; word < 10; ++word)
      for (uint32_t value : {0xFFFFFFFFu, 0x7FFFFFF0u, uint32_t(c.data.size()), uint32_t(c.data.size() - 1), 1u, 0u}) {
        std::vector<uint8_t> bad = c.data;
        PutBe32(bad.data() + record + 4 * word, value);
        const uint32_t r = Decode(c, bad);
        // Motion JPEG A is read by its markers, its record only describes them; a B frame needs every offset.
        if (c.fourcc == kMjpb && word >= 5 && word <= 8 && value > 8) {
          EXPECT_NE(0u, r) << word << " " << value;
        }
      }
  }
}
