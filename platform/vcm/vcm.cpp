/*
 * Finds, loads and talks to the video codec drivers listed in the configuration store, where a
 * value's name is a four-character type, a dot and a four-character handler, and its text is the
 * driver file. ICOpen loads that file and takes the driver through load, enable and open; requests
 * then go through ICSendMessage until ICClose undoes those steps. ICLocate and ICGetDisplayFormat
 * choose by asking drivers what they accept. Driver exceptions are caught while opening, closing
 * and querying, but reach the caller from other messages.
 */
#include "platform/vcm/vcm.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "platform/config_store.h"
#include "platform/kq_types.h"
#include "platform/os_module.h"

// One open driver. The module must stay loaded as long as this exists, since proc points into it;
// id is the driver's own answer to kDrvOpen and is passed back with later messages.
struct VcmDriver {
  KQHandle module;
  VcmDriverProc proc;
  uintptr_t id;
  uint32_t type, handler;
  std::string file;
};

namespace {

std::string TypePrefix(uint32_t type) {
  std::string p;
  // Lowest byte first, the order of a four-character code: 0x63646976 gives "vidc.".
  for (int i = 0; i < 4; ++i) p += char(type >> (8 * i));
  return p + ".";
}

// The driver file listed for (type, handler), "" when none.
std::string DriverFile(uint32_t type, uint32_t handler) {
  const std::string prefix = TypePrefix(type);
  for (const std::string& name : kqCFGValueNames(kKQConfigRoot, kVcmDriversKey)) {
    // Exactly four characters must follow the prefix. The prefix matches in either case, the
    // handler only byte for byte.
    if (name.size() != prefix.size() + 4 || strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) != 0) continue;
    uint32_t h = 0;
    for (int i = 0; i < 4; ++i) h |= uint32_t(uint8_t(name[prefix.size() + i])) << (8 * i);
    if (h != handler) continue;
    char file[1024] = {};
    if (kqCFGValueString(kKQConfigRoot, kVcmDriversKey, name.c_str(), file, sizeof file, 0) != 0) return {};
    return file;
  }
  return {};
}

bool Query(HIC ic, VcmBitmapHeader* input, VcmBitmapHeader* output, uint32_t mode) {
  const uint32_t message = mode == kIcModeDecompress ? kIcmDecompressQuery : kIcmCompressQuery;
  try {
    return ICSendMessage(ic, message, reinterpret_cast<intptr_t>(input), reinterpret_cast<intptr_t>(output)) ==
           kIcErrOk;
  } catch (...) {
    // A driver that throws counts as one that refuses the formats.
    return false;
  }
}

}  // namespace

std::vector<uint32_t> VcmInstalledHandlers(uint32_t type) {
  const std::string prefix = TypePrefix(type);
  std::vector<uint32_t> out;
  for (const std::string& name : kqCFGValueNames(kKQConfigRoot, kVcmDriversKey)) {
    if (name.size() != prefix.size() + 4 || strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) != 0) continue;
    uint32_t h = 0;
    for (int i = 0; i < 4; ++i) h |= uint32_t(uint8_t(name[prefix.size() + i])) << (8 * i);
    out.push_back(h);
  }
  return out;
}

// Stops at a zero or at capacity, so a completely filled field needs no terminator. Each unit
// gives one to three bytes: U+00E9 becomes C3 A9.
std::string VcmNarrow(const char16_t* text, size_t capacity) {
  std::string out;
  for (size_t i = 0; i < capacity && text[i]; ++i) {
    const uint32_t c = text[i];
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 63));
    } else {  // surrogates are kept as their own code units
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 63));
      out += char(0x80 | (c & 63));
    }
  }
  return out;
}

void VcmWiden(const char* text, char16_t* field, size_t capacity) {
  if (!capacity) return;
  size_t n = 0;
  // Each byte becomes one unit; text is cut at capacity - 1 to leave room for the zero, and null
  // text gives an empty field.
  for (; text && text[n] && n + 1 < capacity; ++n) field[n] = char16_t(uint8_t(text[n]));
  field[n] = 0;
}

bool ICInfo(uint32_t type, uint32_t handler, VcmIcInfo* info) {
  if (!info) return false;
  // Values below 256 are positions in the installed list, which lets a caller enumerate by
  // counting up from 0.
  if (handler < 256) {
    const std::vector<uint32_t> all = VcmInstalledHandlers(type);
    if (handler >= all.size()) return false;
    handler = all[handler];
  }
  const std::string file = DriverFile(type, handler);
  if (file.empty()) return false;
  std::memset(info, 0, sizeof *info);
  info->size = sizeof *info;
  info->type = type;
  info->handler = handler;
  VcmWiden(file.c_str(), info->driver, 128);
  return true;
}

HIC ICOpen(uint32_t type, uint32_t handler, uint32_t mode) {
  const std::string file = DriverFile(type, handler);
  if (file.empty()) return nullptr;
  KQHandle module = kqOSLoadLibrary(file.c_str(), 0);
  if (!module) return nullptr;
  auto proc = reinterpret_cast<VcmDriverProc>(kqOSGetProcAddress(module, "DriverProc"));
  VcmDriver* ic = proc ? new (std::nothrow) VcmDriver{module, proc, 0, type, handler, file} : nullptr;
  if (!ic) {
    kqOSFreeLibrary(module);
    return nullptr;
  }
  VcmIcOpen open{sizeof(VcmIcOpen), type, handler, 0x00010000, mode, 0, nullptr, nullptr, 0};
  try {
    // No instance exists yet, so load and enable are sent with id 0. A zero answer to kDrvOpen is
    // a refusal, and the two earlier steps are undone in reverse.
    if (proc(0, ic, kDrvLoad, 0, 0) != 0) {
      proc(0, ic, kDrvEnable, 0, 0);
      ic->id = uintptr_t(proc(0, ic, kDrvOpen, 0, reinterpret_cast<intptr_t>(&open)));
      if (ic->id) return ic;
      proc(0, ic, kDrvDisable, 0, 0);
      proc(0, ic, kDrvFree, 0, 0);
    }
  } catch (...) {
  }
  // Reached after a refusal or an exception; the module goes only after the last call into it.
  kqOSFreeLibrary(module);
  delete ic;
  return nullptr;
}

