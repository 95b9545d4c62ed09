// A test's handles on the simulated NVIDIA driver's controls, taken through the same files the layers load
// (so they reach the very copies the codecs use). Encode tests take the CUDA and NVENC libraries, decode tests
// the CUDA and NVDEC ones.
#pragma once
#include "platform/os_module.h"
#include "tests/nvidia/sim/sim_control.h"

namespace mvtest {

struct NvSim {
  enum Libraries { kEncode, kDecode };
  KQHandle cuda = nullptr, nvenc = nullptr, cuvid = nullptr;
  // libcuda.so.1
  void (*setup)(int, const char*) = nullptr;
  void (*cudaCounters)(MvSimCudaCounters*) = nullptr;
  void (*cudaFail)(const char*, int) = nullptr;
  // libnvidia-encode.so.1
  void (*nvencCounters)(MvSimNvencCounters*) = nullptr;
  void (*nvencFail)(const char*, int) = nullptr;
  int (*lastInit)(void*, void*) = nullptr;
  // libnvcuvid.so.1
  void (*cuvidCounters)(MvSimCuvidCounters*) = nullptr;
  void (*caps)(int, int, int, int) = nullptr;
  void (*reset)() = nullptr;

  explicit NvSim(Libraries which) : which_(which) {
    cuda = kqOSLoadLibrary("libcuda.so.1", 0);
    if (which == kEncode) nvenc = kqOSLoadLibrary("libnvidia-encode.so.1", 0);
    else cuvid = kqOSLoadLibrary("libnvcuvid.so.1", 0);
    if (!cuda || (!nvenc && !cuvid)) return;
    setup = Entry<void (*)(int, const char*)>(cuda, "MvSimCudaSetupDevices");
    cudaCounters = Entry<void (*)(MvSimCudaCounters*)>(cuda, "MvSimCudaGetCounters");
    cudaFail = Entry<void (*)(const char*, int)>(cuda, "MvSimCudaInjectFailure");
    if (nvenc) {
      nvencCounters = Entry<void (*)(MvSimNvencCounters*)>(nvenc, "MvSimNvencGetCounters");
      nvencFail = Entry<void (*)(const char*, int)>(nvenc, "MvSimNvencInjectFailure");
      lastInit = Entry<int (*)(void*, void*)>(nvenc, "MvSimNvencGetLastInit");
    } else {
      cuvidCounters = Entry<void (*)(MvSimCuvidCounters*)>(cuvid, "MvSimCuvidGetCounters");
      caps = Entry<void (*)(int, int, int, int)>(cuvid, "MvSimCuvidSetCaps");
      reset = Entry<void (*)()>(cuvid, "MvSimCuvidReset");
    }
  }
  ~NvSim() {
    if (cuvid) kqOSFreeLibrary(cuvid);
    if (nvenc) kqOSFreeLibrary(nvenc);
    if (cuda) kqOSFreeLibrary(cuda);
  }
  NvSim(const NvSim&) = delete;
  NvSim& operator=(const NvSim&) = delete;
  bool ok() const {
    if (!setup || !cudaCounters || !cudaFail) return false;
    return which_ == kEncode ? nvencCounters && nvencFail && lastInit : cuvidCounters && caps && reset;
  }

 private:
  template <class F>
  static F Entry(KQHandle module, const char* name) {
    return reinterpret_cast<F>(kqOSGetProcAddress(module, name));
  }
  Libraries which_;
};

}  // namespace mvtest
