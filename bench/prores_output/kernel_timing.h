// Per-level timing of the output kernels and working-picture converters on a 1920 x 1080 frame's worth
// of macroblocks: what each processor level buys, to decide where the wider forms pay.
#pragma once

namespace mvbench {

// Prints one line per family and level: milliseconds per frame, and the speed-up over SSE2.
void PrintKernelTimings(int repeats);

}  // namespace mvbench
