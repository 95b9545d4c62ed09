/*
 * Loads shared libraries through dlopen and works out where a module lies on disk. kqOSLoadLibrary
 * and mvFindModule each walk the environment's folder list and then mvLibraryFolder, in the same
 * order, so a change to one walk belongs in the other too. They can still differ: the finder
 * accepts a file that merely exists, while the loader moves on when a candidate cannot be opened.
 */
#include "platform/os_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/log.h"

namespace {

// Null means "try the next place". RTLD_NOW makes unresolved functions fail here and not at their
// first call; RTLD_LOCAL keeps the module's symbols from satisfying libraries loaded later.
void* TryOpen(const std::string& path) {
  if (access(path.c_str(), R_OK) != 0) return nullptr;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

std::string mvLibraryFolder() {
  // Looks up this function's own address, which names the binary that contains it.
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&mvLibraryFolder), &info) == 0 || !info.dli_fname) return std::string();
  std::string path = info.dli_fname;
  if (path.empty() || path[0] != '/') {
    char resolved[4096];
    if (!realpath(path.c_str(), resolved)) return std::string();
    path = resolved;
  }
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string mvFindModule(const char* name) {
  if (!name || !*name || std::strchr(name, '/')) return std::string();
  auto exists = [](const std::string& path) { return access(path.c_str(), F_OK) == 0; };
  if (const char* folders = std::getenv("MIROVANE_MODULE_PATH")) {
    std::string list = folders;
    size_t start = 0;
    // "/a::/b" yields "/a", an empty piece that is skipped, and "/b". The last piece ends at
    // list.size(), so start moves past it and the loop ends.
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      std::string folder = list.substr(start, end - start);
      if (!folder.empty() && folder[0] == '/' && exists(folder + "/" + name)) return folder + "/" + name;
      start = end + 1;
    }
  }
  std::string own = mvLibraryFolder();
  if (!own.empty() && exists(own + "/" + name)) return own + "/" + name;
  return std::string();
}

KQHandle kqOSLoadLibrary(const char* name, uint32_t) {
  if (!name || !*name) return nullptr;
  // An absolute path is tried exactly as given, with no fallback to the search folders.
  if (name[0] == '/') return dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (std::strchr(name, '/')) {
    ErrFmtOut(kKQLevelWarning, 0, 0, "WARNING(kqOS): refusing to load a library by relative path: %s\n", name);
    return nullptr;
  }
  if (const char* folders = std::getenv("MIROVANE_MODULE_PATH")) {
    std::string list = folders;
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      std::string folder = list.substr(start, end - start);
      if (!folder.empty() && folder[0] == '/')
        if (void* h = TryOpen(folder + "/" + name)) return h;
      start = end + 1;
    }
  }
  std::string own = mvLibraryFolder();
  if (!own.empty())
    if (void* h = TryOpen(own + "/" + name)) return h;
  // The system loader searches its configured folders, never the working folder, for a name without '/'.
  return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* kqOSGetProcAddress(KQHandle module, const char* symbol) {
  if (!module || !symbol) return nullptr;
  return dlsym(module, symbol);
}

uint32_t kqOSFreeLibrary(KQHandle module) {
  if (!module) return 0;
  // dlopen counts references, so each successful load needs its own free.
  return dlclose(module) == 0 ? 1 : 0;
}
