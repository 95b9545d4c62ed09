// CIntra10Codec: the codec class of the ProRes-format FOURCCs, over the engine's encoder and decoder. It
// converts the host's pixels to the engine's formats where the engine has no reader or writer for them,
// and carries each frame's metadata record inside the compressed frame (user_data_trailer.h).
#pragma once
#include <cstdint>
#include <vector>

#include "framework/codec.h"
#include "prores/engine/prores_decoder.h"
#include "prores/engine/prores_encoder.h"

class CIntra10Codec : public CCodec {
 public:
  CIntra10Codec(uint32_t fourcc, uint32_t factory_flags, uint32_t* status);
  ~CIntra10Codec() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;

  // The metadata key under which SetMetaData gives the record written into frames that carry none of their
  // own, and under which GetMetaData returns the record of the last frame decoded.
  static constexpr uint32_t kMetadataRecordKey = 0x6D657461;  // 'meta'

  uint32_t engine_fourcc() const { return engine_fourcc_; }
  int32_t engine_row_bytes() const { return engine_row_bytes_; }

 private:
  uint32_t Compress(DFRAME* source, DFRAME* destination);
  uint32_t Decompress(DFRAME* source, DFRAME* destination);
  // The host's bytes a row for the current colour space and width.
  int64_t HostRowBytes() const;
  uint8_t* ConversionBuffer(size_t bytes);
  void FreeEngines();

  uint32_t engine_fourcc_;
  int32_t engine_row_bytes_ = 0;
  mv::prores::ProResEncoderHandle* encoder_ = nullptr;
  mv::prores::ProResDecoderHandle* decoder_ = nullptr;
  std::vector<uint8_t> conversion_;
  QLXVIDEO private_block_{};
  bool open_ = false;
  uint32_t item9_ = 0;
};

// A ProRes-format frame's data-rate figure of item 7 for a picture size.
uint32_t ProResDataRateFigure(uint32_t fourcc, int32_t width, int32_t height);
// The private data both ProRes-format classes report (a QLXVIDEO record describing the compressed side).
uint32_t ProResGetPrivateData(void* data, uint32_t* size, uint32_t fourcc, int32_t width, int32_t height,
                              uint32_t* bit_count);
// Audio steppers of items 10 and 11.
uint32_t ProResAudioRate(uint32_t* index, uint32_t current, int64_t requested);
uint32_t ProResAudioBits(uint32_t current, int64_t requested);

uint32_t RegisterProResCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                             uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
