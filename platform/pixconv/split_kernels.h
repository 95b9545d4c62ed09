// Row kernels of the planar splits and joins (split.h): the scalar reference and its SSE2 and AVX2 forms, chosen
// once from the processor flags. Tests compare every level with the reference.
#pragma once
#include <cstdint>

namespace pixconv {

struct SplitKernels {
  // One packed 4:2:2 row (U Y V Y, or Y U Y V with `yuy2`) of w pixels (even) from its planes, and back.
  void (*join422)(uint8_t* row, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w, bool yuy2);
  void (*split422)(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* row, int w, bool yuy2);
  // Two packed rows into their two luma rows and one 4:2:0 chroma row (the rounded mean of the two).
  void (*split420)(uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr, const uint8_t* r0, const uint8_t* r1, int w,
                   bool yuy2);
};

const SplitKernels& SplitKernelsFor(uint32_t cpu_flags);
const SplitKernels& ActiveSplitKernels();  // for mvCpuFlags()

void Join422Ref(uint8_t* row, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w, bool yuy2);
void Split422Ref(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* row, int w, bool yuy2);
void Join422Sse2(uint8_t* row, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w, bool yuy2);
void Split422Sse2(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* row, int w, bool yuy2);
void Split420Ref(uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr, const uint8_t* r0, const uint8_t* r1, int w,
                 bool yuy2);
void Split420Sse2(uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr, const uint8_t* r0, const uint8_t* r1, int w,
                  bool yuy2);
void Split420Avx2(uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr, const uint8_t* r0, const uint8_t* r1, int w,
                  bool yuy2);

}  // namespace pixconv
