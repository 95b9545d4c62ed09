// The simulated CUDA driver (libcuda.so.1, tests only): devices configured by the test, contexts with a
// per-thread stack and live counts, device memory in host memory with a pitch alignment, and 2-D copies by
// memory type. Entry points nothing here uses answer CUDA_ERROR_NOT_SUPPORTED.
#include <ffnvcodec/dynlink_cuda.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/nvidia/sim/sim_control.h"

// Answers CUDA calls from one process-wide State behind one mutex, while each thread keeps its own
// context stack in t_stack. A client calls cuInit, picks a device and creates or pushes a context;
// allocations and 2-D copies then need a context on the calling thread. Device addresses are plain
// host addresses recorded in State::allocations, so a copy is a range check against that map
// followed by memcpy. The working driver calls, apart from cuStreamSynchronize and the two error
// text functions, open with SIM_ENTER, which takes the mutex and lets a test's injected failure
// replace the call.
#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// The driver's status numbers this simulator returns.
constexpr int kInvalidValue = 1, kOutOfMemory = 2, kNotInitialized = 3, kNoDevice = 100, kInvalidDevice = 101,
              kInvalidContext = 201, kNotSupported = 801;
// Serves both as the alignment of each allocation and as the step pitches are rounded up to.
// aligned_alloc needs it to be a power of two.
constexpr size_t kPitchAlign = 512;

// What a CUcontext handle points to. A handle is checked against State::contexts before it is
// dereferenced, so a stale or foreign pointer gives an error code and not a crash.
struct Context {
  int device;
  bool primary;
};

// Everything the threads share; m guards all of it. Allocations are not tied to a context, so
// destroying a context leaves its memory counted as live until cuMemFree_v2 is called.
struct State {
  std::mutex m;
  bool initialised = false;
  int devices = -1;  // -1: not yet read from the environment
  std::string name = "Simulated NVENC GPU";
  std::set<Context*> contexts;
  // Keeps the size the caller asked for, not the rounded one, so range checks refuse the padding
  // at the end. The order of the keys is what InDevice searches by.
  std::map<uintptr_t, size_t> allocations;  // start -> size
  std::map<int, Context*> primary;
  std::map<int, int> primaryRefs;
  std::map<std::string, int> failures;
};
// A function-local static, so the state is built on first use and its construction is thread-safe
// by the language rules.
State& S() {
  static State s;  // destroyed when the library is unloaded
  return s;
}
// Contexts pushed by this thread, with the current one at the back. One context may appear several
// times. Being thread-local, it makes a context created on one thread not current on another until
// that thread pushes it.
thread_local std::vector<Context*> t_stack;

// Runs from cuInit and takes effect only while devices is still negative, so a count set through
// MvSimCudaSetupDevices wins over the environment. Without the variable the count becomes 0, and
// cuInit then reports that there is no device.
void ReadEnvironment(State& s) {
  if (s.devices >= 0) return;
  s.devices = 0;
  if (const char* d = std::getenv("MVSIM_CUDA_DEVICES")) s.devices = std::atoi(d);
  if (const char* n = std::getenv("MVSIM_CUDA_NAME")) s.name = n;
}

// An injected failure for this entry point, consumed once.
int Injected(const char* entry) {
  // The caller must already hold the mutex; SIM_ENTER takes it just before calling here. A stored
  // code of 0 is erased too but reads as no failure, so the call then works normally.
  State& s = S();
  auto it = s.failures.find(entry);
  if (it == s.failures.end()) return 0;
  int code = it->second;
  s.failures.erase(it);
  return code;
}

// Finds the last allocation starting at or before p and checks that the range ends inside it. With
// 0x400 bytes allocated at 0x1000, a range of 0x200 bytes at 0x1200 ends at 0x1400 and passes; one
// byte more fails. A range that spans two neighbouring allocations fails as well. The caller holds
// the mutex.
bool InDevice(const State& s, uintptr_t p, size_t bytes) {
  auto it = s.allocations.upper_bound(p);
  if (it == s.allocations.begin()) return false;
  --it;
  return p >= it->first && p + bytes <= it->first + it->second;
}
}  // namespace

// Declares s and lock for the rest of the function body, so the mutex stays held until the entry
// point returns. It is not recursive: code after this line must not call another function that
// locks it, and shares work through unlocked helpers such as Allocate and Copy2D. The failure
// check precedes argument checks, so even an invalid call consumes the failure.
#define SIM_ENTER(entry)                             \
  State& s = S();                                    \
  std::lock_guard<std::mutex> lock(s.m);             \
  if (int injected = Injected(entry)) return static_cast<CUresult>(injected);

