// Process attach and detach work of the library. The shared library's entry runs these; programs that
// link the components statically (tests) may call them themselves.
#pragma once

void mvLibraryAttach();
void mvLibraryDetach();
