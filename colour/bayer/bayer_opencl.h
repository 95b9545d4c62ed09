// The OpenCL development of Bayer frames (debayer modes 4, 5 and 7) on the framework's one OpenCL
// context: the kernels are shared by every Bayer codec (built with the first codec that sets OpenCL up,
// released with the last, before the context can go), and every use of them runs under one
// process-wide lock. The kernels give the CPU development's picture; any failure returns non-zero so
// that the pipeline develops the frame on the CPU.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mirovane/frame.h"

class CBayerCodec;

// The source text holding all fifteen kernels.
const char* BayerOpenClSource();

// Kernel set-up, counted by its users: the first builds the kernels on the framework's current context,
// the last releases them. Acquire returns whether the kernels are there.
bool BayerOpenClAcquire();
void BayerOpenClRelease();

// Develops the mosaic (the codec's record width x height, unpacked, before black subtraction) into the
// destination: 0, or an OpenCL status or -1 (nothing to do here: OpenCL off, no kernel for the mode,
// no image format for the output, no kernels). On success the destination's data length is set.
int BayerDevelopOpenCL(CBayerCodec* codec, DFRAME* destination, const uint16_t* mosaic, uint32_t black,
                       uint32_t white, float red_gain, float green_gain, float blue_gain);

// An image format (OpenCL channel order and channel type enumerants).
struct BayerImageFormat {
  uint32_t order = 0, type = 0;
  bool operator==(const BayerImageFormat&) const = default;
};
// The format chosen for an output and the kernels' arrangement bits (flag word bits 6 to 10) that put
// the output's bytes in memory in the order the CPU packers write them.
struct BayerFormatChoice {
  bool found = false;
  BayerImageFormat format;
  uint32_t arrangement = 0;
};
// The preferred format of an output FOURCC.
BayerImageFormat BayerPreferredImageFormat(uint32_t output_fourcc);
// The first entry of the device's list that fits the output (the preferred format itself, or another
// channel order of the output's channel type); with an empty list the preferred format.
BayerFormatChoice BayerSelectImageFormat(uint32_t output_fourcc, const BayerImageFormat* list, size_t count);

// Test hooks: a format list in place of the device's (null: the device's), injected failures, and
// counters of what the OpenCL development created and did.
namespace bayer_opencl_test {
enum class Fault { kNone, kArgument, kBuffer, kImage, kEnqueue };
void SetFormatList(const std::vector<BayerImageFormat>* list);
// kArgument fails every setting of argument `index`; kEnqueue with an index fails the enqueue of that
// pass of a development (0 the first; the tone pass follows the others); without an index every call of
// the kind fails.
void InjectFault(Fault fault, int index = -1);
int LiveObjects();        // buffers, images and events not yet released
uint64_t Enqueues();      // kernels enqueued since the process started
uint64_t KernelBuilds();  // kernel sets built since the process started
}  // namespace bayer_opencl_test
