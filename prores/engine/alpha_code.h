// The run-and-difference code of a slice's alpha plane. The plane (rows of 16 x macroblocks samples,
// scanned row by row as one sequence) is a series of pairs: a difference, which sets the value to
// (previous + difference) mod 2^bits (the previous value starts at 2^bits - 1), and a run, the number of
// further samples that repeat the value. A run may carry on into the next row.
//
//   difference, small  0, |d| - 1 (3 bits; 6 for 16-bit alpha), sign (1 = negative)   |d| 1..8 (1..64)
//   difference, other  1, d mod 2^bits (8 or 16 bits)
//   run 0              1
//   run 1..15          0, run (4 bits)
//   run 16..2047       0, 0000, run (11 bits)
#pragma once
#include <cstdint>

#include "prores/engine/bit_reader.h"
#include "prores/engine/bit_writer.h"

namespace mv::prores {

inline constexpr uint32_t kMaxAlphaRun = 2047;

class AlphaRunReader {
 public:
  AlphaRunReader(BitReader& br, int alphaBits)
      : br_(br), bits_(alphaBits), mask_((1u << alphaBits) - 1), value_(mask_) {}

  // The next pair: its value and the samples it covers (run + 1).
  void Next(uint32_t* value, uint32_t* count) {
    if (br_.available() < 40) br_.Refill();
    uint32_t diff;
    if (br_.Peek(1)) {
      diff = br_.Peek(1 + bits_) & mask_;
      br_.Skip(1 + bits_);
    } else {
      const int smallBits = bits_ == 16 ? 7 : 4;
      const uint32_t code = br_.Peek(1 + smallBits) & ((1u << smallBits) - 1);
      br_.Skip(1 + smallBits);
      const uint32_t magnitude = (code >> 1) + 1;
      diff = (code & 1) ? 0u - magnitude : magnitude;
    }
    value_ = (value_ + diff) & mask_;
    uint32_t run;
    if (br_.Peek(1)) {
      run = 0;
      br_.Skip(1);
    } else {
      run = br_.Peek(5) & 15;
      br_.Skip(5);
      if (run == 0) {
        run = br_.Peek(11);
        br_.Skip(11);
      }
    }
    *value = value_;
    *count = run + 1;
  }

 private:
  BitReader& br_;
  int bits_;
  uint32_t mask_;
  uint32_t value_;
};

// Codes a sequence of alpha samples pushed in raster order; Finish() codes the last pair.
class AlphaRunWriter {
 public:
  AlphaRunWriter(BitWriter& bw, int alphaBits)
      : bw_(bw), bits_(alphaBits), mask_((1u << alphaBits) - 1), previous_(mask_) {}

  void Push(uint32_t value) {
    value &= mask_;
    if (pending_ && value == current_ && run_ < kMaxAlphaRun) {
      ++run_;
      return;
    }
    if (pending_) EmitPair();
    current_ = value;
    run_ = 0;
    pending_ = true;
  }
  void Finish() {
    if (pending_) EmitPair();
    pending_ = false;
  }

 private:
  void EmitPair() {
    const uint32_t d = (current_ - previous_) & mask_;
    const uint32_t half = 1u << (bits_ - 1), smallMax = bits_ == 16 ? 64 : 8;
    const bool negative = d > half;
    const uint32_t magnitude = negative ? mask_ + 1 - d : d;
    if (magnitude >= 1 && magnitude <= smallMax) {
      bw_.Put(0, 1);
      bw_.Put(((magnitude - 1) << 1) | (negative ? 1 : 0), bits_ == 16 ? 7 : 4);
    } else {
      bw_.Put(1, 1);
      bw_.Put(d, bits_);
    }
    if (run_ == 0) {
      bw_.Put(1, 1);
    } else if (run_ < 16) {
      bw_.Put(run_, 5);
    } else {
      bw_.Put(run_, 16);
    }
    previous_ = current_;
  }

  BitWriter& bw_;
  int bits_;
  uint32_t mask_;
  uint32_t previous_;
  uint32_t current_ = 0;
  uint32_t run_ = 0;
  bool pending_ = false;
};

}  // namespace mv::prores
