// The codec factory. The ordered table of registration functions (codecs/codec_table.cpp) is the one
// place that knows the codec classes; the factory walks it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "framework/codec.h"

struct CodecTable {
  const CodecRegistration* entries;
  size_t count;
};

// The shipped table, in the order the factory asks.
CodecTable mvCodecTable();

// Adds a registration asked before the shipped table (test programs only; the library never calls it).
void mvFactoryAddRegistration(CodecRegistration registration);

// instCodec for C++ callers.
uint32_t mvInstCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                     uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags);
