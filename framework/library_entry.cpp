// Library start-up and shut-down: what runs when a host loads and unloads libmirovane.so.
#include "framework/library_entry.h"

namespace {

__attribute__((constructor)) void LibraryAttach() { mvLibraryAttach(); }
__attribute__((destructor)) void LibraryDetach() { mvLibraryDetach(); }

}  // namespace
