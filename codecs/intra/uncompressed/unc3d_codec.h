// CUnc3DCodec: stereo frames stored as two uncompressed views one after the other (left first): 8-bit
// 4:2:2, v210, 10-bit RGB, 32-bit ARGB or Bayer mosaics. Decoding brings both views to 32-bit pixels and
// composes them into one displayable frame by the codec's 3D display settings; encoding writes one host
// view into both stored views.
#pragma once
#include <cstdint>

#include "codecs/intra/uncompressed/uncompressed_base.h"
#include "mirovane/mirovane.h"

class CUnc3DCodec : public uncompressed::CUncompressedCodec {
 public:
  CUnc3DCodec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CUnc3DCodec() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;

 private:
  void RebuildRecord();
  void FormatStep();
  void FollowDepth();
  uint32_t Decompress(DFRAME* source, DFRAME* destination);
  uint32_t Compress(DFRAME* source, DFRAME* destination);
  uint32_t DevelopBayerViews(DFRAME* source, DFRAME* work);
  void ShrinkDestination(DFRAME* destination);

  MvCodec* bayer_ = nullptr;  // the inner Bayer codec, opened on first use
  // Items 22 to 28 (the seven 3D display settings), 29 (the 3D mode), then the two grid sizes used by the
  // grid mode.
  uint32_t settings_[10] = {1, 0, 32768, 32768, 960, 540, 2000, 0, 40, 20};
};

uint32_t RegisterStereoCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                             uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
