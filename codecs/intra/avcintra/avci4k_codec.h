// CAVCI4KCodec: AVC-Intra 100 and 200, and the 2K / 4K AVC-Intra classes, compressed from and
// decompressed into the host's pixels through the AVC-Ultra decoder and encoder libraries
// ("avcu_dec.dll", "avcu_enc.dll", loaded once per process at run time).
#pragma once
#include <cstdint>
#include <vector>

#include "framework/codec.h"
#include "mirovane/mirovane.h"
#include "platform/avcultra/avcu_api.h"

class CAVCI4KCodec : public CCodec {
 public:
  CAVCI4KCodec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CAVCI4KCodec() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;

  // The construction table: whether the FOURCC is accepted for compression / decompression.
  static bool Accepts(uint32_t fourcc, bool compress);
  // The encoder format code of a FOURCC at a raster, integer rate and field mode (0 for none).
  static uint32_t EncoderFormatCode(uint32_t fourcc, int width, int height, uint32_t rate, uint32_t field_mode);
  // The AVC-Intra class a compress FOURCC codes at a height (0 for none).
  static uint32_t ClassOf(uint32_t fourcc, int height);
  // The messages of the two error tables; the encoder's verdict (0 carry on, -1 failure).
  static const char* DecoderErrorText(uint32_t code);
  static const char* EncoderErrorText(uint32_t code, char* buffer, size_t size);
  static int32_t EncoderErrorVerdict(uint32_t code);

  // Test access.
  uint32_t field_mode() const { return field_mode_; }
  uint32_t last_status() const { return last_status_; }
  uint32_t max_cpus() const { return max_cpus_; }
  uint32_t requested_threads() const { return requested_threads_; }
  uint32_t decoder_output() const { return dec_params_.pixel_fourcc; }
  void* encoder_handle() const { return encoder_; }
  const uint8_t* parameter_header() const { return header_; }

 private:
  uint32_t Decompress(DFRAME* source, DFRAME* destination);
  uint32_t Compress(DFRAME* source, DFRAME* destination);
  uint32_t OpenDecoder(const uint8_t* data, uint32_t length);
  uint32_t OpenEncoder(DFRAME* source);
  void CloseDecoder();
  void CloseEncoder();
  void BuildConfigRecord();
  uint32_t Matrix(const DFRAME* destination) const;
  bool Accumulate(const uint8_t* a, uint32_t a_len, const uint8_t* b, uint32_t b_len);

  void* decoder_ = nullptr;
  void* encoder_ = nullptr;
  AvcuDecParams dec_params_{};
  AvcuEncParams enc_params_{};
  QLXVIDEO private_{};  // private data: size, width, height, bit count 24, the avcC box at byte 40
  uint32_t requested_threads_ = 0;
  uint32_t max_cpus_ = 8;
  bool engine_open_ = false;
  uint64_t picture_bytes_ = 0;
  std::vector<uint8_t> accumulation_;  // capacity kept in multiples of 16 384 bytes
  uint32_t accumulated_ = 0;
  uint32_t last_status_ = 2;
  uint32_t field_mode_ = 0x10000000;
  uint8_t header_[512] = {};
  uint32_t refeed_length_ = 0;  // 512 when the stored header goes in front after a reset
  std::vector<uint8_t> sps_, pps_;
  uint32_t rgb_order_ = 0, rgb_bits_ = 64;
  MvThreadedConverter* threaded_ = nullptr;  // the threaded service, for "b64a" to 16-bit RGB
};

uint32_t RegisterAvciCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                           uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);

// Binds the decoder library's entry points through `lookup` instead of loading the file (a harness that
// links the library's code into itself); only before any object has loaded it. True when they are bound.
bool AvciUseDecoderEntryPoints(void* (*lookup)(const char* name));
