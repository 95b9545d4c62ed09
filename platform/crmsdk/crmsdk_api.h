// The Canon RAW SDK as the Canon RAW codec calls it: its Crm* entry points and the records they take. The
// records' layouts are this layer's own beyond the fields the codec names. The SDK is a shared library
// ("libCrmSdk.so") whose entry points are resolved at run time (crmsdk_library.h), so that the library
// builds and loads without it; every status is 0 on success.
//
// No such library exists on this platform: a build without one answers every Canon open with all ones.
// The tests load a test double of the same name (tests/canonraw).
#pragma once
#include <cstdint>

// The GPU system information (8 bytes): the number of GPUs of a device kind.
struct CrmGpuSystemInfo {
  uint32_t gpu_count;
  uint32_t reserved;
};
static_assert(sizeof(CrmGpuSystemInfo) == 8, "8-byte record");

// One entry of the GPU list (268 bytes).
struct CrmGpuInfo {
  uint32_t index;
  uint32_t memory_mb;
  char name[260];
};
static_assert(sizeof(CrmGpuInfo) == 268, "268-byte entries");

// Device kinds.
constexpr uint32_t kCrmDeviceCpu = 1, kCrmDeviceCuda = 2, kCrmDeviceOpenCl = 4;
// Image information ids of CrmGetImageInfo.
constexpr uint32_t kCrmInfoCaptureWidth = 1, kCrmInfoCaptureHeight = 2;
// SDK pixel formats of the image calls.
constexpr uint32_t kCrmPixRgb = 1, kCrmPixBgr = 2, kCrmPixRgba = 19, kCrmPixRgbHalf = 65;
// Bytes of the header-pack buffer.
constexpr uint32_t kCrmHeaderBufferBytes = 36864;

// The header-pack input: the frame's header, its second block and the rest.
struct CrmHeaderBlock {
  const uint8_t* data;
  uint32_t length;
};
struct CrmHeaderPackInput {
  CrmHeaderBlock block[3];
};

// The decode parameters of every image call (80 bytes, version 0x40001).
struct CrmDecodeParams {
  uint32_t size = 80, version = 0x40001;
  uint32_t format_id = 0, decode_quality = 0;
  uint32_t device_kind = 0, device_word1 = 0, device_word2 = 0;
  uint32_t development[5] = {};  // the development settings the codec passes
  uint32_t colour_temperature = 0;
  uint32_t reserved[7] = {};
};
static_assert(sizeof(CrmDecodeParams) == 80, "80-byte record");

// The output-size parameters (64 bytes, version 0x40002).
struct CrmOutSizeParams {
  uint32_t size = 64, version = 0x40002;
  uint32_t output[5] = {};  // the output settings the codec passes
  uint32_t reserved[9] = {};
};
static_assert(sizeof(CrmOutSizeParams) == 64, "64-byte record");

extern "C" {
typedef uint32_t (*CrmInitializeSDK_t)();
typedef uint32_t (*CrmTerminateSDK_t)();
typedef uint32_t (*CrmGetGpuSystemInfoWithDevice_t)(CrmGpuSystemInfo* info, uint32_t device_kind);
typedef uint32_t (*CrmGetGpuInfoListWithDevice_t)(CrmGpuInfo* list, uint32_t device_kind);
typedef uint32_t (*CrmSetLUTsDirectory_t)(const char* path, uint8_t absolute);
typedef uint32_t (*CrmAllocate_t)(void** out, uint32_t size, uint32_t device_kind);
typedef uint32_t (*CrmDeallocate_t)(void* pointer, uint32_t device_kind);
typedef uint32_t (*CrmCreateHeaderPack_t)(const CrmHeaderPackInput* input, uint32_t blocks, void* buffer,
                                          uint32_t buffer_size, uint32_t* pack_size);
typedef uint32_t (*CrmGetFormatId_t)(const void* header, uint32_t size, uint32_t* format_id);
typedef uint32_t (*CrmGetImageInfo_t)(uint32_t format_id, const void* header, uint32_t size, uint32_t info,
                                      uint32_t* value);
typedef uint32_t (*CrmCreateProcessRef_t)(void** reference, uint32_t format_id, uint32_t device_kind,
                                          uint32_t device_word, uint32_t parameter, uint32_t size_class);
typedef uint32_t (*CrmReleaseProcessRef_t)(void* reference);
typedef uint32_t (*CrmGetOutImageSize_t)(const CrmOutSizeParams* params, uint32_t* width, uint32_t* height,
                                         const void* header, uint32_t size);
// CrmEnqueueImage, CrmDequeueImage and CrmGetImage share one shape.
typedef uint32_t (*CrmImage_t)(void* reference, void* destination, uint32_t destination_size, uint32_t bits,
                               uint32_t components, uint32_t pitch, uint32_t pixel_format, const uint8_t* data,
                               uint32_t length, const CrmDecodeParams* decode, const CrmOutSizeParams* out_size,
                               const void* header, uint32_t header_size);
typedef uint32_t (*CrmGetLastError_t)(char* text, uint32_t size);
}

constexpr const char* kCrmSdkLibraryName = "libCrmSdk.so";