// Leaves initialised, contexts and allocations as they are: a library already initialised stays so
// with the new device count, and objects left by an earlier test still show in the counters. A
// null name keeps the current one.
SIM_EXPORT void MvSimCudaSetupDevices(int deviceCount, const char* name) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  s.devices = deviceCount;
  if (name) s.name = name;
  s.failures.clear();
}
SIM_EXPORT void MvSimCudaGetCounters(MvSimCudaCounters* out) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  out->liveContexts = static_cast<int>(s.contexts.size());
  out->liveAllocations = static_cast<int>(s.allocations.size());
  // The depth is that of the thread asking, while the two counts above cover the whole process.
  out->stackDepth = static_cast<int>(t_stack.size());
}
// One code is held per entry point, so a second injection before the call replaces the first. Only
// functions that open with SIM_ENTER look here; a name no such function uses stays until the next
// setup clears it.
SIM_EXPORT void MvSimCudaInjectFailure(const char* entry, int code) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  s.failures[entry] = code;
}
// Whether a device address range lies inside one allocation (the encoder simulator reads frames with it).
SIM_EXPORT int MvSimCudaIsDeviceRange(uintptr_t p, size_t bytes) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  return InDevice(s, p, bytes) ? 1 : 0;
}
SIM_EXPORT int MvSimCudaIsContext(void* ctx) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  return s.contexts.count(static_cast<Context*>(ctx)) ? 1 : 0;
}

