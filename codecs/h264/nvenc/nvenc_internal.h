// What the NVENC codec's own files share.
#pragma once
#include <cstdint>
#include <mutex>

namespace nvenc {

constexpr const char* kKey = "Sternfield\\Codecs\\NVENC";
constexpr const char* kTag = "codecNVENC";
// The NVENC library the probe looks for (the driver's encode library on Linux).
constexpr const char* kNvencLibrary = "libnvidia-encode.so.1";
constexpr uint32_t kDv00 = 0x64763030u, kDv04 = 0x64763034u;
constexpr uint32_t kV210 = 0x76323130u;  // 'v210'
constexpr uint32_t kAR64 = 0x41523634u;  // 'AR64'
constexpr uint32_t kSetBytes = 5800;

// Serialises CUDA context creation and destruction and the one-time capability listing.
std::mutex& ProcessLock();
// The Dolby Vision profile code 0..4 of dv00..dv04, -1 for others.
int DvIndex(uint32_t fourcc);
// A FOURCC in either byte order.
bool Is(uint32_t fourcc, const char (&text)[5]);

}  // namespace nvenc
