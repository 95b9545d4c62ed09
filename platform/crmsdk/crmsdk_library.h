// The Canon RAW SDK's entry points, resolved at run time from kCrmSdkLibraryName (found as
// platform/os_module finds a plain name: MIROVANE_MODULE_PATH's absolute folders, then the folder of
// libmirovane.so; never the working folder). Loaded once per process and kept.
#pragma once
#include "platform/crmsdk/crmsdk_api.h"

struct CrmSdk {
  CrmInitializeSDK_t InitializeSDK = nullptr;
  CrmTerminateSDK_t TerminateSDK = nullptr;
  CrmGetGpuSystemInfoWithDevice_t GetGpuSystemInfoWithDevice = nullptr;
  CrmGetGpuInfoListWithDevice_t GetGpuInfoListWithDevice = nullptr;
  CrmSetLUTsDirectory_t SetLUTsDirectory = nullptr;
  CrmAllocate_t Allocate = nullptr;
  CrmDeallocate_t Deallocate = nullptr;
  CrmCreateHeaderPack_t CreateHeaderPack = nullptr;
  CrmGetFormatId_t GetFormatId = nullptr;
  CrmGetImageInfo_t GetImageInfo = nullptr;
  CrmCreateProcessRef_t CreateProcessRef = nullptr;
  CrmReleaseProcessRef_t ReleaseProcessRef = nullptr;
  CrmGetOutImageSize_t GetOutImageSize = nullptr;
  CrmImage_t EnqueueImage = nullptr;
  CrmImage_t DequeueImage = nullptr;
  CrmImage_t GetImage = nullptr;
  CrmGetLastError_t GetLastError = nullptr;
  bool complete = false;  // every entry point resolved
};

// The SDK (thread-safe; the load is tried once). Null when the library or any entry point is missing.
const CrmSdk* CrmSdkLibrary();

// Test programs only: an SDK table used in place of the library (before the first CrmSdkLibrary).
void CrmSdkUseForTest(const CrmSdk* sdk);
