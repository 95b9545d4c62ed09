// The configuration store, in place of the registry: keys such as "Sternfield\Codecs\H264" holding DWORD
// and string values. Key and value names compare without regard to case, as registry names do.
//
// Read / write-back protocol of every caller: set the value to its default, read with create 0; when that
// returns non-zero (missing), call again with create 1 to write the default back, then kqCFGSave.
//
// Storage: one text file, a section per key and a name=value line per value:
//     [Sternfield\Codecs]
//     TimeCodecs=dword:00000000
//     LogName="text"
// at $MIROVANE_CONFIG when set, else $XDG_CONFIG_HOME/mirovane/config.ini (default ~/.config). Saves are
// atomic (temporary file and rename) and merge with what another process saved meanwhile (under a file
// lock, the file is read again and only the values this process wrote are replaced). A missing or
// read-only location never fails a caller: the values then live in memory only. Thread-safe.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// create 0: reads the value into *value and returns 0, or returns non-zero and leaves *value unchanged when
// it is missing (or is not a DWORD). create 1: writes *value; returns 0. The root must be all ones.
uint32_t kqCFGValueDword(uint32_t root, const char* key, const char* name, uint32_t* value, uint32_t create);

// The same for a string value. Reading copies at most length - 1 bytes and terminates the buffer.
uint32_t kqCFGValueString(uint32_t root, const char* key, const char* name, char* buffer, uint32_t length,
                          uint32_t create);

// The names of the values under a key, as first written, in the store's order (the registry's value
// enumeration); empty when the key is missing.
std::vector<std::string> kqCFGValueNames(uint32_t root, const char* key);
// Writes the values changed since the last save. Returns 0 (also when they can only be kept in memory).
uint32_t kqCFGSave(uint32_t root, uint32_t reserved1, uint32_t reserved2);

// Saves and forgets the store; the next use reads it again (and looks up its location again).
uint32_t kqCFGClose(uint32_t root, uint32_t reserved);

// The file the store uses now ("" when it has no location).
std::string mvConfigPath();

// Reads a DWORD with the write-back protocol in one call: the stored value, or the default, which is
// then written back and saved.
uint32_t mvConfigDword(const char* key, const char* name, uint32_t default_value);

// Saves and frees the store (library unload). A later use makes a new one.
void mvConfigShutdown();
