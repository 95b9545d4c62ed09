// A stand-in JPEG XS engine for test programs and the testing library (the real coding is not here). It
// keeps the layer's contract: its stream is the image's raw planes behind a small header, written with as
// many bits a sample as the byte budget allows (up to the image depth, so it round-trips exactly when the
// budget holds the planes, and never exceeds the budget); the probe reads size, depth, components and
// sub-sampling back; results 0, 1 (no picture), 0xFFFFFFFE (busy) or an error come on demand; it can keep
// the images it is given and hand back others, and offer a converter.
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/jpegxs/jpegxs_engine.h"

namespace mvtest {

class JxsTestEngine : public KqJxsEngine {
 public:
  // Bytes of the stream header.
  static constexpr size_t kHeaderBytes = 24;

  // Settings (set them before the codec runs).
  std::deque<uint32_t> decode_script;  // results of the next decode calls (0 decodes); empty: decode
  bool busy_forever = false;           // every decode answers busy
  bool throw_in_decode = false;
  bool hold_images = false;            // keep the image given, hand back a new one with the picture
  bool offer_converter = false;
  bool prepare_fails = false;
  uint32_t encode_result = 0;          // 0 or 1 for success

  // What the engine saw.
  struct CreateCall {
    int threads = 0, mode = 0;
    KqJxsConfig config{};
    KqJxsImage image{};
  };
  std::vector<CreateCall> encoders, decoders;
  int setup_calls = 0, prepare_calls = 0, encode_calls = 0, decode_calls = 0, converter_calls = 0;
  int converters_open = 0;
  size_t last_budget = 0;

  ~JxsTestEngine() override;
  KqJxsHandle CreateEncoder(KqJxsConfig* config, KqJxsImage* image, int threads, int mode) override;
  void DestroyEncoder(KqJxsHandle encoder) override;
  KqJxsHandle CreateDecoder(KqJxsConfig* config, KqJxsImage* image, int threads, int mode) override;
  void DestroyDecoder(KqJxsHandle decoder) override;
  bool SetupConfig(KqJxsConfig* config, uint32_t levels, KqJxsImage* image) override;
  bool Probe(const uint8_t* data, size_t length, KqJxsConfig* config, KqJxsImage* image) override;
  bool PrepareImage(KqJxsConfig* config, KqJxsImage* image) override;
  uint32_t Encode(KqJxsHandle encoder, KqJxsImage* image, uint8_t** output, size_t capacity, size_t* length) override;
  uint32_t Decode(KqJxsHandle decoder, const uint8_t* data, size_t length, KqJxsImage** image) override;
  KqJxsHandle OpenConverter(int kind) override;
  uint32_t ConvertImage(KqJxsHandle converter, uint32_t colour_space, KqJxsImage* image, uint8_t* destination,
                        int depth) override;
  void CloseConverter(KqJxsHandle converter) override;

  // Images the engine holds now.
  size_t held() const { return held_.size(); }

  // A stream of this engine's format for an image (planes as they are), at `bits` a sample.
  static std::vector<uint8_t> Stream(const KqJxsImage& image, int bits);
  // Decodes a stream into an image of the same geometry: 0, or an error code (2 and up).
  static uint32_t DecodeInto(const uint8_t* data, size_t length, KqJxsImage* image);

 private:
  std::mutex mutex_;
  std::deque<KqJxsImage*> held_;
};

// Installs a fresh engine for the life of the object (and restores none after).
class ScopedJxsEngine {
 public:
  ScopedJxsEngine() : engine_(new JxsTestEngine) { kqJpegXsSetEngine(engine_); }
  ~ScopedJxsEngine() {
    kqJpegXsSetEngine(nullptr);
    delete engine_;
  }
  ScopedJxsEngine(const ScopedJxsEngine&) = delete;
  ScopedJxsEngine& operator=(const ScopedJxsEngine&) = delete;
  JxsTestEngine* operator->() { return engine_; }
  JxsTestEngine& get() { return *engine_; }

 private:
  JxsTestEngine* engine_;
};

}  // namespace mvtest
