// libFuzzer harness for the user-data trailer reader of ProRes-format frames: arbitrary bytes as a frame
// whose metadata record is looked for after its pictures, with every reader capacity class.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "prores/codec/user_data_trailer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the reader's room for the record; the rest is the frame. The frame is copied so
  // that reads past its end land outside the allocation, where the sanitizer sees them.
  const size_t capacities[] = {0, 3, 4, 16, 150, 8192};
  const size_t capacity = capacities[data[0] % 6];
  std::vector<uint8_t> frame(data + 1, data + size);
  std::vector<uint8_t> record(capacity);
  const size_t n = mv::prores::ReadUserDataTrailer(frame.data(), frame.size(), record.data(), record.size());
  if (n > capacity) __builtin_trap();
  mv::prores::PicturesEnd(frame.data(), frame.size());
  // Writing a record into what was read must stay inside the frame's own bytes.
  if (!frame.empty()) {
    std::vector<uint8_t> copy = frame;
    const uint8_t note[24] = {1, 2, 3};
    const int64_t grown = mv::prores::WriteUserDataTrailer(copy.data(), copy.size(), copy.size(), note, sizeof note);
    if (grown > int64_t(copy.size())) __builtin_trap();
    // What was written reads back as it was.
    if (grown > 0) {
      uint8_t back[sizeof note];
      if (mv::prores::ReadUserDataTrailer(copy.data(), size_t(grown), back, sizeof back) != sizeof note) __builtin_trap();
      for (size_t i = 0; i < sizeof note; ++i)
        if (back[i] != note[i]) __builtin_trap();
    }
  }
  return 0;
}
