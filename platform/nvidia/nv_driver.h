// The NVIDIA driver libraries (libcuda.so.1 and libnvidia-encode.so.1, the Linux names of the CUDA driver
// and of NVENC), bound at run time. The loader is ffnvcodec's, with its library opening routed through
// kqOSLoadLibrary, so the driver is looked for as every module is: MIROVANE_MODULE_PATH, the folder of this
// library, the system search; never the working folder.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/nvEncodeAPI.h>

struct CudaFunctions;
struct NvencFunctions;

// The API level this library speaks: NVENC 11.0. Debian's header is 11.1, whose structures keep 11.0's
// layout (11.1 only fills reserved space), so 11.0's version words go with 11.1's structures.
constexpr uint32_t kMvNvencApiVersion = 11u;  // major 11, minor 0
constexpr uint32_t MvNvencStructVersion(uint32_t ver) { return kMvNvencApiVersion | (ver << 16) | (0x7u << 28); }
constexpr uint32_t kMvNvInitParamsVer = MvNvencStructVersion(5) | (1u << 31);   // 0xF005000B
constexpr uint32_t kMvNvConfigVer = MvNvencStructVersion(7) | (1u << 31);       // 0xF007000B
constexpr uint32_t kMvNvRcParamsVer = MvNvencStructVersion(1);                  // 0x7001000B
constexpr uint32_t kMvNvPresetConfigVer = MvNvencStructVersion(4) | (1u << 31);
constexpr uint32_t kMvNvPicParamsVer = MvNvencStructVersion(4) | (1u << 31);
constexpr uint32_t kMvNvLockBitstreamVer = MvNvencStructVersion(1);
constexpr uint32_t kMvNvCapsParamVer = MvNvencStructVersion(1);
constexpr uint32_t kMvNvCreateBitstreamVer = MvNvencStructVersion(1);
constexpr uint32_t kMvNvRegisterResourceVer = MvNvencStructVersion(3);
constexpr uint32_t kMvNvMapInputVer = MvNvencStructVersion(4);
constexpr uint32_t kMvNvSeqParamPayloadVer = MvNvencStructVersion(1);
constexpr uint32_t kMvNvOpenSessionVer = MvNvencStructVersion(1);
constexpr uint32_t kMvNvFunctionListVer = MvNvencStructVersion(2);

static_assert(sizeof(NV_ENC_LOCK_BITSTREAM) == 1544, "lock record layout");
static_assert(sizeof(NV_ENC_INITIALIZE_PARAMS) == 1808, "initialise parameters layout");
static_assert(sizeof(NV_ENC_CONFIG) == 3584, "configuration layout");
static_assert(sizeof(NV_ENC_RC_PARAMS) == 128, "rate-control layout");

// A driver failure: the status (CUresult or NVENCSTATUS) and a text naming the call.
class NVENCException : public std::runtime_error {
 public:
  NVENCException(const std::string& text, int code) : std::runtime_error(text), code_(code) {}
  int getErrorCode() const { return code_; }
  std::string getErrorString() const { return what(); }

 private:
  int code_;
};

// Both driver libraries with their entry points. Each object holds its own references to the libraries
// and frees them when destroyed.
class NvDriver {
 public:
  // The loaded driver, or null with the reason in *error ("" when it is not wanted).
  static std::shared_ptr<NvDriver> Load(std::string* error);
  ~NvDriver();
  NvDriver(const NvDriver&) = delete;
  NvDriver& operator=(const NvDriver&) = delete;

  const CudaFunctions& cuda() const { return *cuda_; }
  const NvencFunctions& nvenc() const { return *nvenc_; }
  // The NVENC function table for API 11.0, filled by NvEncodeAPICreateInstance.
  const NV_ENCODE_API_FUNCTION_LIST& api() const { return api_; }

  // Raises NVENCException for a CUDA failure, with the driver's name of the status.
  void CheckCuda(CUresult status, const char* call) const;

 private:
  NvDriver() = default;
  CudaFunctions* cuda_ = nullptr;
  NvencFunctions* nvenc_ = nullptr;
  NV_ENCODE_API_FUNCTION_LIST api_{};
};
