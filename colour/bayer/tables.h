// Constant and process-wide tables of the Bayer development: built once, read-only afterwards.
#pragma once
#include <cstdint>

// ARRI 12-bit decompanding: codes below 1024 stay; each further segment of 512 codes doubles the slope,
// up to 65503 at code 4095. 4096 entries.
const uint16_t* mvArriDecompandTable();

// The 12-bit table of the development: 4096 values x 3 interleaved channel entries (R, G, B) of an
// identity scaled to 16 bits and divided by 256, so 0..255. Built on first use, thread-safe.
const uint32_t* mvBayerTable12();
// The entry a single-channel reader (the 12-to-8-bit unpacker) takes of the three: green.
constexpr int kBayerTable12Entry = 1;
