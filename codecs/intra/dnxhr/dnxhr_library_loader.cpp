/*
 * Binds the DNxHR codec library at run time and hands out its functions as a table of pointers.
 * One State object holds the module handle, the table, the usable flag and the counters, and Load
 * or UseEntryPoints has to fill the table before anything is called through it. Load,
 * UseEntryPoints, Unload, Usable, FinalizeRuns and Finalize take the process-wide lock themselves,
 * whereas Entries, InitCount and Report read the state without it. Load also registers Unload to
 * run at library detach.
 */
#include "codecs/intra/dnxhr/dnxhr_library_loader.h"

#include <cstdio>
#include <mutex>

#include "framework/library_entry.h"
#include "platform/log.h"
#include "platform/os_module.h"

namespace dnxhr {
namespace {

struct State {
  KQCriticalSection lock;
  KQHandle module = nullptr;
  EntryPoints entries;
  bool usable = false;
  int init_count = 0;
  int finalize_runs = 0;
};

State& S() {
  static State* state = [] {
    auto* s = new State;  // lives for the process: codec objects may close during static destruction
    kqOSInitializeCriticalSection(&s->lock);
    return s;
  }();
  return *state;
}

template <typename T>
void Resolve(T* slot, void* (*lookup)(const char*, void*), void* ctx, const char* name) {
  *slot = reinterpret_cast<T>(lookup(name, ctx));
}

// Overwrites every slot, with null where a name is missing. GetVersion and Initialize are left out
// of the test, so either may be null while usable is true.
bool ResolveAll(void* (*lookup)(const char*, void*), void* ctx) {
  EntryPoints& e = S().entries;
  Resolve(&e.GetVersion, lookup, ctx, "DNX_GetVersion");
  Resolve(&e.Initialize, lookup, ctx, "DNX_Initialize");
  Resolve(&e.Finalize, lookup, ctx, "DNX_Finalize");
  Resolve(&e.GetInfoFromCompressedFrame, lookup, ctx, "DNX_GetInfoFromCompressedFrame");
  Resolve(&e.GetCompressedBufferSize, lookup, ctx, "DNX_GetCompressedBufferSize");
  Resolve(&e.GetErrorString, lookup, ctx, "DNX_GetErrorString");
  Resolve(&e.CreateEncoder, lookup, ctx, "DNX_CreateEncoder");
  Resolve(&e.CreateDecoder, lookup, ctx, "DNX_CreateDecoder");
  Resolve(&e.EncodeFrame, lookup, ctx, "DNX_EncodeFrame");
  Resolve(&e.DecodeFrame, lookup, ctx, "DNX_DecodeFrame");
  Resolve(&e.DeleteEncoder, lookup, ctx, "DNX_DeleteEncoder");
  Resolve(&e.DeleteDecoder, lookup, ctx, "DNX_DeleteDecoder");
  S().usable = e.Finalize && e.GetInfoFromCompressedFrame && e.GetCompressedBufferSize && e.GetErrorString &&
               e.CreateEncoder && e.CreateDecoder && e.EncodeFrame && e.DecodeFrame && e.DeleteEncoder &&
               e.DeleteDecoder;
  return S().usable;
}

void* FromModule(const char* name, void* module) { return kqOSGetProcAddress(module, name); }
// The context is itself the lookup function, cast to void* so that both sources of addresses share
// one signature.
void* FromFunction(const char* name, void* fn) {
  return reinterpret_cast<void* (*)(const char*)>(fn)(name);
}

}  // namespace

KQCriticalSection* Lock() { return &S().lock; }

bool Load() {
  KQLock guard(Lock());
  State& s = S();
  if (s.usable) return true;
  // A module that loaded but lacked entry points keeps its handle, so a later call only resolves
  // again and registers no second detach handler.
  if (!s.module) {
    s.module = kqOSLoadLibrary(kLibraryName, 0);
    if (!s.module) {
      ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecDNxHR): %s\n", "the DNxHR codec library could not be loaded");
      return false;
    }
    ErrOut("Loaded %s", kLibraryName);
    mvAtLibraryDetach(&Unload);
  }
  if (!ResolveAll(FromModule, s.module))
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecDNxHR): %s\n", "the DNxHR codec library lacks entry points");
  return s.usable;
}

bool UseEntryPoints(void* (*lookup)(const char* name)) {
  KQLock guard(Lock());
  return ResolveAll(FromFunction, reinterpret_cast<void*>(lookup));
}

// Forgets the initialisations without running DNX_Finalize; finalize_runs is kept. After
// UseEntryPoints alone the module is null and there is no file to free.
void Unload() {
  KQLock guard(Lock());
  State& s = S();
  s.entries = EntryPoints{};
  s.usable = false;
  if (s.module) kqOSFreeLibrary(s.module);
  s.module = nullptr;
  s.init_count = 0;
}

bool Usable() {
  KQLock guard(Lock());
  return S().usable;
}

const EntryPoints& Entries() { return S().entries; }

int& InitCount() { return S().init_count; }

int FinalizeRuns() {
  KQLock guard(Lock());
  return S().finalize_runs;
}

void Finalize() {
  KQLock guard(Lock());
  if (S().entries.Finalize) S().entries.Finalize();
  ++S().finalize_runs;
}

int32_t Report(int32_t code, const char* operation) {
  if (code == 0) return 0;
  char text[256] = "";
  if (S().entries.GetErrorString) S().entries.GetErrorString(code, text, sizeof text);
  char line[512];
  // Codes -1013 to -1000 and 4096 are logged with the library's text alone; others also show their
  // bits in hex, so -1 prints as FFFFFFFF.
  if ((code >= -1013 && code <= -1000) || code == 4096)
    std::snprintf(line, sizeof line, "DnxHD error (%s): %s", operation, text);
  else
    std::snprintf(line, sizeof line, "DnxHD error (%s): Unknown %08X %s.", operation, static_cast<uint32_t>(code), text);
  ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecDNxHR): %s\n", line);
  return code;
}

}  // namespace dnxhr
