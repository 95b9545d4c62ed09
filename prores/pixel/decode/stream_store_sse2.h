// Non-temporal stores of the output kernels that bypass the cache: packAligned writes each 16 bytes with
// one aligned 16-byte store, packAny with four 4-byte stores and no alignment demand. Both write the same
// bytes; the decoding job fences them (the plan's storeFence). Static so that no wider-ISA file lends
// its copy to an SSE2 one.
#pragma once
#include <emmintrin.h>

#include <cstdint>

namespace mv::prores {

template <bool kAligned>
static inline void StreamStore16(uint8_t* p, __m128i v) {
  if constexpr (kAligned) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
  } else {
    int* q = reinterpret_cast<int*>(p);
    _mm_stream_si32(q, _mm_cvtsi128_si32(v));
    _mm_stream_si32(q + 1, _mm_cvtsi128_si32(_mm_srli_si128(v, 4)));
    _mm_stream_si32(q + 2, _mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
    _mm_stream_si32(q + 3, _mm_cvtsi128_si32(_mm_srli_si128(v, 12)));
  }
}

template <bool kAligned>
static inline void StreamStore16(uint8_t* p, __m128 v) {
  StreamStore16<kAligned>(p, _mm_castps_si128(v));
}

}  // namespace mv::prores