SIM_EXPORT CUresult cuInit(unsigned int flags) {
  SIM_ENTER("cuInit");
  if (flags != 0) return static_cast<CUresult>(kInvalidValue);
  ReadEnvironment(s);
  // The environment is read before this test, and initialised is set only after it. A process
  // without devices therefore fails here and keeps getting kNotInitialized from the device
  // queries.
  if (s.devices <= 0) return static_cast<CUresult>(kNoDevice);
  s.initialised = true;
  return CUDA_SUCCESS;
}
SIM_EXPORT CUresult cuDeviceGetCount(int* count) {
  SIM_ENTER("cuDeviceGetCount");
  if (!s.initialised) return static_cast<CUresult>(kNotInitialized);
  if (!count) return static_cast<CUresult>(kInvalidValue);
  *count = s.devices;
  return CUDA_SUCCESS;
}
SIM_EXPORT CUresult cuDeviceGet(CUdevice* device, int ordinal) {
  SIM_ENTER("cuDeviceGet");
  if (!s.initialised) return static_cast<CUresult>(kNotInitialized);
  if (!device) return static_cast<CUresult>(kInvalidValue);
  if (ordinal < 0 || ordinal >= s.devices) return static_cast<CUresult>(kInvalidDevice);
  *device = ordinal;
  return CUDA_SUCCESS;
}
SIM_EXPORT CUresult cuDeviceGetName(char* name, int len, CUdevice dev) {
  SIM_ENTER("cuDeviceGetName");
  if (!s.initialised) return static_cast<CUresult>(kNotInitialized);
  if (!name || len <= 0) return static_cast<CUresult>(kInvalidValue);
  if (dev < 0 || dev >= s.devices) return static_cast<CUresult>(kInvalidDevice);
  // Copies at most len - 1 characters and then writes the terminator itself, because strncpy adds
  // none when the name is cut. With len 10 the default name becomes "Simulated"; with len 1 the
  // result is an empty string.
  std::strncpy(name, s.name.c_str(), static_cast<size_t>(len) - 1);
  name[len - 1] = 0;
  return CUDA_SUCCESS;
}
SIM_EXPORT CUresult cuDeviceComputeCapability(int* major, int* minor, CUdevice dev) {
  SIM_ENTER("cuDeviceComputeCapability");
  if (!s.initialised) return static_cast<CUresult>(kNotInitialized);
  if (dev < 0 || dev >= s.devices) return static_cast<CUresult>(kInvalidDevice);
  if (!major || !minor) return static_cast<CUresult>(kInvalidValue);
  *major = 7;
  *minor = 5;
  return CUDA_SUCCESS;
}
// Every attribute reads as 0, whichever is asked for, so a client must cope with a device that
// reports no optional feature.
SIM_EXPORT CUresult cuDeviceGetAttribute(int* value, int attrib, CUdevice dev) {
  SIM_ENTER("cuDeviceGetAttribute");
  if (!s.initialised) return static_cast<CUresult>(kNotInitialized);
  if (dev < 0 || dev >= s.devices || !value) return static_cast<CUresult>(kInvalidValue);
  (void)attrib;
  *value = 0;
  return CUDA_SUCCESS;
}
// The new context is left on the calling thread's stack, so stackDepth grows by one. The caller
// has to pop it or destroy it to get back to the earlier depth.
SIM_EXPORT CUresult cuCtxCreate_v2(CUcontext* pctx, unsigned int flags, CUdevice dev) {
  SIM_ENTER("cuCtxCreate_v2");
  (void)flags;
  if (!s.initialised) return static_cast<CUresult>(kNotInitialized);
  if (!pctx) return static_cast<CUresult>(kInvalidValue);
  if (dev < 0 || dev >= s.devices) return static_cast<CUresult>(kInvalidDevice);
  Context* c = new Context{dev, false};
  s.contexts.insert(c);
  t_stack.push_back(c);  // a new context is made current
  *pctx = reinterpret_cast<CUcontext>(c);
  return CUDA_SUCCESS;
}
SIM_EXPORT CUresult cuCtxDestroy_v2(CUcontext ctx) {
  SIM_ENTER("cuCtxDestroy_v2");
  Context* c = reinterpret_cast<Context*>(ctx);
  // The membership test comes first so that c is dereferenced only when it is a live context.
  // Primary contexts are refused: they are counted by reference and end through
  // cuDevicePrimaryCtxRelease.
  if (!s.contexts.count(c) || c->primary) return static_cast<CUresult>(kInvalidContext);
  s.contexts.erase(c);
  // Removes each copy of the context from this thread's stack, since it may have been pushed more
  // than once, before the object is deleted.
  for (auto it = t_stack.begin(); it != t_stack.end();)
    it = (*it == c) ? t_stack.erase(it) : it + 1;
  delete c;
  return CUDA_SUCCESS;
}
SIM_EXPORT CUresult cuCtxPushCurrent_v2(CUcontext ctx) {
  SIM_ENTER("cuCtxPushCurrent_v2");
  Context* c = reinterpret_cast<Context*>(ctx);
  if (!s.contexts.count(c)) return static_cast<CUresult>(kInvalidContext);
  t_stack.push_back(c);
  return CUDA_SUCCESS;
}
SIM_EXPORT CUresult cuCtxPopCurrent_v2(CUcontext* pctx) {
  SIM_ENTER("cuCtxPopCurrent_v2");
  // An unbalanced pop is reported as an invalid context. pctx may be null when the caller does not
  // want the popped handle.
  if (t_stack.empty()) return static_cast<CUresult>(kInvalidContext);
  if (pctx) *pctx = reinterpret_cast<CUcontext>(t_stack.back());
  t_stack.pop_back();
  return CUDA_SUCCESS;
}
SIM_EXPORT CUresult cuCtxGetDevice(CUdevice* dev) {
  SIM_ENTER("cuCtxGetDevice");
  if (t_stack.empty()) return static_cast<CUresult>(kInvalidContext);
  if (!dev) return static_cast<CUresult>(kInvalidValue);
  *dev = t_stack.back()->device;
  return CUDA_SUCCESS;
}
SIM_EXPORT CUresult cuCtxSetLimit(int limit, size_t value) {
  SIM_ENTER("cuCtxSetLimit");
  (void)limit;
  (void)value;
  return t_stack.empty() ? static_cast<CUresult>(kInvalidContext) : CUDA_SUCCESS;
}
// The first retain for a device creates its primary context; later ones return the same handle and
// add a reference. Retaining does not make it current, so the caller still has to push it.
SIM_EXPORT CUresult cuDevicePrimaryCtxRetain(CUcontext* pctx, CUdevice dev) {
  SIM_ENTER("cuDevicePrimaryCtxRetain");
  if (!s.initialised) return static_cast<CUresult>(kNotInitialized);
  if (dev < 0 || dev >= s.devices || !pctx) return static_cast<CUresult>(kInvalidDevice);
  // A reference into the map: indexing adds a null entry on first use, which is filled in below.
  // The checks above keep invalid devices from leaving such an entry behind.
  Context*& c = s.primary[dev];
  if (!c) {
    c = new Context{dev, true};
    s.contexts.insert(c);
  }
  ++s.primaryRefs[dev];
  *pctx = reinterpret_cast<CUcontext>(c);
  return CUDA_SUCCESS;
}
SIM_EXPORT CUresult cuDevicePrimaryCtxRelease(CUdevice dev) {
  SIM_ENTER("cuDevicePrimaryCtxRelease");
  auto it = s.primary.find(dev);
  if (it == s.primary.end() || !it->second) return static_cast<CUresult>(kInvalidContext);
  // Two retains need two releases: the count goes 2, 1, 0 and only the last step deletes the
  // context. The count entry stays at 0, so a later retain starts again from 1 with a new context.
  if (--s.primaryRefs[dev] == 0) {
    s.contexts.erase(it->second);
    delete it->second;
    s.primary.erase(it);
  }
  return CUDA_SUCCESS;
}
SIM_EXPORT CUresult cuDevicePrimaryCtxSetFlags(CUdevice dev, unsigned int flags) {
  SIM_ENTER("cuDevicePrimaryCtxSetFlags");
  (void)flags;
  return (dev < 0 || dev >= s.devices) ? static_cast<CUresult>(kInvalidDevice) : CUDA_SUCCESS;
}
SIM_EXPORT CUresult cuDevicePrimaryCtxGetState(CUdevice dev, unsigned int* flags, int* active) {
  SIM_ENTER("cuDevicePrimaryCtxGetState");
  if (dev < 0 || dev >= s.devices) return static_cast<CUresult>(kInvalidDevice);
  if (flags) *flags = 0;
  if (active) *active = s.primary.count(dev) ? 1 : 0;
  return CUDA_SUCCESS;
}
// Succeeds without touching anything: the primary context, its references and all allocations stay
// live.
SIM_EXPORT CUresult cuDevicePrimaryCtxReset(CUdevice dev) {
  SIM_ENTER("cuDevicePrimaryCtxReset");
  (void)dev;
  return CUDA_SUCCESS;
}

