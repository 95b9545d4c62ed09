// The seam where the H.264 / HEVC parameter-set layer plugs into the framework: building a codec's avcC or
// hvcC decoder configuration record from two format records (setHevcAvcc).
#pragma once
#include <cstdint>

#include "mirovane/frame.h"

class CCodec;

using DecoderConfigurationBuilder = uint32_t (*)(CCodec* codec, QLXVIDEO* source, QLXVIDEO* destination);
void mvSetDecoderConfigurationBuilder(DecoderConfigurationBuilder builder);
// Runs the installed builder; 0xFFFFFFFF while none is installed (no codec served needs one).
uint32_t mvBuildDecoderConfiguration(CCodec* codec, QLXVIDEO* source, QLXVIDEO* destination);
