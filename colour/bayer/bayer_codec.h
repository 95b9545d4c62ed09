// CBayerCodec: camera Bayer frames (8- to 16-bit mosaics, camera packings, HD-SDI carried ARRI raw, ARRI
// files) developed into the host's RGB, 16-bit and half-float formats, and Bayer data passed between its
// packed forms. The development itself is in bayer_develop.cpp, the HD-SDI repackers in hdsdi.cpp.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "colour/bayer/bayer_opencl.h"
#include "framework/codec.h"

namespace arri {
class ArriRawDecoder;
class ArriRawDecoderFactory;
struct ComputeDevice;
}  // namespace arri

// Metadata keys of this codec (SetMetaData): a BayerDevelopMetadata record, a tone-curve record (the words
// TonecurveInitFloat reads) and a lookup table of 65536 16-bit entries applied to the samples.
constexpr uint32_t kBayerMetaDevelop = 0x42594431u;    // 'BYD1'
constexpr uint32_t kBayerMetaToneCurve = 0x42595443u;  // 'BYTC'
constexpr uint32_t kBayerMetaLut = 0x4259544Cu;        // 'BYTL'
struct BayerDevelopMetadata {
  uint32_t gamma_x1000, white, black, red_x1000, green_x1000, blue_x1000;  // all ones: unset
};

class CBayerCodec : public CCodec {
 public:
  CBayerCodec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CBayerCodec() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetMetaData(uint32_t key, const void* data, uint32_t size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;

  // The development state the pipeline reads (public for the pipeline's free functions and tests).
  struct Settings {
    uint32_t white = 65535, black = 0;
    bool white_set = false;  // unset: the sample depth's full scale
    double gamma = 2.2;
    float exposure = 0.0f;
    float gain[3] = {1.0f, 1.0f, 1.0f};
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // read as 3x4, rows R, G, B
    uint32_t matrix_set = 0;
    uint32_t default_gain_x1000[3] = {1000, 1000, 1000};
    uint32_t debayer_mode = 4;
    uint32_t kernel_flags = 0;
    // The V-Log development's upper code value and second level (0 and all ones: unset).
    uint32_t vlog_upper = 0, vlog_second = 0;
    bool changed = false;
  };
  Settings& settings() { return settings_; }
  int32_t header_height() const { return header_height_; }
  uint32_t record_width() const { return uint32_t(width_ < 0 ? 0 : width_); }
  uint32_t record_height() const { return uint32_t(height_ < 0 ? 0 : height_); }
  uint32_t bits() const { return bit_count_; }
  uint32_t source_fourcc() const { return fourcc_; }
  uint32_t colour_space() const { return colour_space_; }
  bool decompressing() const { return decompress_ != 0; }
  const std::vector<uint8_t>& arri_header() const { return arri_header_; }
  const std::vector<uint16_t>& lut() const { return lut_; }
  // The float tone table (65536 entries), built on first use from the tone-curve record; null without one.
  const float* ToneTable();
  bool use_opencl() const { return use_opencl_ != 0; }
  // The ARRI decode's handles, made once per codec.
  std::shared_ptr<arri::ComputeDevice> arri_device;
  std::shared_ptr<arri::ArriRawDecoderFactory> arri_factory;
  std::shared_ptr<arri::ArriRawDecoder> arri_decoder;
  uint64_t arri_frame_index = 0;

  // Work buffers and tables kept between frames (conversions run under the codec's lock): the unpacked
  // plane, the 48-bit image, and the per-channel development tables with what they were built for.
  std::vector<uint16_t> work_plane, work_rgb;
  struct TableKey {
    double range = -1, exponent = 0;
    float gain[3] = {0, 0, 0};
    const float* tone = nullptr;
    bool with_curve = false;
    bool vlog = false;
    float levels = 1.0f;
    bool operator==(const TableKey&) const = default;
  };
  TableKey table_key;
  std::vector<uint16_t> tables;  // 3 x 65536
  // The OpenCL image format chosen for the output FOURCC it was chosen for.
  struct OpenClFormat {
    bool chosen = false, found = false;
    uint32_t for_fourcc = 0;
    BayerImageFormat format;
    uint32_t arrangement = 0;
  };
  OpenClFormat opencl_format;

  static constexpr uint32_t kRecordBytes = 1428;

 private:
  void FillHeader();
  void ReadRegistry();

  Settings settings_;
  int32_t header_height_ = 480;  // signed: negative is bottom-up
  uint32_t items_10_11_[2] = {0, 0};
  std::vector<uint8_t> arri_header_;
  std::vector<uint16_t> lut_;
  std::vector<uint32_t> tone_record_;
  std::vector<float> tone_table_;
  bool tone_built_ = false;
  uint32_t use_opencl_ = 1, use_cuda_ = 1, use_shaders_ = 1;
  bool opencl_user_ = false;
  bool opencl_kernels_ = false;  // a user of the shared OpenCL kernels
};

uint32_t BayerRegister(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                       uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);

// FOURCCs in memory order (first character in the lowest byte).
constexpr uint32_t BayerFourcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}