intptr_t ICClose(HIC ic) {
  if (!ic) return kIcErrBadFormat;
  try {
    ic->proc(ic->id, ic, kDrvClose, 0, 0);
    ic->proc(0, ic, kDrvDisable, 0, 0);
    ic->proc(0, ic, kDrvFree, 0, 0);
  } catch (...) {
  }
  kqOSFreeLibrary(ic->module);
  delete ic;
  return kIcErrOk;
}

intptr_t ICSendMessage(HIC ic, uint32_t message, intptr_t param1, intptr_t param2) {
  if (!ic) return kIcErrBadFormat;
  return ic->proc(ic->id, ic, message, param1, param2);
}

intptr_t ICGetInfo(HIC ic, VcmIcInfo* info, uint32_t size) {
  if (!ic || !info || size < sizeof(VcmIcInfo)) return 0;
  std::memset(info, 0, sizeof *info);
  info->size = sizeof *info;
  intptr_t filled = ICSendMessage(ic, kIcmGetInfo, reinterpret_cast<intptr_t>(info), sizeof *info);
  if (filled <= 0) return 0;
  // Set again because the driver has just written to this record.
  info->size = sizeof *info;
  if (!info->driver[0]) VcmWiden(ic->file.c_str(), info->driver, 128);
  return sizeof *info;
}

intptr_t ICCompress(HIC ic, uint32_t flags, VcmBitmapHeader* output_format, void* output,
                    VcmBitmapHeader* input_format, const void* input, uint32_t* chunk_id, uint32_t* frame_flags,
                    int32_t frame_number, uint32_t frame_size, uint32_t quality, VcmBitmapHeader* previous_format,
                    const void* previous) {
  VcmIcCompress c{flags,     output_format, output,       input_format, input,           chunk_id,
                  frame_flags, frame_number, frame_size,  quality,      previous_format, previous};
  return ICSendMessage(ic, kIcmCompress, reinterpret_cast<intptr_t>(&c), sizeof c);
}

intptr_t ICDecompress(HIC ic, uint32_t flags, VcmBitmapHeader* input_format, const void* input,
                      VcmBitmapHeader* output_format, void* output) {
  VcmIcDecompress d{flags, input_format, input, output_format, output, 0};
  return ICSendMessage(ic, kIcmDecompress, reinterpret_cast<intptr_t>(&d), sizeof d);
}

HIC ICLocate(uint32_t type, uint32_t handler, VcmBitmapHeader* input, VcmBitmapHeader* output, uint32_t mode) {
  // Candidates in order of preference: the requested handler, the input's own compression code
  // when decompressing, then the installed ones. The same code can come from several sources, so
  // tried keeps a driver from being opened twice.
  std::vector<uint32_t> order;
  if (handler) order.push_back(handler);
  if (mode == kIcModeDecompress && input && input->compression) order.push_back(input->compression);
  for (uint32_t h : VcmInstalledHandlers(type)) order.push_back(h);
  std::vector<uint32_t> tried;
  for (uint32_t h : order) {
    bool seen = false;
    for (uint32_t t : tried) seen = seen || t == h;
    if (seen) continue;
    tried.push_back(h);
    HIC ic = ICOpen(type, h, mode);
    if (!ic) continue;
    // The handle is returned open, and the caller must close it with ICClose.
    if (Query(ic, input, output, mode)) return ic;
    ICClose(ic);
  }
  return nullptr;
}

HIC ICGetDisplayFormat(HIC ic, VcmBitmapHeader* input, VcmBitmapHeader* output, int depth, int dx, int dy) {
  if (!ic || !input || !output) return nullptr;
  // Sizes not given come from the input; its negative height is made positive, which keeps
  // image_size positive too.
  const int32_t w = dx > 0 ? dx : input->width, h = dy > 0 ? dy : (input->height < 0 ? -input->height : input->height);
  // The requested depth is asked first, then the fixed ones from deepest to shallowest; a depth of
  // 0 leaves just the fixed ones.
  for (int bits : {depth, 32, 24, 16, 8}) {
    if (bits <= 0) continue;
    VcmBitmapHeader candidate{};
    candidate.size = sizeof candidate;
    candidate.width = w;
    candidate.height = h;
    candidate.planes = 1;
    candidate.bit_count = uint16_t(bits);
    // Rows are padded to 4 bytes: 45 pixels of 24 bits are 1080 bits, which round up to 34 words
    // or 136 bytes.
    candidate.image_size = uint32_t((int64_t(w) * bits + 31) / 32 * 4 * h);
    if (Query(ic, input, &candidate, kIcModeDecompress)) {
      std::memcpy(output, &candidate, sizeof candidate);
      // This is the caller's own handle, not a new one; output is written only once a format is
      // accepted.
      return ic;
    }
  }
  return nullptr;
}

void AVIFileExit() {}
void CoUninitialize() {}