// Shared by both allocation calls, which hold the mutex. The host pointer itself becomes the
// device address, which is why other code in the process can read a frame directly after a range
// check.
static CUresult Allocate(State& s, CUdeviceptr* dptr, size_t bytes) {
  if (t_stack.empty()) return static_cast<CUresult>(kInvalidContext);
  if (!dptr || bytes == 0) return static_cast<CUresult>(kInvalidValue);
  // aligned_alloc expects a size that is a multiple of the alignment, hence the rounding. A
  // request for 1000 bytes gets 1024 but is recorded as 1000, so a copy that reaches byte 1000 is
  // refused.
  void* p = std::aligned_alloc(kPitchAlign, (bytes + kPitchAlign - 1) / kPitchAlign * kPitchAlign);
  if (!p) return static_cast<CUresult>(kOutOfMemory);
  s.allocations[reinterpret_cast<uintptr_t>(p)] = bytes;
  *dptr = reinterpret_cast<CUdeviceptr>(p);
  return CUDA_SUCCESS;
}
SIM_EXPORT CUresult cuMemAlloc_v2(CUdeviceptr* dptr, size_t bytes) {
  SIM_ENTER("cuMemAlloc_v2");
  return Allocate(s, dptr, bytes);
}
SIM_EXPORT CUresult cuMemAllocPitch_v2(CUdeviceptr* dptr, size_t* pitch, size_t widthBytes, size_t height,
                                       unsigned int elementSize) {
  SIM_ENTER("cuMemAllocPitch_v2");
  if (!pitch || widthBytes == 0 || height == 0 || (elementSize != 4 && elementSize != 8 && elementSize != 16))
    return static_cast<CUresult>(kInvalidValue);
  // Rounds the row up to the pitch: 1920 bytes become 2048, and 1080 such rows take 2211840 bytes.
  // The pitch is handed out only if the allocation succeeds.
  size_t p = (widthBytes + kPitchAlign - 1) / kPitchAlign * kPitchAlign;
  CUresult r = Allocate(s, dptr, p * height);
  if (r == CUDA_SUCCESS) *pitch = p;
  return r;
}
SIM_EXPORT CUresult cuMemFree_v2(CUdeviceptr dptr) {
  SIM_ENTER("cuMemFree_v2");
  // Only the exact start of an allocation is accepted; an address inside one, or one already
  // freed, gives kInvalidValue. No current context is needed.
  auto it = s.allocations.find(static_cast<uintptr_t>(dptr));
  if (it == s.allocations.end()) return static_cast<CUresult>(kInvalidValue);
  std::free(reinterpret_cast<void*>(it->first));
  s.allocations.erase(it);
  return CUDA_SUCCESS;
}

