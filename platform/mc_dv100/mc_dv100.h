// The second vendor's DV100 encoder and decoder libraries, as the codec loads them at run time by file
// name ("mc_enc_dv100.dll", "mc_dec_dv100.dll", or their "demo_" forms): the six entries and what they
// take. Ours are built in the tree over the media-class DV100 engines and placed beside libmirovane.so.
//
// MC flags: 64 selects the 50 Hz rasters (1440x1080, 960x720 at 50), otherwise 60 Hz; 0x400 and 0x800 and
// bit 2 are carried for the 720-line frame pairing and the field order, which these engines take from the
// stream itself. Pixel FOURCCs (memory order): 'UYVY', 'YUY2', 'BGRA'.
#pragma once
#include <cstdint>

extern "C" {
using DVNewEncFn = void* (*)();
using DVDoneEncFn = void (*)(void* handle);
// Returns the bytes written to `dst` (0: nothing written).
using DVCompressBufferFn = int32_t (*)(void* handle, const uint8_t* src, int32_t src_pitch, uint8_t* dst,
                                       int32_t dst_size, int32_t width, int32_t height, int32_t quality,
                                       uint32_t mc_flags, uint32_t src_fourcc, int32_t reserved1, int32_t reserved2);
using DVNewDecFn = void* (*)();
using DVDoneDecFn = void (*)(void* handle);
// Decodes into width x height pixels at dst_pitch (dst must hold dst_pitch x height bytes). Non-zero when
// a picture was written.
using DVDecompressBufferFn = int32_t (*)(void* handle, const uint8_t* src, int32_t src_length, uint8_t* dst,
                                         int32_t dst_pitch, int32_t width, int32_t height, uint32_t mc_flags,
                                         uint32_t dst_fourcc, int32_t reserved1, int32_t reserved2);
}

constexpr uint32_t kMcFourccUyvy = 0x59565955, kMcFourccYuy2 = 0x32595559, kMcFourccBgra = 0x41524742;
constexpr uint32_t kMcFlag50Hz = 64;
