// The Canon RAW SDK's test double (see canon_double.h).
#include "tests/canonraw/canon_double.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "colour/bayer/half.h"
#include "platform/crmsdk/crmsdk_api.h"

// C linkage keeps the names unmangled and default visibility exports them even in a build that
// hides symbols, so the entry points can be looked up by name.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex gLock;
CrmDoubleControl gControl;
std::string gError;
// Number of threads inside CrmInitializeSDK or CrmTerminateSDK; a nonzero value on entry marks an
// overlap.
std::atomic<int> gInCall{0};

constexpr uint32_t kPackMagic = 0x4B504443u;  // the pack this double writes: magic, width, height
// CrmGetFormatId hands this out, and CrmGetImageInfo and CrmCreateProcessRef refuse any other id.
constexpr uint32_t kFormatId = 0x10003;

// Injected failure: a test names a call in fail_call, and that call returns fail_status, or
// 0x80000001 if the status was left at 0, so it can't pass as success. Other names get 0. Callers
// hold gLock because gError is written here.
uint32_t Fails(const char* call) {
  if (std::strcmp(gControl.fail_call, call) != 0) return 0;
  gError = gControl.fail_text;
  return gControl.fail_status ? gControl.fail_status : 0x80000001u;
}
uint32_t Error(uint32_t status, const char* text) {
  gError = text;
  return status;
}

// Copies the words out first, so the pack needs no alignment. On failure w and h are left as they
// were.
bool ReadPack(const void* header, uint32_t size, uint32_t* w, uint32_t* h) {
  if (!header || size < 12) return false;
  uint32_t p[3];
  std::memcpy(p, header, 12);
  if (p[0] != kPackMagic) return false;
  *w = p[1], *h = p[2];
  return true;
}

// Shared body of the enqueue, dequeue and get entry points. It checks the arguments, writes the
// picture straight to the destination and raises the caller's counter on success; even enqueue
// does the whole job at once.
uint32_t Image(const char* name, int* counter, void* reference, void* destination, uint32_t destination_size,
               uint32_t bits, uint32_t components, uint32_t pitch, uint32_t format, const uint8_t* data,
               uint32_t length, const CrmDecodeParams* decode, const CrmOutSizeParams* out_size, const void* header,
               uint32_t header_size) {
  std::lock_guard<std::mutex> lock(gLock);
  if (uint32_t s = Fails(name)) return s;
  // Recorded before the checks, so a test can read what was asked for even when the call is
  // refused; an injected failure returns earlier and records nothing.
  gControl.bits = bits, gControl.components = components, gControl.pitch = pitch, gControl.format = format;
  if (!reference || !destination || !decode || !out_size) return Error(2, "null argument");
  if (decode->size != 80 || out_size->size != 64) return Error(3, "record size");
  gControl.decode_quality = decode->decode_quality;
  gControl.colour_temperature = decode->colour_temperature;
  uint32_t w, h;
  if (!ReadPack(header, header_size, &w, &h)) return Error(4, "no header pack");
  // The image data is four 16-bit words a pixel without row padding. The product is taken in 64
  // bits, since w x h x 8 would wrap 32 bits from 536,870,912 pixels on.
  if (uint64_t(length) < uint64_t(w) * h * 8) return Error(5, "image data short");
  const uint32_t bytes = bits / 8;
  // These two bounds keep the rows inside the destination. For three 16-bit components and width
  // 4, the pitch must be at least 24.
  if (pitch < w * components * bytes || uint64_t(pitch) * h > destination_size) return Error(6, "destination small");
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = static_cast<uint8_t*>(destination) + size_t(y) * pitch;
    for (uint32_t x = 0; x < w; ++x) {
      uint16_t v[4];  // the image data need not be aligned
      std::memcpy(v, data + (size_t(y) * w + x) * 8, 8);
      if (format == kCrmPixBgr) std::swap(v[0], v[2]);
      for (uint32_t c = 0; c < components; ++c) {
        if (bits == 8) {
          // Rounds to nearest: 128 gives 0, 129 gives 1 and 65535 gives 255.
          row[x * components + c] = uint8_t((v[c] * 255u + 32767u) / 65535u);
        } else {
          uint16_t word = v[c];
          if (format == kCrmPixRgbHalf) word = mvFloatToHalf(float(v[c] / 65535.0));
          std::memcpy(row + (size_t(x) * components + c) * 2, &word, 2);
        }
      }
    }
  }
  ++*counter;
  return 0;
}

}  // namespace