static CUresult Copy2D(State& s, const CUDA_MEMCPY2D* c) {
  // An empty copy succeeds before any other check, even without a current context; a null
  // description is an error.
  if (!c || c->WidthInBytes == 0 || c->Height == 0) return c ? CUDA_SUCCESS : static_cast<CUresult>(kInvalidValue);
  if (t_stack.empty()) return static_cast<CUresult>(kInvalidContext);
  // A row, including its horizontal offset, must fit in the pitch. With a pitch of 2048 and a
  // width of 1920, an offset of 128 is the largest accepted.
  if (c->srcPitch < c->WidthInBytes + c->srcXInBytes || c->dstPitch < c->WidthInBytes + c->dstXInBytes)
    return static_cast<CUresult>(kInvalidValue);
  const size_t span = 0;
  (void)span;
  // Gives the address of the first byte to copy on one side and sets ok. Host memory can only be
  // checked for null, while device memory must lie inside one allocation. Memory types other than
  // these two, such as arrays, are refused.
  auto base = [&](CUmemorytype type, const void* host, CUdeviceptr dev, size_t x, size_t y, size_t pitch,
                  bool& ok) -> uintptr_t {
    uintptr_t start;
    if (type == CU_MEMORYTYPE_HOST) {
      start = reinterpret_cast<uintptr_t>(host);
      ok = host != nullptr;
    } else if (type == CU_MEMORYTYPE_DEVICE) {
      start = static_cast<uintptr_t>(dev);
      // The last row counts by its width and not its pitch, so a copy may end at the final used
      // byte. Two rows of 1920 bytes at a pitch of 2048 need 2048 + 1920 = 3968 bytes.
      ok = InDevice(s, start + y * pitch + x, (c->Height - 1) * pitch + c->WidthInBytes);
    } else {
      ok = false;
      start = 0;
    }
    return start + y * pitch + x;
  };
  bool srcOk = false, dstOk = false;
  uintptr_t src = base(c->srcMemoryType, c->srcHost, c->srcDevice, c->srcXInBytes, c->srcY, c->srcPitch, srcOk);
  uintptr_t dst = base(c->dstMemoryType, c->dstHost, c->dstDevice, c->dstXInBytes, c->dstY, c->dstPitch, dstOk);
  if (!srcOk || !dstOk) return static_cast<CUresult>(kInvalidValue);
  // Goes row by row because the two pitches may differ. Bytes between the width and the pitch of
  // the destination are left as they were.
  for (size_t row = 0; row < c->Height; ++row)
    std::memcpy(reinterpret_cast<void*>(dst + row * c->dstPitch), reinterpret_cast<const void*>(src + row * c->srcPitch),
                c->WidthInBytes);
  return CUDA_SUCCESS;
}
SIM_EXPORT CUresult cuMemcpy2D_v2(const CUDA_MEMCPY2D* copy) {
  SIM_ENTER("cuMemcpy2D_v2");
  return Copy2D(s, copy);
}
// The copy is finished when this returns and the stream is ignored. That is why
// cuStreamSynchronize has nothing to wait for.
SIM_EXPORT CUresult cuMemcpy2DAsync_v2(const CUDA_MEMCPY2D* copy, CUstream stream) {
  SIM_ENTER("cuMemcpy2DAsync_v2");
  (void)stream;
  return Copy2D(s, copy);
}
SIM_EXPORT CUresult cuMemcpyHtoD_v2(CUdeviceptr dst, const void* src, size_t bytes) {
  SIM_ENTER("cuMemcpyHtoD_v2");
  // Needs a valid device range but, unlike the 2-D copies, no current context.
  if (!InDevice(s, static_cast<uintptr_t>(dst), bytes) || !src) return static_cast<CUresult>(kInvalidValue);
  std::memcpy(reinterpret_cast<void*>(dst), src, bytes);
  return CUDA_SUCCESS;
}
SIM_EXPORT CUresult cuMemcpyDtoH_v2(void* dst, CUdeviceptr src, size_t bytes) {
  SIM_ENTER("cuMemcpyDtoH_v2");
  if (!InDevice(s, static_cast<uintptr_t>(src), bytes) || !dst) return static_cast<CUresult>(kInvalidValue);
  std::memcpy(dst, reinterpret_cast<const void*>(src), bytes);
  return CUDA_SUCCESS;
}
SIM_EXPORT CUresult cuStreamSynchronize(CUstream stream) {
  (void)stream;
  return CUDA_SUCCESS;
}

