// Process attach and detach work of the library. The shared library's entry runs these; programs that
// link the components statically (tests) may call them themselves.
#pragma once

struct KQCriticalSection;

void mvLibraryAttach();
void mvLibraryDetach();

// The one process-wide lock, initialised at load: held around loading and binding outside libraries.
KQCriticalSection* mvProcessLock();

// Registers a release function that mvLibraryDetach calls (last registered first), before the process
// lock goes: codecs that load an outside library on first use register its unload here. Each function
// is kept once; at most 16 are kept.
void mvAtLibraryDetach(void (*release)());
// Runs them (last registered first) and forgets them; mvLibraryDetach calls it.
void mvRunLibraryReleases();
