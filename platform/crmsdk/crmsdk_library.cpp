/*
 * Binds the SDK's entry points into one static table on the first request and hands out that same
 * table, or null, from then on. A mutex guards the table and the flag that marks the attempt as
 * made, so a failure is remembered just as a success is. A test can fill the table first, and the
 * library is then never looked for.
 */
#include "platform/crmsdk/crmsdk_library.h"

#include <mutex>
#include <string>

#include "platform/os_module.h"

namespace {

std::mutex gLock;
bool gTried = false;
CrmSdk gSdk;

template <typename T>
bool Resolve(KQHandle module, const char* name, T* out) {
  *out = reinterpret_cast<T>(kqOSGetProcAddress(module, name));
  return *out != nullptr;
}

}  // namespace

const CrmSdk* CrmSdkLibrary() {
  std::lock_guard<std::mutex> lock(gLock);
  if (gTried) return gSdk.complete ? &gSdk : nullptr;
  gTried = true;
  const std::string path = mvFindModule(kCrmSdkLibraryName);
  if (path.empty()) return nullptr;
  KQHandle m = kqOSLoadLibrary(path.c_str(), 0);
  if (!m) return nullptr;
  CrmSdk s;
  bool ok = Resolve(m, "CrmInitializeSDK", &s.InitializeSDK);
  // Resolve stands to the left of && so that it still runs after an earlier name has failed.
  ok = Resolve(m, "CrmTerminateSDK", &s.TerminateSDK) && ok;
  ok = Resolve(m, "CrmGetGpuSystemInfoWithDevice", &s.GetGpuSystemInfoWithDevice) && ok;
  ok = Resolve(m, "CrmGetGpuInfoListWithDevice", &s.GetGpuInfoListWithDevice) && ok;
  ok = Resolve(m, "CrmSetLUTsDirectory", &s.SetLUTsDirectory) && ok;
  ok = Resolve(m, "CrmAllocate", &s.Allocate) && ok;
  ok = Resolve(m, "CrmDeallocate", &s.Deallocate) && ok;
  ok = Resolve(m, "CrmCreateHeaderPack", &s.CreateHeaderPack) && ok;
  ok = Resolve(m, "CrmGetFormatId", &s.GetFormatId) && ok;
  ok = Resolve(m, "CrmGetImageInfo", &s.GetImageInfo) && ok;
  ok = Resolve(m, "CrmCreateProcessRef", &s.CreateProcessRef) && ok;
  ok = Resolve(m, "CrmReleaseProcessRef", &s.ReleaseProcessRef) && ok;
  ok = Resolve(m, "CrmGetOutImageSize", &s.GetOutImageSize) && ok;
  ok = Resolve(m, "CrmEnqueueImage", &s.EnqueueImage) && ok;
  ok = Resolve(m, "CrmDequeueImage", &s.DequeueImage) && ok;
  ok = Resolve(m, "CrmGetImage", &s.GetImage) && ok;
  ok = Resolve(m, "CrmGetLastError", &s.GetLastError) && ok;
  if (!ok) {
    kqOSFreeLibrary(m);
    return nullptr;
  }
  s.complete = true;
  // Written only once every name has resolved, so callers see a whole table or null.
  gSdk = s;  // the library stays loaded for the life of the process
  return &gSdk;
}

void CrmSdkUseForTest(const CrmSdk* sdk) {
  std::lock_guard<std::mutex> lock(gLock);
  gTried = true;
  // The caller's table is copied; null makes CrmSdkLibrary answer as if no library existed.
  gSdk = sdk ? *sdk : CrmSdk();
  gSdk.complete = sdk != nullptr;
}
