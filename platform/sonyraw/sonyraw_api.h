// The Sony RAW development library as the Sony RAW codec uses it: a shared library loaded at run time
// ("libSonyRawDevKQ.so"), exporting createSonyRawDev and destroySonyRawDev, which make and destroy one
// development object. The object's seven operations are the virtual functions of SonyRawDev, in the order
// the codec uses them. The two records are this layer's own: the codec fills the settings record, the
// library the output description (the codec then gives it the buffer to write into).
//
// No such library exists on this platform: a build without one answers as a missing library. The tests
// load a test double of the same name (tests/sonyraw).
#pragma once
#include <cstdint>

// Settings of one development object (initialise).
struct SonyRawSettings {
  uint32_t initialised = 0;        // set by the codec before it initialises
  uint32_t bitstream_type = 0;     // by FOURCC and frame size, or the library's own answer
  uint32_t decode_mode = 0;        // 0x5100, 0x7100, 0x100; HD output 0x7200, 0x7210, 0x7240
  uint32_t debayer_quality = 0;    // "DebayerQuality"
  uint32_t white_balance_mode = 0;
  uint32_t kelvin = 0;             // colour temperature
  uint32_t device_kind = 0;        // 0 CPU, 1 or 2: the OpenCL capability kind of the chosen device
  void* opencl_device = nullptr;   // that device (cl_device_id), or null
  uint32_t color_distortion_correction = 0;
  uint32_t gamma = 0;              // "Gamma" (x 1000)
  uint32_t gamut = 0;
  uint32_t width = 0, height = 0;  // the raster the codec wants out (1920 x 1080 with HD output)
};

// What the library writes per frame: 16-bit R, G, B, A words, eight bytes a pixel, `pitch` bytes a row.
struct SonyRawOutput {
  uint32_t width = 0, height = 0;
  uint32_t pitch = 0;
  uint8_t* buffer = nullptr;  // given by the codec before convert
  uint64_t buffer_bytes = 0;  // its capacity; the library writes nothing past it
};

class SonyRawDev {
 public:
  virtual ~SonyRawDev() = default;
  // 1. Non-zero when initialised.
  virtual int isInitialized() = 0;
  // 2. The bitstream type of a frame; *type holds the codec's choice and may be replaced. 0 on success.
  virtual int getBitstreamType(const uint8_t* frame, uint32_t length, uint32_t* type) = 0;
  // 3. Whether an OpenCL device (cl_device_id) serves capability kind 1 or 2: *result 1 or 0. 0 on success.
  virtual int getDeviceCapability(int kind, void* opencl_device, uint8_t* result) = 0;
  // 4. Initialise: called with the settings (output null), then with null settings to fill the output
  // description. 0 on success.
  virtual int initialize(const SonyRawSettings* settings, SonyRawOutput* output) = 0;
  // 5. Develops one frame into output->buffer. 0 on success.
  virtual int convert(const uint8_t* frame, uint32_t length, SonyRawOutput* output) = 0;
  // 6. The text of the last error into buffer (of size bytes, terminated); returns buffer.
  virtual const char* getErrorText(char* buffer, uint32_t size) = 0;
  // 7. Ends the development (when initialised, before destruction).
  virtual void close() = 0;
};

extern "C" {
typedef SonyRawDev* (*createSonyRawDev_t)();
typedef void (*destroySonyRawDev_t)(SonyRawDev* object);
}

// File name of the library (found as platform/os_module finds a plain name: MIROVANE_MODULE_PATH's
// absolute folders, then the folder of libmirovane.so; never the working folder).
constexpr const char* kSonyRawLibraryName = "libSonyRawDevKQ.so";
