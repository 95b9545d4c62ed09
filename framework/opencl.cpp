// OpenCL support: one platform, device, context and command queue per process, shared by every codec
// that uses OpenCL and counted by its users, so one codec's quit never tears down what another still uses.
#define MIROVANE_BUILDING_LIBRARY
// Keeps the shared OpenCL objects in one record behind one mutex, and builds kernels from source
// text or from a file. The first kqOpenCLInit picks a device and creates the context and queue,
// and the last kqOpenCLQuit releases them. Kernel creation needs a live context, so it must come
// after a successful init. The version macro must stand before cl.h, which reads it to choose its
// declarations.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "mirovane/mirovane.h"
#include "platform/log.h"

namespace {

// The mutex guards every other field. While users is 0, context and queue are null.
struct OpenClState {
  std::mutex mutex;
  int users = 0;
  cl_device_id device = nullptr;
  cl_context context = nullptr;
  cl_command_queue queue = nullptr;
};

// Allocated once and never deleted, so the mutex stays usable by calls that arrive while static
// objects are being destroyed.
OpenClState& State() {
  static auto* state = new OpenClState;
  return *state;
}

void LogError(const char* what, cl_int code) {
  ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecOpenCL): %s %d\n", what, static_cast<int>(code));
}

// The first device of the first platform that has one, preferring a GPU.
cl_device_id PickDevice() {
  // The type loop is outside the platform loop, so a GPU on the second platform is chosen before a
  // CPU on the first.
  cl_uint platform_count = 0;
  if (clGetPlatformIDs(0, nullptr, &platform_count) != CL_SUCCESS || platform_count == 0) return nullptr;
  std::vector<cl_platform_id> platforms(platform_count);
  clGetPlatformIDs(platform_count, platforms.data(), nullptr);
  for (cl_device_type type : {cl_device_type(CL_DEVICE_TYPE_GPU), cl_device_type(CL_DEVICE_TYPE_ALL)}) {
    for (cl_platform_id p : platforms) {
      cl_device_id device = nullptr;
      cl_uint n = 0;
      if (clGetDeviceIDs(p, type, 1, &device, &n) == CL_SUCCESS && n > 0) return device;
    }
  }
  return nullptr;
}

// Runs with the mutex held. A failure leaves the context null and the user count at 0, so the next
// init tries again.
bool StartLocked(OpenClState& s) {
  s.device = PickDevice();
  if (!s.device) return false;
  cl_int err = CL_SUCCESS;
  s.context = clCreateContext(nullptr, 1, &s.device, nullptr, nullptr, &err);
  if (!s.context) {
    LogError("clCreateContext failed:", err);
    return false;
  }
  s.queue = clCreateCommandQueue(s.context, s.device, 0, &err);
  if (!s.queue) {
    LogError("clCreateCommandQueue failed:", err);
    clReleaseContext(s.context);
    s.context = nullptr;
    return false;
  }
  return true;
}

void StopLocked(OpenClState& s) {
  if (s.queue) clReleaseCommandQueue(s.queue);
  if (s.context) clReleaseContext(s.context);
  s.queue = nullptr;
  s.context = nullptr;
  s.device = nullptr;
}

}  // namespace

extern "C" {

MV_EXPORT int32_t kqOpenCLInit(void) {
  OpenClState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The count rises only after a successful start, so a caller that got 0 must not call quit. Two
  // inits start once and leave users at 2.
  if (s.users == 0 && !StartLocked(s)) return 0;
  ++s.users;
  return 1;
}

MV_EXPORT void kqOpenCLQuit(void) {
  OpenClState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A surplus quit is ignored; the count never goes below 0.
  if (s.users == 0) return;
  if (--s.users == 0) StopLocked(s);
}

// The handle is borrowed: no reference is added, so it stays valid only while the caller's own
// init is outstanding. Null before the first init.
MV_EXPORT void* kqOpenCLGetContext(void) {
  OpenClState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.context;
}

MV_EXPORT void* kqOpenCLGetCommandQueue(void) {
  OpenClState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.queue;
}

MV_EXPORT void* kqOpenCLCreateKernel(const char* source, const char* kernel_name) {
  if (!source || !kernel_name) return nullptr;
  OpenClState& s = State();
  // Held through the whole build, so a quit on another thread cannot release the context
  // meanwhile; other OpenCL calls here wait too.
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.context) return nullptr;
  cl_int err = CL_SUCCESS;
  cl_program program = clCreateProgramWithSource(s.context, 1, &source, nullptr, &err);
  if (!program) {
    LogError("clCreateProgramWithSource failed:", err);
    return nullptr;
  }
  err = clBuildProgram(program, 1, &s.device, nullptr, nullptr, nullptr);
  if (err != CL_SUCCESS) {
    size_t size = 0;
    // The first query gives the log's length, the second fills the buffer.
    clGetProgramBuildInfo(program, s.device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
    std::string log(size, '\0');
    if (size) clGetProgramBuildInfo(program, s.device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr);
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecOpenCL): %s\n", log.c_str());
    clReleaseProgram(program);
    return nullptr;
  }
  cl_kernel kernel = clCreateKernel(program, kernel_name, &err);
  clReleaseProgram(program);  // the kernel keeps what it needs of the program
  if (!kernel) LogError("clCreateKernel failed:", err);
  // The caller owns the kernel and gives it back through kqOpenCLReleaseKernel.
  return kernel;
}

MV_EXPORT void* kqOpenCLCreateKernelFromFile(const char* path, const char* kernel_name) {
  if (!path || !kernel_name) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecOpenCL): cannot read kernel file %s\n", path);
    return nullptr;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return kqOpenCLCreateKernel(text.str().c_str(), kernel_name);
}

MV_EXPORT void kqOpenCLReleaseKernel(void* kernel) {
  if (kernel) clReleaseKernel(static_cast<cl_kernel>(kernel));
}

}  // extern "C"
