// The Dolby Vision packetiser interface: the entry points the HEVC encoder calls, bound at first use from
// the module "libambrin.so", found as every module is (platform/os_module: absolute folders, the
// library's folder, the system search). No packetiser ships with this library, so a Dolby Vision
// conversion fails at its first frame unless one is installed.
//
// Contract (ours where the packetiser's own documentation is not available): an exporter is created for a
// Dolby Vision FOURCC and initialised with the stream's rate and size and an output callback; per frame
// the host's 16-bit RGB picture goes into an input image, `Ambrin_export_analyze` fills an output image
// of 10-bit 4:2:0 planes (Y, then Cb and Cr a quarter each, 16-bit samples) that is coded; each coded
// access unit is pushed and comes back, packetised, through the callback (at once, later, from another
// thread, or never).
#pragma once
#include <cstdint>

extern "C" {

typedef struct AmbrinExporter AmbrinExporter;
typedef struct AmbrinImage AmbrinImage;

// The packetiser hands a finished unit to the host: `user` as given at init.
typedef void (*AmbrinOutputCallback)(void* user, const uint8_t* data, uint32_t length);

struct AmbrinExportParams {
  uint32_t rate_numerator, rate_denominator;
  uint32_t width, height;
  AmbrinOutputCallback callback;
  void* user;
  const char* output_file;  // or null
  uint32_t mode0, mode1, mode2;
};

}  // extern "C"

// The bound entry points; each is null until AmbrinBind succeeds.
struct AmbrinApi {
  AmbrinExporter* (*export_create)(uint32_t fourcc);
  int (*export_init)(AmbrinExporter*, const AmbrinExportParams*);
  void (*export_destroy)(AmbrinExporter*);
  int (*export_analyze)(AmbrinExporter*, const AmbrinImage* in, AmbrinImage* out);
  int (*export_push_au)(AmbrinExporter*, const uint8_t* data, uint32_t length, int64_t pts, int64_t dts);
  AmbrinImage* (*image_create)(uint32_t format, uint32_t width, uint32_t height);
  void (*image_destroy)(AmbrinImage*);
  uint32_t (*image_get_num_bytes)(const AmbrinImage*);
  uint8_t* (*image_get_data)(AmbrinImage*);
  void (*image_set_pts)(AmbrinImage*, int64_t);
  void (*image_set_dts)(AmbrinImage*, int64_t);
};

// Binds the entry points once per process (later calls return the first answer). Null, with a log line,
// when the module or one of its entries is missing.
const AmbrinApi* AmbrinBind();
