// CLOGCodec: 10-bit film-log and 10-bit RGB frames (the layouts of log_packing.h) decoded into 8-bit B, G, R, A
// through a lookup table, by default the film log-to-linear curve, and B, G, R, A encoded into them. The
// table can be replaced through private data, as a table or as the name of a table file.
#pragma once
#include <cstdint>

#include "colour/log_codec/log_packing.h"
#include "framework/codec.h"

class CLOGCodec : public CCodec {
 public:
  CLOGCodec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CLOGCodec() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;

  // Private-data sizes: the whole record (decoding) or three runs of 256 entries (encoding).
  static constexpr uint32_t kRecordBytes = 3 * 1024 * 4;
  static constexpr uint32_t kRunsBytes = 3 * 256 * 4;

 private:
  void RebuildTables();
  void FreeTables();
  uint32_t LoadTableFile(const char* text, uint32_t bound);

  uint32_t lut_[3 * 1024] = {};
  // The packed tables (decoding or encoding), in one page-aligned buffer made on first use.
  void* packed_ = nullptr;
  bool flip_ = false;
  uint32_t table_file_flags_ = 0;
};

uint32_t RegisterLogCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                          uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
