// The engine behind the JPEG XS layer: the coding the layer's entry points hand on. One engine serves the
// process; none is installed in this build (the layer then reports every coding call as unavailable).
// Test programs install a stand-in that keeps the layer's contract.
#pragma once
#include "platform/jpegxs/kqjpegxs.h"

struct KqJxsEngine {
  virtual ~KqJxsEngine() = default;
  virtual KqJxsHandle CreateEncoder(KqJxsConfig* config, KqJxsImage* image, int threads, int mode) = 0;
  virtual void DestroyEncoder(KqJxsHandle encoder) = 0;
  virtual KqJxsHandle CreateDecoder(KqJxsConfig* config, KqJxsImage* image, int threads, int mode) = 0;
  virtual void DestroyDecoder(KqJxsHandle decoder) = 0;
  virtual bool SetupConfig(KqJxsConfig* config, uint32_t levels, KqJxsImage* image) = 0;
  virtual bool Probe(const uint8_t* data, size_t length, KqJxsConfig* config, KqJxsImage* image) = 0;
  virtual bool PrepareImage(KqJxsConfig* config, KqJxsImage* image) = 0;
  virtual uint32_t Encode(KqJxsHandle encoder, KqJxsImage* image, uint8_t** output, size_t capacity,
                          size_t* length) = 0;
  virtual uint32_t Decode(KqJxsHandle decoder, const uint8_t* data, size_t length, KqJxsImage** image) = 0;
  // The converter; an engine without one returns null from OpenConverter.
  virtual KqJxsHandle OpenConverter(int kind) = 0;
  virtual uint32_t ConvertImage(KqJxsHandle converter, uint32_t colour_space, KqJxsImage* image, uint8_t* destination,
                                int depth) = 0;
  virtual void CloseConverter(KqJxsHandle converter) = 0;
};

// Installs the engine (null removes it); returns the one it replaces. Not for use while codecs run.
KqJxsEngine* kqJpegXsSetEngine(KqJxsEngine* engine);
