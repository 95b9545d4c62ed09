// The legacy ProRes-format encoder: a self-contained encoder for direct callers, beside the engine's
// encoder. It reads planar 16-bit Y', Cb, Cr (and optionally alpha) planes and writes one progressive
// "icpf" frame with fixed header values, moving its quantiser from slice to slice with a simple up/down
// rule against a per-profile byte budget. Nothing in the codec classes uses it.
//
//   LegacyProResEncoder enc;
//   enc.Prepare(settings);                              // once per picture size and profile
//   int64_t size = enc.EncodeFrame(planes, dst, cap);   // frame bytes, or a negative status
//   enc.Release();                                      // or let the destructor do it
//
// Frames of 720, 1080, 2160 or 4320 lines are coded in bands of macroblock rows on a worker pool; the
// calling thread blocks on the pool until every band is done. Other heights are coded on the calling
// thread. One encoder codes one frame at a time; different encoders are independent.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace mv::prores {

// Status codes: 0 success, a negative value failure.
inline constexpr int32_t kLegacyOk = 0;
inline constexpr int32_t kLegacyBadArgument = -1;       // settings, source or profile not acceptable
inline constexpr int32_t kLegacyOutOfMemory = -12;
inline constexpr int32_t kLegacyDestinationTooSmall = -28;  // nothing written
inline constexpr int32_t kLegacyEncodeFailed = -5;      // a band failed; nothing written

inline constexpr int32_t kLegacyDefaultProfile = -99;   // selects profile 2
inline constexpr int32_t kLegacyProfileCount = 6;       // 0 proxy, 1 LT, 2 standard, 3 HQ (4:2:2); 4 4444, 5 4444 XQ
inline constexpr int32_t kLegacySourceAlignment = 64;   // bits: planes and pitches are multiples of 8 bytes

struct LegacyEncoderSettings {
  int32_t profile = kLegacyDefaultProfile;
  int32_t width = 0;   // even, 2..65535
  int32_t height = 0;  // 1..65535
  int32_t sourceAlignment = kLegacySourceAlignment;  // what the caller promises; only 64 is accepted
  int32_t threads = 0;  // workers of the banded path; below 1: one per usable processor
  // For tests: called before every slice is coded, on the thread coding it; it may throw.
  void (*sliceHookForTest)(int32_t mbRow, int32_t mbColumn) = nullptr;
};

// One frame's planes of 16-bit samples (the value's top bits count: a 10-bit code c is c << 6). Pitches
// are in bytes. Chroma is 4:2:2 (planes of width / 2 samples) when the chroma pitch differs from the luma
// pitch, 4:4:4 when they are equal; profiles 0-3 take 4:2:2 planes, 4-5 4:4:4 planes. A null alpha plane
// means no alpha.
struct LegacySourcePlanes {
  const uint16_t* y = nullptr;
  const uint16_t* cb = nullptr;
  const uint16_t* cr = nullptr;
  const uint16_t* alpha = nullptr;
  int32_t yPitch = 0, chromaPitch = 0, alphaPitch = 0;
};

class LegacyProResEncoder {
 public:
  LegacyProResEncoder();
  ~LegacyProResEncoder();
  LegacyProResEncoder(const LegacyProResEncoder&) = delete;
  LegacyProResEncoder& operator=(const LegacyProResEncoder&) = delete;

  // Validates the settings (a profile outside 0..5 other than the default, an odd or out-of-range size, an
  // alignment other than 64: kLegacyBadArgument), builds the quantiser tables and the band buffers and,
  // for the banded heights, starts the workers (kLegacyOutOfMemory when that fails). A prepared encoder is
  // released first.
  int32_t Prepare(const LegacyEncoderSettings& settings);

  // Codes one frame into `destination`; returns its size in bytes, or a negative status with nothing
  // written past `capacity` (and, on failure, no frame). The quantiser carries over to the next frame.
  int64_t EncodeFrame(const LegacySourcePlanes& source, uint8_t* destination, size_t capacity);

  // Stops the workers and frees the buffers; the encoder must be prepared again before use.
  void Release();

  bool prepared() const { return state_ != nullptr; }

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// ---- internals, for tests ----

struct LegacyProfile {
  int32_t minIndex, maxIndex;  // quantiser index range
  int32_t sizeFactor;          // budget bits per macroblock
  int32_t matrixSet;           // the engine matrix set its weights come from (255 written and used as 63)
};
// Profile 0..5.
const LegacyProfile& GetLegacyProfile(int32_t profile);

// The byte marks a slice of `macroblocks` macroblocks is held between: with the budget B = macroblocks x
// size factor, high = (B/4 + B/4/20) / 8 and low = (B/4 - B/32) / 8.
struct LegacyRateMarks {
  int32_t minIndex, maxIndex;
  int32_t highMark, lowMark;
};
LegacyRateMarks GetLegacyRateMarks(const LegacyProfile& profile, int32_t macroblocks);

// The quantiser rule of one slice. `code(index)` codes the slice at that index and returns its size in
// bytes; the slice keeps its last coding. Over the high mark, the index rises by 2 (by 1 where 2 would pass
// the maximum) and the slice is coded again, until it fits or the maximum is reached. Under the low mark,
// the index falls by 1 for the next slice; under half the low mark it falls by one more (staying at or
// above the minimum) and the slice is coded again at it. Returns the index the next slice starts at.
template <class Code>
int32_t RunLegacyRateRule(const LegacyRateMarks& marks, int32_t index, Code&& code) {
  int32_t size = code(index);
  while (size > marks.highMark && index < marks.maxIndex) {
    index += index + 2 <= marks.maxIndex ? 2 : 1;
    size = code(index);
  }
  if (size < marks.lowMark && index > marks.minIndex) {
    --index;
    if (2 * static_cast<int64_t>(size) < marks.lowMark && index - 1 >= marks.minIndex) {
      --index;
      code(index);
    }
  }
  return index;
}

// The band layout of a picture of `height` lines and `mbRows` macroblock rows: rows per band, or 0 when
// the picture is coded in one piece on the calling thread.
int32_t LegacyBandRows(int32_t height, int32_t mbRows);

}  // namespace mv::prores