EXPORT CrmDoubleControl* crmDoubleControl() { return &gControl; }
EXPORT void crmDoubleReset() {
  std::lock_guard<std::mutex> lock(gLock);
  gControl.cuda_gpus = gControl.opencl_gpus = 0;
  gControl.fail_call[0] = 0;
  gControl.fail_status = 0;
  gControl.fail_text[0] = 0;
  gControl.throw_in_initialise = false;
  gControl.initialise_delay_ms = 0;
  gControl.initialised = 0;
  gControl.terminated = 0;
  gControl.live_sdk = 0;
  gControl.overlapping = 0;
  gControl.refs_created = gControl.refs_released = gControl.allocations_live = 0;
  gControl.enqueued = gControl.dequeued = gControl.got = 0;
  gControl.size_class = gControl.device_kind = gControl.process_parameter = gControl.device_word = 0;
  gControl.lut_folder[0] = 0;
  // -1 means no call yet, a value the uint8_t argument can't produce.
  gControl.lut_absolute = -1;
  gControl.lut_calls = 0;
  std::memset(gControl.header_lengths, 0, sizeof gControl.header_lengths);
  std::memset(gControl.header_first, 0, sizeof gControl.header_first);
  gControl.header_packs = 0;
  gControl.bits = gControl.components = gControl.pitch = gControl.format = 0;
}

// Initialise and terminate take no lock of their own: the codec must never run them at once.
EXPORT uint32_t CrmInitializeSDK() {
  if (gInCall.fetch_add(1) != 0) ++gControl.overlapping;
  // The delay is spent inside the counted section and outside gLock, which gives a second thread
  // time to enter and be seen as overlapping.
  if (gControl.initialise_delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(gControl.initialise_delay_ms));
  uint32_t s;
  {
    std::lock_guard<std::mutex> lock(gLock);
    s = Fails("CrmInitializeSDK");
  }
  if (gControl.throw_in_initialise) {
    // Leaves the counted section before throwing; otherwise later calls would all count as
    // overlapping.
    gInCall.fetch_sub(1);
    throw std::runtime_error("double: initialise threw");
  }
  if (s == 0) {
    ++gControl.initialised;
    ++gControl.live_sdk;
  }
  gInCall.fetch_sub(1);
  return s;
}

EXPORT uint32_t CrmTerminateSDK() {
  if (gInCall.fetch_add(1) != 0) ++gControl.overlapping;
  // The end is counted before an injected failure is looked up, so a refused terminate still
  // lowers live_sdk, while initialise raises it on success alone.
  ++gControl.terminated;
  --gControl.live_sdk;
  gInCall.fetch_sub(1);
  std::lock_guard<std::mutex> lock(gLock);
  return Fails("CrmTerminateSDK");
}

EXPORT uint32_t CrmGetGpuSystemInfoWithDevice(CrmGpuSystemInfo* info, uint32_t kind) {
  std::lock_guard<std::mutex> lock(gLock);
  if (uint32_t s = Fails("CrmGetGpuSystemInfoWithDevice")) return s;
  if (!info) return Error(2, "null info");
  info->gpu_count = kind == kCrmDeviceCuda ? gControl.cuda_gpus : kind == kCrmDeviceOpenCl ? gControl.opencl_gpus : 0;
  return 0;
}

EXPORT uint32_t CrmGetGpuInfoListWithDevice(CrmGpuInfo* list, uint32_t kind) {
  std::lock_guard<std::mutex> lock(gLock);
  if (uint32_t s = Fails("CrmGetGpuInfoListWithDevice")) return s;
  const uint32_t n = kind == kCrmDeviceCuda ? gControl.cuda_gpus : gControl.opencl_gpus;
  for (uint32_t i = 0; i < n; ++i) {
    list[i].index = i;
    std::snprintf(list[i].name, sizeof list[i].name, "double GPU %u", i);
  }
  return 0;
}

EXPORT uint32_t CrmSetLUTsDirectory(const char* path, uint8_t absolute) {
  std::lock_guard<std::mutex> lock(gLock);
  // Recorded before the failure check, so a refused call still shows its arguments.
  ++gControl.lut_calls;
  std::snprintf(gControl.lut_folder, sizeof gControl.lut_folder, "%s", path ? path : "");
  gControl.lut_absolute = absolute;
  return Fails("CrmSetLUTsDirectory");
}

// The block is zeroed, and size 0 still asks for one byte, so null can mean out of memory.
// allocations_live returns to 0 once each block has gone through CrmDeallocate.
EXPORT uint32_t CrmAllocate(void** out, uint32_t size, uint32_t) {
  std::lock_guard<std::mutex> lock(gLock);
  if (uint32_t s = Fails("CrmAllocate")) return s;
  *out = std::calloc(1, size ? size : 1);
  if (!*out) return Error(2, "out of memory");
  ++gControl.allocations_live;
  return 0;
}

EXPORT uint32_t CrmDeallocate(void* pointer, uint32_t) {
  std::lock_guard<std::mutex> lock(gLock);
  if (pointer) --gControl.allocations_live;
  std::free(pointer);
  return 0;
}

