// Loading shared libraries at run time.
//
// Only absolute paths are loaded. A plain library name (no '/') is looked for in the folders of the
// environment variable MIROVANE_MODULE_PATH (absolute folders separated by ':'), then in the folder of
// libmirovane.so itself, then through the system loader's own search. A relative path with a folder part
// is refused, and the current working folder is never searched.
#pragma once
#include <cstdint>
#include <string>

#include "platform/kq_types.h"

KQHandle kqOSLoadLibrary(const char* name, uint32_t mode);
void* kqOSGetProcAddress(KQHandle module, const char* symbol);
uint32_t kqOSFreeLibrary(KQHandle module);

// Where kqOSLoadLibrary finds a plain library name among MIROVANE_MODULE_PATH's folders and the folder
// of this library: the absolute path of the first existing file, or "" (the system loader's own search is
// not consulted).
std::string mvFindModule(const char* name);

// The folder holding the code of this library ("" when unknown), without a trailing '/'.
std::string mvLibraryFolder();
