// Controls of the simulated NVIDIA driver (tests only). The simulated libcuda.so.1 and libnvidia-encode.so.1
// export these beside the driver's own entry points; a test reaches them through the handles the module
// loader gives for the same files. A child process sets the simulator up through its environment instead:
// MVSIM_CUDA_DEVICES (device count) and MVSIM_CUDA_NAME (device name).
#pragma once
#include <cstdint>

extern "C" {

struct MvSimCudaCounters {
  int liveContexts;     // created and not destroyed (primary contexts retained count too)
  int liveAllocations;  // device allocations not freed
  int stackDepth;       // contexts pushed on the calling thread
};

struct MvSimNvencCounters {
  int liveSessions;
  int liveRegistrations;
  int liveMappings;
  int liveBitstreams;
  int liveInputBuffers;
  int lockedBitstreams;
  int encodedPictures;
};

// CUDA: devices (0 = none, the state until set) and their name; reset clears failures too.
typedef void MvSimCudaSetup(int deviceCount, const char* name);
typedef void MvSimCudaCountersGet(MvSimCudaCounters* out);
// The next call of the named entry point (e.g. "cuCtxCreate_v2") returns code instead of working.
typedef void MvSimCudaFail(const char* entry, int code);

typedef void MvSimNvencCountersGet(MvSimNvencCounters* out);
// The next call of the named entry point (e.g. "nvEncInitializeEncoder") returns code.
typedef void MvSimNvencFail(const char* entry, int code);
// A copy of the parameters (and configuration) the last successful nvEncInitializeEncoder accepted;
// returns 0 when none was. The buffers are sizeof(NV_ENC_INITIALIZE_PARAMS) and sizeof(NV_ENC_CONFIG).
typedef int MvSimNvencLastInit(void* initParams, void* config);
}

// The simulated NVDEC (libnvcuvid.so.1).
extern "C" {
struct MvSimCuvidCounters {
  int liveParsers;
  int liveDecoders;
  int liveMappings;
  int liveLocks;
  int doubleMaps;         // a picture mapped while still mapped
  int badUnmaps;          // unmaps of a pointer no map gave
  int leftMapped;         // frames still mapped when their decoder was destroyed
  int decodedPictures;    // cuvidDecodePicture calls
  int displayedPictures;  // display callbacks with a picture
};
typedef void MvSimCuvidCountersGet(MvSimCuvidCounters* out);
// Changes the capability table entry (codec, chroma format, depth minus 8); reset restores the defaults and
// clears counters and failures.
typedef void MvSimCuvidCapsSet(int codec, int chroma, int depthMinus8, int supported);
typedef void MvSimCuvidResetAll();
// The next call of the named entry point (e.g. "cuvidCreateDecoder") returns code.
typedef void MvSimCuvidFail(const char* entry, int code);
// The last creation parameters cuvidCreateDecoder accepted (sizeof(CUVIDDECODECREATEINFO)); 0 when none.
typedef int MvSimCuvidLastCreateGet(void* info);
}
