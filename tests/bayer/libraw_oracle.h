// LibRaw's own demosaics on a 16-bit mosaic, as the independent implementation the kernel tests and
// the benchmark compare with: neutral development (raw colour, linear, no brightening, unit gains, no
// black, saturation 65535), the chosen interpolation quality.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mvtest {

// LibRaw's pattern byte for a CFA pattern index (0 BGGR, 1 RGGB, 2 GBRG, 3 GRBG).
uint8_t LibRawPattern(uint32_t pattern_index);

// Opens and unpacks the mosaic in a fresh LibRaw object with the neutral settings and the quality, ready
// for dcraw_process; null with a message when LibRaw refuses. (For timing dcraw_process alone.)
struct LibRawDeleter {
  void operator()(void* raw) const;
};
std::unique_ptr<void, LibRawDeleter> LibRawPrepare(const uint16_t* mosaic, int width, int height,
                                                   uint32_t pattern_index, int quality, std::string* message);
// Runs dcraw_process on a prepared object; false when it fails.
bool LibRawProcess(void* raw);

// Develops the mosaic with LibRaw at quality 0 (linear), 1 (VNG), 2 (PPG) or 3 (AHD); R, G, B per pixel.
// Returns false with a message when LibRaw refuses.
bool LibRawDevelop(const uint16_t* mosaic, int width, int height, uint32_t pattern_index, int quality,
                   std::vector<uint16_t>* rgb, std::string* message = nullptr);

}  // namespace mvtest