// Takes no lock, since the table is constant once built. A code missing from it sets the text to
// null and returns kInvalidValue, so callers must check before printing.
SIM_EXPORT CUresult cuGetErrorName(CUresult error, const char** str) {
  static const std::map<int, const char*> names = {
      {0, "CUDA_SUCCESS"}, {kInvalidValue, "CUDA_ERROR_INVALID_VALUE"}, {kOutOfMemory, "CUDA_ERROR_OUT_OF_MEMORY"},
      {kNotInitialized, "CUDA_ERROR_NOT_INITIALIZED"}, {kNoDevice, "CUDA_ERROR_NO_DEVICE"},
      {kInvalidDevice, "CUDA_ERROR_INVALID_DEVICE"}, {kInvalidContext, "CUDA_ERROR_INVALID_CONTEXT"},
      {kNotSupported, "CUDA_ERROR_NOT_SUPPORTED"}, {999, "CUDA_ERROR_UNKNOWN"}};
  if (!str) return static_cast<CUresult>(kInvalidValue);
  auto it = names.find(static_cast<int>(error));
  if (it == names.end()) {
    *str = nullptr;
    return static_cast<CUresult>(kInvalidValue);
  }
  *str = it->second;
  return CUDA_SUCCESS;
}
SIM_EXPORT CUresult cuGetErrorString(CUresult error, const char** str) { return cuGetErrorName(error, str); }

// Entry points the loader requires that nothing here uses.
#define SIM_UNSUPPORTED(name) \
  SIM_EXPORT CUresult name() { return static_cast<CUresult>(kNotSupported); }
// These exist so that the loader finds the symbols. They take no lock and ignore injected
// failures.
SIM_UNSUPPORTED(cuMemAllocManaged)
SIM_UNSUPPORTED(cuMemsetD8Async)
SIM_UNSUPPORTED(cuMemcpy)
SIM_UNSUPPORTED(cuMemcpyAsync)
SIM_UNSUPPORTED(cuMemcpyHtoDAsync_v2)
SIM_UNSUPPORTED(cuMemcpyDtoHAsync_v2)
SIM_UNSUPPORTED(cuMemcpyDtoD_v2)
SIM_UNSUPPORTED(cuMemcpyDtoDAsync_v2)
SIM_UNSUPPORTED(cuStreamCreate)
SIM_UNSUPPORTED(cuStreamQuery)
SIM_UNSUPPORTED(cuStreamDestroy_v2)
SIM_UNSUPPORTED(cuStreamAddCallback)
SIM_UNSUPPORTED(cuEventCreate)
SIM_UNSUPPORTED(cuEventDestroy_v2)
SIM_UNSUPPORTED(cuEventSynchronize)
SIM_UNSUPPORTED(cuEventQuery)
SIM_UNSUPPORTED(cuEventRecord)
SIM_UNSUPPORTED(cuLaunchKernel)
SIM_UNSUPPORTED(cuLinkCreate)
SIM_UNSUPPORTED(cuLinkAddData)
SIM_UNSUPPORTED(cuLinkComplete)
SIM_UNSUPPORTED(cuLinkDestroy)
SIM_UNSUPPORTED(cuModuleLoadData)
SIM_UNSUPPORTED(cuModuleUnload)
SIM_UNSUPPORTED(cuModuleGetFunction)
SIM_UNSUPPORTED(cuModuleGetGlobal)
SIM_UNSUPPORTED(cuTexObjectCreate)
SIM_UNSUPPORTED(cuTexObjectDestroy)
SIM_UNSUPPORTED(cuGLGetDevices_v2)
SIM_UNSUPPORTED(cuGraphicsGLRegisterImage)
SIM_UNSUPPORTED(cuGraphicsUnregisterResource)
SIM_UNSUPPORTED(cuGraphicsMapResources)
SIM_UNSUPPORTED(cuGraphicsUnmapResources)
SIM_UNSUPPORTED(cuGraphicsSubResourceGetMappedArray)
SIM_UNSUPPORTED(cuGraphicsResourceGetMappedPointer_v2)
SIM_UNSUPPORTED(cuArray3DCreate_v2)
SIM_UNSUPPORTED(cuArrayDestroy)
