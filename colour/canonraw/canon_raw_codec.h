// CJPEG2000CanonCodec: Canon Cinema RAW Light frames developed by the Canon RAW SDK (platform/crmsdk) into
// the host's RGB, half-float and Y'CbCr formats. The SDK is initialised once for all live codecs and
// terminated when the last is gone. Decompression only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "colour/canonraw/canon_frame.h"
#include "framework/codec.h"
#include "platform/crmsdk/crmsdk_api.h"

constexpr uint32_t kCanonCRAW = 0x43524157u, kCanonCraw = 0x63726177u;

// Size class of the process reference by codec width.
uint32_t CanonSizeClass(uint32_t width);
// The SDK's output form (bits, components, pitch, pixel format) for a host format; `temp` when the SDK
// writes 16-bit RGBA into a buffer of its own that the codec then converts.
struct CanonOutputForm {
  uint32_t bits, components, pitch, format;
  bool temp, direct_pitch;
};
CanonOutputForm CanonFormFor(uint32_t fourcc, uint32_t width, uint32_t destination_pitch);

class CJPEG2000CanonCodec : public CCodec {
 public:
  CJPEG2000CanonCodec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CJPEG2000CanonCodec() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;

  // State for tests.
  uint32_t device_kind() const { return device_kind_; }
  uint32_t decode_quality() const { return decode_quality_; }
  uint32_t last_status() const { return last_status_; }
  uint32_t output_fourcc() const { return output_fourcc_; }
  const std::string& lut_folder() const { return lut_folder_; }
  const CanonHeaderTables& header_tables() const { return tables_; }
  uint32_t record_flags() const { return record_flags_; }

 private:
  uint32_t Failed(const char* call, uint32_t status);
  void ReadRegistry();
  void FindLutFolder();
  void ChooseDevice();
  void FreeSdkBuffers();
  uint32_t Prime(const CanonFrameBlocks& blocks);

  bool counted_ = false;
  uint32_t allow_opencl_ = 1, allow_cuda_ = 1, allow_intel_ = 1;
  uint32_t decode_quality_ = 2;
  uint32_t last_status_ = 0, init_status_ = kCodecFail;
  void* process_ref_ = nullptr;
  uint32_t process_parameter_ = 3;
  CrmGpuSystemInfo gpu_info_{};
  CrmGpuInfo* gpu_list_ = nullptr;
  uint32_t device_kind_ = 1, device_word1_ = 1, device_word2_ = 1;
  void* header_buffer_ = nullptr;
  uint32_t header_pack_size_ = 0, format_id_ = 0x10002;
  uint32_t capture_width_ = 0, capture_height_ = 0;
  CrmDecodeParams decode_{};
  CrmOutSizeParams out_size_{};
  CrmHeaderPackInput pack_input_{};
  std::string lut_search_;  // "LUTFolders"
  std::string lut_folder_;
  uint8_t lut_absolute_ = 0;
  bool lut_found_ = false;
  uint32_t first_frame_ = 1;
  uint32_t last_frame_ = 0;
  uint32_t item6_ = 5000;
  uint32_t frame_rate_x1000_ = 0;
  uint32_t threads_ = 0, item32_ = 0;
  uint32_t output_fourcc_ = 0;
  uint32_t record_flags_ = 0;
  char error_text_[260] = {};
  CanonHeaderTables tables_{};
};

uint32_t RegisterCanonRawCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                               uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
