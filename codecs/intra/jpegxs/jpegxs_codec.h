// CJPEGXSCodec: 8-, 10- and 12-bit 4:2:2 Y'CbCr hosts ('yuv2' in UYVY order, v210) to JPEG XS frames and
// JPEG XS frames back to those hosts or 32-bit RGBA, through the JPEG XS library layer (platform/jpegxs).
// The layer's coding needs an engine this build does not have: without one every conversion fails with an
// error code and a log line.
#pragma once
#include <cstdint>

#include "framework/codec.h"
#include "platform/jpegxs/kqjpegxs.h"

class CJPEGXSCodec : public CCodec {
 public:
  CJPEGXSCodec(uint32_t fourcc, uint32_t flags, uint32_t* status);
  ~CJPEGXSCodec() override;

  uint32_t Open(uint8_t compress) override;
  uint32_t Close() override;
  uint32_t SetColorSpace(uint32_t fourcc) override;
  uint64_t GetItem(uint32_t item, int64_t value) override;
  uint32_t SetItem(uint32_t item, int64_t value) override;
  uint32_t GetPrivateData(void* data, uint32_t* size) override;
  uint32_t SetPrivateData(void* data, uint32_t* size) override;
  uint32_t Convert(DFRAME* source, DFRAME* destination) override;

  // The nominal data rate (bits a second) of a JPEG XS FOURCC, 0 for any other code.
  static uint64_t NominalRate(uint32_t fourcc);

  // Bounds of the waits on the engine: a busy decoder is asked again every 20 ms for at most
  // kBusyTries times and kBusyMs, a drain asks at most kDrainCalls times.
  static constexpr int kBusyTries = 50;
  static constexpr uint32_t kBusyMs = 1000;
  static constexpr int kDrainCalls = 64;

  // What tests read back.
  const KqJxsImage& image() const { return image_; }
  const KqJxsConfig& config() const { return config_; }

 private:
  static constexpr int kRing = 8;
  uint32_t Compress(DFRAME* source, DFRAME* destination, int threads);
  uint32_t Decompress(DFRAME* source, DFRAME* destination, int threads);
  void Drain();
  KqJxsImage* TakeFromRing();
  void PutInRing(KqJxsImage* image);
  static void Release(KqJxsImage* image);
  int32_t StepHeight(int32_t lines);

  KqJxsHandle encoder_ = nullptr;
  KqJxsHandle decoder_ = nullptr;
  KqJxsHandle converter_ = nullptr;
  KqJxsImage* ring_[kRing] = {};
  uint32_t ring_put_ = 0, ring_get_ = 0;
  KqJxsImage image_{};
  KqJxsConfig config_{};
};

// The registration function: creates the codec, or lists its one entry ("JPEG-XS").
uint32_t RegisterJpegXsCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                             uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
