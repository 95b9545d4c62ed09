/*
 * Wraps POSIX and stdio calls for files, and does path work purely on text. The path helpers
 * assemble their result in a std::string and hand it to the caller's buffer through CopyOut. An
 * open file is a stdio FILE* passed around as a KQHandle, from kqOSCreateFile through reading,
 * writing and seeking to kqOSCloseFile. Failure is reported by return value alone.
 */
#include "platform/os_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Truncates to size - 1 characters and terminates: "movie" into 5 bytes becomes "movi". Ignoring a
// null or zero-sized buffer is what makes each output of kqOSSplitPath optional.
void CopyOut(char* out, size_t size, const std::string& s) {
  if (!out || size == 0) return;
  size_t n = std::min(s.size(), size - 1);
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

}  // namespace

uint32_t kqOSFileExists(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0 ? 1 : 0;
}

// getcwd fails when the path does not fit, so a short buffer gives 0 and not a cut path.
uint32_t kqOSGetCWD(char* buffer, uint32_t size) { return buffer && size && getcwd(buffer, size) ? 1 : 0; }

uint32_t kqOSChangeDir(const char* path) { return path && chdir(path) == 0 ? 1 : 0; }

void kqOSSplitPath(const char* path, char* drive, size_t drive_size, char* folder, size_t folder_size, char* name,
                   size_t name_size, char* extension, size_t extension_size) {
  std::string p = path ? path : "";
  size_t slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? "" : p.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? p : p.substr(slash + 1);
  // Only the last dot starts the extension: "/a/b.tar.gz" splits into "/a/", "b.tar" and ".gz". A
  // name such as ".profile" gives an empty name and the extension ".profile".
  size_t dot = file.rfind('.');
  std::string ext = dot == std::string::npos ? "" : file.substr(dot);
  if (dot != std::string::npos) file = file.substr(0, dot);
  CopyOut(drive, drive_size, "");
  CopyOut(folder, folder_size, dir);
  CopyOut(name, name_size, file);
  CopyOut(extension, extension_size, ext);
}

uint32_t kqOSMakePath(char* out, size_t out_size, const char* drive, const char* folder, const char* name,
                      const char* extension) {
  std::string p = drive ? drive : "";
  if (folder && *folder) {
    p += folder;
    if (p.back() != '/') p += '/';
  }
  if (name) p += name;
  if (extension && *extension) {
    if (extension[0] != '.') p += '.';
    p += extension;
  }
  // The extra 1 is the terminator. Checking before the copy means a path that does not fit leaves
  // out untouched instead of truncated.
  if (!out || p.size() + 1 > out_size) return 0;
  CopyOut(out, out_size, p);
  return 1;
}

uint32_t ChangeFileExtension(char* path, size_t path_size, const char* extension) {
  if (!path || !extension) return 0;
  std::string p = path;
  size_t slash = p.rfind('/');
  size_t dot = p.rfind('.');
  // A dot counts only after the last slash, so "/a.d/file" with "txt" becomes "/a.d/file.txt" and
  // the folder name survives.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
  if (extension[0] != '.') p += '.';
  p += extension;
  if (p.size() + 1 > path_size) return 0;
  CopyOut(path, path_size, p);
  return 1;
}

const char* kqOsGetCommandLine() {
  // Read once and kept, so the returned pointer stays valid. The kernel separates arguments with
  // NUL bytes; the trailing ones go first, or they would turn into trailing spaces.
  static const std::string line = [] {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!raw.empty() && raw.back() == '\0') raw.pop_back();
    for (char& c : raw)
      if (c == '\0') c = ' ';
    return raw;
  }();
  return line.c_str();
}

KQHandle kqOSCreateFile(const char* path, uint32_t mode) {
  if (!path) return nullptr;
  // Any mode other than write or append opens for reading.
  const char* how = mode == kKQFileWrite ? "wb" : mode == kKQFileAppend ? "ab" : "rb";
  return std::fopen(path, how);
}

uint32_t kqOSReadFile(KQHandle file, void* buffer, uint32_t bytes, uint32_t* bytes_read) {
  if (!file || (!buffer && bytes)) return 0;
  size_t n = std::fread(buffer, 1, bytes, static_cast<FILE*>(file));
  if (bytes_read) *bytes_read = static_cast<uint32_t>(n);
  // A short read at the end of the file still succeeds; the caller recognises it by *bytes_read
  // being less than bytes.
  return !std::ferror(static_cast<FILE*>(file));
}

uint32_t kqOSWriteFile(KQHandle file, const void* data, uint32_t bytes, uint32_t* bytes_written) {
  if (!file || (!data && bytes)) return 0;
  size_t n = std::fwrite(data, 1, bytes, static_cast<FILE*>(file));
  if (bytes_written) *bytes_written = static_cast<uint32_t>(n);
  return n == bytes;
}

int64_t kqOSSetFilePointer(KQHandle file, int64_t offset, uint32_t origin) {
  if (!file || origin > 2) return -1;
  FILE* f = static_cast<FILE*>(file);
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  if (fseeko(f, offset, whence) != 0) return -1;
  return ftello(f);
}

// Closing flushes buffered writes, so a write error may show up only here. The handle is unusable
// afterwards even when this returns 0.
uint32_t kqOSCloseFile(KQHandle file) { return file && std::fclose(static_cast<FILE*>(file)) == 0; }

char* kqStrToLower(char* text) {
  if (!text) return text;
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  for (char* p = text; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return text;
}

uint32_t kqStr_wchar_to_ANSI(char* out, size_t out_size, const char16_t* text) {
  if (!out || out_size == 0) return 0;
  size_t i = 0;
  if (text)
    for (; text[i] && i + 1 < out_size; ++i) out[i] = text[i] < 128 ? static_cast<char>(text[i]) : '?';
  out[i] = '\0';
  return static_cast<uint32_t>(i);
}
