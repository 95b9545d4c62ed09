// Test and benchmark helpers around the ProRes encoder: FFmpeg's ProRes decoder as an independent
// reference, source pictures in the host formats built from natural-looking RGB pictures, and the
// Y'CbCr the encoder should see for them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mvtest::prores {

// A decoded picture: 16-bit planes Y, Cb, Cr (and A) at the decoder's depth.
struct DecodedPicture {
  int width = 0, height = 0;
  int depth = 0;            // bits of the samples
  int chromaWidth = 0;      // width, or (width + 1) / 2 for 4:2:2
  bool decoded = false;     // a picture came out
  bool ok = false;          // decoded with no error and no error flags
  std::string error;        // what went wrong
  std::vector<uint16_t> plane[4];  // Y, Cb, Cr, A (A empty without alpha)
};

// Decodes one frame with libavcodec's "prores" decoder. Messages at error level count as failure. With
// tenBit, 4:4:4 frames come out at 10 bits as 4:2:2 frames do (the decoder's depth follows the stream's tag).
DecodedPicture DecodeWithFfmpeg(const uint8_t* frame, size_t size, bool tenBit = false);

// Y'CbCr reference of an RGB picture (16-bit full-range R, G, B interleaved, NaturalPictureRgb16), at
// 10-bit video levels with the BT.709 weights; 4:2:2 chroma is the [1 2 1]/4 filter at even pixels.
struct YccPicture {
  int width = 0, height = 0;
  bool chroma422 = false;
  std::vector<double> y, cb, cr;  // 10-bit codes, unrounded; chroma planes at chroma width
};
YccPicture ReferenceYcc(const std::vector<uint16_t>& rgb, int width, int height, bool chroma422, int channels = 3);

// PSNR (peak 1023) of a decoded picture's planes against a reference, over Y or all three planes; the
// decoder's samples are scaled to 10 bits first.
double PlanePsnr(const DecodedPicture& d, const YccPicture& ref, int plane);
double PicturePsnr(const DecodedPicture& d, const YccPicture& ref);

// Host source pictures built from the same RGB picture.
struct SourcePicture {
  uint32_t fourcc = 0;
  int width = 0, height = 0;
  int32_t rowBytes = 0;
  std::vector<uint8_t> bytes;
};
// "v216", "v210", "2vuy", "yuvs", "y416", "v408", "y408", "r408", "r4fl" from the reference Y'CbCr
// (4:2:2 formats from the 4:2:2 reference, the others from the 4:4:4 one); format code 32, "b64a", "b64v",
// "R10k", "r210", "n302" straight from the RGB picture, alpha from its fourth channel when it has one.
SourcePicture MakeSource(uint32_t fourcc, const std::vector<uint16_t>& rgb, int width, int height, int channels);

}  // namespace mvtest::prores
