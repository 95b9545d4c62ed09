// CWinICMCodec: any installed compression driver (platform/vcm) as a codec of this library, and the
// registration that lists the built-in uncompressed and DV formats served through such drivers. Its
// registration is the factory's last: it creates an object for any FOURCC no codec before it took.
#pragma once
#include <cstdint>

#include "framework/codec.h"
#include "platform/vcm/vcm.h"

// A bitmap-information block: the header, then masks and colour table.
struct VcmFormatBlock {
  VcmBitmapHeader header;
  uint8_t rest[2064];
};
static_assert(sizeof(VcmFormatBlock) == 2104, "a format block is 2104 bytes");

class CWinICMCodec : public CCodec {
 public:
  CWinICMCodec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CWinICMCodec() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  bool CanCompressColorSpace(uint32_t fourcc) override;
  bool CanDecompressColorSpace(uint32_t fourcc) override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;
  // The inter-frame query: 1 when the driver codes frames from earlier ones.
  bool IsSpecialOutput() override;

  // What tests read back.
  const VcmFormatBlock& input_format() const { return input_; }
  const VcmFormatBlock& output_format() const { return output_; }
  const VcmIcInfo& driver_info() const { return info_; }
  uint32_t codec_fourcc() const { return stream_fourcc_; }
  uint32_t load_icm() const { return load_icm_; }
  uint32_t key_frame_rate() const { return key_rate_; }

 private:
  uint32_t Compress(DFRAME* source, DFRAME* destination);
  uint32_t Decompress(DFRAME* source, DFRAME* destination);
  uint32_t OpenCompress();
  void FillStorageFormat();
  void EndDriver();
  bool Temporal() const { return (info_.flags & kVidcfTemporal) != 0; }

  VcmFormatBlock input_{};
  VcmFormatBlock output_{};
  uint32_t requested_fourcc_;
  HIC driver_ = nullptr;
  VcmIcInfo info_{};
  uint32_t host_depth_ = 32;
  uint8_t* work_ = nullptr;
  size_t work_size_ = 0;
  uint8_t* previous_ = nullptr;
  bool have_previous_ = false;
  uint32_t load_icm_ = 1;
  uint32_t format_flag_ = 1;
  uint32_t key_rate_ = 0;
  int32_t frame_number_ = 0;
  char16_t version_[32] = {}, icm_version_[32] = {};
};

// The registration function (listing: JPEG's six category-3 entries, the built-in formats, the installed
// drivers; creation: JPEG codes to the JPEG codec, any other code to a bridge object).
uint32_t RegisterUncompressedCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                                   uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);

// "EnableInternalYUVCodecs" is read once per process; tests that change it call this to read it again.
void WinIcmForgetSettings();
