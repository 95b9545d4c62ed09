// Files, paths and the small string helpers of the utility layer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/kq_types.h"

// Non-zero for an existing file or folder.
uint32_t kqOSFileExists(const char* path);
// Copies the working folder into buffer; returns non-zero on success.
uint32_t kqOSGetCWD(char* buffer, uint32_t size);
uint32_t kqOSChangeDir(const char* path);
// Splits a path into folder (with its trailing '/'), file name and extension (with its '.'), as the
// Windows path splitter does; the drive part is always empty here. Each output may be null; each is
// given with its capacity and always terminated.
void kqOSSplitPath(const char* path, char* drive, size_t drive_size, char* folder, size_t folder_size,
                   char* name, size_t name_size, char* extension, size_t extension_size);
// Joins the parts (any may be null or empty) into out; returns non-zero when it fitted.
uint32_t kqOSMakePath(char* out, size_t out_size, const char* drive, const char* folder, const char* name,
                      const char* extension);
// Replaces the extension of `path` (capacity path_size) with `extension` ("txt" or ".txt").
uint32_t ChangeFileExtension(char* path, size_t path_size, const char* extension);
// The process's command line, arguments separated by spaces.
const char* kqOsGetCommandLine();

// File access. Modes: kKQFileRead opens an existing file, kKQFileWrite creates or truncates one,
// kKQFileAppend creates or appends.
enum : uint32_t { kKQFileRead = 0, kKQFileWrite = 1, kKQFileAppend = 2 };
KQHandle kqOSCreateFile(const char* path, uint32_t mode);
uint32_t kqOSReadFile(KQHandle file, void* buffer, uint32_t bytes, uint32_t* bytes_read);
uint32_t kqOSWriteFile(KQHandle file, const void* data, uint32_t bytes, uint32_t* bytes_written);
// origin: 0 start, 1 current, 2 end. Returns the new position, or -1.
int64_t kqOSSetFilePointer(KQHandle file, int64_t offset, uint32_t origin);
uint32_t kqOSCloseFile(KQHandle file);

// Lower-cases an ASCII string in place; returns it.
char* kqStrToLower(char* text);
// Converts a UTF-16 string to 8-bit text (characters outside ASCII become '?'); always terminated.
uint32_t kqStr_wchar_to_ANSI(char* out, size_t out_size, const char16_t* text);
