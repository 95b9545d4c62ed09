// The DNxHR codec library, loaded once per process: its handle, entry points, the library-usable flag, the
// count of successful initialisations, and the one process-wide lock around loading, Open and Close.
#pragma once
#include <cstdint>

#include "platform/dnxhr/dnxhr_api.h"
#include "platform/os_sync.h"

namespace dnxhr {

struct EntryPoints {
  DNX_GetVersion_t GetVersion = nullptr;
  DNX_Initialize_t Initialize = nullptr;
  DNX_Finalize_t Finalize = nullptr;
  DNX_GetInfoFromCompressedFrame_t GetInfoFromCompressedFrame = nullptr;
  DNX_GetCompressedBufferSize_t GetCompressedBufferSize = nullptr;
  DNX_GetErrorString_t GetErrorString = nullptr;
  DNX_CreateEncoder_t CreateEncoder = nullptr;
  DNX_CreateDecoder_t CreateDecoder = nullptr;
  DNX_EncodeFrame_t EncodeFrame = nullptr;
  DNX_DecodeFrame_t DecodeFrame = nullptr;
  DNX_DeleteEncoder_t DeleteEncoder = nullptr;
  DNX_DeleteDecoder_t DeleteDecoder = nullptr;
};

// File name of the library; looked for as platform/os_module looks for a plain name (MIROVANE_MODULE_PATH,
// then the folder of libmirovane.so; never the working folder).
inline constexpr const char* kLibraryName = "libdnxhrcodec.so";

// The process-wide lock (created once, on first use).
KQCriticalSection* Lock();
// Loads the library and resolves its entry points unless that is done; true when it is usable (every entry
// point but DNX_GetVersion and DNX_Initialize found). Takes the lock.
bool Load();
// Resolves the entry points through `lookup` instead of a loaded file (a harness that links the library's
// code into itself). Takes the lock.
bool UseEntryPoints(void* (*lookup)(const char* name));
// Clears the entry points, frees the library and drops the initialisation count. Takes the lock.
void Unload();
bool Usable();
const EntryPoints& Entries();

// The count of successful initialisations (changed under the lock by the codec objects), and how often
// DNX_Finalize has run in this process (for tests).
int& InitCount();
int FinalizeRuns();
// Runs DNX_Finalize (under the lock) and counts it.
void Finalize();

// The error reporter: logs a non-zero code with the library's text for it and the operation, and returns
// the code unchanged.
int32_t Report(int32_t code, const char* operation);

}  // namespace dnxhr
