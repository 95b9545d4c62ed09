// CDNxHRCodec: DNxHD and DNxHR frames of the compression ID each FOURCC selects, compressed from and
// decompressed into the host's 2vuy, v210 and 32-bit RGB pictures through the DNxHR codec library.
#pragma once
#include <cstdint>

#include "framework/codec.h"
#include "platform/dnxhr/dnxhr_api.h"

class CDNxHRCodec : public CCodec {
 public:
  CDNxHRCodec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CDNxHRCodec() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;

  // What a FOURCC of the table selects (false for others).
  struct Selection {
    int width, height;  // 0: unchanged
    int bits;
    uint32_t compression_id;  // 'dnrA': 1256, replaced by 1270 at other heights than 1080
    bool interlaced;
    bool four44;
  };
  static bool Select(uint32_t fourcc, Selection* out);
  // Names used in messages.
  static const char* CompressionIdName(uint32_t id);
  static const char* ComponentTypeName(uint32_t type);

  uint32_t compression_id() const { return encode_.compression_id; }
  bool counted() const { return counted_; }

 private:
  uint32_t Decompress(DFRAME* source, DFRAME* destination);
  uint32_t Compress(DFRAME* source, DFRAME* destination);
  uint32_t CreateEncoder();
  uint32_t CreateDecoder(const uint8_t* data, uint32_t length);
  void ApplySelection(uint32_t fourcc);
  void ApplyHostColourSpace();
  void ReleaseCoders();
  uint8_t* Scratch(size_t bytes);
  int32_t HostRowBytes() const;

  DNX_CompressedInfo info_{};
  DNX_UncompressedParams uncompressed_{};
  DNX_ThreadParams threads_{};
  DNX_EncodeParams encode_{};
  DNX_Encoder* encoder_ = nullptr;
  DNX_Decoder* decoder_ = nullptr;
  uint32_t thread_count_ = 1;
  uint32_t decoder_colour_space_ = 0;  // host colour space the decoder was set up for
  uint32_t slog_ = 0;                  // "SLogLut" of the Sony RAW settings
  uint32_t frame_bytes_ = 0;           // compressed frame size of the encoder
  bool four44_ = false;
  bool alpha_ = false;                 // a 32-bit private block asks for alpha
  bool counted_ = false;               // this object's Open counted an initialisation
  const char* id_name_ = "Unknown";
  int64_t line_offset_ = 0;            // bytes skipped at the top of the destination
  DFRAME* temp_frame_ = nullptr;       // decoder output before conversion (frame heap)
  uint8_t* scratch_ = nullptr;         // encoder input after conversion (KQAlloc)
  size_t scratch_bytes_ = 0;
};

uint32_t RegisterDnxCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                          uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
