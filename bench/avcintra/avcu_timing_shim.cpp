// A timing stand-in for the AVC-Ultra libraries, for the benchmark only: built as "avcu_dec.dll" or
// "avcu_enc.dll" (AVCU_SHIM_DECODER picks which) in a folder of its own, which the benchmark puts first on
// MIROVANE_MODULE_PATH. Every entry point forwards to the real library (in MIROVANE_AVCU_REAL, a folder);
// the decode and encode calls are timed, so that the benchmark can take the library's time (decode, encode
// and pixel packing) out of a codecConvert and show what the codec class itself costs.
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/avcultra/avcu_api.h"

#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

#ifdef AVCU_SHIM_DECODER
constexpr const char* kName = "avcu_dec.dll";
#else
constexpr const char* kName = "avcu_enc.dll";
#endif

uint64_t g_ns = 0, g_calls = 0;

void* Real(const char* entry) {
  static void* module = [] {
    const char* folder = std::getenv("MIROVANE_AVCU_REAL");
    void* m = folder ? dlopen((std::string(folder) + "/" + kName).c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!m) std::fprintf(stderr, "timing shim: cannot load the real %s\n", kName);
    return m;
  }();
  return module ? dlsym(module, entry) : nullptr;
}

template <typename F>
F Entry(const char* name) {
  return reinterpret_cast<F>(Real(name));
}

template <typename F, typename... A>
auto Timed(F f, A... a) {
  const auto t0 = std::chrono::steady_clock::now();
  const auto r = f(a...);
  g_ns += uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
  ++g_calls;
  return r;
}

}  // namespace

// The time spent in the timed calls since the last read, and their count; both restart at 0.
SHIM_EXPORT void avcuShimTakeTime(uint64_t* ns, uint64_t* calls) {
  *ns = g_ns, *calls = g_calls;
  g_ns = g_calls = 0;
}

#define FORWARD(name, ret, params, args)                   \
  SHIM_EXPORT ret name params {                            \
    static const auto f = Entry<name##_t>(#name);          \
    return f args;                                         \
  }

#ifdef AVCU_SHIM_DECODER
FORWARD(avcuGetDecVer, uint32_t, (uint32_t* v), (v))
FORWARD(avcuGetStreamInfo, uint32_t, (AvcuStream* s, AvcuDecParams* p), (s, p))
FORWARD(avcuOpenDecoder, uint32_t, (AvcuDecParams* p, void** h), (p, h))
FORWARD(avcuResetDecoder, uint32_t, (void* h), (h))
FORWARD(avcuCloseDecoder, void, (void* h), (h))
FORWARD(avcuGetDecErrCode, uint32_t, (void* h), (h))
FORWARD(avcuSeekStream, uint32_t, (void* h, uint32_t n), (h, n))
SHIM_EXPORT uint32_t avcuDecodeStream(AvcuStream* s, AvcuDecOutput* o) {
  static const auto f = Entry<avcuDecodeStream_t>("avcuDecodeStream");
  return Timed(f, s, o);
}
#else
FORWARD(avcuGetEncVer, uint32_t, (uint32_t* v), (v))
FORWARD(avcuOpenEncoder, uint32_t, (AvcuEncParams* p, void** h), (p, h))
FORWARD(avcuGetParameterSet, uint32_t, (void* h, uint8_t* b), (h, b))
FORWARD(avcuSetTC, uint32_t, (void* h, const AvcuTimeCode* t), (h, t))
FORWARD(avcuSetVITC, uint32_t, (void* h, const AvcuTimeCode* t), (h, t))
FORWARD(avcuGetEncErrCode, uint32_t, (void* h), (h))
FORWARD(avcuCloseEncoder, void, (void* h), (h))
FORWARD(avcuSetIDR, uint32_t, (void* h), (h))
FORWARD(avcuResetEncoder, uint32_t, (void* h), (h))
SHIM_EXPORT uint32_t avcuEncodeStream(AvcuEncInput* i, AvcuEncOutput* o) {
  static const auto f = Entry<avcuEncodeStream_t>("avcuEncodeStream");
  return Timed(f, i, o);
}
#endif
