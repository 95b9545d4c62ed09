// The table-file search: the name as given with "-" appended, then that name under each table extension,
// then "default" in the same folder under each extension.
#define MIROVANE_BUILDING_LIBRARY
#include <cstring>
#include <string>

#include "mirovane/colour.h"
#include "platform/os_file.h"

namespace {

constexpr const char* kExtensions[] = {".3dl", ".m3d", ".mga", ".look", ".davlut", ".cms",
                                       ".txt", ".cube", ".lut", ".fccp", ".ilut"};
constexpr size_t kPathMax = MV_LUT_PATH_MAX;

// One round: the path itself, then its extension replaced by each in turn. True when one exists; `path`
// holds the last name tried.
bool SearchRound(char* path) {
  if (kqOSFileExists(path)) return true;
  for (const char* extension : kExtensions) {
    ChangeFileExtension(path, kPathMax, extension);
    if (kqOSFileExists(path)) return true;
  }
  return false;
}

// Would every candidate of a round that starts at `start` fit in the path buffer?
bool RoundFits(const std::string& start) {
  char work[kPathMax * 2];
  if (start.size() + 8 > sizeof work) return false;
  std::memcpy(work, start.c_str(), start.size() + 1);
  if (start.size() + 1 > kPathMax) return false;
  // The longest candidate is the start's stem with the longest extension.
  if (!ChangeFileExtension(work, sizeof work, ".davlut")) return false;
  return std::strlen(work) + 1 <= kPathMax;
}

}  // namespace

extern "C" MV_EXPORT char* kqLUT_FindLut(char* path) {
  if (!path) return nullptr;
  const size_t length = strnlen(path, kPathMax);
  if (length == kPathMax) return nullptr;
  const std::string first = std::string(path, length) + "-";
  char folder[kPathMax];
  kqOSSplitPath(first.c_str(), nullptr, 0, folder, sizeof folder, nullptr, 0, nullptr, 0);
  char fallback[kPathMax * 2];
  if (!kqOSMakePath(fallback, sizeof fallback, nullptr, folder, "default", ".NOTTOBEFOUND")) return nullptr;
  // Nothing is written unless every name either round may try fits the caller's buffer.
  if (!RoundFits(first) || !RoundFits(fallback)) return nullptr;

  char work[kPathMax];
  std::memcpy(work, first.c_str(), first.size() + 1);
  bool found = SearchRound(work);
  if (!found) {
    std::memcpy(work, fallback, std::strlen(fallback) + 1);
    found = SearchRound(work);
  }
  std::memcpy(path, work, std::strlen(work) + 1);
  return found ? path : nullptr;
}
