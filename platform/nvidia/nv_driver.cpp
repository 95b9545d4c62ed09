/*
 * Loads the CUDA library, then NVENC, checks the driver's API level and fills the function table,
 * stopping at the first step that fails. The reason travels as text: a non-empty string after the
 * steps means failure, gets logged and yields null.
 */
#include "platform/nvidia/nv_driver.h"

#include <cstdio>

#include "platform/log.h"
#include "platform/os_module.h"

#include "platform/nvidia/nv_loader.h"

// The loader's messages name what is missing; they go to the caller's error text, not to stderr.
void NvLoaderLog(void* ctx, const char* format, const char* what) {
  char line[256];
  std::snprintf(line, sizeof(line), format, what);
  if (ctx) {
    std::string* text = static_cast<std::string*>(ctx);
    // The first message is kept, so a later one cannot hide the original cause.
    if (text->empty()) *text = line;
  }
}

std::shared_ptr<NvDriver> NvDriver::Load(std::string* error) {
  std::string why;
  std::shared_ptr<NvDriver> driver(new NvDriver());
  if (cuda_load_functions(&driver->cuda_, &why) != 0) {
    if (why.empty()) why = "Cannot load libcuda.so.1";
  } else if (nvenc_load_functions(&driver->nvenc_, &why) != 0) {
    if (why.empty()) why = "Cannot load libnvidia-encode.so.1";
  } else {
    uint32_t max_version = 0;
    // With kMvNvencApiVersion 11 the bound is 11 << 4 = 176: a driver reporting 10.0 (160) is
    // refused, one reporting 12.1 (193) passes.
    NVENCSTATUS st = driver->nvenc_->NvEncodeAPIGetMaxSupportedVersion(&max_version);
    // The driver reports major << 4 | minor; 11.0 is needed.
    if (st != NV_ENC_SUCCESS || max_version < (kMvNvencApiVersion << 4)) {
      why = "NVENC driver is older than API 11.0";
    } else {
      driver->api_.version = kMvNvFunctionListVer;
      st = driver->nvenc_->NvEncodeAPICreateInstance(&driver->api_);
      if (st != NV_ENC_SUCCESS || !driver->api_.nvEncOpenEncodeSessionEx)
        why = "NvEncodeAPICreateInstance failed";
    }
  }
  if (!why.empty()) {
    if (error) *error = why;
    ErrFmtOut(kKQLevelCaution, 0, 0, "NVIDIA driver not available: %s\n", why.c_str());
    return nullptr;
  }
  if (error) error->clear();
  return driver;
}

NvDriver::~NvDriver() {
  // Also runs when Load gives up, since returning null drops the last reference to the partly
  // loaded object.
  nvenc_free_functions(&nvenc_);
  cuda_free_functions(&cuda_);
}

void NvDriver::CheckCuda(CUresult status, const char* call) const {
  if (status == CUDA_SUCCESS) return;
  const char* name = nullptr;
  if (cuda_ && cuda_->cuGetErrorName) cuda_->cuGetErrorName(status, &name);
  throw NVENCException(std::string(call) + " returned " + (name ? name : "an error"), static_cast<int>(status));
}
