// 8-bit U Y V Y and v210 pictures to P010: a Y plane of 16-bit samples, then one plane of interleaved
// Cb Cr pairs at 4:2:0 (each the rounded mean of a row pair), the 10 bits at the top of each 16-bit word
// (the layout GPU encoders take for 10-bit 4:2:0). Both planes have rows of dst_stride bytes (at least
// 2 x w, and the chroma rows hold (w + 1) / 2 pairs); the chroma plane follows h rows of luma, (h + 1) / 2
// rows of it. 8-bit samples widen by 2 bits exactly (Y 16 becomes 64). Return 0, or -1 for arguments the
// routines cannot work with.
#pragma once
#include <cstdint>

int cycbcr_uyvy_to_p010(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
int cycbcr_012v_to_p010(uint8_t* dst, const uint8_t* src, int w, int h, int dst_stride, int src_stride);
// Bytes of a P010 picture of h rows at a stride.
int64_t PixconvP010Bytes(int stride, int height);

namespace pixconv {

// Row kernels: two source rows into two luma rows and one chroma row. `w` pixels; the chroma row gets
// (w + 1) / 2 pairs. The scalar references, their SSE2 forms (identical output), and the table chosen
// from the processor flags.
struct P010Kernels {
  void (*uyvy)(uint16_t* y0, uint16_t* y1, uint16_t* cbcr, const uint8_t* r0, const uint8_t* r1, int w);
  // From 16-bit C Y C Y samples of 10 bits (the v210 unpacker's rows).
  void (*cycy16)(uint16_t* y0, uint16_t* y1, uint16_t* cbcr, const uint16_t* r0, const uint16_t* r1, int w);
};
void UyvyToP010RowsRef(uint16_t* y0, uint16_t* y1, uint16_t* cbcr, const uint8_t* r0, const uint8_t* r1, int w);
void Cycy16ToP010RowsRef(uint16_t* y0, uint16_t* y1, uint16_t* cbcr, const uint16_t* r0, const uint16_t* r1, int w);
void UyvyToP010RowsSse2(uint16_t* y0, uint16_t* y1, uint16_t* cbcr, const uint8_t* r0, const uint8_t* r1, int w);
void Cycy16ToP010RowsSse2(uint16_t* y0, uint16_t* y1, uint16_t* cbcr, const uint16_t* r0, const uint16_t* r1, int w);
const P010Kernels& P010KernelsFor(uint32_t cpu_flags);

}  // namespace pixconv
