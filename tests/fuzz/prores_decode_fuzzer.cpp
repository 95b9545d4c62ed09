// libFuzzer harness for the ProRes-format frame decoder: arbitrary bytes as a frame, into every
// destination format the decoder knows, in every decode mode (full size, half height, single fields and
// each reduction), with and without alpha.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "prores/engine/prores_decoder.h"
#include "prores/pixel/pixel_format.h"

namespace {

using namespace mv::prores;

const uint32_t kFormats[] = {fourcc::kV210, fourcc::kV216, fourcc::k2vuy, fourcc::kW216,  fourcc::kR408,
                             fourcc::kY408, fourcc::kV408, fourcc::kY416, fourcc::kR4fl,  fourcc::kArgb32,
                             fourcc::kBgra, fourcc::kR10k, fourcc::kR210, fourcc::kN302,  fourcc::kB64a,
                             fourcc::kL302, fourcc::kYuvs, fourcc::kB64v};

ProResDecoderHandle* Decoder() {
  static ProResDecoderHandle* decoder = ProResDecoderCreate(2, nullptr);
  return decoder;
}

uint32_t HeaderDimension(const uint8_t* data, size_t size, size_t at) {
  return size >= at + 2 ? (uint32_t{data[at]} << 8) | data[at + 1] : 16;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte chooses the decode mode (1..11) and the destination format: every pair is one of its
  // values 0..197 (larger values wrap). The input's length, odd or even, chooses whether alpha is skipped.
  // The rest is the frame.
  const uint8_t choice = data[0];
  const uint8_t* frame = data + 1;
  const size_t frameSize = size - 1;
  constexpr uint32_t kModes = 11, kFormatCount = sizeof kFormats / sizeof kFormats[0];
  const int32_t mode = static_cast<int32_t>(choice % kModes) + 1;
  const uint32_t fourcc = kFormats[(choice / kModes) % kFormatCount];
  const uint8_t skipAlpha = static_cast<uint8_t>(size & 1);
  // A destination of the frame's own size (tagged or compact header), kept small enough to fuzz fast.
  const bool compact = frameSize > 5 && frame[4] == 1 && frame[5] == 18;
  uint32_t width = HeaderDimension(frame, frameSize, compact ? 6 : 16);
  uint32_t height = HeaderDimension(frame, frameSize, compact ? 8 : 18);
  if (width == 0 || width > 1024) width = 64;
  if (height == 0 || height > 1024) height = 64;
  PixelBufferDesc dst;
  dst.fourcc = fourcc;
  dst.width = width;
  dst.height = height;
  dst.rowBytes = LineBytesForFourcc(static_cast<int32_t>(width), fourcc, 0);
  if (dst.rowBytes == 0) dst.rowBytes = static_cast<int32_t>(16 * ((width + 15) / 16));
  std::vector<uint8_t> pixels(static_cast<size_t>(dst.rowBytes) * height);
  dst.base = pixels.data();
  // A copy of exactly the frame's bytes, so that any read past them is caught.
  std::vector<uint8_t> copy(frame, frame + frameSize);
  ProResDecodeReport report;
  ProResDecodeFrameInMode(Decoder(), copy.data(), static_cast<int32_t>(copy.size()), &dst, mode, skipAlpha, &report);
  return 0;
}
