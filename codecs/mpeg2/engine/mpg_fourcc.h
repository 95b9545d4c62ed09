// The compressed FOURCCs the engine sets up, as the 32-bit numbers that bind (some spellings read from the
// most significant byte down, others from the least significant up).
#pragma once
#include <cstdint>

namespace mv::mpeg2 {

// XDCAM HD422 (long GOP, 4:2:2 at High level).
inline constexpr uint32_t kFccXd59 = 0x78643539, kFccXd5a = 0x78643561, kFccXd5b = 0x78643562,
                          kFccXd5c = 0x78643563, kFccXd5d = 0x78643564, kFccXd5e = 0x78643565,
                          kFccXd5f = 0x78643566;
// XDCAM HD (long GOP, 4:2:0).
inline constexpr uint32_t kFccXdv9 = 0x78647639, kFccXdva = 0x78647661, kFccXdvb = 0x78647662,
                          kFccXdvc = 0x78647663, kFccXdvd = 0x78647664, kFccXdve = 0x78647665,
                          kFccXdvf = 0x78647666;
// Generic long-GOP MPEG-2.
inline constexpr uint32_t kFccMgc1 = 0x3163676D, kFccMgc2 = 0x3263676D;
inline constexpr uint32_t kFccMc17 = 0x3731636D, kFccMv17 = 0x3731766D, kFccMc25 = 0x3532636D,
                          kFccMv25 = 0x3532766D, kFccMc35 = 0x3533636D, kFccMv35 = 0x3533766D;
// IMX (D-10), I pictures only.
inline constexpr uint32_t kFccMD10 = 0x3031446D, kFccMD30 = 0x3033446D, kFccMD40 = 0x3034446D;
inline constexpr uint32_t kFccMx3n = 0x6D78336E, kFccMx3p = 0x6D783370, kFccMx4n = 0x6D78346E,
                          kFccMx4p = 0x6D783470, kFccMx5n = 0x6D78356E, kFccMx5p = 0x6D783570;
inline constexpr uint32_t kFccAVmp = 0x41566D70;
// I-frame MPEG-2 of the default set-up.
inline constexpr uint32_t kFccMg01 = 0x3130676D, kFccMpg2 = 0x3267706D;

}  // namespace mv::mpeg2
