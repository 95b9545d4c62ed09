// The video compression manager layer: installable compression drivers and the IC* calls that reach
// them, in place of the Windows one, with its public message numbers, flags, results and records.
//
// A driver is a shared object with one entry point, "DriverProc" (VcmDriverProc below). Drivers are
// listed in the configuration store under the key "Drivers32": a value named "vidc.XXXX" (XXXX the
// handler's four characters) whose string is the driver's file, a plain name (looked for as
// platform/os_module looks for modules) or an absolute path. None is installed by default. The records'
// pointers are native pointers; character strings of ICINFO are 16-bit, as the drivers report them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// FOURCC in memory order: "vidc" = 'v' | 'i' << 8 | 'd' << 16 | 'c' << 24.
constexpr uint32_t VcmFourcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}
constexpr uint32_t kIcTypeVideo = VcmFourcc("vidc");

// Driver messages.
constexpr uint32_t kDrvLoad = 1, kDrvEnable = 2, kDrvOpen = 3, kDrvClose = 4, kDrvDisable = 5, kDrvFree = 6;
constexpr uint32_t kIcmUser = 0x4000;
constexpr uint32_t kIcmGetInfo = 0x5002;
constexpr uint32_t kIcmGetDefaultQuality = 0x501E;
constexpr uint32_t kIcmCompressGetFormat = 0x4004, kIcmCompressGetSize = 0x4005, kIcmCompressQuery = 0x4006;
constexpr uint32_t kIcmCompressBegin = 0x4007, kIcmCompress = 0x4008, kIcmCompressEnd = 0x4009;
constexpr uint32_t kIcmDecompressGetFormat = 0x400A, kIcmDecompressQuery = 0x400B, kIcmDecompressBegin = 0x400C;
constexpr uint32_t kIcmDecompress = 0x400D, kIcmDecompressEnd = 0x400E;
constexpr uint32_t kIcmGetDefaultKeyFrameRate = 0x402A;

// Results.
constexpr intptr_t kIcErrOk = 0, kIcErrUnsupported = -1, kIcErrBadFormat = -2, kIcErrMemory = -3,
                   kIcErrInternal = -4, kIcErrError = -100;
// Modes of ICOpen and ICLocate.
constexpr uint32_t kIcModeCompress = 1, kIcModeDecompress = 2, kIcModeQuery = 4;
// Driver capability flags (ICINFO dwFlags).
constexpr uint32_t kVidcfQuality = 1, kVidcfCrunch = 2, kVidcfTemporal = 4;
// Frame flags.
constexpr uint32_t kIcCompressKeyFrame = 1;
constexpr uint32_t kIcDecompressNotKeyFrame = 0x08000000;
constexpr uint32_t kAviifKeyFrame = 0x10;

#pragma pack(push, 4)
struct VcmBitmapHeader {  // 40 bytes: the bitmap-information header
  uint32_t size;
  int32_t width;
  int32_t height;  // positive: rows bottom-up
  uint16_t planes;
  uint16_t bit_count;
  uint32_t compression;  // 0 uncompressed RGB, else a FOURCC
  uint32_t image_size;
  int32_t x_pels_per_metre, y_pels_per_metre;
  uint32_t colours_used, colours_important;
};
static_assert(sizeof(VcmBitmapHeader) == 40, "the bitmap header is 40 bytes");

struct VcmIcInfo {  // 568 bytes
  uint32_t size;
  uint32_t type;
  uint32_t handler;
  uint32_t flags;
  uint32_t version;
  uint32_t version_icm;
  char16_t name[16];
  char16_t description[128];
  char16_t driver[128];
};
static_assert(sizeof(VcmIcInfo) == 568, "ICINFO is 568 bytes");
#pragma pack(pop)

struct VcmIcOpen {  // handed to the driver with DRV_OPEN
  uint32_t size;
  uint32_t type;
  uint32_t handler;
  uint32_t version;
  uint32_t flags;  // the mode
  intptr_t error;
  void* reserved1;
  void* reserved2;
  uint32_t dev_node;
};

struct VcmIcCompress {  // ICM_COMPRESS
  uint32_t flags;
  VcmBitmapHeader* output_format;
  void* output;
  VcmBitmapHeader* input_format;
  const void* input;
  uint32_t* chunk_id;
  uint32_t* frame_flags;
  int32_t frame_number;
  uint32_t frame_size;
  uint32_t quality;
  VcmBitmapHeader* previous_format;
  const void* previous;
};

struct VcmIcDecompress {  // ICM_DECOMPRESS
  uint32_t flags;
  VcmBitmapHeader* input_format;
  const void* input;
  VcmBitmapHeader* output_format;
  void* output;
  uint32_t chunk_id;
};

typedef intptr_t (*VcmDriverProc)(uintptr_t driver_id, void* driver, uint32_t message, intptr_t param1,
                                  intptr_t param2);

struct VcmDriver;
typedef VcmDriver* HIC;

// The configuration key listing the drivers.
constexpr const char* kVcmDriversKey = "Drivers32";

// Fills the information of the driver installed for (type, handler): type, handler and the driver's file
// (no call to the driver). A handler below 256 is an index into the installed drivers of the type.
bool ICInfo(uint32_t type, uint32_t handler, VcmIcInfo* info);
// Loads and opens the driver; null when it is not installed, cannot be loaded or refuses.
HIC ICOpen(uint32_t type, uint32_t handler, uint32_t mode);
intptr_t ICClose(HIC ic);
intptr_t ICSendMessage(HIC ic, uint32_t message, intptr_t param1, intptr_t param2);
// The driver's own information (ICM_GETINFO) with the driver's file added; the bytes filled, 0 on failure.
intptr_t ICGetInfo(HIC ic, VcmIcInfo* info, uint32_t size);
intptr_t ICCompress(HIC ic, uint32_t flags, VcmBitmapHeader* output_format, void* output,
                    VcmBitmapHeader* input_format, const void* input, uint32_t* chunk_id, uint32_t* frame_flags,
                    int32_t frame_number, uint32_t frame_size, uint32_t quality, VcmBitmapHeader* previous_format,
                    const void* previous);
intptr_t ICDecompress(HIC ic, uint32_t flags, VcmBitmapHeader* input_format, const void* input,
                      VcmBitmapHeader* output_format, void* output);
// Opens the first installed driver of the type that accepts the formats in the mode (the handler's own
// first when one is given; for decompression the input's compression code next).
HIC ICLocate(uint32_t type, uint32_t handler, VcmBitmapHeader* input, VcmBitmapHeader* output, uint32_t mode);
// An uncompressed output format the driver decompresses the input to: the depth asked for (0: the best),
// then 32, 24, 16 and 8 bits; the picture size dx x dy (0: the input's). Returns ic, or null.
HIC ICGetDisplayFormat(HIC ic, VcmBitmapHeader* input, VcmBitmapHeader* output, int depth, int dx, int dy);

// Nothing to end on this platform.
void AVIFileExit();
void CoUninitialize();

// The handlers installed for the type, in the store's order.
std::vector<uint32_t> VcmInstalledHandlers(uint32_t type);
// A 16-bit character string as UTF-8 (for log lines), and the other way into a bounded field.
std::string VcmNarrow(const char16_t* text, size_t capacity);
void VcmWiden(const char* text, char16_t* field, size_t capacity);
