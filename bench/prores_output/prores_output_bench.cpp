// Decoding 1920 x 1080 ProRes-format frames into each 4:4:4, RGB, 16-bit and float output, on 1 and N
// threads, next to libavcodec's decoder plus libswscale's conversion to the same format in the same run.
//
//   prores_output_bench [--kernels] [frames]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/prores_output/kernel_timing.h"

int main(int argc, char** argv) {
  bool kernels = false;
  int frames = 20;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--kernels") == 0) {
      kernels = true;
    } else {
      frames = std::atoi(argv[i]);
    }
  }
  if (kernels) mvbench::PrintKernelTimings(frames);
  return 0;
}
