// Process attach and detach work of the library. The shared library's entry runs these; programs that
// link the components statically (tests) may call them themselves.
#pragma once

struct KQCriticalSection;

void mvLibraryAttach();
void mvLibraryDetach();

// The one process-wide lock, initialised at load: held around loading and binding outside libraries.
KQCriticalSection* mvProcessLock();