EXPORT uint32_t CrmCreateHeaderPack(const CrmHeaderPackInput* input, uint32_t blocks, void* buffer, uint32_t size,
                                    uint32_t* pack_size) {
  std::lock_guard<std::mutex> lock(gLock);
  if (uint32_t s = Fails("CrmCreateHeaderPack")) return s;
  if (!input || blocks != 3 || !buffer || size < 12 || !pack_size) return Error(2, "bad arguments");
  ++gControl.header_packs;
  for (int i = 0; i < 3; ++i) {
    // The full length is kept but at most 8 bytes of content, since a block may be shorter than
    // that.
    gControl.header_lengths[i] = input->block[i].length;
    std::memcpy(gControl.header_first[i], input->block[i].data, input->block[i].length < 8 ? input->block[i].length : 8);
  }
  // The first block opens with the frame's magic, width and height. The pack carries the size on,
  // so later calls learn it from the pack alone.
  const CrmHeaderBlock& head = input->block[0];
  if (head.length < 12) return Error(3, "header too short");
  uint32_t h[3];
  std::memcpy(h, head.data, 12);
  if (h[0] != kCrmFrameMagic) return Error(4, "not a test frame");
  const uint32_t pack[3] = {kPackMagic, h[1], h[2]};
  std::memcpy(buffer, pack, 12);
  *pack_size = 12;
  return 0;
}

EXPORT uint32_t CrmGetFormatId(const void* header, uint32_t size, uint32_t* id) {
  std::lock_guard<std::mutex> lock(gLock);
  if (uint32_t s = Fails("CrmGetFormatId")) return s;
  uint32_t w, h;
  if (!ReadPack(header, size, &w, &h)) return Error(2, "no header pack");
  *id = kFormatId;
  return 0;
}

EXPORT uint32_t CrmGetImageInfo(uint32_t id, const void* header, uint32_t size, uint32_t info, uint32_t* value) {
  std::lock_guard<std::mutex> lock(gLock);
  if (uint32_t s = Fails("CrmGetImageInfo")) return s;
  uint32_t w, h;
  // A request other than the capture width is answered with the height.
  if (id != kFormatId || !ReadPack(header, size, &w, &h)) return Error(2, "no header pack");
  *value = info == kCrmInfoCaptureWidth ? w : h;
  return 0;
}

EXPORT uint32_t CrmCreateProcessRef(void** reference, uint32_t id, uint32_t kind, uint32_t word, uint32_t parameter,
                                    uint32_t size_class) {
  std::lock_guard<std::mutex> lock(gLock);
  gControl.size_class = size_class, gControl.device_kind = kind;
  gControl.process_parameter = parameter, gControl.device_word = word;
  if (uint32_t s = Fails("CrmCreateProcessRef")) return s;
  // The reference is a heap int holding the creation number; CrmReleaseProcessRef deletes it, and
  // comparing refs_created with refs_released shows a leak.
  if (id != kFormatId) return Error(2, "unknown format id");
  *reference = new int(++gControl.refs_created);
  return 0;
}

EXPORT uint32_t CrmReleaseProcessRef(void* reference) {
  std::lock_guard<std::mutex> lock(gLock);
  if (reference) ++gControl.refs_released;
  delete static_cast<int*>(reference);
  return 0;
}

EXPORT uint32_t CrmGetOutImageSize(const CrmOutSizeParams* params, uint32_t* width, uint32_t* height,
                                   const void* header, uint32_t size) {
  std::lock_guard<std::mutex> lock(gLock);
  if (uint32_t s = Fails("CrmGetOutImageSize")) return s;
  if (!params || params->size != 64) return Error(2, "record size");
  if (!ReadPack(header, size, width, height)) return Error(3, "no header pack");
  return 0;
}

// #name passes the exported name to Image, so a test can fail one entry point by name; counter
// picks the matching field of gControl.
#define IMAGE_ENTRY(name, counter)                                                                              \
  EXPORT uint32_t name(void* r, void* d, uint32_t ds, uint32_t b, uint32_t c, uint32_t p, uint32_t f,          \
                       const uint8_t* data, uint32_t len, const CrmDecodeParams* dec, const CrmOutSizeParams* os, \
                       const void* hd, uint32_t hs) {                                                           \
    return Image(#name, &gControl.counter, r, d, ds, b, c, p, f, data, len, dec, os, hd, hs);                   \
  }
IMAGE_ENTRY(CrmEnqueueImage, enqueued)
IMAGE_ENTRY(CrmDequeueImage, dequeued)
IMAGE_ENTRY(CrmGetImage, got)

EXPORT uint32_t CrmGetLastError(char* text, uint32_t size) {
  std::lock_guard<std::mutex> lock(gLock);
  // The text of the latest error stays until another replaces it, as a successful call does not
  // clear it. Long text is cut to the buffer.
  if (text && size) std::snprintf(text, size, "%s", gError.c_str());
  return 0;
}
