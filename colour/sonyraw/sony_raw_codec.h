// CSonyRawCodec: Sony camera RAW frames (the X-OCN and RAW families) developed by the Sony RAW development
// library (platform/sonyraw), whose 16-bit RGBA pictures become the host's RGB, half-float and Y'CbCr
// formats (raw_outputs.h). Decompression only.
#pragma once
#include <cstdint>
#include <vector>

#include "framework/codec.h"
#include "platform/pixconv/swscale/scaler.h"
#include "platform/sonyraw/sonyraw_api.h"

// Accepted source FOURCCs (32-bit values, first character in the top byte).
constexpr uint32_t kSonySF55 = 0x53463535u, kSonySF65 = 0x53463635u, kSonySF6H = 0x53463648u,
                   kSonyTOCN = 0x544F434Eu, kSonyXOCN = 0x584F434Eu;

// The settings the codec reads under "Sternfield\Codecs\SonyRaw".
struct SonyRawRegistry {
  uint32_t debayer_quality = 0, white_balance_mode = 1, kelvin = 3200, color_distortion_correction = 0;
  uint32_t slog_lut = 0, hd1080_mode = 0, gamma = 2000, gamut = 0, tone_curve = 0;
};

// The choices of the first conversion, as free functions (tests check them table by table).
uint32_t SonyBitstreamType(uint32_t fourcc, uint32_t width, uint32_t height);
// Decode mode and white-balance mode for a bitstream type and the "WhiteBalanceMode" setting.
void SonyDecodeMode(uint32_t bitstream_type, uint32_t white_balance_setting, uint32_t* mode, uint32_t* white_balance);
// Tone exponent of a "ToneCurve" value (0.5 for values without one).
double SonyToneExponent(uint32_t tone_curve);
// Depth of a SetItem 4 request on a codec of `current` bits.
uint32_t SonyRoundDepth(uint32_t current, uint32_t requested);
// Row bytes of the depth code of `bits` bits ('3d08' .. '3d32') at a width.
uint32_t SonyDepthRowBytes(uint32_t bits, uint32_t width);
constexpr uint32_t SonyDepthCode(uint32_t bits) {
  return bits == 8 ? 0x33643038u : bits == 10 ? 0x33643130u : bits == 30 ? 0x33643330u : 0x33643332u;
}

class CSonyRawCodec : public CCodec {
 public:
  CSonyRawCodec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CSonyRawCodec() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;

  // State for tests.
  const SonyRawRegistry& registry() const { return registry_; }
  const SonyRawSettings& settings() const { return settings_; }
  double tone_exponent() const { return tone_exponent_; }
  double output_scale() const { return output_scale_; }
  bool hd_output() const { return hd_output_; }
  const QLXVIDEO& video_record() const { return video_; }
  uint32_t stream_fourcc() const { return stream_fourcc_; }
  // The four 8-bit tables (R, G, B, A) of the BGRA output; null before the first conversion.
  const uint8_t* lut(int channel) const { return luts_ ? luts_ + size_t(channel) * 65536 : nullptr; }
  // The window of the library's picture that the scaled HD path resizes (from column 300 on).
  static void ScaledWindow(uint32_t width, double scale, uint32_t* x0, uint32_t* window);

  // The default colour matrix, rows as stored.
  static const double kDefaultMatrix[3][3];

 private:
  uint32_t Initialise(const DFRAME* source);
  void ReadRegistry();
  void RebuildRecord();
  void BuildLuts();
  void FreeBuffers();
  uint32_t ToBgra(DFRAME* destination);
  void LogLibraryError(const char* format, int status);

  SonyRawDev* dev_ = nullptr;
  SonyRawSettings settings_;
  SonyRawRegistry registry_;
  double tone_exponent_ = 0.5;
  double output_scale_ = 1.0;
  const uint32_t* lut16_ = nullptr;  // the 16-bit identity table
  std::vector<uint8_t> lut_block_;   // four tables, aligned to 128 bytes inside the block
  uint8_t* luts_ = nullptr;
  uint32_t output_fourcc_ = 0;
  bool hd_output_ = false;
  DFRAME* temp_ = nullptr;  // the 8-bit picture of the scaled path (frame heap)
  PixconvRgbResizer resizer_;
  SonyRawOutput output_;
  std::vector<uint8_t> picture_;  // the library's output
};

uint32_t RegisterSonyRawCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                              uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
